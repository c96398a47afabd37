// Tree walks that serve the categorical clustering library: the join of
// cluster candidates, the extension of distinguishing sets, the counting of
// cluster combinations and the feeding of the propagation graph.
#include "PrefixTree.summaries.h"

#include "ClusterColln.h"
#include "Graph.h"
#include "PrefixTree.h"
#include "SummarizedInfo.h"
#include "ThruAttrClusters.h"
#include "macros.h"

#define SUMMARIES_CHECK(expr) CHECK_AT("PT/PrefixTree.summaries", expr)

namespace {

// A Set viewing the first n entries of a caller's array. The view must be
// released with Nullify before it goes out of scope; Borrowed does that.
struct Borrowed {
  Set set;
  Borrowed(int n, int* arr) : set(0) { set.newArr(n, arr); }
  ~Borrowed() { set.Nullify(); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
};

// The candidate buffer of one array walk: owns its entries until they are
// inserted into the new tree.
struct CandBuffer {
  // Only the first numCands slots own an array; the rest are null. GenCandClustersCC may swap
  // cands for a larger block through its reference parameters, so the destructor frees whichever
  // block is current.
  int** cands;
  int capacity;
  int numCands;
  CandBuffer()
      : cands(new int*[MAX_NUMCANDS]()), capacity(MAX_NUMCANDS), numCands(0) {}
  ~CandBuffer() {
    for (int j = 0; j < numCands; j++) delete[] cands[j];
    delete[] cands;
  }
  CandBuffer(const CandBuffer&) = delete;
  CandBuffer& operator=(const CandBuffer&) = delete;
};

// Makes room for one more candidate, doubling the buffer when it is full.
void GrowCands(int**& cands, int numCands, int& capacity) {
  if (numCands < capacity) return;
  // Falling back to MAX_NUMCANDS matters for a capacity of 0, which doubling would leave at 0.
  const int grown = capacity > 0 ? 2 * capacity : MAX_NUMCANDS;
  int** bigger = new int*[grown]();
  for (int j = 0; j < numCands; j++) bigger[j] = cands[j];
  delete[] cands;
  cands = bigger;
  capacity = grown;
}

// set1 with element2 added in its sorted place; the caller owns the result.
int* FormCandidate(const int* set1, int sizeOfSet1, int element2) {
  // With set1 = {2, 5, 9} and element2 = 7 the first loop copies 2 and 5, then 7 goes in and the
  // second loop appends 9. element2 must not occur in set1, or the result would hold it twice.
  int* cand = new int[sizeOfSet1 + 1];
  int m = 0;
  int k = 0;
  while (k < sizeOfSet1 && set1[k] < element2) cand[m++] = set1[k++];
  cand[m++] = element2;
  while (k < sizeOfSet1) cand[m++] = set1[k++];
  return cand;
}

// Inserts the buffer's candidates into ptNew in buffer order, releasing
// each one; returns how many there were.
int StoreCandidates(CandBuffer& buf, int size, PrefixTree* ptNew) {
  // This counts candidates formed, not distinct sets: joining {1, 2} with {1, 3} and with {2, 3}
  // forms {1, 2, 3} twice.
  const int formed = buf.numCands;
  for (int j = 0; j < formed; j++) {
    {
      Borrowed cand(size, buf.cands[j]);
      ptNew->insert(cand.set, 1, negBorder);
    }
    delete[] buf.cands[j];
    // Clearing the slot, and numCands after the loop, keeps the destructor from freeing the same
    // array again.
    buf.cands[j] = nullptr;
  }
  buf.numCands = 0;
  return formed;
}

}  // namespace

// ---- pair test ---------------------------------------------------------------

bool SubsetJoinCC(int* set1, int sizeOfSet1, int* set2, int sizeOfSet2,
                  int& element1, int& element2) {
  element1 = -1;
  element2 = -1;
  if (sizeOfSet1 != sizeOfSet2) return false;
  Borrowed s1(sizeOfSet1, set1);
  Borrowed s2(sizeOfSet2, set2);
  // Without this test a set would join with its equal: taking 4 out of {1, 4} leaves a set that
  // lacks just 4, and FormCandidate would then add 4 a second time.
  if (s1.set == s2.set) return false;
  for (int i = 0; i < sizeOfSet1; i++) {
    // Each value of set1 is taken out in turn to see whether the rest fits in set2 with one value
    // over. For {1, 4, 7} and {1, 5, 7}, taking out 4 leaves {1, 7}, so element1 becomes 4 and
    // element2 becomes 5.
    Item taken = -1;
    const bool yanked = s1.set.yankOut(taken, i);
    SUMMARIES_CHECK(yanked);
    const int e = s1.set.ImmediateSubset(s2.set);
    // The value goes back before e is looked at, because the view works on the caller's array and
    // each way out must leave it complete.
    const bool restored = s1.set.putBack(taken);
    SUMMARIES_CHECK(restored);
    if (e != -1) {
      element1 = taken;
      element2 = e;
      return true;
    }
  }
  return false;
}

// ---- join of cluster candidates -------------------------------------------

PrefixTree* PrefixTree::JoinCC(int& numNewCands, SummarizedInfo& summary,
                               int attr, int thruAttr) {
  const int first = summary.StartAttrVal(attr);
  const int n = summary.DomSize(attr);
  // The tree needs root entries up to the last value of attr, though just attr's own values get a
  // count: with first = 10 and n = 4 it has 14 items, and 10 to 13 are set. The caller owns it.
  PrefixTree* ptNew = new PrefixTree(first + n, nullptr, 0, kDefaultHash.h,
                                    kDefaultHash.a, kDefaultHash.b,
                                    GrowthLog());
  ptNew->setMinSupport(1);
  for (int v = first; v < first + n; v++)
    ptNew->SetItemCountStatus(v, 1, candidate);
  const int threshold = CurrentThreshold();
  ItemPath prefix;
  for (int v = first; v < first + n && v < numItems; v++) {
    PrefixNode& entry = root[v];
    if (entry.count < threshold || entry.child == nullptr) continue;
    prefix.Put(0, v);
    entry.child->JoinCC(numNewCands, prefix, 2, this, ptNew, summary, attr,
                        thruAttr);
  }
  return ptNew;
}

void HashNode::JoinCC(int& numNewCands, ItemPath& prefix, int level,
                      PrefixTree* ptOld, PrefixTree* ptNew,
                      SummarizedInfo& summary, int attr, int thruAttr) {
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k))
      bucket->JoinCC(numNewCands, prefix, level, ptOld, ptNew, summary,
                          attr, thruAttr);
}

