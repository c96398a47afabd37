/*
 * Builds, extends, counts and prints a prefix tree of itemsets. The root is an array with one
 * entry per item; below it hash nodes and buckets alternate, and a path of increasing items spells
 * an itemset. A constructor seeds the tree, then join adds longer itemsets below the nodes already
 * there, their counts are filled in, and the next join builds on those counts. Successive joins
 * are tied together by pass, minSupport and the reach marks. Bucket and hash node objects come
 * from the tree's nodePool, while their slot arrays are allocated with malloc and realloc.
 */
#include "PrefixTree.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interrupt.h"
#include "macros.h"
#include "PrintBuffer.h"
#include "report_exit.h"
#include "trans_utils.h"
#include "support.h"

// ---- small shared pieces ---------------------------------------------------

const char* StatusWord(PrefixNodeStatus status) {
  switch (status) {
    // A candidate is printed as "large"; the printout has no word of its own for it.
    case candidate: return "\tlarge";
    case negBorder: return "\tnegBorder";
    case maximal: return "\tmaximal";
    case small: return "\tsmall";
    case PRESENT_MAXIT: return "\tPRESENT_MAXIT";
    case PRESENT_LARGEIT: return "\tPRESENT_LARGEIT";
    default: return "";
  }
}

// At least one slot is allocated, even when initial is zero or negative.
SetList::SetList(int initial)
    : its(new Set*[initial > 0 ? initial : 1]), num(0),
      capacity(initial > 0 ? initial : 1) {}

// Frees the array of pointers only. Sets still in the list are not deleted; call DeleteAll first
// when the list is to release them.
SetList::~SetList() { delete[] its; }

void SetList::Append(Set* s) {
  GrowSetArray(its, num, capacity, num + 1);
  its[num++] = s;
}

// Deletes the sets but keeps the array, so the list can be filled again. A set must not be in the
// list twice, or it would be deleted twice.
void SetList::DeleteAll() {
  for (int i = 0; i < num; i++) delete its[i];
  num = 0;
}

ItemPath::ItemPath() : arr(new int[MAX_IT_LENGTH]), capacity(MAX_IT_LENGTH) {}

ItemPath::~ItemPath() { delete[] arr; }

void ItemPath::Grow(int minCapacity) {
  // At least doubles, even for a small request: from 10, a request for 35 goes to 20 and then 40.
  // The new array is made before the old one is deleted, so a failed allocation leaves the path as
  // it was.
  int grown = capacity * 2;
  while (grown < minCapacity) grown *= 2;
  int* bigger = new int[grown];
  std::memcpy(bigger, arr, sizeof(int) * capacity);
  delete[] arr;
  arr = bigger;
  capacity = grown;
}

// ---- node classes ----------------------------------------------------------

namespace {

// What a program prints when the slots of a bucket or a hash node cannot
// grow.
constexpr char kSlotsFailure[] = "Failed when allocating the prefix node slots";
constexpr char kBucketsFailure[] =
    "Failed when allocating the buckets of a hash node";

// Resizes a heap array of T (trivially copyable; null: none yet) to n
// elements, keeping the first ones; throws GrowthFailure when memory runs
// out.
template <typename T>
T* ResizeSlots(T* slots, int n, const char* what) {
  // The result goes into a separate pointer because a failed realloc leaves the old block valid:
  // the caller still owns its array when GrowthFailure is thrown. Elements beyond the old ones are
  // not initialized.
  T* resized = static_cast<T*>(std::realloc(slots, sizeof(T) * n));
  if (resized == nullptr) throw GrowthFailure(what);
  return resized;
}

}  // namespace

// n limits how many nodes the bucket holds before it must double; it is not an allocation. An
// empty bucket owns no heap memory.
PrefixNodeArray::PrefixNodeArray(int n) : one(), numNodes(0), maxSize(n) {
  CHECK_AT("PT/PrefixTree", n >= 1);
}

PrefixNodeArray::~PrefixNodeArray() {
  PrefixNode* nodes = Nodes();
  for (int k = 0; k < numNodes; k++) delete nodes[k].child;
  // An in-place bucket keeps its node in one, and its heap pointers hold nothing that may be
  // freed.
  if (!InPlace()) {
    std::free(heap.index);
    std::free(heap.nodes);
  }
}

// Changes the storage to the given number of slots, keeping the first keep nodes. The slot count
// is not recorded here, and callers change numNodes only after the call, so InPlace() still
// describes the old storage.
void PrefixNodeArray::Resize(int keep, int slots) {
  PrefixNode* old = Nodes();
  const bool wasInPlace = InPlace();
  if (slots == 1) {
    // Back to a single node held in place. It is copied out before the heap array is freed, and
    // the index goes with the array.
    PrefixNode only = keep > 0 ? old[0] : PrefixNode();
    if (!wasInPlace) {
      std::free(heap.index);
      std::free(old);
    }
    one = only;
    return;
  }
  if (wasInPlace) {
    // The node is saved before heap is written, so the move does not rely on one and heap having
    // separate storage. If the allocation throws, nothing has been changed yet.
    PrefixNode only = one;
    heap.nodes = ResizeSlots<PrefixNode>(nullptr, slots, kSlotsFailure);
    heap.index = nullptr;
    if (keep > 0) heap.nodes[0] = only;
    return;
  }
  // An index stays valid across this call, since it records slot numbers and not addresses.
  heap.nodes = ResizeSlots(heap.nodes, slots, kSlotsFailure);
}

