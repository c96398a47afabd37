// RankGroup: the processes that hold one model and count its itemsets each
// over its own share of the transactions. Whatever a process counts is
// summed across the group before any decision is taken on it, so every
// process takes the same decisions and holds the same model.
//
// Blocks of a sequence are dealt round robin: block b (numbered in order of
// arrival) is held by process b mod Size(); the others know of it but never
// read it.
//
// The default is a group of one, which sums and gathers nothing: code that
// is given it behaves exactly as code that is given no group.
#ifndef RANK_GROUP_H
#define RANK_GROUP_H

#include <cstddef>
#include <vector>

class RankGroup {
 public:
  virtual ~RankGroup() = default;

  virtual int Rank() const { return 0; }
  virtual int Size() const { return 1; }
  // Every process replaces values[0 .. n) with their sum over the group.
  // Every process calls it with the same n.
  virtual void Sum(int* values, size_t n) { (void)values, (void)n; }
  // Every process replaces *values with the concatenation of every
  // process's values, in rank order (the lengths may differ).
  virtual void Gather(std::vector<int>* values) { (void)values; }

  bool Shared() const { return Size() > 1; }
  bool Holds(int blk) const { return blk % Size() == Rank(); }
};

#endif  // RANK_GROUP_H
