// Bad input fed to every program: damaged or missing transaction files,
// malformed text tables, bad option values and over-long names, and outputs
// that cannot be written. Each run must end with a clear message on standard
// error and a non-zero status, never with a crash or a sanitizer report.
//
// The tests run as root, so a file without read permission is still
// readable; a directory and a FIFO stand in for unreadable inputs.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"
#include "trans_utils.h"

namespace {

// UndefinedBehaviorSanitizer lines carry "runtime error" rather than a tool name, so that phrase
// is searched for beside the two names. A program message that used the same phrase would be
// counted as a sanitizer report too.
bool HasSanitizerReport(const std::string& err) {
  return err.find("AddressSanitizer") != std::string::npos ||
         err.find("LeakSanitizer") != std::string::npos ||
         err.find("runtime error") != std::string::npos;
}

// The match is on exact, case-sensitive text, so rewording a program's message breaks the tests
// that quote it. An empty part matches everything.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Status 1, every part on standard error, no sanitizer report.
void ExpectRefused(const RunResult& r, const std::vector<std::string>& parts) {
  // The status alone cannot tell a refusal from a crash: AddressSanitizer by default also ends a
  // process with status 1. That is why the text of standard error is searched as well.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(HasSanitizerReport(r.err)) << r.err;
  // The parts are looked up independently, so their order in the message does not matter. An empty
  // list leaves just the status and sanitizer checks.
  for (const std::string& part : parts)
    EXPECT_TRUE(Contains(r.err, part)) << "missing '" << part << "' in: "
                                       << r.err;
}

// Copies the in-memory form of the ints, so the files use this machine's int size and byte order.
// Four-byte ints are assumed by the byte counts quoted below.
std::string Bytes(const std::vector<int>& words) {
  return std::string(reinterpret_cast<const char*>(words.data()),
                     words.size() * sizeof(int));
}

// Four transactions over items 0..9: 3 + 2 + 4 + 1 items.
std::vector<int> GoodWords() {
  // Each record is an id, an item count, that many strictly increasing items and a closing -1. The
  // 22 words make 88 bytes. CutPoints hard-codes the lengths of the last two records, 7 and 4
  // words, so a change to those records must be made there too.
  return {0, 3, 1, 2, 3, -1, 1, 2, 2, 3, -1,
          2, 4, 0, 4, 5, 9, -1, 3, 1, 7, -1};
}

// Damaged transaction files, all refused for num_items 10.
struct BadXactFile {
  // Used in the trace of a failing case, not compared with anything a program prints.
  std::string name;
  std::string bytes;
  // Text the program must print for this damage. It also acts as a filter: a message that mentions
  // num_items marks a case that is skipped for xact stats.
  std::string message;
};

// The file of GoodWords cut at byte cut, for every cut inside its last two
// records that is not a record boundary.
std::vector<size_t> CutPoints() {
  // With 88 bytes in all, lastTwo is 44 and lastStart is 72, so the last two records begin at
  // bytes 44 and 72.
  const size_t size = GoodWords().size() * sizeof(int);
  const size_t lastTwo = (7 + 4) * sizeof(int);
  const size_t lastStart = size - 4 * sizeof(int);
  std::vector<size_t> cuts;
  // Runs over 45..87 and leaves out 72, which gives 42 cuts. Cutting at 44 or 72 would leave whole
  // records, that is a shorter but valid file, and cutting at 88 would remove nothing; a refusal
  // expected at one of those would be wrong.
  for (size_t cut = size - lastTwo + 1; cut < size; cut++)
    if (cut != lastStart) cuts.push_back(cut);
  return cuts;
}

// Every program checks its input with ValidateXactFile and reads it with the
// transaction reader: both see every cut here; the programs see a sample.
TEST(TruncatedFiles, EveryCutIsRefusedByTheCheckAndTheReader) {
  // The check and the reader are called directly in this process, without starting a program, so
  // trying all 42 cuts stays cheap. Both must name the path in their message.
  const std::string good = Bytes(GoodWords());
  TempDir dir;
  const std::string path = dir.File("x");
  for (size_t cut : CutPoints()) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    WriteFile(path, good.substr(0, cut));
    char message[512];
    // The limit of 10 fits the items of GoodWords, whose largest is 9, so the refusal can come
    // only from the cut and not from an item out of range.
    EXPECT_EQ(ValidateXactFile(path.c_str(), 10, message, sizeof(message)),
              -1);
    EXPECT_TRUE(Contains(message, path) && Contains(message, "damaged"))
        << message;
    XactScan scan(path.c_str());
    // The records before the cut are intact and may be returned first. Next() returning false ends
    // the loop both at a normal end and on damage, so the outcome has to be asked for separately
    // with Failed().
    while (scan.Next()) {
    }
    EXPECT_TRUE(scan.Failed());
    EXPECT_TRUE(Contains(scan.Error(), path + ": damaged transaction file"))
        << scan.Error();
  }
}