// Doubles maxSize and leaves slot 0 for the caller to fill; AddNode does so at once. A full bucket
// of 4 ends with its old nodes in slots 1 to 4, maxSize 8 and numNodes 5. Running out of memory
// throws before anything in the bucket has changed.
void PrefixNodeArray::GrowWithFirstFree() {
  const int slots = SlotsFor(numNodes + 1, maxSize * 2);
  PrefixNode* grown =
      static_cast<PrefixNode*>(std::malloc(sizeof(PrefixNode) * slots));
  if (grown == nullptr)
    throw GrowthFailure("Failed when new PrefixNode[maxSize * 2]");
  // The old nodes keep their order and subtrees behind the new slot 0.
  const PrefixNode* old = Nodes();
  // Child pointers move along with the nodes, so the old array is freed without deleting the
  // subtrees.
  for (int k = 0; k < numNodes; k++) grown[k + 1] = old[k];
  if (InPlace()) {
    // BuildIndex frees heap.index before replacing it, so it must be null here and not left unset.
    heap.index = nullptr;
  } else {
    std::free(heap.nodes);
  }
  heap.nodes = grown;
  maxSize *= 2;
  numNodes++;
}

// ---- the bucket index ------------------------------------------------------

void PrefixNodeArray::DropIndex() {
  if (InPlace()) return;
  std::free(heap.index);
  heap.index = nullptr;
}

// Makes a hash table from items to slots, resolved by linear probing. index[0] holds the mask, and
// the entries after it hold a slot number or -1 for empty. The size is a power of two and at least
// twice numNodes, so at most half the entries are used and a probe always meets an empty one. For
// 10 nodes the size becomes 32, the mask 31, and 33 integers are allocated. The nodes must be on
// the heap, not in place.
void PrefixNodeArray::BuildIndex() {
  std::uint32_t size = 2;
  while (size < 2 * static_cast<std::uint32_t>(numNodes)) size *= 2;
  std::int32_t* index = static_cast<std::int32_t*>(
      std::malloc(sizeof(std::int32_t) * (size + 1)));
  if (index == nullptr) {
    // Without an index the bucket looks at each node: slower, still right.
    DropIndex();
    return;
  }
  std::free(heap.index);
  heap.index = index;
  index[0] = static_cast<std::int32_t>(size - 1);
  for (std::uint32_t p = 0; p < size; p++) index[1 + p] = -1;
  for (int k = 0; k < numNodes; k++) {
    std::uint32_t p = IndexHash(heap.nodes[k].item) & (size - 1);
    while (index[1 + p] >= 0) p = (p + 1) & (size - 1);
    index[1 + p] = k;
  }
}

void PrefixNodeArray::IndexInsert(Item x, int s) {
  const std::uint32_t mask = static_cast<std::uint32_t>(heap.index[0]);
  // numNodes already includes x. A table of 32 entries takes 16 nodes; the 17th gives 34 > 32 and
  // the table is rebuilt with 64.
  if (2 * static_cast<std::uint32_t>(numNodes) > mask + 1) {
    BuildIndex();  // x's node is in its slot already
    return;
  }
  std::uint32_t p = IndexHash(x) & mask;
  while (heap.index[1 + p] >= 0) p = (p + 1) & mask;
  heap.index[1 + p] = s;
}

// x must be in the index and its node still in the recorded slot: the search compares items
// through the slots and has no stop for an absent item.
void PrefixNodeArray::IndexErase(Item x) {
  std::int32_t* t = heap.index + 1;
  const std::uint32_t mask = static_cast<std::uint32_t>(heap.index[0]);
  std::uint32_t p = IndexHash(x) & mask;
  while (heap.nodes[t[p]].item != x) p = (p + 1) & mask;
  // Linear probing's deletion: later entries of the run move back into
  // the hole when their home position does not lie after it.
  t[p] = -1;
  for (std::uint32_t q = (p + 1) & mask; t[q] >= 0; q = (q + 1) & mask) {
    const std::uint32_t home = IndexHash(heap.nodes[t[q]].item) & mask;
    // With the hole at 3 and an entry at 5, home 4 stays, while home 3 or less moves into the
    // hole. The second form covers a run that wraps round: with mask 31, hole 30 and an entry at
    // 1, home 31 stays and home 29 moves.
    const bool homeBetween =
        p <= q ? (p < home && home <= q) : (p < home || home <= q);
    if (homeBetween) continue;
    t[p] = t[q];
    t[q] = -1;
    p = q;
  }
}

// Points x's entry at slot s. The search reads x from its old slot, so the call must come before
// that slot is reused or cut off.
void PrefixNodeArray::IndexMove(Item x, int s) {
  std::int32_t* t = heap.index + 1;
  const std::uint32_t mask = static_cast<std::uint32_t>(heap.index[0]);
  std::uint32_t p = IndexHash(x) & mask;
  while (heap.nodes[t[p]].item != x) p = (p + 1) & mask;
  t[p] = s;
}

// Only h_ shapes the node. Above kMaskBits buckets, many is a plain array indexed by bucket
// number, with null for an absent one. Otherwise the storage is packed: mask has a bit for each
// bucket present, a single bucket sits in one, and two or more sit in many in order of bucket
// number.
HashNode::HashNode(int h_, int /*a*/, int /*b*/)
    : mask(0), h(h_), numBuckets(0), one(nullptr) {
  CHECK_AT("PT/PrefixTree", h_ >= 1);
  if (h > kMaskBits) {
    many = ResizeSlots<PrefixNodeArray*>(nullptr, h, kBucketsFailure);
    for (int k = 0; k < h; k++) many[k] = nullptr;
  }
}

