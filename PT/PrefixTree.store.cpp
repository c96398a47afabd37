// The prefix tree as a record and back (PrefixTree::Save, PrefixTree::Load).
#include <cstdio>
#include <cstring>
#include <memory>

#include "PrefixTree.h"

namespace {

// Hash nodes wider than this are not ones any tree builds; a record that
// asks for one is refused rather than allocated.
constexpr int kMaxHashWidth = 1 << 20;

void SaveNode(const PrefixNode& n, ByteWriter* out);

void SaveHashNode(const HashNode& node, ByteWriter* out) {
  out->I32(node.H());
  out->I32(node.NumBuckets());
  // LoadHashNode refuses bucket numbers that do not rise, so this visit has to go in ascending
  // order and yield exactly NumBuckets() buckets, the count the loader's loop runs on.
  node.ForEachBucket([out](int k, const PrefixNodeArray* bucket) {
    out->I32(k);
    out->I32(bucket->MaxSize());
    out->I32(bucket->NumNodes());
    for (int i = 0; i < bucket->NumNodes(); i++) SaveNode(bucket->Node(i), out);
  });
}

void SaveNode(const PrefixNode& n, ByteWriter* out) {
  // The item is written here but not for root entries, whose position in the array already gives
  // it. LoadNodeFields therefore starts after the item and serves both kinds.
  out->I32(n.item);
  out->I32(n.count);
  out->U8(static_cast<uint8_t>(n.status));
  out->I32(n.reach);
  out->U8(n.child != nullptr ? 1 : 0);
  if (n.child != nullptr) SaveHashNode(*n.child, out);
}

// The bytes SaveHashNode writes for node.
size_t SavedHashNodeBytes(const HashNode& node) {
  size_t n = 4 + 4;
  node.ForEachBucket([&n](int, const PrefixNodeArray* bucket) {
    n += 4 + 4 + 4;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& x = bucket->Node(i);
      // Item, count, status, reach and child flag come to 14 bytes; this sum, SaveNode and the
      // division by 14 in LoadHashNode must change together.
      n += 4 + 4 + 1 + 4 + 1;
      if (x.child != nullptr) n += SavedHashNodeBytes(*x.child);
    }
  });
  return n;
}

bool Bad(ByteReader* in, const char* what) {
  in->Fail(std::string("prefix tree: ") + what);
  return false;
}

// Reads the fields of a node after its item; *hasChild tells whether a hash
// node follows.
bool LoadNodeFields(ByteReader* in, PrefixNode* n, bool* hasChild) {
  n->count = in->I32();
  const uint8_t status = in->U8();
  n->reach = in->I32();
  const uint8_t child = in->U8();
  if (in->Failed()) return false;
  if (status > UNADJUSTABLE_AS_YET || child > 1)
    return Bad(in, "a node has an unknown status");
  n->status = static_cast<PrefixNodeStatus>(status);
  *hasChild = child == 1;
  return true;
}

// Reads the hash node below an itemset whose last item is parentItem; its
// nodes come from pool. A tree's hash nodes have its own width or the
// default one.
HashNode* LoadHashNode(ByteReader* in, int parentItem, int numItems,
                       int treeH, NodePool* pool) {
  const int h = in->I32();
  const int numBuckets = in->I32();
  if (in->Failed()) return nullptr;
  if ((h != treeH && h != kDefaultHash.h) || numBuckets < 0 ||
      numBuckets > h) {
    Bad(in, "a hash node has a bad shape");
    return nullptr;
  }
  // With 1 and 0 as the hash settings an item's bucket is its value mod h, which the check on item
  // % h below relies on. The unique_ptr deletes the half-built node on each early return.
  std::unique_ptr<HashNode> node(new (pool) HashNode(h, 1, 0));
  int prevK = -1;
  for (int b = 0; b < numBuckets; b++) {
    const int k = in->I32();
    const int maxSize = in->I32();
    const int numNodes = in->I32();
    if (in->Failed()) return nullptr;
    // Rising bucket numbers rule out a bucket given twice. A node takes at least 14 bytes, so with
    // 140 bytes left a claim of 11 nodes is refused before the loop starts.
    if (k <= prevK || k >= h || maxSize < 1 || numNodes < 0 ||
        numNodes > maxSize || static_cast<size_t>(numNodes) > in->Left() / 14) {
      Bad(in, "a bucket has a bad shape");
      return nullptr;
    }
    prevK = k;
    // The bucket of item x is x mod h; an empty bucket is created through
    // any item that maps to it.
    PrefixNodeArray* bucket = node->AddBucketOfSize(k, maxSize);
    for (int i = 0; i < numNodes; i++) {
      const int item = in->I32();
      if (in->Failed()) return nullptr;
      // Items grow strictly along a path from the root and occur once per bucket. With h = 5, k =
      // 2, parentItem = 4 and numItems = 20, items 7, 12 and 17 pass, while 2 is too small and 8
      // belongs to bucket 3.
      if (item <= parentItem || item >= numItems || item % h != k ||
          bucket->Find(item) != nullptr) {
        Bad(in, "an item is out of order or in the wrong bucket");
        return nullptr;
      }
      PrefixNode* n = bucket->AddNode(item, 0, candidate);
      bool hasChild = false;
      if (!LoadNodeFields(in, n, &hasChild)) return nullptr;
      if (hasChild) {
        HashNode* child = LoadHashNode(in, item, numItems, treeH, pool);
        if (child == nullptr) return nullptr;
        n->child = child;
      }
    }
  }
  return node.release();
}

}  // namespace