std::vector<BadXactFile> BadXactFiles() {
  // The record is complete: the items 0..255999 are in order and the terminator is present. Its
  // length is therefore the one reason left to refuse it, provided the length is looked at before
  // the items are compared with num_items.
  std::vector<int> tooLong = {0, 256000};  // 1024012 bytes: past the buffer
  tooLong.resize(256000 + 2, 0);
  for (int i = 0; i < 256000; i++) tooLong[i + 2] = i;
  tooLong.push_back(-1);
  // Each entry breaks one rule, so its message shows which check fired. With num_items 10 the
  // valid items are 0..9, which makes 10 the smallest one refused. A count of 50 with two words
  // behind it runs past the file, while INT_MAX is expected to be stopped by the buffer limit
  // instead. In the missing-terminator entry a 7 stands where -1 belongs, and the two stray bytes
  // are too few for even one int.
  std::vector<BadXactFile> files = {
      {"negative item count", Bytes({0, -2, -1}), "negative item count"},
      {"count runs past the file", Bytes({0, 50, 1, -1}),
       "runs past the end"},
      {"count of INT_MAX", Bytes({0, INT_MAX, 1, -1}),
       "longer than the read buffer"},
      {"record longer than the read buffer", Bytes(tooLong),
       "longer than the read buffer"},
      {"items not sorted", Bytes({0, 3, 2, 3, 1, -1}),
       "not strictly increasing"},
      {"item repeated", Bytes({0, 2, 4, 4, -1}), "not strictly increasing"},
      {"item equal to num_items", Bytes({0, 2, 1, 10, -1}),
       "not below num_items"},
      {"item far beyond num_items", Bytes({0, 1, 2000000000, -1}),
       "not below num_items"},
      {"negative item", Bytes({0, 2, -5, 1, -1}), "negative item"},
      {"terminator missing", Bytes({0, 2, 1, 2, 7}), "terminator"},
      {"stray bytes after the last record", Bytes(GoodWords()) + "\x01\x02",
       "cut short"},
  };
  // A sample of the cuts: inside an id, a count, an item, the terminator.
  const std::string good = Bytes(GoodWords());
  const std::vector<size_t> cuts = CutPoints();
  // Every fifth of the 42 cuts gives nine: 45, 50, 55, 60, 65, 70, 76, 81 and 86. The step from 70
  // to 76 comes from the boundary at 72 that CutPoints leaves out. Starting a process per case for
  // each reader is the cost being limited here.
  for (size_t k = 0; k < cuts.size(); k += 5)
    files.push_back({"cut at byte " + std::to_string(cuts[k]),
                     good.substr(0, cuts[k]), "damaged transaction file"});
  return files;
}

// A program that reads one transaction file: where the file goes and the
// command line that reads it.
struct XactReader {
  // Shown in traces and also compared: the tests recognise "xact stats" by this exact text to skip
  // cases that do not apply to it.
  std::string name;
  std::string program;
  // Given a scratch directory, returns the path of the file to create.
  std::function<std::string(const TempDir&)> filePath;
  // Called with the same directory as filePath, and after it. The path on the command line may
  // differ from the file that is read, as some programs add to the name they are given.
  std::function<std::vector<std::string>(const TempDir&)> args;
};

// Holds just the programs whose path macro is defined at build time. Without any of them the list
// is empty, and the tests that loop over it pass without running anything.
std::vector<XactReader> XactReaders() {
  std::vector<XactReader> readers;
#ifdef MINE_PATH
  readers.push_back({"mine", MINE_PATH,
                     [](const TempDir& d) { return d.File("x"); },
                     [](const TempDir& d) {
                       return std::vector<std::string>{"-i", d.File("x"), "-n",
                                                       "10", "-m", "1"};
                     }});
#endif
#ifdef BLOCKMINER_PATH
  // blockminer is given the base name x and opens block 0 as x.blk0. The file is created under the
  // full name, and that full name is what the error message must contain.
  readers.push_back(
      {"blockminer", BLOCKMINER_PATH,
       [](const TempDir& d) { return d.File("x.blk0"); },
       [](const TempDir& d) {
         return std::vector<std::string>{"-i", d.File("x"), "-n", "10", "-m",
                                         "0.5", "-k", "1", "-w", "0"};
       }});
#endif
#ifdef DEVTRENDS_PATH
  readers.push_back({"devtrends", DEVTRENDS_PATH,
                     [](const TempDir& d) {
                       // Creates the parent directory as a side effect, so this function has to
                       // run before the file is written. Each case uses a fresh TempDir, so the
                       // directory does not exist yet.
                       mkdir(d.File("data").c_str(), 0755);
                       return d.File("data/d.blk0");
                     },
                     [](const TempDir& d) {
                       return std::vector<std::string>{
                           "-i", d.File("data"), "-n", "10", "-m", "0.5",
                           "-k", "1"};
                     }});
#endif
#ifdef XACT_PATH
  // The command line has no -n: the structure of the file is checked without knowing how many
  // items are allowed.
  readers.push_back({"xact stats", XACT_PATH,
                     [](const TempDir& d) { return d.File("x"); },
                     [](const TempDir& d) {
                       return std::vector<std::string>{"stats", d.File("x")};
                     }});
#endif
  return readers;
}

