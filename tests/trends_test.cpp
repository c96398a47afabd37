// The devtrends program: its command line and refusals, the checks of the
// block files before any work, and each experiment run end to end with its
// deviations checked against an independent computation.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "deviation_ref.h"
#include "test_util.h"
#include "trans_utils.h"

#ifdef DEVTRENDS_PATH

namespace {

// ---- helpers ---------------------------------------------------------------

// Held around every run that writes "/tmp/deviations.actual",
// "/tmp/trend-times.1" or "/tmp/trend-times", so that test processes
// running in parallel take turns on those fixed files.
const std::string kProg = DEVTRENDS_PATH;
// The block experiments append to this file and nothing here empties it, so a test must note its
// size before a run and look only at what lies beyond, holding the lock throughout.
const char* kActual = "/tmp/deviations.actual";

// The arguments go in without the program name. The tests build the messages they expect from
// kProg too, so the program must name itself by the path it was started with.
RunResult Devtrends(const std::vector<std::string>& args) {
  return RunProgram(kProg, args);
}

// The printed deviation (six significant digits) against the exact one.
void ExpectPrinted(double printed, double exact, const std::string& what) {
  // Rounding to six significant digits errs by at most 5e-6 of the value, so the tolerance is
  // relative above 1 and a flat 1e-5 below. An exact 12.34567 printed as 12.3457 is off by 3e-5,
  // where about 1.2e-4 is allowed.
  EXPECT_NEAR(printed, exact, 1e-5 * std::max(1.0, std::fabs(exact))) << what;
}

// A data directory NAME/d.blk<i> with NAME/devns, inside a temp dir.
class DataDir {
 public:
  DataDir() : name_(tmp_.File("NAME")) {
    mkdir(name_.c_str(), 0777);
    // The sampling experiment (-e 3) puts its results file in here and refuses to run without it,
    // which one of the input cases provokes by removing it.
    mkdir((name_ + "/devns").c_str(), 0777);
  }
  const std::string& name() const { return name_; }
  std::string Block(int i) const { return name_ + "/d.blk" + std::to_string(i); }
  // Writes d.blk0 up to d.blk<size-1> and touches no other block, so a test can leave higher
  // blocks absent or fill them by hand.
  void Write(const std::vector<Xacts>& blocks) const {
    for (size_t i = 0; i < blocks.size(); i++)
      WriteXactFile(Block(static_cast<int>(i)), blocks[i]);
  }

 private:
  // Must stay declared before name_: members are initialised in declaration order, and the
  // constructor asks tmp_ for the path that becomes name_.
  TempDir tmp_;
  std::string name_;
};

// A block of items 0..4 (shift 0) or 5..9 (shift 5): one fixed list of
// transactions less its first `drop`, so blocks of one pattern differ a
// little and blocks of different patterns share no item.
Xacts PatternBlock(unsigned seed, int shift, int drop) {
  // One seed gives one base list, so two calls that differ only in `drop` yield blocks where the
  // shorter is a tail of the longer. `drop` must not exceed the 200 transactions, or the iterator
  // range below is invalid.
  Xacts base = RandomXacts(seed, 200, 5, 0.5);
  Xacts block(base.begin() + drop, base.end());
  for (Itemset& t : block)
    for (int& item : t) item += shift;
  return block;
}

// Builds one reference model per block, each with its own block's transactions, and compares the
// two. numItems and minSup must be the -n and -m given to the program, or the two results are not
// comparable.
double RefBlockDeviation(const Xacts& a, const Xacts& b, int numItems,
                         double minSup, const DeviationMeasure& measure) {
  return RefDeviation(MakeRefModel(a, numItems, minSup),
                      MakeRefModel(b, numItems, minSup), measure);
}

// One printed comparison. Both numbers count blocks from 0, unlike the group listing, which counts
// from 1; `member` is the block already in a group and `blk` the one trying to join.
struct Comparison {
  int member, blk;
  double devn;
};

// Keeps the comparisons in printed order, which ReplayGroups depends on. Lines that do not match
// as a whole are skipped, and the deviation is taken as any run of non-blanks so that forms such
// as 1e-05 are read too.
std::vector<Comparison> ParseComparisons(const std::string& out) {
  std::vector<Comparison> found;
  std::regex line("Deviation between ([0-9]+) and ([0-9]+) is (\\S+)");
  for (const std::string& l : SplitLines(out)) {
    std::smatch m;
    if (std::regex_match(l, m, line))
      found.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stod(m[3])});
  }
  return found;
}

