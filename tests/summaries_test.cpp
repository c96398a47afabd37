/*
 * Checks the joining, extending, counting and graph-feeding operations of PrefixTree, plus the two
 * set helpers ImmediateSubset and SubsetJoinCC, against small worked examples. A typical test
 * builds a tree with MakeTree, runs one operation, and compares a Snapshot of the tree with the
 * expected counts and statuses. SummarizedInfo, ThruAttrClusters and Graph record the calls they
 * receive, so tests also check which sets were passed and in what order. Their _validate and
 * _extend hooks let a test choose the answers. Recorded calls pile up in these objects, which is
 * why table-driven tests create new ones for each case.
 */
#include <gtest/gtest.h>

#include <iostream>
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

// JoinCC returns a raw pointer to a new tree that the caller must delete, so tests wrap the result
// in this type at once.
typedef std::unique_ptr<PrefixTree> TreePtr;
// The count comes first, then the PrefixNodeStatus cast to int.
typedef std::pair<int, int> CountStatus;
typedef std::map<Itemset, CountStatus> Contents;

// Start of the pattern that death tests match against the failure output. The number after the
// colon is left open, so moving an assertion within its source does not break the tests.
const char kAssertion[] = "PT/PrefixTree\\.summaries:[0-9]+: failed assertion";

Set MakeSet(const Itemset& items) {
  return Set(static_cast<int>(items.size()), items.data());
}

// The itemsets of two or more items, or every entry with roots set.
Contents Snapshot(const PrefixTree& tree, bool roots = false) {
  Contents out;
  // One-item sets are the root entries. A joined tree has one for each value of its attribute, so
  // leaving them out by default lets a join result be compared directly with StoredCandidates.
  for (const auto& e : TreeItemsets(tree))
    if (roots || e.first.size() >= 2)
      out[e.first] = {e.second.count, static_cast<int>(e.second.status)};
  return out;
}

// A tree built as the clustering library builds its trees, holding sets
// inserted with the given count and status (inner nodes become candidate).
TreePtr MakeTree(int numItems, const std::vector<Itemset>& sets, int count,
                 PrefixNodeStatus status) {
  // The values 20, 1 and 0 show up again as HashH, HashA and HashB in the join tests. With them an
  // item falls in bucket item mod 20, so 1, 21 and 41 share bucket 1. Many expected orders below
  // rest on this.
  TreePtr t(new PrefixTree(numItems, nullptr, 0, 20, 1, 0));
  for (const Itemset& items : sets) {
    Set s = MakeSet(items);
    t->insert(s, count, status);
  }
  return t;
}

// Indexes the root array with the first item, then goes down one level per further item through
// child, bucket and array. The items must not be empty and the first must lie within the root
// array. A missing deeper node gives nullptr, and callers that use the result directly must ask
// for a stored set.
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
  // For {1, 2, 5, 7} this adds {1, 2} and {1, 2, 5}. Since insert keeps an existing entry,
  // prefixes shared by several candidates do no harm.
  for (const Itemset& c : cands)
    for (size_t n = 2; n < c.size(); n++)
      out.insert({Itemset(c.begin(), c.begin() + n), {1, candidate}});
  // Runs after the prefixes so that it overwrites them: a set that is both a candidate and the
  // prefix of a longer one ends as negBorder.
  for (const Itemset& c : cands) out[c] = {1, negBorder};
  return out;
}

// Turns a list into one string with its order kept, so a single comparison covers both content and
// order and a failure prints readable sets.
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
    // -1 is expected whenever super is not sub plus exactly one value. For {1, 4} and {1, 2, 3}
    // the sizes fit, but once 2 is passed over, 4 still differs from 3.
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
    // The value of set1 that set2 lacks, while element2 is the value of set2 that set1 lacks. The
    // position does not matter: {1, 3} and {2, 3} share 3 and give 1 and 2.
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
    // The call works on copies, so the arrays it leaves behind can be compared with the untouched
    // originals in the case.
    Itemset set1 = c.set1;
    Itemset set2 = c.set2;
    // 99 occurs in no case, so the -1 expected on a refused join shows that the call writes both
    // outputs on failure too.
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
class JoinCCTest : public testing::Test {
 protected:
  JoinCCTest() : summary(2, kDomSizes) {}
  // Values are numbered through the attributes, so sizes 30 and 10 give attribute 1 the values 30
  // to 39.
  static constexpr int kDomSizes[2] = {30, 10};
  SummarizedInfo summary;
};
// Before C++17 a static constexpr array that is passed as a pointer needs this definition outside
// the class, or linking fails.
constexpr int JoinCCTest::kDomSizes[2];

