// Node classes of the hash-prefix tree.
//
// The tree alternates two kinds of level below its root array:
//   PrefixNode      one itemset (the items on its path); owns its child.
//   HashNode        the itemsets one item longer that share a node's path,
//                   spread over h buckets; bucket of item x is x mod h.
//   PrefixNodeArray one bucket: nodes with distinct items in insertion order
//                   (after growth the newest node sits in slot 0).
// A PrefixNodeArray owns its slots and, through them, their subtrees; a
// HashNode owns its bucket arrays. Copying is disabled for both.
#ifndef PREFIX_TREE_TYPES_H
#define PREFIX_TREE_TYPES_H

#include <iostream>

#include "Set.h"
#include "globals.h"

enum PrefixNodeStatus {
  candidate = 0,  // generated, or counted at or above the threshold (large)
  negBorder = 1,  // counted below the threshold, all subsets large
  maximal = 2,    // large with no large superset
  small = 3,      // below the threshold, kept only as a mark
  PRESENT_MAXIT = 4,
  PRESENT_LARGEIT = 5,
  ADJUSTED_MAXIT = 6,
  ADJUSTED_LARGEIT = 7,
  TO_BE_ADJUSTED = 8,
  UNADJUSTABLE_AS_YET = 9
};

enum JoinAction { candidateOnly = 0, nonSmallNegBorder = 1 };
enum PruneAction { prune = 0, markNegBorder = 1, markSmall = 2, markLarge = 3 };
enum IncCountsAction { allLevels = 0, passLevelOnly = 1 };

class HashNode;
class PrefixNodeArray;
class PrefixTree;
class TIDListColln;
class BlkSequence;
class SummarizedInfo;
class ThruAttrClusters;
class ClusterColln;
class Graph;

// The hash shape of every hash node below the second level, and the shape
// the programs give the nodes under the root entries unless told otherwise:
// 20 buckets. a and b are taken by the constructors but pick no bucket.
struct HashShape {
  int h;
  int a;
  int b;
};
constexpr HashShape kDefaultHash = {20, 1, 0};

// The word printed after a count for each status (empty for 6 to 9).
const char* StatusWord(PrefixNodeStatus status);

// Whether insertion prints " Growing the prefix node array " when a bucket
// doubles: one setting for the whole process, on by default. Only programs
// change it (devtrends turns it off); no library operation does.
void SetGrowthMessage(bool on);
bool GrowthMessage();

// One itemset. Plain data: the array that holds a node releases its child.
struct PrefixNode {
  Item item = 0;
  int count = 0;
  PrefixNodeStatus status = candidate;
  HashNode* child = nullptr;  // itemsets one greater item longer, or null
};

// Growable scratch list of itemset pointers (the caller decides ownership).
struct SetList {
  Set** its = nullptr;
  int num = 0;
  int capacity = 0;
  explicit SetList(int initial);
  ~SetList();
  SetList(const SetList&) = delete;
  SetList& operator=(const SetList&) = delete;
  void Append(Set* s);
  void DeleteAll();  // releases every element, keeps the array
};

// Growable item array a walk fills with the items of its path.
struct ItemPath {
  int* arr;
  int capacity;
  ItemPath();
  ~ItemPath();
  ItemPath(const ItemPath&) = delete;
  ItemPath& operator=(const ItemPath&) = delete;
  // REQUIRES: index >= 0. Grows the array so that arr[index] exists.
  void Put(int index, int item) {
    if (index >= capacity) Grow(index + 1);
    arr[index] = item;
  }
  void Grow(int minCapacity);
};

class PrefixNodeArray {
 public:
  explicit PrefixNodeArray(int n);
  ~PrefixNodeArray();
  PrefixNodeArray(const PrefixNodeArray&) = delete;
  PrefixNodeArray& operator=(const PrefixNodeArray&) = delete;

  int NumNodes() const { return numNodes; }
  // The node holding item x, or null.
  PrefixNode* Find(Item x) {
    for (int k = 0; k < numNodes; k++)
      if (prefixNodes[k].item == x) return &prefixNodes[k];
    return nullptr;
  }
  // Adds a node (growing the slots when full) and returns it.
  PrefixNode* AddNode(Item x, int count, PrefixNodeStatus status);
  // Removes the node at index k: its subtree is released and the last node
  // moves into slot k.
  void RemoveAt(int k);

  // Insertion (every missing node of the path is created), lookups, printout.
  bool insert(Set& s, int count, PrefixNodeStatus status);
  bool member(Set& s, int minCount);
  int count(Set& s);
  int countForDevn(Set& s);
  void output(const Set* prefix, std::ostream& os) const;

  int IncrCountsForDevn(Set& xact, int level, ItemPath& arr, SetList& supported);
  void clearCounts();

  int join(int level, PrefixTree* tree, const Set& prefix, JoinAction action);
  int pruneByCount(PruneAction action, int support, bool& allPruned);
  int pruneByCount(int support, bool& allPruned);  // older form: removes
  bool containsLargeNegBorder(int support);

