#include "DepthFirst.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "ItemsetWalk.h"
#include "PrintBuffer.h"
#include "macros.h"

namespace depth_first {

// bytes of zeroed memory mapped apart from the heap, its pages faulted in
// at once (one call instead of a fault per page; a kernel without the
// advice faults them one by one). Given back with munmap.
void* MapZeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
  madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
  return p;
}

// Bits of a bitmap word, as a bucket lookup counts them.
inline int CountBits(uint64_t x) { return HashNode::CountBits(x); }

// Itemsets with their large extensions: the items after an itemset's last
// that make it a large itemset one item longer, as a bitmap over the ranks
// of the large items. Each record's large children get consecutive
// records in the order of their items when its extensions are known, so
// the record of an itemset + z is found from the itemset's by counting
// the bits below z's. Records: 0 .. F-1 are the large items by rank, F
// the empty itemset (extensions: every large item, children: the items),
// the others follow as their parents get them.
class ExtensionRecords {
 public:
  // withNodes: each record also keeps a node and a flag (Node, Contained);
  // withCounts: a count (Count).
  explicit ExtensionRecords(bool withNodes, bool withCounts = false)
      : withNodes_(withNodes), withCounts_(withCounts) {}
  ExtensionRecords(const ExtensionRecords&) = delete;
  ExtensionRecords& operator=(const ExtensionRecords&) = delete;

  // Sets up the records of the empty itemset and the numLarge items.
  void Reset(int numLarge) {
    words_ = numLarge > 0 ? (numLarge + 63) / 64 : 1;
    chunks_.clear();
    size_ = 0;
    NewRecords(numLarge + 1);
    for (int r = 0; r < numLarge; r++) Set(numLarge, r);
  }
  int Words() const { return words_; }
  int Size() const { return size_; }
  // The bitmap of rec. Records never move.
  uint64_t* Bits(int rec) const {
    return At(rec).bits + static_cast<size_t>(rec & kMask) * words_;
  }
  bool Has(int rec, int r) const {
    return (Bits(rec)[r / 64] >> (r % 64)) & 1;
  }
  void Set(int rec, int r) { Bits(rec)[r / 64] |= uint64_t{1} << (r % 64); }
  // The record of rec's itemset + the item of rank r. REQUIRES: r is in
  // rec's extensions, which have their records.
  int Child(int rec, int r) const {
    const uint64_t* e = Bits(rec);
    int below = 0;
    for (int w = 0; w < r / 64; w++) below += CountBits(e[w]);
    const uint64_t low = (uint64_t{1} << (r % 64)) - 1;
    return At(rec).first[rec & kMask] + below + CountBits(e[r / 64] & low);
  }
  // Gives the extensions set in rec's bitmap their records; the first.
  int AllocateChildren(int rec) {
    int num = 0;
    for (int w = 0; w < words_; w++) num += CountBits(Bits(rec)[w]);
    const int first = NewRecords(num);
    At(rec).first[rec & kMask] = first;
    return first;
  }
  // REQUIRES: withNodes. Null and false until set.
  PrefixNode*& Node(int rec) { return At(rec).node[rec & kMask]; }
  PrefixNode* Node(int rec) const { return At(rec).node[rec & kMask]; }
  bool& Contained(int rec) { return At(rec).contained[rec & kMask]; }
  bool Contained(int rec) const { return At(rec).contained[rec & kMask]; }
  // REQUIRES: withCounts. 0 until set.
  int Count(int rec) const { return At(rec).count[rec & kMask]; }
  void SetCount(int rec, int count) { At(rec).count[rec & kMask] = count; }