TEST_F(JoinCCTest, TreeWithoutFrontierSetsGivesOnlyTheRootEntries) {
  // Both sets are candidate. A join starts only from negBorder sets, so there is nothing to join
  // here.
  TreePtr old = MakeTree(40, {{1, 2}, {3, 4, 5}}, 0, candidate);
  // A non-zero start shows that JoinCC adds to the caller's counter and does not reset it.
  int numNewCands = 7;
  TreePtr joined(old->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(numNewCands, 7);
  // The old tree has 40 root entries, but the new root array stops after value 29, the last one of
  // attribute 0.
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
    // The array still begins at value 0, so the 30 entries of attribute 0 exist but keep count 0.
    // Only 30 to 39 are preset to 1.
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
  // Counts accepted joins, not stored sets. A triple reached from three pairs adds 3 but is stored
  // once, and a rejected join adds nothing although it was validated.
  int formed;                           // growth of numNewCands
  std::vector<Itemset> validatedSet1;   // set1 of each validation, in order
  std::vector<Itemset> validatedSet2;
  bool reject;                          // ValidateCluster answers false
};

// Installed as the _validate hook. The call is still recorded in _validateCalls, so the rejected
// case can list its validated pair while expecting no stored set.
bool RejectAll(void*, const int*, int, const int*, int, int, int, int, int) {
  return false;
}

TEST_F(JoinCCTest, FormsAndStoresTheJoinedSets) {
  // In the triple case {1, 2} meets {1, 3} and {2, 3}, then {1, 3} meets {2, 3}, and each union is
  // {1, 2, 3}. A set that has had its turn is no longer a partner, so no pair is tried twice. In
  // the last case 28 falls in bucket 8 and 29 in bucket 9, so {0, 28} takes its turn before {0,
  // 29} although it was inserted later.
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
      // {1, 2} and {1, 3} begin stored candidates: both are skipped, so
      // their own pair is never tried.
      {"skipped sets lose their pairs", {{1, 2}, {1, 3}, {1, 21}},
       {{1, 2, 21}, {1, 3, 21}}, 2, {{1, 21}, {1, 21}}, {{1, 2}, {1, 3}},
       false},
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
    // A join changes its source tree: each frontier set, whether joined, skipped or left without a
    // partner, goes from negBorder to candidate and keeps its count.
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
  // The first number is the value only set1 has, the second the value only set2 has. {1, 2} with
  // {1, 3} gives 2 and 3, {1, 2} with {2, 3} gives 1 and 3, and {1, 3} with {2, 3} gives 1 and 2.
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
  // The first join turned both frontier sets into candidate, so this one finds none, validates
  // nothing and leaves the counter at 1.
  TreePtr second(old->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(numNewCands, 1);
  EXPECT_TRUE(Snapshot(*second).empty());
  EXPECT_EQ(summary._validateCalls.size(), 1u);
}

TEST_F(JoinCCTest, JoinedTreeFeedsTheNextJoin) {
  std::vector<Itemset> pairs;
  // Builds the six pairs over the values 1 to 4, from which all four triples and then the single
  // set of four can be formed.
  for (int i = 1; i <= 4; i++)
    for (int j = i + 1; j <= 4; j++) pairs.push_back({i, j});
  TreePtr level2 = MakeTree(30, pairs, 0, negBorder);
  int numNewCands = 0;
  // The new triples are stored as negBorder and their prefixes as candidate, so the triples alone
  // are the frontier of the next join.
  TreePtr level3(level2->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(Snapshot(*level3),
            StoredCandidates({{1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}}));
  numNewCands = 0;
  TreePtr level4(level3->JoinCC(numNewCands, summary, 0, 1));
  // The same set of four can be formed from several pairs of triples, so only growth is checked
  // here and the stored result on the next line.
  EXPECT_GT(numNewCands, 0);
  EXPECT_EQ(Snapshot(*level4), StoredCandidates({{1, 2, 3, 4}}));
  numNewCands = 0;
  TreePtr level5(level4->JoinCC(numNewCands, summary, 0, 1));
  EXPECT_EQ(numNewCands, 0);
  EXPECT_TRUE(Snapshot(*level5).empty());
}

TEST_F(JoinCCTest, GrowingBucketsReportWhereTheSourceTreeDoes) {
  // {0, 1} joins with 24 sets {0, 1 + 20m}: the bucket of 1 under {0, 1} in
  // the new tree outgrows its 20 slots.
  std::vector<Itemset> frontier;
  // Gives 25 sets from {0, 1} to {0, 481}. All second values fall in bucket 1, and the largest
  // stays below the 500 values of the attribute.
  for (int m = 0; m <= 24; m++) frontier.push_back({0, 1 + 20 * m});
  const int domSizes[] = {500};
  SummarizedInfo s(1, domSizes);
  // The joined tree reports its growth to the log of the tree it comes
  // from, and only there.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "with a log" : "without a log");
    TreePtr old = MakeTree(500, frontier, 0, negBorder);
    std::ostringstream log;
    // Set once the tree is built, so that filling the old tree's own bucket with 25 entries leaves
    // no text in this log.
    old->SetGrowthLog(on ? &log : nullptr);
    testing::internal::CaptureStdout();
    int numNewCands = 0;
    TreePtr joined(old->JoinCC(numNewCands, s, 0, 1));
    // Capturing redirects the output descriptor, so text still held in the stream buffer would be
    // missed without this flush.
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.str(), on ? " Growing the prefix node array 20\n" : "");
    EXPECT_EQ(joined->GrowthLog(), old->GrowthLog());
    // {0, 1} alone meets 24 partners. Later frontier sets can form more, so only the lower bound
    // is checked.
    EXPECT_GE(numNewCands, 24);
    EXPECT_EQ(CheckTree(*joined), "");
  }
}

// One frontier set meeting n partners: every candidate is kept, past the
// first buffer of MAX_NUMCANDS entries.
TEST(JoinCCBuffer, KeepsEveryCandidateOfOneFrontierSet) {
  // The sizes lie just below, at and just above one full buffer, and then past a second one.
  const int partnerCounts[] = {MAX_NUMCANDS - 1, MAX_NUMCANDS,
                               MAX_NUMCANDS + 1, 2 * MAX_NUMCANDS + 1};
  for (int n : partnerCounts) {
    // Values 0 to n - 1 belong to another attribute; attr 1 is {n, n + 1}.
    const int domSizes[] = {n, 2};
    SummarizedInfo s(2, domSizes);
    std::vector<Itemset> sets{{n, n + 1}};
    // Each {x, n + 1} shares n + 1 with {n, n + 1}, which gives {x, n, n + 1}. These sets begin
    // below the first value of attribute 1, so they serve as partners only. If they were joined
    // with each other, the counter would exceed n.
    for (int x = 0; x < n; x++) sets.push_back({x, n + 1});
    TreePtr old = MakeTree(n + 2, sets, 0, negBorder);
    int numNewCands = 0;
    TreePtr joined(old->JoinCC(numNewCands, s, 1, 0));
    EXPECT_EQ(numNewCands, n) << n;
    int stored = 0;
    bool all = true;
    for (const auto& e : Snapshot(*joined)) {
      // Skips the prefixes {x, n}, which the new tree holds as inner nodes.
      if (e.first.size() != 3) continue;
      stored++;
      // The first item needs no check: the keys are distinct and agree in their last two items, so
      // n of them must have n different first values.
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
  // Inserting {1, 2, 3} after {1, 2} gives the frontier node a child while its status stays
  // negBorder. The two checks below confirm this state, so that the death is known to come from
  // it.
  TreePtr old = MakeTree(30, {{1, 2}, {1, 2, 3}}, 0, negBorder);
  ASSERT_EQ(FindNode(*old, {1, 2})->status, negBorder);
  ASSERT_NE(FindNode(*old, {1, 2})->child, nullptr);
  int numNewCands = 0;
  // The statement runs in a child process, so the tree here is unchanged. The delete frees the
  // result should the join return after all.
  EXPECT_DEATH(delete old->JoinCC(numNewCands, s, 0, 1),
               std::string(kAssertion) + " `node.child == nullptr'");
}

// ---- ExtendDistSets -----------------------------------------------------------

// What the library answers for each distinguishing set: the cluster index
// (negative: none) and the strength it sets. Sets not listed get -1 and
// leave the strength alone.
struct ExtendPlan {
  std::map<Itemset, std::pair<int, int>> answers;
};

// The context is the ExtendPlan that the test stored in _extendContext. strength is passed in and
// out: for a set not in the plan it keeps the value it came with, and OneStrengthVariablePerArray
// depends on that.
int AnswerFromPlan(void* context, ThruAttrClusters&, SummarizedInfo&, int, int,
                   Set& distSet, int& strength) {
  const ExtendPlan* plan = static_cast<ExtendPlan*>(context);
  Itemset d;
  for (int k = 0; k < distSet.size(); k++) d.push_back(distSet.elements(k));
  auto it = plan->answers.find(d);
  if (it == plan->answers.end()) return -1;
  strength = it->second.second;
  return it->second.first;
}

// Hands the new array over to clusters and returns its index, which a plan can then give as its
// answer.
int AddCluster(ThruAttrClusters& clusters, const Itemset& values) {
  OneDArray* cluster = new OneDArray(static_cast<int>(values.size()));
  for (int v : values) cluster->Append(v);
  return clusters.AddCluster(cluster);
}

std::vector<Itemset> ExtendedSets(const ThruAttrClusters& clusters) {
  std::vector<Itemset> out;
  for (const ExtendDistSetCall& call : clusters._extendCalls)
    out.push_back(call.distSet);
  return out;
}

// Counts of the entries that changed; statuses must not change.
std::map<Itemset, int> ChangedCounts(const Contents& before,
                                     const Contents& after) {
  std::map<Itemset, int> out;
  for (const auto& e : after) {
    auto it = before.find(e.first);
    EXPECT_TRUE(it != before.end()) << Join(e.first) << " appeared";
    // The expectation above does not end the function, so this keeps the missing entry from being
    // dereferenced.
    if (it == before.end()) continue;
    EXPECT_EQ(e.second.second, it->second.second) << Join(e.first);
    if (e.second.first != it->second.first) out[e.first] = e.second.first;
  }
  // Every entry of after was looked up in before, so equal sizes also rule out entries that
  // vanished.
  EXPECT_EQ(before.size(), after.size());
  return out;
}

class ExtendDistSetsTest : public ::testing::Test {
 protected:
  ExtendDistSetsTest() : summary(2, kDomSizes), clusters(2) {
    clusters._extend = AnswerFromPlan;
    // The hook gets the address of the member, so answers a test adds later are seen by the next
    // walk.
    clusters._extendContext = &plan;
  }
  static constexpr int kDomSizes[2] = {30, 10};
  SummarizedInfo summary;
  ThruAttrClusters clusters;
  ExtendPlan plan;
};
constexpr int ExtendDistSetsTest::kDomSizes[2];

struct ExtendCase {
  const char* name;
  std::vector<Itemset> leaves;          // inserted in this order, count 0
  std::map<Itemset, int> initial;       // counts set before the walk
  // Position i here becomes cluster index i, because the clusters are added in this order. The
  // first number of an answer refers to it.
  std::vector<Itemset> clusterValues;   // cluster i
  std::map<Itemset, std::pair<int, int>> answers;
  std::vector<Itemset> extended;        // distinguishing sets, in call order
  // A root entry gains the strength of each cluster holding its value, while a longer stored set
  // gains 1 for each cluster containing it. With clusters {1, 2, 3} of strength 1 and {2, 3, 4} of
  // strength 5, value 2 ends at 6 and {2, 3} at 2.
  std::map<Itemset, int> changed;       // counts after the walk
};

TEST(ExtendDistSets, ExtendsUncoveredLeavesAndCountsTheirClusters) {
  // In the first case {3, 5} is answered with cluster {3, 5, 7} and strength 4. Roots 3, 5 and 7
  // gain 4, and {3, 5} and {3, 7} gain 1. {3, 7} now has a count above zero and is passed over,
  // while {4, 8} is still at zero and is tried, but has no answer.
  const ExtendCase cases[] = {
      {"cluster with strength",
       {{3, 5}, {3, 7}, {4, 8}}, {}, {{3, 5, 7}}, {{{3, 5}, {0, 4}}},
       {{3, 5}, {4, 8}},  // {3, 7} is covered by then
       {{{3}, 4}, {{5}, 4}, {{7}, 4}, {{3, 5}, 1}, {{3, 7}, 1}}},
      {"negative index", {{3, 5}}, {}, {{3, 5}}, {{{3, 5}, {-1, 4}}},
       {{3, 5}}, {}},
      {"leaf counted before", {{3, 5}, {3, 7}}, {{{3, 5}, 2}}, {{3, 7}},
       {{{3, 7}, {0, 1}}}, {{3, 7}}, {{{3}, 1}, {{7}, 1}, {{3, 7}, 1}}},
      {"inner node is no distinguishing set",
       {{3, 5, 7}, {5, 7}}, {}, {{3, 5, 7}}, {{{3, 5, 7}, {0, 2}}},
       {{3, 5, 7}},
       {{{3}, 2}, {{5}, 2}, {{7}, 2}, {{3, 5}, 1}, {{3, 5, 7}, 1},
        {{5, 7}, 1}}},
      {"cluster values beyond the stored sets", {{3, 5}}, {},
       {{1, 3, 5, 9}}, {{{3, 5}, {0, 3}}}, {{3, 5}},
       {{{1}, 3}, {{3}, 3}, {{5}, 3}, {{9}, 3}, {{3, 5}, 1}}},
      {"roots gain every strength, sets one per cluster",
       {{1, 2}, {2, 3}, {3, 4}}, {}, {{1, 2, 3}, {2, 3, 4}},
       {{{1, 2}, {0, 1}}, {{3, 4}, {1, 5}}}, {{1, 2}, {3, 4}},
       {{{1}, 1}, {{2}, 6}, {{3}, 6}, {{4}, 5}, {{1, 2}, 1}, {{2, 3}, 2},
        {{3, 4}, 1}}},
      {"one cluster for two leaves", {{2, 4}, {6, 8}}, {}, {{2, 4, 6, 8}},
       {{{2, 4}, {0, 1}}, {{6, 8}, {0, 1}}}, {{2, 4}},
       {{{2}, 1}, {{4}, 1}, {{6}, 1}, {{8}, 1}, {{2, 4}, 1}, {{6, 8}, 1}}},
  };
  for (const ExtendCase& c : cases) {
    const int domSizes[] = {10, 5};
    SummarizedInfo summary(2, domSizes);
    ThruAttrClusters clusters(1);
    ExtendPlan plan{c.answers};
    clusters._extend = AnswerFromPlan;
    clusters._extendContext = &plan;
    for (const Itemset& values : c.clusterValues) AddCluster(clusters, values);
    TreePtr t = MakeTree(10, c.leaves, 0, candidate);
    for (const auto& e : c.initial) FindNode(*t, e.first)->count = e.second;
    // Taken after the initial counts are set, so only what the walk itself changes is reported.
    const Contents before = Snapshot(*t, true);
    t->ExtendDistSets(summary, 0, 1, clusters);
    EXPECT_EQ(Show(ExtendedSets(clusters)), Show(c.extended)) << c.name;
    EXPECT_EQ(ChangedCounts(before, Snapshot(*t, true)), c.changed) << c.name;
    for (const ExtendDistSetCall& call : clusters._extendCalls) {
      EXPECT_EQ(call.attr, 0) << c.name;
      EXPECT_EQ(call.thruAttr, 1) << c.name;
    }
  }
}

TEST_F(ExtendDistSetsTest, OneStrengthVariablePerArray) {
  // 5 and 25 share bucket 5 under root 3; {4, 6} is in another array.
  TreePtr t = MakeTree(30, {{3, 5}, {3, 25}, {4, 6}}, 0, candidate);
  // The negative index leaves all counts alone, yet the strength of 4 stays in the variable. The
  // next set of the same array receives it, while {4, 6} in another array starts from 0 again.
  plan.answers[{3, 5}] = {-1, 4};
  t->ExtendDistSets(summary, 0, 1, clusters);
  ASSERT_EQ(clusters._extendCalls.size(), 3u);
  EXPECT_EQ(clusters._extendCalls[0].strengthIn, 0);
  EXPECT_EQ(clusters._extendCalls[1].distSet, Itemset({3, 25}));
  EXPECT_EQ(clusters._extendCalls[1].strengthIn, 4);
  EXPECT_EQ(clusters._extendCalls[2].strengthIn, 0);
}

TEST_F(ExtendDistSetsTest, TreeDeeperThanFifteenLevels) {
  Itemset deep;
  for (int v = 0; v < 20; v++) deep.push_back(v);
  TreePtr t = MakeTree(30, {deep}, 0, candidate);
  // The plan is still empty, so the leaf keeps count 0 and the second walk tries it again. Only
  // the full set of 20 is a leaf, hence one call per walk.
  t->ExtendDistSets(summary, 0, 1, clusters);  // nothing extended yet
  ASSERT_EQ(clusters._extendCalls.size(), 1u);
  EXPECT_EQ(clusters._extendCalls[0].distSet, deep);
  plan.answers[deep] = {AddCluster(clusters, deep), 2};
  t->ExtendDistSets(summary, 0, 1, clusters);
  ASSERT_EQ(clusters._extendCalls.size(), 2u);
  for (const auto& e : Snapshot(*t, true)) {
    const bool root = e.first.size() == 1;
    // Roots 20 to 29 lie outside the cluster and stay at 0. Roots 0 to 19 gain the strength 2, and
    // each longer prefix gains 1.
    const int expected = e.first[0] >= 20 ? 0 : root ? 2 : 1;
    EXPECT_EQ(e.second.first, expected) << Join(e.first);
  }
}

TEST_F(ExtendDistSetsTest, WalksOnlyBelowRootEntries) {
  TreePtr t = MakeTree(30, {{2, 3}}, 0, candidate);
  // With count 0 and no child this entry would pass for an uncovered leaf if the walk looked at
  // the root array itself.
  t->RootEntry(7).count = 0;  // a root entry alone is no distinguishing set
  t->ExtendDistSets(summary, 0, 1, clusters);
  EXPECT_EQ(Show(ExtendedSets(clusters)), Show({{2, 3}}));
}

TEST(ExtendDistSetsDeathTest, BrokenClustersAreAssertions) {
  const int domSizes[] = {10};
  SummarizedInfo summary(1, domSizes);
  struct Case {
    const char* name;
    Itemset values;
    int index;
    const char* expr;
  };
  // The second case has one cluster, so index 1 is just past the end. In the third, 12 does not
  // fit a root array of 10 entries. The last field is a regular expression, so its parentheses are
  // escaped.
  const Case cases[] = {
      {"repeated value", {3, 5}, 0, "distinct"},
      {"index past the clusters", {3, 5}, 1, "idx < clusterSet._numClusters"},
      {"value past the root array", {3, 5, 12}, 0,
       "v >= 0 && v < pt->NumItems\\(\\)"},
  };
  for (const Case& c : cases) {
    ThruAttrClusters clusters(1);
    AddCluster(clusters, c.values);
    if (std::string(c.name) == "repeated value")
      clusters._nodeIds[0]->_arr[1] = 3;
    ExtendPlan plan;
    plan.answers[{3, 5}] = {c.index, 1};
    clusters._extend = AnswerFromPlan;
    clusters._extendContext = &plan;
    TreePtr t = MakeTree(10, {{3, 5}}, 0, candidate);
    EXPECT_DEATH(t->ExtendDistSets(summary, 0, 1, clusters),
                 std::string(kAssertion) + " `" + c.expr + "'")
        << c.name;
  }
}

// ---- IncrementClusterCounts -----------------------------------------------------

// Final clusters per attribute (values are the tuple's values), numbered
// consecutively from 0.
std::unique_ptr<ClusterColln> MakeColln(
    const std::vector<std::vector<Itemset>>& perAttr) {
  std::unique_ptr<ClusterColln> colln(
      new ClusterColln(static_cast<int>(perAttr.size())));
  for (size_t a = 0; a < perAttr.size(); a++)
    for (const Itemset& values : perAttr[a])
      AddCluster(colln->Attr(static_cast<int>(a)).FinalClusters(), values);
  // Must follow the additions, because each attribute's first number depends on how many clusters
  // the attributes before it have.
  colln->NumberClusters();
  return colln;
}

// Two attributes: values 0-2 in clusters 0 {0, 1} and 1 {2}; values 3-5 in
// clusters 2 {3} and 3 {4, 5}.
const std::vector<std::vector<Itemset>> kTwoAttrs = {{{0, 1}, {2}},
                                                     {{3}, {4, 5}}};
// Three attributes: the two above and values 6-7 in clusters 4 {6} and 5
// {7}.
const std::vector<std::vector<Itemset>> kThreeAttrs = {
    {{0, 1}, {2}}, {{3}, {4, 5}}, {{6}, {7}}};

struct CountCase {
  const char* name;
  bool threeAttrs;
  bool subspace;
  // The attribute whose clusters the root level stands for. With 1 the tuple {2, 4, 7} is matched
  // from its second value on, so root 3 is counted first.
  int baseAttrVal;
  // These are sets of cluster numbers, not of tuple values, and so are the keys of changed.
  std::vector<Itemset> paths;
  std::vector<int> rootsWithChild;  // given a child holding item 19
  Itemset tuple;
  int times;
  std::map<Itemset, int> changed;
};

TEST(IncrementClusterCounts, CountsTheCombinationsHoldingTheTuple) {
  // For the tuple {2, 4}, value 2 is in cluster 1 and 4 in cluster 3, so {1} and {1, 3} gain 1 and
  // {0, 2} gains nothing. Full counting takes one cluster per attribute in turn. Subspace counting
  // may start at a later attribute or skip some, so {1, 5} and {3, 5} count as well. In both, a
  // root entry without a child gains nothing.
  const CountCase cases[] = {
      {"full: clusters 1 and 3", false, false, 0, {{0, 2}, {1, 3}}, {},
       {2, 4}, 1, {{{1}, 1}, {{1, 3}, 1}}},
      {"full: clusters 0 and 2", false, false, 0, {{0, 2}, {1, 3}}, {},
       {0, 3}, 1, {{{0}, 1}, {{0, 2}, 1}}},
      {"full: second value in no stored cluster", false, false, 0,
       {{0, 2}, {1, 3}}, {}, {2, 3}, 1, {{{1}, 1}}},
      {"full: counts add up over tuples", false, false, 0, {{1, 3}}, {},
       {2, 5}, 3, {{{1}, 3}, {{1, 3}, 3}}},
      {"full: root entry without a child", false, false, 0, {{0, 2}}, {},
       {2, 4}, 1, {}},
      {"full: value in no cluster", false, false, 0, {{0, 2}, {1, 3}}, {},
       {9, 9}, 1, {}},
      {"full: tree starting at attribute 1", true, false, 1,
       {{3, 5}, {2, 4}, {3, 4}}, {}, {2, 4, 7}, 1, {{{3}, 1}, {{3, 5}, 1}}},
      {"subspace: two attributes", false, true, 0, {{1, 3}}, {3}, {2, 4}, 1,
       {{{1}, 1}, {{1, 3}, 1}, {{3}, 1}}},
      {"subspace: root entry without a child", false, true, 0, {{1, 3}}, {},
       {2, 4}, 1, {{{1}, 1}, {{1, 3}, 1}}},
      {"subspace: value in no cluster", false, true, 0, {{1, 3}}, {3},
       {9, 9}, 1, {}},
      {"subspace: attributes skipped", true, true, 0,
       {{1, 5}, {1, 3, 5}, {3, 5}, {0, 5}, {1, 2}}, {5}, {2, 4, 7}, 1,
       {{{1}, 1}, {{1, 5}, 1}, {{1, 3}, 1}, {{1, 3, 5}, 1}, {{3}, 1},
        {{3, 5}, 1}, {{5}, 1}}},
  };
  for (const CountCase& c : cases) {
    std::unique_ptr<ClusterColln> colln =
        MakeColln(c.threeAttrs ? kThreeAttrs : kTwoAttrs);
    TreePtr t = MakeTree(20, c.paths, 0, candidate);
    for (int r : c.rootsWithChild) {
      // 19 is above every cluster number in use, so it gives the root entry a child without adding
      // a set that could be counted.
      Set s = MakeSet({r, 19});
      t->insert(s, 0, candidate);
    }
    const Contents before = Snapshot(*t, true);
    Set tuple = MakeSet(c.tuple);
    for (int k = 0; k < c.times; k++)
      t->IncrementClusterCounts(tuple, *colln, c.baseAttrVal, c.subspace);
    EXPECT_EQ(ChangedCounts(before, Snapshot(*t, true)), c.changed) << c.name;
  }
}

TEST(IncrementClusterCounts, ClusterNumbersOutsideAnAttributesRangeHoldNothing) {
  // Attribute 0 owns cluster numbers 0 and 1; attribute 1 (the last) owns
  // 2 only, though its range has no upper bound. Both attributes have a
  // cluster holding the value 0 or 1 of the tuple.
  std::unique_ptr<ClusterColln> colln = MakeColln({{{0}, {1}}, {{0, 1}}});
  // Value 1 of the tuple is in cluster 1 and value 0 is in cluster 2, so the only full combination
  // is {1, 2}. Roots 2 and item 4 are there to be looked at and refused.
  TreePtr t = MakeTree(5, {{2, 4}, {1, 2}, {1, 4}}, 0, candidate);
  Set tuple = MakeSet({1, 0});
  t->IncrementClusterCounts(tuple, *colln, 0, false);
  const Contents after = Snapshot(*t, true);
  EXPECT_EQ(after.at({2}).first, 0);  // cluster 2 is of attribute 1
  EXPECT_EQ(after.at({1}).first, 1);
  EXPECT_EQ(after.at({1, 2}).first, 1);
  EXPECT_EQ(after.at({1, 4}).first, 0);  // no cluster 4 in attribute 1
}

TEST(IncrementClusterCountsDeathTest, CallerErrorsAreAssertions) {
  TreePtr t = MakeTree(10, {{1, 3}}, 0, candidate);
  Set tuple = MakeSet({2, 4});
  std::unique_ptr<ClusterColln> unset(new ClusterColln(2));
  AddCluster(unset->Attr(0).FinalClusters(), {2});
  // Numbers attribute 0 by hand in place of NumberClusters, so that attribute 1 still has the base
  // -1 when the count reaches it.
  unset->Attr(0)._baseClusterNum = 0;  // attribute 1 stays unnumbered
  EXPECT_DEATH(t->IncrementClusterCounts(tuple, *unset, 0, false),
               std::string(kAssertion) + " `base != -1'");
  std::unique_ptr<ClusterColln> colln = MakeColln(kTwoAttrs);
  // Subspace counting covers all attributes from the first one, so any other start is refused.
  EXPECT_DEATH(t->IncrementClusterCounts(tuple, *colln, 1, true),
               std::string(kAssertion) + " `baseAttrVal == 0'");
}

// ---- UpdateGraphCC ----------------------------------------------------------------

std::vector<Itemset> FedSets(const Graph& g) {
  std::vector<Itemset> out;
  for (const UpdateSTIRRCall& call : g._updateCalls) out.push_back(call.tuple);
  return out;
}

TEST(UpdateGraphCC, FeedsCandidateAndMaximalItemsetsInWalkOrder) {
  TreePtr t = MakeTree(10, {{1, 2, 3, 4}, {1, 4, 5}}, 7, candidate);
  FindNode(*t, {1, 2})->count = 5;
  FindNode(*t, {1, 2, 3})->count = 3;
  // A maximal node is fed but not descended, which keeps {1, 2, 3, 4} out of the graph.
  FindNode(*t, {1, 2, 3})->status = maximal;
  // A negBorder node is neither fed nor descended, so {1, 4, 5} is not reached although it is
  // candidate.
  FindNode(*t, {1, 4})->status = negBorder;
  // Root entry 1 has a count and a fitting status, yet single items are not fed, so the 9 must not
  // show up below.
  t->SetItemCountStatus(1, 9, candidate);
  const Contents before = Snapshot(*t, true);
  Graph oldGraph;
  Graph newGraph;
  t->UpdateGraphCC(&oldGraph, &newGraph);
  ASSERT_EQ(oldGraph._updateCalls.size(), 2u);
  EXPECT_EQ(oldGraph._updateCalls[0].tuple, Itemset({1, 2}));
  EXPECT_EQ(oldGraph._updateCalls[0].count, 5);
  EXPECT_EQ(oldGraph._updateCalls[1].tuple, Itemset({1, 2, 3}));
  EXPECT_EQ(oldGraph._updateCalls[1].count, 3);
  for (const UpdateSTIRRCall& call : oldGraph._updateCalls)
    EXPECT_EQ(call.newGraph, &newGraph);
  EXPECT_TRUE(newGraph._updateCalls.empty());
  EXPECT_EQ(Snapshot(*t, true), before);
}

TEST(UpdateGraphCC, StatusDecidesWhatIsFedAndDescended) {
  struct Case {
    PrefixNodeStatus root;  // status of root entry 1
    PrefixNodeStatus node;  // status of {1, 2}, which has the child {1, 2, 3}
    std::vector<Itemset> fed;
  };
  // Below the root, candidate feeds and descends, maximal only feeds, negBorder and small stop the
  // walk, and the remaining three statuses descend without feeding. A root entry is only descended
  // or not, and there maximal lets the walk go on.
  const Case cases[] = {
      {candidate, candidate, {{1, 2}, {1, 2, 3}}},
      {candidate, maximal, {{1, 2}}},
      {candidate, negBorder, {}},
      {candidate, small, {}},
      {candidate, PRESENT_MAXIT, {{1, 2, 3}}},
      {candidate, ADJUSTED_LARGEIT, {{1, 2, 3}}},
      {candidate, UNADJUSTABLE_AS_YET, {{1, 2, 3}}},
      {maximal, candidate, {{1, 2}, {1, 2, 3}}},
      {PRESENT_LARGEIT, candidate, {{1, 2}, {1, 2, 3}}},
      {small, candidate, {}},
      {negBorder, candidate, {}},
  };
  for (const Case& c : cases) {
    TreePtr t = MakeTree(10, {{1, 2, 3}}, 1, candidate);
    t->SetItemCountStatus(1, 1, c.root);
    FindNode(*t, {1, 2})->status = c.node;
    Graph oldGraph;
    Graph newGraph;
    t->UpdateGraphCC(&oldGraph, &newGraph);
    EXPECT_EQ(Show(FedSets(oldGraph)), Show(c.fed))
        << "root " << c.root << ", node " << c.node;
  }
}

TEST(UpdateGraphCC, WalkOrderIsRootsThenBucketsThenArrays) {
  // Under root 1, items 21 and 41 share bucket 1 and item 2 is in bucket 2, so {1, 21} and {1, 41}
  // come before {1, 2} whatever the order of insertion.
  TreePtr t =
      MakeTree(30, {{2, 3}, {1, 2}, {1, 21}, {0, 5}, {1, 41}}, 1, candidate);
  Graph oldGraph;
  t->UpdateGraphCC(&oldGraph, nullptr);
  EXPECT_EQ(Show(FedSets(oldGraph)),
            Show({{0, 5}, {1, 21}, {1, 41}, {1, 2}, {2, 3}}));
  EXPECT_EQ(oldGraph._updateCalls[0].newGraph, nullptr);
}

TEST(UpdateGraphCC, TreeDeeperThanFifteenLevels) {
  Itemset deep;
  for (int v = 0; v < 20; v++) deep.push_back(v);
  TreePtr t = MakeTree(20, {deep}, 4, candidate);
  Graph oldGraph;
  Graph newGraph;
  t->UpdateGraphCC(&oldGraph, &newGraph);
  // A path of 20 items holds 19 itemsets of two or more, fed from the shortest to the longest:
  // call 0 is {0, 1} and call 18 the full set.
  ASSERT_EQ(oldGraph._updateCalls.size(), 19u);
  for (size_t k = 0; k < 19; k++)
    EXPECT_EQ(oldGraph._updateCalls[k].tuple,
              Itemset(deep.begin(), deep.begin() + k + 2));
}

}  // namespace
