// The deviations object module: its sample experiment, the block
// experiments (pairwise deviations, trends) and its result files.
#include "deviations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "OneDArray.h"
#include "deviation_ref.h"
#include "test_util.h"
#include "trans_utils.h"

namespace {

// The bytes appended to path since it had `from` bytes.
std::string Tail(const std::string& path, size_t from) {
  // Cuts the file at from, a size taken earlier with SizeOf. A file now shorter than from was
  // rewritten, not appended to; it comes back whole so that the caller's comparison shows it,
  // where substr would throw.
  std::string all = ReadFile(path);
  return all.size() >= from ? all.substr(from) : all;
}

size_t SizeOf(const std::string& path) { return ReadFile(path).size(); }


// Writes blocks d.blk0 .. into dir.
void WriteBlocks(const TempDir& dir, const std::vector<Xacts>& blocks) {
  // Numbering starts at 0 and nothing is removed from dir. BlockDeviationsTimesAndTrends relies on
  // that: it writes three blocks and later runs the trends on the first one or two.
  for (size_t b = 0; b < blocks.size(); b++)
    WriteXactFile(dir.File("d.blk" + std::to_string(b)), blocks[b]);
}

}  // namespace

TEST(ModuleSizes, InitSizesFractions) {
  int sizes[10];
  // The expected sizes are not in ascending order: the first is 200 of 1000 transactions and comes
  // again as the fourth, so the first entry cannot be taken for the smallest.
  InitSizes(sizes, 10, 1000);
  const int want[10] = {200, 50, 100, 200, 300, 400, 500, 600, 700, 800};
  for (int k = 0; k < 10; k++) EXPECT_EQ(sizes[k], want[k]) << k;
}

class ModuleSamples : public testing::Test {};

TEST_F(ModuleSamples, SamplesTheChosenBlockAtItsOneSize) {
  SampleFilesLock lock;
  TempDir dir;
  mkdir(dir.File("devns").c_str(), 0777);
  const int kXacts = 200;
  Xacts block2 = RandomXacts(61, kXacts, 7, 0.45);
  // Blocks 0 and 1 are not read: block 0 is empty, block 1 absent.
  WriteXactFile(dir.File("d.blk0"), {});
  WriteXactFile(dir.File("d.blk2"), block2);
  testing::internal::CaptureStdout();
  std::string error;
  EXPECT_TRUE(DeviationsFromSamples(dir.path().c_str(), 1, 2, 7, 0.2, kXacts,
                                    2, {ABSOLUTE, L1}, &error, &std::cout))
      << error;
  std::string out = testing::internal::GetCapturedStdout();
  double average = 0;
  // The one size is 30, so the reference keeps a transaction when its draw is at most 30/200 =
  // 0.15. The call also reseeds random() and fills average, which the check of the printed line
  // below needs.
  const std::string line =
      RefSampleResultLine(block2, kXacts, 30, 2, 7, 0.2, {ABSOLUTE, L1},
                          &average);
  // The name is built from the number of transactions, the support with six decimals and the two
  // values of the measure, here both 0. The contents must equal the reference line exactly, blanks
  // and line end included.
  EXPECT_EQ(ReadFile(dir.File("devns/devnsFromSamples.200.0.200000.0.0")),
            line);
  EXPECT_NE(out.find("Average deviation for size 30 = " + Fmt(average) +
                     "\n\n\n"),
            std::string::npos);
}

TEST(ModuleRefusals, OnlyOneSizeAccepted) {
  TempDir dir;
  std::string prefix = dir.path();
  for (int n : {0, 2, 10}) {
    std::string error;
    // The directory holds no block file, so a run that got as far as reading data could not do its
    // work; the exact error text shows that the count is refused first.
    EXPECT_FALSE(
        DeviationsFromSamples(prefix.c_str(), n, 1, 5, 0.2, 100, 0, {}, &error,
                              &std::cout))
        << n;
    EXPECT_EQ(error, "deviations: number of sample sizes must be 1, not " +
                         std::to_string(n));
  }
}

