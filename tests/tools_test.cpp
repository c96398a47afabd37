// Tests of the two data tools, run as programs: catxform (categorical table
// to transactions) and ranktest (formatting and rank-sum tests of deviation
// results).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

#ifdef CATXFORM_PATH

// Catxform writes its value mapping to this one path, which is not among its arguments. The tests
// that do real runs therefore hold a MappingLock for their whole body; two runs at once would
// overwrite each other's mapping.
const char MAPPING[] = "/tmp/mushr.mapping";
const char USAGE_CATXFORM[] =
    "Usage: <infile> <numLines> <numAttrs> <outfile>\n";


// Takes the two counts as ints. Tests that need an argument such as '10x' or ' 10' call RunProgram
// themselves, since an int cannot carry that text.
RunResult Catxform(const std::string& in, int numLines, int numAttrs,
                   const std::string& out) {
  return RunProgram(CATXFORM_PATH, {in, std::to_string(numLines),
                                    std::to_string(numAttrs), out});
}

// One table with the exact results expected of it. Standard output is the echo of the records with
// blanks removed, a line end, the number of values of each attribute and the number of whole
// records. That extra line end shows as an empty line unless the echo stops in a partial record,
// as in 'q,z' followed directly by '3 3 2'.
struct XformCase {
  const char* name;
  const char* input;
  int numLines;
  int numAttrs;
  const char* stdoutText;
  // Each record is tid, item count, items and -1. For the three records the second attribute
  // numbers x as 0 and b as 1, and the third goes on with s as 2 and y as 3, so 'e,x,s' becomes 0,
  // 2, 0, 2, -1. The first attribute, the class, gives no item.
  std::vector<int> words;  // the transaction file
};

TEST(CatxformTest, WritesTransactionsAndEcho) {
  // A partial last record is neither counted nor written, yet its values take numbers. In
  // 'trailing partial record' z is the third value of attribute 1 after x and b, so attribute 2
  // starts at 3 and s is item 3; without z it would be 2. An attribute that has no value at all is
  // printed with the count 1.
  const std::vector<XformCase> cases = {
      {"three records", "e,x,s\np,x,y\ne,b,s\n", 10, 3,
       "e,x,s\np,x,y\ne,b,s\n\n2 2 2 \nNumTuples :3\n",
       {0, 2, 0, 2, -1, 1, 2, 0, 3, -1, 2, 2, 1, 2, -1}},
      {"no final newline", "e,x,s\np,x,y\ne,b,s", 10, 3,
       "e,x,s\np,x,y\ne,b,s\n\n2 2 2 \nNumTuples :3\n",
       {0, 2, 0, 2, -1, 1, 2, 0, 3, -1, 2, 2, 1, 2, -1}},
      {"two records on one line", "e,x,s p,x,y\n", 10, 3,
       "e,x,s\np,x,y\n\n2 1 2 \nNumTuples :2\n",
       {0, 2, 0, 1, -1, 1, 2, 0, 2, -1}},
      {"CRLF, tabs and blanks inside records", "e, x ,s\r\n\tp,x,\ty\r\n", 10,
       3, "e,x,s\np,x,y\n\n2 1 2 \nNumTuples :2\n",
       {0, 2, 0, 1, -1, 1, 2, 0, 2, -1}},
      {"trailing partial record", "e,x,s\np,b,y\nq,z", 10, 3,
       "e,x,s\np,b,y\nq,z\n3 3 2 \nNumTuples :2\n",
       {0, 2, 0, 3, -1, 1, 2, 1, 4, -1}},
      {"partial record cut after a separator", "e,x,s\np,", 10, 3,
       "e,x,s\np,\n2 1 1 \nNumTuples :1\n", {0, 2, 0, 1, -1}},
      {"one attribute: transactions without items", "a\nb\na\n", 10, 1,
       "a\nb\na\n\n2 \nNumTuples :3\n", {0, 0, -1, 1, 0, -1, 2, 0, -1}},
      {"two attributes", "a;1\nb;2\nc;1\n", 10, 2,
       "a;1\nb;2\nc;1\n\n3 2 \nNumTuples :3\n",
       {0, 1, 0, -1, 1, 1, 1, -1, 2, 1, 0, -1}},
      {"empty input", "", 10, 3, "\n1 1 1 \nNumTuples :0\n", {}},
      {"only blanks", "  \n\n \t", 10, 2, "\n1 1 \nNumTuples :0\n", {}},
      {"numLines - 1 distinct values fit", "a,x\na,y\na,z\n", 4, 2,
       "a,x\na,y\na,z\n\n1 3 \nNumTuples :3\n",
       {0, 1, 0, -1, 1, 1, 1, -1, 2, 1, 2, -1}},
  };
  MappingLock lock;
  TempDir dir;
  // The cases share one input and one output name, so each run must replace what the case before
  // it left. 'empty input' expects no words although 'two attributes' has just written twelve to
  // the same file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File("in.txt"), out = dir.File("out.bin");
    WriteFile(in, c.input);
    RunResult r = Catxform(in, c.numLines, c.numAttrs, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.stdoutText);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(FileExists(out));
    EXPECT_EQ(ReadWords(out), c.words);
  }
}

