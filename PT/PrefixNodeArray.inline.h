// Hot operations of one bucket array: node insertion with growth, the
// insertion path, lookups and pruning. Included by PrefixTree.h.
#ifndef PREFIX_NODE_ARRAY_INLINE_H
#define PREFIX_NODE_ARRAY_INLINE_H

#include <iostream>

#include "macros.h"

// Adds, finds and removes the nodes of a bucket while keeping its slots and its optional index in
// step. insert and member walk down the tree: they handle the set's first item here, shift the set
// with suffix(1), pass it to the child hash node and shift it back. AddNode and RemoveAt may move
// or reorder the slots, so a node pointer or reference taken before either call must not be used
// after it.
inline PrefixNode* PrefixNodeArray::AddNode(Item x, int count,
                                            PrefixNodeStatus status) {
  PrefixNode* node;
  bool shifted = false;
  if (numNodes < maxSize) {
    const int slots = SlotsFor(numNodes + 1, maxSize);
    if (slots != Capacity()) Resize(numNodes, slots);
    numNodes++;
    node = &Nodes()[numNodes - 1];
  } else {
    if (std::ostream* log = NodePool::Of(this)->GrowthLog())
      *log << " Growing the prefix node array " << numNodes << "\n";
    GrowWithFirstFree();
    node = &Nodes()[0];
    shifted = true;
  }
  node->item = x;
  node->count = count;
  node->status = status;
  node->reach = 0;
  node->child = nullptr;
  // The growth moves every node one slot on: the index is made anew.
  if (HasIndex() && !shifted)
    IndexInsert(x, numNodes - 1);
  else if (numNodes >= kIndexFrom)
    BuildIndex();
  return node;
}

// An itemset already present keeps its count and status. Nodes missing on the way are made as
// candidates with the given count; with status maximal, existing nodes on the way become
// candidates again, since something now extends them.
inline bool PrefixNodeArray::insert(Set& set, int count,
                                    PrefixNodeStatus status) {
  Item x = set.elements(0);
  PrefixNode* node = Find(x);
  bool last = set.size() == 1;
  if (node != nullptr) {
    if (last) return true;
    if (node->child == nullptr)
      node->child = new (NodePool::Of(this))
          HashNode(kDefaultHash.h, kDefaultHash.a, kDefaultHash.b);
    if (status == maximal) node->status = candidate;
  } else {
    if (last) {
      AddNode(x, count, status);
      return true;
    }
    node = AddNode(x, count, candidate);
    node->child = new (NodePool::Of(this))
        HashNode(kDefaultHash.h, kDefaultHash.a, kDefaultHash.b);
  }
  HashNode* child = node->child;
  set.suffix(1);
  child->insert(set, count, status);
  set.suffix(-1);
  return true;
}

inline bool PrefixNodeArray::member(Set& s, int minCount) {
  PrefixNode* node = Find(s.elements(0));
  if (node == nullptr) return false;
  // Tested at each level, so every prefix of the itemset must reach minCount too.
  if (minCount != EXISTENCE_ONLY && node->count < minCount) return false;
  if (s.size() == 1) return true;
  if (node->child == nullptr) return false;
  s.suffix(1);
  bool found = node->child->member(s, minCount);
  s.suffix(-1);
  return found;
}

inline void PrefixNodeArray::RemoveAt(int k) {
  PrefixNode* nodes = Nodes();
  delete nodes[k].child;
  nodes[k].child = nullptr;
  if (HasIndex()) {
    // AddNode builds the index at kIndexFrom nodes but it goes only below half of that, so adding
    // and removing around one size does not rebuild it each time.
    if (numNodes - 1 < kIndexFrom / 2) {
      DropIndex();
    } else {
      // Both index calls find their entry through the item still in its slot, so they must run
      // before the last node is copied over slot k.
      IndexErase(nodes[k].item);
      if (k != numNodes - 1) IndexMove(nodes[numNodes - 1].item, k);
    }
  }
  if (k != numNodes - 1) nodes[k] = nodes[numNodes - 1];
  const int slots = SlotsFor(numNodes - 1, maxSize);
  if (slots != Capacity()) Resize(numNodes - 1, slots);
  numNodes--;
}

inline int PrefixNodeArray::pruneByCount(PruneAction action, int support,
                                         bool& allPruned, int reachPass) {
  int result = 0;
  int i = 0;
  while (i < numNodes) {
    PrefixNode& node = Node(i);
    if (node.count < support) {
      if (action == prune || action == markLarge) {
        RemoveAt(i);
        result++;
        continue;  // the node moved into slot i is examined next
      }
      PrefixNodeStatus mark = action == markNegBorder ? negBorder : small;
      // Counts changed marks, so repeating a marking call on the same counts adds nothing here.
      if (node.status != mark) result++;
      node.status = mark;
      if (action == markSmall) {
        delete node.child;
        node.child = nullptr;
      }
    } else {
      node.status = candidate;
      if (node.child != nullptr && (reachPass == 0 || node.reach == reachPass)) {
        bool childrenAllPruned = false;
        result += node.child->pruneByCount(action, support, childrenAllPruned,
                                           reachPass);
        if (childrenAllPruned) {
          delete node.child;
          node.child = nullptr;
        }
      }
    }
    i++;
  }
  allPruned = numNodes == 0;
  return result;
}

#endif  // PREFIX_NODE_ARRAY_INLINE_H
