// Lookups of one itemset's count, the lookup that marks an itemset present
// for the comparison of two trees, and the per-transaction counting of the
// longest contained large itemsets.
#include "PrefixTree.h"
#include "trans_utils.h"

// ---- count -----------------------------------------------------------------

int PrefixNodeArray::count(Set& s) {
  PrefixNode* node = Find(s.elements(0));
  if (node == nullptr) return 0;
  if (s.size() == 1) return node->count;
  if (node->child == nullptr) return 0;
  // Hides the first item so that the child sees the rest as a whole itemset; the shift back leaves
  // the caller's s as it came. For {2, 5, 9} the root reads 2, the next level 5, and the last
  // reads 9 with size 1 and returns its count.
  s.suffix(1);
  int c = node->child->count(s);
  s.suffix(-1);
  return c;
}

int HashNode::count(Set& s) {
  PrefixNodeArray* bucket = Bucket(s.elements(0));
  return bucket == nullptr ? 0 : bucket->count(s);
}

// REQUIRES: s is not empty, as its first item is read before its size. s is shifted during the
// lookup, so two lookups must not use one Set at the same time.
int PrefixTree::count(Set& s) const {
  // Another dataset's tree may ask about items this one does not have.
  if (!HasItem(s.elements(0))) return 0;
  const PrefixNode& entry = root[s.elements(0)];
  if (s.size() == 1) return entry.count;
  if (entry.child == nullptr) return 0;
  s.suffix(1);
  int c = entry.child->count(s);
  s.suffix(-1);
  return c;
}

// ---- countForDevn ----------------------------------------------------------

int PrefixNodeArray::countForDevn(Set& s) {
  PrefixNode* node = Find(s.elements(0));
  if (node == nullptr) return 0;
  if (s.size() == 1) {
    if (node->status == maximal) node->status = PRESENT_MAXIT;
    else if (node->status == candidate) node->status = PRESENT_LARGEIT;
    return node->count;
  }
  // The first items of s are held but nothing extends them. This is told apart from the 0 for an
  // item not found, so a caller must test for SUPERSET before using the result as a count.
  if (node->child == nullptr) return SUPERSET;
  s.suffix(1);
  int c = node->child->countForDevn(s);
  s.suffix(-1);
  return c;
}

int HashNode::countForDevn(Set& s) {
  PrefixNodeArray* bucket = Bucket(s.elements(0));
  return bucket == nullptr ? 0 : bucket->countForDevn(s);
}

int PrefixTree::countForDevn(Set& s) {
  if (!HasItem(s.elements(0))) return 0;  // no prefix of s is held either
  PrefixNode& entry = root[s.elements(0)];
  if (s.size() == 1) {
    switch (entry.status) {
      case maximal:
        entry.status = PRESENT_MAXIT;
        return entry.count;
      case candidate:
        entry.status = PRESENT_LARGEIT;
        return entry.count;
      case negBorder:
        return entry.count;
      // An entry already marked ends here too: asking again for the same single item gives 0,
      // while a deeper node gives its count each time.
      default:
        return 0;
    }
  }
  if (entry.child == nullptr) return SUPERSET;
  s.suffix(1);
  int c = entry.child->countForDevn(s);
  s.suffix(-1);
  return c;
}

// ---- IncrCountsForDevn -----------------------------------------------------
// Depth first: a longer contained itemset is counted first and recorded in
// `supported`; its subsets met later in the same transaction are skipped.

int PrefixNodeArray::IncrCountsForDevn(Set& xact, int level, ItemPath& arr,
                                       SetList& supported) {
  int n = 0;
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = Node(k);
    if (node.item != xact.elements(0)) continue;
    arr.Put(level - 1, node.item);
    bool flag = false;
    if (node.child != nullptr && node.status == candidate) {
      int below = 0;
      xact.suffix(1);
      HashNode* child = node.child;
      // Tries each later item as the next one of the path. The shift by p is undone before the
      // loop goes on, since size() and elements(p) are relative to the window.
      for (int p = 0; p < xact.size(); p++) {
        PrefixNodeArray* bucket = child->Bucket(xact.elements(p));
        if (bucket == nullptr) continue;
        xact.suffix(p);
        below += bucket->IncrCountsForDevn(xact, level + 1, arr, supported);
        xact.suffix(-p);
      }
      xact.suffix(-1);
      flag = below > 0;
    }
    // With {1, 2, 3} maximal and its subsets candidates, the transaction 1 2 3 adds to {1, 2, 3}
    // alone: {1, 2} and {1} then see flag set, and {1, 3}, {2, 3}, {2} and {3} are subsets of the
    // recorded itemset.
    if (flag) {
      n++;
    } else if ((node.status == maximal || node.status == candidate) &&
               !IsSubsetOf(arr.arr, level, supported.its, supported.num)) {
      node.count++;
      AppendNewIt(supported.its, supported.num, supported.capacity, arr.arr,
                  level);
      n++;
    }
  }
  return n;
}

bool HashNode::IncrCountsForDevn(Set& xact, int level, ItemPath& arr,
                                 SetList& supported) {
  int sum = 0;
  for (int i = 0; i < xact.size(); i++) {
    PrefixNodeArray* bucket = Bucket(xact.elements(i));
    if (bucket == nullptr) continue;
    xact.suffix(i);
    sum += bucket->IncrCountsForDevn(xact, level, arr, supported);
    xact.suffix(-i);
  }
  return sum > 0;
}

// Returns how many items of xact start a newly counted itemset, not how many itemsets gained a
// count.
int PrefixTree::IncrCountsForDevn(Set& xact, SetList& supported,
                                  ItemPath& arr) {
  // Itemsets left from the transaction before would make their subsets look covered and go
  // uncounted.
  supported.num = 0;
  int result = 0;
  for (int i = 0; i < xact.size(); i++) {
    const Item x = xact.elements(i);
    // The unsigned comparison drops negative items too: -1 turns into a huge value.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(numItems)) continue;
    PrefixNode& entry = root[x];
    arr.Put(0, x);
    bool flag = false;
    if (entry.child != nullptr && entry.status != maximal) {
      xact.suffix(i + 1);
      flag = entry.child->IncrCountsForDevn(xact, 2, arr, supported);
      xact.suffix(-(i + 1));
    }
    if (flag) {
      result++;
    } else if ((entry.status == maximal || entry.status == candidate) &&
               !IsSubsetOf(arr.arr, 1, supported.its, supported.num)) {
      // Not recorded in supported, as a single item covers no other itemset.
      entry.count++;
      result++;
    }
  }
  supported.DeleteAll();
  return result;
}