void PrefixNodeArray::JoinCC(int& numNewCands, ItemPath& prefix, int level,
                             PrefixTree* ptOld, PrefixTree* ptNew,
                             SummarizedInfo& summary, int attr,
                             int thruAttr) {
  CandBuffer buf;
  for (int i = 0; i < numNodes; i++) {
    PrefixNode& node = Node(i);
    prefix.Put(level - 1, node.item);
    // A candidate node has had its turn or only leads to longer sets; negBorder marks a frontier
    // set still waiting to be joined.
    if (node.status == candidate) {
      if (node.child != nullptr)
        node.child->JoinCC(numNewCands, prefix, level + 1, ptOld, ptNew,
                           summary, attr, thruAttr);
      continue;
    }
    if (node.status != negBorder) continue;
    SUMMARIES_CHECK(node.child == nullptr);
    bool stored;
    {
      Borrowed frontier(level, prefix.arr);
      stored = ptNew->AlreadyInTree(frontier.set);
    }
    if (!stored) {
      ptOld->GenCandClustersCC(prefix.arr, level, buf.cands, buf.numCands,
                               buf.capacity, summary, attr, thruAttr);
      numNewCands += StoreCandidates(buf, level + 1, ptNew);
    }
    // The new status takes the set out of later partner searches, so a pair is not tried again
    // from its other side. With {1, 2}, {1, 3} and {2, 3} on the frontier and visited in that
    // order, the first meets both others and the second then meets just {2, 3}. Sets skipped as
    // already stored are marked too.
    node.status = candidate;
  }
}

