// The itemsets of a model: which of a tree's nodes are frequent and which
// are in its negative border (one rule per kind of model, here and nowhere
// else), one traversal of a tree's itemsets in prefix order, and one writer
// of the itemset-file line "i j k (count)".
//
// A newcomer adding an output walks the tree with WalkItemsets, asks the
// model's FrequentRule what each node is, and writes lines through
// ItemsetWriter (or collects them); the tree printout of operator<< is the
// one other text form of a model.
#ifndef ITEMSET_WALK_H
#define ITEMSET_WALK_H

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "PrefixTree.h"
#include "PrintBuffer.h"

// What makes a node of a model's tree frequent. Two kinds of model:
//  - a model mined at a count (mine, pmine, the experiments' models, the
//    deviation's): frequent when counted at least that count
//    (returnMinSupport), the count the model was built at;
//  - a model kept up to date as blocks come and go (the window, the
//    maintenance, the store): frequent when counted above the threshold its
//    transactions give now (CurrentThreshold, under the tree's rule).
// Either way a node marked negBorder or small is never frequent; the
// border is every node kept and counted that is not frequent (small nodes
// are marks only).
class FrequentRule {
 public:
  static FrequentRule Mined(const PrefixTree& tree) {
    return FrequentRule(tree.returnMinSupport(), false);
  }
  static FrequentRule Maintained(const PrefixTree& tree) {
    return FrequentRule(tree.CurrentThreshold(), true);
  }
  // A model mined at count (a count at least 1).
  static FrequentRule AtLeast(int count) { return FrequentRule(count, false); }

  bool Frequent(const PrefixNode& n) const {
    if (n.status == negBorder || n.status == small) return false;
    return strict_ ? n.count > threshold_ : n.count >= threshold_;
  }
  bool Border(const PrefixNode& n) const {
    return n.status != small && !Frequent(n);
  }
  // The least count of a frequent itemset.
  int LeastCount() const { return strict_ ? threshold_ + 1 : threshold_; }

 private:
  FrequentRule(int threshold, bool strict)
      : threshold_(threshold), strict_(strict) {}
  int threshold_;
  bool strict_;
};

// The orders of a walk. Both are depth first (an itemset before the
// itemsets that extend it); they differ in the order of a node's children.
enum class WalkOrder {
  kTree,   // as the tree keeps them (by bucket, then slot): the order of
           // the tree printout and of mine's itemset file
  kItems,  // by increasing item: lexicographic order of the itemsets
};

// Calls visit(path, size, node) for every itemset of tree in order, path
// holding its size items (path[size - 1] is node.item); the itemsets below
// a node are visited only when visit returns true.
template <typename Visit>
void WalkItemsets(const PrefixTree& tree, WalkOrder order, Visit&& visit);
// The same over the frequent itemsets alone (rule's), which lie above every
// other node: visit(path, size, node) returns nothing.
template <typename Visit>
void WalkFrequent(const PrefixTree& tree, WalkOrder order,
                  const FrequentRule& rule, Visit&& visit);

// Writes itemset lines, "<items separated by blanks> (<count>)\n", formed in
// a buffer: each line takes the text of the prefix it shares with the one
// before, so a walk writes each item once per subtree.
class ItemsetWriter {
 public:
  explicit ItemsetWriter(std::ostream& out) : out_(out) {}
  ItemsetWriter(const ItemsetWriter&) = delete;
  ItemsetWriter& operator=(const ItemsetWriter&) = delete;

  void Write(const Item* items, int size, int count) {
    const int limit = size < held_ ? size : held_;
    int same = 0;
    while (same < limit && items_[same] == items[same]) same++;
    if (static_cast<int>(items_.size()) < size) {
      items_.resize(size);
      ends_.resize(size);
    }
    text_.resize(same > 0 ? ends_[same - 1] : 0);
    for (int k = same; k < size; k++) {
      if (k > 0) text_ += ' ';
      PrintBuffer::Append(items[k], &text_);
      items_[k] = items[k];
      ends_[k] = text_.size();
    }
    held_ = size;
    out_.CountLine(text_, count);
    written_++;
  }
  // Lines written so far.
  long Written() const { return written_; }
  // Hands what is buffered to the stream (also done when the writer goes).
  void Flush() { out_.Flush(); }

