// The prefix tree itself: construction from item and pair counts, insertion
// with its status rules, bucket growth, lookups and the printout.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <fstream>
#include <memory>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "PT_helpers.h"
#include "PrefixTree.h"
#include "test_util.h"

namespace {

const std::string kHeading =
    "\nItemSet\t\t\t\t\tCount\n***********************************\n\n";

// ---- construction from counts ----------------------------------------------

// 5 items, 10 transactions. Item 1 and item 4 are small; pair rows of small
// items hold large values that must be left alone.
struct CountsFixture {
  std::vector<int> counts1{9, 2, 6, 5, 0};
  std::vector<int> counts2;
  CountsFixture() : counts2(25, 0) {
    Pair(0, 1) = 2;  // small pair of a large item with a small item
    Pair(0, 2) = 4;  // large
    Pair(0, 3) = 2;  // small
    Pair(0, 4) = 0;
    Pair(1, 3) = 7;  // row of a small item: never looked at
    Pair(2, 3) = 3;  // exactly the threshold: large
    Pair(2, 4) = 1;
  }
  int& Pair(int i, int j) { return counts2[i * 5 + j]; }
};

TEST(PrefixTreeFromCounts, KeepsLargeItemsAndPairsAndMarksThem) {
  CountsFixture f;
  // 0.35 x 10 truncates to 3.
  PrefixTree tree(5, f.counts1.data(), f.counts2.data(), 0.35, 10, 20, 1, 0,
                  true, "/tmp/deleted");
  EXPECT_EQ(tree.returnMinSupport(), 3);
  EXPECT_EQ(tree.returnPass(), 2);
  EXPECT_EQ(tree.getNumXacts(), 10);
  EXPECT_DOUBLE_EQ(tree.RelSupport(), 0.35);
  EXPECT_TRUE(tree.Lazy());
  EXPECT_EQ(tree.NumLargeIts(), 2);
  EXPECT_EQ(tree.NumNegBorderIts(), 0);  // small items are not counted
  EXPECT_EQ(tree.NumMaximalIts(), 0);
  EXPECT_EQ(CheckTree(tree), "");

  Snapshot want = {
      {{0}, {9, candidate}},    {{1}, {2, negBorder}}, {{2}, {6, candidate}},
      {{3}, {5, candidate}},    {{4}, {0, negBorder}}, {{0, 2}, {4, candidate}},
      {{2, 3}, {3, candidate}},
  };
  EXPECT_EQ(Snap(tree), want);
  // Item 3 is large but has no large pair after it: no hash node.
  EXPECT_EQ(tree.RootEntry(3).child, nullptr);
  EXPECT_EQ(tree.RootEntry(1).child, nullptr);

  CountsFixture before;
  before.Pair(0, 2) = -1;
  before.Pair(2, 3) = -1;
  EXPECT_EQ(f.counts2, before.counts2);
  EXPECT_EQ(f.counts1, CountsFixture().counts1);
}

TEST(PrefixTreeFromCounts, LargeItemWithOnlySmallPairsHasNoChild) {
  std::vector<int> counts1{5, 5, 5};
  std::vector<int> counts2{0, 1, 2, 0, 0, 1, 0, 0, 0};
  std::vector<int> original = counts2;
  PrefixTree tree(3, counts1.data(), counts2.data(), 0.5, 10, 20, 1, 0, false,
                  nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(tree.RootEntry(i).status, candidate) << i;
    EXPECT_EQ(tree.RootEntry(i).child, nullptr) << i;
  }
  EXPECT_EQ(counts2, original);
  EXPECT_EQ(tree.NumLargeIts(), 0);
  EXPECT_FALSE(tree.Lazy());
}

TEST(PrefixTreeFromCounts, NoLargeItemPrintsHeadingAndThresholdOnly) {
  std::vector<int> counts1{1, 0, 3};
  std::vector<int> counts2(9, 0);
  counts2[0 * 3 + 2] = 1;
  PrefixTree tree(3, counts1.data(), counts2.data(), 0.4, 10, 20, 1, 0, false,
                  nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(tree.RootEntry(i).status, negBorder) << i;
    EXPECT_EQ(tree.RootEntry(i).child, nullptr) << i;
  }
  EXPECT_EQ(counts2[2], 1);
  EXPECT_EQ(Printed(tree), kHeading + "4 : 10\n");
}

TEST(PrefixTreeFromCounts, PairsGoToBucketItemModH) {
  // Root hash parameter 3: items 1, 4, 7 share bucket 1, in item order.
  const int n = 8;
  std::vector<int> counts1(n, 10);
  std::vector<int> counts2(n * n, 0);
  for (int j : {7, 1, 4, 5}) counts2[0 * n + j] = 10;
  PrefixTree tree(n, counts1.data(), counts2.data(), 0.5, 10, 3, 2, 1, false,
                  nullptr);
  HashNode* hn = tree.RootEntry(0).child;
  ASSERT_NE(hn, nullptr);
  EXPECT_EQ(hn->H(), 3);
  // a and b are kept by the tree only; no hash node uses them.
  EXPECT_EQ(tree.HashA(), 2);
  EXPECT_EQ(tree.HashB(), 1);
  ASSERT_NE(hn->BucketAt(1), nullptr);
  ASSERT_EQ(hn->BucketAt(1)->NumNodes(), 3);
  EXPECT_EQ(hn->BucketAt(1)->Node(0).item, 1);
  EXPECT_EQ(hn->BucketAt(1)->Node(1).item, 4);
  EXPECT_EQ(hn->BucketAt(1)->Node(2).item, 7);
  EXPECT_EQ(hn->BucketAt(1)->MaxSize(), 20);
  ASSERT_NE(hn->BucketAt(2), nullptr);
  EXPECT_EQ(hn->BucketAt(2)->Node(0).item, 5);
  EXPECT_EQ(hn->BucketAt(0), nullptr);
  EXPECT_EQ(CheckTree(tree), "");
}

// The pair table of a wide item range is larger than 2^31 entries; its index
// must not overflow. The table is a lazily backed mapping, only the row of
// the one large item is touched.
TEST(PrefixTreeFromCounts, PairIndexBeyondIntRange) {
  const int n = 46343;
  const size_t cells = static_cast<size_t>(n) * n;
  void* mem = mmap(nullptr, cells * sizeof(int), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "cannot map the pair table";
  int* counts2 = static_cast<int*>(mem);
  std::vector<int> counts1(n, 0);
  const int i = 46341, j = 46342;
  counts1[i] = 5;
  counts1[j] = 5;
  counts2[static_cast<size_t>(i) * n + j] = 5;
  {
    PrefixTree tree(n, counts1.data(), counts2, 0.5, 10, 20, 1, 0, false,
                    nullptr);
    EXPECT_EQ(counts2[static_cast<size_t>(i) * n + j], -1);
    EXPECT_EQ(CountOf(tree, {i, j}), 5);
  }
  munmap(mem, cells * sizeof(int));
}

// ---- construction from an itemset list -----------------------------------

TEST(PrefixTreeFromItemsets, HoldsItemsetsWithCountZeroAndCreatesPrefixes) {
  Set a(3, std::vector<int>{1, 2, 3}.data());
  Set b(2, std::vector<int>{0, 4}.data());
  Set* list[] = {&a, &b};
  PrefixTree tree(5, list, 2, 20, 1, 0);
  EXPECT_EQ(tree.returnPass(), 2);
  EXPECT_EQ(tree.returnMinSupport(), 0);
  EXPECT_EQ(tree.getNumXacts(), 0);
  EXPECT_EQ(tree.RelSupport(), 0.0);
  EXPECT_FALSE(tree.Lazy());
  EXPECT_EQ(tree.NumLargeIts(), 0);
  Snapshot want = SnapOf({{{1, 2}, 0, candidate},
                          {{1, 2, 3}, 0, candidate},
                          {{0, 4}, 0, candidate}},
                         5);
  EXPECT_EQ(Snap(tree), want);
  // The list stays the caller's and unchanged.
  EXPECT_EQ(a.activeLow, 0);
  EXPECT_EQ(a.size(), 3);
  EXPECT_EQ(CheckTree(tree), "");
}

// ---- insertion -------------------------------------------------------------

struct InsertCase {
  const char* name;
  std::vector<Entry> before;  // tree content before the insertion
  Entry insert;
  std::vector<Entry> after;   // itemsets expected afterwards (others 0/cand.)
};

TEST(PrefixTreeInsert, StatusRulesAlongThePath) {
  const std::vector<InsertCase> cases = {
      {"whole path new, maximal",
       {},
       {{1, 2, 3}, 7, maximal},
       {{{1, 2}, 7, candidate}, {{1, 2, 3}, 7, maximal}}},
      {"whole path new, negBorder sets the root entry too",
       {},
       {{1, 2, 3, 4}, 2, negBorder},
       {{{1}, 0, negBorder},
        {{1, 2}, 2, candidate},
        {{1, 2, 3}, 2, candidate},
        {{1, 2, 3, 4}, 2, negBorder}}},
      {"root entry maximal becomes candidate",
       {{{1}, 8, maximal}},
       {{1, 2}, 3, maximal},
       {{{1}, 8, candidate}, {{1, 2}, 3, maximal}}},
      {"root entry takes any other status",
       {{{1}, 8, maximal}},
       {{1, 2}, 3, small},
       {{{1}, 8, small}, {{1, 2}, 3, small}}},
      {"existing inner node, maximal: inner node becomes candidate",
       {{{1, 2}, 4, negBorder}},
       {{1, 2, 3}, 9, maximal},
       {{{1, 2}, 4, candidate}, {{1, 2, 3}, 9, maximal}}},
      {"existing inner node, other status: unchanged",
       {{{1, 2}, 4, negBorder}},
       {{1, 2, 3}, 9, small},
       {{{1}, 0, small}, {{1, 2}, 4, negBorder}, {{1, 2, 3}, 9, small}}},
      {"existing inner maximal node stays maximal for non-maximal insert",
       {{{1, 2}, 4, maximal}},
       {{1, 2, 3}, 9, PRESENT_LARGEIT},
       {{{1}, 0, PRESENT_LARGEIT},
        {{1, 2}, 4, maximal},
        {{1, 2, 3}, 9, PRESENT_LARGEIT}}},
      {"whole itemset present: count and status unchanged",
       {{{1, 2}, 4, negBorder}, {{1, 2, 3}, 5, small}},
       {{1, 2, 3}, 9, maximal},
       {{{1, 2}, 4, candidate}, {{1, 2, 3}, 5, small}}},
      {"whole 2-itemset present: unchanged, root entry still set",
       {{{1}, 6, negBorder}, {{1, 2}, 4, maximal}},
       {{1, 2}, 9, small},
       {{{1}, 6, small}, {{1, 2}, 4, maximal}}},
      {"missing middle of a path is created with the given count",
       {{{1, 2}, 4, candidate}},
       {{1, 2, 3, 4, 5}, 6, maximal},
       {{{1, 2}, 4, candidate},
        {{1, 2, 3}, 6, candidate},
        {{1, 2, 3, 4}, 6, candidate},
        {{1, 2, 3, 4, 5}, 6, maximal}}},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = TreeOf(6, 20, c.before, 0);
    Set s(static_cast<int>(c.insert.items.size()), c.insert.items.data());
    EXPECT_TRUE(tree->insertWithCount(s, c.insert.count, c.insert.status));
    EXPECT_EQ(s.activeLow, 0);
    EXPECT_EQ(s.size(), static_cast<int>(c.insert.items.size()));
    // Root entries of the fixture that the case does not mention keep theirs.
    std::vector<Entry> expected = c.before;
    for (const Entry& e : c.after) {
      bool replaced = false;
      for (Entry& b : expected)
        if (b.items == e.items) b = e, replaced = true;
      if (!replaced) expected.push_back(e);
    }
    EXPECT_EQ(Snap(*tree), SnapOf(expected, 6));
    EXPECT_EQ(CheckTree(*tree), "");
    delete tree;
  }
}

TEST(PrefixTreeInsert, NewHashNodesUseTreeParametersAtRootOnly) {
  PrefixTree tree(30, nullptr, 0, 7, 3, 2);
  Set s(3, std::vector<int>{1, 9, 29}.data());
  tree.insertWithCount(s, 1, candidate);
  HashNode* top = tree.RootEntry(1).child;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->H(), 7);
  EXPECT_EQ(tree.HashA(), 3);
  EXPECT_EQ(tree.HashB(), 2);
  ASSERT_NE(top->BucketAt(9 % 7), nullptr);
  EXPECT_EQ(top->BucketAt(9 % 7)->MaxSize(), 20);
  HashNode* deeper = NodeOf(tree, {1, 9})->child;
  ASSERT_NE(deeper, nullptr);
  EXPECT_EQ(deeper->H(), 20);
  EXPECT_NE(deeper->BucketAt(29 % 20), nullptr);
}

TEST(PrefixTreeInsert, TwiceKeepsTheFirstCountAndStatus) {
  PrefixTree tree(5, nullptr, 0, 20, 1, 0);
  Set s(3, std::vector<int>{0, 2, 4}.data());
  tree.insertWithCount(s, 3, negBorder);
  tree.insertWithCount(s, 8, small);
  EXPECT_EQ(NodeOf(tree, {0, 2, 4})->count, 3);
  EXPECT_EQ(NodeOf(tree, {0, 2, 4})->status, negBorder);
  EXPECT_EQ(NodeOf(tree, {0, 2})->count, 3);
  EXPECT_EQ(tree.RootEntry(0).child->BucketAt(2)->NumNodes(), 1);
  EXPECT_EQ(TreeItemsets(tree).size(), 7u);
}

// Fills one bucket with 20 nodes (each with a subtree), then adds the 21st.
struct GrowthCase {
  const char* name;
  int rootH;
  Itemset prefix;  // path above the bucket
  int step;        // items step so that they share a bucket
};

class PrefixNodeArrayGrowth : public testing::Test {
 protected:
  // Where the buckets of a test's body and the hash nodes hung below them
  // come from; it outlives them and reports growth on standard output.
  PrefixNodeArrayGrowth() { pool.SetGrowthLog(&std::cout); }

