// Maximal-itemset marking, the difference walk between two trees and the
// walks that clear or rewrite marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "PT_helpers.h"
#include "PrefixTree.h"
#include "test_util.h"
#include "trans_utils.h"

namespace {

// A model-like tree: numXacts transactions at relSupport (threshold
// relSupport x numXacts), root entries not listed at count 0, negBorder.
PrefixTree* ModelOf(int numItems, int numXacts, double relSupport,
                    const std::vector<Entry>& entries) {
  std::vector<int> counts1(numItems, 0);
  std::vector<int> counts2(static_cast<size_t>(numItems) * numItems, 0);
  PrefixTree* tree =
      new PrefixTree(numItems, counts1.data(), counts2.data(), relSupport,
                     numXacts, 20, 1, 0, false, nullptr);
  Fill(*tree, entries);
  return tree;
}

std::set<Itemset> WithStatus(const PrefixTree& tree, PrefixNodeStatus status) {
  std::set<Itemset> out;
  for (const auto& kv : TreeItemsets(tree))
    if (kv.second.status == status) out.insert(kv.first);
  return out;
}

std::string Describe(const std::set<Itemset>& sets) {
  std::string s;
  for (const Itemset& x : sets) s += Join(x) + " ";
  return s;
}

Snapshot SnapWithRoots(const std::vector<Entry>& entries, int numItems) {
  Snapshot out;
  for (int i = 0; i < numItems; i++) out[{i}] = {0, negBorder};
  for (const Entry& e : entries) out[e.items] = {e.count, e.status};
  return out;
}

Set* SetOf(const Itemset& items) {
  return new Set(static_cast<int>(items.size()), items.data());
}

}  // namespace

// ---- marking and unmarking -------------------------------------------------

struct MarkCase {
  const char* name;
  std::vector<Entry> entries;  // threshold 3: 10 transactions at 0.35
  std::set<Itemset> markedFirst;
  int supportFirst;
  std::set<Itemset> maximalAfter;
  int numUnmarked;
  int supportUnmarked;
};

TEST(MaximalMarking, MarkThenUnmarkTable) {
  const MarkCase cases[] = {
      {"frequent item without hash node is maximal",
       {{{0}, 5, candidate}, {{1}, 2, negBorder}},
       {{0}}, 5, {{0}}, 0, 0},
      {"item whose hash node holds a frequent pair is candidate",
       {{{0}, 5, candidate}, {{1}, 4, candidate}, {{0, 1}, 4, candidate}},
       {{0, 1}, {1}}, 8, {{0, 1}}, 1, 4},
      {"only a negative border below: the item is maximal",
       {{{0}, 5, candidate}, {{1}, 1, negBorder}, {{0, 1}, 1, negBorder}},
       {{0}}, 5, {{0}}, 0, 0},
      {"no marked itemset inside another: nothing unmarked",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{0, 1}, 2, negBorder},
        {{2}, 1, small}},
       {{0}, {1}}, 10, {{0}, {1}}, 0, 0},
      {"supersets adding a smaller item unmark pair and item",
       {{{0}, 6, candidate}, {{1}, 5, candidate}, {{2}, 5, candidate},
        {{0, 1}, 4, candidate}, {{0, 2}, 4, candidate},
        {{1, 2}, 4, candidate}, {{0, 1, 2}, 3, candidate}},
       {{0, 1, 2}, {0, 2}, {1, 2}, {2}}, 16, {{0, 1, 2}}, 3, 13},
      {"infrequent nodes keep their status",
       {{{0}, 5, candidate}, {{0, 1}, 2, small}, {{0, 2}, 3, negBorder},
        {{1}, 2, negBorder}, {{2}, 3, candidate}},
       {{0, 2}, {2}}, 6, {{0, 2}}, 1, 3},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = ModelOf(6, 10, 0.35, c.entries);
    int support = 0;
    testing::internal::CaptureStdout();
    int numMax = tree->MarkPossMaximalIts(support);
    std::string out = testing::internal::GetCapturedStdout();
    std::set<Itemset> marked = WithStatus(*tree, maximal);
    EXPECT_EQ(marked, c.markedFirst) << Describe(marked);
    EXPECT_EQ(numMax, static_cast<int>(c.markedFirst.size()));
    EXPECT_EQ(support, c.supportFirst);
    EXPECT_EQ(out, "Total number of Maximal itemsets : " +
                       std::to_string(c.markedFirst.size()) + "\n");
    // Statuses of the infrequent entries are untouched.
    for (const Entry& e : c.entries) {
      if (e.count >= 3) continue;
      EXPECT_EQ(NodeOf(*tree, e.items)->status, e.status) << Join(e.items);
    }
    int unmarkedSupport = 0;
    int numUnmarked = tree->UnMarkNonMaximalIts(unmarkedSupport, nullptr);
    std::set<Itemset> after = WithStatus(*tree, maximal);
    EXPECT_EQ(after, c.maximalAfter) << Describe(after);
    EXPECT_EQ(numUnmarked, c.numUnmarked);
    EXPECT_EQ(unmarkedSupport, c.supportUnmarked);
    // Every frequent itemset is large after both walks.
    for (const auto& kv : TreeItemsets(*tree)) {
      if (kv.second.count < 3) continue;
      EXPECT_TRUE(kv.second.status == maximal ||
                  kv.second.status == candidate)
          << Join(kv.first);
    }
    delete tree;
  }
}