TEST(ModuleModels, GrowthGoesToTheCallersLogAndNoDifferencesLine) {
  TempDir dir;
  // Under item 0, the large pairs with 20, 40, ..., 440 share one bucket.
  Xacts x;
  for (int k = 1; k <= 22; k++) {
    // Each pair occurs twice among 44 transactions. With support 0.05 the threshold is 0.05 * 44 =
    // 2.2, cut to 2, so the 22 pairs are just large enough. More transactions without more repeats
    // would raise the threshold and could stop the growth.
    x.push_back({0, 20 * k});
    x.push_back({0, 20 * k});
  }
  WriteXactFile(dir.File("d"), x);
  // The growth lines go to the log the caller gives, nowhere without one;
  // nothing of them reaches standard output. This build prints no
  // "Differences" line, even to a report stream.
  for (bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "with a log" : "without a log");
    std::ostringstream log, report;
    std::ostream* growthLog = logged ? &log : nullptr;
    testing::internal::CaptureStdout();
    std::string error;
    PrefixTree* pt1 = ConstructPT(dir.File("d").c_str(), 441, 0.05, &error,
                                  growthLog, nullptr);
    PrefixTree* pt2 = ConstructPT(dir.File("d").c_str(), 441, 0.05, &error,
                                  growthLog, nullptr);
    ASSERT_NE(pt1, nullptr);
    ASSERT_NE(pt2, nullptr);
    double d = FindDeviationWithAdjustedCounts(pt1, pt2, dir.File("d").c_str(),
                                               dir.File("d").c_str(), {},
                                               &error, &report);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "");
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(report.str(), "");
    EXPECT_EQ(log.str().find(" Growing the prefix node array ") !=
                  std::string::npos,
              logged)
        << log.str();
    delete pt1;
    delete pt2;
  }
}

// ---- trend grouping --------------------------------------------------------

struct AppendCase {
  const char* name;
  std::vector<int> members;
  std::vector<double> column;  // deviation of each block 0..3 from block 4
  bool joins;
  std::string printed;
};

TEST(ModuleTrends, AppendableTable) {
  const int n = 5;
  // The limit is 0.11 inclusive. Members are compared in group order until one lies above it: for
  // {0, 1, 3} with 0.01 and 0.2, block 0 passes, block 1 fails and block 3 is not printed. The
  // value 0.1100001 is refused yet printed as 0.11, because a stream shows six significant digits
  // by default.
  const AppendCase cases[] = {
      {"exactly the limit joins", {0, 2}, {0.11, 0, 0.05, 0}, true,
       "Deviation between 0 and 4 is 0.11\nDeviation between 2 and 4 is "
       "0.05\n"},
      {"just above the limit does not", {1}, {0, 0.1100001, 0, 0}, false,
       "Deviation between 1 and 4 is 0.11\n"},
      {"failing first member prints only that comparison", {0, 1, 3},
       {0.5, 0, 0, 0}, false, "Deviation between 0 and 4 is 0.5\n"},
      {"failing later member stops there", {0, 1, 3}, {0.01, 0.2, 0, 0},
       false,
       "Deviation between 0 and 4 is 0.01\nDeviation between 1 and 4 is "
       "0.2\n"},
      {"empty group passes", {}, {1, 1, 1, 1}, true, ""},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> devns(n * n, 99.0);
    // The matrix is stored by rows, so the deviation of block 1 from block 4 is at 1 * 5 + 4 = 9.
    // Cells not set here keep 99, far above the limit, so a read with row and column swapped would
    // refuse a group that should join.
    for (int m = 0; m < 4; m++) devns[m * n + 4] = c.column[m];
    OneDArray group(n);
    for (int m : c.members) group.Append(m);
    bool joins = false;
    std::string out = Reported([&](std::ostream* report) {
      joins = Appendable(&group, 7, 4, "unused", 3, 0.5, devns.data(), n,
                         report);
    });
    EXPECT_EQ(joins, c.joins);
    EXPECT_EQ(out, c.printed);
    // Without a report stream the same answer, printed nowhere.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Appendable(&group, 7, 4, "unused", 3, 0.5, devns.data(), n,
                         nullptr),
              c.joins);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(ModuleTrends, FewerThanOneBlockRefusedBeforeAnyOutput) {
  TempDir dir;
  std::string prefix = dir.path();
  for (int n : {0, -3}) {
    std::string error;
    EXPECT_EQ(Reported([&](std::ostream* report) {
                EXPECT_FALSE(
                    DeviationTrends(prefix.c_str(), 5, 0.2, n, {}, &error,
                                    report))
                    << n;
              }),
              "")
        << n;
    EXPECT_EQ(error, "deviations: trends need at least 1 block, not " +
                         std::to_string(n));
  }
}

