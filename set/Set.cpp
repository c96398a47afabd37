/*
 * Stores an itemset in a heap array, with numItems items in use out of maxNumItems slots, and
 * reads, edits, compares and writes it. The constructors fill the array from memory, text or a
 * file record without sorting, while insert and putBack find the place of a new item by order. The
 * searches and subset tests then scan forward once and depend on that order. Edits shift items in
 * place, and only insert enlarges the array.
 */
#include "Set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "macros.h"

#define SET_CHECK(expr) CHECK_AT("set/Set", expr)

namespace {
// Serves both as the step by which insert enlarges a full array and as the starting room of
// several kinds of empty set.
const int kGrowBy = 10;
}

// The set starts empty whatever n is: n only reserves room. Zero allocates nothing and a negative
// n reserves kGrowBy slots.
Set::Set(int n) : numItems(0), activeLow(0), maxNumItems(0), items(nullptr) {
  if (n > 0) {
    maxNumItems = n;
  } else if (n < 0) {
    maxNumItems = kGrowBy;
  }
  if (maxNumItems > 0) items = new Item[maxNumItems];
}

// With n of zero or less, a is never read.
Set::Set(int n, const int* a) : numItems(n), activeLow(0), items(nullptr) {
  if (n <= 0) {
    numItems = 0;
    maxNumItems = kGrowBy;
  } else {
    maxNumItems = n;
  }
  items = new Item[maxNumItems];
  if (numItems > 0) std::memcpy(items, a, sizeof(Item) * numItems);
}

Set::Set(const char* s) : numItems(0), activeLow(0), items(nullptr) {
  int len = static_cast<int>(std::strlen(s));
  // Numbers need at least one character between them, so this bounds how many the text can hold:
  // "1 2 3" has length 5 and gets (5 + 1) / 2 = 3 slots.
  maxNumItems = len == 0 ? kGrowBy : (len + 1) / 2;
  items = new Item[maxNumItems];
  const char* p = s;
  while (*p != '\0' && numItems < maxNumItems) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    // strtol leaves end at p when it finds no number; stopping here keeps the numbers already
    // read.
    if (end == p) break;
    items[numItems++] = static_cast<Item>(v);
    p = end;
  }
}

Set::Set(std::ifstream& f, std::string* error)
    : numItems(0), activeLow(0), maxNumItems(0), items(nullptr) {
  int count = 0;
  if (!f.read(reinterpret_cast<char*>(&count), sizeof(int))) return;
  if (!(count > 0)) {
    // A record of non-positive length is never read as a set: the caller
    // gets the broken record's report and the stream stops here.
    *error = "set/Set:" + std::to_string(__LINE__) +
             ": failed assertion `numItems > 0'";
    f.setstate(std::ios::failbit);
    return;
  }
  numItems = count;
  // A plain new would throw on a huge count; here it becomes a failed stream and an empty set.
  items = new (std::nothrow) Item[numItems];
  if (items == nullptr) {
    numItems = 0;
    f.setstate(std::ios::failbit);
    return;
  }
  maxNumItems = numItems;
  if (!f.read(reinterpret_cast<char*>(items), sizeof(Item) * numItems)) {
    numItems = 0;
  }
}

Set::Set(const Set& s) : activeLow(0), items(nullptr) {
  SET_CHECK(!s.activeLow);
  numItems = s.numItems;
  // A copy of a non-empty set has no spare slot, while a copy of an empty one keeps the source's
  // capacity.
  maxNumItems = s.numItems > 0 ? s.numItems : s.maxNumItems;
  if (maxNumItems > 0) items = new Item[maxNumItems];
  if (numItems > 0) std::memcpy(items, s.items, sizeof(Item) * numItems);
}

Set::~Set() {
  SET_CHECK(!activeLow);
  delete[] items;
}

Set& Set::operator=(const Set& s) {
  SET_CHECK(!(activeLow || s.activeLow));
  // Self-assignment must leave before the delete below, which would free the array about to be
  // copied.
  if (items == s.items) return *this;
  delete[] items;
  numItems = s.numItems;
  maxNumItems = s.numItems;
  items = maxNumItems > 0 ? new Item[maxNumItems] : nullptr;
  if (numItems > 0) std::memcpy(items, s.items, sizeof(Item) * numItems);
  return *this;
}

// Returns false for an item already present. Inserting 7 into {2, 5, 9} stops at pos 2 and moves 9
// up one slot.
bool Set::insert(int x) {
  SET_CHECK(!activeLow);
  int pos = 0;
  while (pos < numItems && items[pos] < x) pos++;
  if (pos < numItems && items[pos] == x) return false;
  if (numItems == maxNumItems) {
    maxNumItems += kGrowBy;
    Item* grown = new (std::nothrow) Item[maxNumItems];
    if (grown == nullptr) return false;
    if (pos > 0) std::memcpy(grown, items, sizeof(Item) * pos);
    grown[pos] = x;
    if (numItems > pos)
      std::memcpy(grown + pos + 1, items + pos, sizeof(Item) * (numItems - pos));
    delete[] items;
    items = grown;
  } else {
    // Runs from the top down so that each item is moved before its slot is overwritten.
    for (int k = numItems; k > pos; k--) items[k] = items[k - 1];
    items[pos] = x;
  }
  numItems++;
  return true;
}