 private:
  static constexpr int kShift = 14;
  static constexpr int kMask = (1 << kShift) - 1;
  // 1 << kShift records, their parts zeroed, in one mapping.
  struct Chunk {
    Chunk(int words, bool withNodes, bool withCounts) {
      const size_t n = size_t{1} << kShift;
      const size_t bitsBytes = n * words * sizeof(uint64_t);
      const size_t nodeBytes = withNodes ? n * sizeof(PrefixNode*) : 0;
      const size_t firstBytes = n * sizeof(int);
      const size_t countBytes = withCounts ? n * sizeof(int) : 0;
      bytes = bitsBytes + nodeBytes + firstBytes + countBytes +
              (withNodes ? n : 0);
      char* p = static_cast<char*>(MapZeroed(bytes));
      bits = reinterpret_cast<uint64_t*>(p);
      p += bitsBytes;
      node = withNodes ? reinterpret_cast<PrefixNode**>(p) : nullptr;
      p += nodeBytes;
      first = reinterpret_cast<int*>(p);
      p += firstBytes;
      count = withCounts ? reinterpret_cast<int*>(p) : nullptr;
      p += countBytes;
      contained = withNodes ? reinterpret_cast<bool*>(p) : nullptr;
    }
    ~Chunk() {
      if (bits != nullptr) munmap(bits, bytes);
    }
    Chunk(Chunk&& other) noexcept { *this = std::move(other); }
    Chunk& operator=(Chunk&& other) noexcept {
      std::swap(bits, other.bits);
      std::swap(first, other.first);
      std::swap(count, other.count);
      std::swap(node, other.node);
      std::swap(contained, other.contained);
      std::swap(bytes, other.bytes);
      return *this;
    }
    uint64_t* bits = nullptr;
    int* first = nullptr;
    int* count = nullptr;
    PrefixNode** node = nullptr;
    bool* contained = nullptr;
    size_t bytes = 0;
  };
  const Chunk& At(int rec) const { return chunks_[rec >> kShift]; }
  int NewRecords(int num) {
    const int first = size_;
    size_ += num;
    while (static_cast<int>(chunks_.size()) << kShift < size_)
      chunks_.emplace_back(words_, withNodes_, withCounts_);
    return first;
  }

  const bool withNodes_;
  const bool withCounts_;
  int words_ = 1;
  int size_ = 0;
  std::vector<Chunk> chunks_;
};

// The maximal marks of records kept with their nodes and containment
// flags: every record with a node and no large extension is possibly
// maximal, and maximal unless a large itemset one item longer contains it.
void CollectMaximal(const ExtensionRecords& records, MaximalMarks* marks) {
  marks->found = true;
  marks->numPossible = 0;
  marks->numUnmarked = 0;
  marks->maximal.clear();
  const int words = records.Words();
  for (int rec = 0; rec < records.Size(); rec++) {
    PrefixNode* node = records.Node(rec);
    if (node == nullptr) continue;  // the empty itemset
    bool extended = false;
    for (int w = 0; w < words && !extended; w++)
      extended = records.Bits(rec)[w] != 0;
    if (extended) continue;
    marks->numPossible++;
    if (records.Contained(rec))
      marks->numUnmarked++;
    else
      marks->maximal.push_back(node);
  }
}

}  // namespace depth_first

// What a flat model keeps: the records of its large itemsets, with their
// counts, and what visiting them in the printout's order takes.
struct FlatModel::Data {
  depth_first::ExtensionRecords records{false, true};
  std::vector<Item> items;  // the large items, increasing
  std::vector<int> rank;    // item -> rank among them, or -1
  // For each residue of the large items modulo the hash nodes' size, in
  // increasing order, the bitmap of the ranks of its items (Words() each).
  std::vector<uint64_t> masks;
};

namespace {

using depth_first::CollectMaximal;
using depth_first::CountBits;
using depth_first::ExtensionRecords;

// The bits of a bitmap of words words above rank r: the candidates after
// an itemset whose last item has rank r.
void BitsAbove(int r, int words, uint64_t* out) {
  for (int w = 0; w < words; w++) {
    const int lo = w * 64;
    out[w] = r < lo         ? ~uint64_t{0}
             : r - lo >= 63 ? 0
                            : ~uint64_t{0} << (r - lo + 1);
  }
}

// The search over one tree. Records: 0 .. F-1 are the large items by rank,
// F the empty itemset (E: every large item, children: the items), the
// pairs and longer itemsets follow as their parents get them. The itemsets
// found go into the tree, or into a flat model when one is given.
class Search {
 public:
  // marks: null, or where the maximal marks of the model go (tree only).
  Search(PrefixTree* tree, const VerticalForm& form, StopPoll* poll,
         FlatModel::Data* flat, MaximalMarks* marks = nullptr)
      : tree_(tree), form_(form), poll_(poll), flat_(flat),
        marks_(flat == nullptr ? marks : nullptr),
        threshold_(tree->returnMinSupport()),
        ownRecords_(marks_ != nullptr),
        records_(flat != nullptr ? flat->records : ownRecords_) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Whether the tree is one the search builds exactly; sets up the records
  // of the items and pairs when it is.
  bool Prepare();
  // The whole search; the longest large itemsets' size, or -1 when
  // stopped.
  int Run();

