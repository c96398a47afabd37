#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ClusterColln.h"
#include "Graph.h"
#include "PrefixTree.h"
#include "PrefixTree.summaries.h"
#include "SummarizedInfo.h"
#include "ThruAttrClusters.h"
#include "test_util.h"

namespace {

typedef std::unique_ptr<PrefixTree> TreePtr;
typedef std::pair<int, int> CountStatus;
typedef std::map<Itemset, CountStatus> Contents;

const char kAssertion[] = "PT/PrefixTree\\.summaries:[0-9]+: failed assertion";

Set MakeSet(const Itemset& items) {
  return Set(static_cast<int>(items.size()), items.data());
}

// The itemsets of two or more items, or every entry with roots set.
Contents Snapshot(const PrefixTree& tree, bool roots = false) {
  Contents out;
  for (const auto& e : TreeItemsets(tree))
    if (roots || e.first.size() >= 2)
      out[e.first] = {e.second.count, static_cast<int>(e.second.status)};
  return out;
}

// A tree built as the clustering library builds its trees, holding sets
// inserted with the given count and status (inner nodes become candidate).
TreePtr MakeTree(int numItems, const std::vector<Itemset>& sets, int count,
                 PrefixNodeStatus status) {
  TreePtr t(new PrefixTree(numItems, nullptr, 0, 20, 1, 0));
  for (const Itemset& items : sets) {
    Set s = MakeSet(items);
    t->insert(s, count, status);
  }
  return t;
}

PrefixNode* FindNode(PrefixTree& t, const Itemset& items) {
  PrefixNode* node = &t.RootEntry(items[0]);
  for (size_t k = 1; k < items.size(); k++) {
    if (node->child == nullptr) return nullptr;
    PrefixNodeArray* bucket = node->child->Bucket(items[k]);
    if (bucket == nullptr) return nullptr;
    node = bucket->Find(items[k]);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// What a join leaves in its new tree for these candidates: each with count
// 1 and status negBorder, every prefix of two or more items with count 1
// and status candidate.
Contents StoredCandidates(const std::vector<Itemset>& cands) {
  Contents out;
  for (const Itemset& c : cands)
    for (size_t n = 2; n < c.size(); n++)
      out.insert({Itemset(c.begin(), c.begin() + n), {1, candidate}});
  for (const Itemset& c : cands) out[c] = {1, negBorder};
  return out;
}

std::string Show(const std::vector<Itemset>& sets) {
  std::string s;
  for (const Itemset& items : sets) s += Join(items);
  return s;
}

// ---- Set::ImmediateSubset ---------------------------------------------------

TEST(ImmediateSubset, ReportsTheOneExtraElement) {
  struct Case {
    Itemset sub;
    Itemset super;
    int expected;
  };
  const Case cases[] = {
      {{1, 2}, {1, 2, 3}, 3},     // nothing skipped: the last one
      {{1, 3}, {1, 2, 3}, 2},
      {{2, 3}, {1, 2, 3}, 1},
      {{}, {7}, 7},
      {{9}, {1, 9}, 1},
      {{1, 2}, {1, 2}, -1},       // same size
      {{1, 2}, {1, 2, 3, 4}, -1}, // two more
      {{1, 4}, {1, 2, 3}, -1},    // second mismatch
      {{4, 5}, {1, 2, 3}, -1},
      {{1, 2, 3}, {1, 2}, -1},
  };
  for (const Case& c : cases) {
    Set sub = MakeSet(c.sub);
    Set super = MakeSet(c.super);
    EXPECT_EQ(sub.ImmediateSubset(super), c.expected)
        << Join(c.sub) << " in " << Join(c.super);
  }
}

// ---- SubsetJoinCC -------------------------------------------------------------

TEST(SubsetJoinCC, AcceptsSetsSharingAllButOneValue) {
  struct Case {
    Itemset set1;
    Itemset set2;
    bool joined;
    int element1;
    int element2;
  };
  const Case cases[] = {
      {{1, 2, 5}, {1, 2, 7}, true, 5, 7},
      {{1, 21}, {1, 2}, true, 21, 2},
      {{2, 3}, {1, 2}, true, 3, 1},
      {{1, 3}, {2, 3}, true, 1, 2},
      {{1, 2}, {2, 3}, true, 1, 3},
      {{5}, {7}, true, 5, 7},
      {{1, 2, 5}, {1, 3, 7}, false, -1, -1},  // two values differ
      {{4, 9}, {4, 9}, false, -1, -1},        // equal
      {{1, 2}, {1, 2, 3}, false, -1, -1},     // sizes 2 and 3
      {{1, 2, 3}, {1, 2}, false, -1, -1},
  };
  for (const Case& c : cases) {
    Itemset set1 = c.set1;
    Itemset set2 = c.set2;
    int element1 = 99;
    int element2 = 99;
    const bool joined =
        SubsetJoinCC(set1.data(), static_cast<int>(set1.size()), set2.data(),
                     static_cast<int>(set2.size()), element1, element2);
    const std::string name = Join(c.set1) + " with " + Join(c.set2);
    EXPECT_EQ(joined, c.joined) << name;
    EXPECT_EQ(element1, c.element1) << name;
    EXPECT_EQ(element2, c.element2) << name;
    EXPECT_EQ(set1, c.set1) << name << ": set1 must be restored";
    EXPECT_EQ(set2, c.set2) << name;
  }
}

// ---- JoinCC -------------------------------------------------------------------

// attr 0 has the values 0 to 29; thruAttr 1.
class JoinCCTest : public ::testing::Test {
 protected:
  JoinCCTest() : summary(2, kDomSizes) {}
  static constexpr int kDomSizes[2] = {30, 10};
  SummarizedInfo summary;
};
constexpr int JoinCCTest::kDomSizes[2];

TEST_F(JoinCCTest, TreeWithoutFrontierSetsGivesOnlyTheRootEntries) {
  TreePtr old = MakeTree(40, {{1, 2}, {3, 4, 5}}, 0, candidate);
  int numNewCands = 7;
  TreePtr joined(old->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(numNewCands, 7);
  ASSERT_EQ(joined->NumItems(), 30);
  EXPECT_EQ(joined->returnMinSupport(), 1);
  EXPECT_EQ(joined->CurrentThreshold(), 0);
  EXPECT_EQ(joined->HashH(), 20);
  EXPECT_EQ(joined->HashA(), 1);
  EXPECT_EQ(joined->HashB(), 0);
  for (int v = 0; v < 30; v++) {
    EXPECT_EQ(joined->RootEntry(v).count, 1) << v;
    EXPECT_EQ(joined->RootEntry(v).status, candidate) << v;
    EXPECT_EQ(joined->RootEntry(v).child, nullptr) << v;
  }
  EXPECT_TRUE(summary._validateCalls.empty());
}

TEST_F(JoinCCTest, RootArrayEndsWithTheLastValueOfAttr) {
  TreePtr old = MakeTree(40, {{31, 32}, {31, 33}}, 0, negBorder);
  int numNewCands = 0;
  TreePtr joined(old->JoinCC(numNewCands, summary, 1, 0));
  ASSERT_EQ(joined->NumItems(), 40);
  for (int v = 0; v < 40; v++) {
    const bool ofAttr = v >= 30;
    EXPECT_EQ(joined->RootEntry(v).count, ofAttr ? 1 : 0) << v;
  }
  EXPECT_EQ(numNewCands, 1);
  EXPECT_EQ(Snapshot(*joined), StoredCandidates({{31, 32, 33}}));
  ASSERT_EQ(summary._validateCalls.size(), 1u);
  EXPECT_EQ(summary._validateCalls[0].attr, 1);
  EXPECT_EQ(summary._validateCalls[0].thruAttr, 0);
}

struct JoinCase {
  const char* name;
  std::vector<Itemset> frontier;
  std::vector<Itemset> stored;          // candidates in the new tree
  int formed;                           // growth of numNewCands
  std::vector<Itemset> validatedSet1;   // set1 of each validation, in order
  std::vector<Itemset> validatedSet2;
  bool reject;                          // ValidateCluster answers false
};

bool RejectAll(void*, const int*, int, const int*, int, int, int, int, int) {
  return false;
}

TEST_F(JoinCCTest, FormsAndStoresTheJoinedSets) {
  const JoinCase cases[] = {
      {"one pair", {{1, 2, 5}, {1, 2, 7}}, {{1, 2, 5, 7}}, 1,
       {{1, 2, 5}}, {{1, 2, 7}}, false},
      {"two values differ", {{1, 2, 5}, {1, 3, 7}}, {}, 0, {}, {}, false},
      {"triple formed three times",
       {{1, 2}, {1, 3}, {2, 3}}, {{1, 2, 3}}, 3,
       {{1, 2}, {1, 2}, {1, 3}}, {{1, 3}, {2, 3}, {2, 3}}, false},
      // 21 sits in bucket 1 and 2 in bucket 2: {1, 21} goes first.
      {"bucket order", {{1, 2}, {1, 21}}, {{1, 2, 21}}, 1,
       {{1, 21}}, {{1, 2}}, false},
      // Root entry 2, the second value of {1, 2}, is still searched.
      {"partner at the second value", {{1, 2}, {2, 9}}, {{1, 2, 9}}, 1,
       {{1, 2}}, {{2, 9}}, false},
      {"partner beginning higher", {{1, 2}, {3, 4}, {5, 6}}, {}, 0, {}, {},
       false},
      {"rejected", {{1, 2, 5}, {1, 2, 7}}, {}, 0, {{1, 2, 5}}, {{1, 2, 7}},
       true},
      {"first and last values of attr", {{0, 29}, {0, 28}, {28, 29}},
       {{0, 28, 29}}, 3, {{0, 28}, {0, 28}, {0, 29}},
       {{0, 29}, {28, 29}, {28, 29}}, false},
  };
  for (const JoinCase& c : cases) {
    SummarizedInfo s(2, kDomSizes);
    if (c.reject) s._validate = RejectAll;
    TreePtr old = MakeTree(30, c.frontier, 0, negBorder);
    int numNewCands = 10;
    TreePtr joined(old->JoinCC(numNewCands, s, 0, 1));
    EXPECT_EQ(CheckTree(*joined), "") << c.name;
    EXPECT_EQ(numNewCands, 10 + c.formed) << c.name;
    EXPECT_EQ(Snapshot(*joined), StoredCandidates(c.stored)) << c.name;
    std::vector<Itemset> set1s;
    std::vector<Itemset> set2s;
    for (const ValidateClusterCall& call : s._validateCalls) {
      set1s.push_back(call.set1);
      set2s.push_back(call.set2);
    }
    EXPECT_EQ(Show(set1s), Show(c.validatedSet1)) << c.name;
    EXPECT_EQ(Show(set2s), Show(c.validatedSet2)) << c.name;
    for (const Itemset& f : c.frontier)
      EXPECT_EQ(Snapshot(*old)[f], CountStatus(0, candidate))
          << c.name << ": " << Join(f) << " must end processed";
    // Root entries of the stored candidates' first values read negBorder.
    for (const Itemset& cand : c.stored)
      EXPECT_EQ(joined->RootEntry(cand[0]).status, negBorder) << c.name;
  }
}

TEST_F(JoinCCTest, PassesTheDifferingValuesToValidateCluster) {
  TreePtr old = MakeTree(30, {{1, 2}, {1, 3}, {2, 3}}, 0, negBorder);
  int numNewCands = 0;
  TreePtr joined(old->JoinCC(numNewCands, summary, 0, 1));
  const int expected[3][2] = {{2, 3}, {1, 3}, {1, 2}};
  ASSERT_EQ(summary._validateCalls.size(), 3u);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(summary._validateCalls[k].element1, expected[k][0]) << k;
    EXPECT_EQ(summary._validateCalls[k].element2, expected[k][1]) << k;
    EXPECT_EQ(summary._validateCalls[k].attr, 0);
    EXPECT_EQ(summary._validateCalls[k].thruAttr, 1);
  }
}

TEST_F(JoinCCTest, SecondJoinOfTheSameTreeFormsNothing) {
  TreePtr old = MakeTree(30, {{1, 2, 5}, {1, 2, 7}}, 0, negBorder);
  int numNewCands = 0;
  TreePtr first(old->JoinCC(numNewCands, summary, 0, 1));
  ASSERT_EQ(numNewCands, 1);
  TreePtr second(old->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(numNewCands, 1);
  EXPECT_TRUE(Snapshot(*second).empty());
  EXPECT_EQ(summary._validateCalls.size(), 1u);
}

TEST_F(JoinCCTest, JoinedTreeFeedsTheNextJoin) {
  std::vector<Itemset> pairs;
  for (int i = 1; i <= 4; i++)
    for (int j = i + 1; j <= 4; j++) pairs.push_back({i, j});
  TreePtr level2 = MakeTree(30, pairs, 0, negBorder);
  int numNewCands = 0;
  TreePtr level3(level2->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(Snapshot(*level3),
            StoredCandidates({{1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}}));
  numNewCands = 0;
  TreePtr level4(level3->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_GT(numNewCands, 0);
  EXPECT_EQ(Snapshot(*level4), StoredCandidates({{1, 2, 3, 4}}));
  numNewCands = 0;
  TreePtr level5(level4->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(numNewCands, 0);
  EXPECT_TRUE(Snapshot(*level5).empty());
}

TEST_F(JoinCCTest, GrowingBucketsPrintNothing) {
  // {0, 1} joins with 24 sets {0, 1 + 20m}: the bucket of 1 under {0, 1} in
  // the new tree outgrows its 20 slots.
  std::vector<Itemset> frontier;
  for (int m = 0; m <= 24; m++) frontier.push_back({0, 1 + 20 * m});
  const int domSizes[] = {500};
  SummarizedInfo s(1, domSizes);
  TreePtr old = MakeTree(500, frontier, 0, negBorder);
  SetGrowthMessage(true);
  testing::internal::CaptureStdout();
  int numNewCands = 0;
  TreePtr joined(old->JoinCC(numNewCands, s, 0, 1));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_FALSE(GrowthMessage());
  EXPECT_GE(numNewCands, 24);
  EXPECT_EQ(CheckTree(*joined), "");
}

// One frontier set meeting n partners: every candidate is kept, past the
// first buffer of MAX_NUMCANDS entries.
TEST(JoinCCBuffer, KeepsEveryCandidateOfOneFrontierSet) {
  const int partnerCounts[] = {MAX_NUMCANDS - 1, MAX_NUMCANDS,
                               MAX_NUMCANDS + 1, 2 * MAX_NUMCANDS + 1};
  for (int n : partnerCounts) {
    // Values 0 to n - 1 belong to another attribute; attr 1 is {n, n + 1}.
    const int domSizes[] = {n, 2};
    SummarizedInfo s(2, domSizes);
    std::vector<Itemset> sets{{n, n + 1}};
    for (int x = 0; x < n; x++) sets.push_back({x, n + 1});
    TreePtr old = MakeTree(n + 2, sets, 0, negBorder);
    int numNewCands = 0;
    TreePtr joined(old->JoinCC(numNewCands, s, 1, 0));
    EXPECT_EQ(numNewCands, n) << n;
    int stored = 0;
    bool all = true;
    for (const auto& e : Snapshot(*joined)) {
      if (e.first.size() != 3) continue;
      stored++;
      all = all && e.first[1] == n && e.first[2] == n + 1 &&
            e.second == CountStatus(1, negBorder);
    }
    EXPECT_EQ(stored, n) << n;
    EXPECT_TRUE(all) << n;
    EXPECT_EQ(static_cast<int>(s._validateCalls.size()), n) << n;
  }
}

TEST(JoinCCDeathTest, FrontierSetWithAChildIsAnAssertion) {
  const int domSizes[] = {30};
  SummarizedInfo s(1, domSizes);
  TreePtr old = MakeTree(30, {{1, 2}, {1, 2, 3}}, 0, negBorder);
  ASSERT_EQ(FindNode(*old, {1, 2})->status, negBorder);
  ASSERT_NE(FindNode(*old, {1, 2})->child, nullptr);
  int numNewCands = 0;
  EXPECT_DEATH(delete old->JoinCC(numNewCands, s, 0, 1),
               std::string(kAssertion) + " `node.child == nullptr'");
}

}  // namespace