  // Maximal itemsets, tree difference and marks.
  PrefixNodeStatus MarkPossMaximalIts(int& numMax, int& support, int t);
  int UnMarkNonMaximalIts(int& numUnmarked, Set& prefix, PrefixTree* tree,
                          PrefixTree* other);
  int UnMarkMaxItsContainedIn(int& numUnmarked, Set* S);
  void DiffwithPT2(PrefixTree* pt2, SetList& missing, int level,
                   ItemPath& itemset, int numXacts1, double& devn);
  void UnPRESENTIts();
  void ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to);

  // Clustering walks.
  void JoinCC(int& numNewCands, ItemPath& prefix, int level, PrefixTree* ptOld,
              PrefixTree* ptNew, SummarizedInfo& summary, int attr,
              int thruAttr);
  void GenCandClustersCC(int* set1, int sizeOfSet1, int**& cands,
                         int& numCands, int& capacity, ItemPath& set2,
                         int level, SummarizedInfo& summary, int attr,
                         int thruAttr);
  void ExtendDistSets(SummarizedInfo& summary, int attr, int thruAttr,
                      ThruAttrClusters& clusterSet, ItemPath& prefix, int level,
                      PrefixTree* pt);
  void IncrementClusterCounts(Set& xact, ClusterColln& attrClusters, int level,
                              bool subspace);
  void UpdateGraphCC(Graph* oldGraph, Graph* newGraph, ItemPath& itemsetArr,
                     int level);

  int maxSize;
  int numNodes;
  PrefixNode* prefixNodes;
};

class HashNode {
 public:
  // h buckets, all empty. a and b are not kept: the bucket of an item is
  // the item mod h (the three parameters stay for the callers that pass a
  // tree's hash shape on).
  HashNode(int h, int a, int b);
  ~HashNode();
  HashNode(const HashNode&) = delete;
  HashNode& operator=(const HashNode&) = delete;

  PrefixNodeArray*& Bucket(Item x) { return children[x % h]; }
  bool Empty() const;

  bool insert(Set& s, int count, PrefixNodeStatus status);
  bool member(Set& s, int minCount);
  int count(Set& s);
  int countForDevn(Set& s);  // marks what it finds (PrefixTree::countForDevn)
  void output(const Set* prefix, std::ostream& os) const;

  // The counting walk below one node, over the active part of transaction
  // (the items after the node's own); level is the size of the itemsets in
  // this node's buckets. Every itemset below contained in the transaction
  // gains cnt, at any depth: with allLevels all of them, with passLevelOnly
  // those of size pass only. cnt is handed down unchanged. arr, newBlk and
  // tid are not used; BlkCounted true changes nothing. Returns 0.
  int incrementCounts(Set& transaction, int level, int pass, int cnt,
                      IncCountsAction action, int* arr, bool BlkCounted,
                      TIDListColln* newBlk, int tid);
  bool IncrCountsForDevn(Set& xact, int level, ItemPath& arr,
                         SetList& supported);
  void clearCounts();

  int join(int level, PrefixTree* tree, const Set& prefix, JoinAction action);
  int pruneByCount(PruneAction action, int support, bool& allPruned);
  int pruneByCount(int support, bool& allPruned);
  bool containsLargeNegBorder(int support);

  PrefixNodeStatus UpdateAfterNewBlk(PrefixTree* tree, Set& prefix,
                                     SetList& cands, int& numCands,
                                     BlkSequence* seq);

  PrefixNodeStatus MarkPossMaximalIts(int& numMax, int& support, int t);
  int UnMarkNonMaximalIts(int& numUnmarked, Set& prefix, PrefixTree* tree,
                          PrefixTree* other);
  int UnMarkMaxItsContainedIn(int& numUnmarked, Set* S);
  void DiffwithPT2(PrefixTree* pt2, SetList& missing, int level,
                   ItemPath& itemset, int numXacts1, double& devn);
  void UnPRESENTIts();
  void ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to);

  void JoinCC(int& numNewCands, ItemPath& prefix, int level, PrefixTree* ptOld,
              PrefixTree* ptNew, SummarizedInfo& summary, int attr,
              int thruAttr);
  void GenCandClustersCC(int* set1, int sizeOfSet1, int**& cands,
                         int& numCands, int& capacity, ItemPath& set2,
                         int level, SummarizedInfo& summary, int attr,
                         int thruAttr);
  void ExtendDistSets(SummarizedInfo& summary, int attr, int thruAttr,
                      ThruAttrClusters& clusterSet, ItemPath& prefix, int level,
                      PrefixTree* pt);
  void IncrementClusterCounts(Set& xact, ClusterColln& attrClusters, int level,
                              bool subspace);
  void UpdateGraphCC(Graph* oldGraph, Graph* newGraph, ItemPath& itemsetArr,
                     int level);

  int h;
  PrefixNodeArray** children;  // h buckets, null when empty
};

#endif  // PREFIX_TREE_TYPES_H
