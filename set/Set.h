// Set: the one itemset type. A sorted array of items with a movable start of
// its active part (activeLow), so that the prefix tree can walk a transaction
// one item at a time without copying it.
//
// Invariants:
//  1. insert keeps items strictly increasing; member, <=, == and compare rely
//     on that order. Constructors from arrays, strings and file records copy
//     items in the given order (callers supply sorted input).
//  2. activeLow is 0 except while the tree descends through the set. Only
//     size, elements and suffix look at it; every other operation checks it.
//  3. A set normally owns items. newArr makes it borrow a caller's array; such
//     a set must be detached with Nullify before it is destroyed or reused.
//
// Binary record (WriteToFile / Set(ifstream&, string*)), host-order 32-bit
// ints:
//   count, count items, extra, -1
// The file constructor reads only count and items (NumBytes() bytes).
#ifndef SET_H
#define SET_H

#include <fstream>
#include <iostream>
#include <string>

#include "globals.h"

class Set {
 public:
  explicit Set(int n);
  Set(int n, const int* a);
  explicit Set(const char* s);
  // Reads count and items. A count that is not positive is refused: the set
  // stays empty, the stream is left failed, and *error receives the report
  // ("set/Set:<line>: failed assertion `numItems > 0'"). A record cut short,
  // or a count too large to allocate, leaves the stream failed and the set
  // empty without a refusal. *error is left alone unless the record is
  // refused.
  Set(std::ifstream& f, std::string* error);
  Set(const Set& s);
  ~Set();

  Set& operator=(const Set& s);

  int size() const { return numItems - activeLow; }
  Item elements(int i) const { return items[activeLow + i]; }
  void suffix(int k) { activeLow += k; }

  bool insert(int x);
  Set* addElement(int x) const;   // caller owns the result
  Set* subset(int i, int j) const;  // caller owns the result
  bool yankOut(Item& out, int idx);
  bool putBack(int x);
  bool member(int x) const;
  bool operator==(const Set& s) const;
  bool operator<=(const Set& s) const;  // this is a subset of s
  // When s holds exactly one more item than this set and contains all of
  // them, that extra item; otherwise -1.
  int ImmediateSubset(const Set& s) const;

  void WriteToFile(std::ofstream& f, int extra);
  int NumBytes() const { return 4 * numItems + 4; }
  int newArr(int n, int* p);
  void Nullify() { items = nullptr; }
  void DeleteArr();

  int numItems;
  int activeLow;
  int maxNumItems;
  Item* items;

  friend int compare(const Set& s1, const Set& s2);
  friend std::ostream& operator<<(std::ostream& os, const Set& s);
};

int compare(const Set& s1, const Set& s2);
std::ostream& operator<<(std::ostream& os, const Set& s);

#endif  // SET_H
