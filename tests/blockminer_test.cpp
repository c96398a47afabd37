// The blockminer program as a user runs it: its command line, the checks of
// its input files, and one run of each experiment on small generated data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "deviation_ref.h"
#include "deviations.h"
#include "testMain.h"
#include "test_util.h"
#include "trans_utils.h"

#ifdef BLOCKMINER_PATH

namespace {

typedef std::vector<std::string> Args;

// Comes from the build's BLOCKMINER_PATH; without that macro none of these tests is compiled. The
// same string starts the program and opens the expected error lines, so the two have to stay
// equal.
const std::string kProg = BLOCKMINER_PATH;
// The command lines spell this out as "-n", "8", so a change here has to be made there too.
// DriftBlock also plants items 5, 6 and 7, which must stay below this count.
const int kItems = 8;

// One line of the error routine: program, message, a blank, the detail.
std::string Err(const std::string& message, const std::string& detail = "") {
  // The blank after the message is there even when detail is empty, so Err("wrong number of
  // arguments") ends in a blank and then the newline. The comparisons are exact, so dropping it
  // would fail them.
  return kProg + ": " + message + " " + detail + "\n";
}

// The two lines printed before any experiment runs.
std::string Header(int f, int g, int s) {
  // Header(1, 0, -1) gives " Function types : 1 0" and then "-1" on a line of its own. The values
  // are those of -f, -g and -s; the -1 is what a run without -s prints.
  return " Function types : " + std::to_string(f) + " " + std::to_string(g) +
         "\n" + std::to_string(s) + "\n";
}

// Every run may assimilate blocks, which rewrites the fixed pair files.
RunResult Blockminer(const Args& args) {
  // Held until the child process has ended. A test that has to read the fixed files after the run
  // takes this lock itself and calls RunProgram directly.
  PairFilesLock lock;
  return RunProgram(kProg, args);
}

std::string Describe(const Args& args) {
  // The brackets keep an empty argument visible in a failure message: {"", "1"} shows as "[] [1]
  // ".
  std::string s;
  for (const std::string& a : args) s += "[" + a + "] ";
  return s;
}

// Timer figures vary from run to run; their names and layout do not.
std::string MaskTimes(const std::string& text) {
  // The character class covers exponents as well, so "Sys: 1.5e-05 User: 0" becomes "Sys: _ User:
  // _". The label is put back through $1, so a missing or renamed figure still shows up as a
  // difference.
  return std::regex_replace(
      text, std::regex("(Sys|User|Total|Wall): [-0-9.e+]+"), "$1: _");
}

// Large itemsets of xacts at relSupport that no large itemset extends by a
// greater item.
int TreeLeaves(const Xacts& xacts, double relSupport) {
  // The cast cuts the fraction off: support 0.2 of 140 transactions gives 28, and 0.03 of 50 gives
  // 1 and not 1.5.
  int threshold =
      static_cast<int>(relSupport * static_cast<int>(xacts.size()));
  std::map<Itemset, int> large = ReferenceMine(xacts, threshold);
  int leaves = 0;
  for (const auto& kv : large) {
    bool extended = false;
    // Starting after the last item makes this a leaf count and not a count of maximal itemsets.
    // With {1,3} and {1,2,3} both large and {1,3} having no large extension by 4 or above, {1,3}
    // counts as a leaf although a larger set contains it. This relies on itemsets being in
    // ascending order and on items being below kItems.
    for (int j = kv.first.back() + 1; j < kItems && !extended; j++) {
      Itemset longer = kv.first;
      longer.push_back(j);
      extended = large.count(longer) > 0;
    }
    if (!extended) leaves++;
  }
  return leaves;
}

}  // namespace

// ---- command line ----------------------------------------------------------

struct OptionCase {
  const char* what;
  Args args;
  int status;
  // Both texts are compared whole and not searched for, so a row has to give blanks and newlines
  // exactly as printed.
  std::string out;
  std::string err;
};