HashNode::~HashNode() {
  ForEachBucket([](int, PrefixNodeArray* bucket) { delete bucket; });
  // A packed node with one bucket or none has no array to free.
  if (h > kMaskBits || numBuckets > 1) std::free(many);
}

PrefixNodeArray* HashNode::AddBucket(Item x) {
  return AddBucketOfSize(x, kInitialBucketSize);
}

// Returns the bucket x belongs to, creating it if needed; maxSize has no effect on a bucket that
// exists. x must not be negative, since the remainder is used as a bucket number.
PrefixNodeArray* HashNode::AddBucketOfSize(Item x, int maxSize) {
  const int k = x % h;
  PrefixNodeArray* bucket = BucketAt(k);
  if (bucket != nullptr) return bucket;
  // The pool is found from the address of this node, so the hash node must itself have come from a
  // NodePool.
  bucket = new (NodePool::Of(this)) PrefixNodeArray(maxSize);
  if (h > kMaskBits) {
    many[k] = bucket;
    numBuckets++;
  } else {
    InsertPacked(k, bucket);
  }
  return bucket;
}

// Gives an empty bucket n blank nodes in one step, for the caller to fill through the returned
// pointer. No index is made here; a later AddNode builds one if the bucket is large enough.
PrefixNode* PrefixNodeArray::Reserve(int n) {
  CHECK_AT("PT/PrefixTree", numNodes == 0 && n >= 1 && n <= maxSize);
  Resize(0, SlotsFor(n, maxSize));
  numNodes = n;
  PrefixNode* nodes = Nodes();
  for (int k = 0; k < n; k++) nodes[k] = PrefixNode();
  return nodes;
}

// Fills an empty packed hash node in one go: it counts the items of each bucket, reserves exactly
// that many slots, then places the nodes. With h = 5, items 2, 7 and 3 give bucket 2 the nodes 2
// and 7 and bucket 3 the node 3, with mask bits 2 and 3 set. Items must be distinct, as duplicates
// are not looked for.
void HashNode::Fill(const Item* items, const int* counts,
                    const PrefixNodeStatus* statuses, int n) {
  CHECK_AT("PT/PrefixTree", numBuckets == 0 && h <= kMaskBits);
  int size[kMaskBits] = {0};
  for (int i = 0; i < n; i++) size[items[i] % h]++;
  PrefixNodeArray* buckets[kMaskBits] = {nullptr};
  PrefixNode* slots[kMaskBits] = {nullptr};
  std::uint64_t filled = 0;
  int num = 0;
  // Until mask and numBuckets are set, the destructor would not find these buckets, so a failure
  // has to delete them here. The hash node then stays empty.
  try {
    for (int k = 0; k < h; k++) {
      if (size[k] == 0) continue;
      buckets[num] = new (NodePool::Of(this))
          PrefixNodeArray(kInitialBucketSize);
      // Counted before Reserve runs, so that the handler also deletes this bucket if Reserve
      // throws.
      num++;
      // Reserve demands that the number fits maxSize, so at most kInitialBucketSize of the items
      // may fall into one bucket.
      slots[k] = buckets[num - 1]->Reserve(size[k]);
      filled |= std::uint64_t{1} << k;
    }
    if (num >= 2) {
      many = ResizeSlots<PrefixNodeArray*>(nullptr, SlotsFor(num),
                                           kBucketsFailure);
      for (int j = 0; j < num; j++) many[j] = buckets[j];
    } else {
      // With n = 0 no bucket was made and this stores null.
      one = buckets[0];
    }
  } catch (...) {
    for (int j = 0; j < num; j++) delete buckets[j];
    throw;
  }
  mask = filled;
  numBuckets = num;
  for (int i = 0; i < n; i++) {
    // Each bucket's pointer advances as it is used, so items keep their input order within a
    // bucket.
    PrefixNode& node = *slots[items[i] % h]++;
    node.item = items[i];
    node.count = counts[i];
    node.status = statuses[i];
    node.reach = 0;
    node.child = nullptr;
  }
}

void HashNode::RemoveBucketAt(int k) {
  PrefixNodeArray* bucket = BucketAt(k);
  if (bucket == nullptr) return;
  delete bucket;
  if (h > kMaskBits) {
    many[k] = nullptr;
    numBuckets--;
  } else {
    ErasePacked(k);
  }
}

// Bucket k must be absent: its bit in mask is clear until the end of this call.
void HashNode::InsertPacked(int k, PrefixNodeArray* bucket) {
  const std::uint64_t bit = std::uint64_t{1} << k;
  if (numBuckets == 0) {
    one = bucket;
  } else {
    // The position is the number of buckets present with a lower number. With buckets 1, 4 and 6
    // present, bucket 5 goes to position 2 and bucket 6 moves from 2 to 3.
    const int at = CountBits(mask & (bit - 1));
    const int n = numBuckets + 1;
    if (numBuckets == 1) {
      PrefixNodeArray* only = one;
      many =
          ResizeSlots<PrefixNodeArray*>(nullptr, SlotsFor(n), kBucketsFailure);
      many[0] = only;
    } else if (SlotsFor(n) != SlotsFor(numBuckets)) {
      many = ResizeSlots(many, SlotsFor(n), kBucketsFailure);
    }
    for (int j = numBuckets; j > at; j--) many[j] = many[j - 1];
    many[at] = bucket;
  }
  mask |= bit;
  numBuckets++;
}