// The "Group g :: ..." listing, members as printed (block number + 1).
std::vector<std::vector<int>> ParseGroups(const std::string& out) {
  std::vector<std::vector<int>> groups;
  // Each member must be followed by a space, the last one included: "Group 0 :: 1 2 " gives {1,
  // 2}, while the same line without its final space does not match and is skipped.
  std::regex line("Group ([0-9]+) :: ((?:[0-9]+ )*)");
  for (const std::string& l : SplitLines(out)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    // Groups must be listed as 0, 1, 2 and so on without gaps, because the returned vector keeps
    // only their position and not the printed number.
    EXPECT_EQ(std::stoi(m[1]), static_cast<int>(groups.size())) << l;
    std::istringstream members(m[2].str());
    std::vector<int> g;
    for (int x; members >> x;) g.push_back(x);
    groups.push_back(g);
  }
  return groups;
}

// Replays the grouping from the printed comparisons: each block b, for each
// earlier group in turn, must be compared with the group's members in
// ascending order until one deviates by more than the limit. Returns the
// groups this gives, members numbered from 1 as the listing numbers them.
std::vector<std::vector<int>> ReplayGroups(const std::vector<Comparison>& cmp,
                                           int numBlks) {
  // Must equal the limit the program groups by. A deviation of exactly this value still lets the
  // block join, since only a larger one ends the comparisons.
  const double kLimit = 0.11;
  // Block 0 has nothing to be compared with, so it opens the first group without using up a
  // comparison.
  std::vector<std::vector<int>> groups = {{0}};
  // Index of the first comparison not yet accounted for. It runs on across blocks and groups, so
  // one surplus or missing line shifts all later checks.
  size_t next = 0;
  for (int b = 1; b < numBlks; b++) {
    const size_t numGroups = groups.size();
    for (size_t g = 0; g < numGroups; g++) {
      bool joins = true;
      // The block is added only after this loop has ended, as a push_back into the vector being
      // walked could invalidate the loop's iterators.
      for (int m : groups[g]) {
        if (next >= cmp.size()) {
          ADD_FAILURE() << "comparison of " << m << " and " << b << " missing";
          // The replay cannot go on without the comparison; the empty result also makes the
          // caller's check against the printed groups fail, unless none were printed.
          return {};
        }
        EXPECT_EQ(cmp[next].member, m) << "comparison " << next;
        EXPECT_EQ(cmp[next].blk, b) << "comparison " << next;
        // The comparison is used up even when it rules the block out, while the group's remaining
        // members are skipped, because no comparison with them is expected in the output.
        if (cmp[next++].devn > kLimit) {
          joins = false;
          break;
        }
      }
      // There is no break after joining: a block can belong to several groups. With blocks 0, 1
      // and 2 all alike, block 2 joins {0, 1} and {1}, so the pair 1 and 2 is expected twice in
      // the output.
      if (joins) groups[g].push_back(b);
    }
    // Besides the groups it joined, each block opens one of its own, so there are as many groups
    // as blocks. It is added last so that the block is not compared with itself.
    groups.push_back({b});
  }
  EXPECT_EQ(next, cmp.size()) << "comparisons beyond the grouping";
  for (auto& g : groups)
    for (int& m : g) m += 1;
  return groups;
}

// The reference computations in the tests repeat these values as 10 items and support 0.1; a
// change here has to be made there as well.
std::vector<std::string> BaseArgs(const DataDir& dir, int numBlks) {
  return {"-i", dir.name(), "-n", "10", "-m", "0.1", "-k",
          std::to_string(numBlks)};
}