// ---- partner search ----------------------------------------------------------

void PrefixTree::GenCandClustersCC(int* set1, int sizeOfSet1, int**& cands,
                                   int& numCands, int& capacity,
                                   SummarizedInfo& summary, int attr,
                                   int thruAttr) {
  // Resets the count without freeing anything, so the buffer must arrive empty, as StoreCandidates
  // leaves it.
  numCands = 0;
  // A set that shares all but one value with set1 begins at or below set1's
  // second value.
  const int last = sizeOfSet1 >= 2 ? set1[1] : set1[0];
  const int threshold = CurrentThreshold();
  ItemPath set2;
  for (int i = 0; i <= last && i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.count < threshold || entry.child == nullptr) continue;
    set2.Put(0, i);
    entry.child->GenCandClustersCC(set1, sizeOfSet1, cands, numCands,
                                   capacity, set2, 2, summary, attr, thruAttr);
  }
}

void HashNode::GenCandClustersCC(int* set1, int sizeOfSet1, int**& cands,
                                 int& numCands, int& capacity, ItemPath& set2,
                                 int level, SummarizedInfo& summary, int attr,
                                 int thruAttr) {
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k))
      bucket->GenCandClustersCC(set1, sizeOfSet1, cands, numCands,
                                     capacity, set2, level, summary, attr,
                                     thruAttr);
}

void PrefixNodeArray::GenCandClustersCC(int* set1, int sizeOfSet1,
                                        int**& cands, int& numCands,
                                        int& capacity, ItemPath& set2,
                                        int level, SummarizedInfo& summary,
                                        int attr, int thruAttr) {
  for (int i = 0; i < numNodes; i++) {
    PrefixNode& node = Node(i);
    set2.Put(level - 1, node.item);
    if (node.status == candidate) {
      if (node.child != nullptr)
        node.child->GenCandClustersCC(set1, sizeOfSet1, cands, numCands,
                                      capacity, set2, level + 1, summary,
                                      attr, thruAttr);
      continue;
    }
    if (node.status != negBorder) continue;
    int element1;
    int element2;
    // set1 itself, which is still negBorder during its own search, and frontier sets of another
    // length drop out here, as SubsetJoinCC refuses equal sets and unequal sizes.
    if (!SubsetJoinCC(set1, sizeOfSet1, set2.arr, level, element1, element2))
      continue;
    if (!summary.ValidateCluster(set1, sizeOfSet1, set2.arr, level, element1,
                                 element2, attr, thruAttr))
      continue;
    GrowCands(cands, numCands, capacity);
    cands[numCands++] = FormCandidate(set1, sizeOfSet1, element2);
  }
}

// ---- distinguishing sets ---------------------------------------------------

namespace {

// Inserts the values of a cluster into values, which ends sorted; each value
// must be new.
void ClusterValues(const OneDArray& cluster, Set& values) {
  SUMMARIES_CHECK(cluster._sz <= cluster._maxSz);
  for (int k = 0; k < cluster._sz; k++) {
    const bool distinct = values.insert(cluster._arr[k]);
    SUMMARIES_CHECK(distinct);
  }
}

// Adds strength to the root entry of every value of cluster and 1 to every
// longer itemset of pt whose values all belong to cluster.
void CountCluster(Set& cluster, int strength, PrefixTree* pt) {
  // incrementCounts silently passes over values outside the tree's range, which would leave the
  // cluster partly counted, so the range is checked up front.
  for (int k = 0; k < cluster.size(); k++) {
    const int v = cluster.elements(k);
    SUMMARIES_CHECK(v >= 0 && v < pt->NumItems());
  }
  // The walk combines each value just with those after it, so cluster must be sorted: from {2, 5,
  // 8} it reaches {2, 8} by way of entry 2 and the suffix {5, 8}. With true for BlkCounted it
  // would return at once.
  pt->incrementCounts(cluster, strength, allLevels, false, nullptr, 0);
}

}  // namespace

