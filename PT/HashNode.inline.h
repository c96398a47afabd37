// Hot operations of a hash node: insertion, lookup, the counting walk and
// pruning. Included by PrefixTree.h.
#ifndef HASH_NODE_INLINE_H
#define HASH_NODE_INLINE_H

#include "macros.h"

inline bool HashNode::insert(Set& set, int count, PrefixNodeStatus status) {
  CHECK_AT("PT/HashNode.inline", set.size() > 0);
  return AddBucket(set.elements(0))->insert(set, count, status);
}

inline bool HashNode::member(Set& s, int minCount) {
  PrefixNodeArray* bucket = Bucket(s.elements(0));
  if (bucket == nullptr) return false;
  return bucket->member(s, minCount);
}

// The counting walk (weights: see the declaration). Items of the
// transaction and of every path increase, so each stored itemset is reached
// once per transaction that contains it. Only the buckets of the
// transaction's items are touched; nothing is allocated.
inline int HashNode::incrementCounts(Set& transaction, int level, int pass,
                                     int cnt, IncCountsAction action, int* arr,
                                     bool BlkCounted, TIDListColln* newBlk,
                                     int tid) {
  if (BlkCounted) return 0;  // the walk would change no count
  const bool addHere = action == allLevels || level == pass;
  // With passLevelOnly nothing below the pass level is ever counted.
  const bool descend = action == allLevels || level < pass;
  const int n = transaction.size();
  const Item* items = transaction.items + transaction.activeLow;
  // With passLevelOnly an item here must leave pass - level items after it.
  const int last = action == allLevels ? n - 1 : n - 1 - (pass - level);
  for (int i = 0; i <= last; i++) {
    const Item x = items[i];
    // Hash nodes below the second level all have the default shape; a
    // constant divisor spares the division in the inner loop.
    PrefixNodeArray* bucket =
        BucketAt(h == kDefaultHash.h ? x % kDefaultHash.h : x % h);
    if (bucket == nullptr) continue;
    PrefixNode* node = bucket->Find(x);
    if (node == nullptr) continue;
    if (addHere) node->count += cnt;
    if (descend && node->child != nullptr && i + 1 < n) {
      transaction.suffix(i + 1);
      node->child->incrementCounts(transaction, level + 1, pass, cnt, action,
                                   arr, BlkCounted, newBlk, tid);
      transaction.suffix(-(i + 1));
    }
  }
  return 0;
}

inline int HashNode::pruneByCount(PruneAction action, int support,
                                  bool& allPruned, int reachPass) {
  int result = 0;
  for (int k = 0; k < h; k++) {
    PrefixNodeArray* bucket = BucketAt(k);
    if (bucket == nullptr) continue;
    bool localAllPruned = false;
    result +=
        bucket->pruneByCount(action, support, localAllPruned, reachPass);
    if (localAllPruned) RemoveBucketAt(k);
  }
  allPruned = Empty();
  return result;
}

#endif  // HASH_NODE_INLINE_H
