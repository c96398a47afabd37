// windowminer: the frequent itemsets of the last W blocks of a sequence,
// kept up to date as blocks arrive and leave. Prints one line per block:
//
//   block first last transactions threshold frequent entered left deviation seconds
//
// (tab-separated, after a header line): the block that arrived, the window's
// first and last block, the transactions in the window, the threshold, the
// number of frequent itemsets, how many entered and left the model with this
// step, the largest difference of supports from the previous window's model
// ("-" at the first block) and the step's wall time. With -o DIR it also
// writes per step DIR/window.<block>.frequent (the frequent itemsets of the
// window, as mine -o writes them), DIR/window.<block>.entered and
// DIR/window.<block>.left (the itemsets that entered or left, each with its
// count over the window).
//
// Built as pwindowminer, the same program runs under mpirun: the blocks are
// dealt to the ranks round robin, each rank reads only its own, every count
// is summed across the ranks before any decision, and rank 0 prints the
// lines and writes the files, equal to a one-rank run's but for the times.
// A rank that cannot read its block ends the whole run with the file named.
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "trans_utils.h"
#include "window.h"
#ifdef WINDOWMINER_MPI
#include <mpi.h>

#include "mpi_rank_group.h"
#endif

namespace {

int gRank = 0;

[[noreturn]] void Leave(int status) {
#ifdef WINDOWMINER_MPI
  MPI_Finalize();
#endif
  std::exit(status);
}

struct Options {
  std::string name;
  int numItems = 0;
  double minSup = 0;
  int numBlks = 0;
  int window = 0;
  bool lazy = false;
  std::string outDir;
  bool gotI = false, gotN = false, gotM = false, gotK = false, gotW = false;
};

void Usage(const char* prog) {
  const std::string blanks(std::strlen(prog), ' ');
  std::cout
      << "usage: " << prog
      << " -i <name> -n <num_items> -m <min_sup> -k <num_blks> -W <window>\n"
      << "       " << blanks << " [-l <lazy> -o <dir>]\n"
      << "or     " << prog << " -help\n"
      << "\n"
      << "name \t\t- the blocks name.blk0, name.blk1, ... (text or binary)\n"
      << "num_items \t- positive integer, the number of items; every item "
         "is below it\n"
      << "min_sup \t- relative minimum support, greater than 0 and at most "
         "1\n"
      << "num_blks \t- positive integer, the number of blocks\n"
      << "window \t\t- positive integer, the number of latest blocks the "
         "model covers\n"
      << "lazy \t\t- 0: eager update (the default), 1: lazy update\n"
      << "dir \t\t- directory for each step's window.<block>.frequent, "
         ".entered and .left\n";
}

// A refusal every rank reaches alike (the options, the output directory, a
// first block whose model the totals refuse): rank 0 reports it.
[[noreturn]] void Refuse(const char* prog, const std::string& message) {
  if (gRank == 0) {
    std::cout.flush();
    std::fprintf(stderr, "%s: %s\n", prog, message.c_str());
  }
  Leave(1);
}

// A fault of this rank's own (its block, its files): the whole run ends.
[[noreturn]] void Fail(const char* prog, const std::string& message) {
  std::cout.flush();
  std::fprintf(stderr, "%s: %s\n", prog, message.c_str());
#ifdef WINDOWMINER_MPI
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
#endif
  std::exit(1);
}

int ParseInt(const char* prog, const char* flag, const char* text, int low,
             const std::string& rangeMessage) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0')
    Refuse(prog, std::string("invalid number for ") + flag + ": " + text);
  if (errno == ERANGE || v < low || v > 2147483647L)
    Refuse(prog, rangeMessage + ": " + text);
  return static_cast<int>(v);
}