TEST(MaximalMarking, UnmarkInsertsMarkedItsIntoOtherInTreeOrder) {
  // Bucket of 21 (1) comes before bucket of 2 (2) under item 0, so {0, 21}
  // is met marked and copied before {0, 2, 21} unmarks it.
  std::vector<Entry> entries = {
      {{0}, 9, candidate},     {{2}, 9, candidate},     {{21}, 9, candidate},
      {{0, 2}, 5, candidate},  {{0, 21}, 5, candidate}, {{2, 21}, 5, candidate},
      {{0, 2, 21}, 4, candidate}};
  PrefixTree* tree = ModelOf(22, 10, 0.35, entries);
  int support = 0;
  testing::internal::CaptureStdout();
  tree->MarkPossMaximalIts(support);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(WithStatus(*tree, maximal),
            (std::set<Itemset>{{0, 2, 21}, {0, 21}, {2, 21}, {21}}));
  PrefixTree other(22, nullptr, 0, 20, 1, 0);
  int unmarkedSupport = 0;
  EXPECT_EQ(tree->UnMarkNonMaximalIts(unmarkedSupport, &other), 3);
  EXPECT_EQ(unmarkedSupport, 9 + 5 + 5);
  EXPECT_EQ(WithStatus(*tree, maximal), (std::set<Itemset>{{0, 2, 21}}));
  std::map<Itemset, NodeInfo> copied = TreeItemsets(other);
  ASSERT_TRUE(copied.count({0, 21}));
  NodeInfo pair = copied[Itemset{0, 21}];
  EXPECT_EQ(pair.count, 1);
  EXPECT_EQ(pair.status, maximal);
  ASSERT_TRUE(copied.count({0, 2, 21}));
  NodeInfo triple = copied[Itemset{0, 2, 21}];
  EXPECT_EQ(triple.count, 1);
  EXPECT_EQ(triple.status, maximal);
  EXPECT_FALSE(copied.count({2, 21}));
  EXPECT_EQ(CheckTree(other), "");
  delete tree;
}

struct ContainedCase {
  const char* name;
  std::vector<Entry> entries;
  Itemset S;
  std::set<Itemset> unmarked;
  int result;
};

TEST(MaximalMarking, UnMarkMaxItsContainedInTable) {
  const ContainedCase cases[] = {
      {"a maximal root entry stops the descent",
       {{{0}, 7, maximal}, {{0, 1}, 4, maximal}, {{1}, 5, candidate}},
       {0, 1}, {{0}}, 7},
      {"a maximal node stops the descent, S itself included",
       {{{0}, 7, candidate}, {{0, 1}, 4, maximal}, {{0, 1, 2}, 3, maximal}},
       {0, 1, 2}, {{0, 1}}, 4},
      {"a negative-border node below the root stops the descent",
       {{{0}, 7, candidate}, {{0, 1}, 2, negBorder}, {{0, 1, 2}, 3, maximal}},
       {0, 1, 2}, {}, 0},
      {"a negative-border root entry is descended into",
       {{{0}, 2, negBorder}, {{0, 1}, 4, maximal}},
       {0, 1}, {{0, 1}}, 4},
      {"items of S may be skipped at every level",
       {{{0}, 9, candidate}, {{0, 2}, 4, maximal}, {{1}, 6, maximal},
        {{0, 1}, 5, candidate}, {{0, 1, 3}, 3, maximal}, {{3}, 8, maximal}},
       {0, 1, 2, 3}, {{0, 2}, {1}, {0, 1, 3}, {3}}, 4 + 6 + 3 + 8},
      {"itemsets not inside S keep their mark",
       {{{0}, 9, candidate}, {{0, 4}, 4, maximal}, {{4}, 6, maximal}},
       {0, 1}, {}, 0},
  };
  for (const ContainedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = ModelOf(5, 10, 0.35, c.entries);
    std::set<Itemset> before = WithStatus(*tree, maximal);
    Set* S = SetOf(c.S);
    int numUnmarked = 100;
    EXPECT_EQ(tree->UnMarkMaxItsContainedIn(numUnmarked, S), c.result);
    EXPECT_EQ(numUnmarked, 100 + static_cast<int>(c.unmarked.size()));
    EXPECT_EQ(S->activeLow, 0);
    std::set<Itemset> want;
    for (const Itemset& x : before)
      if (!c.unmarked.count(x)) want.insert(x);
    EXPECT_EQ(WithStatus(*tree, maximal), want);
    for (const Itemset& x : c.unmarked)
      EXPECT_EQ(NodeOf(*tree, x)->status, candidate) << Join(x);
    delete S;
    delete tree;
  }
}