// Runs of the program: a few refusals of the parser (every rule is in the
// in-process tables below), the header lines of accepted command lines, and
// the input-name checks; -d 2 runs no experiment, so no input file is
// involved.
TEST(BlockminerOptions, ProgramRunsOfAcceptedAndRefusedCommandLines) {
  // One character below the length of 200 at which the parser refuses a name.
  const std::string longestName(199, 'n');
  const std::string ok = Header(0, 0, -1);
  const std::string wrongNumber = Err("wrong number of arguments");
  // Rows are padded to at least eight arguments, because the parser turns down shorter lines
  // before it looks at the options; a lone -help is the exception. A refusal by the parser comes
  // before the header, so its out is empty. A missing input name is found later, when the
  // experiment starts, so those rows expect the header on standard output together with the error
  // and status 1.
  const std::vector<OptionCase> cases = {
      {"no arguments", {}, 1, "", wrongNumber},
      {"-help alone", {"-help"}, 0, " usage error\n", ""},
      {"eight arguments suffice", {"-n", "8", "-m", "0.3", "-d", "2", "-s", "5"},
       0, Header(0, 0, 5), ""},
      {"unrecognized option, detail is the argument as typed",
       {"-n", "8", "-m", "0.3", "-d", "2", "-quux", "1"}, 1, "",
       Err("unrecognized argument", "-quux")},
      {"-a 1", {"-n", "8", "-m", "0.3", "-d", "2", "-a", "1"}, 0, ok, ""},
      {"-b 0", {"-n", "8", "-m", "0.3", "-d", "2", "-b", "0"}, 0, ok, ""},
      {"-hash 5 acts as -h 5",
       {"-n", "8", "-m", "0.3", "-d", "2", "-hash", "5"}, 0, ok, ""},
      {"-m 1", {"-n", "8", "-d", "2", "-s", "-1", "-m", "1"}, 0, ok, ""},
      {"-m numeric prefix", {"-n", "8", "-d", "2", "-s", "-1", "-m", "0.3xyz"},
       0, ok, ""},
      {"-w 2 is accepted", {"-n", "8", "-m", "0.3", "-d", "2", "-w", "2"}, 0,
       ok, ""},
      {"-f 2 ends silently", {"-n", "8", "-m", "0.3", "-d", "2", "-f", "2"}, 1,
       "", ""},
      {"-f 1 -g 1", {"-n", "8", "-m", "0.3", "-d", "2", "-f", "1", "-g", "1"},
       0, Header(1, 1, -1), ""},
      {"-f 1 -g 0", {"-n", "8", "-m", "0.3", "-d", "2", "-f", "1", "-g", "0"},
       0, Header(1, 0, -1), ""},
      {"-f 0 -g 1", {"-n", "8", "-m", "0.3", "-d", "2", "-f", "0", "-g", "1"},
       0, Header(0, 1, -1), ""},
      {"-x, -z and -l take any number",
       {"-n", "8", "-m", "0.3", "-d", "2", "-x", "abc", "-z", "-5", "-l", "7"},
       0, ok, ""},
      {"an option given twice keeps its last value",
       {"-s", "3", "-n", "8", "-m", "0.3", "-d", "2", "-s", "7"}, 0,
       Header(0, 0, 7), ""},
      {"-s 0 is printed", {"-n", "8", "-m", "0.3", "-d", "2", "-s", "0"}, 0,
       Header(0, 0, 0), ""},
      {"-d 2 runs nothing after the header lines",
       {"-n", "8", "-m", "0.3", "-k", "3", "-d", "2"}, 0, ok, ""},
      {"input name of 199 characters fits",
       {"-n", "8", "-m", "0.3", "-d", "2", "-i", longestName}, 0, ok, ""},
      {"-d 4 selects the two-dataset deviation, which needs a name",
       {"-n", "8", "-m", "0.3", "-k", "3", "-d", "4"}, 1, ok,
       Err("input name (-i) not specified")},
      {"-d -1 selects the two-dataset deviation",
       {"-n", "8", "-m", "0.3", "-k", "3", "-d", "-1"}, 1, ok,
       Err("input name (-i) not specified")},
      {"-d 1 needs a name", {"-n", "8", "-m", "0.3", "-k", "3", "-d", "1"}, 1,
       ok, Err("input name (-i) not specified")},
      {"maintenance with blocks needs a name",
       {"-n", "8", "-m", "0.3", "-k", "3", "-d", "0"}, 1, ok,
       Err("input name (-i) not specified")},
      {"maintenance of a sample needs a name",
       {"-n", "8", "-m", "0.3", "-s", "1", "-d", "0"}, 1, Header(0, 0, 1),
       Err("input name (-i) not specified")},
      {"maintenance without blocks or sample prints only the timer",
       {"-n", "8", "-m", "0.3", "-w", "1", "-d", "0"}, 0,
       ok +
           "Time for assimilating the last block Sys: 0 User: 0 Total: 0 "
           "Wall: 0\n\n",
       ""},
  };
  for (const OptionCase& c : cases) {
    RunResult r = Blockminer(c.args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << Describe(c.args);
    EXPECT_EQ(r.out, c.out) << c.what << ": " << Describe(c.args);
    EXPECT_EQ(r.err, c.err) << c.what << ": " << Describe(c.args);
  }
}

// ---- the parser, in process ------------------------------------------------

namespace {

// The parser's verdict on args (after the program name "blockminer"): the
// options, and for a refusal what the program prints and its exit status.
struct Parsed {
  bool accepted;
  BlockminerOptions opt;
  // Filled in when accepted is false; otherwise its texts stay empty and its status says nothing
  // about the run.
  RunResult refusal;
};

Parsed ParseInProcess(const Args& args) {
  std::vector<std::string> words = {"blockminer"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go straight into the strings held by words, so words may not grow or be
  // reassigned between here and the parser call.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  Parsed p;
  CommandLineStop stop;
  // The count passed is that of words, which leaves out the closing null pointer, just as argc
  // does for main.
  p.accepted = ParseBlockminerOptions(static_cast<int>(words.size()),
                                      argv.data(), p.opt, stop);
  if (!p.accepted) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.refusal.status = ReportBlockminerStop("blockminer", stop);
    // The capture works on the file descriptor. Text still sitting in the stream's buffer when the
    // capture ends would be missing from refusal.out and turn up in the test's own output.
    std::cout.flush();
    p.refusal.out = testing::internal::GetCapturedStdout();
    p.refusal.err = testing::internal::GetCapturedStderr();
  }
  return p;
}

// Every field, for comparing two option sets in one message.
std::string Fields(const BlockminerOptions& o) {
  // AcceptedValues compares option sets through this text alone, so a new option has to be added
  // here or a wrong value in it goes unnoticed. Floating-point values appear with the stream's
  // default six significant digits, enough for the 0.25, 0.3 and 1 used there.
  std::ostringstream os;
  os << "name=" << o.name << " gotName=" << o.gotName << " h=" << o.hash_h
     << " a=" << o.hash_a << " b=" << o.hash_b << " n=" << o.num_items
     << " m=" << o.min_sup << " w=" << o.flag << " k=" << o.numBlks
     << " s=" << o.sValue << " l=" << o.lazy << " d=" << o.algorithm
     << " x=" << o.numSizes << " z=" << o.numSamplesPerSz
     << " f=" << o.distanceType << " g=" << o.aggFnType;
  return os.str();
}

}  // namespace

// Every refusal: what the program prints and its status.
TEST(BlockminerOptionParser, RefusalsAndWhatTheProgramPrints) {
  // Hides the function of the same name above: in process the program is called "blockminer", the
  // name ParseInProcess puts first and hands to the reporting routine, and not the path of the
  // binary.
  const auto Err = [](const std::string& message,
                      const std::string& detail = "") {
    return "blockminer: " + message + " " + detail + "\n";
  };
  const std::string longName(200, 'n');
  const std::string wrongNumber = Err("wrong number of arguments");
  const std::string noItems = Err("number of items (num_items) not specified");
  const std::string noSupport =
      Err("minimum support (min_sup) not specified");
  const std::string badSupport = Err("min_sup must be greater than 0");
  const std::string badFlag = Err("flag must be 0 (False) or 1 (True)");
  // The rows also pin the order of the checks: -help in first place, then the number of arguments,
  // then the options from left to right, and last the required -n and -m. So -a 0 ahead of -q 1
  // reports hash_a, and with both -n and -m absent it is -n that is named. Rows that leave out -n
  // or -m carry other options, such as -k 3 -w 1, to get past the argument count first.
  const std::vector<OptionCase> cases = {
      {"no arguments", {}, 1, "", wrongNumber},
      {"-help alone", {"-help"}, 0, " usage error\n", ""},
      {"unrecognized option, detail is the argument as typed",
       {"-n", "8", "-m", "0.3", "-d", "2", "-quux", "1"}, 1, "",
       Err("unrecognized argument", "-quux")},
      {"-f 2 ends silently", {"-n", "8", "-m", "0.3", "-d", "2", "-f", "2"}, 1,
       "", ""},
      {"-help first among valid options",
       {"-help", "-n", "8", "-m", "0.3", "-d", "2", "-s"}, 0, " usage error\n",
       ""},
      {"-help is only looked for first (then it is -h with a value)",
       {"-n", "8", "-m", "0.3", "-d", "2", "-help", "0"}, 1, "",
       Err("hash_h must be greater than 0")},
      {"seven arguments", {"-n", "8", "-m", "0.3", "-d", "2", "-w"}, 1, "",
       wrongNumber},
      {"option last with no value",
       {"-n", "8", "-m", "0.3", "-d", "2", "-s", "5", "-k"}, 1, "", wrongNumber},
      {"a lone dash is unrecognized",
       {"-n", "8", "-m", "0.3", "-d", "2", "-", "1"}, 1, "",
       Err("unrecognized argument", "-")},
      {"an empty argument is unrecognized",
       {"-n", "8", "-m", "0.3", "-d", "2", "", "1"}, 1, "",
       Err("unrecognized argument", "")},
      {"the first offending option ends the walk",
       {"-a", "0", "-q", "1", "-n", "8", "-m", "0.3"}, 1, "",
       Err("hash_a must be greater than 0")},
      {"-a 0", {"-n", "8", "-m", "0.3", "-d", "2", "-a", "0"}, 1, "",
       Err("hash_a must be greater than 0")},
      {"-b -1", {"-n", "8", "-m", "0.3", "-d", "2", "-b", "-1"}, 1, "",
       Err("hash_b must be at least 0")},
      {"-h 0", {"-n", "8", "-m", "0.3", "-d", "2", "-h", "0"}, 1, "",
       Err("hash_h must be greater than 0")},
      {"-hash 0 acts as -h 0",
       {"-n", "8", "-m", "0.3", "-d", "2", "-hash", "0"}, 1, "",
       Err("hash_h must be greater than 0")},
      {"-k 0", {"-n", "8", "-m", "0.3", "-d", "2", "-k", "0"}, 1, "",
       Err("numBlks must be greater than 0")},
      {"-k -2", {"-n", "8", "-m", "0.3", "-d", "2", "-k", "-2"}, 1, "",
       Err("numBlks must be greater than 0")},
      {"-m 0.0", {"-n", "8", "-d", "2", "-s", "1", "-m", "0.0"}, 1, "",
       badSupport},
      {"-m negative", {"-n", "8", "-d", "2", "-s", "1", "-m", "-0.2"}, 1, "",
       badSupport},
      {"-m text", {"-n", "8", "-d", "2", "-s", "1", "-m", "abc"}, 1, "",
       badSupport},
      {"-m above 1", {"-n", "8", "-d", "2", "-s", "1", "-m", "1.5"}, 1, "",
       Err("min_sup must be at most 1")},
      {"-m inf", {"-n", "8", "-d", "2", "-s", "1", "-m", "inf"}, 1, "",
       Err("min_sup must be at most 1")},
      {"-n 0", {"-m", "0.3", "-d", "2", "-s", "1", "-n", "0"}, 1, "",
       Err("num_items must be greater than 0")},
      {"-n text", {"-m", "0.3", "-d", "2", "-s", "1", "-n", "many"}, 1, "",
       Err("num_items must be greater than 0")},
      {"-w -1", {"-n", "8", "-m", "0.3", "-d", "2", "-w", "-1"}, 1, "",
       badFlag},
      {"-f -1 ends silently", {"-n", "8", "-m", "0.3", "-d", "2", "-f", "-1"},
       1, "", ""},
      {"-g 2 ends silently", {"-n", "8", "-m", "0.3", "-d", "2", "-g", "2"}, 1,
       "", ""},
      {"missing -n is found after the walk",
       {"-m", "0.3", "-d", "2", "-k", "3", "-w", "1"}, 1, "", noItems},
      {"missing -m is found after the walk",
       {"-n", "8", "-d", "2", "-k", "3", "-w", "1"}, 1, "", noSupport},
      {"missing -n is reported before missing -m",
       {"-d", "2", "-k", "3", "-w", "1", "-s", "1"}, 1, "", noItems},
      {"an offending option comes before the missing ones",
       {"-d", "2", "-k", "3", "-w", "1", "-q", "1"}, 1, "",
       Err("unrecognized argument", "-q")},
      {"input name of 200 characters is refused",
       {"-n", "8", "-m", "0.3", "-d", "2", "-i", longName}, 1, "",
       Err("input name must be shorter than 200 characters:", longName)},
  };
  for (const OptionCase& c : cases) {
    // The whole table runs without starting a process, which is why the long list of rules is kept
    // here and just a few of them are repeated with the real program.
    Parsed p = ParseInProcess(c.args);
    // -help counts as not accepted too: the parser stops there, although the status reported for
    // it is 0.
    EXPECT_FALSE(p.accepted) << c.what << ": " << Describe(c.args);
    EXPECT_EQ(p.refusal.status, c.status) << c.what << ": " << Describe(c.args);
    EXPECT_EQ(p.refusal.out, c.out) << c.what << ": " << Describe(c.args);
    EXPECT_EQ(p.refusal.err, c.err) << c.what << ": " << Describe(c.args);
  }
}

// Accepted command lines and the value each option leaves.
TEST(BlockminerOptionParser, AcceptedValues) {
  // Six arguments, two short of the minimum, so each row below has to add at least one option with
  // its value. A row may repeat -m or -d, since the later value wins.
  const Args base = {"-n", "8", "-m", "0.3", "-d", "2"};
  const std::string longestName(199, 'n');
  struct Case {
    const char* what;
    Args args;  // after base
    // Lambdas without captures convert to this plain function pointer; one that captured a local
    // variable would not compile here.
    void (*expect)(BlockminerOptions&);  // changes from base's values
  };
  // A row with an empty lambda states that the given values equal the defaults: -a 1 -b 0 and -w 0
  // leave the options just as base alone does.
  const std::vector<Case> cases = {
      {"defaults", {"-s", "5"}, [](BlockminerOptions& o) { o.sValue = 5; }},
      {"-a 1 -b 0", {"-a", "1", "-b", "0"}, [](BlockminerOptions&) {}},
      {"-a, -b and -h", {"-a", "3", "-b", "2", "-h", "7"},
       [](BlockminerOptions& o) {
         o.hash_a = 3;
         o.hash_b = 2;
         o.hash_h = 7;
       }},
      {"-hash 5 acts as -h 5", {"-hash", "5"},
       [](BlockminerOptions& o) { o.hash_h = 5; }},
      {"-m 1", {"-m", "1"}, [](BlockminerOptions& o) { o.min_sup = 1; }},
      {"-m numeric prefix", {"-m", "0.25xyz"},
       [](BlockminerOptions& o) { o.min_sup = 0.25; }},
      {"-w 2 is true", {"-w", "2"}, [](BlockminerOptions& o) { o.flag = true; }},
      {"-w 0 is false", {"-w", "0"}, [](BlockminerOptions&) {}},
      {"-f 1 -g 1", {"-f", "1", "-g", "1"},
       [](BlockminerOptions& o) {
         o.distanceType = RELATIVE;
         o.aggFnType = L_INF;
       }},
      {"-x, -z and -l take any number", {"-x", "abc", "-z", "-5", "-l", "7"},
       [](BlockminerOptions& o) {
         // "abc" holds no leading number and is read as 0, and -z -5 is kept as it is. The parser
         // sets no range for these two; the sampling experiment does that when it starts, as
         // SampleCountsOutsideTheirRangeAreRefused checks. For -l, 7 simply becomes true.
         o.numSizes = 0;
         o.numSamplesPerSz = -5;
         o.lazy = true;
       }},
      {"an option given twice keeps its last value", {"-s", "3", "-s", "7"},
       [](BlockminerOptions& o) { o.sValue = 7; }},
      {"-k 3", {"-k", "3"}, [](BlockminerOptions& o) { o.numBlks = 3; }},
      {"-d 0", {"-d", "0"},
       [](BlockminerOptions& o) { o.algorithm = MAINTENANCE; }},
      {"-d 1", {"-d", "1"},
       [](BlockminerOptions& o) { o.algorithm = DEVIATIONS; }},
      {"-d 4", {"-d", "4"},
       [](BlockminerOptions& o) { o.algorithm = DEVNS_ACTUAL; }},
      {"-d -1", {"-d", "-1"},
       [](BlockminerOptions& o) { o.algorithm = DEVNS_ACTUAL; }},
      {"an empty name is a name", {"-i", ""},
       [](BlockminerOptions& o) { o.gotName = true; }},
      {"input name of 199 characters fits", {"-i", longestName},
       [](BlockminerOptions& o) {
         // Built anew and not taken from longestName, because the lambda may not capture.
         o.name = std::string(199, 'n');
         o.gotName = true;
       }},
  };
  for (const Case& c : cases) {
    Args args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Starts from the type's own defaults, so a changed default would move both sides of the
    // comparison and pass here. The test below checks the defaults 20, 1 and 0 of the hash options
    // as plain numbers.
    BlockminerOptions want;
    want.num_items = 8;
    want.min_sup = 0.3;
    want.algorithm = BOOTSTRAP;
    c.expect(want);
    Parsed p = ParseInProcess(args);
    // Stops the test at the first refusal, since the options of a refused line would not be worth
    // comparing.
    ASSERT_TRUE(p.accepted) << c.what << ": " << p.refusal.err;
    EXPECT_EQ(Fields(p.opt), Fields(want)) << c.what;
  }
}

// The fixed entry point fills what was given and leaves the rest as the
// caller set it; a refusal ends the process as the program does.
TEST(BlockminerOptionParser, InputParametersFillsItsParameters) {
  std::vector<std::string> words = {"blockminer", "-n", "8", "-m", "0.5",
                                    "-i", "data", "-k", "2", "-f", "1"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  // The starting values differ from what the call is expected to write, so a parameter that is
  // filled can be told from one that is left alone. The same holds for -9 and TRENDS below.
  char name[MAX_NAME_LENGTH] = "unchanged";
  int h = -9, a = -9, b = -9, numItems = -9, numBlks = -9, sValue = 4;
  int numSizes = 6, perSize = 7;
  double minSup = -9;
  bool flag = true, lazy = true;
  ALGORITHM algorithm = TRENDS;
  DISTANCE_TYPE distance = ABSOLUTE;
  AGGFN_TYPE aggregation = L_INF;
  InputParameters(static_cast<int>(words.size()), argv.data(), name, h, a, b,
                  numItems, minSup, flag, numBlks, sValue, lazy, algorithm,
                  numSizes, perSize, distance, aggregation);
  EXPECT_STREQ(name, "data");
  // The command line gives no -h, -a, -b or -d, yet these four parameters are written: the
  // defaults 20, 1, 0 and MAINTENANCE replace the caller's -9 and TRENDS. They behave differently
  // from the group further down, which keeps the caller's values.
  EXPECT_EQ(h, 20);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(numItems, 8);
  EXPECT_EQ(minSup, 0.5);
  EXPECT_EQ(numBlks, 2);
  EXPECT_EQ(algorithm, MAINTENANCE);
  EXPECT_EQ(distance, RELATIVE);
  // Not given: kept.
  EXPECT_TRUE(flag);
  EXPECT_TRUE(lazy);
  EXPECT_EQ(sValue, 4);
  EXPECT_EQ(numSizes, 6);
  EXPECT_EQ(perSize, 7);
  EXPECT_EQ(aggregation, L_INF);

  words = {"blockminer", "-n", "8"};
  // The assignment to words may have moved or shortened the strings, so the old pointers are
  // dropped and collected again.
  argv.clear();
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  // The call ends its process, so it runs in a child of the test. The last argument is a pattern
  // looked for in the child's standard error, not the whole text.
  EXPECT_EXIT(InputParameters(static_cast<int>(words.size()), argv.data(),
                              name, h, a, b, numItems, minSup, flag, numBlks,
                              sValue, lazy, algorithm, numSizes, perSize,
                              distance, aggregation),
              testing::ExitedWithCode(1),
              "blockminer: wrong number of arguments");
}

// ---- input files, checked before any work ----------------------------------

namespace {

// A data directory NAME with blocks d.blk0, d.blk1 and the results
// directory devns, and maintenance inputs NAME.blk0.. and NAME.sample.
class BlockminerFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The directory has to exist before devns can be made in it, as mkdir creates one level at a
    // time.
    name_ = dir_.File("N");
    mkdir(name_.c_str(), 0777);
    mkdir((name_ + "/devns").c_str(), 0777);
  }
  std::string name_;
  TempDir dir_;
};

// A row with both bad and message empty stands for the input that is not a regular file. Its error
// has the file name after the text and not before it, so the test below handles it apart and
// compares it whole.
struct FileCase {
  const char* what;
  // Files to create: name suffix -> content ("" is a good block, "dir" a
  // directory, "cut" a cut-short record, "item" an item >= kItems).
  std::vector<std::pair<std::string, std::string>> files;
  Args args;  // -i NAME -n 8 -m 0.3 are added
  std::string bad;         // suffix of the file the error names
  std::string message;     // text expected after the name
  int s;                   // -s value printed in the header
};

}  // namespace