 private:
  uint64_t* Bits(int rec) { return records_.Bits(rec); }
  int Child(int rec, int r) { return records_.Child(rec, r); }
  bool PreparePairs(int i);
  // Where a large itemset is kept: its node in the tree and the node's
  // bucket (a flat model keeps it in its record).
  struct Place {
    PrefixNode* node;
    PrefixNodeArray* bucket;
  };
  // The place of the pair of items of ranks ri < rj.
  Place PairPlace(int ri, int rj);
  // The place of the large child of rank z of the itemset at place.
  Place ChildPlace(const Place& place, int z);
  // Visits the large itemset at place (depth items, the last of rank r),
  // its record rec; subs_[depth] holds the records of the itemset without
  // each of its items, the last one's (its parent's) last. parentTids: the
  // transactions of the parent. Returns the size of the longest itemset of
  // the model at or below it.
  int Visit(const Place& place, int depth, int r, int rec,
            const TidSet& parentTids);
  // Counts the candidates in cand_[depth] into order_ and counts_, sets
  // the extensions of rec and gives them their records, and keeps the
  // children: in a hash node built whole below place, or (flat model) as
  // the counts of the large ones' records.
  void BuildChildren(const Place& place, int depth, int rec,
                     const TidSet& tids);
  void KeepInTree(const Place& place, int depth);
  // Sets up the flat model's tables; false when the order of the pairs
  // below some root entry is not that of their items within the buckets
  // below them (the printout of the records assumes it).
  bool PrepareFlat();
  // Sets rootPos_ and rootInOrder_ from the pairs below a root entry.
  void PlacePairs(const HashNode& pairs);
  // Keeps node when its subtree's deepest itemset is the deepest so far.
  void NoteDepth(PrefixNode& node, int depth, int deepest);

  PrefixTree* tree_;
  const VerticalForm& form_;
  StopPoll* poll_;
  FlatModel::Data* flat_;
  // With marks: each record keeps its node and whether a large itemset one
  // item longer contains it (every subset one item shorter of a large
  // itemset is at hand when the itemset is visited).
  MaximalMarks* marks_;
  const int threshold_;
  bool stopped_ = false;

