// Mining a transaction file into a model, in one call for every front end.
//
//   MineRequest request;           // what to mine, and how far
//   request.path = "mushroom.dat";
//   request.numItems = 120;
//   request.minCount = 812;
//   std::unique_ptr<MinedModel> model = MineModel(request, &error);
//   model->WriteFrequent(out);     // mine -o's lines
//   std::cout << *model;           // mine's tree printout
//
// The call chooses how the model is found: depth-first and kept flat below
// the pairs when the search applies and nothing needs the tree's nodes
// below them (PT/DepthFirst.h), else depth-first into the tree, else by the
// level-wise passes (a length limit always takes the passes). Whichever
// way, the model's itemsets, counts, printout and itemset file are the
// same.
#ifndef MODEL_H
#define MODEL_H

#include <memory>
#include <ostream>
#include <string>

#include "DepthFirst.h"
#include "ItemsetWalk.h"
#include "PairCounts.h"
#include "PrefixTree.h"
#include "interrupt.h"

struct MineRequest {
  const char* path = nullptr;  // a transaction file, text or binary
  int numItems = 0;            // items 0 .. numItems - 1
  int minCount = 1;            // frequent: counted at least this (>= 1)
  // Itemsets of at most this many items (0: any; else at least 2, as the
  // tree holds the pairs): the border is then the negative border's
  // itemsets of at most maxLength items.
  int maxLength = 0;
  // Whether the caller walks the tree's nodes below the pairs (the border,
  // or a later change of the tree): the model is then never kept flat.
  bool needTree = false;
  // Receives the counts of every pair of two frequent items, the pairs the
  // tree holds marked -1 (the border's pairs that the tree does not keep).
  bool keepPairs = false;
  std::ostream* growthLog = nullptr;  // the tree's growth reports
  const StopCheck* stop = nullptr;    // asked during scans and passes
};

// A model mined at a count, with its tree (the items and pairs, and below
// them every itemset unless the model is kept flat).
class MinedModel {
 public:
  MinedModel(const MinedModel&) = delete;
  MinedModel& operator=(const MinedModel&) = delete;
  ~MinedModel();

  const PrefixTree& Tree() const { return *tree_; }
  // The itemsets below the pairs when kept flat; null when the tree holds
  // them.
  const FlatModel* Flat() const { return flat_.get(); }
  // With MineRequest::keepPairs: the counts of the pairs.
  const PairCounts* Pairs() const { return keepPairs_ ? &pairs_ : nullptr; }
  FrequentRule Rule() const { return FrequentRule::Mined(*tree_); }

  // Writes every frequent itemset, one line each (ItemsetWriter), in the
  // order of the tree's printout; returns the number written.
  long WriteFrequent(std::ostream& out) const;
  // The tree printout (operator<< of the tree after the passes) and, when
  // itemsets is given, the itemset file, in one walk where the model is
  // kept flat; returns the number of itemset lines written.
  long Print(std::ostream& printout, std::ostream* itemsets = nullptr) const;

 private:
  friend std::unique_ptr<MinedModel> MineModel(const MineRequest& request,
                                               std::string* error);
  MinedModel() = default;

  std::unique_ptr<PrefixTree> tree_;
  std::unique_ptr<FlatModel> flat_;
  PairCounts pairs_;
  bool keepPairs_ = false;
};

// Mines request.path at request.minCount. Null with the reason in *error
// (the file's name and what is wrong; kInterrupted once stop said so; the
// tables refused when they cannot be allocated).
std::unique_ptr<MinedModel> MineModel(const MineRequest& request,
                                      std::string* error);

std::ostream& operator<<(std::ostream& os, const MinedModel& model);

#endif  // MODEL_H