// ---- result files ----------------------------------------------------------

TEST(ModuleResultFile, AppendTruncateModeAndSymlinkRefusal) {
  TempDir dir;
  std::string name = dir.File("r");
  {
    // With the umask cleared the file gets the mode the class asks for; a umask of 022 would turn
    // 0664 into 0644 and fail the check below. The braces end the life of f before the file is
    // examined.
    ClearedUmask cleared;
    ResultFile f(name.c_str(), false, true);
    ASSERT_TRUE(f.IsOpen());
    f.Write("one\n");
  }
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  {
    ResultFile f(name.c_str(), true, true);
    f.Write("two\n");
  }
  EXPECT_EQ(ReadFile(name), "one\ntwo\n");
  {
    ResultFile f(name.c_str(), false, false);
    f.Write("three\n");
  }
  EXPECT_EQ(ReadFile(name), "three\n");
  // A link planted at a fixed name is refused and the target left alone.
  std::string link = dir.File("link");
  ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
  testing::internal::CaptureStderr();
  {
    ResultFile f(link.c_str(), true, true);
    // Writing to a file that did not open must do nothing. The unchanged contents checked below
    // show that neither the open nor this write reached the target through the link.
    f.Write("planted\n");
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Refused());
    EXPECT_EQ(f.Refusal().rfind("deviations: cannot open result file " + link +
                                    ": ",
                                0),
              0u)
        << f.Refusal();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadFile(name), "three\n");
  testing::internal::CaptureStderr();
  {
    // Unlike the refused link, a missing directory is reported on standard error, and Refused()
    // stays false.
    ResultFile f(dir.File("no/such/dir").c_str(), false, false);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Refused());
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(dir.File("no/such/dir")), std::string::npos) << err;
}

// Everything that writes the fixed files under /tmp, in one test so that
// parallel test processes do not interleave on them.
class ModuleFixedFiles : public testing::Test {};