  std::vector<Item> items_;  // the large items, increasing
  std::vector<int> rank_;    // item -> rank among them, or -1
  int words_ = 0;            // words of a bitmap over the large items
  ExtensionRecords ownRecords_;
  ExtensionRecords& records_;  // the flat model's, or ownRecords_
  std::vector<std::vector<int>> subs_;     // per depth, as for Visit
  std::vector<std::vector<uint64_t>> cand_;  // per depth: the candidates
  std::vector<TidSet> tids_;                 // per depth: the node's set
  std::vector<std::vector<int>> order_;      // per depth: insertion order
  std::vector<int> counts_;  // the counts of the candidates in order_
  // The children of the node being built, for HashNode::Fill.
  std::vector<Item> fillItems_;
  std::vector<PrefixNodeStatus> fillStatuses_;
  // The joins insert the children of a node in the order of its siblings
  // in their hash node, which below the pairs keeps, bucket by bucket, the
  // order of the pairs under the root entry: rootPos_ is each large item's
  // place among those pairs, rootInOrder_ whether that order is the items'
  // within every bucket below (the order in which they are inserted here
  // otherwise).
  std::vector<int> rootPos_;
  bool rootInOrder_ = true;
  int longestLarge_ = 1;
  int deepest_ = 1;
  std::vector<PrefixNode*> atDeepest_;  // nodes whose subtree reaches it
};

bool Search::Prepare() {
  if (!tree_->JoinsOnly() || tree_->ReachMarks() != 0 ||
      tree_->returnPass() != 2 ||
      tree_->CurrentThreshold() != threshold_ || threshold_ < 1)
    return false;
  const int n = tree_->NumItems();
  rank_.assign(n, -1);
  // Below the pairs every hash node has the default shape; no bucket there
  // grows while no residue holds more than a bucket's first size of large
  // items.
  std::vector<int> perBucket(kDefaultHash.h, 0);
  for (int i = 0; i < n; i++) {
    const PrefixNode& entry = tree_->RootEntry(i);
    if (entry.reach != 0) return false;
    const bool large = entry.count >= threshold_;
    if (large != (entry.status == candidate)) return false;
    if (!large) {
      if (entry.child != nullptr) return false;
      continue;
    }
    if (!form_.HasItem(i)) return false;
    if (++perBucket[i % kDefaultHash.h] > kInitialBucketSize) return false;
    rank_[i] = static_cast<int>(items_.size());
    items_.push_back(i);
  }
  const int numLarge = static_cast<int>(items_.size());
  records_.Reset(numLarge);
  words_ = records_.Words();
  for (int r = 0; r < numLarge; r++)
    if (!PreparePairs(r)) return false;
  if (marks_ != nullptr)
    for (int r = 0; r < numLarge; r++)
      records_.Node(r) = &tree_->RootEntry(items_[r]);
  subs_.resize(numLarge + 2);
  for (int d = 0; d < numLarge + 2; d++) subs_[d].resize(d);
  cand_.assign(numLarge + 2, std::vector<uint64_t>(words_));
  order_.resize(numLarge + 2);
  rootPos_.assign(numLarge, 0);
  tids_.resize(numLarge + 2);
  return flat_ == nullptr || PrepareFlat();
}

bool Search::PrepareFlat() {
  for (int ri = 0; ri < static_cast<int>(items_.size()); ri++) {
    const HashNode* pairs = tree_->RootEntry(items_[ri]).child;
    if (pairs == nullptr) continue;
    PlacePairs(*pairs);
    if (!rootInOrder_) return false;
  }
  flat_->items = items_;
  flat_->rank = rank_;
  constexpr int h = kDefaultHash.h;
  for (int k = 0; k < h; k++) {
    std::vector<uint64_t> mask(words_, 0);
    bool any = false;
    for (int z = 0; z < static_cast<int>(items_.size()); z++) {
      if (items_[z] % h != k) continue;
      mask[z / 64] |= uint64_t{1} << (z % 64);
      any = true;
    }
    if (!any) continue;
    flat_->masks.insert(flat_->masks.end(), mask.begin(), mask.end());
  }
  return true;
}

// The pairs below the item of rank r: each large, with no node below it
// and no reach mark, as the construction leaves them.
bool Search::PreparePairs(int r) {
  const HashNode* child = tree_->RootEntry(items_[r]).child;
  if (child == nullptr) return true;
  bool fresh = true;
  child->ForEachBucket([&](int, PrefixNodeArray* bucket) {
    for (int k = 0; k < bucket->NumNodes(); k++) {
      const PrefixNode& pair = bucket->Node(k);
      const bool known = tree_->HasItem(pair.item) && rank_[pair.item] > r;
      if (!known || pair.count < threshold_ || pair.status != candidate ||
          pair.child != nullptr || pair.reach != 0) {
        fresh = false;
        continue;
      }
      records_.Set(r, rank_[pair.item]);
    }
  });
  if (fresh) records_.AllocateChildren(r);
  return fresh;
}

int Search::Run() {
  const int numLarge = static_cast<int>(items_.size());
  const int empty = numLarge;
  for (int ri = numLarge - 1; ri >= 0 && !stopped_; ri--) {
    PrefixNode& entry = tree_->RootEntry(items_[ri]);
    int deepest = 1;
    if (entry.child != nullptr) {
      longestLarge_ = 2 > longestLarge_ ? 2 : longestLarge_;
      PlacePairs(*entry.child);
      const uint64_t* pairs = Bits(ri);
      for (int rj = numLarge - 1; rj > ri && !stopped_; rj--) {
        if ((pairs[rj / 64] >> (rj % 64) & 1) == 0) continue;
        // A large pair contains its greater item (the smaller one has it
        // below, which rules it out as maximal anyway).
        if (marks_ != nullptr) records_.Contained(Child(empty, rj)) = true;
        // {i, y} without i is {y}, without y it is {i}.
        subs_[2][0] = Child(empty, rj);
        subs_[2][1] = ri;
        const int d = Visit(PairPlace(ri, rj), 2, rj, Child(ri, rj),
                            form_.Of(items_[ri]));
        if (d > deepest) deepest = d;
      }
    }
    if (flat_ == nullptr) NoteDepth(entry, 1, deepest);
  }
  if (stopped_) return -1;
  const int lastPass = longestLarge_ > 2 ? longestLarge_ : 2;
  if (flat_ != nullptr) return lastPass;
  if (marks_ != nullptr) CollectMaximal(records_, marks_);
  // The last join formed the deepest itemsets when they lie one above the
  // longest large ones; it marked the nodes on the paths to them.
  if (deepest_ == lastPass + 1)
    for (PrefixNode* node : atDeepest_) node->reach = deepest_;
  tree_->EndJoinsAt(lastPass);
  return lastPass;
}

void Search::PlacePairs(const HashNode& pairs) {
  int place = 0;
  std::fill(rootPos_.begin(), rootPos_.end(), -1);
  pairs.ForEachBucket([&](int, PrefixNodeArray* bucket) {
    for (int k = 0; k < bucket->NumNodes(); k++)
      rootPos_[rank_[bucket->Node(k).item]] = place++;
  });
  // Within a bucket below, items differ by multiples of its size.
  std::vector<int> lastPos(kDefaultHash.h, -1);
  rootInOrder_ = true;
  for (int z = 0; z < static_cast<int>(items_.size()); z++) {
    if (rootPos_[z] < 0) continue;
    int& last = lastPos[items_[z] % kDefaultHash.h];
    if (rootPos_[z] < last) rootInOrder_ = false;
    last = rootPos_[z];
  }
}

Search::Place Search::PairPlace(int ri, int rj) {
  if (flat_ != nullptr) return {nullptr, nullptr};
  const Item y = items_[rj];
  PrefixNodeArray* bucket = tree_->RootEntry(items_[ri]).child->Bucket(y);
  return {bucket->Find(y), bucket};
}

Search::Place Search::ChildPlace(const Place& place, int z) {
  if (flat_ != nullptr) return {nullptr, nullptr};
  PrefixNodeArray* bucket = place.node->child->Bucket(items_[z]);
  return {bucket->Find(items_[z]), bucket};
}

void Search::NoteDepth(PrefixNode& node, int depth, int deepest) {
  if (deepest <= depth) return;
  if (deepest > deepest_) {
    deepest_ = deepest;
    atDeepest_.clear();
  }
  if (deepest == deepest_) atDeepest_.push_back(&node);
}

int Search::Visit(const Place& place, int depth, int r, int rec,
                  const TidSet& parentTids) {
  if (poll_ != nullptr && poll_->Tick()) {
    stopped_ = true;
    return depth;
  }
  if (depth > longestLarge_) longestLarge_ = depth;
  if (marks_ != nullptr) records_.Node(rec) = place.node;
  // The candidates: the large items after r that extend every subset.
  // A flat model keeps no border: there the large items after r that
  // extend the parent will do (the others are not large, having a subset
  // that is not), and no other subset is looked up.
  uint64_t* cand = cand_[depth].data();
  BitsAbove(r, words_, cand);
  uint64_t any = 0;
  const std::vector<int>& subs = subs_[depth];
  const int firstSub = flat_ != nullptr ? depth - 1 : 0;
  for (int w = 0; w < words_; w++) {
    for (int k = firstSub; k < depth; k++) cand[w] &= Bits(subs[k])[w];
    any |= cand[w];
  }
  if (any == 0) return depth;
  TidSet& tids = tids_[depth];
  Intersect(parentTids, form_.Of(items_[r]), &tids);
  BuildChildren(place, depth, rec, tids);
  int deepest = depth + 1;
  const uint64_t* large = Bits(rec);
  std::vector<int>& next = subs_[depth + 1];
  for (int w = words_ - 1; w >= 0 && !stopped_; w--) {
    for (uint64_t rest = large[w]; rest != 0 && !stopped_;) {
      const int bit = 63 - __builtin_clzll(rest);
      rest &= ~(uint64_t{1} << bit);
      const int z = w * 64 + bit;
      for (int k = firstSub; k < depth; k++) next[k] = Child(subs[k], z);
      next[depth] = rec;
      if (marks_ != nullptr)
        for (int k = 0; k <= depth; k++) records_.Contained(next[k]) = true;
      const int d = Visit(ChildPlace(place, z), depth + 1, z,
                          Child(rec, z), tids);
      if (d > deepest) deepest = d;
    }
  }
  if (flat_ == nullptr) NoteDepth(*place.node, depth, deepest);
  return deepest;
}

void Search::BuildChildren(const Place& place, int depth, int rec,
                           const TidSet& tids) {
  const uint64_t* cand = cand_[depth].data();
  std::vector<int>& order = order_[depth];
  order.clear();
  for (int w = 0; w < words_; w++)
    for (uint64_t rest = cand[w]; rest != 0; rest &= rest - 1)
      order.push_back(w * 64 + __builtin_ctzll(rest));
  if (!rootInOrder_)
    std::sort(order.begin(), order.end(),
              [this](int x, int y) { return rootPos_[x] < rootPos_[y]; });
  const int n = static_cast<int>(order.size());
  counts_.resize(n);
  for (int i = 0; i < n; i++) {
    const int z = order[i];
    const int count = IntersectCount(tids, form_.Of(items_[z]));
    counts_[i] = count;
    if (count >= threshold_) records_.Set(rec, z);
  }
  if (flat_ == nullptr) KeepInTree(place, depth);
  int child = records_.AllocateChildren(rec);
  if (flat_ == nullptr) return;
  // The candidates are in increasing order (PrepareFlat), and so are the
  // records of the large ones.
  for (int i = 0; i < n; i++)
    if (counts_[i] >= threshold_) records_.SetCount(child++, counts_[i]);
}

void Search::KeepInTree(const Place& place, int depth) {
  HashNode* child = new (NodePool::Of(place.bucket))
      HashNode(kDefaultHash.h, kDefaultHash.a, kDefaultHash.b);
  place.node->child = child;
  const std::vector<int>& order = order_[depth];
  const int n = static_cast<int>(order.size());
  fillItems_.resize(n);
  fillStatuses_.resize(n);
  for (int i = 0; i < n; i++) {
    fillItems_[i] = items_[order[i]];
    fillStatuses_[i] = counts_[i] >= threshold_ ? candidate : negBorder;
  }
  child->Fill(fillItems_.data(), counts_.data(), fillStatuses_.data(), n);
}

// The descent of MarkMaximalByExtensions over the tree's large itemsets,
// larger items first as in Search, with a record per large itemset: its
// node and whether a large itemset one item longer contains it. Records
// only: the marks are set by Apply once the whole tree has passed.
class MaximalWalk {
 public:
  explicit MaximalWalk(PrefixTree* tree)
      : tree_(tree), threshold_(tree->CurrentThreshold()) {}
  MaximalWalk(const MaximalWalk&) = delete;
  MaximalWalk& operator=(const MaximalWalk&) = delete;

