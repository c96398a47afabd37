// The pair store against a dense numItems x numItems table: counting,
// uncounting, whole blocks added and taken, setting, -1 marks, clearing and the listing above a threshold, in each
// shape (triangle from the start, hash table, hash table that turns into a
// triangle, chosen items only).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "PairCounts.h"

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

}  // namespace