// Runs the full product of programs and damaged files, each in its own directory so that nothing
// left by one run can influence the next.
TEST(BadTransactionFiles, EveryReaderRefusesThemNamingTheFile) {
  const std::vector<BadXactFile> files = BadXactFiles();
  for (const XactReader& reader : XactReaders()) {
    for (const BadXactFile& f : files) {
      // xact checks the structure only; it has no num_items.
      if (reader.name == "xact stats" && Contains(f.message, "num_items"))
        continue;
      SCOPED_TRACE(reader.name + ": " + f.name);
      TempDir dir;
      // Must come before the write, since for devtrends this call also makes the directory that
      // holds the file.
      const std::string path = reader.filePath(dir);
      WriteFile(path, f.bytes);
      RunResult r = RunProgram(reader.program, reader.args(dir));
      // Asking for the full path as well as the reason makes sure the user learns which file is
      // bad, even when the command line gave just a base name or a directory.
      ExpectRefused(r, {path, f.message});
    }
  }
}

TEST(BadTransactionFiles, MissingDirectoryAndFifoAreRefused) {
  struct Case {
    const char* name;
    // Puts the unreadable object at the given path, or nothing for the missing case. It returns
    // void because the ASSERT macros may be used only in functions that return void; a failed one
    // leaves the lambda, not the whole test.
    std::function<void(const std::string&)> make;
    std::vector<std::string> messages;  // one of them must appear
  };
  // The directory case takes either of two wordings, since programs may notice a directory in
  // different ways. The FIFO has to be recognised by its type before a blocking open, otherwise
  // the run would hang instead of failing.
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, {"cannot open"}},
      {"directory",
       [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
       {"directory", "not a regular"}},
      // Opening a FIFO for reading would wait for a writer forever.
      {"fifo",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       {"not a regular"}},
  };
  for (const XactReader& reader : XactReaders()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(reader.name + ": " + c.name);
      TempDir dir;
      // Called before make for the same reason as above: the parent directory must exist before
      // mkdir or mkfifo can create the entry in it.
      const std::string path = reader.filePath(dir);
      c.make(path);
      RunResult r = RunProgram(reader.program, reader.args(dir));
      ExpectRefused(r, {path});
      bool named = false;
      // The wordings are alternatives, so they cannot be handed to ExpectRefused, which requires
      // each of its parts to be present.
      for (const std::string& m : c.messages) named = named || Contains(r.err, m);
      EXPECT_TRUE(named) << r.err;
    }
  }
}

// A file of zero bytes has no damaged record, so the refusal expected here is about having no
// transaction to work on and not about the file's structure.
TEST(BadTransactionFiles, EmptyFileHasNothingToMine) {
  for (const XactReader& reader : XactReaders()) {
    if (reader.name == "xact stats") continue;  // an empty file is valid there
    SCOPED_TRACE(reader.name);
    TempDir dir;
    const std::string path = reader.filePath(dir);
    WriteFile(path, "");
    RunResult r = RunProgram(reader.program, reader.args(dir));
    ExpectRefused(r, {path, "holds no transaction"});
  }
}

// ---- num_items too large for the item tables -----------------------------

TEST(HugeNumItems, ItemTablesThatCannotExistAreRefused) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  TempDir dir;
  // The same valid data is stored under both names because mine opens x itself and blockminer
  // opens x.blk0. With good input in place, num_items is the one thing left to refuse.
  WriteFile(dir.File("x"), Bytes(GoodWords()));
  WriteFile(dir.File("x.blk0"), Bytes(GoodWords()));
  std::vector<Case> cases;