  // The descent; false when the tree breaks a condition of
  // MarkMaximalByExtensions.
  bool Run();
  // Sets the marks; the counts of MarkMaximalByExtensions.
  void Apply(int* numPossible, int* numUnmarked);

 private:
  bool Large(const PrefixNode& node) const { return node.count >= threshold_; }
  // Sets the extensions of rec from node's hash node (null: none) and gives
  // them their records; false when something below it breaks a condition.
  bool Extend(int rec, const HashNode* child);
  // Below large itemset rec of depth items whose subsets without each item
  // are subs_[depth] (its parent last).
  bool Visit(int rec, int depth);

  PrefixTree* tree_;
  const int threshold_;
  std::vector<int> rank_;   // item -> rank among the large items, or -1
  ExtensionRecords records_{true};
  std::vector<std::vector<int>> subs_;
};

bool MaximalWalk::Run() {
  const int n = tree_->NumItems();
  rank_.assign(n, -1);
  int numLarge = 0;
  for (int i = 0; i < n; i++) {
    const PrefixNode& entry = tree_->RootEntry(i);
    if (Large(entry))
      rank_[i] = numLarge++;
    else if (entry.child != nullptr)
      return false;
  }
  records_.Reset(numLarge);
  for (int i = 0; i < n; i++)
    if (rank_[i] >= 0) records_.Node(rank_[i]) = &tree_->RootEntry(i);
  subs_.resize(numLarge + 2);
  for (int d = 0; d < numLarge + 2; d++) subs_[d].resize(d);
  const int empty = numLarge;
  for (int r = numLarge - 1; r >= 0; r--) {
    subs_[1][0] = empty;
    if (!Visit(r, 1)) return false;
  }
  return true;
}

bool MaximalWalk::Extend(int rec, const HashNode* child) {
  if (child == nullptr) return true;
  bool ok = true;
  child->ForEachBucket([&](int, PrefixNodeArray* bucket) {
    for (int k = 0; ok && k < bucket->NumNodes(); k++) {
      const PrefixNode& node = bucket->Node(k);
      if (!Large(node)) {
        ok = node.child == nullptr;
        continue;
      }
      ok = tree_->HasItem(node.item) && rank_[node.item] >= 0;
      if (ok) records_.Set(rec, rank_[node.item]);
    }
  });
  if (!ok) return false;
  records_.AllocateChildren(rec);
  child->ForEachBucket([&](int, PrefixNodeArray* bucket) {
    for (int k = 0; k < bucket->NumNodes(); k++) {
      PrefixNode& node = bucket->Node(k);
      if (Large(node))
        records_.Node(records_.Child(rec, rank_[node.item])) = &node;
    }
  });
  return true;
}

bool MaximalWalk::Visit(int rec, int depth) {
  if (!Extend(rec, records_.Node(rec)->child)) return false;
  const int words = records_.Words();
  const uint64_t* large = records_.Bits(rec);
  const std::vector<int>& subs = subs_[depth];
  std::vector<int>& next = subs_[depth + 1];
  for (int w = words - 1; w >= 0; w--) {
    for (uint64_t rest = large[w]; rest != 0;) {
      const int bit = 63 - __builtin_clzll(rest);
      rest &= ~(uint64_t{1} << bit);
      const int z = w * 64 + bit;
      // Every subset one item shorter of the itemset + z is large and
      // contained in it.
      for (int k = 0; k < depth; k++) {
        if (!records_.Has(subs[k], z)) return false;
        next[k] = records_.Child(subs[k], z);
        records_.Contained(next[k]) = true;
      }
      next[depth] = rec;
      records_.Contained(rec) = true;
      if (!Visit(records_.Child(rec, z), depth + 1)) return false;
    }
  }
  return true;
}

void MaximalWalk::Apply(int* numPossible, int* numUnmarked) {
  MaximalMarks marks;
  CollectMaximal(records_, &marks);
  for (int rec = 0; rec < records_.Size(); rec++)
    if (PrefixNode* node = records_.Node(rec)) node->status = candidate;
  for (PrefixNode* node : marks.maximal) node->status = maximal;
  *numPossible = marks.numPossible;
  *numUnmarked = marks.numUnmarked;
}

}  // namespace

