// Completing a model depth-first. A model holds every large itemset and
// every itemset of three or more items whose subsets one item shorter are
// all large (the negative border above the pairs), each with its count.
// The level-wise passes find it one size at a time: a join that checks
// every subset of every candidate in the tree, then a count, then a prune.
// The search here finds the same itemsets with the same counts in one
// descent, and builds each hash node of the tree whole when it gets there:
//
//   1. Each large itemset N keeps its large extensions E(N) (the items z
//      after N's last item with N + z large) as a bitmap over the large
//      items, and its large children get consecutive records in the order
//      of their items, so the record of N + z is found from N's by one
//      count of bits.
//   2. The children of N = P + y in the model are the items z > y in E(P)
//      and in E(N - p) for every other item p of N; their counts are the
//      intersections of N's transactions with z's.
//   3. The search visits larger items first (the root entries from the
//      last, the children of a node from the greatest), so that every
//      N - p has been visited, and its E known, before N.
//
// The tree comes out node for node as the passes leave it: the nodes of a
// bucket in increasing item order, which is the order the joins insert
// them in while no bucket grows (no bucket holds more than
// kInitialBucketSize nodes), the statuses, the reach marks of the last
// join and the pass number. Trees where a bucket could grow, where a count
// was made elsewhere than in form, or that are not fresh from their
// construction are left to the passes.
#ifndef DEPTH_FIRST_H
#define DEPTH_FIRST_H

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "PrefixTree.h"
#include "Vertical.h"
#include "interrupt.h"

// What CompleteModelDepthFirst returns for a tree it leaves untouched.
constexpr int kNotDepthFirst = -2;

// The marks MarkMaximalByExtensions would set on a model, found by the
// search that completed it (see CompleteModelDepthFirst).
struct MaximalMarks {
  bool found = false;
  // The large itemsets with no large itemset right below them, and those
  // of them a large itemset one item longer contains.
  int numPossible = 0;
  int numUnmarked = 0;
  // The nodes to mark maximal; every other large node stays a candidate.
  std::vector<PrefixNode*> maximal;
};

// Completes tree, which holds its items and large pairs as its
// construction from counts left it (pass 2, no join yet), to the whole
// model, counting the itemsets of three or more items over form (the
// vertical form of the transactions the tree was counted on). Returns the
// size of the longest large itemsets (at least 2), as the level-wise
// passes do; -1 once poll (null: none; every large itemset visited is a
// tick) says stop, the tree then only to be released; or kNotDepthFirst,
// with the tree untouched, when it is not a tree the search builds exactly
// (see above). marks (when given) receives, when the search completes the
// tree, the maximal marks of the model it leaves: the same as
// MarkMaximalByExtensions would set right afterwards, with its counts.
int CompleteModelDepthFirst(PrefixTree* tree, const VerticalForm& form,
                            StopPoll* poll, MaximalMarks* marks = nullptr);

// The large itemsets of a model from the pairs down, kept flat instead of
// in hash nodes, for a program that only shows them: the records of the
// search with their counts (the border is counted but not kept; the items
// and pairs stay in the tree).
class FlatModel {
 public:
  FlatModel();
  ~FlatModel();
  FlatModel(const FlatModel&) = delete;
  FlatModel& operator=(const FlatModel&) = delete;

  // visit(item, count, size): a large itemset of size items, the last one
  // item, the others those of the last itemset visited of size - 1.
  using Visitor = std::function<void(Item, int, int)>;
  // Visits the large itemsets below the item i of tree (the tree
  // FindModelFlat found this model with) in the order of the tree's
  // printout, each before those below it.
  void ForEachBelow(const PrefixTree& tree, Item i,
                    const Visitor& visit) const;

  struct Data;

 private:
  friend int FindModelFlat(PrefixTree*, const VerticalForm&, StopPoll*,
                           FlatModel*);
  std::unique_ptr<Data> data_;
};

// The model CompleteModelDepthFirst would complete tree to, the itemsets
// of three or more items into model (cleared first) while tree keeps its
// items and pairs unchanged. Returns what CompleteModelDepthFirst returns;
// with kNotDepthFirst model is left empty and the tree is for the passes.
int FindModelFlat(PrefixTree* tree, const VerticalForm& form, StopPoll* poll,
                  FlatModel* model);

// The printout of the model tree and model hold together (FindModelFlat)
// into printout, the same characters as the tree's printout after the
// passes, and the lines of its itemset file (WriteFrequentItemsets) into
// itemsets, in one walk; either may be null. Returns the number of
// itemset lines written.
long PrintModel(const PrefixTree& tree, const FlatModel& model,
                std::ostream* printout, std::ostream* itemsets);

// The marks of MarkPossMaximalIts followed by UnMarkNonMaximal, in one
// descent of the same kind over the tree's large itemsets (their
// extensions as bitmaps, each itemset's subsets one item shorter found by
// counting bits instead of looking them up in hash nodes): every large
// itemset becomes maximal when no large itemset one item longer contains
// it, else candidate; nothing else changes. *numPossible receives the
// number MarkPossMaximalIts would count (the large itemsets with no large
// itemset right below them), *numUnmarked the number of those the subset
// walk would unmark. Taken only for a tree where every itemset with
// something below it is large (root entries included) and every subset of
// a large itemset is in the tree and large, as in a model: false with the
// tree untouched otherwise (and nothing printed either way).
bool MarkMaximalByExtensions(PrefixTree* tree, int* numPossible,
                             int* numUnmarked);

#endif  // DEPTH_FIRST_H
