// pwindowminer under mpirun with 1, 2 and 3 ranks against windowminer in
// one process: the same per-step lines (times aside) and the same per-step
// files, byte for byte, for windows that slide and for the maintenance of a
// whole sequence (a window as long as the sequence); a block missing on one
// rank ends the run cleanly. Skipped where MPI is absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mpi_run.h"
#include "test_util.h"

namespace {

#if defined(PWINDOWMINER_PATH) && defined(MPIEXEC_PATH)

RunResult Pwindowminer(int ranks, const std::vector<std::string>& args) {
  return RunUnderMpi(MPIEXEC_PATH, ranks, PWINDOWMINER_PATH, args);
}

// The printout without the last field of each line (the step's seconds).
std::string WithoutTimes(const std::string& out) {
  std::string kept;
  for (const std::string& line : SplitLines(out)) {
    const size_t tab = line.rfind('\t');
    kept += (tab == std::string::npos ? line : line.substr(0, tab)) + "\n";
  }
  return kept;
}

// Every step's files in dir, in order.
std::string StepFiles(const std::string& dir, int numBlks) {
  std::string all;
  for (int b = 0; b < numBlks; b++)
    for (const char* kind : {"frequent", "entered", "left"}) {
      const std::string name = "window." + std::to_string(b) + "." + kind;
      all += "== " + name + "\n" + ReadFile(dir + "/" + name);
    }
  return all;
}

void MakeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

void WriteBlocks(const std::string& base, const std::vector<Xacts>& blocks) {
  for (size_t b = 0; b < blocks.size(); b++)
    WriteXactFile(base + ".blk" + std::to_string(b), blocks[b]);
}

// windowminer's run in one process against pwindowminer's over 1, 2 and 3
// ranks on the blocks at base.
void ExpectSameAsOneProcess(const TempDir& dir, const std::string& base,
                            int numBlks, int numItems, const std::string& minSup,
                            int window, int lazy) {
  std::vector<std::string> args = {"-i", base, "-n", std::to_string(numItems),
                                   "-m", minSup, "-k", std::to_string(numBlks),
                                   "-W", std::to_string(window), "-l",
                                   std::to_string(lazy), "-o"};
  const std::string oneDir = dir.File("one");
  MakeDir(oneDir);
  std::vector<std::string> oneArgs = args;
  oneArgs.push_back(oneDir);
  RunResult one = RunProgram(WINDOWMINER_PATH, oneArgs);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(SplitLines(one.out).size(), static_cast<size_t>(numBlks) + 1);
  const std::string oneFiles = StepFiles(oneDir, numBlks);
  for (int ranks = 1; ranks <= 3; ranks++) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const std::string outDir = dir.File("p" + std::to_string(ranks));
    MakeDir(outDir);
    std::vector<std::string> pArgs = args;
    pArgs.push_back(outDir);
    RunResult p = Pwindowminer(ranks, pArgs);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(WithoutTimes(p.out), WithoutTimes(one.out));
    EXPECT_EQ(StepFiles(outDir, numBlks), oneFiles);
  }
}

TEST(Pwindowminer, SameStepsAsOneProcess) {
  struct Case {
    unsigned seed;
    int numBlks;
    int numItems;
    int firstSize;  // block 0's transactions; the others have 40
    const char* minSup;
    int window;     // numBlks or more: the maintenance of the whole sequence
    int lazy;
  };
  const Case cases[] = {
      {1, 5, 10, 40, "0.2", 2, 0},
      {2, 6, 12, 40, "0.15", 1, 1},
      {3, 4, 9, 40, "0.25", 4, 0},    // nothing leaves: the maintenance
      {4, 5, 11, 40, "0.2", 9, 1},    // a window longer than the sequence
      {5, 5, 10, 160, "0.18", 3, 0},  // a large first block
      {6, 2, 8, 40, "0.3", 1, 1},     // with 3 ranks, rank 2 holds nothing
      // Sparse: a block's pairs travel as triples rather than a triangle.
      {7, 5, 80, 40, "0.03", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    TempDir dir;
    // Blocks that drift: each denser than the one before.
    const double density = c.numItems > 20 ? 0.04 : 0.2;
    std::vector<Xacts> blocks;
    for (int b = 0; b < c.numBlks; b++)
      blocks.push_back(RandomXacts(c.seed * 10 + b, b == 0 ? c.firstSize : 40,
                                   c.numItems, density + 0.04 * b));
    WriteBlocks(dir.File("d"), blocks);
    ExpectSameAsOneProcess(dir, dir.File("d"), c.numBlks, c.numItems,
                           c.minSup, c.window, c.lazy);
  }
}

TEST(Pwindowminer, SharedDatasetInBlocks) {
  if (!HaveSharedData()) GTEST_SKIP() << "no shared datasets here";
  const Xacts mushroom = ReadTextXacts(SharedDataPath("mushroom.dat"));
  std::vector<Xacts> blocks(6);
  for (size_t t = 0; t < mushroom.size(); t++)
    blocks[t * 6 / mushroom.size()].push_back(mushroom[t]);
  TempDir dir;
  WriteBlocks(dir.File("m"), blocks);
  ExpectSameAsOneProcess(dir, dir.File("m"), 6, 120, "0.5", 2, 0);
}

TEST(Pwindowminer, MissingBlockOnOneRankEndsTheRun) {
  TempDir dir;
  WriteBlocks(dir.File("d"), {RandomXacts(5, 30, 6, 0.3),
                              RandomXacts(6, 30, 6, 0.3)});
  // d.blk2 is missing: it falls to rank 0 of 1, rank 0 of 2, rank 2 of 3.
  for (int ranks : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    RunResult r = Pwindowminer(ranks, {"-i", dir.File("d"), "-n", "6", "-m",
                                       "0.2", "-k", "3", "-W", "2"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(dir.File("d.blk2")), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no step before the refusal";
  }
  // Refusals every rank reaches alike are reported once, and the run ends
  // without an abort: a bad option, and a first block whose model the
  // summed totals refuse (2 transactions at 10 %: a threshold of 0).
  RunResult bad = Pwindowminer(2, {"-i", dir.File("d"), "-n", "6", "-m",
                                   "0.2", "-k", "2", "-W", "0"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(CountOf(bad.err, "window (-W) must be greater than 0: 0"), 1)
      << bad.err;
  WriteBlocks(dir.File("few"), {{{0, 1}, {1, 2}}, {{0, 2}}});
  const std::vector<std::string> few = {"-i", dir.File("few"), "-n", "6",
                                        "-m", "0.1", "-k", "2", "-W", "1"};
  const std::string refusal = dir.File("few.blk0") +
                              ": minimum support 0.1 of 2 transactions gives "
                              "a threshold of 0; nothing would be pruned";
  RunResult alone = RunProgram(WINDOWMINER_PATH, few);
  ASSERT_EQ(alone.status, 1);
  ASSERT_EQ(CountOf(alone.err, refusal), 1) << alone.err;
  for (int ranks : {2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    RunResult r = Pwindowminer(ranks, few);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CountOf(r.err, refusal), 1) << r.err;
    EXPECT_EQ(r.err.find("MPI_ABORT"), std::string::npos) << r.err;
  }
}

#else

TEST(Pwindowminer, SkippedWithoutMpi) {
  GTEST_SKIP() << "MPI not found when building: pwindowminer is not built";
}

#endif

}  // namespace