// An input that cannot be opened gives the result of an empty one: status 0, an output file
// without words, and a count line with 1 for each of the four attributes.
TEST(CatxformTest, MissingInputReadsAsEmpty) {
  MappingLock lock;
  TempDir dir;
  const std::string out = dir.File("out.bin");
  RunResult r = Catxform(dir.File("absent.txt"), 10, 4, out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n1 1 1 1 \nNumTuples :0\n");
  EXPECT_TRUE(FileExists(out));
  EXPECT_TRUE(ReadWords(out).empty());
}

TEST(CatxformTest, TooFewArgumentsPrintUsage) {
  // Four arguments are needed, so the lists hold none to three. The usage text is expected on
  // standard output, while the status still tells of the failure.
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"in"}, {"in", "10"}, {"in", "10", "3"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    RunResult r = RunProgram(CATXFORM_PATH, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, USAGE_CATXFORM);
  }
}

// The counts are text here, so that a case can pass 'abc' or a value such as '2000000000'
// unchanged. errParts are fragments; the full wording of the argument refusals is fixed in
// ArgumentsReadAsAtoiWithExactMessages.
struct RefusedCase {
  const char* name;
  const char* input;
  const char* numLines;
  const char* numAttrs;
  std::vector<const char*> errParts;  // all must appear on standard error
};

// Refused runs write no transaction file.
TEST(CatxformTest, RefusesBadArgumentsAndOverflow) {
  // An attribute may have at most numLines - 1 distinct values. With numLines 3, s and y fit and z
  // is one too many, so attribute 2 is refused. The class column is under the same limit, and
  // numLines 1 leaves room for no value. The accepted side of the limit, three values with
  // numLines 4, is in WritesTransactionsAndEcho.
  const std::vector<RefusedCase> cases = {
      {"attribute 2 has numLines distinct values", "e,x,s\np,x,y\ne,b,z\n",
       "3", "3", {"attribute 2", "numLines 3", "at most 2"}},
      {"class attribute overflows too", "a,x\nb,x\nc,x\n", "3", "2",
       {"attribute 0", "at most 2"}},
      {"numLines 1 holds no value", "a,x\n", "1", "2",
       {"attribute 0", "at most 0"}},
      {"numAttrs 0", "a,x\n", "10", "0", {"numAttrs", "'0'"}},
      {"numAttrs not a number", "a,x\n", "10", "abc", {"numAttrs", "'abc'"}},
      {"negative numAttrs", "a,x\n", "10", "-2", {"numAttrs"}},
      {"huge numAttrs", "a,x\n", "10", "2000000000", {"numAttrs"}},
      {"numLines 0", "a,x\n", "0", "2", {"numLines", "'0'"}},
  };
  MappingLock lock;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File("in.txt"), out = dir.File("out.bin");
    WriteFile(in, c.input);
    RunResult r = RunProgram(CATXFORM_PATH, {in, c.numLines, c.numAttrs, out});
    EXPECT_EQ(r.status, 1);
    for (const char* part : c.errParts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
    // All cases are refusals and dir is new in this test, so the file must still be absent after
    // each of them without an unlink in between.
    EXPECT_FALSE(FileExists(out));
  }
}

