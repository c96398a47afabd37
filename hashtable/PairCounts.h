// PairCounts: counts of item pairs, stored by what occurs.
//
// An entry (i, j), 0 <= i, j < numItems, is an int that reads 0 until it is
// set or counted. The entries with i < j are the pair counts proper; the
// others are kept apart and only ever read back.
//
// The pairs that occur sit in an open-addressing hash table, which turns
// into a triangular table of every pair as soon as that is the smaller of
// the two. A store may cover chosen items only (PairCounts(numItems, keep)):
// pairs with another item are then never counted (they read 0 unless set),
// and the triangle spans the chosen items alone: a model needs the pairs of
// its frequent items and nothing else. No store allocates numItems x
// numItems ints. An entry counted back down to 0 keeps its room until
// DropZeros releases it.
#ifndef PAIR_COUNTS_H
#define PAIR_COUNTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "globals.h"

// Below this size a triangle is taken from the start: it is smaller than
// the hash table of any data that fills a fair part of it, and the fastest
// to count into.
constexpr size_t kEagerTriangleBytes = size_t{16} << 20;

struct PairEntry {
  int i;
  int j;
  int count;
};

class PairCounts {
 public:
  PairCounts() : PairCounts(0) {}
  // Every pair of every item. A triangle of at most eagerTriangleBytes is
  // taken at once; a larger one when the hash table would outgrow it.
  explicit PairCounts(int numItems,
                      size_t eagerTriangleBytes = kEagerTriangleBytes);
  // The pairs among the items i with keep[i] (keep has numItems entries).
  PairCounts(int numItems, const std::vector<bool>& keep,
             size_t eagerTriangleBytes = kEagerTriangleBytes);

  int NumItems() const { return _numItems; }

  // REQUIRES: 0 <= i, j < NumItems().
  int Get(int i, int j) const;
  void Set(int i, int j, int value);
  // Adds 1 to entry (i, j) unless it is -1. Nothing for a pair outside the
  // chosen items.
  void Add(int i, int j) {
    const int ri = _RankOf(i), rj = _RankOf(j);
    if (ri < 0 || rj < 0) return;
    if (i < j && _triangular) {
      int& entry = _tri[_TriIndex(ri, rj)];
      entry += entry != -1;
      return;
    }
    int* entry = _FindOrInsert(i, j);
    *entry += *entry != -1;
  }
  // Adds count to entry (i, j) unless it is -1, as count calls of Add
  // would. Nothing for a pair outside the chosen items.
  // REQUIRES: 0 <= i, j < NumItems() and count >= 0.
  void AddCount(int i, int j, int count);
  // Takes count from entry (i, j) where it holds a count above 0, stopping
  // at 0 (a -1 mark stays), as UncountXact over count transactions holding
  // the pair would.
  // REQUIRES: 0 <= i, j < NumItems() and count >= 0.
  void TakeCount(int i, int j, int count);
  // Adds 1 to (items[p], items[q]) for every p < q (Add for each).
  // REQUIRES: every item is in range.
  void CountXact(const Item* items, int len);

  // Takes 1 from (items[p], items[q]) for every p < q where that entry
  // holds a count above 0 (a -1 mark stays): the transaction's counting
  // undone. REQUIRES: every item is in range.
  void UncountXact(const Item* items, int len);

  // Sets every entry with i < j that is not -1 to 0.
  void ClearCounts();
  // Releases the room of the entries that read 0, any (i, j): the hash
  // table keeps the others (-1 marks included) in the capacity its growth
  // would give them, and a triangle goes back to a hash table of its
  // nonzero entries once that table would take at most half the triangle's
  // bytes (the margin keeps a store near the switch from flipping back and
  // forth; counting turns it into a triangle again as it grows). Every
  // entry reads as before, and the store counts, takes and grows on.
  // Uncounting and TakeCount leave their zeros in place, so a store that
  // takes counts out, as a sliding window does when a block leaves it,
  // otherwise keeps every pair it ever counted: call this after taking a
  // block's counts out. It costs a pass over the hash table and the
  // triangle, so once per block rather than per transaction.
  void DropZeros();
  // The entries with i < j and count >= threshold, in increasing (i, j)
  // order. With threshold <= 0 every pair is listed, the ones that never
  // occurred with count 0.
  std::vector<PairEntry> AtLeast(int threshold) const;

  // Bytes held by the tables.
  size_t Bytes() const;
  // Bytes of the last table the store tried to allocate (for the report
  // when the allocation throws std::bad_alloc).
  size_t WantedBytes() const { return _wanted; }
  // Whether the pairs with i < j sit in a triangular table.
  bool Triangular() const { return _triangular; }

  // The store as a record (bytes.h): the items, the chosen items, the
  // triangle when there is one, and the hash table's capacity with its
  // entries. Load gives back a store that reads, counts and grows as the
  // saved one would; a record that breaks the store's rules or runs short
  // gives false with the reason in in->Error() and leaves *this as it was.
  // A record over more than maxItems items is refused too.
  void Save(ByteWriter* out) const;
  // The bytes Save writes.
  size_t SavedBytes() const;
  bool Load(ByteReader* in, int maxItems = MAX_INT);

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  int _RankOf(int item) const { return _rank.empty() ? item : _rank[item]; }
  int _ItemOf(int rank) const { return _items.empty() ? rank : _items[rank]; }
  size_t _TriIndex(int ri, int rj) const {
    // Row ri holds the ranks after it: it starts after the rows before it.
    const size_t r = static_cast<size_t>(ri);
    return r * (2 * static_cast<size_t>(_numKept) - r - 1) / 2 +
           static_cast<size_t>(rj - ri - 1);
  }
  static uint64_t _Key(int i, int j) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) |
           static_cast<uint32_t>(j);
  }
  bool _InTriangle(int i, int j) const {
    return i < j && _RankOf(i) >= 0 && _RankOf(j) >= 0;
  }
  void _Start(size_t eagerTriangleBytes);
  // CountXact over a triangle of some items: true when it counted the
  // transaction, false (nothing counted) when its items do not increase.
  bool _CountKeptPairs(const Item* items, int len);
  size_t _Slot(uint64_t key) const;
  int* _FindOrInsert(int i, int j);
  int* _Find(int i, int j);
  // Moves the entries into a table of capacity slots (a power of two that
  // holds them), leaving the ones that read 0 behind when dropZeros is set.
  // _used is left to the caller.
  void _Rehash(size_t capacity, bool dropZeros = false);
  void _MakeTriangular();
  size_t _TriangularBytes() const;

  int _numItems;
  int _numKept;              // items the triangle covers
  bool _triangular;          // pairs i < j in _tri (else in the hash table)
  std::vector<int> _rank;    // item -> rank in the triangle, -1 if not kept;
                             // empty when every item is kept
  std::vector<int> _items;   // rank -> item; empty when every item is kept
  std::vector<int> _tri;     // the triangle, row by row
  // Open addressing with linear probing over _keys (kEmpty when free); the
  // entries with i >= j live here in either shape.
  std::vector<uint64_t> _keys;
  std::vector<int> _values;
  size_t _used;
  int _shift;
  size_t _wanted;                // 64 - log2(capacity)
  std::vector<int> _keptRanks;   // scratch of _CountKeptPairs
};

#endif  // PAIR_COUNTS_H