// The marks agree with the maximal frequent itemsets of an independent miner.
TEST(MaximalMarking, AgreesWithReferenceMaximalItemsets) {
  struct Data {
    unsigned seed;
    int numXacts, numItems;
    double density, relSupport;
  } data[] = {{1, 200, 10, 0.35, 0.1}, {2, 150, 12, 0.5, 0.2},
              {3, 300, 8, 0.6, 0.15}, {4, 120, 25, 0.3, 0.05}};
  for (const Data& d : data) {
    SCOPED_TRACE("seed " + std::to_string(d.seed));
    Xacts xacts = RandomXacts(d.seed, d.numXacts, d.numItems, d.density);
    int t = static_cast<int>(d.relSupport * d.numXacts);
    std::map<Itemset, int> frequent = ReferenceMine(xacts, t);
    std::set<Itemset> maximalRef;
    int maximalSupport = 0;
    for (const auto& kv : frequent) {
      bool hasSuperset = false;
      for (const auto& other : frequent)
        if (other.first.size() > kv.first.size() &&
            std::includes(other.first.begin(), other.first.end(),
                          kv.first.begin(), kv.first.end()))
          hasSuperset = true;
      if (!hasSuperset) {
        maximalRef.insert(kv.first);
        maximalSupport += kv.second;
      }
    }
    PrefixTree* tree = MineLevelWise(xacts, d.numItems, d.relSupport, 20);
    int support = 0;
    testing::internal::CaptureStdout();
    int numMax = tree->MarkPossMaximalIts(support);
    testing::internal::GetCapturedStdout();
    int unmarkedSupport = 0;
    int numUnmarked = tree->UnMarkNonMaximalIts(unmarkedSupport, nullptr);
    std::set<Itemset> marked = WithStatus(*tree, maximal);
    EXPECT_EQ(marked, maximalRef) << "tree: " << Describe(marked);
    EXPECT_EQ(numMax - numUnmarked, static_cast<int>(maximalRef.size()));
    EXPECT_EQ(support - unmarkedSupport, maximalSupport);
    std::map<Itemset, NodeInfo> nodes = TreeItemsets(*tree);
    for (const auto& kv : frequent) {
      ASSERT_TRUE(nodes.count(kv.first)) << Join(kv.first);
      PrefixNodeStatus s = nodes[kv.first].status;
      EXPECT_TRUE(s == maximal || s == candidate) << Join(kv.first);
    }
    delete tree;
  }
}

// ---- the difference walk ---------------------------------------------------

// The walk's expectations are sums of absolute differences.
const DeviationMeasure kAbsoluteSum = {ABSOLUTE, L1};

class DiffWalk : public testing::Test {};