TEST_F(BlockminerFiles, MissingOrDamagedInputsAreRefusedBeforeAnyWork) {
  const Xacts good = RandomXacts(5, 40, kItems, 0.4);
  // The part after the second colon is the system's own text for ENOENT.
  const std::string noFile = ": cannot open: No such file or directory";
  // Several rows put good blocks in front of the bad one, so a program that checked a block just
  // before using it would already have printed model output by then. Rows without -d run the
  // maintenance experiment, which is the default.
  const std::vector<FileCase> cases = {
      {"last maintenance block missing",
       {{".blk0", ""}, {".blk1", ""}},
       {"-k", "3", "-d", "0"},
       ".blk2",
       noFile,
       -1},
      {"sample missing",
       {{".blk0", ""}},
       {"-k", "1", "-s", "1"},
       ".sample",
       noFile,
       1},
      {"maintenance block cut short",
       {{".blk0", ""}, {".blk1", "cut"}, {".blk2", ""}},
       {"-k", "3", "-w", "0"},
       ".blk1",
       ": damaged",
       -1},
      {"maintenance block with an item beyond -n",
       {{".blk0", ""}, {".blk1", "item"}},
       {"-k", "2", "-w", "0"},
       ".blk1",
       ": damaged",
       -1},
      {"maintenance block that is a directory",
       {{".blk0", "dir"}},
       {"-k", "1", "-w", "0"},
       "",
       "",
       -1},
      {"sample block missing", {}, {"-d", "1", "-x", "1"}, "/d.blk0", noFile, -1},
      {"sample block damaged",
       {{"/d.blk0", "cut"}},
       {"-d", "1", "-x", "1"},
       "/d.blk0",
       ": damaged",
       -1},
      {"second dataset missing",
       {{"/d.blk0", ""}},
       {"-d", "3", "-k", "2"},
       "/d.blk1",
       noFile,
       -1},
      {"first dataset with an item beyond -n",
       {{"/d.blk0", "item"}, {"/d.blk1", ""}},
       {"-d", "4", "-k", "2"},
       "/d.blk0",
       ": damaged",
       -1},
  };
  int caseNo = 0;
  for (const FileCase& c : cases) {
    // Each case gets its own name, so files of one case do not leak into the
    // next.
    std::string name = dir_.File("c" + std::to_string(caseNo++));
    mkdir(name.c_str(), 0777);
    mkdir((name + "/devns").c_str(), 0777);
    for (const auto& f : c.files) {
      std::string path = name + f.first;
      if (f.second == "dir") {
        mkdir(path.c_str(), 0777);
      } else if (f.second == "cut") {
        WriteWords(path, {0, 3, 1, 2});
      } else if (f.second == "item") {
        // Items count from 0, so kItems is the first value that -n 8 does not allow. The first
        // transaction is in range, so the check has to read on to find the second.
        WriteXactFile(path, {{0, 1}, {2, kItems}});
      } else {
        WriteXactFile(path, good);
      }
    }
    Args args = {"-i", name, "-n", "8", "-m", "0.3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Blockminer(args);
    EXPECT_EQ(r.status, 1) << c.what;
    // Nothing but the header lines: no model was built, no file written.
    EXPECT_EQ(r.out, Header(0, 0, c.s)) << c.what;
    if (c.bad.empty() && c.message.empty()) {
      EXPECT_EQ(r.err, Err("not a regular transaction file:", name + ".blk0"))
          << c.what;
    } else {
      // For damaged files more text follows the expected part, so just the beginning is compared.
      // Counting the newlines then makes sure that a single error line was printed.
      std::string prefix = kProg + ": " + name + c.bad + c.message;
      EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0)
          << c.what << "\n" << r.err;
      EXPECT_EQ(CountOf(r.err, "\n"), 1) << c.what << "\n" << r.err;
    }
    EXPECT_FALSE(FileExists(name + "/devns/deviations.actual")) << c.what;
  }
}