#ifdef MINE_PATH
  cases.push_back({MINE_PATH, {"-i", dir.File("x"), "-n", "2000000000", "-m",
                               "1"}});
#endif
#ifdef BLOCKMINER_PATH
  cases.push_back({BLOCKMINER_PATH, {"-i", dir.File("x"), "-n", "2000000000",
                                     "-m", "0.5", "-k", "1", "-w", "0"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // 2000000000 is below INT_MAX (2147483647), so it passes as a number and the run gets as far
    // as creating the tables. The failed allocation must end in a message, not in an uncaught
    // exception or a sanitizer report.
    RunResult r = RunProgram(c.program, c.args);
    ExpectRefused(r, {"cannot allocate the tables of 2000000000 items"});
  }
}

// ---- option values --------------------------------------------------------

std::string LongName(const TempDir& dir, size_t length) {
  // The length covers the whole path including the directory, so the number of added letters
  // depends on where the scratch directory lies. A directory path longer than length would be cut
  // short by the resize. No file of this name is created.
  std::string name = dir.path() + "/";
  name.resize(length, 'n');
  return name;
}

#ifdef BLOCKMINER_PATH

// The parser's messages are "<program>: <message> <detail>" exactly.
TEST(BlockminerOptions, ExactMessagesAndStatus) {
  TempDir dir;
  const std::string prog = BLOCKMINER_PATH;
  const std::string in = dir.File("x");
  WriteFile(dir.File("x.blk0"), Bytes(GoodWords()));
  // Starts from a complete, valid command line and appends the options under test. A bad value is
  // thus given after a good one for the same option, and it must still be noticed.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"-i", in, "-n", "10", "-m", "0.5", "-k",
                                     "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Compared as a whole, including the space before the newline where a message has no detail.
    // An empty string means the run prints nothing on standard error and still ends with status 1.
    std::string err;  // exact standard error
  };
  const std::string name200 = LongName(dir, 200);
  // Passes the check for fewer than 200 characters, but with the five characters of ".blk0" it
  // grows to 201. The 200-character name above is the shortest one the parser itself refuses.
  const std::string name196 = LongName(dir, 196);
  // The argument counts include the program name: "eight arguments" lists seven strings. An
  // option's letter is taken from its second character, which is why "xh" is handled as hash_h
  // while "-" and "h", having no second character, are unrecognized.
  const std::vector<Case> cases = {
      {"no arguments", {}, prog + ": wrong number of arguments \n"},
      {"eight arguments", {"-i", in, "-n", "10", "-m", "0.5", "-k"},
       prog + ": wrong number of arguments \n"},
      {"value missing at the end", with({"-w"}),
       prog + ": wrong number of arguments \n"},
      {"num_items 0", with({"-n", "0"}),
       prog + ": num_items must be greater than 0 \n"},
      {"num_items not a number", with({"-n", "many"}),
       prog + ": num_items must be greater than 0 \n"},
      {"num_items negative", with({"-n", "-3"}),
       prog + ": num_items must be greater than 0 \n"},
      {"min_sup 0.0", with({"-m", "0.0"}),
       prog + ": min_sup must be greater than 0 \n"},
      {"min_sup negative", with({"-m", "-0.5"}),
       prog + ": min_sup must be greater than 0 \n"},
      {"min_sup text", with({"-m", "half"}),
       prog + ": min_sup must be greater than 0 \n"},
      {"hash_h 0", with({"-h", "0"}),
       prog + ": hash_h must be greater than 0 \n"},
      {"hash_a text", with({"-a", "x"}),
       prog + ": hash_a must be greater than 0 \n"},
      {"hash_b negative", with({"-b", "-1"}),
       prog + ": hash_b must be at least 0 \n"},
      {"numBlks 0", with({"-k", "0"}),
       prog + ": numBlks must be greater than 0 \n"},
      {"flag -1", with({"-w", "-1"}),
       prog + ": flag must be 0 (False) or 1 (True) \n"},
      {"unknown option", with({"-q", "5"}),
       prog + ": unrecognized argument -q\n"},
      {"lone dash", with({"-", "5"}), prog + ": unrecognized argument -\n"},
      {"the second character names the option, whatever the first",
       with({"xh", "0"}), prog + ": hash_h must be greater than 0 \n"},
      {"one character names no option", with({"h", "5"}),
       prog + ": unrecognized argument h\n"},
      {"num_items never given",
       {"-i", in, "-m", "0.5", "-k", "1", "-w", "0"},
       prog + ": number of items (num_items) not specified \n"},
      {"min_sup never given", {"-i", in, "-n", "10", "-k", "1", "-w", "0"},
       prog + ": minimum support (min_sup) not specified \n"},
      {"distance type 7", with({"-f", "7"}), ""},
      {"aggregation -1", with({"-g", "-1"}), ""},
      {"input name of 200 characters", with({"-i", name200}),
       prog + ": input name must be shorter than 200 characters: " + name200 +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(prog, c.args);
    EXPECT_EQ(r.status, 1);
    // Equality instead of a search, so extra output such as a second message or a sanitizer report
    // fails the case too.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // refused before the header lines
  }
  // A name that fits alone but not with its ".blk0" suffix.
  RunResult r = RunProgram(prog, with({"-i", name196, "-w", "0"}));
  // Here the parser accepts the name and the refusal comes later, when the block file name is
  // built. The header lines may already be printed by then, so standard output is not checked.
  ExpectRefused(r, {"input file name too long", name196});
}

#endif  // BLOCKMINER_PATH

#ifdef MINE_PATH

// mine's walk over its options: a well-formed option at the end is missing
// its value before it is looked up; anything else not declared is
// unrecognized; the required options come after the walk, then the ranges.
// Each refusal is one exact line and the usage text, status 1.
TEST(MineOptions, ExactLineOfEachRefusal) {
  TempDir dir;
  const std::string x = dir.File("x");
  WriteFile(x, Bytes(GoodWords()));
  const std::string prog = MINE_PATH;
  // The mixed cases fix the order of the checks. In "-m 0 -q" the missing value is reported
  // although 0 is out of range too; in "-n abc -i" the bad number comes before the missing value
  // at the end; in "-n 0 -m 0" the absent -i comes before both ranges. -2147483648 is refused as a
  // number, while -2147483647 is accepted as one and then fails the range check.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-i", x, "-n", "10", "-m", "1", "-x"}, "missing value for option -x"},
      {{"-i", x, "-n", "10", "-m", "1", "--"}, "missing value for option --"},
      {{"-m", "0", "-q"}, "missing value for option -q"},
      {{"-i", x, "-n", "10", "-m", "1", "-x", "1"}, "unrecognized argument -x"},
      {{"-i", x, "-n", "10", "-m", "1", "-", "1"}, "unrecognized argument -"},
      {{"-1", "-q", "0"}, "unrecognized argument -1"},
      {{"-help", "x"}, "unrecognized argument -help"},
      {{"-i", x, "-n", "-2147483648", "-m", "1"},
       "invalid number for -n: -2147483648"},
      {{"-i", x, "-n", "-2147483647", "-m", "1"},
       "num_items must be greater than 0 "},
      {{"-n", "abc", "-i"}, "invalid number for -n: abc"},
      {{"-n", "0", "-m", "0"}, "missing required option -i"},
  };
  for (const auto& c : cases) {
    // Brackets around each argument keep the boundaries visible in the trace, as these cases have
    // no names.
    std::string shown;
    for (const std::string& a : c.first) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    RunResult r = RunProgram(prog, c.first);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Takes the first line with its newline. If there is no newline at all, find returns npos,
    // npos + 1 wraps to 0 and the empty string fails the comparison, so a missing line end is
    // caught.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              prog + ": " + c.second + "\n");
    // The leading newline in the pattern requires the usage text to start on a line of its own
    // after the message.
    EXPECT_TRUE(Contains(r.err, "\nusage: " + prog + "  -i <Xfile>")) << r.err;
  }
}