// Takes bucket k out of the packed storage. The bucket object is not touched, since RemoveBucketAt
// has already deleted it.
void HashNode::ErasePacked(int k) {
  const std::uint64_t bit = std::uint64_t{1} << k;
  const int at = CountBits(mask & (bit - 1));
  mask &= ~bit;
  const int n = numBuckets - 1;
  if (numBuckets == 1) {
    one = nullptr;
  } else if (n == 1) {
    // Two buckets were left at positions 0 and 1, so 1 - at is the survivor. It returns to one,
    // which is where a single bucket is expected.
    PrefixNodeArray* only = many[1 - at];
    std::free(many);
    one = only;
  } else {
    for (int j = at; j < n; j++) many[j] = many[j + 1];
    if (SlotsFor(n) != SlotsFor(numBuckets))
      many = ResizeSlots(many, SlotsFor(n), kBucketsFailure);
  }
  numBuckets = n;
}

// ---- construction ----------------------------------------------------------

void PrefixTree::InitEmpty(int numItems_, int h_, int a_, int b_) {
  h = h_;
  a = a_;
  b = b_;
  numItems = numItems_;
  // An entry's index is its item, so a root lookup needs no search. One entry is allocated even
  // when there are no items.
  root = new PrefixNode[numItems > 0 ? numItems : 1];
  for (int i = 0; i < numItems; i++) root[i].item = i;
  relSupport = 0.0;
  numXacts = 0;
  minSupport = 0;
  // pass is the size of the itemsets that the next candidate join extends: at 2 it joins pairs
  // into itemsets of size 3.
  pass = 2;
  _LAZY = false;
  delItsFileName = nullptr;
  _numMaximalIts = 0;
  _numLargeIts = 0;
  _numNegBorderIts = 0;
}

// counts2 is a matrix of numItems rows, read only where i < j. Pairs that enter the tree are
// overwritten with -1 in the caller's matrix, so the caller can tell them from those left out.
PrefixTree::PrefixTree(int numItems_, int* counts1, int* counts2,
                       double relSupport_, int numXacts_, int h_, int a_,
                       int b_, bool lazy, const char* delItsFileName_,
                       std::ostream* growthLog) {
  InitEmpty(numItems_, h_, a_, b_);
  nodePool.SetGrowthLog(growthLog);
  InitFromCounts(counts1, relSupport_, numXacts_, lazy, delItsFileName_);
  // A long, so that the index i * n + j is not computed in int. With 4 items, pair (1, 3) is at 7.
  const long n = numItems;
  std::vector<PairEntry> large;
  for (int i = 0; i < numItems; i++) {
    if (counts1[i] < minSupport) continue;
    for (int j = i + 1; j < numItems; j++)
      if (counts2[i * n + j] >= minSupport)
        large.push_back({i, j, counts2[i * n + j]});
  }
  for (const PairEntry& p : AddLargePairs(large)) counts2[p.i * n + p.j] = -1;
}

PrefixTree::PrefixTree(int numItems_, int* counts1, PairCounts& counts2,
                       double relSupport_, int numXacts_, int h_, int a_,
                       int b_, bool lazy, const char* delItsFileName_,
                       std::ostream* growthLog) {
  CHECK_AT("PT/PrefixTree", counts2.NumItems() == numItems_);
  InitEmpty(numItems_, h_, a_, b_);
  nodePool.SetGrowthLog(growthLog);
  InitFromCounts(counts1, relSupport_, numXacts_, lazy, delItsFileName_);
  for (const PairEntry& p : AddLargePairs(counts2.AtLeast(minSupport)))
    counts2.Set(p.i, p.j, -1);
}

void PrefixTree::InitFromCounts(int* counts1, double relSupport_,
                                int numXacts_, bool lazy,
                                const char* delItsFileName_) {
  _LAZY = lazy;
  numXacts = numXacts_;
  relSupport = relSupport_;
  if (delItsFileName_ != nullptr) {
    delItsFileName = new char[MAX_NAME_LENGTH];
    // Copies the name into the tree's own buffer, cut to MAX_NAME_LENGTH - 1 characters if it is
    // longer.
    std::snprintf(delItsFileName, MAX_NAME_LENGTH, "%s", delItsFileName_);
  }
  minSupport = CountAtSupport(relSupport, numXacts);
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    entry.count = counts1[i];
    // An item counted exactly minSupport is a candidate. AddLargePairs relies on these marks, so
    // they must be set before it runs.
    entry.status = counts1[i] < minSupport ? negBorder : candidate;
  }
  pass = 2;
}

// Adds the pairs with i < j whose first item is a candidate and whose count reaches minSupport,
// and returns those added so that the constructors can mark them. There is no check for a node
// already present, so a pair must not occur twice in the list.
std::vector<PairEntry> PrefixTree::AddLargePairs(
    const std::vector<PairEntry>& pairs) {
  std::vector<PairEntry> inserted;
  for (const PairEntry& p : pairs) {
    if (p.i < 0 || p.i >= p.j || p.j >= numItems) continue;
    PrefixNode& entry = root[p.i];
    if (entry.status != candidate || p.count < minSupport) continue;
    if (entry.child == nullptr) entry.child = new (&nodePool) HashNode(h, a, b);
    _numLargeIts++;
    PrefixNodeArray* bucket = entry.child->AddBucket(p.j);
    bucket->AddNode(p.j, p.count, candidate);
    inserted.push_back(p);
  }
  return inserted;
}