TEST_F(BlockminerFiles, InputNameTooLongForTheBlockNamesIsRefused) {
  // 195 characters fit the parser's buffer, but not with ".blk0" after it.
  std::string name = "/tmp/" + std::string(190, 'q');
  // These are the three experiments that read input files. No file of this name is created, and
  // the expected error shows that the length is turned down before an attempt to open it could
  // fail.
  for (const char* d : {"0", "1", "3"}) {
    RunResult r = Blockminer({"-i", name, "-n", "8", "-m", "0.3", "-k", "1", "-d", d});
    EXPECT_EQ(r.status, 1) << d;
    EXPECT_EQ(r.err, Err("input file name too long:", name)) << d;
  }
}

// ---- the maintenance experiment --------------------------------------------

namespace {

// Blocks whose item frequencies drift, so that later blocks make new
// itemsets frequent and the updates generate candidates.
Xacts DriftBlock(int k) {
  // The seeds are 40, 41 and 42 and the item probabilities 0.25, 0.40 and 0.55 for blocks 0, 1 and
  // 2, so the data is different in each block but the same in each run.
  Xacts x = RandomXacts(40 + k, 60, kItems, 0.25 + 0.15 * k);
  // Items 5 and 6 (and 7 from block 2 on) travel together more and more.
  for (size_t t = 0; t < x.size(); t++)
    if (static_cast<int>(t % 4) < k + 1) {
      // Of the 60 transactions, block 0 takes those with t = 0, 4, 8 and so on, 15 in number;
      // block 1 takes 30 and block 2 takes 45. At support 0.3, which is 18 of 60, the planted 5
      // and 6 are too rare by themselves in block 0 and frequent enough in the later two.
      Itemset& s = x[t];
      for (int item : {5, 6, 7}) {
        if (item == 7 && k < 2) continue;
        // An item drawn at random may already be there, and a second copy would make the
        // transaction hold a duplicate.
        if (std::find(s.begin(), s.end(), item) == s.end()) s.push_back(item);
      }
      // Appending breaks the ascending order: {1,7} has become {1,7,5,6} and has to be {1,5,6,7}
      // again.
      std::sort(s.begin(), s.end());
    }
  return x;
}

// The same experiment run by the library in this process.
std::string LibraryRun(const std::string& name, int h, int a, int b,
                       double minSup, bool flag, int numBlks, bool useSample,
                       bool lazy) {
  // Standard output of the whole test process is redirected from here until the text is fetched,
  // so nothing in between may print.
  testing::internal::CaptureStdout();
  // The library writes the same fixed pair files as the program. The program run that it is
  // compared with has already released its lock when this is called.
  PairFilesLock lock;
  std::string error;
  const bool done = testBlkSequence(name.c_str(), h, a, b, kItems, minSup,
                                    flag, numBlks, useSample, lazy, &error);
  std::cout.flush();
  std::string out = testing::internal::GetCapturedStdout();
  // Checked after the capture has ended, so that a failure message reaches the test log and does
  // not vanish into the captured text.
  EXPECT_TRUE(done) << error;
  return out;
}

std::string TidListName(int blk, int item) {
  // Block 2 and item 5 give "b2.t.5" after the scratch directory. WorkDir() has to end in a slash,
  // because none is added here.
  return WorkDir() + "b" + std::to_string(blk) + ".t." +
         std::to_string(item);
}

void RemoveTidLists(int numBlks) {
  // The result of unlink is ignored, so lists that were not written do no harm.
  for (int k = 0; k < numBlks; k++)
    for (int i = 0; i < kItems; i++) unlink(TidListName(k, i).c_str());
}

class BlockminerMaintenance : public testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("N");
    for (int k = 0; k < 3; k++) {
      blocks_.push_back(DriftBlock(k));
      WriteXactFile(name_ + ".blk" + std::to_string(k), blocks_[k]);
    }
    sample_ = RandomXacts(77, 50, kItems, 0.4);
    WriteXactFile(name_ + ".sample", sample_);
    // A list left behind by an earlier run would otherwise pass for one written by the run under
    // test.
    RemoveTidLists(3);
  }
  // The lists lie in the shared scratch directory and not in dir_, so removing the temporary
  // directory would leave them there.
  void TearDown() override { RemoveTidLists(3); }

  // The TID-lists and the pair files live in the shared scratch directory.
  SampleFilesLock lock_;
  TempDir dir_;
  std::string name_;
  std::vector<Xacts> blocks_;
  Xacts sample_;
};