void PrefixTree::ExtendDistSets(SummarizedInfo& summary, int attr,
                                int thruAttr, ThruAttrClusters& clusterSet) {
  ItemPath prefix;
  for (int i = 0; i < numItems; i++) {
    if (root[i].child == nullptr) continue;
    prefix.Put(0, i);
    root[i].child->ExtendDistSets(summary, attr, thruAttr, clusterSet, prefix,
                                  2, this);
  }
}

void HashNode::ExtendDistSets(SummarizedInfo& summary, int attr, int thruAttr,
                              ThruAttrClusters& clusterSet, ItemPath& prefix,
                              int level, PrefixTree* pt) {
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k))
      bucket->ExtendDistSets(summary, attr, thruAttr, clusterSet, prefix,
                                  level, pt);
}

void PrefixNodeArray::ExtendDistSets(SummarizedInfo& summary, int attr,
                                     int thruAttr,
                                     ThruAttrClusters& clusterSet,
                                     ItemPath& prefix, int level,
                                     PrefixTree* pt) {
  int strength = 0;
  for (int i = 0; i < numNodes; i++) {
    PrefixNode& node = Node(i);
    prefix.Put(level - 1, node.item);
    if (node.child != nullptr) {
      node.child->ExtendDistSets(summary, attr, thruAttr, clusterSet, prefix,
                                 level + 1, pt);
      continue;
    }
    // A count of 0 means that no cluster counted so far covers this leaf. If {2, 5} yields the
    // cluster {2, 5, 8}, a later leaf {5, 8} has count 1 and is skipped, so the outcome depends on
    // the visiting order, and the counts must be 0 at the start.
    if (node.count != 0) continue;
    int idx;
    {
      Borrowed distSet(level, prefix.arr);
      idx = clusterSet.ExtendDistSet(summary, attr, thruAttr, distSet.set,
                                     strength);
    }
    if (idx < 0) continue;
    SUMMARIES_CHECK(idx < clusterSet._numClusters);
    const OneDArray* values = clusterSet._nodeIds[idx];
    Set cluster(values->_sz);
    ClusterValues(*values, cluster);
    // Counting the cluster into the tree marks every distinguishing set it
    // contains as covered, so later leaves inside it are not extended.
    CountCluster(cluster, strength, pt);
  }
}

// ---- cluster-combination counts -------------------------------------------

namespace {

// Whether cluster number c of attribute a holds the tuple xact: c lies in
// a's range of cluster numbers and xact's value of a is one of its values.
bool ClusterHolds(ClusterColln& colln, int a, int c, Set& xact) {
  if (a < 0 || a >= colln._numAttrs || a >= xact.size()) return false;
  // Cluster numbers run on across attributes. With base numbers 0, 3 and 7, cluster 4 falls to
  // attribute 1, whose range ends below 7, and is entry 4 - 3 = 1 of its final clusters.
  const int base = colln._attrClusters[a]->_baseClusterNum;
  if (c < base) return false;
  if (a + 1 < colln._numAttrs &&
      c >= colln._attrClusters[a + 1]->_baseClusterNum)
    return false;
  ThruAttrClusters& finalClusters = colln._attrClusters[a]->FinalClusters();
  // The last attribute has no following base to bound its range, so its number of clusters does.
  if (c - base >= finalClusters._numClusters) return false;
  const OneDArray* cluster = finalClusters._nodeIds[c - base];
  const int value = xact.elements(a);
  for (int k = 0; k < cluster->_sz; k++)
    if (cluster->_arr[k] == value) return true;
  return false;
}

void CheckBaseClusterNums(ClusterColln& colln) {
  for (int a = 0; a < colln._numAttrs; a++) {
    // A base of -1 stands for a number not yet assigned; with it ClusterHolds would look up
    // cluster 0 at index 0 - (-1) = 1.
    const int base = colln._attrClusters[a]->_baseClusterNum;
    SUMMARIES_CHECK(base != -1);
  }
}

}  // namespace

