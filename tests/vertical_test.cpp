// The counting engine: transaction sets in both shapes, their intersections
// against brute force, and the tree walks over a vertical form against the
// tree's own per-transaction walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "PT_helpers.h"
#include "Vertical.h"
#include "VerticalCount.h"
#include "test_util.h"

namespace {

std::vector<uint32_t> RandomTids(std::mt19937& rng, int numXacts,
                                 double density) {
  std::bernoulli_distribution in(density);
  std::vector<uint32_t> tids;
  for (int t = 0; t < numXacts; t++)
    if (in(rng)) tids.push_back(static_cast<uint32_t>(t));
  return tids;
}

TidSet SetOf(const std::vector<uint32_t>& tids, int numXacts) {
  TidSet s;
  s.Assign(tids.data(), static_cast<int>(tids.size()), numXacts);
  return s;
}

// The transaction numbers a set holds, whatever its shape.
std::vector<uint32_t> Members(const TidSet& s) {
  if (!s.Dense()) return s.Tids();
  std::vector<uint32_t> out;
  for (int t = 0; t < s.NumXacts(); t++)
    if ((s.Bits()[t / 64] >> (t % 64)) & 1) out.push_back(t);
  return out;
}

std::vector<uint32_t> BruteIntersection(const std::vector<uint32_t>& a,
                                        const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                        std::back_inserter(out));
  return out;
}

TEST(TidSet, ShapeFollowsDensity) {
  const int n = 6400;
  std::vector<uint32_t> few = {3, 77, 6399};
  std::vector<uint32_t> many;
  for (int t = 0; t < n; t += 4) many.push_back(t);
  TidSet sparse = SetOf(few, n), dense = SetOf(many, n);
  EXPECT_FALSE(sparse.Dense());
  EXPECT_TRUE(dense.Dense());
  EXPECT_EQ(Members(sparse), few);
  EXPECT_EQ(Members(dense), many);
  EXPECT_EQ(dense.Count(), static_cast<int>(many.size()));
}

// Every pairing of shapes, over transaction counts that end inside a word,
// on a word boundary, and at one transaction, with word counts that do and
// do not fill whole blocks of eight (the vector count's step); intersections
// that stay dense and ones that become sparse, each also into one set that
// every earlier intersection left in another shape or size.
TEST(TidSet, IntersectionsMatchBruteForce) {
  std::mt19937 rng(7);
  const int sizes[] = {1, 63, 64, 65, 577, 1000, 4096, 4097};
  TidSet reused;
  const double densities[] = {0.0, 0.005, 0.03, 0.2, 0.9, 1.0};
  for (int n : sizes)
    for (double da : densities)
      for (double db : densities) {
        SCOPED_TRACE(::testing::Message() << "n=" << n << " densities " << da
                                          << " " << db);
        std::vector<uint32_t> a = RandomTids(rng, n, da);
        std::vector<uint32_t> b = RandomTids(rng, n, db);
        TidSet sa = SetOf(a, n), sb = SetOf(b, n);
        std::vector<uint32_t> want = BruteIntersection(a, b);
        EXPECT_EQ(IntersectCount(sa, sb), static_cast<int>(want.size()));
        EXPECT_EQ(IntersectCount(sb, sa), static_cast<int>(want.size()));
        TidSet out;
        Intersect(sa, sb, &out);
        EXPECT_EQ(out.Count(), static_cast<int>(want.size()));
        EXPECT_EQ(Members(out), want);
        // The result feeds the next level of a walk: intersect it again.
        TidSet again;
        Intersect(out, sa, &again);
        EXPECT_EQ(Members(again), want);
        Intersect(sb, sa, &reused);
        EXPECT_EQ(Members(reused), want);
      }
}