// A row describes one run twice: args for the program, and h to lazy for the same call into the
// library. An option left out of args needs the program's default here, such as 20, 1, 0 for the
// hash values, -1 for s and 0 for numBlks.
struct MaintenanceCase {
  const char* what;
  Args args;  // -i NAME -n 8 -m 0.3 -d 0 are added
  int h, a, b;
  bool flag;
  int numBlks;
  int s;
  bool lazy;
  // What the run must show besides matching the library.
  int updates;              // " Updates while assimilating a new block " lines
  const char* timedBlock;   // "Block N : " line, or nullptr
};

}  // namespace

TEST_F(BlockminerMaintenance, RunsMatchTheLibraryForEveryOptionMix) {
  const int sampleLen = static_cast<int>((name_ + ".sample").size());
  const int blk0Len = static_cast<int>((name_ + ".blk0").size());
  // The sample holds 50 transactions, so the line ends in "Minimum Support value 15 50", the 15
  // being 0.3 of 50 cut to an integer.
  const std::string sampleLine =
      "200 " + std::to_string(sampleLen) + " Minimum Support value " +
      std::to_string(static_cast<int>(0.3 * sample_.size())) + " " +
      std::to_string(sample_.size()) + "\n";
  const std::string blockLine = "200 " + std::to_string(blk0Len) + "\n";
  // The first input builds the model and the later blocks update it. Without a sample, three
  // blocks therefore give two updates; with one, the sample builds the model and the same blocks
  // give three. The timed block is the last one assimilated, so a single block is timed when a
  // sample comes before it and not when it builds the model itself.
  const std::vector<MaintenanceCase> cases = {
      {"three blocks", {"-k", "3"}, 20, 1, 0, false, 3, -1, false, 2,
       "Block 3 : \n"},
      {"three blocks, other hash parameters, lazy",
       {"-k", "3", "-h", "3", "-a", "2", "-b", "1", "-l", "1"}, 3, 2, 1, false,
       3, -1, true, 2, "Block 3 : \n"},
      {"one block: no update, the timer never ran", {"-k", "1", "-s", "0"}, 20,
       1, 0, false, 1, 0, false, 0, nullptr},
      {"sample and three blocks", {"-k", "3", "-s", "1"}, 20, 1, 0, false, 3, 1,
       false, 3, "Block 3 : \n"},
      {"sample and one block: the block is timed", {"-k", "1", "-s", "4"}, 20,
       1, 0, false, 1, 4, false, 1, "Block 1 : \n"},
      {"sample only", {"-s", "1"}, 20, 1, 0, false, 0, 1, false, 0, nullptr},
      {"-s 0 ignores the sample", {"-k", "2", "-s", "0"}, 20, 1, 0, false, 2, 0,
       false, 1, "Block 2 : \n"},
  };
  for (const MaintenanceCase& c : cases) {
    Args args = {"-i", name_, "-n", "8", "-m", "0.3", "-d", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Blockminer(args);
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    std::string lib = LibraryRun(name_, c.h, c.a, c.b, 0.3, c.flag, c.numBlks,
                                 c.s > 0, c.lazy);
    // The header is added to the library's text because the program prints it before it starts the
    // experiment. Both sides are masked, since two runs do not take the same time.
    EXPECT_EQ(MaskTimes(r.out), MaskTimes(Header(0, 0, c.s) + lib)) << c.what;

    EXPECT_EQ(r.out.compare(0, Header(0, 0, c.s).size(), Header(0, 0, c.s)), 0)
        << c.what;
    EXPECT_EQ(CountOf(r.out, " Updates while assimilating a new block \n"),
              c.updates)
        << c.what;
    // With its capital letter and the blank, "Block " matches neither "BlkNum" nor the "new block"
    // of the update lines, so this counts the timing line alone.
    EXPECT_EQ(CountOf(r.out, "Block "), c.timedBlock ? 1 : 0) << c.what;
    if (c.timedBlock) {
      EXPECT_NE(r.out.find(c.timedBlock), std::string::npos) << c.what;
    }
    // Values 1 and 4 both start from the sample, while -1 and 0 do not; the number itself is just
    // echoed in the header. Exactly one of sampleLine and blockLine is expected in these rows,
    // which shows what the first model was built from.
    bool usesSample = c.s > 0;
    EXPECT_EQ(r.out.find(sampleLine) != std::string::npos, usesSample)
        << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find(blockLine) != std::string::npos,
              !usesSample && c.numBlks > 0)
        << c.what;
    // Blocks count from 0 in these lines but from 1 in "Block 3 : ", so numBlks = 3 expects BlkNum
    // 0, 1 and 2. The loop goes through three blocks in each row to show that unused ones, though
    // their files exist, are not mentioned.
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(CountOf(r.out, "Space occupied by FancyTIDs for BlkNum " +
                                   std::to_string(k) + " = 0\n"),
                k < c.numBlks ? 1 : 0)
          << c.what << " block " << k;
    EXPECT_NE(r.out.find("Time for assimilating the last block Sys: "),
              std::string::npos)
        << c.what;
    // With no update the timer was never started, so its figures are known and can be compared
    // without a mask.
    if (c.updates == 0) {
      EXPECT_NE(r.out.find("Time for assimilating the last block Sys: 0 "
                           "User: 0 Total: 0 Wall: 0\n\n"),
                std::string::npos)
          << c.what;
    }
  }
}

