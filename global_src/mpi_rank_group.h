// MpiRankGroup: the ranks of MPI_COMM_WORLD as a RankGroup. The program
// initialises MPI before making one and finalises it afterwards.
#ifndef MPI_RANK_GROUP_H
#define MPI_RANK_GROUP_H

#include "rank_group.h"

class MpiRankGroup : public RankGroup {
 public:
  MpiRankGroup();

  int Rank() const override { return _rank; }
  int Size() const override { return _size; }
  // MPI_Allreduce in place, in pieces of at most 2^30 ints.
  void Sum(int* values, size_t n) override;
  // MPI_Allgatherv of every rank's values.
  void Gather(std::vector<int>* values) override;

 private:
  int _rank;
  int _size;
};

#endif  // MPI_RANK_GROUP_H