 private:
  PrintBuffer out_;
  std::string text_;           // the last line's items
  std::vector<Item> items_;    // and the items themselves (held_ of them)
  std::vector<size_t> ends_;   // the text's length after each item
  int held_ = 0;
  long written_ = 0;
};

// ---- the walk ----------------------------------------------------------------

namespace itemset_walk {

// The walk over the nodes keep accepts (and, when visit says so, those
// below them).
template <typename Keep, typename Visit>
class Walker {
 public:
  Walker(WalkOrder order, const Keep& keep, Visit& visit)
      : order_(order), keep_(keep), visit_(visit) {}

  void Root(const PrefixTree& tree) {
    for (int i = 0; i < tree.NumItems(); i++) {
      const PrefixNode& entry = tree.RootEntry(i);
      if (!keep_(entry)) continue;
      path_.assign(1, i);
      if (visit_(path_.data(), 1, entry) && entry.child != nullptr)
        Below(*entry.child);
    }
  }

 private:
  void Node(const PrefixNode& n) {
    path_.push_back(n.item);
    if (visit_(path_.data(), static_cast<int>(path_.size()), n) &&
        n.child != nullptr)
      Below(*n.child);
    path_.pop_back();
  }

  void Below(const HashNode& node) {
    if (order_ == WalkOrder::kTree) {
      node.ForEachBucket([this](int, const PrefixNodeArray* bucket) {
        for (int i = 0; i < bucket->NumNodes(); i++)
          if (keep_(bucket->Node(i))) Node(bucket->Node(i));
      });
      return;
    }
    // The children kept, sorted by item into the scratch list of this
    // depth. Deeper levels may grow children_ and move the vector that list
    // sits in: it is indexed afresh each time.
    const size_t depth = path_.size();
    if (children_.size() <= depth) children_.resize(depth + 1);
    children_[depth].clear();
    node.ForEachBucket([this, depth](int, const PrefixNodeArray* bucket) {
      for (int i = 0; i < bucket->NumNodes(); i++)
        if (keep_(bucket->Node(i)))
          children_[depth].push_back(&bucket->Node(i));
    });
    std::sort(children_[depth].begin(), children_[depth].end(),
              [](const PrefixNode* a, const PrefixNode* b) {
                return a->item < b->item;
              });
    for (size_t c = 0; c < children_[depth].size(); c++)
      Node(*children_[depth][c]);
  }

  WalkOrder order_;
  const Keep& keep_;
  Visit& visit_;
  std::vector<Item> path_;
  std::vector<std::vector<const PrefixNode*>> children_;  // per depth
};

}  // namespace itemset_walk

template <typename Visit>
void WalkItemsets(const PrefixTree& tree, WalkOrder order, Visit&& visit) {
  auto every = [](const PrefixNode&) { return true; };
  itemset_walk::Walker<decltype(every), Visit> walker(order, every, visit);
  walker.Root(tree);
}

template <typename Visit>
void WalkFrequent(const PrefixTree& tree, WalkOrder order,
                  const FrequentRule& rule, Visit&& visit) {
  auto frequent = [&rule](const PrefixNode& n) { return rule.Frequent(n); };
  auto descend = [&visit](const Item* path, int size, const PrefixNode& n) {
    visit(path, size, n);
    return true;
  };
  itemset_walk::Walker<decltype(frequent), decltype(descend)> walker(
      order, frequent, descend);
  walker.Root(tree);
}

#endif  // ITEMSET_WALK_H