TEST_F(BlockminerMaintenance, DriftingBlocksGenerateCandidates) {
  // The comparison above is only worth something if the updates do work.
  RunResult r = Blockminer({"-i", name_, "-n", "8", "-m", "0.3", "-k", "3", "-w",
                     "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::regex totals("Total number of new candidates = ([0-9]+)");
  // Summed over the whole run, so one update may find no candidates as long as another does.
  int sum = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), totals);
       it != std::sregex_iterator(); ++it)
    sum += std::stoi((*it)[1]);
  EXPECT_GT(sum, 0) << r.out;
}

TEST(BlockminerHash, HashSizeReachesTheModel) {
  // Item 0 pairs with each of 1..25 often enough: with one bucket the 25
  // pairs under item 0 overflow its first 20 slots; with 20 they spread.
  SampleFilesLock lock;
  TempDir dir;
  Xacts star;
  // This makes 50 transactions with item 0 in each. A pair {0,k} occurs in 2 of the 50, which is 4
  // percent and above the support of 0.03, so the 25 pairs are large. Items run from 0 to 25,
  // hence -n 26 in place of the usual 8.
  for (int k = 1; k <= 25; k++) {
    star.push_back({0, k});
    star.push_back({0, k});
  }
  std::string name = dir.File("G");
  WriteXactFile(name + ".blk0", star);
  // The same data again keeps the shares at 4 percent, so the second block leaves the same pairs
  // frequent.
  WriteXactFile(name + ".blk1", star);
  struct {
    const char* h;
    // Expected growths of the prefix node array. The row for -h 2 shows that two buckets are
    // already enough to keep the 25 pairs from overflowing.
    int growths;
  } const cases[] = {{"1", 1}, {"20", 0}, {"2", 0}};
  for (const auto& c : cases) {
    RunResult r = Blockminer({"-i", name, "-n", "26", "-m", "0.03", "-k", "2",
                              "-h", c.h});
    ASSERT_EQ(r.status, 0) << c.h << "\n" << r.err;
    EXPECT_EQ(CountOf(r.out, "Growing the prefix node array"), c.growths)
        << "-h " << c.h << "\n" << r.out;
  }
}