// Appends x without looking for its place, so the result stays sorted only if x exceeds the last
// item.
Set* Set::addElement(int x) const {
  SET_CHECK(!activeLow);
  Set* s = new Set(numItems + 1);
  if (numItems > 0) std::memcpy(s->items, items, sizeof(Item) * numItems);
  s->items[numItems] = x;
  s->numItems = numItems + 1;
  return s;
}

// Both ends are inclusive positions, and the caller keeps them in range: subset(1, 2) of {2, 4, 6}
// gives {4, 6}.
Set* Set::subset(int i, int j) const {
  SET_CHECK(!activeLow);
  int n = j - i + 1;
  Set* s = new Set(n);
  for (int k = 0; k < n; k++) s->items[k] = items[i + k];
  s->numItems = n > 0 ? n : 0;
  return s;
}

bool Set::yankOut(Item& out, int idx) {
  SET_CHECK(!activeLow);
  if (idx < 0 || idx >= numItems) return false;
  out = items[idx];
  for (int k = idx; k < numItems - 1; k++) items[k] = items[k + 1];
  numItems--;
  return true;
}

// Never allocates: it needs a free slot, such as the one yankOut leaves. Unlike insert, it accepts
// a duplicate.
bool Set::putBack(int x) {
  SET_CHECK(!activeLow);
  if (numItems >= maxNumItems) return false;
  int k = numItems;
  while (k > 0 && items[k - 1] > x) {
    items[k] = items[k - 1];
    k--;
  }
  items[k] = x;
  numItems++;
  return true;
}

bool Set::member(int x) const {
  SET_CHECK(!activeLow);
  int k = 0;
  while (k < numItems && items[k] < x) k++;
  return k < numItems && items[k] == x;
}

bool Set::operator==(const Set& s) const {
  SET_CHECK(!(activeLow || s.activeLow));
  if (numItems != s.numItems) return false;
  for (int k = 0; k < numItems; k++)
    if (items[k] != s.items[k]) return false;
  return true;
}

bool Set::operator<=(const Set& s) const {
  SET_CHECK(!(activeLow || s.activeLow));
  if (numItems > s.numItems) return false;
  // j never moves back, since both sets ascend: for {2, 5} in {1, 2, 4, 5}, 2 matches at position
  // 1 and the search for 5 resumes at 2.
  int j = 0;
  for (int k = 0; k < numItems; k++) {
    while (j < s.numItems && s.items[j] != items[k]) j++;
    if (j == s.numItems) return false;
    j++;
  }
  return true;
}

int Set::ImmediateSubset(const Set& s) const {
  if (s.numItems != numItems + 1) return -1;
  int extra = -1;
  int i = 0;
  int j = 0;
  while (i < numItems) {
    if (items[i] == s.items[j]) {
      i++;
      j++;
    } else if (extra == -1) {
      extra = s.items[j++];
    } else {
      return -1;
    }
  }
  // Without a mismatch the extra item is the last of s: {1, 2} against {1, 2, 3} gives 3, whereas
  // {1, 3} meets 2 inside the loop.
  return extra != -1 ? extra : s.items[numItems];
}

void Set::WriteToFile(std::ofstream& f, int extra) {
  const int terminator = -1;
  f.write(reinterpret_cast<const char*>(&numItems), sizeof(int));
  f.write(reinterpret_cast<const char*>(items), sizeof(Item) * numItems);
  f.write(reinterpret_cast<const char*>(&extra), sizeof(int));
  f.write(reinterpret_cast<const char*>(&terminator), sizeof(int));
}

// Takes over p without copying it or freeing the previous array. The result equals NumBytes(): 16
// for three items.
int Set::newArr(int n, int* p) {
  activeLow = 0;
  numItems = n;
  maxNumItems = n;
  items = p;
  return 4 * n + 4;
}

void Set::DeleteArr() {
  delete[] items;
  items = nullptr;
}

// Size decides before content, so {9} sorts before {1, 2}; equal sizes compare by the first
// differing item.
int compare(const Set& s1, const Set& s2) {
  SET_CHECK(!(s1.activeLow || s2.activeLow));
  if (s1.numItems == 0 || s1.numItems != s2.numItems)
    return s1.numItems - s2.numItems;
  for (int k = 0; k < s1.numItems; k++)
    if (s1.items[k] != s2.items[k]) return s1.items[k] - s2.items[k];
  return 0;
}

std::ostream& operator<<(std::ostream& os, const Set& s) {
  os << "num = " << s.numItems << "  activeLow = " << s.activeLow << ": \t";
  for (int k = 0; k < s.numItems; k++) {
    if (k > 0) os << ",";
    os << s.items[k];
  }
  return os;
}