// Load reads these fields back in the same order and widths, and SavedBytes adds up the same
// sizes, so a field added here needs its counterpart in both.
void PrefixTree::Save(ByteWriter* out) const {
  out->I32(h);
  out->I32(a);
  out->I32(b);
  out->I32(numItems);
  out->F64(relSupport);
  out->I32(numXacts);
  out->I32(minSupport);
  out->I32(pass);
  out->I32(reachMarks);
  out->U8(joinsOnly ? 1 : 0);
  out->U8(_LAZY ? 1 : 0);
  out->Str(delItsFileName != nullptr ? delItsFileName : "");
  out->I32(_numMaximalIts);
  out->I32(_numLargeIts);
  out->I32(_numNegBorderIts);
  for (int i = 0; i < numItems; i++) {
    const PrefixNode& n = root[i];
    out->I32(n.count);
    out->U8(static_cast<uint8_t>(n.status));
    out->I32(n.reach);
    out->U8(n.child != nullptr ? 1 : 0);
    if (n.child != nullptr) SaveHashNode(*n.child, out);
  }
}

size_t PrefixTree::SavedBytes() const {
  const size_t name = delItsFileName != nullptr ? std::strlen(delItsFileName) : 0;
  // The fixed part is 58 bytes plus the name: h, a, b and numItems, then relSupport, four more
  // integers, two flags, the 4 bytes that go with the name, and three totals.
  size_t n = 4 * 4 + 8 + 4 * 4 + 1 + 1 + 4 + name + 3 * 4;
  for (int i = 0; i < numItems; i++) {
    n += 4 + 1 + 4 + 1;
    if (root[i].child != nullptr) n += SavedHashNodeBytes(*root[i].child);
  }
  return n;
}

PrefixTree* PrefixTree::Load(ByteReader* in) {
  const int h = in->I32(), a = in->I32(), b = in->I32();
  const int numItems = in->I32();
  if (in->Failed()) return nullptr;
  // h must be at least 1 because it serves as a divisor below. A root entry takes at least 10
  // bytes, so numItems is held against the bytes left before InitEmpty is asked for that many
  // entries.
  if (h < 1 || h > kMaxHashWidth || numItems < 0 ||
      static_cast<size_t>(numItems) > in->Left() / 10) {
    Bad(in, "bad settings");
    return nullptr;
  }
  std::unique_ptr<PrefixTree> tree(new PrefixTree());
  tree->InitEmpty(numItems, h, a, b);
  tree->relSupport = in->F64();
  tree->numXacts = in->I32();
  tree->minSupport = in->I32();
  tree->pass = in->I32();
  tree->reachMarks = in->I32();
  const uint8_t joinsOnly = in->U8();
  const uint8_t lazy = in->U8();
  const std::string delIts = in->Str();
  tree->_numMaximalIts = in->I32();
  tree->_numLargeIts = in->I32();
  tree->_numNegBorderIts = in->I32();
  if (in->Failed()) return nullptr;
  // The range test is negated as a whole so that a NaN relSupport is refused too: both comparisons
  // are false for it.
  if (joinsOnly > 1 || lazy > 1 || delIts.size() >= MAX_NAME_LENGTH ||
      !(tree->relSupport >= 0 && tree->relSupport <= 1) || tree->numXacts < 0) {
    Bad(in, "bad settings");
    return nullptr;
  }
  tree->joinsOnly = joinsOnly == 1;
  tree->_LAZY = lazy == 1;
  if (!delIts.empty()) {
    tree->delItsFileName = new char[MAX_NAME_LENGTH];
    std::snprintf(tree->delItsFileName, MAX_NAME_LENGTH, "%s", delIts.c_str());
  }
  for (int i = 0; i < numItems; i++) {
    bool hasChild = false;
    if (!LoadNodeFields(in, &tree->root[i], &hasChild)) return nullptr;
    if (!hasChild) continue;
    tree->root[i].child =
        LoadHashNode(in, i, numItems, h, &tree->nodePool);
    // A null here comes with the reader already marked as failed; returning lets the unique_ptr
    // destroy the partly loaded tree.
    if (tree->root[i].child == nullptr) return nullptr;
  }
  return tree.release();
}