#endif  // MINE_PATH

// Programs with their own option parsers: bad values name the option.
TEST(BadOptionValues, RefusedWithTheValueNamed) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    // All of these must appear on standard error; ExpectRefused checks them, so status 1 is
    // required as well.
    std::vector<std::string> parts;
  };
  TempDir dir;
  const std::string x = dir.File("x");
  WriteFile(x, Bytes(GoodWords()));
  // devtrends takes a directory as its input and finds the block files inside it, here a single
  // one, d.blk0.
  mkdir(dir.File("data").c_str(), 0755);
  WriteFile(dir.File("data/d.blk0"), Bytes(GoodWords()));
  const std::string data = dir.File("data");
  const std::string longName = LongName(dir, 300);
  std::vector<Case> cases;
#ifdef MINE_PATH
  // Leaves name and parts empty; the loop further down fills them in from two lists kept in the
  // same order.
  auto mine = [&](std::vector<std::string> args) {
    return Case{"", MINE_PATH, args, {}};
  };
  // mine takes -m as a whole number, so 1.5 is refused here although blockminer and devtrends take
  // fractions. 99999999999 does not fit an int and must be refused, not wrapped to some other
  // value.
  std::vector<Case> mineCases = {
      mine({"-i", x, "-n", "ten", "-m", "1"}),
      mine({"-i", x, "-n", "99999999999", "-m", "1"}),
      mine({"-i", x, "-n", "10", "-m", "1.5"}),
      mine({"-i", x, "-n", "10", "-m", "0"}),
      mine({"-i", x, "-n", "10", "-m", "1", "-h", "-2"}),
      mine({"-i", x, "-n", "10", "-m"}),
      mine({"-i", longName, "-n", "10", "-m", "1"}),
  };
  const char* mineNames[] = {"mine -n text", "mine -n out of range",
                             "mine -m fraction", "mine -m 0",
                             "mine -h negative", "mine value missing",
                             "mine over-long name"};
  // The over-long name is expected to fail when it is opened, and it must be printed in full, all
  // 300 characters.
  const std::vector<std::vector<std::string>> mineParts = {
      {"invalid number for -n", "ten"},
      {"invalid number for -n", "99999999999"},
      {"invalid number for -m", "1.5"},
      {"min_sup must be greater than 0"},
      {"hash_h must be greater than 0"},
      {"missing value for option -m"},
      {longName, "cannot open"}};
  // The three lists are matched by position and the bound comes from mineCases alone. A case added
  // there needs a name and a parts entry at the same index, or this loop reads past the end of the
  // shorter list.
  for (size_t i = 0; i < mineCases.size(); i++) {
    mineCases[i].name = mineNames[i];
    mineCases[i].parts = mineParts[i];
    cases.push_back(mineCases[i]);
  }