bool MarkMaximalByExtensions(PrefixTree* tree, int* numPossible,
                             int* numUnmarked) {
  MaximalWalk walk(tree);
  if (!walk.Run()) return false;
  walk.Apply(numPossible, numUnmarked);
  return true;
}

int CompleteModelDepthFirst(PrefixTree* tree, const VerticalForm& form,
                            StopPoll* poll, MaximalMarks* marks) {
  if (marks != nullptr) marks->found = false;
  Search search(tree, form, poll, nullptr, marks);
  if (!search.Prepare()) return kNotDepthFirst;
  return search.Run();
}

FlatModel::FlatModel() : data_(new Data) {}

FlatModel::~FlatModel() = default;

namespace {

// The large itemsets below record rec (size - 1 items) of the model, in
// the printout's order: by bucket, then as inserted, which is the items'
// order.
void VisitBelow(const FlatModel::Data& model, int rec, int size,
                const FlatModel::Visitor& visit) {
  const ExtensionRecords& records = model.records;
  const int words = records.Words();
  const uint64_t* large = records.Bits(rec);
  uint64_t any = 0;
  for (int w = 0; w < words; w++) any |= large[w];
  if (any == 0) return;
  const uint64_t* end = model.masks.data() + model.masks.size();
  for (const uint64_t* mask = model.masks.data(); mask < end; mask += words) {
    for (int w = 0; w < words; w++) {
      for (uint64_t rest = large[w] & mask[w]; rest != 0; rest &= rest - 1) {
        const int z = w * 64 + __builtin_ctzll(rest);
        const int child = records.Child(rec, z);
        visit(model.items[z], records.Count(child), size);
        VisitBelow(model, child, size + 1, visit);
      }
    }
  }
}

}  // namespace