Options ParseOptions(int argc, char** argv) {
  const char* prog = argv[0];
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    if (gRank == 0) Usage(prog);
    Leave(0);
  }
  if (argc == 1) {
    if (gRank == 0) Usage(prog);
    Leave(1);
  }
  Options opt;
  for (int k = 1; k < argc; k += 2) {
    const char* flag = argv[k];
    if (flag[0] != '-' || flag[1] == '\0' || flag[2] != '\0')
      Refuse(prog, std::string("unrecognized argument ") + flag);
    if (k + 1 >= argc)
      Refuse(prog, std::string("missing value for option ") + flag);
    const char* value = argv[k + 1];
    switch (flag[1]) {
      case 'i':
        if (value[0] == '\0') Refuse(prog, "input name (-i) is empty");
        if (std::strlen(value) + 16 >= static_cast<size_t>(MAX_NAME_LENGTH))
          Refuse(prog, std::string("input name must be shorter than ") +
                           std::to_string(MAX_NAME_LENGTH - 16) +
                           " characters: " + value);
        opt.name = value;
        opt.gotI = true;
        break;
      case 'n':
        opt.numItems = ParseInt(prog, flag, value, 1,
                                "num_items (-n) must be greater than 0");
        opt.gotN = true;
        break;
      case 'm': {
        char* end = nullptr;
        opt.minSup = std::strtod(value, &end);
        if (end == value || *end != '\0' || opt.minSup != opt.minSup)
          Refuse(prog, std::string("invalid number for -m: ") + value);
        if (!(opt.minSup > 0 && opt.minSup <= 1))
          Refuse(prog, std::string("min_sup (-m) must be greater than 0 and "
                                   "at most 1: ") + value);
        opt.gotM = true;
        break;
      }
      case 'k':
        opt.numBlks = ParseInt(prog, flag, value, 1,
                               "num_blks (-k) must be greater than 0");
        opt.gotK = true;
        break;
      case 'W':
        opt.window = ParseInt(prog, flag, value, 1,
                              "window (-W) must be greater than 0");
        opt.gotW = true;
        break;
      case 'l': {
        const int lazy =
            ParseInt(prog, flag, value, 0, "lazy (-l) must be 0 or 1");
        if (lazy > 1) Refuse(prog, std::string("lazy (-l) must be 0 or 1: ") + value);
        opt.lazy = lazy == 1;
        break;
      }
      case 'o':
        if (value[0] == '\0') Refuse(prog, "output directory (-o) is empty");
        opt.outDir = value;
        break;
      default:
        Refuse(prog, std::string("unrecognized argument ") + flag);
    }
  }
  const char* required[] = {"-i", "-n", "-m", "-k", "-W"};
  const bool got[] = {opt.gotI, opt.gotN, opt.gotM, opt.gotK, opt.gotW};
  for (int r = 0; r < 5; r++)
    if (!got[r])
      Refuse(prog, std::string("missing required option ") + required[r]);
  return opt;
}

std::string BlockName(const Options& opt, int b) {
  return opt.name + ".blk" + std::to_string(b);
}

// Every block (every block of this rank's) is checked before any work: a
// missing or damaged block is named.
void CheckBlocks(const char* prog, const Options& opt, const RankGroup& group) {
  for (int b = 0; b < opt.numBlks; b++) {
    if (!group.Holds(b)) continue;
    char message[512];
    if (ValidateXactFile(BlockName(opt, b).c_str(), opt.numItems, message,
                         sizeof(message)) < 0)
      Fail(prog, message);
  }
  if (opt.outDir.empty()) return;
  struct stat st;
  if (stat(opt.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    Refuse(prog, "output directory (-o) is not a directory: " + opt.outDir);
}

void WriteItemsets(const char* prog, const std::string& path,
                   const std::map<ItemList, int>& itemsets) {
  std::string error;
  if (!WriteItemsetFile(path, itemsets, &error)) Fail(prog, error);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef WINDOWMINER_MPI
  MPI_Init(&argc, &argv);
  MpiRankGroup group;
  gRank = group.Rank();
  // Only rank 0 speaks.
  if (gRank != 0) SetGrowthMessage(false);
#else
  RankGroup group;
#endif
  const char* prog = argv[0];
  const Options opt = ParseOptions(argc, argv);
  CheckBlocks(prog, opt, group);
  // Every rank has checked its blocks before anything is printed (a rank
  // that found a fault has ended the run instead of arriving here).
  int checked = 0;
  group.Sum(&checked, 1);
  if (gRank == 0)
    std::cout << kWindowStepHeader;
  SlidingWindow* window = new SlidingWindow(opt.numItems, opt.minSup,
                                            opt.window, opt.lazy, &group);
  for (int b = 0; b < opt.numBlks; b++) {
    const std::string blk = BlockName(opt, b);
    WindowStep step;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    bool ok, everyRank = false;
    {
      QuietCout quiet;
      ok = window->Step(blk.c_str(), &step, &error, &everyRank);
    }
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    if (!ok && everyRank) Refuse(prog, error);
    if (!ok) Fail(prog, error);
    if (gRank != 0) continue;
    std::cout << WindowStepLine(step, seconds) << std::flush;
    if (!opt.outDir.empty()) {
      const std::string base =
          opt.outDir + "/window." + std::to_string(step.block);
      WriteItemsets(prog, base + ".frequent", window->Frequent());
      WriteItemsets(prog, base + ".entered", step.entered);
      WriteItemsets(prog, base + ".left", step.left);
    }
  }
  {
    QuietCout quiet;
    delete window;
  }
#ifdef WINDOWMINER_MPI
  MPI_Finalize();
#endif
  return 0;
}
