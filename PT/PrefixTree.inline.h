// Hot operations at the root of the tree: insertion, the counting walk and
// pruning. Included by PrefixTree.h.
#ifndef PREFIX_TREE_INLINE_H
#define PREFIX_TREE_INLINE_H

#include "macros.h"

inline bool PrefixTree::insert(Set& set, int count, PrefixNodeStatus status) {
  CHECK_AT("PT/PrefixTree.inline", set.size() >= 2);
  // An item without a root entry would be stored outside the root array.
  CHECK_AT("PT/PrefixTree.inline", HasItem(set.elements(0)));
  PrefixNode& entry = root[set.elements(0)];
  if (entry.child == nullptr) entry.child = new (&nodePool) HashNode(h, a, b);
  joinsOnly = false;
  reachMarks = 0;
  set.suffix(1);
  entry.status = status == maximal ? candidate : status;
  entry.child->insert(set, count, status);
  set.suffix(-1);
  return true;
}

// Weights: see the declaration. The hash nodes under the root entries are
// walked with weight 1.
inline int PrefixTree::incrementCounts(Set& transaction, int cnt,
                                       IncCountsAction action, bool BlkCounted,
                                       TIDListColln* newBlk, int tid) {
  if (BlkCounted) return 0;  // the walk would change no count
  const int n = transaction.size();
  const Item* items = transaction.items + transaction.activeLow;
  // With passLevelOnly a first item must leave pass - 1 items after it.
  const int last = action == allLevels ? n - 1 : n - pass;
  for (int i = 0; i <= last; i++) {
    const Item x = items[i];
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(numItems)) continue;
    PrefixNode& entry = root[x];
    if (action == allLevels) entry.count += cnt;
    if (entry.child != nullptr && i + 1 < n) {
      transaction.suffix(i + 1);
      entry.child->incrementCounts(transaction, 2, pass, 1, action, nullptr,
                                   BlkCounted, newBlk, tid);
      transaction.suffix(-(i + 1));
    }
  }
  return 0;
}

inline int PrefixTree::pruneByCount(PruneAction action) {
  return PruneByCount(action, 0);
}

inline int PrefixTree::PrunePassByCount() {
  return PruneByCount(markNegBorder,
                      pass > 1 && reachMarks == pass ? pass : 0);
}

inline int PrefixTree::PruneByCount(PruneAction action, int reachPass) {
  const int support = minSupport;
  int result = 0;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.count < support) {
      if (action == markNegBorder) entry.status = negBorder;
      continue;
    }
    entry.status = candidate;
    if (entry.child == nullptr) continue;
    if (reachPass > 0 && entry.reach != reachPass) continue;
    bool allPruned = false;
    result += entry.child->pruneByCount(action, support, allPruned, reachPass);
    if (allPruned) {
      delete entry.child;
      entry.child = nullptr;
    }
  }
  return result;
}

#endif  // PREFIX_TREE_INLINE_H
