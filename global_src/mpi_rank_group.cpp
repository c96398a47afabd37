/*
 * Carries out sums and gathers over all ranks of MPI_COMM_WORLD. The calls are collective: every
 * rank must make the same ones in the same order, or the others wait. Sum needs an equal n
 * everywhere, while Gather lets the lengths differ.
 */
#include "mpi_rank_group.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdio>

MpiRankGroup::MpiRankGroup() : _rank(0), _size(1) {
  MPI_Comm_rank(MPI_COMM_WORLD, &_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &_size);
}

void MpiRankGroup::Sum(int* values, size_t n) {
  // MPI counts are int, so a larger n goes in several calls.
  const size_t kPiece = size_t{1} << 30;
  for (size_t done = 0; done < n; done += kPiece) {
    const int len = static_cast<int>(std::min(kPiece, n - done));
    MPI_Allreduce(MPI_IN_PLACE, values + done, len, MPI_INT, MPI_SUM,
                  MPI_COMM_WORLD);
  }
}

void MpiRankGroup::Gather(std::vector<int>* values) {
  int mine = static_cast<int>(values->size());
  std::vector<int> lengths(static_cast<size_t>(_size));
  MPI_Allgather(&mine, 1, MPI_INT, lengths.data(), 1, MPI_INT, MPI_COMM_WORLD);
  std::vector<int> offsets(static_cast<size_t>(_size), 0);
  long total = 0;
  for (int r = 0; r < _size; r++) {
    // Lengths 2, 0, 3 give offsets 0, 2, 2 and total 5. A narrowed offset is not used before the
    // total is checked.
    offsets[r] = static_cast<int>(total);
    total += lengths[r];
  }
  if (total > INT_MAX) {
    // Beyond what one exchange can address: end the run rather than send
    // part of it.
    std::fprintf(stderr, "exchange of %ld values is beyond %d\n", total,
                 INT_MAX);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  std::vector<int> all(static_cast<size_t>(total));
  MPI_Allgatherv(values->data(), mine, MPI_INT, all.data(), lengths.data(),
                 offsets.data(), MPI_INT, MPI_COMM_WORLD);
  values->swap(all);
}
