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
//
// Memory: most buckets hold one node and most hash nodes one or two
// buckets, so both are stored compactly.
//   - A bucket has a logical size, maxSize (20 at first), that decides when
//     it grows visibly (the growth message, the newest node moved to slot 0,
//     maxSize doubled). Below that size its slots are allocated as needed:
//     a single node is held inside the bucket object, more in a heap array
//     of min(maxSize, next power of two) slots, grown and shrunk silently
//     with the order kept. The node pointers of a bucket stay valid until
//     a node is added to or removed from that bucket.
//   - A hash node of up to 64 buckets keeps a bitmap of its non-empty
//     buckets and their pointers packed in bucket order (one pointer held
//     in place); a wider one keeps all h pointers. A bucket object stays at
//     its address until it is removed.
//   - Bucket and hash node objects come from the NodePool of their tree:
//     `new (pool) HashNode(...)` at the top of a tree, and below it a node
//     creates its children in the pool it came from itself. `delete` hands
//     an object back to its pool. Nodes of different trees share nothing,
//     so two trees may be used on two threads at once.
#ifndef PREFIX_TREE_TYPES_H
#define PREFIX_TREE_TYPES_H

#include <cstddef>
#include <cstdint>
#include <iostream>

#include <iosfwd>

#include "Set.h"
#include "globals.h"

// NodePool: the memory of one tree's bucket and hash node objects.
//
//   1. Blocks of the two object sizes are carved from slabs of kSlabBytes,
//      each aligned to its size and opened by a header naming the pool, so
//      that a block finds its pool from its own address (Of): a node
//      creates its children in its own pool, and `delete` of a node, which
//      has no pool at hand, returns the block where it came from.
//   2. A released block is reused by the pool's next request of its size.
//      The slabs go back to the system (munmap) when the pool is destroyed:
//      a process that builds and frees many trees keeps none of their
//      slabs.
//   3. A pool is used by one thread at a time, as its tree is. Pools share
//      nothing.
//   4. The pool also carries where its tree's buckets report their growth
//      (GrowthLog): a bucket reaches it through Of like its children's pool.
// Under AddressSanitizer every block is an allocation of its own, with the
// pool named in front of it, so that the use of a released node is caught.
//
// The pool owns its slabs. REQUIRES at destruction: every block it handed
// out has been released (the tree releases its nodes first).
class StopPoll;  // interrupt.h

class NodePool {
 public:
  // The kinds of block, one free list each.
  enum Kind { kBucket = 0, kHashNode = 1 };

  NodePool() = default;
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // A block for an object of the kind. Throws std::bad_alloc when no slab
  // can be had.
  void* Get(Kind kind);
  // Returns block (from Get of any pool, with the same kind; null: nothing)
  // to the pool it came from.
  static void Put(void* block, Kind kind);
  // The pool block came from. REQUIRES: block came from Get and is in use.
  static NodePool* Of(const void* block);

  // The size and alignment of a slab.
  static constexpr std::size_t kSlabBytes = 256 * 1024;

  // Where " Growing the prefix node array <n>" goes when a bucket of the
  // pool doubles; null (the default): nowhere.
  void SetGrowthLog(std::ostream* log) { growthLog_ = log; }
  std::ostream* GrowthLog() const { return growthLog_; }

 private:
  void NewSlab();

  void* free_[2] = {nullptr, nullptr};  // released blocks, chained
  char* next_ = nullptr;                // the unused rest of the newest slab
  std::size_t left_ = 0;
  void* slabs_ = nullptr;               // chained through their headers
  std::ostream* growthLog_ = nullptr;
};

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
struct JoinFrame;
struct DeviationMeasure;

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

// One itemset. Plain data: the array that holds a node releases its child.
struct PrefixNode {
  Item item = 0;
  int count = 0;
  PrefixNodeStatus status = candidate;
  // The size of the candidates the tree's last candidate join formed below
  // this itemset, when it formed any; read only while the tree's
  // ReachMarks() says the marks are current (in the room a pointer's
  // alignment leaves anyway).
  int reach = 0;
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

// The logical size of a new bucket.
constexpr int kInitialBucketSize = 20;

class PrefixNodeArray {
 public:
  // REQUIRES: n >= 1. An empty bucket of logical size n.
  explicit PrefixNodeArray(int n);
  ~PrefixNodeArray();
  PrefixNodeArray(const PrefixNodeArray&) = delete;
  PrefixNodeArray& operator=(const PrefixNodeArray&) = delete;
  // Bucket objects live in a pool: `new (pool) PrefixNodeArray(n)`;
  // `delete` returns one to its pool.
  static void* operator new(std::size_t size, NodePool* pool);
  static void operator delete(void* p, NodePool* pool);
  static void operator delete(void* p);