// Starts from given itemsets with all counts at zero, ready for CountItemsets. minSupport remains
// 0, as no support is given.
PrefixTree::PrefixTree(int numItems_, Set** itemsets, int numItemsets, int h_,
                       int a_, int b_, std::ostream* growthLog) {
  InitEmpty(numItems_, h_, a_, b_);
  nodePool.SetGrowthLog(growthLog);
  for (int k = 0; k < numItemsets; k++) insert(*itemsets[k], 0, candidate);
}

PrefixTree::~PrefixTree() {
  // The subtrees go here, while the member nodePool still exists: deleting a node puts its block
  // back into the pool, and the pool's memory is released only after this body.
  for (int i = 0; i < numItems; i++) delete root[i].child;
  delete[] root;
  delete[] delItsFileName;
}

// ---- lookup ----------------------------------------------------------------

bool PrefixTree::member(Set& s) {
  if (!HasItem(s.elements(0))) return false;
  PrefixNode& entry = root[s.elements(0)];
  // Comes before the size test, so a single item is a member only when something is stored below
  // it.
  if (entry.child == nullptr) return false;
  if (s.size() == 1) return true;
  // Moves the set's window past its first item. The window is put back before returning, so the
  // caller sees the set unchanged.
  s.suffix(1);
  bool found = entry.child->member(s, EXISTENCE_ONLY);
  s.suffix(-1);
  return found;
}

bool PrefixTree::AlreadyInTree(Set& s) { return member(s); }

namespace {
int DepthBelow(const HashNode* node, int level) {
  // A hash node without nodes reports the level above it, so it adds no depth.
  int depth = level - 1;
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& n = bucket->Node(i);
      int d = n.child ? DepthBelow(n.child, level + 1) : level;
      if (d > depth) depth = d;
    }
  }
  return depth;
}
}  // namespace

int PrefixTree::Depth() const {
  int depth = numItems > 0 ? 1 : 0;
  for (int i = 0; i < numItems; i++) {
    if (root[i].child == nullptr) continue;
    int d = DepthBelow(root[i].child, 2);
    if (d > depth) depth = d;
  }
  return depth;
}

// ---- printout --------------------------------------------------------------

namespace {

// The itemsets below node that are neither in the border nor small, each
// followed by those below it; prefix as for PrintBuffer::Line.
void OutputBelow(const HashNode* node, std::string& prefix, PrintBuffer& out) {
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& n = bucket->Node(i);
      // Skipping a border or small node also leaves out what lies below it.
      if (n.status == negBorder || n.status == small) continue;
      out.Line(prefix, n.item, n.count, n.status);
      if (n.child == nullptr) continue;
      const size_t length = prefix.size();
      PrintBuffer::Append(n.item, &prefix);
      prefix += ',';
      OutputBelow(n.child, prefix, out);
      // One string serves the whole walk: below "3," item 7 makes it "3,7,", and cutting it back
      // restores "3," for the next node.
      prefix.resize(length);
    }
  }
}

std::string PrefixText(const Set* prefix) {
  std::string text;
  for (int p = 0; p < prefix->numItems; p++)
    text += std::to_string(prefix->items[p]) + ",";
  return text;
}

}  // namespace

void PrefixNodeArray::output(const Set* prefix, std::ostream& os) const {
  std::string text = PrefixText(prefix);
  PrintBuffer out(os);
  for (int k = 0; k < numNodes; k++) {
    const PrefixNode& node = Node(k);
    if (node.status == negBorder || node.status == small) continue;
    out.Line(text, node.item, node.count, node.status);
    if (node.child == nullptr) continue;
    const size_t length = text.size();
    text += std::to_string(node.item) + ",";
    OutputBelow(node.child, text, out);
    text.resize(length);
  }
}

void HashNode::output(const Set* prefix, std::ostream& os) const {
  std::string text = PrefixText(prefix);
  PrintBuffer out(os);
  OutputBelow(this, text, out);
}

void PrefixTree::PrintHeading(std::ostream& os) const {
  os << "\nItemSet\t\t\t\t\tCount\n***********************************\n\n";
  os << minSupport << " : " << numXacts << "\n";
}

void PrefixTree::Print(std::ostream& os) const {
  PrintHeading(os);
  PrintBuffer out(os);
  std::string prefix;
  for (int i = 0; i < numItems; i++) {
    const PrefixNode& entry = root[i];
    // Root entries are chosen by count whatever their status, unlike deeper nodes, and a root
    // entry that is not printed still has its subtree visited.
    if (entry.count >= minSupport) out.Line(prefix, i, entry.count, entry.status);
    if (entry.child != nullptr) {
      prefix = std::to_string(i) + ",";
      OutputBelow(entry.child, prefix, out);
      prefix.clear();
    }
  }
}

std::ostream& operator<<(std::ostream& os, const PrefixTree& t) {
  t.Print(os);
  return os;
}

std::ofstream& operator<<(std::ofstream& os, const PrefixTree& t) {
  t.Print(os);
  return os;
}

// ---- whole-tree counting ---------------------------------------------------

void PrefixNodeArray::clearCounts() {
  for (int k = 0; k < numNodes; k++) {
    Node(k).count = 0;
    if (Node(k).child != nullptr) Node(k).child->clearCounts();
  }
}

void HashNode::clearCounts() {
  for (int k = 0; k < h; k++)
    if (PrefixNodeArray* bucket = BucketAt(k)) bucket->clearCounts();
}

// Only counts are reset; the nodes, their statuses and their reach marks stay.
void PrefixTree::clearCounts() {
  for (int i = 0; i < numItems; i++) {
    root[i].count = 0;
    if (root[i].child != nullptr) root[i].child->clearCounts();
  }
}

