// Candidate generation and pruning in the prefix tree, the negative-border
// query, and the level-wise loop against a reference miner.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "PT_helpers.h"
#include "PrefixTree.h"
#include "test_util.h"

namespace {

// A tree whose threshold comes from relSupport x numXacts: every item large
// with count numXacts, no pairs from the counts; then the entries.
PrefixTree* ThresholdTree(int numItems, double relSupport, int numXacts,
                          int h, const std::vector<Entry>& entries) {
  // Each item gets the full transaction count, so with relSupport up to 1 it reaches the threshold
  // and becomes a large root entry.
  std::vector<int> counts1(numItems, numXacts);
  // A pair count of -5 lies under the thresholds used here, so the constructor adds no pair and
  // the second level comes from the entries alone.
  std::vector<int> counts2(static_cast<size_t>(numItems) * numItems, -5);
  // Unlike TreeOf, this constructor also gives the tree a relSupport and a transaction count,
  // which join needs to compute its own threshold: 0.5 x 10 = 5.
  PrefixTree* tree =
      new PrefixTree(numItems, counts1.data(), counts2.data(), relSupport,
                     numXacts, h, 1, 0, false, nullptr);
  // This has to follow the construction, because it overwrites counts and statuses, including
  // those of root entries the constructor has just set.
  Fill(*tree, entries);
  return tree;
}

// Applies changes to a list of entries (replacing same itemsets).
std::vector<Entry> With(std::vector<Entry> base,
                        const std::vector<Entry>& changes) {
  // An itemset already in base is replaced in place and a new one goes to the end. When changes
  // has the same itemset twice, the later entry wins.
  for (const Entry& c : changes) {
    bool found = false;
    for (Entry& e : base)
      if (e.items == c.items) e = c, found = true;
    if (!found) base.push_back(c);
  }
  return base;
}

// Drops the listed itemsets and everything that has one of them as a prefix, which is what
// releasing a subtree does. Removing {0,2} also drops {0,2,3}, but leaves {1,2} and {2,3}. The
// size test keeps std::equal from reading past a shorter itemset.
std::vector<Entry> Without(std::vector<Entry> base,
                           const std::vector<Itemset>& removed) {
  std::vector<Entry> out;
  for (const Entry& e : base) {
    bool gone = false;
    for (const Itemset& r : removed)
      if (e.items.size() >= r.size() &&
          std::equal(r.begin(), r.end(), e.items.begin()))
        gone = true;
    if (!gone) out.push_back(e);
  }
  return out;
}

// ---- join, candidateOnly ---------------------------------------------------

const std::vector<Entry> kPairs = {
    {{0, 1}, 6, candidate}, {{0, 2}, 5, candidate}, {{0, 3}, 7, candidate},
    {{0, 4}, 4, negBorder}, {{1, 2}, 5, candidate}, {{1, 3}, 2, negBorder},
};

// Each case builds a tree, runs one join, and compares the whole tree with the starting entries
// plus those in added. At threshold 5 kPairs yields only {0,1,2}: {0,1,3} fails on {1,3} with
// count 2, {0,2,3} fails on the absent {2,3}, and {0,4} with count 4 is too small to be a partner.
TEST(PrefixTreeJoinCandidateOnly, PairsSubsetTestsAndInsertion) {
  struct Case {
    const char* name;
    std::vector<Entry> tree;
    int minSupport;   // -1: from the counts (0.5 x 10 = 5)
    int pass;
    int wantNew;
    std::vector<Entry> added;
  };
  // With a stored threshold of 0 the four items below root entry 0 give six combinations and
  // {1,2,3} makes seven; even the absent {2,3} no longer rejects. The third-level cases leave out
  // pairs such as {0,3}, which shows that the subsets looked up there are the three-item ones.
  const std::vector<Case> cases = {
      {"missing or small subsets reject; small partners are not paired",
       kPairs, -1, 2, 1, {{{0, 1, 2}, 0, candidate}}},
      {"threshold 0 rejects nothing",
       kPairs, 0, 2, 7,
       {{{0, 1, 2}, 0, candidate}, {{0, 1, 3}, 0, candidate},
        {{0, 1, 4}, 0, candidate}, {{0, 2, 3}, 0, candidate},
        {{0, 2, 4}, 0, candidate}, {{0, 3, 4}, 0, candidate},
        {{1, 2, 3}, 0, candidate}}},
      {"root entry not candidate is not joined",
       With(kPairs, {{{0}, 10, negBorder}}), 0, 2, 1,
       {{{1, 2, 3}, 0, candidate}}},
      {"candidate already in the tree: counted, not inserted again",
       With(kPairs, {{{0, 1, 2}, 9, negBorder}}), -1, 2, 1, {}},
      {"third level: all three-item subsets large",
       {{{0, 1}, 6, candidate}, {{0, 2}, 6, candidate},
        {{1, 2}, 6, candidate}, {{0, 1, 2}, 6, candidate},
        {{0, 1, 3}, 6, candidate}, {{0, 2, 3}, 6, candidate},
        {{1, 2, 3}, 6, candidate}},
       -1, 3, 1, {{{0, 1, 2, 3}, 0, candidate}}},
      {"third level: a small three-item subset rejects",
       {{{0, 1}, 6, candidate}, {{0, 2}, 6, candidate},
        {{1, 2}, 6, candidate}, {{0, 1, 2}, 6, candidate},
        {{0, 1, 3}, 6, candidate}, {{0, 2, 3}, 6, candidate},
        {{1, 2, 3}, 4, negBorder}},
       -1, 3, 0, {}},
      {"third level: only candidate inner nodes are descended",
       {{{0, 1}, 6, negBorder}, {{0, 2}, 6, candidate},
        {{1, 2}, 6, candidate}, {{0, 1, 2}, 6, candidate},
        {{0, 1, 3}, 6, candidate}, {{0, 2, 3}, 6, candidate},
        {{1, 2, 3}, 6, candidate}},
       -1, 3, 0, {}},
  };
  for (const Case& c : cases) {
    // One bucket, a few shared buckets and a bucket for each item must all give the same result,
    // so join may not depend on how siblings are spread over buckets.
    for (int h : {1, 3, 20}) {
      SCOPED_TRACE(std::string(c.name) + ", root h " + std::to_string(h));
      PrefixTree* tree = ThresholdTree(6, 0.5, 10, h, c.tree);
      // Replaces only the stored threshold; the one join computes from relSupport and the
      // transaction count remains 5.
      if (c.minSupport >= 0) tree->setMinSupport(c.minSupport);
      // The constructor leaves the pass at 2, so the cases that combine three-item sets have to
      // raise it to 3 first.
      tree->SetPassLevel(c.pass);
      // No case expects a negative number, so a join that left numNew unset would show up.
      int numNew = -7;
      EXPECT_EQ(tree->join(numNew, candidateOnly), tree);
      EXPECT_EQ(numNew, c.wantNew);
      EXPECT_EQ(tree->returnPass(), c.pass + 1);
      std::vector<Entry> want;
      // SnapOf assumes count 0 for unlisted root entries, but ThresholdTree gives them 10, so they
      // are listed here before the case's own entries replace some of them.
      for (int i = 0; i < 6; i++) want.push_back({{i}, 10, candidate});
      want = With(With(want, c.tree), c.added);
      EXPECT_EQ(Snap(*tree), SnapOf(want, 6));
      EXPECT_EQ(CheckTree(*tree), "");
      delete tree;
    }
  }
}

// The itemset being paired is held to relSupport x numXacts computed at the
// call; its partners and the subsets to the stored minSupport (5 here).
TEST(PrefixTreeJoinCandidateOnly, ThresholdAtTheCallAgainstStoredMinSupport) {
  // c01 belongs to the itemset being paired, c02 to its partner and c12 to the remaining subset of
  // {0,1,2}, so each case can push exactly one of the three below its limit.
  struct Case {
    int numXacts;
    int c01, c02, c12;
    int wantNew;
  };
  const std::vector<Case> cases = {
      {10, 5, 5, 5, 1},
      {10, 4, 5, 5, 0},   // {0,1} under the threshold of the call
      {12, 5, 5, 5, 0},   // threshold of the call now 6
      {12, 6, 5, 5, 1},   // partner and subset still held to 5
      {12, 6, 5, 4, 0},   // subset {1,2} under the stored 5
      {8, 4, 5, 5, 1},    // threshold of the call now 4
      {8, 5, 4, 5, 0},    // partner {0,2} under the stored 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("numXacts " + std::to_string(c.numXacts) + " counts " +
                 std::to_string(c.c01) + "," + std::to_string(c.c02) + "," +
                 std::to_string(c.c12));
    PrefixTree* tree = ThresholdTree(4, 0.5, 10, 20,
                                     {{{0, 1}, c.c01, candidate},
                                      {{0, 2}, c.c02, candidate},
                                      {{1, 2}, c.c12, candidate}});
    // Moves only the threshold computed during join: 12 transactions give 6 and 8 give 4. The
    // assertion that follows makes sure the stored minSupport is still 5, without which the cases
    // would not tell the two limits apart.
    tree->SetNumXact(c.numXacts);
    ASSERT_EQ(tree->returnMinSupport(), 5);
    int numNew = -1;
    tree->join(numNew, candidateOnly);
    EXPECT_EQ(numNew, c.wantNew);
    Set s(3, std::vector<int>{0, 1, 2}.data());
    EXPECT_EQ(tree->AlreadyInTree(s), c.wantNew == 1);
    delete tree;
  }
}