  int NumNodes() const { return numNodes; }
  // The logical size: the number of nodes the bucket takes before it grows
  // visibly.
  int MaxSize() const { return maxSize; }
  // The slots allocated now (1 while the node is held in place).
  int Capacity() const { return SlotsFor(numNodes, maxSize); }
  // REQUIRES: 0 <= k < NumNodes().
  PrefixNode& Node(int k) { return Nodes()[k]; }
  const PrefixNode& Node(int k) const { return Nodes()[k]; }
  // The node holding item x, or null. A bucket of kIndexFrom nodes or more
  // finds it through its index; a smaller one looks at each node.
  PrefixNode* Find(Item x) {
    PrefixNode* nodes = Nodes();
    if (HasIndex()) {
      const std::uint32_t mask = static_cast<std::uint32_t>(heap.index[0]);
      for (std::uint32_t p = IndexHash(x) & mask;; p = (p + 1) & mask) {
        const int slot = heap.index[1 + p];
        if (slot < 0) return nullptr;
        if (nodes[slot].item == x) return &nodes[slot];
      }
    }
    for (int k = 0; k < numNodes; k++)
      if (nodes[k].item == x) return &nodes[k];
    return nullptr;
  }
  // Whether the bucket finds its nodes through an index (for the tests).
  bool HasIndex() const { return !InPlace() && heap.index != nullptr; }
  // Adds a node and returns it. Below the logical size the node is appended
  // (the slots grow silently); at it the bucket doubles its logical size,
  // prints the growth message when that is on, and the new node takes slot
  // 0 with the others after it in their order.
  PrefixNode* AddNode(Item x, int count, PrefixNodeStatus status);
  // Removes the node at index k: its subtree is released and the last node
  // moves into slot k. The slots shrink with the number of nodes.
  void RemoveAt(int k);
  // Makes room for n nodes in an empty bucket, the slots n calls of AddNode
  // would leave, and returns them (default nodes) for the caller to fill.
  // REQUIRES: NumNodes() == 0 and 1 <= n <= MaxSize().
  PrefixNode* Reserve(int n);

  // Insertion (every missing node of the path is created), lookups, printout.
  // REQUIRES for insert: the bucket came from a NodePool, where the hash
  // nodes it creates go.
  bool insert(Set& s, int count, PrefixNodeStatus status);
  bool member(Set& s, int minCount);
  int count(Set& s);
  int countForDevn(Set& s);
  void output(const Set* prefix, std::ostream& os) const;

  int IncrCountsForDevn(Set& xact, int level, ItemPath& arr, SetList& supported);
  void clearCounts();

  int join(int level, PrefixTree* tree, const Set& prefix, JoinAction action);
  // With reachPass above 0, only the subtrees of nodes whose reach is
  // reachPass are visited (the tree's ReachMarks(): the rest holds no
  // itemset counted since the last pruning).
  int pruneByCount(PruneAction action, int support, bool& allPruned,
                   int reachPass = 0);
  int pruneByCount(int support, bool& allPruned);  // older form: removes
  bool containsLargeNegBorder(int support);

  // Maximal itemsets, tree difference and marks.
  PrefixNodeStatus MarkPossMaximalIts(int& numMax, int& support, int t);
  int UnMarkNonMaximalIts(int& numUnmarked, Set& prefix, PrefixTree* tree,
                          PrefixTree* other);
  int UnMarkMaxItsContainedIn(int& numUnmarked, Set* S);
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

