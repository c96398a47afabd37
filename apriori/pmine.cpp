// pmine: the level-wise miner with its counting spread over MPI ranks.
//
//   mpirun -np P pmine -i NAME -k NUM_BLOCKS -n NUM_ITEMS -m MIN_SUP [-o FILE]
//
// The blocks NAME.blk0 ... NAME.blk{k-1} (text or binary) go to the ranks
// round robin; each rank reads only its own. Every rank holds the same tree:
// item counts, the pair counts of frequent items and every pass's candidate
// counts are counted locally and summed across ranks before any decision,
// so every rank takes the same decisions. Rank 0 prints the tree and writes
// FILE exactly as mine does on the concatenation of the blocks. With
// PMINE_TIMES set in the environment, rank 0 also reports on standard error
// the wall time spent counting (reading, counting, summing) and the run's.
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "PairCounts.h"
#include "apriori.h"
#include "minecmd.h"
#include "output_file.h"
#include "report_exit.h"
#include "mpi_rank_group.h"
#include "options.h"
#include "trans_utils.h"

namespace {

int gRank = 0;
int gRanks = 1;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
  std::string name;
  int numBlks = 0;
  int numItems = 0;
  int minSupport = 0;
  std::string output;
};

void Usage(const char* prog) {
  std::cerr << "usage: mpirun -np <ranks> " << prog
            << " -i <name> -k <num_blks> -n <num_items> -m <min_sup>"
               " [-o <file>]\n"
            << "name \t\t- the blocks name.blk0, name.blk1, ... (text or "
               "binary), dealt to the ranks round robin\n"
            << "num_blks \t- positive integer, the number of blocks\n"
            << "num_items \t- positive integer, the number of items; every "
               "item is below it\n"
            << "min_sup \t- positive integer, the absolute minimum support\n"
            << "file \t\t- the frequent itemsets, one per line with its count "
               "(as mine -o)\n";
}

// A refusal every rank reaches alike (options, totals): rank 0 reports it
// and every rank leaves with status 1.
[[noreturn]] void Refuse(const char* prog, const std::string& message) {
  if (gRank == 0) {
    std::cout.flush();
    std::fprintf(stderr, "%s: %s\n", prog, message.c_str());
  }
  MPI_Finalize();
  std::exit(1);
}

// A fault of one rank (its own block): the whole run ends, the file named.
[[noreturn]] void Abort(const char* prog, const std::string& message) {
  std::cout.flush();
  std::fprintf(stderr, "%s: %s\n", prog, message.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::exit(1);
}

// A positive int for -letter; a value that is no number and one out of
// range are refused alike.
void AddPositive(OptionParser* parser, char letter, int* out,
                 const char* what) {
  const std::string message = std::string(what) + " (-" + letter +
                              ") must be a positive integer";
  parser->AddInt(letter, out, 1, MAX_INT, message, message);
}

Options ParseOptions(int argc, char** argv) {
  const char* prog = argv[0];
  if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "-help") == 0)) {
    if (gRank == 0) Usage(prog);
    MPI_Finalize();
    std::exit(argc == 1 ? 1 : 0);
  }
  Options opt;
  OptionParser parser;
  parser.AddString('i', &opt.name, "input name (-i) is empty");
  AddPositive(&parser, 'k', &opt.numBlks, "num_blks");
  AddPositive(&parser, 'n', &opt.numItems, "num_items");
  AddPositive(&parser, 'm', &opt.minSupport, "min_sup");
  parser.AddString('o', &opt.output, "output file (-o) is empty");
  for (char letter : {'i', 'k', 'n', 'm'}) parser.Require(letter);
  std::string error;
  if (!parser.Parse(argc, argv, 1, &error)) Refuse(prog, error);
  return opt;
}

std::vector<std::string> OwnBlocks(const Options& opt) {
  std::vector<std::string> blocks;
  for (int b = gRank; b < opt.numBlks; b += gRanks)
    blocks.push_back(opt.name + ".blk" + std::to_string(b));
  return blocks;
}

void WriteOutput(const char* prog, const std::string& path,
                 const PrefixTree& tree) {
  OutputFile out(path);
  if (!out.Open()) Abort(prog, "cannot create " + path);
  WriteFrequentItemsets(tree, out.Stream());
  if (!out.Finish()) Abort(prog, "cannot write " + path);
}

}  // namespace

