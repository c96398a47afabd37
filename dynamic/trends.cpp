// devtrends: starts one block experiment of the deviations module from the
// shell: the deviation between every pair of blocks, the pairwise deviation
// matrix, the grouping of blocks into trends, or the deviations between
// pairs of samples of one block.
//
// Every number is read whole and range-checked, and every block file the
// experiment will read is validated before any model is built, so a bad
// command line or a damaged block ends the run with one line on standard
// error and status 1 before any output or result file is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "deviations.h"
#include "minecmd.h"
#include "options.h"
#include "report_exit.h"
#include "trans_utils.h"
#include "support.h"

namespace {

enum Experiment {
  kAllPairs = 0,
  kPairwiseMatrix = 1,
  kTrends = 2,
  kSamples = 3,
};

// Share of a block that the module's sample experiment draws per sample.
const double kSampleFraction = 0.15;

struct TrendOptions {
  std::string name;  // data directory
  int numItems = 0;
  double minSup = 0.0;
  int numBlks = 0;
  int experiment = kTrends;
  DeviationMeasure measure;  // -f, -g
  int blkNum = 0;
  int numXacts = 0;  // 0: take the sampled block's own count
  int numSizes = 1;
  int numSamplesPerSz = 1;
};

void Usage(const char* prog) {
  const std::string blanks(std::strlen(prog), ' ');
  std::cout
      << "usage: " << prog
      << " -i <dir> -n <num_items> -m <min_sup> -k <num_blks>\n"
      << "       " << blanks
      << " [-e <experiment> -f <distance> -g <aggregation>]\n"
      << "or     " << prog
      << " -i <dir> -n <num_items> -m <min_sup> -e 3\n"
      << "       " << blanks
      << " [-b <blk> -t <num_xacts> -x 1 -z <samples> -f <distance>"
         " -g <aggregation>]\n"
      << "or     " << prog << " -help\n"
      << "\n"
      << "dir \t\t- data directory holding the blocks dir/d.blk0, "
         "dir/d.blk1, ...\n"
      << "num_items \t- positive integer, the number of items; every item "
         "is below it\n"
      << "min_sup \t- relative minimum support, greater than 0 and at most "
         "1\n"
      << "num_blks \t- positive integer, the number of blocks (experiments "
         "0 to 2)\n"
      << "experiment \t- 0: deviation between every pair of blocks, "
         "appended with times\n"
      << "\t\t     to /tmp/deviations.actual\n"
      << "\t\t  1: pairwise deviations, printed as lines \"i j deviation\"; "
         "times\n"
      << "\t\t     in /tmp/trend-times.1 and /tmp/trend-times\n"
      << "\t\t  2: group the blocks into trends (the default)\n"
      << "\t\t  3: deviations between pairs of samples of one block, "
         "written to\n"
      << "\t\t     dir/devns/devnsFromSamples.*; dir/devns must exist\n"
      << "distance \t- 0: absolute (the default), 1: relative difference "
         "of supports\n"
      << "aggregation \t- 0: sum, L1 (the default), 1: maximum, L_INF\n"
      << "blk \t\t- the block that experiment 3 samples (default 0)\n"
      << "num_xacts \t- transactions in that block (default: counted in "
         "its file)\n"
      << "-x \t\t- number of sample sizes; only 1 (15% of the block)\n"
      << "samples \t- pairs of samples drawn (default 1)\n";
}

// Records why the command line leads to no run; returns false.
bool Stop(CommandLineStop& stop, const std::string& message,
          const char* detail) {
  stop.message = message;
  stop.detail = detail;
  return false;
}

// The options and their checks; the values go to *opt, the distance and
// aggregation numbers to *distance and *aggregation. The messages keep the
// error routine's form "message detail" with the value as the detail, so
// the message of an empty -i, whose detail is empty, ends in a blank.
void DeclareOptions(OptionParser* parser, TrendOptions* opt, int* distance,
                    int* aggregation) {
  parser->AddString('i', &opt->name, "input name (-i) is empty ",
                    MAX_NAME_LENGTH - 1,
                    "input name must be shorter than 200 characters");
  parser->AddInt('n', &opt->numItems, 1, MAX_INT,
                 "num_items (-n) must be greater than 0");
  parser->AddDouble('m', &opt->minSup,
                    [](double v) { return v > 0.0 && v <= 1.0; },
                    "min_sup (-m) must be greater than 0 and at most 1");
  parser->AddInt('k', &opt->numBlks, 1, MAX_INT,
                 "numBlks (-k) must be greater than 0");
  parser->AddInt('e', &opt->experiment, 0, 3,
                 "experiment (-e) must be 0, 1, 2 or 3");
  parser->AddInt('f', distance, 0, 1,
                 "distance type (-f) must be 0 (ABSOLUTE) or 1 (RELATIVE)");
  parser->AddInt('g', aggregation, 0, 1,
                 "aggregation (-g) must be 0 (L1) or 1 (L_INF)");
  parser->AddInt('b', &opt->blkNum, 0, MAX_INT,
                 "block number (-b) must be at least 0");
  parser->AddInt('t', &opt->numXacts, 1, MAX_INT,
                 "number of transactions (-t) must be greater than 0");
  parser->AddInt('x', &opt->numSizes, 1, 1, "numSizes (-x) must be 1");
  parser->AddInt('z', &opt->numSamplesPerSz, 1, MAX_INT,
                 "samples per size (-z) must be greater than 0");
  for (char letter : {'i', 'n', 'm'}) parser->Require(letter);
}

// Fills *opt from the command line (after a first argument other than
// "-help"); false when it leads to no run, with the message in *error.
bool ParseOptions(int argc, char** argv, TrendOptions* opt,
                  std::string* error) {
  int distance = opt->measure.difference;
  int aggregation = opt->measure.aggregate;
  OptionParser parser;
  DeclareOptions(&parser, opt, &distance, &aggregation);
  if (!parser.Parse(argc, argv, 1, error)) return false;
  // Only the sample experiment reads a single block instead of -k of them.
  if (opt->experiment != kSamples && !parser.Given('k')) {
    *error = "missing required option -k";
    return false;
  }
  opt->measure.difference = static_cast<DISTANCE_TYPE>(distance);
  opt->measure.aggregate = static_cast<AGGFN_TYPE>(aggregation);
  return true;
}

// ---- input files -------------------------------------------------------------

std::string Text(double value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

bool FormBlockName(char* file, const char* name, int blk,
                   CommandLineStop& stop) {
  int n = std::snprintf(file, MAX_NAME_LENGTH, "%s/d.blk%d", name, blk);
  if (n < 0 || n >= MAX_NAME_LENGTH)
    return Stop(stop, "block file name too long:", name);
  return true;
}

// Validates one block file, whose name goes to file, and puts its number of
// transactions in *numXacts. A block without transactions, or one where
// min_sup leaves a threshold of 0, would stop the module part-way through a
// run, so it is refused here.
bool CheckBlock(char* file, int blk, const TrendOptions& opt, int* numXacts,
                CommandLineStop& stop) {
  if (!FormBlockName(file, opt.name.c_str(), blk, stop)) return false;
  struct stat st;
  if (stat(file, &st) == 0 && !S_ISREG(st.st_mode))
    return Stop(stop, file, "is not a regular file");
  char message[MAX_NAME_LENGTH + 256];
  *numXacts = ValidateXactFile(file, opt.numItems, message, sizeof(message));
  if (*numXacts < 0) return Stop(stop, message, "");
  if (*numXacts == 0) return Stop(stop, file, "holds no transaction");
  if (CountAtSupport(opt.minSup, *numXacts) < 1)
    return Stop(stop,
                std::string(file) + ": min_sup " + Text(opt.minSup) + " of " +
                    std::to_string(*numXacts) +
                    " transactions gives a support threshold of 0",
                "");
  return true;
}

// The sampled block, the stated transaction count, the sample size and the
// results directory of the sample experiment.
bool CheckSampleInputs(TrendOptions& opt, CommandLineStop& stop) {
  char file[MAX_NAME_LENGTH];
  int numXacts = 0;
  if (!CheckBlock(file, opt.blkNum, opt, &numXacts, stop)) return false;
  if (opt.numXacts == 0) opt.numXacts = numXacts;
  if (opt.numXacts != numXacts)
    return Stop(stop,
                "number of transactions (-t) " + std::to_string(opt.numXacts) +
                    " does not match " + file + " with " +
                    std::to_string(numXacts) + " transactions",
                "");
  int sampleSize = static_cast<int>(kSampleFraction * numXacts);
  if (CountAtSupport(opt.minSup, sampleSize) < 1)
    return Stop(stop,
                std::string(file) + ": samples of " +
                    std::to_string(sampleSize) +
                    " transactions give a support threshold of 0 at "
                    "min_sup " +
                    Text(opt.minSup),
                "");
  // The module would refuse a results name that does not fit, but only
  // after its start; the same name is formed here first.
  char results[MAX_NAME_LENGTH];
  int n = std::snprintf(results, MAX_NAME_LENGTH,
                        "%s/devns/devnsFromSamples.%d.%f.%d.%d",
                        opt.name.c_str(), opt.numXacts, opt.minSup,
                        static_cast<int>(opt.measure.difference),
                        static_cast<int>(opt.measure.aggregate));
  if (n < 0 || n >= MAX_NAME_LENGTH)
    return Stop(stop, "results file name too long for input name",
                opt.name.c_str());
  std::string devns = opt.name + "/devns";
  struct stat st;
  if (stat(devns.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Stop(stop, "results directory missing:", devns.c_str());
  return true;
}

bool CheckInputs(TrendOptions& opt, CommandLineStop& stop) {
  if (opt.experiment == kSamples) return CheckSampleInputs(opt, stop);
  char file[MAX_NAME_LENGTH];
  int numXacts = 0;
  for (int i = 0; i < opt.numBlks; i++)
    if (!CheckBlock(file, i, opt, &numXacts, stop)) return false;
  return true;
}

// ---- experiments -------------------------------------------------------------

// The entries above the diagonal, one line per pair of blocks i < j; none
// when the deviations fail (false, with the report in *error).
bool PrintPairwiseDevns(const TrendOptions& opt, std::string* error) {
  const long n = opt.numBlks;
  double* devns = new double[n * n]();
  const bool computed =
      ComputePairwiseDevns(opt.name.c_str(), opt.numItems, opt.minSup,
                           opt.numBlks, opt.measure, devns, error,
                           &std::cout);
  for (long i = 0; i < n && computed; i++)
    for (long j = i + 1; j < n; j++)
      std::cout << i << " " << j << " " << devns[i * n + j] << "\n";
  std::cout.flush();
  delete[] devns;
  return computed;
}

// Runs the chosen experiment; false when it fails, with the report in
// *error.
bool RunExperiment(const TrendOptions& opt, std::string* error) {
  switch (opt.experiment) {
    case kAllPairs:
      return DeviationBetweenBlks(opt.name.c_str(), opt.numItems, opt.minSup,
                                  opt.numBlks, opt.measure, error,
                                  &std::cout);
    case kPairwiseMatrix: return PrintPairwiseDevns(opt, error);
    case kTrends:
      return DeviationTrends(opt.name.c_str(), opt.numItems, opt.minSup,
                             opt.numBlks, opt.measure, error, &std::cout);
    case kSamples:
      return DeviationsFromSamples(opt.name.c_str(), opt.numSizes,
                                   opt.numSamplesPerSz, opt.numItems,
                                   opt.minSup, opt.numXacts, opt.blkNum,
                                   opt.measure, error, &std::cout);
  }
  return true;
}

}  // namespace

static int ProgramMain(int argc, char** argv) {
  // Result files get exactly the 0664 the experiments ask for.
  umask(0);
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    Usage(argv[0]);
    std::cout.flush();
    return 0;
  }
  TrendOptions opt;
  std::string error;
  if (!ParseOptions(argc, argv, &opt, &error)) {
    std::cerr << argv[0] << ": " << error << "\n";
    return 1;
  }
  CommandLineStop stop;
  if (!CheckInputs(opt, stop)) {
    ReportError(false, argv[0], stop.message.c_str(), stop.detail.c_str());
    return 1;
  }
  if (!RunExperiment(opt, &error)) ReportAndExit(error.c_str());
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