TEST_F(ModuleFixedFiles, BlockDeviationsTimesAndTrends) {
  FixedResultFilesLock lock;
  const std::string actual = "/tmp/deviations.actual";
  TempDir dir;
  Xacts same = RandomXacts(71, 120, 7, 0.45);
  Xacts other = RandomXacts(72, 100, 7, 0.3);

  // One block: one model, no pair written.
  WriteBlocks(dir, {same});
  // The file has a fixed name and outlives the test process, so only what is appended after this
  // size is judged.
  size_t before = SizeOf(actual);
  std::string error;
  std::string out = Reported([&](std::ostream* report) {
    EXPECT_TRUE(DeviationBetweenBlks(dir.path().c_str(), 7, 0.2, 1,
                                     {ABSOLUTE, L1}, &error, report))
        << error;
  });
  EXPECT_EQ(Tail(actual, before), "");
  EXPECT_TRUE(std::regex_search(
      out, std::regex("Tree building time for block 0 ::: " +
                      TimerLine("Time for computing Deviations") + "\n")))
      << out;

  // Two identical blocks and a third: every pair, appended run after run.
  WriteBlocks(dir, {same, same, other});
  // Blocks 0 and 1 are equal, so this one value is expected for both pairs with block 2, while the
  // pair 0 1 must give 0.
  double d02 = RefDeviation(MakeRefModel(same, 7, 0.2),
                            MakeRefModel(other, 7, 0.2), {ABSOLUTE, L1});
  before = SizeOf(actual);
  for (int run = 0; run < 2; run++) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(DeviationBetweenBlks(dir.path().c_str(), 7, 0.2, 3,
                                     {ABSOLUTE, L1}, &error, nullptr))
        << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  std::string pairs;
  for (auto p : {std::make_pair(0, 1), std::make_pair(0, 2),
                 std::make_pair(1, 2)}) {
    double d = p.first == 0 && p.second == 1 ? 0.0 : d02;
    // The number goes into a regular expression, so its dot and the plus of an exponent are
    // escaped: 0.25 becomes 0\.25.
    pairs += "Deviation between Blocks " + std::to_string(p.first) + " " +
             std::to_string(p.second) + " " +
             std::regex_replace(Fmt(d), std::regex("[.+]"), "\\$&") + "\n" +
             TimerLine("Time for computing Deviations") + "\n\n";
  }
  std::string appended = Tail(actual, before);
  EXPECT_TRUE(std::regex_match(appended, std::regex(pairs + pairs)))
      << appended;

  // Pairwise deviations: only entries above the diagonal are written.
  std::vector<double> devns(9, -1.0);
  out = Reported([&](std::ostream* report) {
    EXPECT_TRUE(ComputePairwiseDevns(dir.path().c_str(), 7, 0.2, 3,
                                     {ABSOLUTE, L1}, devns.data(), &error,
                                     report))
        << error;
  });
  EXPECT_EQ(devns[0 * 3 + 1], 0.0);
  EXPECT_NEAR(devns[0 * 3 + 2], d02, 1e-12);
  EXPECT_NEAR(devns[1 * 3 + 2], d02, 1e-12);
  // In the 3 x 3 matrix only the cells 1, 2 and 5 lie above the diagonal. The rest must keep -1,
  // so callers cannot read the diagonal or the lower half as deviations.
  for (int k : {0, 3, 4, 6, 7, 8}) EXPECT_EQ(devns[k], -1.0) << k;
  std::string down = std::string("2  ") + kNumber + "\n1  " + kNumber +
                     "\n0  " + kNumber + "\n";
  std::string up = std::string("0\t") + kNumber + "\n1\t" + kNumber +
                   "\n2\t" + kNumber + "\n";
  // Both files hold a line per block, in opposite orders and with different separators:
  // trend-times.1 from block 2 down to 0, trend-times from 0 up to 2.
  EXPECT_TRUE(std::regex_match(ReadFile("/tmp/trend-times.1"),
                               std::regex(down)))
      << ReadFile("/tmp/trend-times.1");
  EXPECT_TRUE(std::regex_match(ReadFile("/tmp/trend-times"), std::regex(up)))
      << ReadFile("/tmp/trend-times");
  std::string timer = TimerLine("Assimilation time for a new block");
  // A dot does not match a line end in this regular expression grammar, so (.|\n)* is needed to
  // skip whole lines between the timings.
  EXPECT_TRUE(std::regex_search(
      out, std::regex(" Time for constructing PT for block 0 ::: " + timer +
                      "\n(.|\n)*Finding deviation 2 ::: " + timer +
                      "\n(.|\n)*Finding deviation 0 ::: " + timer + "\n")))
      << out;

  // Trends: one block gives one group; two identical blocks share a group.
  out = Reported([&](std::ostream* report) {
    EXPECT_TRUE(DeviationTrends(dir.path().c_str(), 7, 0.2, 1, {ABSOLUTE, L1},
                                &error, report))
        << error;
  });
  EXPECT_NE(out.find("Inside DeviationTrends 1\n"), std::string::npos);
  // Blocks in the list of groups are numbered from 1, but those in the deviation lines from 0.
  EXPECT_NE(out.find("Number of Groups 1; Number of Blks 1\nGroup 0 :: 1 \n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::regex_match(ReadFile("/tmp/trend-times"),
                               std::regex(std::string("0\t") + kNumber + "\n")));

  out = Reported([&](std::ostream* report) {
    EXPECT_TRUE(DeviationTrends(dir.path().c_str(), 7, 0.2, 2, {ABSOLUTE, L1},
                                &error, report))
        << error;
  });
  EXPECT_NE(out.find("Deviation between 0 and 1 is 0\n"), std::string::npos);
  // Each of the two blocks opens a group of its own, and the second also joins the first one's
  // group, its deviation of 0 being within the limit. It is therefore listed twice, as 2, in group
  // 0 and in group 1.
  EXPECT_NE(out.find("Number of Groups 2; Number of Blks 2\n"
                     "Group 0 :: 1 2 \nGroup 1 :: 2 \n"),
            std::string::npos)
      << out;
}