TEST_F(DiffWalk, AnswersAtTheRootAndBelow) {
  // pt1: 10 transactions; pt2: 20 transactions.
  std::vector<Entry> e1 = {
      {{0}, 8, candidate},        // pt2 answers 4 (negBorder): 0.8 vs 0.2
      {{0, 3}, 6, candidate},     // pt2 answers 12: 0.6 vs 0.6
      {{0, 3, 4}, 5, maximal},    // pt2's path ends at {0, 3}: missing
      {{0, 5}, 4, maximal},       // absent from pt2's bucket: 0, ignored
      {{0, 6}, 4, maximal},       // pt2 holds it with count 0: ignored
      {{0, 7}, 2, negBorder},     // not large: not looked up
      {{1}, 5, maximal},          // pt2 answers 0 (small): 0.5 vs 0
      {{2}, 3, negBorder},        // not large: not looked up
      {{3}, 6, candidate},        // pt2 answers 9: 0.6 vs 0.45
      {{3, 4}, 6, maximal}};      // pt2's {3} has no child: missing
  std::vector<Entry> e2 = {
      {{0}, 4, negBorder}, {{0, 3}, 12, candidate}, {{0, 6}, 0, candidate},
      {{1}, 7, small},     {{2}, 10, maximal},      {{3}, 9, candidate}};
  PrefixTree* pt1 = ModelOf(8, 10, 0.3, e1);
  PrefixTree* pt2 = ModelOf(8, 20, 0.3, e2);
  Snapshot snap1 = Snap(*pt1);
  SetList missing(2);
  Set* stale = new Set(1);  // the walk starts the list afresh
  missing.Append(stale);
  double devn = 1.0;        // accumulates, never reset
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  delete stale;
  EXPECT_NEAR(devn, 1.0 + 0.6 + 0.0 + 0.5 + 0.15, 1e-12);
  ASSERT_EQ(missing.num, 2);
  EXPECT_EQ(Itemset(missing.its[0]->items, missing.its[0]->items + 3),
            (Itemset{0, 3, 4}));
  EXPECT_EQ(Itemset(missing.its[1]->items, missing.its[1]->items + 2),
            (Itemset{3, 4}));
  missing.DeleteAll();
  EXPECT_EQ(Snap(*pt1), snap1);
  // Itemsets found large in pt2 are marked present there; others are not.
  Snapshot want2 = SnapWithRoots(e2, 8);
  want2[{0, 3}].second = PRESENT_LARGEIT;
  want2[{0, 6}].second = PRESENT_LARGEIT;
  want2[{3}].second = PRESENT_LARGEIT;
  EXPECT_EQ(Snap(*pt2), want2);

  // The reverse walk skips what the first one found present: only {2} of
  // pt2 is compared (0.5 vs pt1's negative-border 0.3).
  double back = 0.0;
  pt2->DiffwithPT2(pt1, kAbsoluteSum, missing, back);
  EXPECT_NEAR(back, 0.2, 1e-12);
  EXPECT_EQ(missing.num, 0);

  pt2->UnPRESENTIts();
  pt1->UnPRESENTIts();
  EXPECT_EQ(Snap(*pt2), SnapWithRoots(e2, 8));
  EXPECT_EQ(Snap(*pt1), snap1);
  delete pt1;
  delete pt2;
}

TEST_F(DiffWalk, MaximalNotDescendedPresentLargeDescendedWithoutLookup) {
  std::vector<Entry> e1 = {{{0}, 5, maximal},
                           {{0, 1}, 5, candidate},
                           {{2}, 5, PRESENT_LARGEIT},
                           {{2, 3}, 4, candidate}};
  std::vector<Entry> e2 = {{{0}, 5, candidate},
                           {{0, 1}, 5, candidate},
                           {{2}, 1, candidate},
                           {{2, 3}, 2, candidate}};
  PrefixTree* pt1 = ModelOf(4, 10, 0.3, e1);
  PrefixTree* pt2 = ModelOf(4, 10, 0.3, e2);
  SetList missing(1);
  double devn = 0.0;
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  EXPECT_NEAR(devn, 0.2, 1e-12);  // {0}: 0; {2, 3}: 0.4 vs 0.2
  EXPECT_EQ(missing.num, 0);
  EXPECT_EQ(NodeOf(*pt2, {0})->status, PRESENT_LARGEIT);
  EXPECT_EQ(NodeOf(*pt2, {0, 1})->status, candidate);
  EXPECT_EQ(NodeOf(*pt2, {2})->status, candidate);
  EXPECT_EQ(NodeOf(*pt2, {2, 3})->status, PRESENT_LARGEIT);
  delete pt1;
  delete pt2;
}

TEST_F(DiffWalk, ItemsetsLongerThanFifteenItems) {
  // pt1 holds the chain {0}, {0, 1}, ..., {0..19}; pt2 the chain up to
  // {0..16}, a leaf. The three longer itemsets are collected whole.
  std::vector<Entry> e1, e2;
  Itemset path;
  for (int k = 0; k < 20; k++) {
    path.push_back(k);
    e1.push_back({path, 5, k == 19 ? maximal : candidate});
    if (k < 17) e2.push_back({path, 5, candidate});
  }
  PrefixTree* pt1 = ModelOf(20, 10, 0.3, e1);
  PrefixTree* pt2 = ModelOf(20, 10, 0.3, e2);
  SetList missing(1);
  double devn = 0.0;
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  EXPECT_EQ(devn, 0.0);
  ASSERT_EQ(missing.num, 3);
  for (int m = 0; m < 3; m++) {
    ASSERT_EQ(missing.its[m]->numItems, 18 + m) << m;
    for (int k = 0; k < 18 + m; k++) EXPECT_EQ(missing.its[m]->items[k], k);
  }
  missing.DeleteAll();
  // Every itemset of pt2 was found and marked; clearing leaves no mark.
  EXPECT_EQ(WithStatus(*pt2, PRESENT_LARGEIT).size(), 17u);
  pt2->UnPRESENTIts();
  EXPECT_TRUE(WithStatus(*pt2, PRESENT_LARGEIT).empty());
  delete pt1;
  delete pt2;
}

