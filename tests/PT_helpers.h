// Small builders for the prefix-tree tests: trees with exact counts and
// statuses, node lookup by itemset, and a comparable snapshot of a tree.
#ifndef PT_HELPERS_H
#define PT_HELPERS_H

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

// One itemset of a fixture: items (1 item = a root entry), count, status.
struct Entry {
  Itemset items;
  int count;
  PrefixNodeStatus status;
};

// Itemset -> (count, status), comparable with EXPECT_EQ.
typedef std::map<Itemset, std::pair<int, int>> Snapshot;

inline Snapshot Snap(const PrefixTree& tree) {
  Snapshot out;
  for (const auto& kv : TreeItemsets(tree))
    out[kv.first] = {kv.second.count, static_cast<int>(kv.second.status)};
  return out;
}

// The node of an itemset, or null; walks the buckets directly so that it
// does not depend on the tree's own lookups.
inline PrefixNode* NodeOf(PrefixTree& tree, const Itemset& items) {
  PrefixNode* node = &tree.RootEntry(items[0]);
  for (size_t k = 1; k < items.size(); k++) {
    if (node->child == nullptr) return nullptr;
    PrefixNodeArray* bucket =
        node->child->BucketAt(items[k] % node->child->H());
    if (bucket == nullptr) return nullptr;
    node = bucket->Find(items[k]);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Inserts every itemset of two or more items, then sets each entry's count
// and status exactly (insertion itself touches statuses on the path).
inline void Fill(PrefixTree& tree, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.items.size() < 2) continue;
    Set s(static_cast<int>(e.items.size()), e.items.data());
    tree.insertWithCount(s, e.count, candidate);
  }
  for (const Entry& e : entries) {
    PrefixNode* node = NodeOf(tree, e.items);
    node->count = e.count;
    node->status = e.status;
  }
}

// A tree of numItems items (root hash parameter h) holding the entries;
// root entries not listed have count 0 and status candidate.
inline PrefixTree* TreeOf(int numItems, int h, const std::vector<Entry>& entries,
                          int minSupport) {
  PrefixTree* tree = new PrefixTree(numItems, nullptr, 0, h, 1, 0);
  Fill(*tree, entries);
  tree->setMinSupport(minSupport);
  return tree;
}

inline Snapshot SnapOf(const std::vector<Entry>& entries, int numItems) {
  Snapshot out;
  for (int i = 0; i < numItems; i++) out[{i}] = {0, candidate};
  for (const Entry& e : entries) out[e.items] = {e.count, e.status};
  return out;
}

inline int CountOf(const PrefixTree& tree, const Itemset& items) {
  Set s(static_cast<int>(items.size()), items.data());
  return tree.count(s);
}

inline std::string Printed(const PrefixTree& tree) {
  std::ostringstream os;
  os << tree;
  return os.str();
}

// Item and pair counts of transactions over items 0..numItems-1, in the
// layout the tree constructor takes.
inline void CountItemsAndPairs(const Xacts& xacts, int numItems,
                               std::vector<int>& counts1,
                               std::vector<int>& counts2) {
  counts1.assign(numItems, 0);
  counts2.assign(static_cast<size_t>(numItems) * numItems, 0);
  for (const auto& t : xacts)
    for (size_t i = 0; i < t.size(); i++) {
      counts1[t[i]]++;
      for (size_t j = i + 1; j < t.size(); j++)
        counts2[static_cast<size_t>(t[i]) * numItems + t[j]]++;
    }
}

// One counting pass over transactions (a view of each, as a scan gives).
inline void CountPass(PrefixTree& tree, const Xacts& xacts,
                      IncCountsAction action) {
  int tid = 0;
  for (const auto& t : xacts) {
    Set s(static_cast<int>(t.size()), t.data());
    tree.incrementCounts(s, 1, action, false, nullptr, tid++);
  }
}

// The level-wise loop: the tree of large items and pairs, then join, count
// the new level, prune with markNegBorder, until no candidate is formed.
// The caller owns the result.
inline PrefixTree* MineLevelWise(const Xacts& xacts, int numItems,
                                 double relSupport, int h) {
  std::vector<int> counts1, counts2;
  CountItemsAndPairs(xacts, numItems, counts1, counts2);
  PrefixTree* tree =
      new PrefixTree(numItems, counts1.data(), counts2.data(), relSupport,
                     static_cast<int>(xacts.size()), h, 1, 0, false, nullptr);
  for (;;) {
    int numNew = -1;
    tree = tree->join(numNew, candidateOnly);
    if (numNew == 0) break;
    CountPass(*tree, xacts, passLevelOnly);
    tree->pruneByCount(markNegBorder);
  }
  return tree;
}

#endif  // PT_HELPERS_H
