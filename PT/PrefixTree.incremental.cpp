// Walks that serve the comparison of two models: marking the maximal large
// itemsets, walking one tree's large itemsets against another tree, clearing
// the presence marks such a walk leaves, and rewriting one status into
// another.
//
// Large means status candidate or maximal. The marking looks only below each
// node, so it can mark an itemset whose large superset adds a smaller item
// and lies under another root entry; UnMarkNonMaximalIts repairs that.
#include <iostream>

#include "PrefixTree.h"
#include "trans_utils.h"

namespace {

bool NothingLargeBelow(PrefixNodeStatus below) {
  return below == negBorder || below == small;
}

bool IsLarge(PrefixNodeStatus status) {
  return status == maximal || status == candidate;
}

// Whether the difference walk goes below a node: large and not maximal, or
// already found large in the other tree by an earlier walk.
bool DiffDescends(PrefixNodeStatus status) {
  return status == candidate || status == PRESENT_LARGEIT;
}

// The status a presence mark stands for; other statuses are unchanged.
PrefixNodeStatus Unpresent(PrefixNodeStatus status) {
  switch (status) {
    case PRESENT_MAXIT:
    case ADJUSTED_MAXIT:
      return maximal;
    case PRESENT_LARGEIT:
    case ADJUSTED_LARGEIT:
      return candidate;
    default:
      return status;
  }
}

// M without its item at position p (caller owns the result).
Set* WithoutPosition(const Set& M, int p) {
  Set* sub = new Set(M.numItems > 1 ? M.numItems - 1 : 1);
  int m = 0;
  for (int q = 0; q < M.numItems; q++)
    if (q != p) sub->items[m++] = M.items[q];
  sub->numItems = m;
  return sub;
}

// Looks the first level items of path up in pt2 (marking them present
// there) and returns its answer.
int LookUpInOther(PrefixTree* pt2, ItemPath& path, int level) {
  Set view(0);
  view.newArr(level, path.arr);
  int answer = pt2->countForDevn(view);
  view.Nullify();
  return answer;
}

void AddDifference(int count1, int numXacts1, int count2, int numXacts2,
                   double& devn) {
  AggregateFn(DeviationFn(static_cast<double>(count1) / numXacts1,
                          static_cast<double>(count2) / numXacts2),
              devn);
}

}  // namespace

// ---- marking the maximal itemsets ------------------------------------------

PrefixNodeStatus PrefixNodeArray::MarkPossMaximalIts(int& numMax, int& support,
                                                     int t) {
  PrefixNodeStatus result = negBorder;
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = prefixNodes[k];
    if (node.count < t) continue;
    node.status = candidate;
    result = candidate;
    if (node.child == nullptr ||
        NothingLargeBelow(node.child->MarkPossMaximalIts(numMax, support, t))) {
      node.status = maximal;
      numMax++;
      support += node.count;
    }
  }
  return result;
}

PrefixNodeStatus HashNode::MarkPossMaximalIts(int& numMax, int& support,
                                              int t) {
  PrefixNodeStatus result = negBorder;
  for (int k = 0; k < h; k++) {
    if (children[k] == nullptr) continue;
    if (!NothingLargeBelow(children[k]->MarkPossMaximalIts(numMax, support, t)))
      result = candidate;
  }
  return result;
}

int PrefixTree::MarkPossMaximalIts(int& support) {
  const int t = CurrentThreshold();
  int number = 0;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    bool markIt;
    if (entry.child == nullptr) {
      markIt = entry.count >= t;
    } else {
      // The entry's own count is not compared: a hash node hangs only below
      // large items.
      markIt = NothingLargeBelow(
          entry.child->MarkPossMaximalIts(number, support, t));
      if (!markIt) entry.status = candidate;
    }
    if (markIt) {
      entry.status = maximal;
      number++;
      support += entry.count;
    }
  }
  std::cout << "Total number of Maximal itemsets : " << number << "\n";
  return number;
}

// ---- removing the marks of subsets of marked itemsets ----------------------

int PrefixNodeArray::UnMarkNonMaximalIts(int& numUnmarked, Set& prefix,
                                         PrefixTree* tree, PrefixTree* other) {
  int unmarkedCounts = 0;
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = prefixNodes[k];
    Set* M = prefix.addElement(node.item);
    if (node.status == maximal) {
      for (int p = 0; p < M->numItems; p++) {
        Set* sub = WithoutPosition(*M, p);
        unmarkedCounts += tree->UnMarkMaxItsContainedIn(numUnmarked, sub);
        delete sub;
      }
      if (other != nullptr) other->insert(*M, 1, maximal);
    } else if (node.child != nullptr) {
      unmarkedCounts +=
          node.child->UnMarkNonMaximalIts(numUnmarked, *M, tree, other);
    }
    delete M;
  }
  return unmarkedCounts;
}

int HashNode::UnMarkNonMaximalIts(int& numUnmarked, Set& prefix,
                                  PrefixTree* tree, PrefixTree* other) {
  int unmarkedCounts = 0;
  for (int k = 0; k < h; k++)
    if (children[k] != nullptr)
      unmarkedCounts +=
          children[k]->UnMarkNonMaximalIts(numUnmarked, prefix, tree, other);
  return unmarkedCounts;
}