// Callers stop on numNew being 0, so it must be written even when nothing is formed; the 99 would
// reveal a stale value. The pass goes 2, 3, 4 although the tree stays the same, so after a
// level-wise loop it is one above the last level that was formed.
TEST(PrefixTreeJoin, FormingNothingStillRaisesPass) {
  for (JoinAction action : {candidateOnly, nonSmallNegBorder}) {
    SCOPED_TRACE(action);
    PrefixTree* tree = TreeOf(4, 20, {{{0, 1}, 6, candidate}}, 5);
    int numNew = 99;
    tree->join(numNew, action);
    EXPECT_EQ(numNew, 0);
    EXPECT_EQ(tree->returnPass(), 3);
    tree->join(numNew, action);
    EXPECT_EQ(numNew, 0);
    EXPECT_EQ(tree->returnPass(), 4);
    EXPECT_EQ(Snap(*tree), SnapOf({{{0, 1}, 6, candidate}}, 4));
    delete tree;
  }
}

// ---- join, nonSmallNegBorder -----------------------------------------------

TEST(PrefixTreeJoinNonSmallNegBorder, RootPairsAndSecondLevel) {
  // This action goes by status and not by count: item 1 has count 2, under the threshold of 5, and
  // is still paired with 0 and 2 because it is negBorder. Item 3 is small and gets no partner.
  // Items 0 and 2 are both candidate, so nothing new comes from that root pair.
  const std::vector<Entry> before = {
      {{0}, 10, candidate}, {{1}, 2, negBorder}, {{2}, 8, candidate},
      {{3}, 0, small},      {{0, 2}, 3, negBorder}, {{0, 3}, 1, small},
  };
  // With 20 buckets {0,1} is paired before {0,2}: {0,1,2} is formed from
  // both sides (counted twice, stored once). With one bucket {0,2} comes
  // first (the new {0,1} is appended) and is candidate by the time {0,1} is
  // paired. The root pairs {0,1} and {1,2} are never counted.
  const std::vector<std::pair<int, int>> hAndWant = {{20, 2}, {1, 1}};
  for (const auto& hw : hAndWant) {
    const int h = hw.first;
    SCOPED_TRACE("root h " + std::to_string(h));
    PrefixTree* tree = TreeOf(4, h, before, 5);
    int numNew = -1;
    tree->join(numNew, nonSmallNegBorder);
    // numNew counts how often an itemset was formed, not how many were stored, so it differs
    // between the two layouts while the resulting tree is the same.
    EXPECT_EQ(numNew, hw.second);
    EXPECT_EQ(tree->returnPass(), 3);
    std::vector<Entry> want = {
        {{0}, 10, candidate},     {{1}, 2, candidate},
        {{2}, 8, candidate},      {{3}, 0, small},
        {{0, 1}, 1, candidate},   {{0, 2}, 3, candidate},
        {{0, 3}, 1, small},       {{0, 1, 2}, 0, negBorder},
        {{1, 2}, 1, candidate},
    };
    EXPECT_EQ(Snap(*tree), SnapOf(want, 4));
    EXPECT_EQ(CheckTree(*tree), "");
    delete tree;
  }
}

