// TwoDArray: a rows x columns matrix of ints, owned, zero-initialised.
#ifndef TWO_D_ARRAY_H
#define TWO_D_ARRAY_H

class TwoDArray {
 public:
  TwoDArray(int rows, int columns);
  ~TwoDArray();
  TwoDArray(const TwoDArray&) = delete;
  TwoDArray& operator=(const TwoDArray&) = delete;

  int Rows() const { return _rows; }
  int Columns() const { return _columns; }
  // REQUIRES: 0 <= i < Rows(), 0 <= j < Columns().
  int get(int i, int j) const;
  void set(int i, int j, int v);

 private:
  int _rows;
  int _columns;
  int* _data;
};

#endif  // TWO_D_ARRAY_H