  // A bucket of logical size n in the pool; deleting it gives it back.
  std::unique_ptr<PrefixNodeArray> Bucket(int n) {
    return std::unique_ptr<PrefixNodeArray>(new (&pool) PrefixNodeArray(n));
  }

  NodePool pool;
};

TEST_F(PrefixNodeArrayGrowth, NewNodeFirstOldNodesFollowWithSubtrees) {
  const std::vector<GrowthCase> cases = {
      {"second level, root h 1", 1, {0}, 1},
      {"third level, h 20", 20, {0, 1}, 20},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int base = c.prefix.back() + 1;
    const int numItems = base + 41 * c.step + 1;
    const int tail = numItems - 1;
    PrefixTree tree(numItems, nullptr, 0, c.rootH, 1, 0, &std::cout);
    auto item = [&](int k) { return base + (k - 1) * c.step; };
    auto path = [&](int k) {
      Itemset p = c.prefix;
      p.push_back(item(k));
      return p;
    };
    testing::internal::CaptureStdout();
    for (int k = 1; k <= 20; k++) {
      Itemset p = path(k);
      p.push_back(tail);
      Set s(static_cast<int>(p.size()), p.data());
      tree.insertWithCount(s, k, candidate);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    Itemset p21 = path(21);
    Set s21(static_cast<int>(p21.size()), p21.data());
    tree.insertWithCount(s21, 21, maximal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Growing the prefix node array 20\n");

    PrefixNode* parent = NodeOf(tree, c.prefix);
    PrefixNodeArray* bucket =
        parent->child->BucketAt(item(1) % parent->child->H());
    ASSERT_NE(bucket, nullptr);
    ASSERT_EQ(bucket->NumNodes(), 21);
    EXPECT_EQ(bucket->MaxSize(), 40);
    EXPECT_EQ(bucket->Node(0).item, item(21));
    EXPECT_EQ(bucket->Node(0).count, 21);
    EXPECT_EQ(bucket->Node(0).status, maximal);
    EXPECT_EQ(bucket->Node(0).child, nullptr);
    for (int k = 1; k <= 20; k++) {
      EXPECT_EQ(bucket->Node(k).item, item(k)) << k;
      Itemset p = path(k);
      p.push_back(tail);
      EXPECT_EQ(CountOf(tree, p), k) << k;
    }
    EXPECT_EQ(CheckTree(tree), "");

    // 19 more fit without a message; the 41st doubles again from 40.
    testing::internal::CaptureStdout();
    for (int k = 22; k <= 40; k++) {
      Itemset p = path(k);
      Set s(static_cast<int>(p.size()), p.data());
      tree.insertWithCount(s, k, candidate);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    Itemset p41 = path(41);
    Set s41(static_cast<int>(p41.size()), p41.data());
    tree.insertWithCount(s41, 41, candidate);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Growing the prefix node array 40\n");
    ASSERT_EQ(bucket->NumNodes(), 41);
    EXPECT_EQ(bucket->MaxSize(), 80);
    EXPECT_EQ(bucket->Node(0).item, item(41));
    EXPECT_EQ(bucket->Node(1).item, item(21));
    EXPECT_EQ(bucket->Node(2).item, item(1));
    EXPECT_EQ(CheckTree(tree), "");
  }
}

// A bucket past 32 nodes finds them through an index kept as nodes come
// and go: appended, put first by a growth that moves every node on, or
// removed with the last node moved into the hole (which shuffles the
// index's runs). A random mix of the three, against a plain list of the
// items in slot order: every present item is found at its slot, absent ones
// are not, and the slot order is the one the list gives.
TEST_F(PrefixNodeArrayGrowth, LargeBucketsFindEveryNodeThroughTheirIndex) {
  struct Case {
    const char* name;
    int maxSize;               // the bucket's starting logical size
    int stride;                // item spacing: 1 packs the index's runs
    std::vector<int> targets;  // sizes the bucket is driven to in turn
  };
  const Case cases[] = {
      {"grows from 20 to 700", 20, 1, {700, 650, 700}},
      {"within a large size, many removals", 4096, 1024, {300, 40, 300, 100}},
      {"below the index and back", 20, 7, {60, 5, 60, 20, 40, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.maxSize + c.stride);
    std::unique_ptr<PrefixNodeArray> bucket = Bucket(c.maxSize);
    std::vector<Item> slots;  // the item in each slot
    testing::internal::CaptureStdout();  // the growth messages
    bool sawIndex = false, sawDrop = false;
    int op = 0;
    for (int target : c.targets) {
      // Towards the target, one step in four the other way.
      while (static_cast<int>(slots.size()) != target) {
        const bool up = static_cast<int>(slots.size()) < target;
        const bool remove =
            !slots.empty() && (up ? rng() % 4 == 0 : rng() % 4 != 0);
        op++;
        if (remove) {
          const int k = static_cast<int>(rng() % slots.size());
          bucket->RemoveAt(k);
          slots[k] = slots.back();
          slots.pop_back();
        } else {
          Item x;
          do {
            x = static_cast<Item>(rng() % 5000) * c.stride;
          } while (std::find(slots.begin(), slots.end(), x) != slots.end());
          const bool grows = bucket->NumNodes() == bucket->MaxSize();
          bucket->AddNode(x, op, candidate);
          if (grows)
            slots.insert(slots.begin(), x);
          else
            slots.push_back(x);
        }
        ASSERT_EQ(bucket->NumNodes(), static_cast<int>(slots.size()));
        if (bucket->HasIndex()) sawIndex = true;
        if (sawIndex && !bucket->HasIndex()) sawDrop = true;
        if (slots.size() >= 32) EXPECT_TRUE(bucket->HasIndex()) << op;
        if (slots.size() < 16) EXPECT_FALSE(bucket->HasIndex()) << op;
        if (op % 7 != 0) continue;
        for (size_t k = 0; k < slots.size(); k++) {
          ASSERT_EQ(bucket->Node(static_cast<int>(k)).item, slots[k]);
          ASSERT_EQ(bucket->Find(slots[k]),
                    &bucket->Node(static_cast<int>(k)))
              << "item " << slots[k] << " after " << op << " steps";
        }
        for (int miss = 0; miss < 20; miss++) {
          const Item x = 5000 * c.stride + static_cast<Item>(rng() % 100000);
          ASSERT_EQ(bucket->Find(x), nullptr) << x;
        }
      }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sawIndex);
    EXPECT_EQ(sawDrop, c.targets.back() < 16);
  }
}

TEST_F(PrefixNodeArrayGrowth, NoMessageWithoutALog) {
  std::unique_ptr<PrefixNodeArray> owned = Bucket(2);
  PrefixNodeArray& array = *owned;
  pool.SetGrowthLog(nullptr);
  testing::internal::CaptureStdout();
  array.AddNode(1, 1, candidate);
  array.AddNode(2, 2, candidate);
  array.AddNode(3, 3, negBorder);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  ASSERT_EQ(array.NumNodes(), 3);
  EXPECT_EQ(array.MaxSize(), 4);
  EXPECT_EQ(array.Node(0).item, 3);
  EXPECT_EQ(array.Node(1).item, 1);
  EXPECT_EQ(array.Node(2).item, 2);
}

// Below the logical size the slots follow the number of nodes silently:
// appended in order, no message, the logical size unchanged.
TEST_F(PrefixNodeArrayGrowth, SlotsGrowSilentlyInAppendOrder) {
  // Slots after the n-th node of a bucket of logical size 20.
  const int slotsAfter[21] = {1,  1,  2,  4,  4,  8,  8,  8,  8,  16, 16,
                              16, 16, 16, 16, 16, 16, 20, 20, 20, 20};
  std::unique_ptr<PrefixNodeArray> owned = Bucket(20);
  PrefixNodeArray& array = *owned;
  testing::internal::CaptureStdout();
  for (int n = 1; n <= 20; n++) {
    PrefixNode* added = array.AddNode(100 + n, n, candidate);
    added->child = new (&pool) HashNode(20, 1, 0);
    added->child->AddBucket(n)->AddNode(n, -n, negBorder);
    ASSERT_EQ(array.NumNodes(), n);
    EXPECT_EQ(array.Capacity(), slotsAfter[n]) << n;
    EXPECT_EQ(array.MaxSize(), 20) << n;
    EXPECT_EQ(&array.Node(n - 1), added) << n;
    for (int k = 0; k < n; k++) {
      ASSERT_EQ(array.Node(k).item, 101 + k) << n << " " << k;
      EXPECT_EQ(array.Node(k).count, k + 1);
      ASSERT_NE(array.Node(k).child, nullptr);
      EXPECT_EQ(array.Node(k).child->Bucket(k + 1)->Node(0).count, -(k + 1));
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Removal moves the last node into the freed slot and shrinks the slots,
// back into the bucket itself at one node; subtrees move with their nodes.
TEST_F(PrefixNodeArrayGrowth, RemovalMovesTheLastNodeAndShrinks) {
  std::unique_ptr<PrefixNodeArray> owned = Bucket(20);
  PrefixNodeArray& array = *owned;
  for (int n = 1; n <= 9; n++) {
    PrefixNode* added = array.AddNode(n, n, candidate);
    added->child = new (&pool) HashNode(20, 1, 0);
    added->child->AddBucket(10 * n)->AddNode(10 * n, n, candidate);
  }
  struct Step {
    int removeAt;
    std::vector<int> items;  // in slot order afterwards
    int slots;
  };
  const std::vector<Step> steps = {
      {0, {9, 2, 3, 4, 5, 6, 7, 8}, 8},
      {7, {9, 2, 3, 4, 5, 6, 7}, 8},
      {2, {9, 2, 7, 4, 5, 6}, 8},
      {1, {9, 6, 7, 4, 5}, 8},
      {4, {9, 6, 7, 4}, 4},
      {0, {4, 6, 7}, 4},
      {1, {4, 7}, 2},
      {0, {7}, 1},
      {0, {}, 1},
  };
  for (size_t s = 0; s < steps.size(); s++) {
    array.RemoveAt(steps[s].removeAt);
    ASSERT_EQ(array.NumNodes(), static_cast<int>(steps[s].items.size())) << s;
    EXPECT_EQ(array.Capacity(), steps[s].slots) << s;
    for (int k = 0; k < array.NumNodes(); k++) {
      const int item = steps[s].items[k];
      ASSERT_EQ(array.Node(k).item, item) << s << " " << k;
      EXPECT_EQ(array.Node(k).count, item);
      ASSERT_NE(array.Node(k).child, nullptr);
      EXPECT_NE(array.Node(k).child->Bucket(10 * item)->Find(10 * item),
                nullptr);
    }
  }
  // Refilled after emptying, the bucket appends again from slot 0.
  array.AddNode(3, 3, candidate);
  array.AddNode(1, 1, candidate);
  EXPECT_EQ(array.Node(0).item, 3);
  EXPECT_EQ(array.Node(1).item, 1);
  EXPECT_EQ(array.Capacity(), 2);
}

// A bucket that holds its only node in place still grows visibly at its
// logical size.
TEST_F(PrefixNodeArrayGrowth, SingleSlotBucketGrowsVisibly) {
  std::unique_ptr<PrefixNodeArray> owned = Bucket(1);
  PrefixNodeArray& array = *owned;
  testing::internal::CaptureStdout();
  array.AddNode(5, 5, candidate)->child = new (&pool) HashNode(20, 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  array.AddNode(6, 6, negBorder);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Growing the prefix node array 1\n");
  ASSERT_EQ(array.NumNodes(), 2);
  EXPECT_EQ(array.MaxSize(), 2);
  EXPECT_EQ(array.Node(0).item, 6);
  EXPECT_EQ(array.Node(0).status, negBorder);
  EXPECT_EQ(array.Node(1).item, 5);
  EXPECT_NE(array.Node(1).child, nullptr);
}

// The buckets of a hash node: the packed form (h up to 64) and the full
// array (wider) answer alike, keep their bucket objects in place, and list
// the non-empty buckets in increasing order.
TEST(HashNodeBuckets, AddAndRemoveInAnyOrder) {
  for (int h : {1, 3, 20, 64, 65, 100}) {
    SCOPED_TRACE(h);
    NodePool pool;
    std::unique_ptr<HashNode> owned(new (&pool) HashNode(h, 1, 0));
    HashNode& node = *owned;
    std::vector<PrefixNodeArray*> expected(h, nullptr);
    auto check = [&]() {
      int numBuckets = 0;
      for (int k = 0; k < h; k++) {
        ASSERT_EQ(node.BucketAt(k), expected[k]) << k;
        if (expected[k] != nullptr) numBuckets++;
      }
      EXPECT_EQ(node.NumBuckets(), numBuckets);
      EXPECT_EQ(node.Empty(), numBuckets == 0);
      std::vector<int> listed;
      node.ForEachBucket([&](int k, PrefixNodeArray* bucket) {
        EXPECT_EQ(bucket, expected[k]) << k;
        listed.push_back(k);
      });
      ASSERT_EQ(static_cast<int>(listed.size()), numBuckets);
      for (size_t j = 1; j < listed.size(); j++)
        EXPECT_LT(listed[j - 1], listed[j]);
    };
    check();
    // Items whose buckets arrive out of order, some twice.
    for (int x : {7, 2, 63, 15, 0, 64, 19, 2, 99, 40, 7, 1}) {
      const int k = x % h;
      PrefixNodeArray* bucket = node.AddBucket(x);
      if (expected[k] == nullptr) {
        expected[k] = bucket;
        bucket->AddNode(x, x, candidate);
      }
      EXPECT_EQ(bucket, expected[k]) << x;
      EXPECT_EQ(node.Bucket(x), bucket) << x;
      check();
    }
    // Removed from the middle, the ends and down to none.
    for (int x : {15, 0, 99, 7, 63, 2, 1, 40, 19, 64}) {
      node.RemoveBucketAt(x % h);
      expected[x % h] = nullptr;
      check();
    }
    EXPECT_TRUE(node.Empty());
    node.RemoveBucketAt(0);  // an empty bucket: nothing happens
    check();
    EXPECT_NE(node.AddBucket(5), nullptr);
    EXPECT_EQ(node.NumBuckets(), 1);
  }
}

TEST(PrefixTreeInsertDeath, OneItemAndEmptySetsAreRejected) {
  EXPECT_DEATH(
      {
        PrefixTree tree(3, nullptr, 0, 20, 1, 0);
        Set s(1, std::vector<int>{1}.data());
        tree.insertWithCount(s, 1, candidate);
      },
      "PT/PrefixTree\\.inline:[0-9]+: failed assertion `set\\.size\\(\\) >= 2'");
  EXPECT_DEATH(
      {
        HashNode node(20, 1, 0);
        Set s(0);
        node.insert(s, 1, candidate);
      },
      "PT/HashNode\\.inline:[0-9]+: failed assertion `set\\.size\\(\\) > 0'");
  EXPECT_DEATH(
      {
        PrefixTree tree(3, nullptr, 0, 20, 1, 0);
        Set s(2, std::vector<int>{3, 4}.data());
        tree.insertWithCount(s, 1, candidate);
      },
      "PT/PrefixTree\\.inline:[0-9]+: failed assertion "
      "`HasItem\\(set\\.elements\\(0\\)\\)'");
}

// ---- node memory -----------------------------------------------------------

// Each tree keeps its nodes in a pool of its own: two trees grown side by
// side share no node object (CheckTree), and freeing one leaves the other
// whole (the sanitizer build sees any node of one in the other's memory).
TEST(PrefixTreePools, TreesGrownSideBySideShareNothing) {
  const int n = 60;
  std::unique_ptr<PrefixTree> one(new PrefixTree(n, nullptr, 0, 20, 1, 0));
  PrefixTree two(n, nullptr, 0, 20, 1, 0);
  // Every 3-itemset, alternately into the two trees: many slabs each.
  int inserted = 0;
  for (int a = 0; a < n; a++)
    for (int b = a + 1; b < n; b++)
      for (int c = b + 1; c < n; c++) {
        Set s(3, std::vector<int>{a, b, c}.data());
        one->insertWithCount(s, 1, candidate);
        two.insertWithCount(s, a + b + c, negBorder);
        inserted++;
      }
  EXPECT_EQ(CheckTree(*one), "");
  EXPECT_EQ(CheckTree(two), "");
  EXPECT_NE(NodePool::Of(one->RootEntry(0).child),
            NodePool::Of(two.RootEntry(0).child));
  one.reset();
  EXPECT_EQ(CheckTree(two), "");
  int found = 0;
  for (const auto& kv : TreeItemsets(two)) {
    if (kv.first.size() != 3) continue;
    found++;
    EXPECT_EQ(kv.second.count,
              kv.first[0] + kv.first[1] + kv.first[2]) << Join(kv.first);
  }
  EXPECT_EQ(found, inserted);
}

// ---- lookup ----------------------------------------------------------------

TEST(HashNodeMember, MinCountAppliesToEveryNodeOnThePath) {
  PrefixTree* tree = TreeOf(6, 20,
                            {{{1}, 1, candidate},
                             {{1, 2}, 8, candidate},
                             {{1, 2, 3}, 4, negBorder},
                             {{1, 2, 3, 4}, 10, candidate},
                             {{1, 5}, 2, small}},
                            0);
  HashNode* below1 = tree->RootEntry(1).child;
  struct Case {
    Itemset rest;  // the itemset without its first item 1
    int minCount;
    bool want;
  };
  const std::vector<Case> cases = {
      {{2, 3, 4}, EXISTENCE_ONLY, true},
      {{2, 3, 4}, 5, false},  // middle node 4 < 5 though the last has 10
      {{2, 3, 4}, 4, true},
      {{2, 3, 4}, 11, false},
      {{2}, 8, true},
      {{2}, 9, false},
      {{2, 3}, 0, true},
      {{5}, 2, true},
      {{5}, 3, false},
      {{2, 4}, EXISTENCE_ONLY, false},  // item missing from its bucket
      {{3}, EXISTENCE_ONLY, false},     // empty bucket
      {{2, 3, 4, 5}, EXISTENCE_ONLY, false},  // past a leaf
      {{5, 6}, EXISTENCE_ONLY, false},
  };
  for (const Case& c : cases) {
    Set s(static_cast<int>(c.rest.size()), c.rest.data());
    EXPECT_EQ(below1->member(s, c.minCount), c.want)
        << Join(c.rest) << " minCount " << c.minCount;
    EXPECT_EQ(s.activeLow, 0);
  }
  delete tree;
}

TEST(PrefixTreeAlreadyInTree, NeedsTheRootEntryToHaveAChild) {
  PrefixTree* tree = TreeOf(5, 20,
                            {{{0}, 9, candidate},
                             {{1}, 9, candidate},
                             {{1, 2}, 0, negBorder},
                             {{1, 2, 4}, 0, small}},
                            0);
  struct Case {
    Itemset items;
    bool want;
  };
  const std::vector<Case> cases = {
      {{1}, true},  {{0}, false},      {{1, 2}, true},   {{1, 2, 4}, true},
      {{1, 3}, false}, {{1, 2, 3}, false}, {{0, 1}, false}, {{1, 4}, false},
  };
  for (const Case& c : cases) {
    Set s(static_cast<int>(c.items.size()), c.items.data());
    EXPECT_EQ(tree->AlreadyInTree(s), c.want) << Join(c.items);
    EXPECT_EQ(s.activeLow, 0);
  }
  delete tree;
}

// ---- printout --------------------------------------------------------------

TEST(PrefixTreePrint, ExactFormat) {
  // Root entries below the threshold 5 are not printed, their subtrees are;
  // negBorder and small nodes are skipped with everything below them.
  PrefixTree* tree = TreeOf(
      7, 3,
      {{{0}, 9, candidate},
       {{1}, 4, negBorder},
       {{2}, 5, maximal},
       {{3}, 7, PRESENT_LARGEIT},
       {{4}, 6, ADJUSTED_MAXIT},
       {{5}, 5, PRESENT_MAXIT},
       {{6}, 3, candidate},
       {{0, 1}, 6, maximal},
       {{0, 4}, 7, candidate},       // same bucket (mod 3) as 1, after it
       {{0, 4, 5}, 1, negBorder},    // skipped
       {{0, 4, 6}, 5, small},        // skipped
       {{0, 2}, 8, TO_BE_ADJUSTED},  // no status word
       {{0, 2, 3}, 2, negBorder},
       {{0, 2, 3, 6}, 9, candidate},  // below a negBorder node: skipped
       {{0, 2, 5}, 40, UNADJUSTABLE_AS_YET},
       {{1, 5}, 7, candidate},  // below an unprinted root entry
       {{1, 5, 6}, 40, candidate},
       {{2, 3}, 3, small},
       {{2, 3, 6}, 9, candidate},
       {{3, 6}, 0, ADJUSTED_LARGEIT},
       {{4, 5}, 5, PRESENT_MAXIT},  // bucket 2, printed after bucket 0
       {{4, 6}, 5, PRESENT_LARGEIT}},
      5);
  tree->SetNumXact(12);
  const std::string want = kHeading +
                           "5 : 12\n"
                           "0\t\t\t\t\t9\tlarge\n"
                           "0,1\t\t\t\t\t6\tmaximal\n"
                           "0,4\t\t\t\t\t7\tlarge\n"
                           "0,2\t\t\t\t\t8\n"
                           "0,2,5\t\t\t\t\t40\n"
                           "1,5\t\t\t\t\t7\tlarge\n"
                           "1,5,6\t\t\t\t\t40\tlarge\n"
                           "2\t\t\t\t\t5\tmaximal\n"
                           "3\t\t\t\t\t7\tPRESENT_LARGEIT\n"
                           "3,6\t\t\t\t\t0\n"
                           "4\t\t\t\t\t6\n"
                           "4,6\t\t\t\t\t5\tPRESENT_LARGEIT\n"
                           "4,5\t\t\t\t\t5\tPRESENT_MAXIT\n"
                           "5\t\t\t\t\t5\tPRESENT_MAXIT\n";
  EXPECT_EQ(Printed(*tree), want);

  TempDir dir;
  {
    std::ofstream file(dir.File("tree.txt"));
    file << *tree;
  }
  EXPECT_EQ(ReadFile(dir.File("tree.txt")), want);
  delete tree;
}

TEST(PrefixTreePrint, ThresholdZeroPrintsEveryRootEntry) {
  PrefixTree tree(3, nullptr, 0, 20, 1, 0);
  tree.SetItemCountStatus(1, 4, negBorder);
  tree.SetItemCountStatus(2, 0, small);
  EXPECT_EQ(Printed(tree), kHeading +
                               "0 : 0\n"
                               "0\t\t\t\t\t0\tlarge\n"
                               "1\t\t\t\t\t4\tnegBorder\n"
                               "2\t\t\t\t\t0\tsmall\n");
}

TEST(PrefixTreeAccessors, CountersAndSettings) {
  PrefixTree tree(4, nullptr, 0, 20, 1, 0);
  tree.SetNumXact(7);
  tree.IncrNumXacts();
  EXPECT_EQ(tree.getNumXacts(), 8);
  tree.SetNumMaxIts(5);
  tree.IncrNumMaximalIts();
  tree.DecrNumMaximalIts(2);
  EXPECT_EQ(tree.NumMaximalIts(), 4);
  tree.SetNumLargeIts(10);
  tree.IncrNumLargeIts();
  tree.DecrNumLargeIts(3);
  EXPECT_EQ(tree.NumLargeIts(), 8);
  tree.IncrNumNegBorderIts();
  tree.IncrNumNegBorderIts();
  tree.DecrNumNegBorderIts(1);
  EXPECT_EQ(tree.NumNegBorderIts(), 1);
  tree.SetPassLevel(5);
  EXPECT_EQ(tree.returnPass(), 5);
  tree.SetItemCountStatus(3, 11, maximal);
  EXPECT_EQ(tree.RootEntry(3).count, 11);
  EXPECT_EQ(tree.RootEntry(3).status, maximal);
  EXPECT_EQ(tree.NumItems(), 4);
}

}  // namespace