TEST(PrefixTreeJoinNonSmallNegBorder, DeeperFirstAndStatusChangesAtOnce) {
  // {0,1,2} is paired first and becomes candidate before {0,1,3} is paired,
  // so {0,1,3} finds no negBorder partner left.
  const std::vector<Entry> before = {
      {{0, 1}, 6, candidate},       {{0, 2}, 6, candidate},
      {{0, 1, 2}, 2, negBorder},    {{0, 1, 3}, 6, candidate},
      {{0, 1, 4}, 1, small},        {{0, 1, 4, 5}, 1, negBorder},
  };
  // TreeOf leaves the pass at 2, yet three-item sets are joined here, so this action is not
  // limited to the level of the current pass.
  PrefixTree* tree = TreeOf(6, 20, before, 5);
  int numNew = -1;
  tree->join(numNew, nonSmallNegBorder);
  EXPECT_EQ(numNew, 1);
  // Only two entries differ from before. The small {0,1,4} is not combined with its siblings, and
  // {0,1,4,5} below it keeps its negBorder status.
  std::vector<Entry> want = With(before, {{{0, 1, 2}, 2, candidate},
                                          {{0, 1, 2, 3}, 0, negBorder}});
  EXPECT_EQ(Snap(*tree), SnapOf(want, 6));
  EXPECT_EQ(CheckTree(*tree), "");
  delete tree;
}