TEST_F(BlockminerMaintenance, FlagWritesTheTidListsOfEveryBlock) {
  struct {
    const char* w;  // nullptr: option left out
    bool writes;
  } const cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", true}};
  // The lists go to fixed names in the scratch directory, which other
  // maintenance runs write too: hold the turn until they are read.
  PairFilesLock lock;
  for (const auto& c : cases) {
    // Without this the lists of the "1" case would still be there for the "2" case, which would
    // then pass even if its run wrote nothing.
    RemoveTidLists(3);
    Args args = {"-i", name_, "-n", "8", "-m", "0.3", "-k", "3"};
    if (c.w) {
      args.push_back("-w");
      args.push_back(c.w);
    }
    std::string what = std::string("-w ") + (c.w ? c.w : "absent");
    // Started directly because this test already holds the lock that Blockminer would take.
    RunResult r = RunProgram(kProg, args);
    ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
    for (int k = 0; k < 3; k++)
      for (int i = 0; i < kItems; i++) {
        std::string list = TidListName(k, i);
        ASSERT_EQ(FileExists(list), c.writes) << what << " " << list;
        if (!c.writes) continue;
        // A list holds the positions of the transactions that contain the item, counted from 0
        // within its own block and in ascending order. An item found in transactions 0, 4 and 7
        // gives the words 0 4 7 with nothing before or after them.
        std::vector<int> want;
        for (size_t t = 0; t < blocks_[k].size(); t++) {
          const Itemset& s = blocks_[k][t];
          if (std::find(s.begin(), s.end(), i) != s.end())
            want.push_back(static_cast<int>(t));
        }
        EXPECT_EQ(ReadWords(list), want) << what << " " << list;
      }
  }
}

