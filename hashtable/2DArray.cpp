/*
 * Keeps the matrix row by row in one zeroed block.
 */
#include "2DArray.h"

#include "macros.h"

TwoDArray::TwoDArray(int rows, int columns)
    : _rows(rows), _columns(columns),
      _data(new int[static_cast<long>(rows) * columns]()) {}

TwoDArray::~TwoDArray() { delete[] _data; }

int TwoDArray::get(int i, int j) const {
  CHECK_AT("hashtable/2DArray", i >= 0 && i < _rows && j >= 0 && j < _columns);
  // With 4 columns, entry (2, 1) is at 9; widening i first keeps the product out of int.
  return _data[static_cast<long>(i) * _columns + j];
}

void TwoDArray::set(int i, int j, int v) {
  CHECK_AT("hashtable/2DArray", i >= 0 && i < _rows && j >= 0 && j < _columns);
  _data[static_cast<long>(i) * _columns + j] = v;
}