#endif
#ifdef DEVTRENDS_PATH
  auto trends = [&](const char* name, std::vector<std::string> args,
                    std::vector<std::string> parts) {
    return Case{name, DEVTRENDS_PATH, args, parts};
  };
  cases.push_back(trends("devtrends -n text",
                         {"-i", data, "-n", "x", "-m", "0.5", "-k", "1"},
                         {"invalid number for -n"}));
  cases.push_back(trends("devtrends -n 0",
                         {"-i", data, "-n", "0", "-m", "0.5", "-k", "1"},
                         {"num_items (-n) must be greater than 0"}));
  cases.push_back(trends("devtrends -m above 1",
                         {"-i", data, "-n", "10", "-m", "2", "-k", "1"},
                         {"min_sup (-m)"}));
  // 3000000000 is above INT_MAX, so the text has to be checked before it is narrowed to an int.
  // The message must show the value as typed.
  cases.push_back(trends("devtrends -k out of range",
                         {"-i", data, "-n", "10", "-m", "0.5", "-k",
                          "3000000000"},
                         {"numBlks (-k)", "3000000000"}));
  cases.push_back(trends("devtrends -e 9",
                         {"-i", data, "-n", "10", "-m", "0.5", "-k", "1",
                          "-e", "9"},
                         {"experiment (-e)"}));
  cases.push_back(trends("devtrends -f 7",
                         {"-i", data, "-n", "10", "-m", "0.5", "-k", "1",
                          "-f", "7"},
                         {"distance type (-f)"}));
  cases.push_back(trends("devtrends over-long name",
                         {"-i", longName, "-n", "10", "-m", "0.5", "-k", "1"},
                         {"shorter than 200 characters"}));
  // One block file exists, so asking for two must fail on d.blk1 by name; the good first block
  // must not hide the missing second one.
  cases.push_back(trends("devtrends more blocks than files",
                         {"-i", data, "-n", "10", "-m", "0.5", "-k", "2"},
                         {"d.blk1", "cannot open"}));
  // Same size as in the HugeNumItems test: it fits an int, so the refusal comes from creating the
  // tables and not from reading the number.
  cases.push_back(trends("devtrends num_items 2000000000",
                         {"-i", data, "-n", "2000000000", "-m", "0.5", "-k",
                          "1"},
                         {"cannot allocate the tables of 2000000000 items"}));
#endif
#ifdef XACT_PATH
  cases.push_back({"xact split K 0", XACT_PATH,
                   {"split", x, "0", "seq", dir.File("b")},
                   {"block count K", "'0'"}});
  cases.push_back({"xact split K text", XACT_PATH,
                   {"split", x, "two", "seq", dir.File("b")},
                   {"block count K", "'two'"}});
  cases.push_back({"xact split over-long name", XACT_PATH,
                   {"split", x, "2", "seq", longName},
                   {"too long"}});
  cases.push_back({"xact gen -N out of range", XACT_PATH,
                   {"gen", "-N", "2000000000", "-o", dir.File("g")},
                   {"-N", "2000000000"}});