// Takes `args` by value, so the caller's list stays as it was and can be extended differently for
// the next run.
std::vector<std::string> With(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ---- command line ----------------------------------------------------------

TEST(TrendsCommandLine, HelpPrintsUsageOnStandardOutput) {
  // The second line holds an option that would be refused by itself, which shows that a leading
  // -help wins over what follows it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-help"},
                                             {"-help", "-q", "x"}}) {
    RunResult r = Devtrends(args);
    SCOPED_TRACE(args.size());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = SplitLines(r.out);
    // An assertion that stops the test, since the checks below index into the lines up to number
    // 4.
    ASSERT_GE(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "usage: " + kProg +
                            " -i <dir> -n <num_items> -m <min_sup> "
                            "-k <num_blks>");
    EXPECT_EQ(lines[4], "or     " + kProg + " -help");
    for (const char* option : {"-i", "-n", "-m", "-k", "-e", "-f", "-g", "-b",
                               "-t", "-x", "-z"})
      EXPECT_NE(r.out.find(std::string(option) + " "), std::string::npos)
          << option;
  }
  // Only the first argument is looked at for -help.
  RunResult r = Devtrends({"-i", "x", "-help", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": unrecognized argument -help\n");
}

// An empty message marks a command line that must be accepted. Otherwise the program name and ": "
// go before the message and a newline after it, and standard error must hold exactly that.
struct OptionCase {
  std::vector<std::string> args;  // after -i NAME, where NAME is valid
  std::string message;
};

