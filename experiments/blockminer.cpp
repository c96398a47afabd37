// blockminer: runs one experiment chosen on the command line: maintenance of
// the frequent itemsets over a block sequence, deviations between random
// samples of a dataset, or the deviation between two datasets.
#include <iostream>
#include <sys/stat.h>

#include "deviations.h"
#include "testMain.h"
#include "trans_utils.h"

int main(int argc, char** argv) {
  umask(0);
  char* name = new char[MAX_NAME_LENGTH];
  name[0] = '\0';
  int hash_h, hash_a, hash_b, num_items, numBlks;
  double min_sup;
  bool flag = false;
  int sValue = -1;
  bool lazy = false;
  int numSizes = 1;
  int numSamplesPerSz = 1;
  DISTANCE_TYPE distanceType = ABSOLUTE;
  AGGFN_TYPE aggFnType = L1;
  ALGORITHM algorithm = MAINTENANCE;
  InputParameters(argc, argv, name, hash_h, hash_a, hash_b, num_items, min_sup,
                  flag, numBlks, sValue, lazy, algorithm, numSizes,
                  numSamplesPerSz, distanceType, aggFnType);
  SetUpDevFns(distanceType, aggFnType);
  std::cout << " Function types : " << DevnFnType() << " " << AggrFnType()
            << "\n";
  std::cout << sValue << "\n";
  const bool useSample = sValue > 0;
  CheckExperimentInputs(argv[0], algorithm, name, num_items, numBlks,
                        useSample);
  switch (algorithm) {
    case MAINTENANCE:
      testBlkSequence(name, hash_h, hash_a, hash_b, num_items, min_sup, flag,
                      numBlks, useSample, lazy);
      break;
    case DEVIATIONS:
      std::cout << " Computing deviations " << 1000000 << " "
                << numSamplesPerSz << " " << numSizes << "\n";
      DeviationsFromSamples(name, numSizes, numSamplesPerSz, num_items,
                            min_sup, 1000000);
      break;
    case DEVNS_ACTUAL:
      DeviationBetweenSets(name, num_items, min_sup, numBlks, sValue);
      break;
    default:
      break;
  }
  delete[] name;
  return 0;
}