TEST_F(BlockminerMaintenance, ScratchDirectoryComesFromTheEnvironment) {
  PairFilesLock lock;
  TempDir scratch;
  // (Whether nothing went to /tmp is not asked here: other tests write the
  // same names there at the same time.)
  {
    // Named without the trailing slash: the lists still go inside it.
    ScopedEnv env("BLOCKMINER_WORK_DIR", scratch.path().c_str());
    RunResult r = RunProgram(
        kProg, {"-i", name_, "-n", "8", "-m", "0.3", "-k", "3", "-w", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 3; k++)
      for (int i = 0; i < kItems; i++) {
        // Built from the directory itself and not with TidListName, so the check does not lean on
        // WorkDir() reading the same variable.
        const std::string list = scratch.File(
            "b" + std::to_string(k) + ".t." + std::to_string(i));
        EXPECT_TRUE(FileExists(list)) << list;
      }
  }
  // A scratch directory that is not there stops the run, named.
  const std::string missing = scratch.File("none");
  ScopedEnv env("BLOCKMINER_WORK_DIR", missing.c_str());
  RunResult r = RunProgram(
      kProg, {"-i", name_, "-n", "8", "-m", "0.3", "-k", "3", "-w", "1"});
  EXPECT_EQ(r.status, 1);
  // The value was set without a closing slash, and the slash in the message shows that the program
  // added it before using the name.
  EXPECT_NE(r.err.find("Cannot write TID-lists into directory " + missing +
                       "/"),
            std::string::npos)
      << r.err;
}

// ---- the deviation experiments ---------------------------------------------

TEST_F(BlockminerFiles, DeviationsBetweenSamplesOfBlockZero) {
  SampleFilesLock lock;
  // Sizes are fractions of 1000000 transactions, drawn with probability
  // size / 1000000 per transaction: about 200 and 1000 of these 20000.
  const Xacts data = RandomXacts(61, 20000, kItems, 0.45);
  WriteXactFile(name_ + "/d.blk0", data);
  RunResult r = Blockminer({"-i", name_, "-n", "8", "-m", "0.3", "-d", "1", "-x", "2",
                     "-z", "3", "-f", "1", "-g", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The same draws and deviations, computed independently.
  const DeviationMeasure measure = {RELATIVE, L_INF};
  // This is the state random() has in a fresh process, so the seeds drawn here are the ones the
  // program draws, as long as they are taken in the same order.
  srandom(1);
  const int sizes[2] = {10000, 50000};
  std::vector<std::vector<double>> want(2);
  // Pieces of output that have to appear in this order. They stop at "= " because the figures are
  // checked in the result file, where they can be compared with a tolerance.
  std::vector<std::string> progress = {
      Header(1, 1, -1) + " Computing deviations 1000000 3 2\n1000000\n"};
  for (int i = 0; i < 2; i++) {
    double sum = 0;
    for (int j = 0; j < 3; j++) {
      // Two statements and not two calls inside one expression, since the order of such calls may
      // be left to the compiler and a swap would give the samples each other's seeds.
      int seed1 = static_cast<int>(random() % 10000);
      int seed2 = static_cast<int>(random() % 10000);
      Xacts s1 = RefSample(data, sizes[i], seed1, 1000000);
      Xacts s2 = RefSample(data, sizes[i], seed2, 1000000);
      // An empty sample would make the program stop, and the expected values below would then have
      // no counterpart.
      ASSERT_FALSE(s1.empty());
      ASSERT_FALSE(s2.empty());
      double d = RefDeviation(MakeRefModel(s1, kItems, 0.3),
                              MakeRefModel(s2, kItems, 0.3), measure);
      want[i].push_back(d);
      sum += d;
      progress.push_back("Deviation for sample " + std::to_string(j) +
                         " of size " + std::to_string(sizes[i]) + " = ");
    }
    // The average comes after the three deviations, which makes four expected values for each line
    // of the file.
    want[i].push_back(sum / 3);
    progress.push_back("Average deviation for size " +
                       std::to_string(sizes[i]) + " = ");
  }
  // InOrder checks the sequence of the pieces; this check adds that the header and the opening
  // line stand at the very start.
  EXPECT_EQ(r.out.compare(0, progress[0].size(), progress[0]), 0) << r.out;
  EXPECT_TRUE(InOrder(r.out, progress)) << r.out;

  // The file name carries the total, the support with six decimals and then the -f and -g values,
  // so runs with other settings would go to other files.
  std::string file =
      ReadFile(name_ + "/devns/devnsFromSamples.1000000.0.300000.1.1");
  std::istringstream lines(file);
  std::string line;
  // The first column is the size divided by 1000000, so 10000 appears as 0.01; the size and the
  // deviations follow after tabs.
  const char* fractions[2] = {"0.01\t10000\t", "0.05\t50000\t"};
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << file;
    ASSERT_EQ(line.compare(0, std::strlen(fractions[i]), fractions[i]), 0)
        << line;
    std::istringstream values(line.substr(std::strlen(fractions[i])));
    for (double w : want[i]) {
      double got;
      ASSERT_TRUE(static_cast<bool>(values >> got)) << line;
      // The tolerance is absolute up to 1 and relative above it: 0.5 may be off by 0.00001 and 200
      // by 0.002. The file holds rounded decimals, so exact equality cannot be asked for.
      EXPECT_NEAR(got, w, 1e-5 * std::max(1.0, std::fabs(w))) << line;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << file;
  // A run that succeeds removes its two sample files from the scratch directory.
  EXPECT_FALSE(FileExists(WorkDir() + "sampledFile1"));
  EXPECT_FALSE(FileExists(WorkDir() + "sampledFile2"));
}

TEST_F(BlockminerFiles, EmptySampleIsRefusedByTheModelBuilder) {
  SampleFilesLock lock;
  // One transaction, drawn with probability 0.01: this seed leaves the first
  // sample empty.
  const Xacts data = {{0, 1, 2}};
  srandom(1);
  int seed1 = static_cast<int>(random() % 10000);
  // States the condition the test rests on. If the generator gave other numbers, the sample might
  // not be empty, and the test stops here instead of failing further down for a reason that is
  // hard to see.
  ASSERT_TRUE(RefSample(data, 10000, seed1, 1000000).empty());
  WriteXactFile(name_ + "/d.blk0", data);
  // In the scratch directory, the default one or the one the environment
  // names.
  TempDir scratch;
  // The cast gives both entries the same type; a bare nullptr next to a const char* would keep the
  // loop from deducing the list's type.
  for (const char* dir : {static_cast<const char*>(nullptr),
                          scratch.path().c_str()}) {
    SCOPED_TRACE(dir != nullptr ? dir : "default scratch directory");
    ScopedEnv env("BLOCKMINER_WORK_DIR", dir);
    RunResult r = Blockminer({"-i", name_, "-n", "8", "-m", "0.3", "-d", "1",
                              "-x", "1", "-z", "1"});
    // Asked for after the environment has been set, so that it names the directory used in this
    // pass of the loop.
    std::string sample = WorkDir() + "sampledFile1";
    EXPECT_TRUE(FileExists(sample));
    // A refused run leaves its sample file behind. It is removed here because the test above
    // expects no such file in the scratch directory.
    unlink(sample.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(sample + ": holds no transaction to mine"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Deviation for sample"), std::string::npos) << r.out;
  }
}

TEST_F(BlockminerFiles, SampleCountsOutsideTheirRangeAreRefused) {
  WriteXactFile(name_ + "/d.blk0", RandomXacts(62, 100, kItems, 0.45));
  // The parser lets these numbers through, so the refusal comes from the experiment. The last row
  // gives a valid -x so that the -z value is what gets refused.
  struct {
    Args args;
    const char* message;
  } const cases[] = {
      {{"-x", "0"}, "sample sizes must be 1 to 10"},
      {{"-x", "11"}, "sample sizes must be 1 to 10"},
      {{"-x", "1", "-z", "0"}, "samples per size must be at least 1"},
  };
  for (const auto& c : cases) {
    Args args = {"-i", name_, "-n", "8", "-m", "0.3", "-d", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Blockminer(args);
    EXPECT_EQ(r.status, 1) << Describe(args);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Deviation for sample"), std::string::npos);
  }
}

TEST_F(BlockminerFiles, DeviationBetweenTwoDatasetsAppendsOneRecordPerRun) {
  const Xacts x0 = RandomXacts(90, 150, kItems, 0.45);
  const Xacts x1 = RandomXacts(91, 140, kItems, 0.45);
  const std::string b0 = name_ + "/d.blk0", b1 = name_ + "/d.blk1";
  WriteXactFile(b0, x0);
  WriteXactFile(b1, x1);
  // -d 3 and -d 4 run the same experiment; the distance settings and the
  // ignored -k and -s values reach it from the command line.
  struct {
    // Besides 3 and 4, the run with 9 ends up in this experiment as well, so its record is
    // expected in the same file.
    const char* d;
    int f, g;
    Args extra;
  } const runs[] = {{"3", 0, 0, {"-k", "5"}},
                    {"4", 1, 1, {"-s", "2"}},
                    {"9", 1, 0, {}}};
  std::vector<double> want;
  for (const auto& run : runs) {
    Args args = {"-i", name_, "-n", "8", "-m", "0.2", "-d", run.d,
                 "-f", std::to_string(run.f), "-g", std::to_string(run.g)};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    RunResult r = Blockminer(args);
    // The experiment ignores -s, but the header still prints it: 2 for the second run and -1 for
    // the others.
    int s = !run.extra.empty() && run.extra[0] == "-s" ? 2 : -1;
    ASSERT_EQ(r.status, 0) << run.d << "\n" << r.err;
    EXPECT_EQ(r.err, "") << run.d;
    // Each model reports its itemsets that have no large one-item extension
    // below them in the tree.
    EXPECT_EQ(r.out, Header(run.f, run.g, s) + b0 + "\n" + b1 + "\n" +
                         "Total number of Maximal itemsets : " +
                         std::to_string(TreeLeaves(x0, 0.2)) + "\n" +
                         "Total number of Maximal itemsets : " +
                         std::to_string(TreeLeaves(x1, 0.2)) + "\n")
        << run.d;
    const DeviationMeasure measure = {run.f ? RELATIVE : ABSOLUTE,
                                      run.g ? L_INF : L1};
    want.push_back(RefDeviation(MakeRefModel(x0, kItems, 0.2),
                                MakeRefModel(x1, kItems, 0.2), measure));
  }
  // Settings that differ must give different deviations for this test to
  // show that they reach the experiment.
  EXPECT_NE(Fmt(want[0]), Fmt(want[1]));
  // These two runs differ in -g alone, so the inequality shows the effect of the aggregation by
  // itself; the two compared before it differ in both settings.
  EXPECT_NE(Fmt(want[1]), Fmt(want[2]));

  std::string text = ReadFile(name_ + "/devns/deviations.actual");
  // The first group runs up to the last blank of its line and so takes in both file names with the
  // blank between them; the second is the deviation that follows. The third is the timer line, and
  // two empty lines close the record.
  std::regex record("([^\n]*) ([^ \n]+)\n(Time for computing Deviations Sys: "
                    "[^\n]* Wall: [^\n]*)\n\n\n");
  auto it = std::sregex_iterator(text.begin(), text.end(), record);
  // Number of characters matched so far. Each record has to begin exactly where the one before it
  // ended, and at the end the sum has to equal the size of the file. Together this rules out stray
  // text between records and a fourth record.
  size_t covered = 0;
  for (size_t i = 0; i < want.size(); i++, ++it) {
    // Checked before the iterator is used, since a file with too few records would leave nothing
    // to read from.
    ASSERT_NE(it, std::sregex_iterator()) << text;
    EXPECT_EQ(static_cast<size_t>(it->position()), covered) << text;
    covered += it->length();
    EXPECT_EQ((*it)[1], b0 + " " + b1) << text;
    EXPECT_NEAR(std::stod((*it)[2]), want[i],
                1e-5 * std::max(1.0, std::fabs(want[i])))
        << "record " << i;
  }
  EXPECT_EQ(covered, text.size()) << text;
}

#endif  // BLOCKMINER_PATH
