#include "VerticalCount.h"

#include <deque>
#include <vector>

namespace {

// The walk's state: the form and one intersection per level of the path
// (path[l] holds the transactions of the path's first l + 1 items). A deque,
// so that growing it for a deeper level leaves the sets above in place.
struct Walk {
  const VerticalForm& form;
  std::deque<TidSet> path;
  int pass;  // the only level counted, or 0 for every level
  int sign;  // 1 adds the counts, -1 takes them away
  // Only the nodes whose reach is pass lead to itemsets of the pass level
  // (the tree's ReachMarks()).
  bool marked;
  StopPoll* poll;  // null: the walk is never stopped
};

bool Stop(Walk& walk) { return walk.poll != nullptr && walk.poll->Tick(); }

// The set of item x, or null when the form has no such item.
const TidSet* ItemSet(const Walk& walk, Item x) {
  return walk.form.HasItem(x) ? &walk.form.Of(x) : nullptr;
}

void WalkBelow(Walk& walk, HashNode* node, int level, const TidSet& base) {
  const bool countHere = walk.pass == 0 || level == walk.pass;
  const bool descend = walk.pass == 0 || level < walk.pass;
  if (static_cast<int>(walk.path.size()) < level) walk.path.resize(level);
  for (int k = 0; k < node->H(); k++) {
    PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      PrefixNode& n = bucket->Node(i);
      if (walk.marked && level < walk.pass && n.reach != walk.pass) continue;
      if (Stop(walk)) return;
      const TidSet* item = ItemSet(walk, n.item);
      if (item == nullptr) continue;
      if (!descend || n.child == nullptr) {
        if (countHere) n.count += walk.sign * IntersectCount(base, *item);
        continue;
      }
      TidSet& here = walk.path[level - 1];
      Intersect(base, *item, &here);
      if (countHere) n.count += walk.sign * here.Count();
      // Nothing below an itemset in no transaction gains a count.
      if (here.Count() > 0) WalkBelow(walk, n.child, level + 1, here);
    }
  }
}

void WalkTree(PrefixTree* tree, const VerticalForm& form, int pass,
              int sign, StopPoll* poll = nullptr) {
  const bool marked = pass > 1 && tree->ReachMarks() == pass;
  Walk walk{form, std::deque<TidSet>(), pass, sign, marked, poll};
  for (int i = 0; i < tree->NumItems(); i++) {
    if (!form.HasItem(i) || Stop(walk)) break;
    PrefixNode& entry = tree->RootEntry(i);
    const TidSet& item = form.Of(i);
    if (pass == 0) entry.count += sign * item.Count();
    if (marked && entry.reach != pass) continue;
    if (entry.child != nullptr && item.Count() > 0)
      WalkBelow(walk, entry.child, 2, item);
  }
}

}  // namespace

void CountPassVertical(PrefixTree* tree, const VerticalForm& form,
                       StopPoll* poll) {
  WalkTree(tree, form, tree->returnPass(), 1, poll);
}

void AddCountsVertical(PrefixTree* tree, const VerticalForm& form) {
  WalkTree(tree, form, 0, 1);
}

void SubtractCountsVertical(PrefixTree* tree, const VerticalForm& form) {
  WalkTree(tree, form, 0, -1);
}

namespace {

// Visits the nodes of size level below node (whose itemsets have size
// depth) in walk order.
template <typename Visit>
void VisitLevel(HashNode* node, int depth, int level, Visit& visit) {
  for (int k = 0; k < node->H(); k++) {
    PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      PrefixNode& n = bucket->Node(i);
      if (depth == level)
        visit(n);
      else if (n.child != nullptr)
        VisitLevel(n.child, depth + 1, level, visit);
    }
  }
}

template <typename Visit>
void VisitLevel(PrefixTree* tree, int level, Visit visit) {
  for (int i = 0; i < tree->NumItems(); i++) {
    PrefixNode& entry = tree->RootEntry(i);
    if (level == 1)
      visit(entry);
    else if (entry.child != nullptr)
      VisitLevel(entry.child, 2, level, visit);
  }
}

}  // namespace

void LevelCounts(const PrefixTree* tree, int level, std::vector<int>* counts) {
  counts->clear();
  VisitLevel(const_cast<PrefixTree*>(tree), level,
             [&](const PrefixNode& n) { counts->push_back(n.count); });
}

void SetLevelCounts(PrefixTree* tree, int level,
                    const std::vector<int>& counts) {
  size_t k = 0;
  VisitLevel(tree, level, [&](PrefixNode& n) { n.count = counts.at(k++); });
}

namespace {

template <typename Visit>
void VisitBelow(HashNode* node, Visit& visit) {
  for (int k = 0; k < node->H(); k++) {
    PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      PrefixNode& n = bucket->Node(i);
      visit(n);
      if (n.child != nullptr) VisitBelow(n.child, visit);
    }
  }
}

template <typename Visit>
void VisitAll(PrefixTree* tree, Visit visit) {
  for (int i = 0; i < tree->NumItems(); i++) {
    PrefixNode& entry = tree->RootEntry(i);
    visit(entry);
    if (entry.child != nullptr) VisitBelow(entry.child, visit);
  }
}

}  // namespace

void TreeCounts(const PrefixTree* tree, std::vector<int>* counts) {
  counts->clear();
  VisitAll(const_cast<PrefixTree*>(tree),
           [&](const PrefixNode& n) { counts->push_back(n.count); });
}

void SetTreeCounts(PrefixTree* tree, const std::vector<int>& counts) {
  size_t k = 0;
  VisitAll(tree, [&](PrefixNode& n) { n.count = counts.at(k++); });
}

// Each itemset is intersected item by item, keeping the intersection of
// every prefix: an itemset that shares its first items with the one before
// (as the itemsets a tree walk lists do) starts from their intersection.
void CountItemsetsVertical(Set** itemsets, int* countArr, int numItemsets,
                           int numItems, const VerticalForm& form) {
  // path[j - 1]: the transactions holding the first j + 1 items of prev.
  std::deque<TidSet> path;
  std::vector<Item> prev;
  for (int i = 0; i < numItemsets; i++) {
    const Set& s = *itemsets[i];
    const int n = s.size();
    bool held = n > 0 && static_cast<unsigned>(s.elements(0)) <
                             static_cast<unsigned>(numItems);
    for (int j = 0; j < n && held; j++) held = form.HasItem(s.elements(j));
    if (!held) {
      countArr[i] = 0;
      continue;
    }
    if (n == 1) {
      countArr[i] = form.Of(s.elements(0)).Count();
      continue;
    }
    // The first `shared` items are prev's, whose prefix sets are in path.
    int shared = 0;
    while (shared < n && shared < static_cast<int>(prev.size()) &&
           prev[shared] == s.elements(shared))
      shared++;
    if (static_cast<int>(path.size()) < n - 1) path.resize(n - 1);
    for (int j = shared > 1 ? shared : 1; j < n; j++)
      Intersect(j == 1 ? form.Of(s.elements(0)) : path[j - 2],
                form.Of(s.elements(j)), &path[j - 1]);
    countArr[i] = path[n - 2].Count();
    prev.assign(s.items + s.activeLow, s.items + s.activeLow + n);
  }
}