TEST(TrendsCommandLine, OptionErrorsEndTheRunBeforeAnyWork) {
  DataDir dir;
  dir.Write({RandomXacts(1, 50, 10, 0.3), RandomXacts(2, 50, 10, 0.3)});
  // One character over the longest name allowed; dropping its first character further down gives
  // 199, the longest that passes this check.
  const std::string name(200, 'a');
  const OptionCase cases[] = {
      {{"-n", "10", "-m", "0.1"}, "missing required option -k"},
      {{"-n", "10", "-k", "2"}, "missing required option -m"},
      {{"-m", "0.1", "-k", "2"}, "missing required option -n"},
      {{"-n", "10", "-m", "0.1", "-k", "2", "-e", "0"},
       ""},  // the valid line the others depart from
      {{"-n", "10", "-m", "0.1", "-k"}, "missing value for option -k"},
      {{"-n", "10", "-m", "0.1", "-k", "2", "-q", "1"},
       "unrecognized argument -q"},
      {{"-n", "10", "-m", "0.1", "-kk", "2"}, "unrecognized argument -kk"},
      {{"-n", "10", "-m", "0.1", "k", "2"}, "unrecognized argument k"},
      {{"-n", "10", "-m", "0.1", "-", "2"}, "unrecognized argument -"},
      {{"-n", "ten", "-m", "0.1", "-k", "2"}, "invalid number for -n: ten"},
      {{"-n", "10x", "-m", "0.1", "-k", "2"}, "invalid number for -n: 10x"},
      {{"-n", "", "-m", "0.1", "-k", "2"}, "invalid number for -n: "},
      {{"-n", "0", "-m", "0.1", "-k", "2"},
       "num_items (-n) must be greater than 0: 0"},
      {{"-n", "-3", "-m", "0.1", "-k", "2"},
       "num_items (-n) must be greater than 0: -3"},
      {{"-n", "99999999999", "-m", "0.1", "-k", "2"},
       "num_items (-n) must be greater than 0: 99999999999"},
      {{"-n", "10", "-m", "0", "-k", "2"},
       "min_sup (-m) must be greater than 0 and at most 1: 0"},
      {{"-n", "10", "-m", "-0.1", "-k", "2"},
       "min_sup (-m) must be greater than 0 and at most 1: -0.1"},
      {{"-n", "10", "-m", "1.5", "-k", "2"},
       "min_sup (-m) must be greater than 0 and at most 1: 1.5"},
      {{"-n", "10", "-m", "inf", "-k", "2"},
       "min_sup (-m) must be greater than 0 and at most 1: inf"},
      {{"-n", "10", "-m", "nan", "-k", "2"}, "invalid number for -m: nan"},
      {{"-n", "10", "-m", "0.1%", "-k", "2"}, "invalid number for -m: 0.1%"},
      {{"-n", "10", "-m", "0.1", "-k", "0"},
       "numBlks (-k) must be greater than 0: 0"},
      {{"-n", "10", "-m", "0.1", "-k", "2.5"}, "invalid number for -k: 2.5"},
      {{"-n", "10", "-m", "0.1", "-k", "2", "-e", "4"},
       "experiment (-e) must be 0, 1, 2 or 3: 4"},
      {{"-n", "10", "-m", "0.1", "-k", "2", "-e", "-1"},
       "experiment (-e) must be 0, 1, 2 or 3: -1"},
      {{"-n", "10", "-m", "0.1", "-k", "2", "-f", "2"},
       "distance type (-f) must be 0 (ABSOLUTE) or 1 (RELATIVE): 2"},
      {{"-n", "10", "-m", "0.1", "-k", "2", "-g", "-1"},
       "aggregation (-g) must be 0 (L1) or 1 (L_INF): -1"},
      {{"-n", "10", "-m", "0.1", "-e", "3", "-b", "-1"},
       "block number (-b) must be at least 0: -1"},
      {{"-n", "10", "-m", "0.1", "-e", "3", "-t", "0"},
       "number of transactions (-t) must be greater than 0: 0"},
      {{"-n", "10", "-m", "0.1", "-e", "3", "-x", "2"},
       "numSizes (-x) must be 1: 2"},
      {{"-n", "10", "-m", "0.1", "-e", "3", "-x", "0"},
       "numSizes (-x) must be 1: 0"},
      {{"-n", "10", "-m", "0.1", "-e", "3", "-z", "0"},
       "samples per size (-z) must be greater than 0: 0"},
      // The first offending option ends the run.
      {{"-n", "0", "-m", "0", "-k", "0"},
       "num_items (-n) must be greater than 0: 0"},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> args = With({"-i", dir.name()}, c.args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    if (c.message.empty()) {
      // Only the accepted line gets as far as writing the fixed result files, so the refused ones
      // run without the lock.
      FixedResultFilesLock lock;
      EXPECT_EQ(Devtrends(args).status, 0);
      continue;
    }
    RunResult r = Devtrends(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kProg + ": " + c.message + "\n");
  }
  // The input name.
  const std::vector<std::string> rest = {"-n", "10", "-m", "0.1", "-k", "2"};
  RunResult r = Devtrends(rest);
  EXPECT_EQ(r.err, kProg + ": missing required option -i\n");
  r = Devtrends(With({"-i", name}, rest));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": input name must be shorter than 200 characters: " +
                       name + "\n");
  r = Devtrends(With({"-i", ""}, rest));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": input name (-i) is empty \n");
  // 199 characters fit the name but not its block files.
  r = Devtrends(With({"-i", name.substr(1)}, rest));
  // The two limits are separate: 199 characters pass the check on the name itself and are refused
  // only once a block number and "/d.blk" have to be added.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": block file name too long: " + name.substr(1) +
                       "\n");
  // With nothing given, several required options are missing, and -i is the one that must be
  // reported.
  EXPECT_EQ(Devtrends({}).err, kProg + ": missing required option -i\n");
}