#endif
#ifdef RANKTEST_PATH
  // With a sample size of 2 these five numbers form one complete record. A sample size of
  // 2000000000 therefore makes record 1 incomplete, while 2000000000 samples of size 2 get past
  // record 1 and find record 2 missing.
  WriteFile(dir.File("r.txt"), "0.1 10 1 2 1.5\n");
  // A mistyped size must be refused by the data, not by allocating it.
  cases.push_back({"ranktest sampleSz 2000000000", RANKTEST_PATH,
                   {"1", "2000000000", dir.File("r.txt"), dir.File("o"), "2"},
                   {"record 1", "incomplete"}});
  cases.push_back({"ranktest numSamples 2000000000", RANKTEST_PATH,
                   {"2000000000", "2", dir.File("r.txt"), dir.File("o"), "2"},
                   {"record 2", "missing"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(c.program, c.args);
    ExpectRefused(r, c.parts);
  }
}

// ---- text inputs of the data tools -----------------------------------------

#ifdef CATXFORM_PATH


// An input that cannot be read is read as empty (that is the tool's
// documented behaviour); garbage is numbered as values. Neither may crash.
TEST(CatxformBadInput, UnreadableOrGarbageInputNeverCrashes) {
  // Held until the test ends because catxform is run here; FailedWrites takes the same lock when
  // it includes catxform.
  MappingLock lock;
  TempDir dir;
  std::string garbage;
  // Covers each byte value once, including NUL, comma and newline. The content is written twice,
  // so the values of the first copy come up again in the second.
  for (int i = 0; i < 256; i++) garbage.push_back(static_cast<char>(i));
  WriteFile(dir.File("garbage"), garbage + garbage);
  mkdir(dir.File("adir").c_str(), 0755);
  struct Case {
    const char* name;
    std::string in;
    const char* numLines;
    const char* numAttrs;
    int status;
  };
  // The same garbage is accepted with 1000 lines and refused with 5, so the room for values
  // depends on the line count given. The directory case expects status 0, which is why
  // ExpectRefused cannot serve for the whole table.
  const std::vector<Case> cases = {
      {"directory as input", dir.File("adir"), "10", "2", 0},
      {"binary garbage", dir.File("garbage"), "1000", "3", 0},
      {"garbage overflowing the value table", dir.File("garbage"), "5", "3",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(CATXFORM_PATH,
                             {c.in, c.numLines, c.numAttrs, dir.File("out")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_FALSE(HasSanitizerReport(r.err)) << r.err;
    if (c.status != 0) {
      EXPECT_TRUE(Contains(r.err, "catxform: ")) << r.err;
      // A refused run must not leave an output that could be mistaken for a result.
      EXPECT_FALSE(FileExists(dir.File("out")));
    }
    // The cases share one output name. Without this, the file of a successful run would still be
    // there when the overflow case checks that none exists.
    unlink(dir.File("out").c_str());
  }
}

#endif  // CATXFORM_PATH

#ifdef XACT_PATH

TEST(XactFromTextBadInput, RefusedNamingTheFile) {
  TempDir dir;
  // More distinct items on one line than a record of the reader holds.
  std::string wide;
  // 256000 distinct items, the same count as in the too-long binary record, so the text line
  // cannot be turned into a record the reader would accept.
  for (int i = 0; i < 256000; i++) wide += std::to_string(i) + " ";
  WriteFile(dir.File("wide.txt"), "1 2\n" + wide + "\n");
  // The explicit length of 9 is needed: built from the literal alone, the string would end at the
  // NUL and hold just "1 2\n3", which contains nothing bad.
  WriteFile(dir.File("nul.txt"), std::string("1 2\n3\0 4\n", 9));
  mkdir(dir.File("adir").c_str(), 0755);
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"missing", dir.File("none.txt"), {"cannot open"}},
      {"directory", dir.File("adir"), {"cannot read"}},
      {"line longer than a record", dir.File("wide.txt"),
       {"wide.txt:2", "longer than the reader takes"}},
      {"NUL byte in a number", dir.File("nul.txt"), {"nul.txt:2", "bad item"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(XACT_PATH, {"fromtext", c.in, dir.File("out")});
    ExpectRefused(r, c.parts);
    // Both the final name and the name with .tmp must be absent: a refusal after a good first line
    // may neither publish a partial result nor leave a temporary file behind.
    EXPECT_FALSE(FileExists(dir.File("out")));
    EXPECT_FALSE(FileExists(dir.File("out.tmp")));
  }
}

#endif  // XACT_PATH

// ---- outputs that cannot be written ----------------------------------------

// Limits the size of files this process and its children write; a write past
// the limit fails with EFBIG (the signal it would raise is ignored).
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered, since the default action of SIGXFSZ ends
  // the process. Programs started meanwhile inherit both settings, because resource limits and
  // ignored signals survive fork and exec.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old_;
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without special rights.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the limit goes back up first, so there is no moment with a low
    // limit and the default, process-ending signal action.
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  // Not copyable, because each copy would restore the saved settings when destroyed, possibly
  // while another object still needs the limit.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_;
  sighandler_t oldHandler_;
};

// A write that fails part-way is reported and leaves no partial output; a
// device that is always full is reported and left in place.
TEST(FailedWrites, ReportedAndNoPartialOutputLeft) {
  TempDir dir;
  // Inputs whose outputs exceed 1024 bytes while their messages do not.
  std::vector<int> words;
  // The three items fall in 0..6, 7..11 and 12..14, so they are strictly increasing for every t
  // and stay below the num_items of 15 used later. For t = 8 the record is 8, 3, 1, 10, 14, -1.
  // The 300 records of 24 bytes make 7200 bytes.
  for (int t = 0; t < 300; t++) {
    words.insert(words.end(), {t, 3, t % 7, 7 + t % 5, 12 + t % 3, -1});
  }
  WriteFile(dir.File("x"), Bytes(words));
  std::string table, ranks;
  // 800 lines with just six distinct values, so the output grows large while the table of values
  // stays small.
  for (int t = 0; t < 400; t++) table += "e,x,s\np,y,t\n";
  // One hundred records of sample size 2, matching the "100" and "2" passed to ranktest.
  for (int t = 0; t < 100; t++) ranks += "0.1 1000 0.05 0.07 0.06\n";
  WriteFile(dir.File("table.txt"), table);
  WriteFile(dir.File("ranks.txt"), ranks);
  const std::string full = dir.File("full");
  // Writes to /dev/full fail with "no space left". Going through a link in the scratch directory
  // shows whether a program replaces or removes its output path, without putting the real device
  // at risk.
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    // Empty for the full-device cases, where the output path must stay in place instead of
    // disappearing.
    std::string out;    // the output that must not be left behind
    bool limitSize;     // run under the file-size limit
  };
  std::vector<Case> cases;
  const std::string out = dir.File("out");
#ifdef MINE_PATH
  cases.push_back({"mine -o past the size limit", MINE_PATH,
                   {"-i", dir.File("x"), "-n", "15", "-m", "1", "-o", out},
                   out, true});
  cases.push_back({"mine -o to a full device", MINE_PATH,
                   {"-i", dir.File("x"), "-n", "15", "-m", "1", "-o", full},
                   "", false});
#endif
#ifdef CATXFORM_PATH
  cases.push_back({"catxform past the size limit", CATXFORM_PATH,
                   {dir.File("table.txt"), "10", "3", out}, out, true});
#endif
#ifdef RANKTEST_PATH
  cases.push_back({"ranktest option 1 past the size limit", RANKTEST_PATH,
                   {"100", "2", dir.File("ranks.txt"), out, "1", "9"}, out,
                   true});
  cases.push_back({"ranktest option 1 to a full device", RANKTEST_PATH,
                   {"100", "2", dir.File("ranks.txt"), full, "1", "9"}, "",
                   false});
#endif
#ifdef XACT_PATH
  cases.push_back({"xact totext past the size limit", XACT_PATH,
                   {"totext", dir.File("x"), out}, out, true});
  cases.push_back({"xact totext to a full device", XACT_PATH,
                   {"totext", dir.File("x"), full}, "", false});
#endif
#ifdef CATXFORM_PATH
  MappingLock lock;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    if (c.limitSize) {
      // The braces end the limit right after the run. The limit also applies to this process, so
      // keeping it longer could make the test's own log or later files fail to be written.
      FileSizeLimit limit(1024);
      r = RunProgram(c.program, c.args);
    } else {
      r = RunProgram(c.program, c.args);
    }
    // The write error must reach the exit status as well. Output is often buffered, so such an
    // error may appear only at a flush or close, and a program that ignores those results would
    // end with status 0.
    ExpectRefused(r, {"cannot write"});
    if (!c.out.empty()) {
      EXPECT_FALSE(FileExists(c.out));
      EXPECT_FALSE(FileExists(c.out + ".tmp"));
    }
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to the device. Had a program
    // renamed a temporary file over its output path, a regular file would be found here. It is
    // checked after every case, not just those that write to the link.
    ASSERT_EQ(lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link was not replaced
  }
}

}  // namespace
