// pmine under mpirun with 1, 2 and 3 ranks against mine on the
// concatenation of the blocks: the same printout and the same -o file,
// byte for byte; and a block missing on one rank ends the run cleanly.
// Skipped where MPI is absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mpi_run.h"
#include "test_util.h"

namespace {

#if defined(PMINE_PATH) && defined(MPIEXEC_PATH)

RunResult Pmine(int ranks, const std::vector<std::string>& args) {
  return RunUnderMpi(MPIEXEC_PATH, ranks, PMINE_PATH, args);
}

// Writes the blocks as <base>.blk<i> and their concatenation as <base>.all.
void WriteBlocks(const std::string& base, const std::vector<Xacts>& blocks) {
  // Suffixes start at 0, so numBlks blocks are blk0 to blk<numBlks-1>, the same count that the
  // callers pass on as -k.
  for (size_t b = 0; b < blocks.size(); b++)
    WriteXactFile(base + ".blk" + std::to_string(b), blocks[b]);
  WriteXactFile(base + ".all", Concat(blocks));
}

// Mines base.all once with mine, then runs pmine on the blocks with 1, 2 and 3 ranks and holds
// each run to that one result. WriteBlocks must have filled base first, and numBlks must match
// what it wrote.
void ExpectSameAsMine(const TempDir& dir, const std::string& base,
                      int numBlks, int numItems, int minSup) {
  const std::string mineOut = dir.File("mine.freq");
  RunResult mine = RunProgram(MINE_PATH, {"-i", base + ".all", "-n",
                                          std::to_string(numItems), "-m",
                                          std::to_string(minSup), "-o",
                                          mineOut});
  // A failed ASSERT returns from this function only, so the caller's loop still goes on to its
  // next case.
  ASSERT_EQ(mine.status, 0) << mine.err;
  for (int ranks = 1; ranks <= 3; ranks++) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    // Each rank count writes its own file, so output left by an earlier run cannot pass for this
    // one's.
    const std::string out = dir.File("p" + std::to_string(ranks) + ".freq");
    RunResult p = Pmine(ranks, {"-i", base, "-k", std::to_string(numBlks),
                                "-n", std::to_string(numItems), "-m",
                                std::to_string(minSup), "-o", out});
    ASSERT_EQ(p.status, 0) << p.err;
    // Equality also fails if more than one rank prints the result, since the text would then
    // appear repeatedly.
    EXPECT_EQ(p.out, mine.out);
    EXPECT_EQ(ReadFile(out), ReadFile(mineOut));
  }
}

TEST(Pmine, SameAsMineOnTheConcatenation) {
  struct Case {
    unsigned seed;
    int numBlks;
    int blkSize;
    int numItems;
    double density;
    int minSup;
  };
  // The last case has 4 x 30 = 120 transactions, so no count can reach 500 and both programs must
  // agree on an empty result.
  const Case cases[] = {
      {1, 3, 60, 10, 0.3, 12},
      {2, 5, 40, 14, 0.25, 10},
      {3, 2, 100, 8, 0.5, 40},
      {4, 4, 30, 12, 0.2, 500},  // nothing frequent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    // File names repeat from case to case, so each case takes its own directory.
    TempDir dir;
    std::vector<Xacts> blocks;
    // Seeds are c.seed * 10 + b: case 2 uses 20 to 24. They stay distinct across cases while
    // numBlks is at most 10.
    for (int b = 0; b < c.numBlks; b++)
      blocks.push_back(RandomXacts(c.seed * 10 + b, c.blkSize, c.numItems,
                                   c.density));
    WriteBlocks(dir.File("d"), blocks);
    ExpectSameAsMine(dir, dir.File("d"), c.numBlks, c.numItems, c.minSup);
  }
}

TEST(Pmine, SharedDatasetInBlocks) {
  if (!HaveSharedData()) GTEST_SKIP() << "no shared datasets here";
  const Xacts chess = ReadTextXacts(SharedDataPath("chess.dat"));
  std::vector<Xacts> blocks(4);
  // Cuts the data into four consecutive runs, keeping file order. With 10 transactions, t = 0 to 2
  // go to block 0, 3 and 4 to block 1, 5 to 7 to block 2, 8 and 9 to block 3. As t is below the
  // size, the index never exceeds 3.
  for (size_t t = 0; t < chess.size(); t++)
    blocks[t * 4 / chess.size()].push_back(chess[t]);
  TempDir dir;
  WriteBlocks(dir.File("c"), blocks);
  ExpectSameAsMine(dir, dir.File("c"), 4, 76, 2556);
}

TEST(Pmine, MissingBlockOnOneRankEndsTheRun) {
  TempDir dir;
  std::vector<Xacts> blocks = {RandomXacts(5, 30, 6, 0.3),
                               RandomXacts(6, 30, 6, 0.3)};
  // Only blk0 and blk1 are written, while the runs in the loop ask for three blocks.
  WriteBlocks(dir.File("d"), blocks);
  // d.blk2 is missing: it falls to rank 0 of 1, rank 0 of 2, rank 2 of 3.
  for (int ranks : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    RunResult r = Pmine(ranks, {"-i", dir.File("d"), "-k", "3", "-n", "6",
                                "-m", "5"});
    // Any nonzero status will do here, whereas the bad option below must give exactly 1.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(dir.File("d.blk2")), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("large"), std::string::npos) << "no tree printed";
  }
  // With -k 2 both blocks exist, so the zero support is what this run has to refuse.
  RunResult bad = Pmine(2, {"-i", dir.File("d"), "-k", "2", "-n", "6", "-m",
                            "0"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("min_sup (-m) must be a positive integer: 0"),
            std::string::npos)
      << bad.err;
}

#else

// Stands in when either path macro is undefined, so the report shows a skip instead of no Pmine
// test at all.
TEST(Pmine, SkippedWithoutMpi) {
  GTEST_SKIP() << "MPI not found when building: pmine is not built";
}

#endif

}  // namespace