// Adds to the counts already there, so call clearCounts first for a fresh count. If reading fails,
// *error is set and false returned, but the transactions read up to then stay counted.
bool PrefixTree::CountItemsets(const char* fileName, std::string* error) {
  XactScan scan(fileName);
  while (scan.Next())
    incrementCounts(scan.Xact(), 1, allLevels, false, nullptr, scan.Tid());
  if (!scan.Failed()) return true;
  *error = scan.Error();
  return false;
}

// ---- candidate generation --------------------------------------------------

namespace {

// The hash node below the itemset items[0..n-1], or null when the tree does
// not hold the itemset or nothing is stored below it.
const HashNode* HashNodeBelow(const PrefixTree& tree, const int* items,
                              int n) {
  // items[0] is read without a test, so n must be at least 1.
  if (!tree.HasItem(items[0])) return nullptr;
  const PrefixNode* node = &tree.RootEntry(items[0]);
  for (int i = 1; i < n && node != nullptr; i++) {
    if (node->child == nullptr) return nullptr;
    PrefixNodeArray* bucket = node->child->Bucket(items[i]);
    node = bucket == nullptr ? nullptr : bucket->Find(items[i]);
  }
  return node == nullptr ? nullptr : node->child;
}

// The count of item x in the hash node (0 when absent): with HashNodeBelow,
// the count lookup of an itemset whose last item is x.
int CountIn(const HashNode* node, Item x) {
  if (node == nullptr) return 0;
  PrefixNodeArray* bucket = node->BucketAt(x % node->H());
  if (bucket == nullptr) return 0;
  const PrefixNode* found = bucket->Find(x);
  return found == nullptr ? 0 : found->count;
}

// The hash node below item x of the hash node, or null.
const HashNode* ChildIn(const HashNode* node, Item x) {
  if (node == nullptr) return nullptr;
  PrefixNodeArray* bucket = node->BucketAt(x % node->H());
  if (bucket == nullptr) return nullptr;
  const PrefixNode* found = bucket->Find(x);
  return found == nullptr ? nullptr : found->child;
}

// The hash node below root entry x, or null.
const HashNode* ChildOfRoot(const PrefixTree& tree, Item x) {
  return tree.HasItem(x) ? tree.RootEntry(x).child : nullptr;
}

}  // namespace

// Extends the tree and returns it, with the number formed in numNew. candidateOnly joins itemsets
// of size pass that share all but their last item; nonSmallNegBorder works at all levels and joins
// two nodes when at least one is in the negative border.
PrefixTree* PrefixTree::join(int& numNew, JoinAction action,
                             StopPoll* poll) {
  numNew = 0;
  // Marks from the join that formed the itemsets of this pass's size.
  const bool marked = action == candidateOnly && reachMarks == pass;
  for (int i = 0; i < numItems; i++) {
    if (poll != nullptr && poll->Stopped()) break;
    PrefixNode& entry = root[i];
    if (entry.status == small) continue;
    if (action == nonSmallNegBorder) {
      for (int j = i + 1; j < numItems; j++) {
        if (root[j].status == small) continue;
        // A pair of items that are both outside the border is passed over.
        if (root[i].status != negBorder && root[j].status != negBorder)
          continue;
        if (entry.child == nullptr)
          entry.child = new (&nodePool) HashNode(h, a, b);
        PrefixNodeArray* bucket = entry.child->AddBucket(j);
        if (bucket->Find(j) == nullptr) bucket->AddNode(j, 1, candidate);
      }
      // Changed only after all partners of i were tried. Later rounds look at greater items alone,
      // so this does not affect which pairs they form.
      entry.status = candidate;
    }
    if (entry.child != nullptr &&
        (action == nonSmallNegBorder || entry.status == candidate)) {
      if (marked && entry.reach != pass) continue;
      Set prefix(1);
      prefix.insert(i);
      const int formed = entry.child->join(2, this, prefix, action, poll);
      // Records whether the subtree gained an itemset of the new size. A join at pass 3 marks 4
      // and pass becomes 4, so the next join can skip entries whose reach is not 4.
      if (action == candidateOnly) entry.reach = formed > 0 ? pass + 1 : 0;
      numNew += formed;
    }
  }
  // Every node the join passed on the way to the new candidates carries
  // their size now; nodes it skipped carry smaller sizes or none.
  if (action != candidateOnly) joinsOnly = false;
  reachMarks = joinsOnly ? pass + 1 : 0;
  pass++;
  return this;
}

int HashNode::join(int level, PrefixTree* tree, const Set& prefix,
                   JoinAction action, StopPoll* poll) {
  if (action == candidateOnly)
    return JoinCandidates(level, tree, prefix, nullptr, poll);
  int formed = 0;
  for (int k = 0; k < h; k++) {
    PrefixNodeArray* bucket = BucketAt(k);
    if (bucket == nullptr) continue;
    formed += bucket->join(level, tree, prefix, action);
    for (int i = 0; i < bucket->NumNodes(); i++) {
      if (bucket->Node(i).status == small) continue;
      // Partners on both sides of the item are needed. The node becomes a candidate on the next
      // line, so when a smaller partner outside the border has its turn later, the pair would no
      // longer count as touching the border.
      formed += tree->join(this, &prefix, bucket, i, false, action);
      bucket->Node(i).status = candidate;
    }
  }
  return formed;
}

