#include "PairCounts.h"

#include <algorithm>

#include "macros.h"

namespace {

constexpr size_t kFirstCapacity = 1024;
// The first capacity of the hash table beside a triangle, which holds only
// the entries off the pairs proper.
constexpr size_t kFirstSideCapacity = 16;

// The capacity the hash table reaches growing from least as _FindOrInsert
// grows it, holding entries: at most half full.
size_t CapacityFor(size_t entries, size_t least) {
  size_t capacity = least;
  while (capacity < 2 * entries) capacity *= 2;
  return capacity;
}

}  // namespace

PairCounts::PairCounts(int numItems, size_t eagerTriangleBytes)
    : _numItems(numItems),
      _numKept(numItems),
      _triangular(false),
      _used(0),
      _shift(0),
      _wanted(0) {
  CHECK_AT("hashtable/PairCounts", numItems >= 0);
  _Start(eagerTriangleBytes);
}

PairCounts::PairCounts(int numItems, const std::vector<bool>& keep,
                       size_t eagerTriangleBytes)
    : _numItems(numItems),
      _numKept(0),
      _triangular(false),
      _rank(numItems, -1),
      _used(0),
      _shift(0),
      _wanted(0) {
  CHECK_AT("hashtable/PairCounts",
           numItems >= 0 && keep.size() == static_cast<size_t>(numItems));
  for (int i = 0; i < numItems; i++)
    if (keep[i]) {
      _rank[i] = _numKept++;
      _items.push_back(i);
    }
  _Start(eagerTriangleBytes);
}

void PairCounts::_Start(size_t eagerTriangleBytes) {
  _Rehash(kFirstCapacity);
  if (_TriangularBytes() <= eagerTriangleBytes) _MakeTriangular();
}

size_t PairCounts::_TriangularBytes() const {
  const size_t m = static_cast<size_t>(_numKept);
  return m < 2 ? 0 : m * (m - 1) / 2 * sizeof(int);
}

size_t PairCounts::Bytes() const {
  return _tri.size() * sizeof(int) + _keys.size() * sizeof(uint64_t) +
         _values.size() * sizeof(int) + _rank.size() * sizeof(int) +
         _items.size() * sizeof(int);
}

// ---- the hash table --------------------------------------------------------

size_t PairCounts::_Slot(uint64_t key) const {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> _shift);
}

void PairCounts::_Rehash(size_t capacity, bool dropZeros) {
  _wanted = capacity * (sizeof(uint64_t) + sizeof(int));
  std::vector<uint64_t> keys(capacity, kEmpty);
  std::vector<int> values(capacity, 0);
  int bits = 0;
  while ((size_t{1} << bits) < capacity) bits++;
  _shift = 64 - bits;
  const size_t mask = capacity - 1;
  for (size_t s = 0; s < _keys.size(); s++) {
    if (_keys[s] == kEmpty || (dropZeros && _values[s] == 0)) continue;
    size_t t = _Slot(_keys[s]);
    while (keys[t] != kEmpty) t = (t + 1) & mask;
    keys[t] = _keys[s];
    values[t] = _values[s];
  }
  _keys.swap(keys);
  _values.swap(values);
}

int* PairCounts::_FindOrInsert(int i, int j) {
  const uint64_t key = _Key(i, j);
  size_t mask = _keys.size() - 1;
  size_t s = _Slot(key);
  while (_keys[s] != kEmpty) {
    if (_keys[s] == key) return &_values[s];
    s = (s + 1) & mask;
  }
  // A new entry: keep the table at most half full.
  if (2 * (_used + 1) > _keys.size()) {
    const size_t grown = 2 * _keys.size();
    if (!_triangular &&
        grown * (sizeof(uint64_t) + sizeof(int)) > _TriangularBytes()) {
      _MakeTriangular();
      if (i < j && _RankOf(i) >= 0 && _RankOf(j) >= 0)
        return &_tri[_TriIndex(_RankOf(i), _RankOf(j))];
    } else {
      _Rehash(grown);
    }
    mask = _keys.size() - 1;
    s = _Slot(key);
    while (_keys[s] != kEmpty) s = (s + 1) & mask;
  }
  _keys[s] = key;
  _values[s] = 0;
  _used++;
  return &_values[s];
}

