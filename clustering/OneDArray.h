// OneDArray: a set of ints kept in ascending order without repeats.
//
// Invariants:
//  1. _arr[0] < _arr[1] < ... < _arr[_sz - 1].
//  2. 0 <= _sz <= _maxSz; _arr has room for _maxSz ints (null when _maxSz
//     is 0).
// The array owns _arr. Append grows it (doubling) when it is full, so the
// capacity given at construction is a hint, not a limit. Copying is
// disabled.
#ifndef ONE_D_ARRAY_H
#define ONE_D_ARRAY_H

class OneDArray {
 public:
  // REQUIRES: maxSz >= 0.
  explicit OneDArray(int maxSz);
  ~OneDArray();
  OneDArray(const OneDArray&) = delete;
  OneDArray& operator=(const OneDArray&) = delete;

  // Inserts value at its place in the ascending order. A value already
  // present is not inserted again; the result tells whether it was added.
  bool Append(int value);
  int Size() const { return _sz; }
  // REQUIRES: 0 <= i < Size().
  int Get(int i) const;
  bool Contains(int value) const;

  int _sz;
  int _maxSz;
  int* _arr;

 private:
  void _Grow();
};

#endif  // ONE_D_ARRAY_H
