/*
 * Keeps a sorted int array by linear search and shifting, so an insertion takes time proportional
 * to the size.
 */
#include "OneDArray.h"

#include <cstring>

#include "macros.h"

OneDArray::OneDArray(int maxSz) : _sz(0), _maxSz(maxSz), _arr(nullptr) {
  CHECK_AT("clustering/OneDArray", maxSz >= 0);
  if (_maxSz > 0) _arr = new int[_maxSz];
}

OneDArray::~OneDArray() { delete[] _arr; }

void OneDArray::_Grow() {
  const int grown = _maxSz > 0 ? 2 * _maxSz : 1;
  int* bigger = new int[grown];
  if (_sz > 0) std::memcpy(bigger, _arr, sizeof(int) * _sz);
  delete[] _arr;
  _arr = bigger;
  _maxSz = grown;
}

bool OneDArray::Append(int value) {
  int pos = 0;
  while (pos < _sz && _arr[pos] < value) pos++;
  if (pos < _sz && _arr[pos] == value) return false;
  if (_sz == _maxSz) _Grow();
  // Shifts from the top down so that no element is overwritten before it has moved: adding 5 to 3
  // 7 9 moves 9, then 7, and frees position 1.
  for (int k = _sz; k > pos; k--) _arr[k] = _arr[k - 1];
  _arr[pos] = value;
  _sz++;
  return true;
}

int OneDArray::Get(int i) const {
  CHECK_AT("clustering/OneDArray", i >= 0 && i < _sz);
  return _arr[i];
}

bool OneDArray::Contains(int value) const {
  for (int k = 0; k < _sz; k++)
    if (_arr[k] == value) return true;
  return false;
}