void FlatModel::ForEachBelow(const PrefixTree& tree, Item i,
                             const Visitor& visit) const {
  const Data& model = *data_;
  const PrefixNode& entry = tree.RootEntry(i);
  if (entry.child == nullptr || i >= static_cast<int>(model.rank.size()) ||
      model.rank[i] < 0)
    return;
  const int ri = model.rank[i];
  entry.child->ForEachBucket([&](int, PrefixNodeArray* bucket) {
    for (int k = 0; k < bucket->NumNodes(); k++) {
      const PrefixNode& pair = bucket->Node(k);
      visit(pair.item, pair.count, 2);
      VisitBelow(model, model.records.Child(ri, model.rank[pair.item]), 3,
                 visit);
    }
  });
}

int FindModelFlat(PrefixTree* tree, const VerticalForm& form, StopPoll* poll,
                  FlatModel* model) {
  model->data_.reset(new FlatModel::Data);
  Search search(tree, form, poll, model->data_.get());
  if (!search.Prepare()) return kNotDepthFirst;
  return search.Run();
}

namespace {

// The printout's text: the prefix of the next line and, for each itemset
// size, the length of the prefix of the itemsets of that size.
struct Printout {
  explicit Printout(std::ostream& os) : out(os) {}
  void Start() {
    prefix.clear();
    length.assign(2, 0);
  }
  // Keeps the prefix of the itemsets one item longer than those of size.
  void Below(int size) {
    if (static_cast<int>(length.size()) <= size) length.resize(size + 1);
    length[size] = prefix.size();
  }
  PrintBuffer out;
  std::string prefix;
  std::vector<size_t> length;
};

}  // namespace