static int ProgramMain(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  const Clock::time_point runStart = Clock::now();
  double counting = 0;
  MpiRankGroup group;
  gRank = group.Rank();
  gRanks = group.Size();
  const char* prog = argv[0];
  const Options opt = ParseOptions(argc, argv);
  const int n = opt.numItems;
  const std::vector<std::string> blocks = OwnBlocks(opt);
  for (const std::string& blk : blocks) {
    char message[512];
    if (ValidateXactFile(blk.c_str(), n, message, sizeof(message)) < 0)
      Abort(prog, message);
  }

  // Items: counted over this rank's blocks, summed.
  Clock::time_point start = Clock::now();
  std::vector<int> counts1(static_cast<size_t>(n), 0);
  VerticalBuilder builder(n);
  int numXacts = 0;
  for (const std::string& blk : blocks) {
    XactScan scan(blk.c_str());
    while (scan.Next()) {
      const Set& x = scan.Xact();
      builder.Add(x.items, x.numItems);
      for (int i = 0; i < x.numItems; i++) counts1[x.items[i]]++;
      numXacts++;
    }
    if (scan.Failed()) Abort(prog, scan.Error());
  }
  group.Sum(counts1.data(), counts1.size());
  group.Sum(&numXacts, 1);
  if (numXacts == 0) Refuse(prog, opt.name + " holds no transaction");
  VerticalForm form;
  builder.Finish(&form);

  // Pairs of frequent items: a triangle over them, counted locally and
  // summed; no other pair can enter the tree.
  std::vector<int> frequentItems;
  std::vector<int> rank(static_cast<size_t>(n), -1);
  for (int i = 0; i < n; i++)
    if (counts1[i] >= opt.minSupport) {
      rank[i] = static_cast<int>(frequentItems.size());
      frequentItems.push_back(i);
    }
  const size_t f = frequentItems.size();
  std::vector<int> triangle(f > 1 ? f * (f - 1) / 2 : 0, 0);
  auto at = [&](size_t a, size_t b) { return a * (2 * f - a - 1) / 2 + (b - a - 1); };
  for (const std::string& blk : blocks) {
    XactScan scan(blk.c_str());
    std::vector<int> kept;
    while (scan.Next()) {
      const Set& x = scan.Xact();
      kept.clear();
      for (int i = 0; i < x.numItems; i++)
        if (rank[x.items[i]] >= 0) kept.push_back(rank[x.items[i]]);
      for (size_t p = 0; p < kept.size(); p++)
        for (size_t q = p + 1; q < kept.size(); q++)
          triangle[at(kept[p], kept[q])]++;
    }
    if (scan.Failed()) Abort(prog, scan.Error());
  }
  group.Sum(triangle.data(), triangle.size());
  counting += Since(start);
  std::vector<bool> frequent(static_cast<size_t>(n), false);
  for (int i : frequentItems) frequent[i] = true;
  PairCounts pairs(n, frequent);
  for (size_t a = 0; a < f; a++)
    for (size_t b = a + 1; b < f; b++)
      if (triangle[at(a, b)] != 0)
        pairs.Set(frequentItems[a], frequentItems[b], triangle[at(a, b)]);
  triangle.clear();
  triangle.shrink_to_fit();

  // The level-wise passes, every count summed before the tree is pruned.
  PrefixTree* tree = new PrefixTree(
      n, counts1.data(), pairs, ExactRelSupport(opt.minSupport, numXacts),
      numXacts, kDefaultHash.h, kDefaultHash.a, kDefaultHash.b, false,
      nullptr,
      // Only rank 0 speaks: the others build the same tree silently.
      gRank == 0 ? &std::cout : nullptr);
  for (;;) {
    int numNew = 0;
    tree = tree->join(numNew, candidateOnly);
    if (numNew == 0) break;
    start = Clock::now();
    CountPassShared(tree, form, group);
    counting += Since(start);
    if (tree->PrunePassByCount() == numNew) break;
  }
  form.Clear();
  if (gRank == 0) {
    std::cout << *tree;
    std::cout.flush();
    if (!opt.output.empty()) WriteOutput(prog, opt.output, *tree);
  }
  if (gRank == 0 && std::getenv("PMINE_TIMES") != nullptr)
    std::fprintf(stderr, "pmine: %d ranks, counting %.3f s, run %.3f s\n",
                 gRanks, counting, Since(runStart));
  delete tree;
  MPI_Finalize();
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