// The subset checks of the candidate join below a prefix look in the hash
// nodes below prefix - p, for every item p of the prefix. A frame finds them
// when a candidate first needs them, from its parent's: below prefix + y,
// dropping item p of prefix leaves the node of y below the parent's p-th
// (the root entry of y when prefix is one item), and dropping y leaves the
// hash node the descent came from. Frames whose subtree forms no candidate
// look nothing up.
struct JoinFrame {
  // Points into the calling JoinCandidates, so a frame is valid only while that call runs. It is
  // null in the top frame, which is ready from the start and never follows it.
  JoinFrame* up;          // the frame of the prefix without its last item
  const HashNode* owner;  // the hash node below that prefix
  Item last;              // the prefix's last item
  bool ready;
  // The hash node below prefix - p, or null when there is none; for a
  // prefix of one item, above[0] stands for the root and is not read.
  std::vector<const HashNode*> above;

  const std::vector<const HashNode*>& Above(const PrefixTree& tree) {
    if (ready) return above;
    const std::vector<const HashNode*>& parent = up->Above(tree);
    const size_t n = parent.size() + 1;
    // For prefix {2, 5, 9} the parent's is {2, 5}: above[0] becomes the hash node below {5, 9},
    // above[1] the one below {2, 9}, and above[2] is owner, the one below {2, 5}.
    above.resize(n);
    for (size_t p = 0; p + 1 < n; p++)
      above[p] = n == 2 ? ChildOfRoot(tree, last) : ChildIn(parent[p], last);
    above[n - 1] = owner;
    ready = true;
    return above;
  }
};

// Walks down to level pass and joins there, returning how many candidates were formed. frame is
// null on the outermost call, which then looks up the hash nodes for its own prefix; deeper calls
// get a frame that finds them on demand.
int HashNode::JoinCandidates(int level, PrefixTree* tree, const Set& prefix,
                             JoinFrame* frame, StopPoll* poll) {
  const int n = prefix.numItems;
  JoinFrame top{nullptr, nullptr, 0, true, {}};
  if (frame == nullptr) {
    top.above.resize(n);
    std::vector<int> sub(n > 1 ? n - 1 : 1);
    for (int p = 0; p < n; p++) {
      int m = 0;
      for (int q = 0; q < n; q++)
        if (q != p) sub[m++] = prefix.items[q];
      // Below the empty itemset lie the root entries, marked by null here.
      top.above[p] = m == 0 ? nullptr : HashNodeBelow(*tree, sub.data(), m);
    }
    frame = &top;
  }
  int formed = 0;
  const int pass = tree->returnPass();
  if (level < pass) {
    // With current marks, the itemsets of this pass's size lie only below
    // the nodes the last join marked.
    const bool marked = tree->ReachMarks() == pass;
    for (int k = 0; k < h; k++) {
      PrefixNodeArray* bucket = BucketAt(k);
      if (bucket == nullptr) continue;
      for (int i = 0; i < bucket->NumNodes(); i++) {
        PrefixNode& node = bucket->Node(i);
        if (node.child == nullptr || node.status != candidate) continue;
        if (marked && node.reach != pass) continue;
        if (poll != nullptr && poll->Stopped()) return formed;
        JoinFrame below{frame, this, node.item, false, {}};
        Set* extended = prefix.addElement(node.item);
        const int here = node.child->JoinCandidates(level + 1, tree,
                                                    *extended, &below, poll);
        delete extended;
        // Also clears old marks: a node whose subtree formed nothing gets 0, and the next join
        // passes it by.
        node.reach = here > 0 ? pass + 1 : 0;
        formed += here;
      }
    }
    return formed;
  }
  const HashNode* const* above = nullptr;
  const int threshold = tree->CurrentThreshold();
  std::vector<const HashNode*> below(n);
  for (int k = 0; k < h; k++) {
    PrefixNodeArray* bucket = BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      if (bucket->Node(i).count < threshold) continue;
      if (poll != nullptr && poll->Tick()) return formed;
      const Item x = bucket->Node(i).item;
      // Looked up once, for the first node that reaches the threshold. The pointer stays good
      // because a ready frame does not change its vector again.
      if (above == nullptr) above = frame->Above(*tree).data();
      // For prefix {2, 5} and x = 9, below[0] belongs to {5, 9} and below[1] to {2, 9}. A partner
      // 12 then needs just two lookups, for {5, 9, 12} and {2, 9, 12}.
      for (int p = 0; p < n; p++)
        below[p] = n == 1 ? ChildOfRoot(*tree, x) : ChildIn(above[p], x);
      // With greaterOnly true each pair is tried once, from its smaller item, which is also the
      // node the candidate is stored below.
      const int here = tree->join(this, &prefix, bucket, i, true,
                                  candidateOnly, below.data());
      bucket->Node(i).reach = here > 0 ? pass + 1 : 0;
      formed += here;
    }
  }
  return formed;
}

int PrefixNodeArray::join(int level, PrefixTree* tree, const Set& prefix,
                          JoinAction action) {
  int formed = 0;
  for (int i = 0; i < numNodes; i++) {
    PrefixNode& node = Node(i);
    if (node.child == nullptr) continue;
    bool qualifies = action == candidateOnly ? node.status == candidate
                                             : node.status != small;
    if (!qualifies) continue;
    // addElement hands over a new set, which is deleted once the subtree has been joined.
    Set* extended = prefix.addElement(node.item);
    formed += node.child->join(level + 1, tree, *extended, action);
    delete extended;
  }
  return formed;
}