// ---- pruneByCount ----------------------------------------------------------

// Threshold 5. Root entry 1 is under it and has a subtree; root entry 4 is
// small. Item 21 shares bucket 1 with item 1 below root entry 0.
const std::vector<Entry> kPruneTree = {
    {{0}, 9, candidate},          {{1}, 3, candidate},
    {{2}, 6, maximal},            {{3}, 5, negBorder},
    {{4}, 0, small},              {{1, 2}, 1, candidate},
    {{0, 1}, 7, maximal},         {{0, 21}, 1, small},
    {{0, 2}, 2, candidate},       {{0, 2, 3}, 9, candidate},
    {{0, 3}, 5, negBorder},       {{0, 3, 4}, 0, candidate},
    {{0, 4}, 4, negBorder},       {{0, 1, 2}, 8, PRESENT_LARGEIT},
    {{0, 1, 3}, 1, candidate},    {{2, 3}, 1, candidate},
    {{2, 4}, 2, negBorder},
};

TEST(PrefixTreePruneByCount, EveryAction) {
  // The itemsets at or above 5 that the prune reaches end as candidate under each action, whatever
  // their status was: {2} was maximal, {0,1,2} was PRESENT_LARGEIT, and {3} and {0,3} were
  // negBorder at exactly 5.
  const std::vector<Entry> large = {
      {{0}, 9, candidate}, {{2}, 6, candidate}, {{3}, 5, candidate},
      {{0, 1}, 7, candidate}, {{0, 3}, 5, candidate},
      {{0, 1, 2}, 8, candidate}};
  struct Case {
    PruneAction action;
    int wantResult;
    std::vector<Entry> want;
  };
  // The result counts nodes below the root that were newly marked or removed. markNegBorder skips
  // {0,4} and {2,4}, which have that status already, giving 5; markSmall skips {0,21}, giving 6.
  // The removing actions take out 7, and {0,2,3} disappears with {0,2} without being counted.
  // {1,2} survives everywhere because the subtree of a root entry under the threshold is not
  // visited.
  const std::vector<Case> cases = {
      {markNegBorder, 5,
       With(kPruneTree,
            With(large, {{{1}, 3, negBorder}, {{4}, 0, negBorder},
                         {{0, 21}, 1, negBorder}, {{0, 2}, 2, negBorder},
                         {{0, 3, 4}, 0, negBorder}, {{0, 1, 3}, 1, negBorder},
                         {{2, 3}, 1, negBorder}}))},
      {markSmall, 6,
       Without(With(kPruneTree,
                    With(large, {{{0, 2}, 2, small}, {{0, 3, 4}, 0, small},
                                 {{0, 4}, 4, small}, {{0, 1, 3}, 1, small},
                                 {{2, 3}, 1, small}, {{2, 4}, 2, small}})),
               {{0, 2, 3}})},
      {prune, 7,
       Without(With(kPruneTree, large),
               {{0, 2}, {0, 3, 4}, {0, 4}, {0, 21}, {0, 1, 3}, {2, 3},
                {2, 4}})},
      {markLarge, 7,
       Without(With(kPruneTree, large),
               {{0, 2}, {0, 3, 4}, {0, 4}, {0, 21}, {0, 1, 3}, {2, 3},
                {2, 4}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    PrefixTree* tree = TreeOf(22, 20, kPruneTree, 5);
    EXPECT_EQ(tree->pruneByCount(c.action), c.wantResult);
    std::vector<Entry> want = c.want;
    // The other actions leave these entries as count 0 candidates, which SnapOf already assumes.
    // Their change to negBorder is not part of the returned number.
    if (c.action == markNegBorder)  // unlisted root entries have count 0
      for (int i = 5; i < 22; i++) want.push_back({{i}, 0, negBorder});
    EXPECT_EQ(Snap(*tree), SnapOf(want, 22));
    EXPECT_EQ(CheckTree(*tree), "");
    // The same prune again finds nothing new and changes nothing.
    EXPECT_EQ(tree->pruneByCount(c.action), 0);
    EXPECT_EQ(Snap(*tree), SnapOf(want, 22));
    delete tree;
  }
}

TEST(PrefixTreePruneByCount, EmptiedArraysAndHashNodesAreReleased) {
  PrefixTree* tree = TreeOf(22, 20, kPruneTree, 5);
  tree->pruneByCount(prune);
  // Fetched after the prune, since pruning may release a hash node and set the child pointer to
  // null.
  HashNode* below0 = tree->RootEntry(0).child;
  ASSERT_NE(below0, nullptr);
  EXPECT_EQ(below0->BucketAt(2), nullptr);  // {0,2} removed
  EXPECT_EQ(below0->BucketAt(4), nullptr);  // {0,4} removed
  ASSERT_NE(below0->BucketAt(1), nullptr);
  EXPECT_EQ(below0->BucketAt(1)->NumNodes(), 1);  // {0,21} removed
  // {0,3} itself stays with count 5; its one child {0,3,4} had count 0, and the emptied hash node
  // goes with it.
  EXPECT_EQ(NodeOf(*tree, {0, 3})->child, nullptr);  // only child removed
  HashNode* below01 = NodeOf(*tree, {0, 1})->child;
  ASSERT_NE(below01, nullptr);
  EXPECT_EQ(below01->BucketAt(3), nullptr);
  EXPECT_NE(below01->BucketAt(2), nullptr);
  EXPECT_EQ(tree->RootEntry(2).child, nullptr);  // every pair removed
  // Root entries stay, with their subtrees when under the threshold.
  EXPECT_NE(tree->RootEntry(1).child, nullptr);
  EXPECT_EQ(tree->RootEntry(1).status, candidate);
  EXPECT_EQ(tree->RootEntry(4).status, small);

  delete tree;

  PrefixTree* marked = TreeOf(22, 20, kPruneTree, 5);
  marked->pruneByCount(markSmall);
  // {0,2} remains as a small node, but {0,2,3} is released although its count of 9 is above the
  // threshold.
  EXPECT_EQ(NodeOf(*marked, {0, 2})->child, nullptr);  // subtree released
  EXPECT_NE(NodeOf(*marked, {0, 1})->child, nullptr);
  EXPECT_NE(NodeOf(*marked, {0, 3})->child, nullptr);  // {0,3,4} kept, small
  delete marked;

  PrefixTree* neg = TreeOf(22, 20, kPruneTree, 5);
  neg->pruneByCount(markNegBorder);
  EXPECT_NE(NodeOf(*neg, {0, 2})->child, nullptr);  // subtree kept
  delete neg;
}

// Removing a node moves the last node of its array into its slot.
TEST(PrefixTreePruneByCount, CompactionOrder) {
  // A node moved into a freed slot has to be tested again before the slot index advances. For
  // counts 1 9 1 9 1, item 1 goes and 5 moves in, 5 goes and 4 moves in, 4 and 2 stay, and 3 is
  // dropped from the end, leaving 4, 2 after three removals.
  struct Case {
    std::vector<int> counts;  // of {0,1}, {0,2}, ... in one bucket
    std::vector<int> wantItems;  // slot order afterwards
    int wantResult;
  };
  const std::vector<Case> cases = {
      {{1, 9, 1, 9, 1}, {4, 2}, 3},
      {{9, 1, 9, 9}, {1, 4, 3}, 1},
      {{9, 9, 1}, {1, 2}, 1},
      {{1, 9}, {2}, 1},
      {{9, 9}, {1, 2}, 0},
      {{1}, {}, 1},
      {{1, 1, 1}, {}, 3},
  };
  for (const Case& c : cases) {
    std::string name;
    for (int x : c.counts) name += std::to_string(x) + " ";
    SCOPED_TRACE("counts " + name);
    // Root entry 0 needs a count above the threshold, otherwise the prune would not descend to the
    // bucket under test.
    std::vector<Entry> entries = {{{0}, 9, candidate}};
    for (size_t k = 0; k < c.counts.size(); k++) {
      int item = static_cast<int>(k) + 1;
      entries.push_back({{0, item}, c.counts[k], candidate});
      // Each node carries a subtree that must move with it.
      entries.push_back({{0, item, 10 + item}, 9, candidate});
    }
    // A root hash parameter of 1 puts all the children of item 0 into one bucket, so slot order
    // equals insertion order before the prune.
    PrefixTree* tree = TreeOf(20, 1, entries, 5);
    EXPECT_EQ(tree->pruneByCount(prune), c.wantResult);
    HashNode* below0 = tree->RootEntry(0).child;
    // When the last node goes, its bucket and the hash node above it go too, so there is no bucket
    // left to look at.
    if (c.wantItems.empty()) {
      EXPECT_EQ(below0, nullptr);
    } else {
      ASSERT_NE(below0, nullptr);
      PrefixNodeArray* bucket = below0->BucketAt(0);
      ASSERT_NE(bucket, nullptr);
      ASSERT_EQ(bucket->NumNodes(), static_cast<int>(c.wantItems.size()));
      for (size_t k = 0; k < c.wantItems.size(); k++) {
        const PrefixNode& node = bucket->Node(k);
        EXPECT_EQ(node.item, c.wantItems[k]) << "slot " << k;
        ASSERT_NE(node.child, nullptr);
        // Hash nodes below the first level have 20 buckets whatever the root parameter is, so the
        // child of item 4 is looked for in bucket 14.
        EXPECT_NE(node.child->BucketAt((10 + node.item) % 20), nullptr);
        EXPECT_EQ(CountOf(*tree, {0, node.item, 10 + node.item}), 9);
      }
    }
    EXPECT_EQ(CheckTree(*tree), "");
    delete tree;
  }
}

// ---- containsLargeNegBorder ------------------------------------------------

TEST(PrefixTreeContainsLargeNegBorder, FindsNegBorderAtOrAboveThreshold) {
  struct Case {
    const char* name;
    std::vector<Entry> tree;
    bool want;
  };
  // A match needs both the negBorder status and a count of at least 5. The search also continues
  // below nodes that fail this, including root entries under the threshold, whose subtrees
  // pruneByCount would leave unvisited.
  const std::vector<Case> cases = {
      {"none", {{{0, 1}, 9, candidate}, {{1}, 2, negBorder}}, false},
      {"root entry at the threshold", {{{2}, 5, negBorder}}, true},
      {"small at the threshold does not count",
       {{{2}, 9, small}, {{0, 1}, 9, small}}, false},
      {"node below the root",
       {{{0, 1}, 9, candidate}, {{0, 1, 3}, 5, negBorder}}, true},
      {"node just under the threshold", {{{0, 1, 3}, 4, negBorder}}, false},
      {"below a small negBorder node",
       {{{0, 1}, 1, negBorder}, {{0, 1, 2}, 7, negBorder}}, true},
      {"maximal and present nodes are not negBorder",
       {{{0, 1}, 9, maximal}, {{0, 2}, 9, PRESENT_LARGEIT}}, false},
      {"below a root entry under the threshold",
       {{{3}, 1, negBorder}, {{3, 4}, 6, negBorder}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = TreeOf(5, 3, c.tree, 5);
    EXPECT_EQ(tree->containsLargeNegBorder(), c.want);
    delete tree;
  }
}

// ---- the level-wise loop against a reference miner -------------------------

TEST(PrefixTreeLevelWise, MatchesReferenceMinerAndNegativeBorder) {
  for (int h : {1, 3, 20}) {
    SCOPED_TRACE("root h " + std::to_string(h));
    const int numItems = 14;
    Xacts xacts = RandomXacts(40 + h, 300, numItems, 0.4);
    const double rel = 0.08;
    // Truncated the same way as in the tree, so 300 transactions give 24; the assertion after the
    // construction confirms that both miners work with the same limit.
    const int threshold = static_cast<int>(rel * xacts.size());
    std::map<Itemset, int> frequent = ReferenceMine(xacts, threshold);
    std::map<Itemset, int> border =
        ReferenceNegBorder(xacts, numItems, threshold);

    // The loop is written out here instead of calling MineLevelWise, so that each level can be
    // checked and counts1 is at hand for the items that never occur.
    std::vector<int> counts1, counts2;
    CountItemsAndPairs(xacts, numItems, counts1, counts2);
    PrefixTree* tree = new PrefixTree(numItems, counts1.data(), counts2.data(),
                                      rel, static_cast<int>(xacts.size()), h,
                                      1, 0, false, nullptr);
    ASSERT_EQ(tree->returnMinSupport(), threshold);
    for (;;) {
      int numNew = -1;
      // The returned pointer is the one to go on with, as join hands back the tree to use.
      tree = tree->join(numNew, candidateOnly);
      // Leaving before the counting pass matters: the pass number has already been raised, but
      // there is no level of that size to count or prune.
      if (numNew == 0) break;
      // New candidates start at count 0, so they must be counted before the prune, or it would
      // mark them all negBorder. Only the new level is counted, as the shallower ones already have
      // their totals.
      CountPass(*tree, xacts, passLevelOnly);
      // Border nodes of earlier levels already have this status and are not counted again, so the
      // result is the number of small itemsets in the new level alone. The local name hides the
      // status small inside this loop.
      int small = tree->pruneByCount(markNegBorder);
      int level = tree->returnPass();
      int large = 0;
      for (const auto& kv : frequent)
        if (static_cast<int>(kv.first.size()) == level) large++;
      // Each candidate of the level is either large or newly marked, so the difference must equal
      // the number of frequent itemsets of that size.
      EXPECT_EQ(numNew - small, large) << "level " << level;
    }
    // The final empty join raises the pass once more, so a value of at least 5 means that levels 3
    // and 4 were really formed and the checks above were not skipped.
    EXPECT_GT(tree->returnPass(), 4);

    std::map<Itemset, int> gotFrequent, gotBorder;
    for (const auto& kv : TreeItemsets(*tree)) {
      // Border pairs are left out on both sides, because the constructor stores only large pairs
      // and the tree has no node for a small one.
      if (kv.second.status == candidate) gotFrequent[kv.first] = kv.second.count;
      else if (kv.second.status == negBorder && kv.first.size() != 2)
        gotBorder[kv.first] = kv.second.count;
    }
    std::map<Itemset, int> frequentWithItems = frequent;
    std::map<Itemset, int> wantBorder;
    for (const auto& kv : border)
      if (kv.first.size() != 2) wantBorder[kv.first] = kv.second;
    // The tree keeps a root entry for every item, and one that never occurs ends as negBorder with
    // count 0, so it has to be expected here.
    for (int i = 0; i < numItems; i++)  // items in no transaction
      if (counts1[i] == 0) wantBorder[{i}] = 0;
    EXPECT_EQ(gotFrequent, frequentWithItems);
    EXPECT_EQ(gotBorder, wantBorder);
    // After the last prune each negBorder node is under the threshold, so the query must find
    // none, even in a tree with a full border.
    EXPECT_FALSE(tree->containsLargeNegBorder());
    EXPECT_EQ(CheckTree(*tree), "");
    delete tree;
  }
}

}  // namespace