// Moves the pairs with i < j out of the hash table into a triangle over
// every item; the other entries stay behind.
void PairCounts::_MakeTriangular() {
  _wanted = _TriangularBytes();
  _tri.assign(_TriangularBytes() / sizeof(int), 0);
  _triangular = true;
  std::vector<uint64_t> keys;
  std::vector<int> values;
  keys.swap(_keys);
  values.swap(_values);
  _used = 0;
  size_t rest = 0;
  for (size_t s = 0; s < keys.size(); s++) {
    if (keys[s] == kEmpty) continue;
    const int i = static_cast<int>(keys[s] >> 32);
    const int j = static_cast<int>(keys[s] & 0xFFFFFFFFu);
    if (_InTriangle(i, j))
      _tri[_TriIndex(_RankOf(i), _RankOf(j))] = values[s];
    else
      rest++;
  }
  _Rehash(CapacityFor(rest + 1, kFirstSideCapacity));  // empty: sizes it
  for (size_t s = 0; s < keys.size(); s++) {
    if (keys[s] == kEmpty) continue;
    const int i = static_cast<int>(keys[s] >> 32);
    const int j = static_cast<int>(keys[s] & 0xFFFFFFFFu);
    if (!_InTriangle(i, j)) *_FindOrInsert(i, j) = values[s];
  }
}

// ---- entries ---------------------------------------------------------------

int PairCounts::Get(int i, int j) const {
  CHECK_AT("hashtable/PairCounts",
           i >= 0 && i < _numItems && j >= 0 && j < _numItems);
  if (_triangular && _InTriangle(i, j))
    return _tri[_TriIndex(_RankOf(i), _RankOf(j))];
  const uint64_t key = _Key(i, j);
  const size_t mask = _keys.size() - 1;
  for (size_t s = _Slot(key); _keys[s] != kEmpty; s = (s + 1) & mask)
    if (_keys[s] == key) return _values[s];
  return 0;
}

void PairCounts::Set(int i, int j, int value) {
  CHECK_AT("hashtable/PairCounts",
           i >= 0 && i < _numItems && j >= 0 && j < _numItems);
  if (_triangular && _InTriangle(i, j)) {
    _tri[_TriIndex(_RankOf(i), _RankOf(j))] = value;
    return;
  }
  *_FindOrInsert(i, j) = value;
}

void PairCounts::AddCount(int i, int j, int count) {
  CHECK_AT("hashtable/PairCounts",
           i >= 0 && i < _numItems && j >= 0 && j < _numItems && count >= 0);
  if (count == 0 || _RankOf(i) < 0 || _RankOf(j) < 0) return;
  int* entry = _triangular && i < j ? &_tri[_TriIndex(_RankOf(i), _RankOf(j))]
                                    : _FindOrInsert(i, j);
  if (*entry != -1) *entry += count;
}

void PairCounts::TakeCount(int i, int j, int count) {
  CHECK_AT("hashtable/PairCounts",
           i >= 0 && i < _numItems && j >= 0 && j < _numItems && count >= 0);
  if (_RankOf(i) < 0 || _RankOf(j) < 0) return;
  int* entry = _triangular && i < j ? &_tri[_TriIndex(_RankOf(i), _RankOf(j))]
                                    : _Find(i, j);
  if (entry != nullptr && *entry > 0) *entry = std::max(0, *entry - count);
}

void PairCounts::CountXact(const Item* items, int len) {
  if (_triangular && !_rank.empty() && _CountKeptPairs(items, len)) return;
  if (!_triangular || !_rank.empty()) {
    for (int p = 0; p < len; p++)
      for (int q = p + 1; q < len; q++) Add(items[p], items[q]);
    return;
  }
  // Every item in the triangle: a row per item, no rank to look up.
  for (int p = 0; p < len; p++) {
    const int i = items[p];
    // Entry (i, j) sits at rowBase + j (unsigned arithmetic: the base may
    // wrap below zero, the sum does not).
    const size_t rowBase =
        _TriIndex(i, i + 1) - static_cast<size_t>(i) - 1;
    int* tri = _tri.data();
    for (int q = p + 1; q < len; q++) {
      const int j = items[q];
      if (i >= j) {
        Add(i, j);
        continue;
      }
      int& entry = tri[rowBase + static_cast<size_t>(j)];
      entry += entry != -1;
    }
  }
}

bool PairCounts::_CountKeptPairs(const Item* items, int len) {
  // Ranks follow the items' order, so the kept items of an increasing
  // transaction have increasing ranks: each is looked up once, and each
  // row found once.
  _keptRanks.clear();
  for (int p = 0; p < len; p++) {
    if (p > 0 && items[p] <= items[p - 1]) return false;
    const int r = _rank[items[p]];
    if (r >= 0) _keptRanks.push_back(r);
  }
  int* tri = _tri.data();
  const int n = static_cast<int>(_keptRanks.size());
  for (int a = 0; a + 1 < n; a++) {
    const int ra = _keptRanks[a];
    // Entry (ra, rb) at rowBase + rb, as in CountXact.
    const size_t rowBase =
        _TriIndex(ra, ra + 1) - static_cast<size_t>(ra) - 1;
    for (int b = a + 1; b < n; b++) {
      int& entry = tri[rowBase + static_cast<size_t>(_keptRanks[b])];
      entry += entry != -1;
    }
  }
  return true;
}