int PrefixTree::UnMarkNonMaximalIts(int& support, PrefixTree* other) {
  int numUnmarked = 0;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.status == negBorder || entry.status == maximal) continue;
    if (entry.child == nullptr) continue;
    Set prefix(1);
    prefix.insert(i);
    support += entry.child->UnMarkNonMaximalIts(numUnmarked, prefix, this, other);
  }
  return numUnmarked;
}

// The itemsets of the tree contained in S are reached by following S's
// items in increasing order, any of them skipped. The walks move S's active
// part and restore it.

int PrefixNodeArray::UnMarkMaxItsContainedIn(int& numUnmarked, Set* S) {
  PrefixNode* node = Find(S->elements(0));
  if (node == nullptr) return 0;
  if (node->status == maximal) {
    node->status = candidate;
    numUnmarked++;
    return node->count;
  }
  if (node->child == nullptr || S->size() <= 1 || node->status == negBorder)
    return 0;
  S->suffix(1);
  int unmarkedCounts = node->child->UnMarkMaxItsContainedIn(numUnmarked, S);
  S->suffix(-1);
  return unmarkedCounts;
}

int HashNode::UnMarkMaxItsContainedIn(int& numUnmarked, Set* S) {
  int unmarkedCounts = 0;
  const int n = S->size();
  for (int q = 0; q < n; q++) {
    PrefixNodeArray* bucket = Bucket(S->elements(q));
    if (bucket == nullptr) continue;
    S->suffix(q);
    unmarkedCounts += bucket->UnMarkMaxItsContainedIn(numUnmarked, S);
    S->suffix(-q);
  }
  return unmarkedCounts;
}

int PrefixTree::UnMarkMaxItsContainedIn(int& numUnmarked, Set* S) {
  int unmarkedCounts = 0;
  const int n = S->size();
  for (int p = 0; p < n; p++) {
    PrefixNode& entry = root[S->elements(p)];
    if (entry.status == maximal) {
      entry.status = candidate;
      numUnmarked++;
      unmarkedCounts += entry.count;
    } else if (entry.child != nullptr && n > 1) {
      S->suffix(p + 1);
      unmarkedCounts += entry.child->UnMarkMaxItsContainedIn(numUnmarked, S);
      S->suffix(-(p + 1));
    }
  }
  return unmarkedCounts;
}

// ---- the difference walk ---------------------------------------------------

void PrefixNodeArray::DiffwithPT2(PrefixTree* pt2, SetList& missing, int level,
                                  ItemPath& itemset, int numXacts1,
                                  double& devn) {
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = prefixNodes[k];
    itemset.Put(level - 1, node.item);
    if (IsLarge(node.status)) {
      int c2 = LookUpInOther(pt2, itemset, level);
      // Below the root an answer of 0 is neither compared nor collected.
      if (c2 > 0)
        AddDifference(node.count, numXacts1, c2, pt2->getNumXacts(), devn);
      else if (c2 == SUPERSET)
        missing.Append(new Set(level, itemset.arr));
    }
    if (DiffDescends(node.status) && node.child != nullptr)
      node.child->DiffwithPT2(pt2, missing, level + 1, itemset, numXacts1,
                              devn);
  }
}

void HashNode::DiffwithPT2(PrefixTree* pt2, SetList& missing, int level,
                           ItemPath& itemset, int numXacts1, double& devn) {
  for (int k = 0; k < h; k++)
    if (children[k] != nullptr)
      children[k]->DiffwithPT2(pt2, missing, level, itemset, numXacts1, devn);
}

void PrefixTree::DiffwithPT2(PrefixTree* pt2, SetList& missing, double& devn) {
  missing.num = 0;
  ItemPath itemset;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    itemset.Put(0, i);
    if (IsLarge(entry.status)) {
      int c2 = LookUpInOther(pt2, itemset, 1);
      if (c2 >= 0)
        AddDifference(entry.count, numXacts, c2, pt2->getNumXacts(), devn);
      else if (c2 == SUPERSET)
        missing.Append(new Set(1, itemset.arr));
    }
    if (DiffDescends(entry.status) && entry.child != nullptr)
      entry.child->DiffwithPT2(pt2, missing, 2, itemset, numXacts, devn);
  }
}

// ---- clearing and rewriting marks ------------------------------------------

void PrefixNodeArray::UnPRESENTIts() {
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = prefixNodes[k];
    node.status = Unpresent(node.status);
    if (node.status == candidate && node.child != nullptr)
      node.child->UnPRESENTIts();
  }
}

void HashNode::UnPRESENTIts() {
  for (int k = 0; k < h; k++)
    if (children[k] != nullptr) children[k]->UnPRESENTIts();
}

void PrefixTree::UnPRESENTIts() {
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    entry.status = Unpresent(entry.status);
    if (entry.child != nullptr) entry.child->UnPRESENTIts();
  }
}

void PrefixNodeArray::ChangeMarking(PrefixNodeStatus from,
                                    PrefixNodeStatus to) {
  for (int k = 0; k < numNodes; k++) {
    PrefixNode& node = prefixNodes[k];
    if (node.status == from) node.status = to;
    if (node.child != nullptr) node.child->ChangeMarking(from, to);
  }
}

void HashNode::ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to) {
  for (int k = 0; k < h; k++)
    if (children[k] != nullptr) children[k]->ChangeMarking(from, to);
}

void PrefixTree::ChangeMarking(PrefixNodeStatus from, PrefixNodeStatus to) {
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.status == from) entry.status = to;
    if (entry.child != nullptr) entry.child->ChangeMarking(from, to);
  }
}