long PrintModel(const PrefixTree& tree, const FlatModel& model,
                std::ostream* printout, std::ostream* itemsets) {
  if (printout != nullptr) tree.PrintHeading(*printout);
  std::unique_ptr<Printout> print(printout ? new Printout(*printout)
                                           : nullptr);
  std::unique_ptr<ItemsetWriter> file(itemsets ? new ItemsetWriter(*itemsets)
                                               : nullptr);
  const FrequentRule rule = FrequentRule::Mined(tree);
  std::vector<Item> path;
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& entry = tree.RootEntry(i);
    if (print != nullptr) {
      print->Start();
      if (entry.count >= rule.LeastCount())
        print->out.Line(print->prefix, i, entry.count, entry.status);
      PrintBuffer::Append(i, &print->prefix);
      print->prefix += ',';
      print->Below(1);
    }
    // The itemset file holds the large items, each with those below it
    // (an item that is not large has nothing below it).
    const bool inFile = file != nullptr && rule.Frequent(entry);
    if (inFile) {
      path.assign(1, i);
      file->Write(path.data(), 1, entry.count);
    }
    model.ForEachBelow(tree, i, [&](Item item, int count, int size) {
      if (print != nullptr) {
        print->prefix.resize(print->length[size - 1]);
        print->out.Line(print->prefix, item, count, candidate);
        PrintBuffer::Append(item, &print->prefix);
        print->prefix += ',';
        print->Below(size);
      }
      if (inFile) {
        path.resize(size);
        path[size - 1] = item;
        file->Write(path.data(), size, count);
      }
    });
  }
  return file != nullptr ? file->Written() : 0;
}
