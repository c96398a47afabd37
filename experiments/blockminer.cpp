// blockminer: runs one experiment chosen on the command line: maintenance of
// the frequent itemsets over a block sequence, deviations between random
// samples of a dataset, or the deviation between two datasets.
#include <iostream>
#include <string>
#include <sys/stat.h>

#include "deviations.h"
#include "report_exit.h"
#include "testMain.h"
#include "trans_utils.h"

// Nothing runs until the options parse and the inputs pass their check; either failure returns
// through ReportBlockminerStop. A failure inside the experiment arrives as a message in error
// instead.
static int ProgramMain(int argc, char** argv) {
  // Clears the mask so that created files get exactly the permission bits asked for; a mask of 022
  // would turn 0664 into 0644.
  umask(0);
  BlockminerOptions opt;
  CommandLineStop stop;
  if (!ParseBlockminerOptions(argc, argv, opt, stop))
    return ReportBlockminerStop(argv[0], stop);
  // Points into opt.name, so opt must stay unchanged while name is in use.
  const char* name = opt.name.c_str();
  const DeviationMeasure measure = opt.Measure();
  std::cout << " Function types : " << measure.difference << " "
            << measure.aggregate << "\n";
  std::cout << opt.sValue << "\n";
  // A sample value of zero or less means no sampling.
  const bool useSample = opt.sValue > 0;
  if (!CheckExperimentInputs(opt.algorithm, name, opt.num_items, opt.numBlks,
                             useSample, stop))
    return ReportBlockminerStop(argv[0], stop);
  std::string error;
  // Starts true so that the default case, which runs nothing, exits with 0.
  bool done = true;
  switch (opt.algorithm) {
    case MAINTENANCE:
      done = testBlkSequence(name, opt.hash_h, opt.hash_a, opt.hash_b,
                             opt.num_items, opt.min_sup, opt.flag, opt.numBlks,
                             useSample, opt.lazy, &error);
      break;
    case DEVIATIONS:
      std::cout << " Computing deviations " << 1000000 << " "
                << opt.numSamplesPerSz << " " << opt.numSizes << "\n";
      done = DeviationsFromSamples(name, opt.numSizes, opt.numSamplesPerSz,
                                   opt.num_items, opt.min_sup, 1000000,
                                   measure, &error, &std::cout);
      break;
    case DEVNS_ACTUAL:
      // Takes sValue itself, where the maintenance run gets only the useSample flag.
      done = DeviationBetweenSets(name, opt.num_items, opt.min_sup,
                                  opt.numBlks, opt.sValue, measure, &error,
                                  &std::cout);
      break;
    default:
      break;
  }
  if (!done) ReportAndExit(error.c_str());
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