int* PairCounts::_Find(int i, int j) {
  if (_triangular && _InTriangle(i, j))
    return &_tri[_TriIndex(_RankOf(i), _RankOf(j))];
  const uint64_t key = _Key(i, j);
  const size_t mask = _keys.size() - 1;
  for (size_t s = _Slot(key); _keys[s] != kEmpty; s = (s + 1) & mask)
    if (_keys[s] == key) return &_values[s];
  return nullptr;
}

void PairCounts::UncountXact(const Item* items, int len) {
  if (_triangular && _rank.empty()) {
    // As in CountXact: a row per item, entry (i, j) at rowBase + j.
    int* tri = _tri.data();
    for (int p = 0; p < len; p++) {
      const int i = items[p];
      const size_t rowBase = _TriIndex(i, i + 1) - static_cast<size_t>(i) - 1;
      for (int q = p + 1; q < len; q++) {
        const int j = items[q];
        int* entry = i < j ? &tri[rowBase + static_cast<size_t>(j)]
                           : _Find(i, j);
        if (entry != nullptr && *entry > 0) --*entry;
      }
    }
    return;
  }
  for (int p = 0; p < len; p++)
    for (int q = p + 1; q < len; q++) {
      if (_RankOf(items[p]) < 0 || _RankOf(items[q]) < 0) continue;
      int* entry = _Find(items[p], items[q]);
      if (entry != nullptr && *entry > 0) --*entry;
    }
}

void PairCounts::ClearCounts() {
  for (int& entry : _tri)
    if (entry != -1) entry = 0;
  // Zero entries need no slot: the hash table keeps the -1 marks and the
  // entries off the pairs proper.
  std::vector<uint64_t> keys;
  std::vector<int> values;
  keys.swap(_keys);
  values.swap(_values);
  size_t kept = 0;
  for (size_t s = 0; s < keys.size(); s++) {
    if (keys[s] == kEmpty) continue;
    const int i = static_cast<int>(keys[s] >> 32);
    const int j = static_cast<int>(keys[s] & 0xFFFFFFFFu);
    if (i < j && values[s] != -1) keys[s] = kEmpty;
    else kept++;
  }
  size_t capacity = kFirstCapacity;
  while (capacity < 2 * kept + 2) capacity *= 2;
  _used = 0;
  _Rehash(capacity);
  for (size_t s = 0; s < keys.size(); s++)
    if (keys[s] != kEmpty) {
      *_FindOrInsert(static_cast<int>(keys[s] >> 32),
                     static_cast<int>(keys[s] & 0xFFFFFFFFu)) = values[s];
    }
}

void PairCounts::DropZeros() {
  size_t kept = 0;
  for (size_t s = 0; s < _keys.size(); s++)
    kept += _keys[s] != kEmpty && _values[s] != 0;
  size_t capacity = CapacityFor(kept, kFirstCapacity);
  if (_triangular) {
    size_t counted = 0;
    for (int entry : _tri) counted += entry != 0;
    // The growth in _FindOrInsert takes the triangle once the hash table
    // would pass it; going back only at half of it leaves a doubling of
    // room between the two switches.
    capacity = CapacityFor(kept + counted, kFirstCapacity);
    if (2 * capacity * (sizeof(uint64_t) + sizeof(int)) <=
        _TriangularBytes()) {
      // The new table is taken before anything changes: a failed
      // allocation leaves the store as it was.
      _Rehash(capacity, true);
      const size_t mask = capacity - 1;
      size_t k = 0;
      for (int ri = 0; ri < _numKept; ri++)
        for (int rj = ri + 1; rj < _numKept; rj++, k++) {
          if (_tri[k] == 0) continue;
          const uint64_t key = _Key(_ItemOf(ri), _ItemOf(rj));
          size_t s = _Slot(key);
          while (_keys[s] != kEmpty) s = (s + 1) & mask;
          _keys[s] = key;
          _values[s] = _tri[k];
        }
      _used = kept + counted;
      std::vector<int>().swap(_tri);
      _triangular = false;
      return;
    }
    // The triangle stays; its zeros take no room of their own.
    capacity = CapacityFor(kept, kFirstSideCapacity);
  }
  if (kept == _used && capacity == _keys.size()) return;
  _Rehash(capacity, true);
  _used = kept;
}

