// devtrends: starts one block experiment of the deviations module from the
// shell: the deviation between every pair of blocks, the pairwise deviation
// matrix, the grouping of blocks into trends, or the deviations between
// pairs of samples of one block.
//
// Every number is read whole and range-checked, and every block file the
// experiment will read is validated before any model is built, so a bad
// command line or a damaged block ends the run with one line on standard
// error and status 1 before any output or result file is written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "deviations.h"
#include "minecmd.h"
#include "trans_utils.h"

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
  const char* name = nullptr;  // data directory; borrows argv
  int numItems = 0;
  double minSup = 0.0;
  int numBlks = 0;
  int experiment = kTrends;
  DISTANCE_TYPE distance = ABSOLUTE;
  AGGFN_TYPE aggregation = L1;
  int blkNum = 0;
  int numXacts = 0;  // 0: take the sampled block's own count
  int numSizes = 1;
  int numSamplesPerSz = 1;
  bool gotN = false;
  bool gotM = false;
  bool gotK = false;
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

// A whole decimal int in [low, high]; anything else ends the run with a
// message naming the option.
int ParseInt(const char* prog, const char* option, const char* text, int low,
             int high, const char* rangeMessage) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') {
    std::string what = std::string("invalid number for ") + option + ":";
    error(false, prog, what.c_str(), text);
  }
  if (errno == ERANGE || v < low || v > high)
    error(false, prog, rangeMessage, text);
  return static_cast<int>(v);
}

double ParseSupport(const char* prog, const char* text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || std::isnan(v))
    error(false, prog, "invalid number for -m:", text);
  if (!(v > 0.0 && v <= 1.0))
    error(false, prog, "min_sup (-m) must be greater than 0 and at most 1:",
          text);
  return v;
}

const char* ParseName(const char* prog, const char* text) {
  if (text[0] == '\0') error(false, prog, "input name (-i) is empty", "");
  if (std::strlen(text) >= static_cast<size_t>(MAX_NAME_LENGTH))
    error(false, prog, "input name must be shorter than 200 characters:",
          text);
  return text;
}

const int kMaxInt = 2147483647;

void SetOption(const char* prog, char option, const char* flag,
               const char* value, TrendOptions& opt) {
  switch (option) {
    case 'i': opt.name = ParseName(prog, value); break;
    case 'n':
      opt.numItems = ParseInt(prog, flag, value, 1, kMaxInt,
                              "num_items (-n) must be greater than 0:");
      opt.gotN = true;
      break;
    case 'm': opt.minSup = ParseSupport(prog, value); opt.gotM = true; break;
    case 'k':
      opt.numBlks = ParseInt(prog, flag, value, 1, kMaxInt,
                             "numBlks (-k) must be greater than 0:");
      opt.gotK = true;
      break;
    case 'e':
      opt.experiment = ParseInt(prog, flag, value, 0, 3,
                                "experiment (-e) must be 0, 1, 2 or 3:");
      break;
    case 'f':
      opt.distance = static_cast<DISTANCE_TYPE>(ParseInt(
          prog, flag, value, 0, 1,
          "distance type (-f) must be 0 (ABSOLUTE) or 1 (RELATIVE):"));
      break;
    case 'g':
      opt.aggregation = static_cast<AGGFN_TYPE>(
          ParseInt(prog, flag, value, 0, 1,
                   "aggregation (-g) must be 0 (L1) or 1 (L_INF):"));
      break;
    case 'b':
      opt.blkNum = ParseInt(prog, flag, value, 0, kMaxInt,
                            "block number (-b) must be at least 0:");
      break;
    case 't':
      opt.numXacts = ParseInt(
          prog, flag, value, 1, kMaxInt,
          "number of transactions (-t) must be greater than 0:");
      break;
    case 'x':
      opt.numSizes = ParseInt(prog, flag, value, 1, 1,
                              "numSizes (-x) must be 1:");
      break;
    case 'z':
      opt.numSamplesPerSz = ParseInt(
          prog, flag, value, 1, kMaxInt,
          "samples per size (-z) must be greater than 0:");
      break;
    default: error(false, prog, "unrecognized argument", flag);
  }
}

TrendOptions ParseOptions(int argc, char** argv) {
  const char* prog = argv[0];
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    Usage(prog);
    std::cout.flush();
    std::exit(0);
  }
  TrendOptions opt;
  for (int k = 1; k < argc; k += 2) {
    const char* flag = argv[k];
    if (flag[0] != '-' || flag[1] == '\0' || flag[2] != '\0')
      error(false, prog, "unrecognized argument", flag);
    if (k + 1 >= argc) error(false, prog, "missing value for option", flag);
    SetOption(prog, flag[1], flag, argv[k + 1], opt);
  }
  if (opt.name == nullptr) error(false, prog, "missing required option", "-i");
  if (!opt.gotN) error(false, prog, "missing required option", "-n");
  if (!opt.gotM) error(false, prog, "missing required option", "-m");
  if (opt.experiment != kSamples && !opt.gotK)
    error(false, prog, "missing required option", "-k");
  return opt;
}

// ---- input files -------------------------------------------------------------