// The command line as it has always been read: four positional arguments,
// the two numbers read as atoi reads them (a numeric prefix, blanks and a
// sign; anything else is 0), later arguments ignored; each refusal is one
// exact line, numLines checked before numAttrs.
TEST(CatxformTest, ArgumentsReadAsAtoiWithExactMessages) {
  struct ArgCase {
    const char* name;
    std::vector<std::string> numbers;  // numLines, numAttrs
    std::vector<std::string> extra;    // after the output file
    int status;
    std::string err;
  };
  const std::string echo = "e,x,s\np,x,y\ne,b,s\n\n2 2 2 \nNumTuples :3\n";
  // A refusal quotes the argument as it was typed and not the number read from it: 'abc' and '-0'
  // both read as 0 but are reported as given. 1048577 is the first numAttrs above the bound. With
  // '-5' and '0' both numbers are bad, and the single numLines message shows which check comes
  // first.
  const std::vector<ArgCase> cases = {
      {"numeric prefixes", {"10x", "3y"}, {}, 0, ""},
      {"leading blanks and a sign", {" 10", "+3"}, {}, 0, ""},
      {"later arguments are ignored", {"10", "3"}, {"extra", "-q"}, 0, ""},
      {"numLines 0", {"0", "3"}, {}, 1,
       "catxform: numLines must be at least 1, got '0'\n"},
      {"numLines text reads as 0", {"abc", "3"}, {}, 1,
       "catxform: numLines must be at least 1, got 'abc'\n"},
      {"numLines -0", {"-0", "3"}, {}, 1,
       "catxform: numLines must be at least 1, got '-0'\n"},
      {"numLines checked before numAttrs", {"-5", "0"}, {}, 1,
       "catxform: numLines must be at least 1, got '-5'\n"},
      {"numAttrs 0", {"10", "0"}, {}, 1,
       "catxform: numAttrs must be between 1 and 1048576, got '0'\n"},
      {"numAttrs text", {"10", "x"}, {}, 1,
       "catxform: numAttrs must be between 1 and 1048576, got 'x'\n"},
      {"numAttrs above the bound", {"10", "1048577"}, {}, 1,
       "catxform: numAttrs must be between 1 and 1048576, got '1048577'\n"},
  };
  MappingLock lock;
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.bin");
  WriteFile(in, "e,x,s\np,x,y\ne,b,s\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepted and refused cases share one output path. Without this, the file from an earlier
    // accepted run would still be there when a refused case checks that none exists.
    unlink(out.c_str());
    std::vector<std::string> args = {in, c.numbers[0], c.numbers[1], out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = RunProgram(CATXFORM_PATH, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // A refusal leaves standard output empty, so the arguments have to be checked before the first
    // record is echoed.
    EXPECT_EQ(r.out, c.status == 0 ? echo : "");
    EXPECT_EQ(FileExists(out), c.status == 0);
  }
}

TEST(CatxformTest, OutputProblemsAreReported) {
  MappingLock lock;
  TempDir dir;
  const std::string in = dir.File("in.txt");
  WriteFile(in, "e,x,s\np,x,y\n");
  // The two cases fail at different moments. The missing directory already fails when the file is
  // opened, while /dev/full on Linux opens normally and fails its writes with 'no space left', so
  // errors of writing or closing must be noticed as well.
  struct {
    const char* name;
    std::string out;
  } cases[] = {
      {"directory missing", dir.File("no/such/dir/out.bin")},
      {"device full", "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Catxform(in, 10, 3, c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.out), std::string::npos) << r.err;
    // The tuple count is the last line of a good run, so it must not appear when the transactions
    // could not be stored. Whether records were echoed before the failure is left open.
    EXPECT_EQ(r.out.find("NumTuples"), std::string::npos);
  }
}

TEST(CatxformTest, OutputFileThatIsTheInputIsRefused) {
  MappingLock lock;
  TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string content = "e,x,s\np,x,y\n";
  WriteFile(in, content);
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
  // The second round names the input through the symbolic link: the two paths differ as text but
  // lead to the same file, so comparing path strings would not be enough. The message must hold
  // the path that was passed, link.txt in that round.
  for (const std::string& out : {in, link}) {
    SCOPED_TRACE(out);
    RunResult r = Catxform(in, 10, 3, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    // Opening the output with truncation would already have emptied the input, so the refusal has
    // to come before that.
    EXPECT_EQ(ReadFile(in), content);
  }
}

TEST(CatxformTest, FilesAreCreatedWithMode0664) {
  MappingLock lock;
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.bin");
  WriteFile(in, "e,x\n");
  unlink(MAPPING);  // the mode applies only when the file is created
  RunResult r;
  {
    // A program inherits the umask of the process that starts it, and with 022 a file requested as
    // 0664 would come out as 0644. The inner block limits the cleared mask to this one run.
    ClearedUmask cleared;
    r = Catxform(in, 10, 2, out);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  // lstat looks at the entry itself, so a symbolic link at this path would not pass with the mode
  // of its target.
  ASSERT_EQ(lstat(MAPPING, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// A section of the mapping gives the attribute's index and the number of its first item, then its
// values with their index inside the attribute. The item number is the sum of both: under '
// Attribute 2 2' the line for y has index 1, so y is item 3. Attributes 0 and 1 both start at 0
// because the class takes no item numbers.
struct MappingCase {
  const char* name;
  const char* input;
  int numLines;
  int numAttrs;
  const char* mapping;
};

// Every check of the mapping file lives in this one test, which reads the
// file right after each run.
TEST(CatxformTest, MappingFile) {
  // An attribute without values still takes up one number, so for the empty input the four
  // sections start at 0, 0, 1 and 2. This agrees with the count of 1 that standard output shows
  // for such attributes.
  const std::vector<MappingCase> cases = {
      {"three records", "e,x,s\np,x,y\ne,b,s\n", 10, 3,
       " Attribute 0 0\n0\te\n1\tp\n\n"
       " Attribute 1 0\n0\tx\n1\tb\n\n"
       " Attribute 2 2\n0\ts\n1\ty\n\n"},
      {"partial record values are listed", "e,x,s\np,b,y\nq,z", 10, 3,
       " Attribute 0 0\n0\te\n1\tp\n2\tq\n\n"
       " Attribute 1 0\n0\tx\n1\tb\n2\tz\n\n"
       " Attribute 2 3\n0\ts\n1\ty\n\n"},
      {"empty input: headers only", "", 10, 4,
       " Attribute 0 0\n\n Attribute 1 0\n\n Attribute 2 1\n\n"
       " Attribute 3 2\n\n"},
      {"one attribute", "a\nb\na\n", 10, 1, " Attribute 0 0\n0\ta\n1\tb\n\n"},
  };
  MappingLock lock;
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(in, c.input);
    RunResult r = Catxform(in, c.numLines, c.numAttrs, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(MAPPING), c.mapping);
  }

  {
    SCOPED_TRACE("an overflow leaves the mapping file alone");
    WriteFile(MAPPING, "earlier mapping\n");
    // x, y and z are one value more than numLines 3 allows. The earlier text would be lost if the
    // mapping were opened for writing before the whole table was known to fit.
    WriteFile(in, "a,x\na,y\na,z\n");
    RunResult r = Catxform(in, 3, 2, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(MAPPING), "earlier mapping\n");
  }

  {
    SCOPED_TRACE("a symbolic link at the mapping path is refused");
    const std::string target = dir.File("target.txt");
    WriteFile(target, "keep me\n");
    // The runs above left a regular file here, and symlink fails when its path already exists.
    unlink(MAPPING);
    ASSERT_EQ(symlink(target.c_str(), MAPPING), 0);
    // Also left by the runs above; it is removed so that its absence at the end can be put down to
    // this run.
    unlink(out.c_str());
    WriteFile(in, "e,x,s\n");
    RunResult r = Catxform(in, 10, 3, out);
    unlink(MAPPING);  // remove the link before any check can stop the test
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(MAPPING), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(target), "keep me\n");
    EXPECT_FALSE(FileExists(out));
  }
}

TEST(CatxformTest, MushroomTable) {
  if (!HaveSharedData() ||
      !FileExists(SharedDataPath("agaricus-lepiota.data"))) {
    GTEST_SKIP() << "shared data absent";
  }
  MappingLock lock;
  TempDir dir;
  const std::string out = dir.File("mushroom.bin");
  // The table has 23 columns, the class and 22 attributes, so each record gives 22 items and takes
  // 25 words with its tid, count and terminator. numLines 20 admits up to 19 different values in a
  // column.
  RunResult r = Catxform(SharedDataPath("agaricus-lepiota.data"), 20, 23, out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("NumTuples :8124\n"), std::string::npos);
  Xacts xacts = ReadXactFile(out);
  ASSERT_EQ(xacts.size(), 8124u);
  EXPECT_EQ(ReadWords(out).size(), 8124u * 25);
  // mushroom.dat numbers the same (column, value) pairs in the same order
  // from 1, with the two class values first: its ids past the class are ours
  // plus 3.
  Xacts recoded = ReadTextXacts(SharedDataPath("mushroom.dat"));
  ASSERT_EQ(recoded.size(), 8124u);
  for (size_t t = 0; t < xacts.size(); ++t) {
    ASSERT_EQ(xacts[t].size(), 22u) << "transaction " << t;
    for (size_t k = 1; k < xacts[t].size(); ++k) {
      ASSERT_LT(xacts[t][k - 1], xacts[t][k]) << "transaction " << t;
    }
    // The first id of a recoded transaction is its class, which our transactions leave out. The
    // class uses up ids 1 and 2 there, so id 3 corresponds to our item 0.
    Itemset expected(recoded[t].begin() + 1, recoded[t].end());
    for (int& id : expected) id -= 3;
    ASSERT_EQ(xacts[t], expected) << "transaction " << t;
  }
}

#endif  // CATXFORM_PATH

#ifdef RANKTEST_PATH

const char USAGE_RANKTEST[] =
    "Usage: ranktest <numSamples> <sampleSz> <inputfile> <outputfile> "
    "<option=[1:format, 2:ranktestTest]>, [precision]\n";

// An input record is a fraction, a data size, sampleSz sample values and an average. The counts
// and the option are kept as text because they go to the program unchanged.
struct RankCase {
  const char* name;
  const char* input;
  const char* numSamples;
  const char* sampleSz;
  const char* option;
  const char* stdoutText;
};

TEST(RanktestTest, RankSumStatistics) {
  // Each record is compared with the next. The first number counts the value pairs in which the
  // later record is strictly greater, the second is n*n/2, the third their difference over
  // sqrt(n*n*(2n+1)/12). For 1 2 3 against 4 5 6 this gives 9, 4.5 and 4.5 / sqrt(5.25) = 1.96396.
  // Ties add nothing: 4 5 6 against itself counts 3, so -1.5 / 2.29129 = -0.654654. Three records
  // give the pairs 0 1 and 1 2, but not 0 2.
  const std::vector<RankCase> cases = {
      {"rows 1 2 3 and 4 5 6", "0.1 10 1 2 3 2\n0.2 20 4 5 6 5\n", "2", "3",
       "2", "2 3\n 9 : 4.5 1.96396\n0 1 : 1.96396\n"},
      {"reversed rows", "0.1 10 4 5 6 5\n0.2 20 1 2 3 2\n", "2", "3", "2",
       "2 3\n 0 : 4.5 -1.96396\n0 1 : -1.96396\n"},
      {"equal rows: ties count nothing", "0.1 10 2 2 2\n0.2 20 2 2 2\n", "2",
       "2", "2", "2 2\n 0 : 2 -1.54919\n0 1 : -1.54919\n"},
      {"three rows give two pairs",
       "0.1 10 1 2 3 2\n0.2 20 4 5 6 5\n0.3 30 4 5 6 5\n", "3", "3", "2",
       "3 3\n 9 : 4.5 1.96396\n0 1 : 1.96396\n"
       " 3 : 4.5 -0.654654\n1 2 : -0.654654\n"},
      {"one row: only the first line", "0.1 10 1 2 3 2\n", "1", "3", "2",
       "1 3\n"},
      {"records beyond numSamples are not read",
       "0.1 10 1 2 3 2\n0.2 20 4 5 6 5\ngarbage\n", "2", "3", "2",
       "2 3\n 9 : 4.5 1.96396\n0 1 : 1.96396\n"},
      {"line ends do not delimit records", "0.1\n10 1\n2 3 2 0.2 20 4 5 6 5",
       "2", "3", "2", "2 3\n 9 : 4.5 1.96396\n0 1 : 1.96396\n"},
      {"other option: only the first pass", "0.1 10 1 2 3 2\n0.2 20 4 5 6 5\n",
       "2", "3", "7", "2 3\n"},
  };
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(in, c.input);
    RunResult r = RunProgram(RANKTEST_PATH,
                             {c.numSamples, c.sampleSz, in, out, c.option});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.stdoutText);
    EXPECT_FALSE(FileExists(out));  // named, but written only by option 1
  }
}

struct FormatCase {
  const char* name;
  const char* input;
  const char* numSamples;
  const char* sampleSz;
  const char* precision;
  const char* output;
};

TEST(RanktestTest, FormatsRecords) {
  // The precision is the number of digits after the point for the fraction, the sample values and
  // the average; the data size stays an integer. With precision 0, 0.6 and 1.4 both become 1 and
  // 1.95 becomes 2. The output has one line per record, however the input was broken into lines.
  const std::vector<FormatCase> cases = {
      {"precision 2", "0.1 1000 0.05 0.07 0.06\n", "1", "2", "2",
       "0.10 1000 0.05 0.07 0.06\n"},
      {"precision 0 rounds", "0.6 1000 1.4 2.6 1.95\n", "1", "2", "0",
       "1 1000 1 3 2\n"},
      {"precision 4, two records over odd line breaks",
       "0.1 1000 0.051234\n 0.07 0.06 0.2\n2000 0.5 0.25 0.375\n", "2", "2",
       "4", "0.1000 1000 0.0512 0.0700 0.0600\n"
            "0.2000 2000 0.5000 0.2500 0.3750\n"},
      {"exponent input", "1e-1 1000 5e-2 7E-2 6e-2\n", "1", "2", "3",
       "0.100 1000 0.050 0.070 0.060\n"},
  };
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(in, c.input);
    RunResult r = RunProgram(RANKTEST_PATH, {c.numSamples, c.sampleSz, in,
                                             out, "1", c.precision});
    EXPECT_EQ(r.status, 0) << r.err;
    // The formatted records go to the output file; standard output gets just the line with the two
    // counts.
    EXPECT_EQ(r.out, std::string(c.numSamples) + " " + c.sampleSz + "\n");
    EXPECT_EQ(ReadFile(out), c.output);
  }
}

TEST(RanktestTest, OutputFileIsCreatedWithMode0664) {
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  WriteFile(in, "0.1 1000 0.05 0.07 0.06\n");
  RunResult r;
  {
    ClearedUmask cleared;
    // Option 1 is used because it is the pass that writes the output file; the umask is cleared
    // for the same reason as in the catxform test.
    r = RunProgram(RANKTEST_PATH, {"1", "2", in, out, "1", "2"});
  }
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST(RanktestTest, UsageWhenArgumentsAreMissing) {
  // Five arguments are enough for option 2, as RankSumStatistics shows. The last list has five as
  // well and is still refused, since the number needed depends on the option.
  const std::vector<std::vector<std::string>> argLists = {
      {},
      {"2"},
      {"2", "3"},
      {"2", "3", "in"},
      {"2", "3", "in", "out"},
      {"2", "3", "in", "out", "1"},  // option 1 needs a precision
  };
  for (const auto& args : argLists) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    RunResult r = RunProgram(RANKTEST_PATH, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, USAGE_RANKTEST);
  }
}

// The command line as it has always been read: the numbers as atoi reads
// them, arguments after the ones used ignored, and the checks in their
// order (precision, numSamples, sampleSz), each refusal one exact line.
TEST(RanktestTest, ArgumentsReadAsAtoiWithExactMessages) {
  struct ArgCase {
    const char* name;
    std::vector<std::string> args;  // with "IN" and "OUT" for the files
    int status;
    std::string out;
    std::string err;
  };
  const std::string test = "2 3\n 9 : 4.5 1.96396\n0 1 : 1.96396\n";
  // Text reads as 0, and what follows depends on the argument: numSamples 0 is accepted and prints
  // '0 3', option 0 selects neither pass, precision 0 is valid, but sampleSz 0 is refused. The
  // case with '-1', '0' and '-2' has three bad values, and the one message expected is that of the
  // precision.
  const std::vector<ArgCase> cases = {
      {"numeric prefixes", {"2x", "3y", "IN", "OUT", "2"}, 0, test, ""},
      {"leading blanks and a sign", {" 2", "+3", "IN", "OUT", "2"}, 0, test,
       ""},
      {"later arguments are ignored",
       {"2", "3", "IN", "OUT", "2", "extra", "-q"}, 0, test, ""},
      {"numSamples text reads as 0", {"abc", "3", "IN", "OUT", "2"}, 0,
       "0 3\n", ""},
      {"option text reads as 0: neither pass", {"2", "3", "IN", "OUT", "x"},
       0, "2 3\n", ""},
      {"precision text reads as 0", {"2", "3", "IN", "OUT", "1", "x"}, 0,
       "2 3\n", ""},
      {"negative numSamples", {"-1", "3", "IN", "OUT", "2"}, 1, "",
       "ranktest: numSamples must not be negative, got '-1'\n"},
      {"sampleSz 0", {"2", "0", "IN", "OUT", "2"}, 1, "",
       "ranktest: sampleSz must be at least 1, got '0'\n"},
      {"sampleSz text", {"2", "abc", "IN", "OUT", "2"}, 1, "",
       "ranktest: sampleSz must be at least 1, got 'abc'\n"},
      {"negative precision", {"2", "3", "IN", "OUT", "1", "-1"}, 1, "",
       "ranktest: precision must not be negative, got '-1'\n"},
      {"precision is checked first", {"-1", "0", "IN", "OUT", "1", "-2"}, 1,
       "", "ranktest: precision must not be negative, got '-2'\n"},
      {"precision past a double's digits", {"2", "3", "IN", "OUT", "1",
                                             "2000000000"},
       1, "", "ranktest: precision must be at most 1074, got '2000000000'\n"},
      {"numSamples before sampleSz", {"-1", "0", "IN", "OUT", "2"}, 1, "",
       "ranktest: numSamples must not be negative, got '-1'\n"},
  };
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  WriteFile(in, "0.1 10 1 2 3 2\n0.2 20 4 5 6 5\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // The paths are known only at run time, so the table holds the words IN and OUT. They are
    // replaced in a copy, because the cases are const.
    for (std::string& a : args) {
      if (a == "IN") a = in;
      if (a == "OUT") a = out;
    }
    RunResult r = RunProgram(RANKTEST_PATH, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Records and sample values are both counted from 1 in the messages: in '0.1 10 1 x2 1.5' the
// fault is sample value 2 of record 1.
struct BadInputCase {
  const char* name;
  const char* input;  // nullptr: the input file does not exist
  const char* numSamples;
  const char* sampleSz;
  std::vector<const char*> errParts;  // besides the input file's name
};

TEST(RanktestTest, RefusesUnreadableInput) {
  // Fields of the file are read more strictly than the command line. '1.5x' is malformed here,
  // while the argument '3y' passes as 3, and a data size of 10.5 is not cut to 10. nan is refused
  // although strtod would accept it.
  const std::vector<BadInputCase> cases = {
      {"missing input file", nullptr, "2", "2", {"cannot open"}},
      {"empty file", "", "1", "2", {"record 1", "missing"}},
      {"fewer records than numSamples", "0.1 10 1 2 1.5\n0.2 20 3 4 3.5\n",
       "3", "2", {"record 3", "missing"}},
      {"record cut short", "0.1 10 1 2 1.5\n0.2 20 3\n", "2", "2",
       {"record 2", "incomplete", "sample value 2"}},
      {"average missing", "0.1 10 1 2 1.5\n0.2 20 3 4\n", "2", "2",
       {"record 2", "incomplete", "avg"}},
      {"malformed sample value", "0.1 10 1 x2 1.5\n", "1", "2",
       {"record 1", "malformed", "sample value 2", "'x2'"}},
      {"malformed fraction", "0.1 10 1 2 1.5\nabc 20 3 4 3.5\n", "2", "2",
       {"record 2", "malformed", "sampleFrac", "'abc'"}},
      {"dataSize not an integer", "0.1 10.5 1 2 1.5\n", "1", "2",
       {"record 1", "malformed", "dataSize", "'10.5'"}},
      {"number glued to text", "0.1 10 1 2 1.5x\n", "1", "2",
       {"record 1", "malformed", "avg"}},
      {"not a finite number", "0.1 10 nan 2 1.5\n", "1", "2",
       {"record 1", "malformed", "sample value 1"}},
  };
  TempDir dir;
  const std::string in = dir.File("in.txt");
  for (const auto& c : cases) {
    // Both passes must refuse the same input in the same way. Option 2 gets the precision too and
    // ignores it as a later argument.
    for (const char* option : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.name) + ", option " + option);
      // Removes the file of the round before, so that the case with a null input really meets a
      // missing file.
      unlink(in.c_str());
      if (c.input != nullptr) WriteFile(in, c.input);
      const std::string out = dir.File("out.txt");
      RunResult r = RunProgram(
          RANKTEST_PATH, {c.numSamples, c.sampleSz, in, out, option, "2"});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(in), std::string::npos) << r.err;
      for (const char* part : c.errParts) {
        EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
      }
      // The statistics lines contain this separator. When three records are asked for and two are
      // there, the first pair could be computed, yet nothing of it may be printed: the input has
      // to be read to its end before results go out.
      EXPECT_EQ(r.out.find(" : "), std::string::npos);  // no statistics
      EXPECT_FALSE(FileExists(out));
    }
  }
}

TEST(RanktestTest, RefusesBadArgumentsAndOutput) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  WriteFile(in, "0.1 1000 0.05 0.07 0.06\n");
  struct {
    const char* name;
    std::vector<std::string> args;
    const char* errPart;
  } cases[] = {
      {"sampleSz 0", {"1", "0", in, dir.File("o"), "2"}, "sampleSz"},
      {"negative numSamples", {"-1", "2", in, dir.File("o"), "2"},
       "numSamples"},
      {"negative precision", {"1", "2", in, dir.File("o"), "1", "-1"},
       "precision"},
      {"output directory missing",
       {"1", "2", in, dir.File("no/dir/o"), "1", "2"}, "no/dir/o"},
      {"output device full", {"1", "2", in, "/dev/full", "1", "2"},
       "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(RANKTEST_PATH, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  // One check serves all cases: the refused arguments must not create o, and the two output
  // failures use other paths.
  EXPECT_FALSE(FileExists(dir.File("o")));
}

#endif  // RANKTEST_PATH

}  // namespace