std::vector<PairEntry> PairCounts::AtLeast(int threshold) const {
  std::vector<PairEntry> out;
  if (threshold <= 0) {
    for (int i = 0; i < _numItems; i++)
      for (int j = i + 1; j < _numItems; j++) {
        const int c = Get(i, j);
        if (c >= threshold) out.push_back({i, j, c});
      }
    return out;
  }
  if (_triangular) {
    size_t k = 0;
    for (int ri = 0; ri < _numKept; ri++)
      for (int rj = ri + 1; rj < _numKept; rj++, k++)
        if (_tri[k] >= threshold) out.push_back({_ItemOf(ri), _ItemOf(rj), _tri[k]});
  }
  for (size_t s = 0; s < _keys.size(); s++) {
    if (_keys[s] == kEmpty || _values[s] < threshold) continue;
    const int i = static_cast<int>(_keys[s] >> 32);
    const int j = static_cast<int>(_keys[s] & 0xFFFFFFFFu);
    if (i < j && !(_triangular && _InTriangle(i, j)))
      out.push_back({i, j, _values[s]});
  }
  std::sort(out.begin(), out.end(), [](const PairEntry& a, const PairEntry& b) {
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  return out;
}

// ---- records ---------------------------------------------------------------

void PairCounts::Save(ByteWriter* out) const {
  out->I32(_numItems);
  // A store over chosen items may keep none: the flag tells it from a store
  // over every item.
  out->U8(_rank.empty() ? 0 : 1);
  out->Array(_items);
  out->U8(_triangular ? 1 : 0);
  if (_triangular) out->Array(_tri);
  out->U64(_keys.size());
  out->U64(_used);
  for (size_t s = 0; s < _keys.size(); s++) {
    if (_keys[s] == kEmpty) continue;
    out->U64(_keys[s]);
    out->I32(_values[s]);
  }
}

size_t PairCounts::SavedBytes() const {
  // Save's fields in turn; an array is its length (8 bytes) and its values.
  size_t n = 4 + 1 + 8 + _items.size() * sizeof(_items[0]) + 1;
  if (_triangular) n += 8 + _tri.size() * sizeof(_tri[0]);
  return n + 8 + 8 + _used * (8 + 4);
}

bool PairCounts::Load(ByteReader* in, int maxItems) {
  PairCounts pairs(0);
  pairs._numItems = in->I32();
  const uint8_t chosen = in->U8();
  const bool items = in->Array(&pairs._items);
  const uint8_t triangular = in->U8();
  if (in->Failed()) return false;
  if (pairs._numItems < 0 || pairs._numItems > maxItems || chosen > 1 ||
      triangular > 1 || !items || (chosen == 0 && !pairs._items.empty())) {
    in->Fail("pair counts: bad header");
    return false;
  }
  const int n = pairs._numItems;
  if (chosen == 0) {
    pairs._numKept = n;
  } else {
    // Chosen items: increasing and below the number of items.
    pairs._rank.assign(static_cast<size_t>(n), -1);
    for (size_t r = 0; r < pairs._items.size(); r++) {
      const int x = pairs._items[r];
      if (x < 0 || x >= n || (r > 0 && x <= pairs._items[r - 1])) {
        in->Fail("pair counts: the chosen items are out of order");
        return false;
      }
      pairs._rank[static_cast<size_t>(x)] = static_cast<int>(r);
    }
    pairs._numKept = static_cast<int>(pairs._items.size());
  }
  pairs._triangular = triangular == 1;
  if (pairs._triangular &&
      (!in->Array(&pairs._tri) ||
       pairs._tri.size() != pairs._TriangularBytes() / sizeof(int))) {
    in->Fail("pair counts: the triangle has the wrong size");
    return false;
  }
  const uint64_t capacity = in->U64();
  const uint64_t used = in->U64();
  // A table is at most half full, and grows by doubling or is made at the
  // size its entries need: it is never more than about four times its
  // entries (eight with room to spare), or its first size. A record that
  // asks for more is refused rather than allocated.
  if (in->Failed() || capacity < 2 || (capacity & (capacity - 1)) != 0 ||
      used > capacity / 2 || used > in->Left() / 12 ||
      capacity > std::max<uint64_t>(kFirstCapacity, 8 * (used + 1))) {
    in->Fail("pair counts: bad hash table size");
    return false;
  }
  pairs._keys.clear();
  pairs._Rehash(static_cast<size_t>(capacity));
  for (uint64_t k = 0; k < used; k++) {
    const uint64_t key = in->U64();
    const int value = in->I32();
    const int i = static_cast<int>(key >> 32);
    const int j = static_cast<int>(key & 0xFFFFFFFFu);
    if (in->Failed() || i < 0 || j < 0 || i >= n || j >= n ||
        (pairs._triangular && pairs._InTriangle(i, j)) ||
        pairs._Find(i, j) != nullptr) {
      in->Fail("pair counts: a bad or repeated entry");
      return false;
    }
    *pairs._FindOrInsert(i, j) = value;
  }
  pairs._used = static_cast<size_t>(used);
  pairs._wanted = 0;
  *this = std::move(pairs);
  return true;
}