 private:
  // A bucket that reaches kIndexFrom nodes takes an index from item to
  // slot, kept as nodes come and go; it is dropped again below half that.
  // The index, when there is one, always maps every node's item to its slot:
  // a bucket without one (filled slot by slot through Reserve) looks at each
  // node instead.
  static constexpr int kIndexFrom = 32;
  static std::uint32_t IndexHash(Item x) {
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) *
            0x9E3779B97F4A7C15ull >> 32);
  }
  // Builds the index anew for the nodes there are (room for twice as many).
  void BuildIndex();
  void DropIndex();
  // Adds item x at slot s; removes x; moves x to slot s.
  void IndexInsert(Item x, int s);
  void IndexErase(Item x);
  void IndexMove(Item x, int s);

  // The slots a bucket of n nodes and logical size maxSize allocates.
  static int SlotsFor(int n, int maxSize) {
    if (n <= 1) return 1;
    int slots = 2;
    while (slots < n) slots *= 2;
    return slots < maxSize ? slots : maxSize;
  }
  bool InPlace() const { return numNodes <= 1; }
  PrefixNode* Nodes() { return InPlace() ? &one : heap.nodes; }
  const PrefixNode* Nodes() const { return InPlace() ? &one : heap.nodes; }
  // Moves the nodes to storage for `slots` slots (1: in place), keeping the
  // first `keep` of them. numNodes is set by the caller afterwards.
  void Resize(int keep, int slots);
  // Doubles maxSize and moves the nodes to slots 1.. of a new heap array;
  // slot 0 is for the caller's new node (numNodes counts it already).
  void GrowWithFirstFree();

  // Slot storage: the only node in place while numNodes <= 1, else a heap
  // array of Capacity() slots and, in the room the node would take, the
  // index (null when there is none): its mask, then mask + 1 entries each a
  // slot or -1.
  struct Heap {
    PrefixNode* nodes;
    std::int32_t* index;
  };
  union {
    PrefixNode one;
    Heap heap;
  };
  int numNodes;
  int maxSize;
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
  // Hash node objects live in a pool: `new (pool) HashNode(h, a, b)`;
  // `delete` returns one to its pool. The buckets a hash node creates, and
  // the hash nodes below them, come from the same pool.
  static void* operator new(std::size_t size, NodePool* pool);
  static void operator delete(void* p, NodePool* pool);
  static void operator delete(void* p);

  int H() const { return h; }
  // REQUIRES: 0 <= k < H(). Bucket k, or null when it is empty.
  PrefixNodeArray* BucketAt(int k) const {
    if (h > kMaskBits) return many[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if ((mask & bit) == 0) return nullptr;
    if (numBuckets == 1) return one;
    return many[CountBits(mask & (bit - 1))];
  }
  // The bucket of item x, or null.
  PrefixNodeArray* Bucket(Item x) const { return BucketAt(x % h); }
  // The bucket of item x, created empty (logical size kInitialBucketSize)
  // when missing.
  PrefixNodeArray* AddBucket(Item x);
  // The same with logical size maxSize for a bucket it creates (a tree
  // read back from a record). REQUIRES: maxSize >= 1.
  PrefixNodeArray* AddBucketOfSize(Item x, int maxSize);
  // Releases bucket k (with its subtrees); nothing when it is empty.
  void RemoveBucketAt(int k);
  // Fills an empty hash node in one go with a node for each of the n items,
  // in the order given, with counts[i] and statuses[i] (no reach, no
  // child): the buckets, the order in each and the slots that AddBucket
  // and AddNode, one item after the other, would leave.
  // REQUIRES: Empty(), H() <= 64, the items distinct and no bucket given
  // more than kInitialBucketSize of them (none grows).
  void Fill(const Item* items, const int* counts,
            const PrefixNodeStatus* statuses, int n);
  bool Empty() const { return numBuckets == 0; }
  int NumBuckets() const { return numBuckets; }
  // Calls f(k, bucket) for each non-empty bucket in increasing k. f must
  // not add or remove buckets of this node.
  template <typename F>
  void ForEachBucket(F f) const;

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

  // poll (null: none) as for PrefixTree::join.
  int join(int level, PrefixTree* tree, const Set& prefix, JoinAction action,
           StopPoll* poll = nullptr);
  // The candidateOnly join below prefix (the itemset this node lies
  // below). frame (PrefixTree.cpp) finds the hash nodes its subset checks
  // look in as the descent needs them; null at the top of the descent.
  // Each node joined with its siblings is a tick of poll (null: none); once
  // it says stop the descent ends where it is.
  int JoinCandidates(int level, PrefixTree* tree, const Set& prefix,
                     JoinFrame* frame, StopPoll* poll);
  int pruneByCount(PruneAction action, int support, bool& allPruned,
                   int reachPass = 0);
  int pruneByCount(int support, bool& allPruned);
  bool containsLargeNegBorder(int support);

  PrefixNodeStatus UpdateAfterNewBlk(PrefixTree* tree, Set& prefix,
                                     SetList& cands, int& numCands,
                                     BlkSequence* seq);

  PrefixNodeStatus MarkPossMaximalIts(int& numMax, int& support, int t);
  int UnMarkNonMaximalIts(int& numUnmarked, Set& prefix, PrefixTree* tree,
                          PrefixTree* other);
  int UnMarkMaxItsContainedIn(int& numUnmarked, Set* S);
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

  // The number of set bits (inline: the lookup of a bucket is hot, and
  // without the instruction the builtin is a library call).
  static int CountBits(std::uint64_t x) {
#ifdef __POPCNT__
    return __builtin_popcountll(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
  }

 private:
  static constexpr int kMaskBits = 64;
  // The slots of the packed pointer array for n non-empty buckets (n >= 2).
  static int SlotsFor(int n) {
    int slots = 2;
    while (slots < n) slots *= 2;
    return slots;
  }
  void InsertPacked(int k, PrefixNodeArray* bucket);
  void ErasePacked(int k);

  std::uint64_t mask;  // bit k set: bucket k non-empty (h <= 64)
  int h;
  int numBuckets;      // non-empty buckets
  // h <= 64: the only bucket in place, or SlotsFor(numBuckets) pointers to
  // the non-empty buckets in increasing k. h > 64: h pointers, null when
  // empty.
  union {
    PrefixNodeArray* one;
    PrefixNodeArray** many;
  };
};

template <typename F>
void HashNode::ForEachBucket(F f) const {
  if (h > kMaskBits) {
    for (int k = 0; k < h; k++)
      if (many[k] != nullptr) f(k, many[k]);
    return;
  }
  if (numBuckets == 1) {
    f(__builtin_ctzll(mask), one);
    return;
  }
  std::uint64_t rest = mask;
  for (int j = 0; rest != 0; j++) {
    f(__builtin_ctzll(rest), many[j]);
    rest &= rest - 1;
  }
}

#endif  // PREFIX_TREE_TYPES_H
