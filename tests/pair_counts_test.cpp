// The pair store against a dense numItems x numItems table: counting,
// uncounting, whole blocks added and taken, setting, -1 marks, clearing and the listing above a threshold, in each
// shape (triangle from the start, hash table, hash table that turns into a
// triangle, chosen items only).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PairCounts.h"
#include "bytes.h"

namespace {

struct Dense {
  int n;
  std::vector<bool> keep;  // empty: every item
  std::vector<int> cell;
  Dense(int numItems, std::vector<bool> kept)
      : n(numItems), keep(std::move(kept)),
        cell(static_cast<size_t>(numItems) * numItems, 0) {}
  int& at(int i, int j) { return cell[static_cast<size_t>(i) * n + j]; }
  bool Kept(int i) const { return keep.empty() || keep[i]; }
  void Count(const std::vector<Item>& xact) {
    for (size_t p = 0; p < xact.size(); p++)
      for (size_t q = p + 1; q < xact.size(); q++) {
        if (!Kept(xact[p]) || !Kept(xact[q])) continue;
        int& e = at(xact[p], xact[q]);
        e += e != -1;
      }
  }
  void Uncount(const std::vector<Item>& xact) {
    for (size_t p = 0; p < xact.size(); p++)
      for (size_t q = p + 1; q < xact.size(); q++) {
        if (!Kept(xact[p]) || !Kept(xact[q])) continue;
        int& e = at(xact[p], xact[q]);
        if (e > 0) e--;
      }
  }
  void Clear() {
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        if (at(i, j) != -1) at(i, j) = 0;
  }
  std::vector<PairEntry> AtLeast(int t) {
    std::vector<PairEntry> out;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        if (at(i, j) >= t) out.push_back({i, j, at(i, j)});
    return out;
  }
};

std::string Describe(const std::vector<PairEntry>& v) {
  std::string s;
  for (const PairEntry& e : v)
    s += std::to_string(e.i) + "," + std::to_string(e.j) + ":" +
         std::to_string(e.count) + " ";
  return s;
}

void ExpectSame(PairCounts& store, Dense& dense, const std::string& when) {
  SCOPED_TRACE(when);
  int wrong = 0;
  for (int i = 0; i < dense.n && wrong < 5; i++)
    for (int j = 0; j < dense.n && wrong < 5; j++)
      if (store.Get(i, j) != dense.at(i, j)) {
        ADD_FAILURE() << "entry " << i << "," << j << ": " << store.Get(i, j)
                      << " instead of " << dense.at(i, j);
        wrong++;
      }
  for (int t : {1, 2, 5, 40}) {
    std::vector<PairEntry> got = store.AtLeast(t), want = dense.AtLeast(t);
    EXPECT_EQ(Describe(got), Describe(want)) << "at least " << t;
  }
}

std::vector<Item> RandomXact(std::mt19937& rng, int numItems, int maxLen,
                             bool inOrder) {
  std::uniform_int_distribution<int> item(0, numItems - 1), len(0, maxLen);
  std::vector<Item> x;
  for (int k = len(rng); k > 0; k--) x.push_back(item(rng));
  std::sort(x.begin(), x.end());
  x.erase(std::unique(x.begin(), x.end()), x.end());
  if (!inOrder) std::shuffle(x.begin(), x.end(), rng);
  return x;
}

TEST(PairCounts, AgreesWithADenseTableInEveryShape) {
  struct Case {
    const char* name;
    int numItems;
    size_t eagerBytes;      // kEagerTriangleBytes, or 0 to start hashed
    double keepFraction;    // 1: every item
    bool inOrder;           // transactions with increasing items
    bool triangleAtStart;
    bool triangleAtEnd;
  };
  const Case cases[] = {
      {"triangle from the start", 60, kEagerTriangleBytes, 1, true, true,
       true},
      {"hash table turning into a triangle", 200, 0, 1, true, false, true},
      {"hash table throughout", 3000, 0, 1, true, false, false},
      {"unordered transactions (entries below the diagonal)", 40,
       kEagerTriangleBytes, 1, false, true, true},
      {"chosen items, triangle", 80, kEagerTriangleBytes, 0.5, true, true,
       true},
      {"chosen items, hashed", 400, 0, 0.3, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.numItems);
    std::vector<bool> keep;
    if (c.keepFraction < 1) {
      std::bernoulli_distribution kept(c.keepFraction);
      for (int i = 0; i < c.numItems; i++) keep.push_back(kept(rng));
    }
    PairCounts store = keep.empty()
                           ? PairCounts(c.numItems, c.eagerBytes)
                           : PairCounts(c.numItems, keep, c.eagerBytes);
    Dense dense(c.numItems, keep);
    EXPECT_EQ(store.Triangular(), c.triangleAtStart);
    const int numXacts = c.numItems >= 1000 ? 300 : 600;
    const int maxLen = c.numItems >= 1000 ? 12 : 20;
    std::uniform_int_distribution<int> item(0, c.numItems - 1);
    for (int round = 0; round < 3; round++) {
      std::vector<std::vector<Item>> counted;
      for (int t = 0; t < numXacts; t++) {
        std::vector<Item> x = RandomXact(rng, c.numItems, maxLen, c.inOrder);
        store.CountXact(x.data(), static_cast<int>(x.size()));
        dense.Count(x);
        counted.push_back(x);
      }
      ExpectSame(store, dense, "after counting, round " + std::to_string(round));
      // A third of the transactions taken out again.
      for (size_t t = 0; t < counted.size(); t += 3) {
        store.UncountXact(counted[t].data(),
                          static_cast<int>(counted[t].size()));
        dense.Uncount(counted[t]);
      }
      ExpectSame(store, dense, "after uncounting, round " + std::to_string(round));
      // Marks, values set by hand (also below the diagonal and on items
      // outside the chosen ones), then more counting.
      for (int k = 0; k < 50; k++) {
        int i = item(rng), j = item(rng);
        const int value = k % 3 == 0 ? -1 : k;
        store.Set(i, j, value);
        dense.at(i, j) = value;
      }
      ExpectSame(store, dense, "after setting, round " + std::to_string(round));
      if (c.inOrder) {
        // A block's pairs counted apart, then added to the store and taken
        // from it whole, as whole transactions would (-1 marks stay).
        PairCounts block(c.numItems, size_t{0});
        std::vector<std::vector<Item>> xacts;
        for (int t = 0; t < numXacts / 4; t++) {
          xacts.push_back(RandomXact(rng, c.numItems, maxLen, true));
          block.CountXact(xacts.back().data(),
                          static_cast<int>(xacts.back().size()));
        }
        for (const PairEntry& e : block.AtLeast(1))
          store.AddCount(e.i, e.j, e.count);
        for (const std::vector<Item>& x : xacts) dense.Count(x);
        ExpectSame(store, dense,
                   "after adding a block, round " + std::to_string(round));
        for (const PairEntry& e : block.AtLeast(1))
          store.TakeCount(e.i, e.j, e.count + (e.count % 2));
        for (const std::vector<Item>& x : xacts) dense.Uncount(x);
        // Taking more than an entry holds stops at 0, as uncounting does.
        for (const PairEntry& e : block.AtLeast(1))
          if (e.count % 2 == 1 && dense.Kept(e.i) && dense.Kept(e.j)) {
            int& d = dense.at(e.i, e.j);
            if (d > 0) d--;
          }
        ExpectSame(store, dense,
                   "after taking a block, round " + std::to_string(round));
      }
      if (round == 1) {
        store.ClearCounts();
        dense.Clear();
        ExpectSame(store, dense, "after clearing");
      }
    }
    EXPECT_EQ(store.Triangular(), c.triangleAtEnd);
    if (!c.triangleAtEnd) {
      const size_t n = static_cast<size_t>(c.numItems);
      EXPECT_LT(store.Bytes(), n * (n - 1) / 2 * sizeof(int))
          << "the hash table stays smaller than a triangle";
    }
  }
}

// A threshold of 0 lists every pair, also those that never occurred.
TEST(PairCounts, ThresholdZeroListsEveryPair) {
  PairCounts store(400, 0);
  const Item x[] = {3, 7};
  store.CountXact(x, 2);
  store.Set(1, 2, -1);
  std::vector<PairEntry> all = store.AtLeast(0);
  EXPECT_EQ(all.size(), 400u * 399 / 2 - 1) << "all pairs but the -1 mark";
  EXPECT_EQ(store.AtLeast(1).size(), 1u);
}

// Many items: ids in the hundreds of thousands cost only the pairs that
// occur.
TEST(PairCounts, ManyItemsCostWhatOccurs) {
  const int n = 400000;
  PairCounts store(n);
  EXPECT_FALSE(store.Triangular());
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> item(0, n - 1);
  for (int t = 0; t < 2000; t++) {
    std::vector<Item> x;
    for (int k = 0; k < 8; k++) x.push_back(item(rng));
    std::sort(x.begin(), x.end());
    x.erase(std::unique(x.begin(), x.end()), x.end());
    store.CountXact(x.data(), static_cast<int>(x.size()));
  }
  EXPECT_FALSE(store.Triangular());
  EXPECT_LT(store.Bytes(), size_t{16} << 20);
  size_t total = 0;
  for (const PairEntry& e : store.AtLeast(1)) total += e.count;
  EXPECT_GT(total, 2000u * 20);
}

// ---- dropping the zeros -----------------------------------------------------

// What every entry should read: the ones never written read 0.
struct Reference {
  std::vector<bool> keep;  // empty: every item
  std::map<std::pair<int, int>, int> entry;
  bool Kept(int i) const { return keep.empty() || keep[i]; }
  int Get(int i, int j) const {
    const auto it = entry.find({i, j});
    return it == entry.end() ? 0 : it->second;
  }
  void AddCount(int i, int j, int count) {
    if (!Kept(i) || !Kept(j)) return;
    int& e = entry[{i, j}];
    if (e != -1) e += count;
  }
  void TakeCount(int i, int j, int count) {
    if (!Kept(i) || !Kept(j)) return;
    const auto it = entry.find({i, j});
    if (it != entry.end() && it->second > 0)
      it->second = std::max(0, it->second - count);
  }
};

std::vector<bool> KeepEvery(int numItems, int k) {
  std::vector<bool> keep;
  if (k > 0)
    for (int i = 0; i < numItems; i++) keep.push_back(i % k == 0);
  return keep;
}

PairCounts MakeStore(int numItems, const std::vector<bool>& keep,
                     size_t eagerBytes) {
  return keep.empty() ? PairCounts(numItems, eagerBytes)
                      : PairCounts(numItems, keep, eagerBytes);
}

// The pairs (items[p], items[q]), p < q, of some transactions with their
// numbers of occurrences: what AddCount and TakeCount take for a block.
std::map<std::pair<int, int>, int> PairsOf(
    const std::vector<std::vector<Item>>& xacts) {
  std::map<std::pair<int, int>, int> pairs;
  for (const std::vector<Item>& x : xacts)
    for (size_t p = 0; p < x.size(); p++)
      for (size_t q = p + 1; q < x.size(); q++) pairs[{x[p], x[q]}]++;
  return pairs;
}

// Every entry (i, j) below n of got reads as in want (the first five that
// do not are reported).
template <typename Want>
void ExpectEntries(int n, const PairCounts& got, const Want& want) {
  int wrong = 0;
  for (int i = 0; i < n && wrong < 5; i++)
    for (int j = 0; j < n && wrong < 5; j++)
      if (got.Get(i, j) != want.Get(i, j)) {
        ADD_FAILURE() << "entry " << i << "," << j << ": " << got.Get(i, j)
                      << " instead of " << want.Get(i, j);
        wrong++;
      }
}

void ExpectReads(const PairCounts& store, const Reference& ref,
                 const std::string& when) {
  SCOPED_TRACE(when);
  ExpectEntries(store.NumItems(), store, ref);
}

void ExpectSameStore(const PairCounts& got, const PairCounts& want,
                     const std::string& when) {
  SCOPED_TRACE(when);
  ASSERT_EQ(got.NumItems(), want.NumItems());
  EXPECT_EQ(got.Triangular(), want.Triangular());
  EXPECT_EQ(got.Bytes(), want.Bytes());
  ExpectEntries(want.NumItems(), got, want);
}

// A sliding window of blocks, counted in by transaction or whole and taken
// out the same way, with marks and values set by hand, and the zeros
// dropped at most steps. The window grows, shrinks to two blocks and grows
// again, so that a store takes the triangle, leaves it and takes it again.
TEST(PairCountsDropZeros, ReadsAsBeforeThroughASlidingWindow) {
  struct Case {
    const char* name;
    int numItems;
    size_t eagerBytes;  // kEagerTriangleBytes, or 0 to start hashed
    int keepEvery;      // 0: every item; else the items i % keepEvery == 0
    bool inOrder;       // transactions with increasing items
    int maxLen;
    bool leavesTriangle;  // the small window sends it back to a hash table
  };
  const Case cases[] = {
      {"hash table to a triangle and back", 150, 0, 0, true, 16, true},
      {"triangle from the start, unordered transactions", 150,
       kEagerTriangleBytes, 0, false, 16, true},
      {"chosen items", 300, 0, 2, true, 32, true},
      {"a triangle smaller than any hash table", 40, kEagerTriangleBytes, 0,
       false, 12, false},
  };
  struct Block {
    std::vector<std::vector<Item>> xacts;
    bool whole;  // added and taken as pair counts, not by transaction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.numItems + c.maxLen);
    std::uniform_int_distribution<int> item(0, c.numItems - 1), die(0, 5);
    Reference ref;
    ref.keep = KeepEvery(c.numItems, c.keepEvery);
    PairCounts store = MakeStore(c.numItems, ref.keep, c.eagerBytes);
    std::deque<Block> window;
    auto takeOut = [&](const Block& b) {
      if (b.whole) {
        for (const auto& e : PairsOf(b.xacts)) {
          store.TakeCount(e.first.first, e.first.second, e.second);
          ref.TakeCount(e.first.first, e.first.second, e.second);
        }
        return;
      }
      for (const std::vector<Item>& x : b.xacts) {
        store.UncountXact(x.data(), static_cast<int>(x.size()));
        for (size_t p = 0; p < x.size(); p++)
          for (size_t q = p + 1; q < x.size(); q++)
            ref.TakeCount(x[p], x[q], 1);
      }
    };
    for (int step = 0; step < 120; step++) {
      const std::string at = "step " + std::to_string(step);
      const size_t size = step < 40 ? 24 : step < 80 ? 2 : 24;
      Block b;
      b.whole = die(rng) < 2;
      for (int t = 0; t < 3; t++)
        b.xacts.push_back(RandomXact(rng, c.numItems, c.maxLen, c.inOrder));
      if (b.whole) {
        for (const auto& e : PairsOf(b.xacts)) {
          store.AddCount(e.first.first, e.first.second, e.second);
          ref.AddCount(e.first.first, e.first.second, e.second);
        }
      } else {
        for (const std::vector<Item>& x : b.xacts) {
          store.CountXact(x.data(), static_cast<int>(x.size()));
          for (size_t p = 0; p < x.size(); p++)
            for (size_t q = p + 1; q < x.size(); q++)
              ref.AddCount(x[p], x[q], 1);
        }
      }
      window.push_back(std::move(b));
      while (window.size() > size) {
        takeOut(window.front());
        window.pop_front();
      }
      // A mark, a value and a zero set by hand, on any entry (also below
      // the diagonal and off the chosen items).
      if (die(rng) < 2) {
        const int i = item(rng), j = item(rng);
        store.Set(i, j, -1);
        ref.entry[{i, j}] = -1;
      }
      if (die(rng) < 2) {
        const int i = item(rng), j = item(rng), value = die(rng) + 1;
        store.Set(i, j, value);
        ref.entry[{i, j}] = value;
      }
      if (die(rng) < 3) {
        const int i = item(rng), j = item(rng);
        store.Set(i, j, 0);
        ref.entry[{i, j}] = 0;
      }
      if (step % 3 == 2) continue;  // the zeros of two steps, now and then
      const bool wasTriangular = store.Triangular();
      const size_t before = store.Bytes();
      store.DropZeros();
      EXPECT_LE(store.Bytes(), before) << at;
      if (wasTriangular && !store.Triangular()) {
        EXPECT_LT(2 * store.Bytes(), before) << at << ": left the triangle";
      }
      ExpectReads(store, ref, at);
      if (step == 39 || step == 79 || step == 119) {
        EXPECT_EQ(store.Triangular(), !c.leavesTriangle || step != 79) << at;
      }
    }
    // The listing sees no stale entry either.
    std::vector<PairEntry> want;
    for (const auto& e : ref.entry)
      if (e.first.first < e.first.second && e.second >= 1)
        want.push_back({e.first.first, e.first.second, e.second});
    EXPECT_EQ(Describe(store.AtLeast(1)), Describe(want));
  }
}

// A store that took the triangle a moment ago keeps it when a few counts
// leave; it goes back to a hash table only when most of them do, and
// takes the triangle again as the counts come back.
TEST(PairCountsDropZeros, LeavesTheTriangleOnlyWellBelowTheSwitch) {
  const int n = 150;
  PairCounts store(n, size_t{0});
  std::mt19937 rng(11);
  std::vector<std::vector<Item>> xacts;
  while (!store.Triangular()) {
    ASSERT_LT(xacts.size(), 1000u) << "never took the triangle";
    xacts.push_back(RandomXact(rng, n, 12, true));
    store.CountXact(xacts.back().data(),
                    static_cast<int>(xacts.back().size()));
  }
  for (size_t t = xacts.size() - 2; t < xacts.size(); t++)
    store.UncountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
  store.DropZeros();
  EXPECT_TRUE(store.Triangular()) << "flipped back just after the switch";
  for (size_t t = 2; t < xacts.size(); t++)
    store.UncountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
  store.DropZeros();
  EXPECT_FALSE(store.Triangular());
  for (size_t t = 2; t < xacts.size(); t++)
    store.CountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
  EXPECT_TRUE(store.Triangular());
}

// Counting a stream in, then taking most of it out: what stays costs what
// a store that only ever counted the rest costs (the same capacity, the
// same shape), and reads as it.
TEST(PairCountsDropZeros, BytesFallToWhatTheRestNeeds) {
  struct Case {
    const char* name;
    int numItems;
    size_t eagerBytes;
    int keepEvery;
    bool inOrder;
    int numXacts;
    int maxLen;
    bool triangleWhenFull;
  };
  const Case cases[] = {
      {"hash table over many items", 100000, kEagerTriangleBytes, 0, true,
       3000, 10, false},
      {"chosen items among many", 100000, kEagerTriangleBytes, 2, true, 3000,
       16, false},
      {"triangle back to a hash table", 400, 0, 0, true, 400, 16, true},
      {"triangle with entries below the diagonal", 60, kEagerTriangleBytes,
       0, false, 100, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.numItems + c.numXacts);
    const std::vector<bool> keep = KeepEvery(c.numItems, c.keepEvery);
    PairCounts store = MakeStore(c.numItems, keep, c.eagerBytes);
    PairCounts rest = MakeStore(c.numItems, keep, c.eagerBytes);
    std::vector<std::vector<Item>> xacts;
    for (int t = 0; t < c.numXacts; t++) {
      xacts.push_back(RandomXact(rng, c.numItems, c.maxLen, c.inOrder));
      store.CountXact(xacts.back().data(),
                      static_cast<int>(xacts.back().size()));
    }
    EXPECT_EQ(store.Triangular(), c.triangleWhenFull);
    const size_t full = store.Bytes();
    // Nine in ten transactions leave.
    for (int t = 0; t < c.numXacts; t++) {
      const std::vector<Item>& x = xacts[t];
      if (t % 10 == 0)
        rest.CountXact(x.data(), static_cast<int>(x.size()));
      else
        store.UncountXact(x.data(), static_cast<int>(x.size()));
    }
    EXPECT_EQ(store.Bytes(), full) << "uncounting alone keeps the room";
    store.DropZeros();
    EXPECT_LT(store.Bytes(), full);
    EXPECT_EQ(store.Bytes(), rest.Bytes());
    EXPECT_EQ(store.Triangular(), rest.Triangular());
    EXPECT_EQ(Describe(store.AtLeast(1)), Describe(rest.AtLeast(1)));
    if (c.numItems <= 1000) ExpectSameStore(store, rest, "the rest");
  }
}

std::string SavedRecord(const PairCounts& store) {
  ByteWriter out;
  store.Save(&out);
  return out.Bytes();
}

// Saved after DropZeros, a store's record shrinks with it and loads back
// into a store that reads, counts, takes and switches shape as it does.
TEST(PairCountsDropZeros, SavedAndLoadedCountsOn) {
  struct Case {
    const char* name;
    int numItems;
    size_t eagerBytes;
    int keepEvery;
    bool inOrder;
    int maxLen;
    bool triangleAtSave;
  };
  const Case cases[] = {
      {"hash table", 1000, 0, 0, true, 10, false},
      {"triangle back to a hash table", 150, 0, 0, true, 16, false},
      {"triangle that stays, entries below the diagonal", 60,
       kEagerTriangleBytes, 0, false, 12, true},
      {"chosen items", 300, 0, 2, true, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.numItems * 7 + c.maxLen);
    const std::vector<bool> keep = KeepEvery(c.numItems, c.keepEvery);
    PairCounts saved = MakeStore(c.numItems, keep, c.eagerBytes);
    std::vector<std::vector<Item>> xacts;
    for (int t = 0; t < 300; t++) {
      xacts.push_back(RandomXact(rng, c.numItems, c.maxLen, c.inOrder));
      saved.CountXact(xacts.back().data(),
                      static_cast<int>(xacts.back().size()));
    }
    const bool triangleWhenFull = saved.Triangular();
    const int n = c.numItems;
    saved.Set(0, n - 1, -1);
    saved.Set(n - 1, 1, 5);
    saved.Set(1, 3, 0);
    for (int t = 10; t < 300; t++)
      saved.UncountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
    const size_t undropped = SavedRecord(saved).size();
    EXPECT_EQ(saved.SavedBytes(), undropped);
    saved.DropZeros();
    ASSERT_EQ(saved.Triangular(), c.triangleAtSave);
    const std::string record = SavedRecord(saved);
    EXPECT_LT(record.size(), undropped);
    EXPECT_EQ(saved.SavedBytes(), record.size());

    PairCounts loaded(3);
    ByteReader in(record.data(), record.size());
    ASSERT_TRUE(loaded.Load(&in)) << in.Error();
    EXPECT_EQ(in.Left(), 0u);
    ExpectSameStore(loaded, saved, "loaded");

    // Both count everything again (taking the triangle again where they
    // had it), take most out and drop the zeros once more.
    for (PairCounts* p : {&saved, &loaded}) {
      for (const std::vector<Item>& x : xacts)
        p->CountXact(x.data(), static_cast<int>(x.size()));
      p->AddCount(2, 3, 4);
      p->TakeCount(n - 1, 1, 2);
    }
    EXPECT_EQ(loaded.Triangular(), triangleWhenFull);
    ExpectSameStore(loaded, saved, "counted again");
    for (PairCounts* p : {&saved, &loaded}) {
      for (size_t t = 0; t < xacts.size(); t += 2)
        p->UncountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
      p->DropZeros();
    }
    ExpectSameStore(loaded, saved, "taken out again");
  }
}

}  // namespace
