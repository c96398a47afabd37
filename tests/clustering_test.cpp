/*
 * Tests the small data structures that a clustering run is built from: the sorted integer array,
 * the attribute domain table, the cluster collections and the graph. Several of these classes take
 * a replaceable function pointer plus a context pointer, and log the calls made to them. The tests
 * first make a call with no hook set to pin the default result, then install a hook and check both
 * its effect and the log. The hooks report back through the context, which points at a local
 * variable of the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ClusterColln.h"
#include "Graph.h"
#include "OneDArray.h"
#include "SummarizedInfo.h"
#include "ThruAttrClusters.h"

namespace {

std::vector<int> Contents(const OneDArray& a) {
  std::vector<int> out;
  for (int i = 0; i < a.Size(); i++) out.push_back(a.Get(i));
  return out;
}

TEST(OneDArray, AppendKeepsAscendingOrderWithoutRepeats) {
  struct Case {
    const char* name;
    int capacity;
    std::vector<int> appended;
    std::vector<int> expected;
  };
  // The capacity is only a starting size. With capacity 0 the array must still grow, which
  // doubling alone would not achieve. Repeats do not count towards the size: 4, 4, 2, 4, 2 leaves
  // two values.
  const Case cases[] = {
      {"empty", 3, {}, {}},
      {"ascending", 3, {1, 2, 3}, {1, 2, 3}},
      {"descending", 3, {3, 2, 1}, {1, 2, 3}},
      {"middle", 4, {1, 9, 5}, {1, 5, 9}},
      {"repeat skipped", 4, {4, 4, 2, 4, 2}, {2, 4}},
      {"negative values", 4, {0, -3, 7, -3}, {-3, 0, 7}},
      {"grows past capacity", 2, {5, 1, 4, 2, 3}, {1, 2, 3, 4, 5}},
      {"capacity zero", 0, {8, 6}, {6, 8}},
  };
  for (const Case& c : cases) {
    OneDArray a(c.capacity);
    for (int v : c.appended) a.Append(v);
    EXPECT_EQ(Contents(a), c.expected) << c.name;
    EXPECT_EQ(a._sz, static_cast<int>(c.expected.size())) << c.name;
    EXPECT_LE(a._sz, a._maxSz) << c.name;
  }
}

TEST(OneDArray, AppendTellsWhetherTheValueWasNew) {
  OneDArray a(2);
  EXPECT_TRUE(a.Append(3));
  EXPECT_FALSE(a.Append(3));
  EXPECT_TRUE(a.Append(1));
  EXPECT_TRUE(a.Append(2));  // past the capacity of 2
  // The values 1 and 3 filled the capacity of 2, as the repeated 3 took no slot, so adding 2
  // raised it to 4.
  EXPECT_EQ(a._maxSz, 4);
  EXPECT_TRUE(a.Contains(2));
  EXPECT_FALSE(a.Contains(4));
}

// Index 1 lies within the capacity of 3 but past the single stored value, so the bound checked is
// the size. Each death statement runs in a child process, which leaves the array here intact.
TEST(OneDArrayDeathTest, GetOutsideTheValuesIsAnAssertion) {
  OneDArray a(3);
  a.Append(1);
  EXPECT_DEATH(a.Get(1), "clustering/OneDArray:[0-9]+: failed assertion");
  EXPECT_DEATH(a.Get(-1), "clustering/OneDArray:[0-9]+: failed assertion");
}

TEST(SummarizedInfo, AttributesNumberTheirValuesConsecutively) {
  const int domSizes[] = {3, 0, 5, 2};
  SummarizedInfo s(4, domSizes);
  // Each start is the sum of the domain sizes before it: 0, 0+3, 3+0, 3+5. An empty domain
  // therefore shares its start with the next attribute.
  const int starts[] = {0, 3, 3, 8};
  for (int a = 0; a < 4; a++) {
    EXPECT_EQ(s.DomSize(a), domSizes[a]) << "attribute " << a;
    EXPECT_EQ(s.StartAttrVal(a), starts[a]) << "attribute " << a;
  }
}

bool RejectElement7(void* context, const int*, int, const int*, int, int,
                    int element2, int, int) {
  ++*static_cast<int*>(context);
  return element2 != 7;
}

TEST(SummarizedInfo, ValidateClusterRecordsEveryCallAndAsksTheHook) {
  const int domSizes[] = {10};
  SummarizedInfo s(1, domSizes);
  int a1[] = {1, 2};
  int a2[] = {1, 7};
  EXPECT_TRUE(s.ValidateCluster(a1, 2, a2, 2, 2, 7, 0, 1));  // default
  int hookCalls = 0;
  s._validate = RejectElement7;
  s._validateContext = &hookCalls;
  EXPECT_FALSE(s.ValidateCluster(a1, 2, a2, 2, 2, 7, 0, 1));
  // Swapping the arguments makes element2 equal to 2, so the hook accepts although element1 is 7.
  EXPECT_TRUE(s.ValidateCluster(a2, 2, a1, 2, 7, 2, 0, 3));
  EXPECT_EQ(hookCalls, 2);
  // The call made before the hook was set is logged too, hence three entries against two hook
  // calls. The assertion stops the test before index 2 is read from a shorter log.
  ASSERT_EQ(s._validateCalls.size(), 3u);
  const ValidateClusterCall& last = s._validateCalls[2];
  EXPECT_EQ(last.set1, std::vector<int>({1, 7}));
  EXPECT_EQ(last.set2, std::vector<int>({1, 2}));
  EXPECT_EQ(last.element1, 7);
  EXPECT_EQ(last.element2, 2);
  EXPECT_EQ(last.attr, 0);
  EXPECT_EQ(last.thruAttr, 3);
}

// Stands in for a real extension step: it overwrites the strength with the context's integer, adds
// the whole set as one cluster and returns that cluster's index.
int AddSizeAsCluster(void* context, ThruAttrClusters& clusters,
                     SummarizedInfo&, int, int, Set& distSet, int& strength) {
  strength = *static_cast<int*>(context);
  OneDArray* cluster = new OneDArray(distSet.size());
  for (int k = 0; k < distSet.size(); k++) cluster->Append(distSet.elements(k));
  return clusters.AddCluster(cluster);
}

TEST(ThruAttrClusters, ExtendDistSetDefaultsToNoClusterAndRecords) {
  const int domSizes[] = {10};
  SummarizedInfo s(1, domSizes);
  ThruAttrClusters clusters(0);
  const int items[] = {2, 5};
  Set d(2, items);
  int strength = 9;
  EXPECT_LT(clusters.ExtendDistSet(s, 0, 1, d, strength), 0);
  EXPECT_EQ(strength, 9);
  int given = 3;
  clusters._extend = AddSizeAsCluster;
  clusters._extendContext = &given;
  EXPECT_EQ(clusters.ExtendDistSet(s, 0, 1, d, strength), 0);
  EXPECT_EQ(strength, 3);
  ASSERT_EQ(clusters.NumClusters(), 1);
  EXPECT_EQ(Contents(*clusters._nodeIds[0]), std::vector<int>({2, 5}));
  ASSERT_EQ(clusters._extendCalls.size(), 2u);
  EXPECT_EQ(clusters._extendCalls[1].distSet, std::vector<int>({2, 5}));
  // The log holds the strength as it was on entry, 9, not the 3 the hook wrote.
  EXPECT_EQ(clusters._extendCalls[1].strengthIn, 9);
  EXPECT_EQ(clusters._extendCalls[1].thruAttr, 1);
}

TEST(ThruAttrClusters, AddClusterGrowsAndKeepsIndexes) {
  ThruAttrClusters clusters(1);
  for (int i = 0; i < 5; i++) {
    OneDArray* c = new OneDArray(1);
    c->Append(10 * i);
    EXPECT_EQ(clusters.AddCluster(c), i);
  }
  // Read back only after all five additions, so growth from a capacity of 1 must have kept the
  // earlier pointers in place.
  for (int i = 0; i < 5; i++) EXPECT_EQ(clusters._nodeIds[i]->Get(0), 10 * i);
}

TEST(ClusterColln, EachAttributeHasAFinalSetAndIsNumberedInOrder) {
  ClusterColln colln(3);
  const int perAttr[] = {2, 0, 3};
  for (int a = 0; a < 3; a++) {
    AttrClusters& ac = colln.Attr(a);
    EXPECT_EQ(ac._numAttrs, 3);
    EXPECT_EQ(ac._baseClusterNum, -1);
    // The final set sits at index 3, one past the slots for attributes 0 to 2.
    EXPECT_EQ(&ac.FinalClusters(), ac._thruClusters[3]);
    for (int i = 0; i < perAttr[a]; i++)
      ac.FinalClusters().AddCluster(new OneDArray(1));
  }
  // Numbering replaces the initial base of -1 with a running total: 0, then 0+2, then 2+0. The
  // return value is the overall count, 2+0+3.
  EXPECT_EQ(colln.NumberClusters(), 5);
  EXPECT_EQ(colln.Attr(0)._baseClusterNum, 0);
  EXPECT_EQ(colln.Attr(1)._baseClusterNum, 2);
  EXPECT_EQ(colln.Attr(2)._baseClusterNum, 2);
}

struct Fed {
  int calls = 0;
  int lastCount = 0;
};

void CountFeeds(void* context, Graph&, Set&, Graph*, int count) {
  Fed* fed = static_cast<Fed*>(context);
  fed->calls++;
  fed->lastCount = count;
}

TEST(Graph, UpdateSTIRRRecordsAndPassesToTheHook) {
  Graph oldGraph;
  Graph newGraph;
  const int items[] = {1, 4};
  Set t(2, items);
  oldGraph.UpdateSTIRR(t, &newGraph, 6);  // default: nothing but the record
  Fed fed;
  oldGraph._update = CountFeeds;
  oldGraph._updateContext = &fed;
  oldGraph.UpdateSTIRR(t, &newGraph, 8);
  EXPECT_EQ(fed.calls, 1);
  EXPECT_EQ(fed.lastCount, 8);
  ASSERT_EQ(oldGraph._updateCalls.size(), 2u);
  EXPECT_EQ(oldGraph._updateCalls[0].tuple, std::vector<int>({1, 4}));
  EXPECT_EQ(oldGraph._updateCalls[0].newGraph, &newGraph);
  EXPECT_EQ(oldGraph._updateCalls[0].count, 6);
  // The record stays with the graph the method was called on; the graph passed as the target logs
  // nothing.
  EXPECT_TRUE(newGraph._updateCalls.empty());
}

}  // namespace
