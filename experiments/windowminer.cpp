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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "options.h"
#include "report_exit.h"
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

// The options and their checks; the values go to *opt and *lazy.
void DeclareOptions(OptionParser* parser, Options* opt, int* lazy) {
  // Leaves 16 characters of a file-name buffer for ".blk<b>".
  const int longestName = MAX_NAME_LENGTH - 17;
  parser->AddString('i', &opt->name, "input name (-i) is empty", longestName,
                    "input name must be shorter than " +
                        std::to_string(longestName + 1) + " characters");
  parser->AddInt('n', &opt->numItems, 1, MAX_INT,
                 "num_items (-n) must be greater than 0");
  parser->AddDouble('m', &opt->minSup,
                    [](double v) { return v > 0 && v <= 1; },
                    "min_sup (-m) must be greater than 0 and at most 1");
  parser->AddInt('k', &opt->numBlks, 1, MAX_INT,
                 "num_blks (-k) must be greater than 0");
  parser->AddInt('W', &opt->window, 1, MAX_INT,
                 "window (-W) must be greater than 0");
  parser->AddInt('l', lazy, 0, 1, "lazy (-l) must be 0 or 1");
  parser->AddString('o', &opt->outDir, "output directory (-o) is empty");
  for (char letter : {'i', 'n', 'm', 'k', 'W'}) parser->Require(letter);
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
  int lazy = 0;
  OptionParser parser;
  DeclareOptions(&parser, &opt, &lazy);
  std::string error;
  if (!parser.Parse(argc, argv, 1, &error)) Refuse(prog, error);
  opt.lazy = lazy == 1;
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
                   const ItemsetCounts& itemsets) {
  std::string error;
  if (!WriteItemsetFile(path, itemsets, &error)) Fail(prog, error);
}

}  // namespace

static int ProgramMain(int argc, char** argv) {
#ifdef WINDOWMINER_MPI
  MPI_Init(&argc, &argv);
  MpiRankGroup group;
  gRank = group.Rank();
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
    bool everyRank = false;
    const bool ok = window->Step(blk.c_str(), &step, &error, &everyRank);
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
  delete window;
#ifdef WINDOWMINER_MPI
  MPI_Finalize();
#endif
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
