// Counting in the prefix tree: the transaction walk, point lookups, the
// lookup that marks itemsets present, the counting of only the longest
// contained itemsets, clearing and counting over a file; and trees deeper
// than the usual itemset length.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PT_helpers.h"
#include "PrefixTree.h"
#include "test_util.h"

namespace {

// base with each entry of raised replacing the entry of the same itemset, or
// added when base has none.
std::vector<Entry> Overlaid(std::vector<Entry> base,
                            const std::vector<Entry>& raised) {
  // Matching is by items alone, so a hit replaces count and status together. base is a copy, which
  // keeps the shared constant trees unchanged from case to case.
  for (const Entry& r : raised) {
    bool found = false;
    for (Entry& e : base)
      if (e.items == r.items) e = r, found = true;
    if (!found) base.push_back(r);
  }
  return base;
}

// ---- incrementCounts -------------------------------------------------------

const std::vector<Entry> kPathTree = {
    {{1}, 0, candidate},       {{1, 2}, 0, candidate},
    {{1, 2, 3}, 0, negBorder}, {{1, 2, 3, 4}, 0, small},
    {{1, 3}, 0, candidate},    {{2, 3}, 0, candidate},
    {{2, 4}, 0, maximal},      {{0, 5}, 0, candidate},
};

// Each case counts one transaction in a fresh tree and compares the whole tree with kPathTree
// overlaid by raised. An itemset that is counted by mistake therefore fails the case as surely as
// one that is missed.
TEST(PrefixTreeIncrementCounts, ActionsPassLevelAndBlkCounted) {
  struct Case {
    const char* name;
    Itemset xact;
    int cnt;
    IncCountsAction action;
    int pass;
    bool blkCounted;
    std::vector<Entry> raised;  // itemsets whose count ends non-zero
  };
  // At pass 2, {1, 2, 3, 4} raises the four pairs that kPathTree stores inside it; {1, 4} and {3,
  // 4} are not stored and {0, 5} is not contained. In the cnt case, 5 reaches the single items
  // while the pairs and the triple rise by 1.
  const std::vector<Case> cases = {
      {"passLevelOnly at pass 3 counts level 3 only",
       {1, 2, 3, 4}, 1, passLevelOnly, 3, false,
       {{{1, 2, 3}, 1, negBorder}}},
      {"passLevelOnly at pass 2",
       {1, 2, 3, 4}, 1, passLevelOnly, 2, false,
       {{{1, 2}, 1, candidate}, {{1, 3}, 1, candidate},
        {{2, 3}, 1, candidate}, {{2, 4}, 1, maximal}}},
      {"passLevelOnly at pass 4 reaches the deepest level",
       {1, 2, 3, 4}, 1, passLevelOnly, 4, false,
       {{{1, 2, 3, 4}, 1, small}}},
      {"allLevels counts every contained itemset whatever its status",
       {1, 2, 3, 4}, 1, allLevels, 3, false,
       {{{1}, 1, candidate}, {{2}, 1, candidate}, {{3}, 1, candidate},
        {{4}, 1, candidate}, {{1, 2}, 1, candidate}, {{1, 3}, 1, candidate},
        {{2, 3}, 1, candidate}, {{2, 4}, 1, maximal},
        {{1, 2, 3}, 1, negBorder}, {{1, 2, 3, 4}, 1, small}}},
      {"cnt goes to the root entries only",
       {1, 2, 3}, 5, allLevels, 3, false,
       {{{1}, 5, candidate}, {{2}, 5, candidate}, {{3}, 5, candidate},
        {{1, 2}, 1, candidate}, {{1, 3}, 1, candidate},
        {{2, 3}, 1, candidate}, {{1, 2, 3}, 1, negBorder}}},
      {"gaps in the transaction and items outside the tree",
       {0, 2, 4, 5, 9}, 1, allLevels, 3, false,
       {{{0}, 1, candidate}, {{2}, 1, candidate}, {{4}, 1, candidate},
        {{5}, 1, candidate}, {{2, 4}, 1, maximal}, {{0, 5}, 1, candidate}}},
      {"BlkCounted changes nothing",
       {1, 2, 3, 4}, 1, allLevels, 3, true, {}},
      {"BlkCounted with passLevelOnly changes nothing",
       {1, 2, 3, 4}, 1, passLevelOnly, 3, true, {}},
      {"empty transaction", {}, 1, allLevels, 3, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = TreeOf(6, 20, kPathTree, 0);
    // passLevelOnly picks its level from this, so it must be set before counting.
    tree->SetPassLevel(c.pass);
    Set s(static_cast<int>(c.xact.size()), c.xact.data());
    EXPECT_EQ(tree->incrementCounts(s, c.cnt, c.action, c.blkCounted,
                                    nullptr, 7),
              0);
    EXPECT_EQ(s.activeLow, 0);
    EXPECT_EQ(Snap(*tree), SnapOf(Overlaid(kPathTree, c.raised), 6));
    delete tree;
  }
}

// Every stored itemset, frequent or not, gets the number of transactions
// that contain it; small hash parameters put many items into one bucket.
TEST(PrefixTreeIncrementCounts, MatchesBruteForceOnRandomData) {
  for (int h : {1, 3, 20}) {
    SCOPED_TRACE("root h " + std::to_string(h));
    const int numItems = 12;
    Xacts xacts = RandomXacts(17 + h, 150, numItems, 0.45);
    std::vector<Set*> sets;
    // Only itemsets of two or more items are handed over: the tree has an entry for every single
    // item without being asked, as the size check in the CountItemsets test shows.
    for (const auto& kv : ReferenceMine(xacts, 15))
      if (kv.first.size() >= 2)
        sets.push_back(new Set(static_cast<int>(kv.first.size()),
                               kv.first.data()));
    // Added whatever its support, so that the tree also holds a path that mining need not have
    // produced. Its prefixes from {0, 3} upwards are stored with it and are checked too.
    Itemset rare{0, 3, 5, 7, 9, 11};
    sets.push_back(new Set(6, rare.data()));
    PrefixTree tree(numItems, sets.data(), static_cast<int>(sets.size()), h,
                    1, 0);
    CountPass(tree, xacts, allLevels);
    auto stored = TreeItemsets(tree);
    // Guards against the loop below passing because it had next to nothing to compare.
    EXPECT_GT(stored.size(), 40u);
    for (const auto& kv : stored)
      EXPECT_EQ(kv.second.count, BruteCount(xacts, kv.first))
          << Join(kv.first);
    EXPECT_EQ(CheckTree(tree), "");
    for (Set* s : sets) delete s;
  }
}

// ---- count -----------------------------------------------------------------

const std::vector<Entry> kLookupTree = {
    {{0}, 11, candidate},        {{1}, 12, negBorder},
    {{2}, 13, small},            {{1, 2}, 7, candidate},
    {{1, 2, 3}, 5, maximal},     {{1, 4}, 6, negBorder},
    {{1, 2, 4}, 4, candidate},   {{1, 2, 4, 5}, 3, PRESENT_LARGEIT},
    {{2, 3}, 8, small},          {{3, 5}, 9, PRESENT_MAXIT},
    {{3, 5, 25}, 2, candidate},  {{3, 25}, 1, candidate},
};

// count is expected to return the stored count whatever the status, for instance 12 for the
// negBorder {1} and 8 for the small {2, 3}, and 0 for anything not stored.
TEST(PrefixTreeCount, CountsOrZero) {
  PrefixTree* tree = TreeOf(26, 20, kLookupTree, 0);
  struct Case {
    Itemset items;
    int want;
  };
  // 5, 25 and 45 leave the same remainder modulo 20, the second argument of TreeOf, so looking up
  // 45 lands in a bucket that is in use but does not hold it. That miss and an empty bucket are
  // separate cases, and both must give 0.
  const std::vector<Case> cases = {
      {{0}, 11},        {{1}, 12},        {{2}, 13},         {{4}, 0},
      {{1, 2}, 7},      {{1, 2, 3}, 5},   {{1, 4}, 6},       {{2, 3}, 8},
      {{1, 2, 4, 5}, 3}, {{3, 5, 25}, 2}, {{3, 25}, 1},
      {{1, 3}, 0},         // empty bucket
      {{3, 5, 45}, 0},     // 45 missing from the array of 25
      {{3, 5, 6}, 0},      // empty bucket below a node
      {{1, 2, 3, 4}, 0},   // prefix {1, 2, 3} is a leaf
      {{0, 1}, 0},         // root entry without a child
      {{3, 5, 25, 26}, 0},
      {{1, 2, 4, 5, 6}, 0},
      {{3, 45}, 0},        // item sharing bucket 5 with a stored node
  };
  for (const Case& c : cases) {
    Set s(static_cast<int>(c.items.size()), c.items.data());
    EXPECT_EQ(tree->count(s), c.want) << Join(c.items);
    EXPECT_EQ(s.activeLow, 0);
  }
  // Lookups change nothing.
  EXPECT_EQ(Snap(*tree), SnapOf(kLookupTree, 26));
  delete tree;
}

// A tree of another dataset may be asked about items it does not have.
TEST(PrefixTreeLookups, ItemsBeyondTheRootArrayAreAbsent) {
  // Four items mean 0 to 3, so 4 is the first one outside and 9 to 11 lie well past it. These must
  // give a plain 0 from countForDevn, not SUPERSET, which it returns for an item that has a root
  // entry but no child.
  PrefixTree* tree = TreeOf(4, 20, {{{1, 3}, 6, candidate}}, 0);
  const std::vector<Itemset> absent = {{4}, {7}, {4, 5}, {9, 10, 11}};
  for (const Itemset& items : absent) {
    Set s(static_cast<int>(items.size()), items.data());
    EXPECT_EQ(tree->count(s), 0) << Join(items);
    EXPECT_EQ(tree->countForDevn(s), 0) << Join(items);
    EXPECT_FALSE(tree->AlreadyInTree(s)) << Join(items);
    // One set passes through three lookups in turn, so each has to leave activeLow at 0 for the
    // next.
    EXPECT_EQ(s.activeLow, 0);
  }
  Set inside(2, std::vector<int>{1, 3}.data());
  EXPECT_EQ(tree->count(inside), 6);
  EXPECT_EQ(Snap(*tree), SnapOf({{{1, 3}, 6, candidate}}, 4));
  delete tree;
}

// ---- countForDevn ----------------------------------------------------------

TEST(PrefixTreeCountForDevn, ResultsAndPresenceMarks) {
  struct Case {
    const char* name;
    Itemset items;
    PrefixNodeStatus before;  // status given to the looked-up itemset
    int want;
    PrefixNodeStatus after;
  };
  // Maximal entries turn into PRESENT_MAXIT and candidates into PRESENT_LARGEIT, while negBorder
  // is counted but left unmarked. Root entries and deeper nodes differ: an entry already present
  // or small gives 0 at the root, but a node in the same state gives its stored count, 5 for {1,
  // 2, 3} and 8 for {2, 3}.
  const std::vector<Case> cases = {
      {"root maximal", {0}, maximal, 11, PRESENT_MAXIT},
      {"root candidate", {0}, candidate, 11, PRESENT_LARGEIT},
      {"root negBorder", {0}, negBorder, 11, negBorder},
      {"root already present", {0}, PRESENT_LARGEIT, 0, PRESENT_LARGEIT},
      {"root already present maximal", {0}, PRESENT_MAXIT, 0, PRESENT_MAXIT},
      {"root small", {0}, small, 0, small},
      {"root adjusted", {0}, ADJUSTED_LARGEIT, 0, ADJUSTED_LARGEIT},
      {"node maximal", {1, 2, 3}, maximal, 5, PRESENT_MAXIT},
      {"node candidate", {1, 2, 3}, candidate, 5, PRESENT_LARGEIT},
      {"node already present", {1, 2, 3}, PRESENT_LARGEIT, 5,
       PRESENT_LARGEIT},
      {"node already present maximal", {1, 2}, PRESENT_MAXIT, 7,
       PRESENT_MAXIT},
      {"node negBorder", {1, 4}, negBorder, 6, negBorder},
      {"node small", {2, 3}, small, 8, small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup writes statuses, so a shared tree would carry the marks of one case into the
    // next.
    PrefixTree* tree = TreeOf(26, 20, kLookupTree, 0);
    // Only the status is replaced; the counts stay those of kLookupTree, which is where 11, 5, 7,
    // 6 and 8 come from.
    NodeOf(*tree, c.items)->status = c.before;
    Set s(static_cast<int>(c.items.size()), c.items.data());
    EXPECT_EQ(tree->countForDevn(s), c.want);
    EXPECT_EQ(s.activeLow, 0);
    EXPECT_EQ(NodeOf(*tree, c.items)->status, c.after);
    delete tree;
  }
}

TEST(PrefixTreeCountForDevn, AbsentItemsetsGiveZeroOrSuperset) {
  PrefixTree* tree = TreeOf(26, 20, kLookupTree, 0);
  struct Case {
    Itemset items;
    int want;
  };
  // SUPERSET is expected when the path runs out before the itemset does, as at the leaf {1, 2, 3}
  // for {1, 2, 3, 4}. When there is an array to search and the item is not in it, the result is 0,
  // even if more items follow, as in {3, 45, 46}.
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, SUPERSET},   // path ends at the leaf {1, 2, 3}
      {{0, 1}, SUPERSET},         // root entry without a child
      {{4, 5, 6}, SUPERSET},
      {{1, 2, 4, 5, 6}, SUPERSET},
      {{3, 45}, 0},               // last item missing from its bucket array
      {{1, 2, 24}, 0},            // bucket array of 4 holds 4 only
      {{1, 2, 5}, 0},             // empty bucket
      {{3, 45, 46}, 0},           // missing inner item
  };
  for (const Case& c : cases) {
    Set s(static_cast<int>(c.items.size()), c.items.data());
    EXPECT_EQ(tree->countForDevn(s), c.want) << Join(c.items);
    EXPECT_EQ(s.activeLow, 0);
  }
  EXPECT_EQ(Snap(*tree), SnapOf(kLookupTree, 26));
  delete tree;
}

// ---- IncrCountsForDevn -----------------------------------------------------

TEST(PrefixTreeIncrCountsForDevn, CountsOnlyTheLongestContainedItemsets) {
  struct Case {
    const char* name;
    std::vector<Entry> tree;
    Itemset xact;
    int wantResult;
    std::vector<Entry> raised;  // entries with their counts afterwards
  };
  // In each row wantResult equals the number of different first items among the raised itemsets:
  // {0, 1}, {2, 3, 4} and {5} give 3. In that row {3, 4} is stored and contained too, but stays at
  // 0 because {2, 3, 4} covers it.
  const std::vector<Case> cases = {
      {"pair counted, its items skipped",
       {{{1}, 0, candidate}, {{2}, 0, candidate}, {{1, 2}, 0, candidate}},
       {1, 2}, 1,
       {{{1, 2}, 1, candidate}}},
      {"longest of a chain; other subsets skipped",
       {{{1, 2}, 0, candidate}, {{1, 2, 3}, 0, candidate},
        {{2, 3}, 0, candidate}, {{1, 3}, 0, maximal}},
       {1, 2, 3}, 1,
       {{{1, 2, 3}, 1, candidate}}},
      {"negBorder node neither counted nor descended",
       {{{1, 2}, 0, negBorder}, {{1, 2, 3}, 0, candidate}},
       {1, 2, 3}, 3,
       {{{1}, 1, candidate}, {{2}, 1, candidate}, {{3}, 1, candidate}}},
      {"maximal node counted, not descended",
       {{{1, 2}, 0, maximal}, {{1, 2, 3}, 0, candidate}},
       {1, 2, 3}, 2,
       {{{1, 2}, 1, maximal}, {{3}, 1, candidate}}},
      {"maximal root entry counted, not descended",
       {{{1}, 0, maximal}, {{1, 2}, 0, candidate}},
       {1, 2}, 2,
       {{{1}, 1, maximal}, {{2}, 1, candidate}}},
      {"present and small nodes are passed over",
       {{{1, 2}, 0, PRESENT_LARGEIT}, {{1, 3}, 0, small},
        {{1, 4}, 0, candidate}},
       {1, 2, 3, 4}, 3,
       {{{1, 4}, 1, candidate}, {{2}, 1, candidate}, {{3}, 1, candidate}}},
      {"small root entries are not counted",
       {{{1}, 0, small}, {{2}, 0, negBorder}, {{3}, 0, PRESENT_MAXIT}},
       {1, 2, 3}, 0,
       {}},
      {"two disjoint paths",
       {{{0, 1}, 0, candidate}, {{2, 3}, 0, candidate},
        {{2, 3, 4}, 0, candidate}, {{3, 4}, 0, candidate}},
       {0, 1, 2, 3, 4, 5}, 3,
       {{{0, 1}, 1, candidate}, {{2, 3, 4}, 1, candidate},
        {{5}, 1, candidate}}},
      {"items outside the tree are skipped",
       {{{1, 2}, 0, candidate}},
       {1, 2, 9}, 1,
       {{{1, 2}, 1, candidate}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = TreeOf(6, 20, c.tree, 0);
    SetList supported(MAX_SUPCNT_PERXACT);
    ItemPath arr;
    Set s(static_cast<int>(c.xact.size()), c.xact.data());
    EXPECT_EQ(tree->IncrCountsForDevn(s, supported, arr), c.wantResult);
    EXPECT_EQ(s.activeLow, 0);
    // The list is only working space: it must be empty again on return, ready for the next
    // transaction.
    EXPECT_EQ(supported.num, 0);
    EXPECT_EQ(Snap(*tree), SnapOf(Overlaid(c.tree, c.raised), 6));
    delete tree;
  }
}

// 16 items and every pair large: one transaction of all items supports 120
// itemsets, none a subset of another.
TEST(PrefixTreeIncrCountsForDevn, MoreThanAHundredItemsetsInOneTransaction) {
  std::vector<Entry> pairs;
  for (int i = 0; i < 16; i++)
    for (int j = i + 1; j < 16; j++) pairs.push_back({{i, j}, 0, candidate});
  PrefixTree* tree = TreeOf(16, 20, pairs, 0);
  Itemset all;
  for (int i = 0; i < 16; i++) all.push_back(i);
  SetList supported(1);  // grows as needed
  ItemPath arr;
  // The second round reuses the list and the path, so anything left over from the first could show
  // up as a count other than 2.
  for (int round = 1; round <= 2; round++) {
    Set s(16, all.data());
    // 15, not 120: items 0 to 14 each begin at least one pair, and 15 begins none.
    EXPECT_EQ(tree->IncrCountsForDevn(s, supported, arr), 15);
    EXPECT_EQ(supported.num, 0);
    for (const Entry& e : pairs)
      EXPECT_EQ(CountOf(*tree, e.items), round) << Join(e.items);
    // Each single item lies inside a counted pair, so none may be counted itself.
    for (int i = 0; i < 16; i++) EXPECT_EQ(tree->RootEntry(i).count, 0);
  }
  EXPECT_GE(supported.capacity, 120);
  delete tree;
}

// ---- clearCounts and CountItemsets -----------------------------------------

TEST(PrefixTreeClearCounts, ZeroesCountsKeepsStatusesAndSettings) {
  PrefixTree* tree = TreeOf(26, 20, kLookupTree, 4);
  tree->SetNumXact(30);
  tree->SetNumLargeIts(9);
  tree->clearCounts();
  // Only the counts differ in the expected tree; marks such as PRESENT_LARGEIT on {1, 2, 4, 5}
  // have to survive.
  std::vector<Entry> want = kLookupTree;
  for (Entry& e : want) e.count = 0;
  EXPECT_EQ(Snap(*tree), SnapOf(want, 26));
  EXPECT_EQ(tree->getNumXacts(), 30);
  EXPECT_EQ(tree->returnMinSupport(), 4);
  EXPECT_EQ(tree->NumLargeIts(), 9);
  EXPECT_EQ(CheckTree(*tree), "");
  delete tree;
}

TEST(PrefixTreeCountItemsets, CountsEveryStoredItemsetOverAFile) {
  TempDir dir;
  const int numItems = 10;
  // Enough transactions to take more than one read buffer.
  Xacts xacts = RandomXacts(5, 30000, numItems, 0.35);
  WriteXactFile(dir.File("data"), xacts);
  std::vector<Itemset> lists = {{0, 1}, {2, 5, 9}, {1, 3, 4, 8}, {6, 7}};
  std::vector<Set*> sets;
  for (const auto& l : lists)
    sets.push_back(new Set(static_cast<int>(l.size()), l.data()));
  PrefixTree tree(numItems, sets.data(), static_cast<int>(sets.size()), 20, 1,
                  0);
  std::string name = dir.File("data");
  std::string error;
  EXPECT_TRUE(tree.CountItemsets(name.c_str(), &error)) << error;
  // Counting over a file is not expected to record the number of transactions; it stays at 0
  // rather than 30000.
  EXPECT_EQ(tree.getNumXacts(), 0);
  auto stored = TreeItemsets(tree);
  // 10 single items, then one for {0, 1}, two for {2, 5, 9} with its prefix {2, 5}, three for {1,
  // 3, 4, 8} with {1, 3} and {1, 3, 4}, and one for {6, 7}: 17 in all.
  EXPECT_EQ(stored.size(), 10u + 1 + 2 + 3 + 1);
  for (const auto& kv : stored) {
    EXPECT_EQ(kv.second.count, BruteCount(xacts, kv.first)) << Join(kv.first);
    EXPECT_EQ(kv.second.status, candidate) << Join(kv.first);
  }
  for (Set* s : sets) delete s;
}

TEST(PrefixTreeCountItemsets, MissingFileCountsNothing) {
  TempDir dir;
  PrefixTree* tree = TreeOf(5, 20, {{{1, 2}, 3, candidate}}, 0);
  std::string name = dir.File("absent");
  std::string error;
  // A file that does not exist is expected to count as success; the check on the tree after it
  // shows that the earlier 3 is kept.
  EXPECT_TRUE(tree->CountItemsets(name.c_str(), &error)) << error;
  EXPECT_EQ(Snap(*tree), SnapOf({{{1, 2}, 3, candidate}}, 5));
  delete tree;
}

// ---- trees deeper than the usual itemset length ----------------------------

// Three identical transactions of 16 items, mined level-wise: every subset is
// large, and the tree reaches level 16.
TEST(PrefixTreeDeep, SixteenLevelsAreCountedAndPrinted) {
  Itemset all;
  for (int i = 0; i < 16; i++) all.push_back(i);
  Xacts xacts(3, all);
  PrefixTree* tree = MineLevelWise(xacts, 16, 0.5, 20);
  // Depth stops at 16, the length of the longest itemset, while the pass number has moved on to
  // 17.
  EXPECT_EQ(tree->Depth(), 16);
  EXPECT_EQ(tree->returnPass(), 17);
  auto stored = TreeItemsets(*tree);
  // 2^16 - 1, the number of non-empty subsets of 16 items.
  EXPECT_EQ(stored.size(), 65535u);
  for (const auto& kv : stored) {
    EXPECT_EQ(kv.second.count, 3) << Join(kv.first);
    EXPECT_EQ(kv.second.status, candidate) << Join(kv.first);
  }
  EXPECT_EQ(CheckTree(*tree), "");

  std::string out = Printed(*tree);
  std::istringstream lines(out);
  int numLines = 0;
  for (std::string line; std::getline(lines, line);) numLines++;
  EXPECT_EQ(numLines, 5 + 65535);  // heading and threshold line first
  // The line break at the front makes the match start at the beginning of a line, so a longer line
  // ending in the same text would not do.
  EXPECT_NE(out.find("\n0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\t\t\t\t\t3\tlarge\n"),
            std::string::npos);

  // Counting the full transaction again at all levels reaches level 16.
  CountPass(*tree, Xacts(1, all), allLevels);
  // 3 from mining plus 1 from this pass, for the longest itemset and for a pair alike.
  EXPECT_EQ(CountOf(*tree, all), 4);
  EXPECT_EQ(CountOf(*tree, {3, 9}), 4);

  // The longest-itemset counting records a 16-item path.
  SetList supported(MAX_SUPCNT_PERXACT);
  ItemPath arr;
  Set s(16, all.data());
  EXPECT_EQ(tree->IncrCountsForDevn(s, supported, arr), 1);
  EXPECT_EQ(CountOf(*tree, all), 5);
  // Unlike the pass above, this call raises the 16-item set to 5 while its subset {0, 1, 2} keeps
  // the earlier 4.
  EXPECT_EQ(CountOf(*tree, {0, 1, 2}), 4);
  EXPECT_GE(arr.capacity, 16);
  delete tree;
}

}  // namespace