void PrefixTree::IncrementClusterCounts(Set& xact, ClusterColln& attrClusters,
                                        int baseAttrVal, bool subspace) {
  CheckBaseClusterNums(attrClusters);
  if (subspace) SUMMARIES_CHECK(baseAttrVal == 0);
  // level is an attribute number plus one: nodes visited with it are matched against attribute
  // level - 1 or, in subspace mode, against that attribute and the later ones. The subspace loop
  // below starts at attribute 0 by itself, which is why a base other than 0 is refused.
  const int level = baseAttrVal + 1;
  const int lastAttr = xact.size() - 1;
  for (int c = 0; c < numItems; c++) {
    PrefixNode& entry = root[c];
    if (entry.child == nullptr) continue;
    if (!subspace) {
      if (!ClusterHolds(attrClusters, baseAttrVal, c, xact)) continue;
      entry.count++;
      entry.child->IncrementClusterCounts(xact, attrClusters, level + 1,
                                          subspace);
      continue;
    }
    // With rising base numbers a cluster fits one attribute at most, so the entry is counted no
    // more than once per tuple.
    for (int a = 0; a <= lastAttr; a++) {
      if (!ClusterHolds(attrClusters, a, c, xact)) continue;
      entry.count++;
      if (a != lastAttr)
        entry.child->IncrementClusterCounts(xact, attrClusters, a + 2,
                                            subspace);
    }
  }
}

void HashNode::IncrementClusterCounts(Set& xact, ClusterColln& attrClusters,
                                      int level, bool subspace) {
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k))
      bucket->IncrementClusterCounts(xact, attrClusters, level, subspace);
}

void PrefixNodeArray::IncrementClusterCounts(Set& xact,
                                             ClusterColln& attrClusters,
                                             int level, bool subspace) {
  const int lastAttr = xact.size() - 1;
  for (int i = 0; i < numNodes; i++) {
    PrefixNode& node = Node(i);
    const int from = level - 1;
    // Full-space paths take one attribute per level without gaps, while subspace paths may skip
    // attributes. With four attributes and level 3, a full-space node is tried against attribute 2
    // alone and a subspace node against 2 and 3.
    const int to = subspace ? lastAttr : level - 1;
    for (int a = from; a <= to; a++) {
      if (!ClusterHolds(attrClusters, a, node.item, xact)) continue;
      node.count++;
      // Full-space recursion needs no end test: past the last attribute ClusterHolds refuses the
      // position and nothing is counted.
      const bool deeper = subspace ? a != lastAttr : true;
      if (deeper && node.child != nullptr)
        node.child->IncrementClusterCounts(xact, attrClusters, a + 2,
                                           subspace);
    }
  }
}

// ---- feeding the graph -------------------------------------------------------

void PrefixTree::UpdateGraphCC(Graph* oldGraph, Graph* newGraph) {
  ItemPath setArr;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    setArr.Put(0, entry.item);
    // insert copies negBorder onto the root entry, so a tree fresh from JoinCC gives the graph
    // nothing under such an entry until a step such as PruneByCount has set it back to candidate.
    // Single values are not sent to the graph themselves.
    if (entry.status == negBorder || entry.status == small) continue;
    if (entry.child != nullptr)
      entry.child->UpdateGraphCC(oldGraph, newGraph, setArr, 2);
  }
}

void HashNode::UpdateGraphCC(Graph* oldGraph, Graph* newGraph,
                             ItemPath& itemsetArr, int level) {
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k))
      bucket->UpdateGraphCC(oldGraph, newGraph, itemsetArr, level);
}

void PrefixNodeArray::UpdateGraphCC(Graph* oldGraph, Graph* newGraph,
                                    ItemPath& itemsetArr, int level) {
  for (int i = 0; i < numNodes; i++) {
    PrefixNode& node = Node(i);
    itemsetArr.Put(level - 1, node.item);
    if (node.status == negBorder || node.status == small) continue;
    // A status other than the four tested in this loop sends nothing to the graph, yet the walk
    // still goes on below such a node.
    if (node.status == candidate || node.status == maximal) {
      Borrowed itemset(level, itemsetArr.arr);
      oldGraph->UpdateSTIRR(itemset.set, newGraph, node.count);
    }
    if (node.status == maximal) continue;
    if (node.child != nullptr)
      node.child->UpdateGraphCC(oldGraph, newGraph, itemsetArr, level + 1);
  }
}