// A short list against a long one takes the galloping lookup.
TEST(TidSet, ShortAgainstLongSparseList) {
  const int n = 1 << 20;
  std::vector<uint32_t> longList, shortList = {0, 5, 999, 1000, 524288, n - 1};
  for (int t = 0; t < n; t += 40) longList.push_back(t);
  longList.push_back(n - 1);
  TidSet a = SetOf(shortList, n), b = SetOf(longList, n);
  ASSERT_FALSE(a.Dense());
  ASSERT_FALSE(b.Dense());
  std::vector<uint32_t> want = BruteIntersection(shortList, longList);
  EXPECT_EQ(IntersectCount(a, b), static_cast<int>(want.size()));
  TidSet out;
  Intersect(b, a, &out);
  EXPECT_EQ(Members(out), want);
}

VerticalForm FormOf(const Xacts& xacts, int numItems, int minSupport = 0) {
  VerticalBuilder builder(numItems);
  for (const Itemset& t : xacts)
    builder.Add(t.data(), static_cast<int>(t.size()));
  VerticalForm form;
  builder.Finish(&form, minSupport);
  return form;
}

TEST(VerticalForm, HoldsEveryItemsTransactions) {
  // Item 2 is in no transaction, item 4 is outside the items and skipped,
  // item 0 is in every transaction.
  Xacts xacts = {{0, 1}, {0, 3, 4}, {0}, {0, 1, 3}};
  VerticalForm form = FormOf(xacts, 4);
  EXPECT_EQ(form.NumXacts(), 4);
  EXPECT_EQ(Members(form.Of(0)), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Members(form.Of(1)), (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(form.Of(2).Count(), 0);
  EXPECT_EQ(Members(form.Of(3)), (std::vector<uint32_t>{1, 3}));
  EXPECT_FALSE(form.HasItem(4));
}

TEST(VerticalForm, ItemsBelowTheThresholdAreDropped) {
  Xacts xacts = {{0, 1}, {0, 2}, {0, 1}};
  VerticalForm form = FormOf(xacts, 3, 2);
  EXPECT_EQ(form.Of(0).Count(), 3);
  EXPECT_EQ(form.Of(1).Count(), 2);
  EXPECT_EQ(form.Of(2).Count(), 0);
}

// Counting every itemset of a tree over the form gives the counts of the
// tree's own walk of every transaction, for random trees and data, and for
// the edge cases of one transaction and no transaction holding an item.
TEST(VerticalCount, AllLevelsMatchesTheTransactionWalk) {
  struct Case {
    const char* name;
    unsigned seed;
    int numXacts;
    int numItems;
    double density;
  };
  const Case cases[] = {
      {"sparse", 1, 300, 30, 0.1},
      {"dense", 2, 200, 12, 0.7},
      {"one transaction", 3, 1, 8, 0.6},
      {"all items everywhere", 4, 70, 6, 1.0},
      {"no items", 5, 40, 6, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xacts xacts = RandomXacts(c.seed, c.numXacts, c.numItems, c.density);
    // The tree of every itemset frequent at a low threshold, negative
    // border included, then its counts cleared and counted both ways.
    PrefixTree* walked = MineLevelWise(xacts, c.numItems, 0.05, 20);
    PrefixTree* vertical = MineLevelWise(xacts, c.numItems, 0.05, 20);
    walked->clearCounts();
    vertical->clearCounts();
    CountPass(*walked, xacts, allLevels);
    AddCountsVertical(vertical, FormOf(xacts, c.numItems));
    EXPECT_EQ(Snap(*vertical), Snap(*walked));
    EXPECT_EQ(Printed(*vertical), Printed(*walked));
    delete walked;
    delete vertical;
  }
}

// A pass counts only the itemsets at the pass level and adds to what they
// hold.
TEST(VerticalCount, PassCountsOnlyItsLevel) {
  Xacts xacts = {{0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3}, {0, 2, 3}};
  std::vector<Entry> entries = {{{0}, 3, candidate},       {{1}, 3, candidate},
                                {{2}, 4, candidate},       {{3}, 3, candidate},
                                {{0, 1}, 2, candidate},    {{0, 2}, 3, candidate},
                                {{1, 2}, 3, candidate},    {{0, 1, 2}, 10, candidate},
                                {{1, 2, 3}, 0, candidate}, {{0, 2, 3}, 0, candidate}};
  PrefixTree* tree = TreeOf(4, 20, entries, 2);
  tree->SetPassLevel(3);
  CountPassVertical(tree, FormOf(xacts, 4));
  EXPECT_EQ(CountOf(*tree, {0, 1, 2}), 12);
  EXPECT_EQ(CountOf(*tree, {1, 2, 3}), 2);
  EXPECT_EQ(CountOf(*tree, {0, 2, 3}), 2);
  EXPECT_EQ(CountOf(*tree, {0, 1}), 2);
  EXPECT_EQ(CountOf(*tree, {2}), 4);
  delete tree;
}

// A level-wise run whose count and prune follow the last join's marks
// against the same run with the marks turned off (full walks) after every
// pass; and an itemset inserted by hand between a join and its count, off
// every marked path, turns the marks off, so that it is counted too.
TEST(VerticalCount, PassesFollowingTheJoinsMarksMissNothing) {
  struct Case {
    const char* name;
    unsigned seed;
    int numXacts;
    int numItems;
    double density;
    double relSupport;
    bool insertByHand;
  };
  const Case cases[] = {
      {"sparse", 21, 400, 30, 0.15, 0.02, false},
      {"dense", 22, 150, 14, 0.6, 0.2, false},
      {"deep", 23, 100, 12, 0.85, 0.3, false},
      {"an itemset inserted by hand", 24, 150, 14, 0.6, 0.2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // By hand: the last four items occur together, too rarely to be
    // frequent; the inserted itemset is made of them.
    Xacts xacts = RandomXacts(c.seed, c.numXacts,
                              c.insertByHand ? c.numItems - 4 : c.numItems,
                              c.density);
    if (c.insertByHand)
      for (int t = 0; t < 5; t++)
        xacts.push_back(Range(4, c.numItems - 4));
    const VerticalForm form = FormOf(xacts, c.numItems);
    std::vector<int> counts1, counts2;
    CountItemsAndPairs(xacts, c.numItems, counts1, counts2);
    std::vector<int> counts2b = counts2;
    const int n = static_cast<int>(xacts.size());
    PrefixTree* marked = new PrefixTree(c.numItems, counts1.data(),
                                        counts2.data(), c.relSupport, n, 20,
                                        1, 0, false, nullptr);
    PrefixTree* full = new PrefixTree(c.numItems, counts1.data(),
                                      counts2b.data(), c.relSupport, n, 20, 1,
                                      0, false, nullptr);
    // The items below the threshold: no join marks a path through them.
    Itemset small;
    for (int i = 0; i < c.numItems; i++)
      if (counts1[i] < marked->returnMinSupport()) small.push_back(i);
    int passes = 0;
    for (;; passes++) {
      SCOPED_TRACE("pass " + std::to_string(marked->returnPass()));
      int numNew = 0, numNewFull = 0;
      marked->join(numNew, candidateOnly);
      full->join(numNewFull, candidateOnly);
      full->SetPassLevel(full->returnPass());
      ASSERT_EQ(numNew, numNewFull);
      if (numNew == 0) break;
      EXPECT_EQ(marked->ReachMarks(), c.insertByHand && passes > 0
                                          ? 0
                                          : marked->returnPass());
      const int size = marked->returnPass();
      if (c.insertByHand && passes == 0) {
        ASSERT_GE(static_cast<int>(small.size()), size);
        Itemset items(small.end() - size, small.end());
        ASSERT_GT(BruteCount(xacts, items), 0);
        Set byHand(size, items.data());
        marked->insert(byHand, 0, candidate);
        full->insert(byHand, 0, candidate);
        EXPECT_EQ(marked->ReachMarks(), 0);
      }
      CountPassVertical(marked, form);
      CountPassVertical(full, form);
      EXPECT_EQ(marked->PrunePassByCount(), full->PrunePassByCount());
      EXPECT_EQ(Printed(*marked), Printed(*full));
      EXPECT_EQ(Snap(*marked), Snap(*full));
    }
    EXPECT_GE(passes, 2) << "the case reaches triples and beyond";
    delete marked;
    delete full;
  }
}

TEST(VerticalCount, ItemsetListsMatchBruteForce) {
  Xacts xacts = RandomXacts(11, 500, 25, 0.3);
  VerticalForm form = FormOf(xacts, 25);
  std::mt19937 rng(3);
  std::vector<Set*> itemsets;
  std::vector<Itemset> plain;
  for (int k = 0; k < 200; k++) {
    Itemset items;
    for (int x = 0; x < 25; x++)
      if (rng() % 6 == 0) items.push_back(x);
    if (items.empty()) items.push_back(static_cast<int>(rng() % 25));
    plain.push_back(items);
    itemsets.push_back(new Set(static_cast<int>(items.size()), items.data()));
  }
  std::vector<int> counts(itemsets.size(), -1);
  CountItemsetsVertical(itemsets.data(), counts.data(),
                        static_cast<int>(itemsets.size()), 25, form);
  for (size_t i = 0; i < plain.size(); i++)
    EXPECT_EQ(counts[i], BruteCount(xacts, plain[i])) << Join(plain[i]);
  for (Set* s : itemsets) delete s;
}

// Lists as a tree walk gives them, where each itemset shares its first
// items with the one before, so that the count starts from their kept
// intersection: every frequent itemset in prefix order, each also followed
// by a copy of itself, by its own prefix and by itself with an item the form
// lacks; over dense and over sparse sets.
TEST(VerticalCount, ItemsetListsInPrefixOrderMatchBruteForce) {
  struct Data {
    unsigned seed;
    int numXacts, numItems;
    double density, minSupportShare;
  } data[] = {{31, 400, 12, 0.5, 0.1}, {32, 3000, 40, 0.08, 0.004}};
  for (const Data& d : data) {
    SCOPED_TRACE("seed " + std::to_string(d.seed));
    const Xacts xacts = RandomXacts(d.seed, d.numXacts, d.numItems, d.density);
    // The form has items 0 .. numItems - 2: the last item has no set.
    const int formItems = d.numItems - 1;
    Xacts inForm;
    for (const Itemset& t : xacts) {
      inForm.emplace_back();
      for (int x : t)
        if (x < formItems) inForm.back().push_back(x);
    }
    const VerticalForm form = FormOf(xacts, formItems);
    std::vector<Itemset> plain;
    for (const auto& kv : ReferenceMine(
             inForm, static_cast<int>(d.minSupportShare * d.numXacts) + 1)) {
      const Itemset& x = kv.first;
      plain.push_back(x);
      if (x.size() % 3 == 0) plain.push_back(x);
      if (x.size() % 3 == 2) plain.push_back(Itemset(x.begin(), x.end() - 1));
      if (x.size() % 3 == 1) {
        Itemset out = x;
        out.push_back(formItems);
        plain.push_back(out);
      }
    }
    ASSERT_GT(plain.size(), 100u);
    std::vector<Set*> itemsets;
    for (const Itemset& x : plain)
      itemsets.push_back(new Set(static_cast<int>(x.size()), x.data()));
    std::vector<int> counts(itemsets.size(), -1);
    CountItemsetsVertical(itemsets.data(), counts.data(),
                          static_cast<int>(itemsets.size()), d.numItems, form);
    for (size_t i = 0; i < plain.size(); i++) {
      const bool outside = !plain[i].empty() && plain[i].back() == formItems;
      EXPECT_EQ(counts[i], outside ? 0 : BruteCount(xacts, plain[i]))
          << i << ": " << Join(plain[i]);
    }
    for (Set* s : itemsets) delete s;
  }
}

}  // namespace