// ---- clearing and rewriting marks ------------------------------------------

class PresenceMarks : public testing::Test {};

TEST_F(PresenceMarks, UnPRESENTItsClearsMarks) {
  std::vector<Entry> entries = {
      {{0}, 5, PRESENT_LARGEIT},   {{0, 1}, 5, PRESENT_MAXIT},
      {{0, 2}, 5, ADJUSTED_LARGEIT}, {{0, 2, 3}, 5, ADJUSTED_MAXIT},
      {{1}, 5, PRESENT_MAXIT},     {{2}, 5, TO_BE_ADJUSTED},
      {{2, 3}, 5, UNADJUSTABLE_AS_YET}, {{2, 4}, 5, PRESENT_LARGEIT},
      {{3}, 1, negBorder},         {{3, 4}, 5, PRESENT_LARGEIT},
      {{4}, 5, ADJUSTED_LARGEIT}};
  PrefixTree* tree = ModelOf(5, 10, 0.3, entries);
  tree->UnPRESENTIts();
  Snapshot want = SnapWithRoots(entries, 5);
  want[{0}].second = candidate;
  want[{0, 1}].second = maximal;
  want[{0, 2}].second = candidate;
  want[{0, 2, 3}].second = maximal;
  want[{1}].second = maximal;
  want[{2, 4}].second = candidate;  // every root entry's hash node is visited
  want[{3, 4}].second = candidate;
  want[{4}].second = candidate;
  EXPECT_EQ(Snap(*tree), want);
  delete tree;
}

TEST_F(PresenceMarks, FindAndClearRoundTripLeavesNoMark) {
  Xacts a = RandomXacts(11, 150, 10, 0.45);
  Xacts b = RandomXacts(12, 170, 10, 0.45);
  PrefixTree* pt1 = MineLevelWise(a, 10, 0.1, 20);
  PrefixTree* pt2 = MineLevelWise(b, 10, 0.1, 20);
  int s = 0;
  testing::internal::CaptureStdout();
  pt1->MarkPossMaximalIts(s);
  pt2->MarkPossMaximalIts(s);
  testing::internal::GetCapturedStdout();
  pt1->UnMarkNonMaximalIts(s, nullptr);
  pt2->UnMarkNonMaximalIts(s, nullptr);
  Snapshot before1 = Snap(*pt1), before2 = Snap(*pt2);
  SetList missing(4);
  double devn = 0.0;
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  missing.DeleteAll();
  pt2->DiffwithPT2(pt1, kAbsoluteSum, missing, devn);
  missing.DeleteAll();
  EXPECT_FALSE(WithStatus(*pt2, PRESENT_LARGEIT).empty() &&
               WithStatus(*pt2, PRESENT_MAXIT).empty());
  pt1->UnPRESENTIts();
  pt2->UnPRESENTIts();
  for (PrefixTree* t : {pt1, pt2})
    for (const auto& kv : TreeItemsets(*t)) {
      int st = kv.second.status;
      EXPECT_TRUE(st < 4 || st > 7) << Join(kv.first) << " status " << st;
    }
  EXPECT_EQ(Snap(*pt1), before1);
  EXPECT_EQ(Snap(*pt2), before2);
  delete pt1;
  delete pt2;
}

TEST_F(PresenceMarks, ChangeMarkingRewritesEveryLevel) {
  std::vector<Entry> entries = {
      {{0}, 5, maximal},    {{0, 1}, 5, maximal},  {{0, 1, 2}, 5, maximal},
      {{0, 2}, 5, candidate}, {{1}, 5, negBorder}, {{1, 2}, 5, maximal},
      {{2}, 5, maximal}};
  PrefixTree* tree = ModelOf(3, 10, 0.3, entries);
  tree->ChangeMarking(maximal, TO_BE_ADJUSTED);
  Snapshot want = SnapWithRoots(entries, 3);
  for (auto& kv : want)
    if (kv.second.second == maximal) kv.second.second = TO_BE_ADJUSTED;
  EXPECT_EQ(Snap(*tree), want);
  delete tree;
}