namespace {

// Inserts the single item x below node (creating its hash node in pool)
// unless a node for x is already there.
void InsertBelow(PrefixNode& node, Item x, PrefixNodeStatus status,
                 NodePool* pool) {
  if (node.child == nullptr)
    node.child = new (pool)
        HashNode(kDefaultHash.h, kDefaultHash.a, kDefaultHash.b);
  PrefixNodeArray* bucket = node.child->AddBucket(x);
  // The same itemset can be reached from both of its last two items, so an existing node is kept
  // with its count and status.
  if (bucket->Find(x) == nullptr) bucket->AddNode(x, 0, status);
}

}  // namespace


int PrefixTree::join(HashNode* parent, const Set* prefix,
                     PrefixNodeArray* array, int index, bool greaterOnly,
                     JoinAction action) {
  const int k = prefix->numItems;
  // With partners on both sides, a partner may come before X in the path, and a lookup below
  // (prefix - p, X) would miss it.
  if (action != candidateOnly || !greaterOnly)
    return join(parent, prefix, array, index, greaterOnly, action, nullptr);
  // Every partner P has a greater item than X, so the subset that drops
  // prefix item p is (prefix - p, X, P): the hash node below (prefix - p, X)
  // is looked up once for all partners.
  std::vector<const HashNode*> below(k);
  std::vector<int> sub(k);
  for (int p = 0; p < k; p++) {
    int m = 0;
    for (int q = 0; q < k; q++)
      if (q != p) sub[m++] = prefix->items[q];
    sub[m++] = array->Node(index).item;
    below[p] = HashNodeBelow(*this, sub.data(), m);
  }
  return join(parent, prefix, array, index, greaterOnly, action, below.data());
}

// Pairs the node at index, X, with the nodes P below the same parent. X's own count is not tested
// here, so for candidateOnly the caller must have picked an X that qualifies. When below is given,
// it must hold one hash node, or null, per prefix item.
int PrefixTree::join(HashNode* parent, const Set* prefix,
                     PrefixNodeArray* array, int index, bool greaterOnly,
                     JoinAction action, const HashNode* const* below) {
  const int k = prefix->numItems;
  // Scratch for the candidate and for the subset looked up.
  int* cand = new int[2 * (k + 2)];
  // cand and sub share one allocation of k + 2 integers each, so the single delete[] at the end
  // frees both.
  int* sub = cand + k + 2;
  for (int p = 0; p < k; p++) cand[p] = prefix->items[p];
  Set subset(0);
  int formed = 0;
  for (int bk = 0; bk < parent->H(); bk++) {
    PrefixNodeArray* bucket = parent->BucketAt(bk);
    if (bucket == nullptr) continue;
    for (int pi = 0; pi < bucket->NumNodes(); pi++) {
      PrefixNode& X = array->Node(index);
      PrefixNode& P = bucket->Node(pi);
      if (action == candidateOnly) {
        if (P.count < minSupport) continue;
      } else if (P.status == small ||
                 (X.status != negBorder && P.status != negBorder)) {
        continue;
      }
      if (greaterOnly ? P.item <= X.item : P.item == X.item) continue;
      // Keeps the candidate in increasing order. With prefix {2}, X = 9 and P = 7 give {2, 7, 9},
      // stored as 9 below P; the counting walk relies on paths that increase.
      const bool xFirst = X.item < P.item;
      cand[k] = xFirst ? X.item : P.item;
      cand[k + 1] = xFirst ? P.item : X.item;
      bool accepted = true;
      if (below != nullptr) {
        // An absent subset counts as 0, so with a minSupport of at least 1 it rejects the
        // candidate just as an infrequent one does.
        for (int p = 0; p < k && accepted; p++)
          accepted = CountIn(below[p], P.item) >= minSupport;
      } else if (action == candidateOnly) {
        // Subsets dropping a prefix item; the two others are X and P.
        for (int p = 0; p < k && accepted; p++) {
          int m = 0;
          for (int q = 0; q < k + 2; q++)
            if (q != p) sub[m++] = cand[q];
          subset.newArr(k + 1, sub);
          accepted = count(subset) >= minSupport;
        }
      }
      if (!accepted) continue;
      // Counts accepted pairs, also when InsertBelow finds the node already there.
      formed++;
      PrefixNodeStatus status =
          action == candidateOnly ? candidate : negBorder;
      if (xFirst)
        InsertBelow(X, P.item, status, &nodePool);
      else
        InsertBelow(P, X.item, status, &nodePool);
    }
  }
  subset.Nullify();
  delete[] cand;
  return formed;
}

// ---- the negative border ---------------------------------------------------

bool PrefixNodeArray::containsLargeNegBorder(int support) {
  for (int k = 0; k < numNodes; k++) {
    const PrefixNode& node = Node(k);
    // Reaching support exactly is enough. The search also goes below nodes of any other status and
    // stops at the first hit.
    if (node.status == negBorder && node.count >= support) return true;
    if (node.child != nullptr && node.child->containsLargeNegBorder(support))
      return true;
  }
  return false;
}

bool HashNode::containsLargeNegBorder(int support) {
  for (int k = 0; k < h; k++) {
    PrefixNodeArray* bucket = BucketAt(k);
    if (bucket != nullptr && bucket->containsLargeNegBorder(support))
      return true;
  }
  return false;
}

// Tells whether an itemset in the negative border has reached minSupport. The root entries are
// tested here, the rest through their subtrees.
bool PrefixTree::containsLargeNegBorder() {
  for (int i = 0; i < numItems; i++) {
    const PrefixNode& entry = root[i];
    if (entry.status == negBorder && entry.count >= minSupport) return true;
    if (entry.child != nullptr &&
        entry.child->containsLargeNegBorder(minSupport))
      return true;
  }
  return false;
}