std::string Text(double value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

void FormBlockName(const char* prog, char* file, const char* name, int blk) {
  int n = std::snprintf(file, MAX_NAME_LENGTH, "%s/d.blk%d", name, blk);
  if (n < 0 || n >= MAX_NAME_LENGTH)
    error(false, prog, "block file name too long:", name);
}

// Validates one block file, whose name goes to file, and returns its number
// of transactions. A block without transactions, or one where min_sup
// leaves a threshold of 0, would stop the module part-way through a run, so
// it is refused here.
int CheckBlock(const char* prog, char* file, int blk, const TrendOptions& opt) {
  FormBlockName(prog, file, opt.name, blk);
  struct stat st;
  if (stat(file, &st) == 0 && !S_ISREG(st.st_mode))
    error(false, prog, file, "is not a regular file");
  char message[MAX_NAME_LENGTH + 256];
  int numXacts = ValidateXactFile(file, opt.numItems, message, sizeof(message));
  if (numXacts < 0) error(false, prog, message, "");
  if (numXacts == 0) error(false, prog, file, "holds no transaction");
  if (static_cast<int>(opt.minSup * numXacts) < 1) {
    std::string what = std::string(file) + ": min_sup " + Text(opt.minSup) +
                       " of " + std::to_string(numXacts) +
                       " transactions gives a support threshold of 0";
    error(false, prog, what.c_str(), "");
  }
  return numXacts;
}

// The sampled block, the stated transaction count, the sample size and the
// results directory of the sample experiment.
void CheckSampleInputs(const char* prog, TrendOptions& opt) {
  char file[MAX_NAME_LENGTH];
  int numXacts = CheckBlock(prog, file, opt.blkNum, opt);
  if (opt.numXacts == 0) opt.numXacts = numXacts;
  if (opt.numXacts != numXacts) {
    std::string what = "number of transactions (-t) " +
                       std::to_string(opt.numXacts) + " does not match " +
                       file + " with " + std::to_string(numXacts) +
                       " transactions";
    error(false, prog, what.c_str(), "");
  }
  int sampleSize = static_cast<int>(kSampleFraction * numXacts);
  if (static_cast<int>(opt.minSup * sampleSize) < 1) {
    std::string what = std::string(file) + ": samples of " +
                       std::to_string(sampleSize) +
                       " transactions give a support threshold of 0 at "
                       "min_sup " + Text(opt.minSup);
    error(false, prog, what.c_str(), "");
  }
  // The module would refuse a results name that does not fit, but only
  // after its start; the same name is formed here first.
  char results[MAX_NAME_LENGTH];
  int n = std::snprintf(results, MAX_NAME_LENGTH,
                        "%s/devns/devnsFromSamples.%d.%f.%d.%d", opt.name,
                        opt.numXacts, opt.minSup, static_cast<int>(DevnFnType()),
                        static_cast<int>(AggrFnType()));
  if (n < 0 || n >= MAX_NAME_LENGTH)
    error(false, prog, "results file name too long for input name", opt.name);
  std::string devns = std::string(opt.name) + "/devns";
  struct stat st;
  if (stat(devns.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    error(false, prog, "results directory missing:", devns.c_str());
}

void CheckInputs(const char* prog, TrendOptions& opt) {
  if (opt.experiment == kSamples) {
    CheckSampleInputs(prog, opt);
    return;
  }
  char file[MAX_NAME_LENGTH];
  for (int i = 0; i < opt.numBlks; i++) CheckBlock(prog, file, i, opt);
}

// ---- experiments -------------------------------------------------------------

// The entries above the diagonal, one line per pair of blocks i < j.
void PrintPairwiseDevns(const TrendOptions& opt) {
  const long n = opt.numBlks;
  double* devns = new double[n * n]();
  ComputePairwiseDevns(opt.name, opt.numItems, opt.minSup, opt.numBlks, devns);
  for (long i = 0; i < n && !DeviationsFailed(); i++)
    for (long j = i + 1; j < n; j++)
      std::cout << i << " " << j << " " << devns[i * n + j] << "\n";
  std::cout.flush();
  delete[] devns;
}

void RunExperiment(const TrendOptions& opt) {
  switch (opt.experiment) {
    case kAllPairs:
      DeviationBetweenBlks(opt.name, opt.numItems, opt.minSup, opt.numBlks);
      break;
    case kPairwiseMatrix: PrintPairwiseDevns(opt); break;
    case kTrends:
      DeviationTrends(opt.name, opt.numItems, opt.minSup, opt.numBlks);
      break;
    case kSamples:
      DeviationsFromSamples(opt.name, opt.numSizes, opt.numSamplesPerSz,
                            opt.numItems, opt.minSup, opt.numXacts,
                            opt.blkNum);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Result files get exactly the 0664 the experiments ask for.
  umask(0);
  // The module's models grow their buckets without a message.
  SetGrowthMessage(false);
  TrendOptions opt = ParseOptions(argc, argv);
  SetUpDevFns(opt.distance, opt.aggregation);
  CheckInputs(argv[0], opt);
  RunExperiment(opt);
  if (DeviationsFailed()) ReportAndExit(DeviationsFailure());
  return 0;
}