TEST(TrendsCommandLine, NameTooLongForTheSampleResultsFile) {
  // A data directory whose block names fit but whose results name does not.
  TempDir tmp;
  std::string name = tmp.path() + "/";
  // Pads the path to exactly 170 characters. The temp directory with its slash must be no longer
  // than that, because the subtraction is unsigned and would wrap to a huge length.
  name += std::string(170 - name.size(), 'd');
  ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((name + "/devns").c_str(), 0777), 0);
  WriteXactFile(name + "/d.blk0", RandomXacts(7, 60, 10, 0.3));
  RunResult r = Devtrends({"-i", name, "-n", "10", "-m", "0.2", "-e", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            kProg + ": results file name too long for input name " + name +
                "\n");
  // Experiments over blocks write no file under the name.
  FixedResultFilesLock lock;
  // The same directory is accepted here, which shows that the refusal above came from the results
  // name and not from the block names.
  r = Devtrends({"-i", name, "-n", "10", "-m", "0.2", "-k", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---- block files -----------------------------------------------------------

struct InputCase {
  const char* name;
  void (*damage)(const DataDir& dir);
  std::vector<std::string> args;  // after -i NAME -n 10 -m 0.1
  std::string file;               // the file the message names
  std::string reason;
};

// Three good blocks of 60 transactions over 10 items.
void GoodBlocks(const DataDir& dir) {
  // At support 0.1 a block of 60 gives a threshold of 6, so undamaged blocks pass the checks and a
  // refusal can be put down to the damage alone.
  dir.Write({RandomXacts(3, 60, 10, 0.3), RandomXacts(4, 60, 10, 0.3),
             RandomXacts(5, 60, 10, 0.3)});
}

TEST(TrendsInputs, BadBlockFilesAreRefusedBeforeAnyModel) {
  const InputCase cases[] = {
      {"missing last block", [](const DataDir& d) { unlink(d.Block(2).c_str()); },
       {"-k", "3"}, "d.blk2", "cannot open"},
      {"missing first block", [](const DataDir& d) { unlink(d.Block(0).c_str()); },
       {"-k", "3", "-e", "0"}, "d.blk0", "cannot open"},
      {"block cut short",
       [](const DataDir& d) {
         // Dropping one word leaves the last transaction incomplete, while all that comes before
         // it is still well formed.
         std::vector<int> w = ReadWords(d.Block(2));
         w.pop_back();
         WriteWords(d.Block(2), w);
       },
       {"-k", "3", "-e", "1"}, "d.blk2", "runs past the end of the file"},
      {"item beyond num_items",
       [](const DataDir& d) { WriteXactFile(d.Block(1), {{1, 2}, {3, 10}}); },
       {"-k", "3"}, "d.blk1", "item not below num_items"},
      {"empty block",
       [](const DataDir& d) { WriteXactFile(d.Block(1), {}); },
       {"-k", "3"}, "d.blk1", "holds no transaction"},
      {"support gives threshold 0",
       [](const DataDir& d) { WriteXactFile(d.Block(2), {{1}, {2}, {3}}); },
       {"-k", "3"}, "d.blk2", "support threshold of 0"},
      {"directory instead of a block",
       [](const DataDir& d) {
         // The file has to go first, since mkdir fails on a name that exists.
         unlink(d.Block(1).c_str());
         mkdir(d.Block(1).c_str(), 0777);
       },
       {"-k", "3"}, "d.blk1", "is not a regular file"},
      {"sampled block missing", [](const DataDir&) {},
       {"-e", "3", "-b", "3"}, "d.blk3", "cannot open"},
      {"sampled block damaged",
       [](const DataDir& d) { WriteWords(d.Block(0), {0, 2, 5, 1, -1}); },
       {"-e", "3"}, "d.blk0", "damaged"},
      {"stated count differs", [](const DataDir&) {},
       {"-e", "3", "-b", "1", "-t", "61"}, "d.blk1",
       "(-t) 61 does not match "},
      {"samples too small for the support",
       [](const DataDir& d) {
         // The whole block would do, as 20 transactions at support 0.1 give a threshold of 2; it
         // is the smaller samples drawn from it that fall to 0.
         Xacts x(20, Itemset{1, 2});
         WriteXactFile(d.Block(1), x);
       },
       {"-e", "3", "-b", "1"}, "d.blk1", "give a support threshold of 0"},
      {"results directory missing",
       [](const DataDir& d) { rmdir((d.name() + "/devns").c_str()); },
       {"-e", "3", "-m", "0.2"}, "devns", "results directory missing"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that the damage of one does not carry over to the next.
    DataDir dir;
    GoodBlocks(dir);
    c.damage(dir);
    RunResult r = Devtrends(
        With({"-i", dir.name(), "-n", "10", "-m", "0.1"}, c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // no model was built, nothing printed
    EXPECT_EQ(r.err.rfind(kProg + ": ", 0), 0u) << r.err;
    // One line only: the run must stop at the first bad file and not go on to list others.
    EXPECT_EQ(SplitLines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(dir.name() + "/" + c.file), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

// ---- experiments -----------------------------------------------------------

class TrendsRun : public testing::Test {};

TEST_F(TrendsRun, ShiftingBlocksGroupAsTheirDeviationsSay) {
  // Blocks 0-2 follow one pattern, blocks 3-5 another over other items.
  std::vector<Xacts> blocks;
  // Drops 0, 6 and 12 transactions, leaving 200, 194 and 188, so the blocks of a pattern are near
  // each other without being equal.
  for (int i = 0; i < 3; i++) blocks.push_back(PatternBlock(21, 0, 6 * i));
  for (int i = 0; i < 3; i++) blocks.push_back(PatternBlock(22, 5, 6 * i));
  DataDir dir;
  dir.Write(blocks);
  RunResult r;
  {
    FixedResultFilesLock lock;
    r = Devtrends(With(BaseArgs(dir, 6), {"-e", "2", "-f", "0", "-g", "1"}));
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Inside DeviationTrends 6\n"), std::string::npos);
  EXPECT_NE(r.out.find("Number of Groups 6; Number of Blks 6\n"),
            std::string::npos);

  std::vector<Comparison> cmp = ParseComparisons(r.out);
  std::vector<std::vector<int>> printed = ParseGroups(r.out);
  // Checks the listing against the program's own comparisons; the fixed groups below then check
  // the outcome itself, which a consistent but wrong set of deviations would not give.
  EXPECT_EQ(printed, ReplayGroups(cmp, 6));
  const std::vector<std::vector<int>> expected = {
      {1, 2, 3}, {2, 3}, {3}, {4, 5, 6}, {5, 6}, {6}};
  EXPECT_EQ(printed, expected);

  bool someNonZero = false;
  for (const Comparison& c : cmp) {
    double exact = RefBlockDeviation(blocks[c.member], blocks[c.blk], 10, 0.1,
                                     {ABSOLUTE, L_INF});
    ExpectPrinted(c.devn, exact,
                  std::to_string(c.member) + "-" + std::to_string(c.blk));
    // Integer division by 3 gives the pattern: blocks 0 to 2 map to 0 and blocks 3 to 5 to 1.
    // Without a non-zero deviation inside a pattern, the limit would not have been tested.
    if (c.member / 3 == c.blk / 3 && exact > 0) someNonZero = true;
  }
  // Blocks of one pattern differ, yet stay within the limit.
  EXPECT_TRUE(someNonZero);
}

TEST_F(TrendsRun, TwoIdenticalBlocksShareAGroup) {
  DataDir dir;
  Xacts same = RandomXacts(31, 80, 10, 0.3);
  dir.Write({same, same});
  WriteWords(dir.Block(2), {0, 3});  // beyond -k 2: never read
  RunResult r;
  {
    FixedResultFilesLock lock;
    r = Devtrends(BaseArgs(dir, 2));
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Deviation between 0 and 1 is 0\n"), std::string::npos)
      << r.out;
  // Block 2 appears twice in the listing, once as a member of the first group and once as the
  // start of its own.
  EXPECT_NE(r.out.find("Number of Groups 2; Number of Blks 2\n"
                       "Group 0 :: 1 2 \nGroup 1 :: 2 \n"),
            std::string::npos)
      << r.out;
}

TEST_F(TrendsRun, OneBlockInEachExperiment) {
  DataDir dir;
  dir.Write({RandomXacts(41, 60, 10, 0.3)});
  // Held to the end of the test: the size taken next is meaningful only if no other process
  // appends before it is compared, and the times file is read back after a later run.
  FixedResultFilesLock lock;
  size_t before = ReadFile(kActual).size();
  RunResult r = Devtrends(With(BaseArgs(dir, 1), {"-e", "0"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(kActual).size(), before);  // no pair to write
  EXPECT_NE(r.out.find("Tree building time for block 0 ::: "),
            std::string::npos);

  r = Devtrends(With(BaseArgs(dir, 1), {"-e", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The pairwise experiment prints a pair as two numbers at the start of a line, so no such line
  // may appear for a single block.
  EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|\n)[0-9]+ [0-9]+ ")))
      << r.out;
  // The whole file must be this one line, so times left by an earlier run must not survive in it.
  EXPECT_TRUE(std::regex_match(ReadFile("/tmp/trend-times"),
                               std::regex(std::string("0\t") + kNumber + "\n")));

  r = Devtrends(With(BaseArgs(dir, 1), {"-e", "2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ParseComparisons(r.out).size(), 0u);
  EXPECT_NE(r.out.find("Number of Groups 1; Number of Blks 1\nGroup 0 :: 1 \n"),
            std::string::npos)
      << r.out;
}

// Three blocks: two alike, one of another pattern.
std::vector<Xacts> ThreeBlocks() {
  // The third block is shifted by 3 and holds items 3 to 7, so it shares items 3 and 4 with the
  // others; the deviations thus cover models that overlap in part.
  return {PatternBlock(51, 0, 0), PatternBlock(51, 0, 10),
          PatternBlock(52, 3, 0)};
}

TEST_F(TrendsRun, PairwiseMatrixUnderEachSetting) {
  DataDir dir;
  std::vector<Xacts> blocks = ThreeBlocks();
  dir.Write(blocks);
  const struct {
    DISTANCE_TYPE f;
    AGGFN_TYPE g;
  } settings[] = {{ABSOLUTE, L1}, {ABSOLUTE, L_INF}, {RELATIVE, L1},
                  {RELATIVE, L_INF}};
  for (const auto& s : settings) {
    // The enum values double as the option values: ABSOLUTE and L1 are 0, RELATIVE and L_INF are
    // 1, as the program's own messages state.
    SCOPED_TRACE(std::to_string(s.f) + " " + std::to_string(s.g));
    RunResult r;
    std::string times;
    {
      FixedResultFilesLock lock;
      r = Devtrends(With(BaseArgs(dir, 3),
                         {"-e", "1", "-f", std::to_string(s.f), "-g",
                          std::to_string(s.g)}));
      // Read before the lock is released, since the next process to take it may overwrite the
      // file.
      times = ReadFile("/tmp/trend-times");
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(
        times, std::regex(std::string("0\t") + kNumber + "\n1\t" + kNumber +
                          "\n2\t" + kNumber + "\n")))
        << times;
    std::vector<std::string> pairs;
    std::regex line("([0-9]+) ([0-9]+) (\\S+)");
    for (const std::string& l : SplitLines(r.out)) {
      std::smatch m;
      if (!std::regex_match(l, m, line)) continue;
      int i = std::stoi(m[1]), j = std::stoi(m[2]);
      pairs.push_back(m[1].str() + " " + m[2].str());
      ExpectPrinted(std::stod(m[3]),
                    RefBlockDeviation(blocks[i], blocks[j], 10, 0.1,
                                      {s.f, s.g}),
                    l);
    }
    // The loop checks only lines it finds and would pass on empty output; this makes sure that
    // each pair is there once, lower block first, in row order.
    EXPECT_EQ(pairs, (std::vector<std::string>{"0 1", "0 2", "1 2"}));
  }
}

TEST_F(TrendsRun, AllPairsAppendedToTheResultFile) {
  DataDir dir;
  std::vector<Xacts> blocks = ThreeBlocks();
  dir.Write(blocks);
  RunResult r;
  std::string appended;
  {
    FixedResultFilesLock lock;
    size_t before = ReadFile(kActual).size();
    // No -g is given, so the reference below, which uses L1, also checks the default aggregation.
    r = Devtrends(With(BaseArgs(dir, 3), {"-e", "0", "-f", "1"}));
    appended = ReadFile(kActual).substr(before);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 3; i++)
    EXPECT_NE(r.out.find(dir.Block(i) + "\n"), std::string::npos) << i;
  // A record spans several lines, so it is searched for in the appended text as a whole and not
  // line by line.
  std::regex record("Deviation between Blocks ([0-9]+) ([0-9]+) (\\S+)\n" +
                    TimerLine("Time for computing Deviations") + "\n\n");
  std::vector<std::string> pairs;
  for (std::sregex_iterator it(appended.begin(), appended.end(), record), end;
       it != end; ++it) {
    int i = std::stoi((*it)[1]), j = std::stoi((*it)[2]);
    pairs.push_back(std::to_string(i) + " " + std::to_string(j));
    ExpectPrinted(std::stod((*it)[3]),
                  RefBlockDeviation(blocks[i], blocks[j], 10, 0.1,
                                    {RELATIVE, L1}),
                  pairs.back());
  }
  // The search steps over text that does not match, so a malformed record shows up here as a
  // missing pair.
  EXPECT_EQ(pairs, (std::vector<std::string>{"0 1", "0 2", "1 2"}))
      << appended;
}

// A result file that cannot be written (here a link to a full device)
// fails the run with status 1, naming the file, instead of a warning and a
// run reported as done.
TEST_F(TrendsRun, AResultFileThatCannotBeWrittenFailsTheRun) {
  DataDir dir;
  WriteXactFile(dir.Block(2), RandomXacts(61, 200, 7, 0.45));
  const std::string results =
      dir.name() + "/devns/devnsFromSamples.200.0.200000.0.1";
  // /dev/full opens normally and fails on writing with "no space left". With buffered output the
  // error may come only at the flush or close, so those results have to be checked too.
  ASSERT_EQ(symlink("/dev/full", results.c_str()), 0);
  RunResult r;
  {
    SampleFilesLock lock;
    r = Devtrends({"-i", dir.name(), "-n", "7", "-m", "0.2", "-e", "3", "-b",
                   "2", "-x", "1", "-z", "2", "-g", "1"});
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the result file " + results),
            std::string::npos)
      << r.err;
}

TEST_F(TrendsRun, SamplesOfTheChosenBlock) {
  DataDir dir;
  const int kXacts = 200;
  Xacts block2 = RandomXacts(61, kXacts, 7, 0.45);
  WriteXactFile(dir.Block(2), block2);  // blocks 0 and 1 are absent
  const std::string results =
      dir.name() + "/devns/devnsFromSamples.200.0.200000.0.1";
  double average = 0;
  // Two samples of 30 transactions, matching -z 2 and the size the program reports. The line is
  // computed once and compared with both runs, so the samples drawn must be the same from run to
  // run.
  const std::string want = RefSampleResultLine(block2, kXacts, 30, 2, 7, 0.2,
                                               {ABSOLUTE, L_INF}, &average);
  // With the count stated and with it taken from the block.
  for (bool stated : {true, false}) {
    SCOPED_TRACE(stated ? "-t 200" : "no -t");
    std::vector<std::string> args = {"-i", dir.name(), "-n", "7", "-m", "0.2",
                                     "-e", "3", "-b", "2", "-x", "1", "-z", "2",
                                     "-g", "1"};
    if (stated) args = With(args, {"-t", "200"});
    // Removes the file of the previous round, so that the content checked comes from this run and
    // the mode is that of a newly created file.
    unlink(results.c_str());
    RunResult r;
    {
      SampleFilesLock lock;
      r = Devtrends(args);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(results), want);
    EXPECT_NE(r.out.find("Average deviation for size 30 = " + Fmt(average)),
              std::string::npos)
        << r.out;
    struct stat st;
    ASSERT_EQ(stat(results.c_str(), &st), 0);
    // The mask keeps the permission bits alone, because st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0664u);
  }
}

}  // namespace

#endif  // DEVTRENDS_PATH
