// The xact data tool, run as a program: conversions in both directions,
// statistics and validation, block splits and samples, the synthetic
// generator, argument errors and the all-or-nothing output files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "trans_utils.h"

#ifdef XACT_PATH

namespace {

// All commands go through this one call, so a test sees what a user would: exit status, output,
// error text and files.
RunResult Xact(const std::vector<std::string>& args) { return RunProgram(XACT_PATH, args); }

// The arguments of a run as one line, for the trace of a failed case.
std::string Joined(const std::vector<std::string>& args) {
  // Each argument is followed by a blank, the last one included; the line is only for reading.
  std::string line;
  for (const std::string& a : args) line += a + " ";
  return line;
}

// The value of a "key: value" line of a program's output ("" when absent).
std::string Field(const std::string& out, const std::string& key) {
  // Only the first occurrence of the key is looked at, and it must start a line. Otherwise the
  // result is the same empty string as for an absent key.
  std::string prefix = key + ": ";
  size_t at = out.find(prefix);
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return "";
  size_t end = out.find('\n', at);
  // If the last line has no newline, end is npos and the length becomes huge, which substr cuts to
  // the end of the text.
  return out.substr(at + prefix.size(), end - at - prefix.size());
}


// The tids of a binary file's records, in order.
std::vector<int> Tids(const std::string& path) {
  // A record is tid, count, the items and -1, so the next one starts count + 3 words on. In 0 3 1
  // 2 3 -1 1 2 4 5 -1 the walk goes from word 0 to word 6 and then to 11, the end.
  std::vector<int> words = ReadWords(path), tids;
  for (size_t p = 0; p + 1 < words.size(); p += words[p + 1] + 3) {
    tids.push_back(words[p]);
    // A negative count would make the step stand still or go backwards (-3 gives a step of 0), so
    // the walk ends there.
    if (words[p + 1] < 0) break;
  }
  return tids;
}

// Names in a directory, sorted (no "." or "..").
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives an empty list, the same as an empty directory.
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir returns names in no particular order; sorting lets the tests compare with a list
  // written out in the code.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ToText(const Xacts& xacts, const std::string& lineEnd) {
  std::string text;
  for (const Itemset& t : xacts) {
    // Blanks go between items only, so an empty transaction becomes just the line end, and
    // whatever follows the last item is up to the caller.
    for (size_t i = 0; i < t.size(); i++) text += (i ? " " : "") + std::to_string(t[i]);
    text += lineEnd;
  }
  return text;
}

// Sum over items of |relative frequency in a - relative frequency in b|.
double ItemFrequencyDistance(const Xacts& a, const Xacts& b) {
  // An item found in 2 of 4 transactions of a and 1 of 4 of b adds 0.25. An item found on one side
  // only adds its whole frequency there.
  std::map<int, double> diff;
  for (const Itemset& t : a)
    for (int item : t) diff[item] += 1.0 / a.size();
  for (const Itemset& t : b)
    for (int item : t) diff[item] -= 1.0 / b.size();
  double sum = 0;
  // The absolute value is taken per item after both sides are in, so gains of some items do not
  // cancel losses of others.
  for (const auto& d : diff) sum += std::fabs(d.second);
  return sum;
}

// ---- fromtext / totext ------------------------------------------------------

TEST(XactFromText, ConvertsLines) {
  // num_items is the largest item plus one, and the average is taken after duplicates are dropped:
  // "3 1 2 1" and "9 9" leave 3 and 1 items, so 4 / 2 = 2. The largest accepted item, 2147483646,
  // gives the largest int as num_items.
  struct Case {
    const char* name;
    const char* text;
    Xacts expected;
    const char* numItems;
    const char* average;
  } cases[] = {
      {"sorted, duplicates dropped", "3 1 2 1 \n9 9 \n", {{1, 2, 3}, {9}}, "10", "2"},
      {"blank lines are empty transactions", "1 2\n\n \n3\n", {{1, 2}, {}, {}, {3}}, "4",
       "0.75"},
      {"tabs, CR and no final newline", "5\t7\r\n0", {{5, 7}, {0}}, "8", "1.5"},
      {"empty file", "", {}, "0", "0"},
      {"largest item accepted", "2147483646 0\n", {{0, 2147483646}}, "2147483647", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("in.txt"), c.text);
    RunResult r = Xact({"fromtext", dir.File("in.txt"), dir.File("out.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadXactFile(dir.File("out.bin")), c.expected);
    // The text has no tids; they are numbered from 0 in line order, blank lines included.
    EXPECT_EQ(Tids(dir.File("out.bin")), Range(c.expected.size()));
    EXPECT_EQ(Field(r.out, "transactions"), std::to_string(c.expected.size()));
    EXPECT_EQ(Field(r.out, "num_items"), c.numItems);
    EXPECT_EQ(Field(r.out, "average length"), c.average);
  }
}

TEST(XactFromText, RefusesBadTokensWithLineNumber) {
  struct Case {
    const char* text;
    int line;
    const char* token;
  } cases[] = {
      {"1 2\nx\n", 2, "x"},
      {"1\n2\n-1\n", 3, "-1"},
      {"1.5\n", 1, "1.5"},
      {"4 3a 2\n", 1, "3a"},
      {"+3\n", 1, "+3"},
      {"\n\n2147483648\n", 3, "2147483648"},
      {"2147483647\n", 1, "2147483647"},  // num_items would overflow
      {"99999999999999999999\n", 1, "99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    WriteFile(dir.File("in.txt"), c.text);
    // The output exists beforehand so that the test can tell an untouched file from one that was
    // emptied or replaced.
    WriteFile(dir.File("out.bin"), "keep");
    RunResult r = Xact({"fromtext", dir.File("in.txt"), dir.File("out.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.File("in.txt") + ":" + std::to_string(c.line) + ":"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(std::string("'") + c.token + "'"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), "keep");
    // The listing would also show a temporary file left behind by the refused run.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"in.txt", "out.bin"}));
  }
}

TEST(XactRoundTrip, TextBinaryText) {
  TempDir dir;
  Xacts xacts = RandomXacts(7, 300, 40, 0.1);
  // An empty transaction at the very end is a bare line end in the text, which must not be taken
  // for the end of the file and lost.
  xacts.push_back({});
  // The benchmark collections end each line with a blank.
  WriteFile(dir.File("in.txt"), ToText(xacts, " \n"));
  ASSERT_EQ(Xact({"fromtext", dir.File("in.txt"), dir.File("a.bin")}).status, 0);
  RunResult r = Xact({"totext", dir.File("a.bin"), dir.File("a.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text written has no blank before the newline, so it is compared with a fresh rendering and
  // not with in.txt.
  EXPECT_EQ(ReadFile(dir.File("a.txt")), ToText(xacts, "\n"));
  ASSERT_EQ(Xact({"fromtext", dir.File("a.txt"), dir.File("b.bin")}).status, 0);
  // Both texts hold the same transactions and differ only in trailing blanks, so the two binary
  // files must agree to the byte.
  EXPECT_EQ(ReadFile(dir.File("b.bin")), ReadFile(dir.File("a.bin")));
}

TEST(XactToText, OneLinePerTransaction) {
  TempDir dir;
  // The empty transaction in the middle must keep its place as a blank line, or reading the text
  // back would give one transaction fewer.
  WriteXactFile(dir.File("in.bin"), {{1, 2, 30}, {}, {5}});
  RunResult r = Xact({"totext", dir.File("in.bin"), dir.File("out.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "1 2 30\n\n5\n");
}

// ---- stats and validation ---------------------------------------------------

TEST(XactStats, ReportsCounts) {
  TempDir dir;
  // The records take 6, 3 and 5 words, 14 in all, hence 56 bytes. The average is 5 / 3, the
  // distinct items are 1, 2, 3 and 7, and num_items is 7 + 1.
  WriteXactFile(dir.File("in.bin"), {{1, 2, 3}, {}, {2, 7}});
  RunResult r = Xact({"stats", dir.File("in.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "transactions"), "3");
  EXPECT_EQ(Field(r.out, "distinct items"), "4");
  EXPECT_EQ(Field(r.out, "num_items"), "8");
  EXPECT_EQ(Field(r.out, "average length"), "1.66667");
  EXPECT_EQ(Field(r.out, "longest transaction"), "3");
  EXPECT_EQ(Field(r.out, "size"), "56 bytes");

  // A file of no bytes is valid and holds no transactions; it is not reported as damaged.
  WriteFile(dir.File("empty.bin"), "");
  r = Xact({"stats", dir.File("empty.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "transactions"), "0");
  EXPECT_EQ(Field(r.out, "num_items"), "0");
}

// Each damage gets a clear error naming the file and what is wrong.
TEST(XactStats, DamagedFilesAreRefused) {
  // Good words: 0 3 1 2 3 -1 | 1 2 4 5 -1
  const std::vector<int> good = {0, 3, 1, 2, 3, -1, 1, 2, 4, 5, -1};
  // Cutting 4 bytes removes the final -1, 2 bytes leave half a word, and 16 bytes leave only the
  // second record's tid. Changing word 3 turns items 1 2 3 into 1 5 3 (unsorted) or 1 1 3
  // (duplicate); word 5 is the first terminator and word 1 the first count.
  struct Case {
    const char* name;
    int word;      // word to change (-1: none)
    int value;
    int cutBytes;  // bytes removed from the end
    const char* message;
  } cases[] = {
      {"last record truncated", -1, 0, 4, "runs past the end"},
      {"cut inside a word", -1, 0, 2, "runs past the end"},
      {"only a tid left", -1, 0, 16, "cut short"},
      {"unsorted items", 3, 5, 0, "not strictly increasing"},
      {"duplicate items", 3, 1, 0, "not strictly increasing"},
      {"missing terminator", 5, 7, 0, "terminator"},
      {"negative count", 1, -3, 0, "negative item count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<int> words = good;
    if (c.word >= 0) words[c.word] = c.value;
    WriteWords(dir.File("in.bin"), words);
    // The cut is made on the bytes of the written file, because a list of whole words could not
    // end inside a word.
    std::string bytes = ReadFile(dir.File("in.bin"));
    WriteFile(dir.File("in.bin"), bytes.substr(0, bytes.size() - c.cutBytes));
    RunResult r = Xact({"stats", dir.File("in.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.File("in.bin")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The damage may sit in the last record, so the program has to hold back its figures until the
    // whole file has been checked.
    EXPECT_EQ(r.out, "");
  }
}

// The commands that rewrite a binary file validate it first and write
// nothing from a damaged one.
TEST(XactStats, DamagedInputWritesNothing) {
  TempDir dir;
  // The first record holds items 1 3 2; the second one is well formed but must not be written
  // either.
  WriteWords(dir.File("in.bin"), {0, 3, 1, 3, 2, -1, 1, 1, 4, -1});
  std::vector<std::vector<std::string>> commands = {
      {"totext", dir.File("in.bin"), dir.File("out.txt")},
      {"split", dir.File("in.bin"), "2", "seq", dir.File("b")},
      {"split", dir.File("in.bin"), "2", "seq", dir.File("b"), "-sample", "0.5"},
      {"split", dir.File("in.bin"), "2", "dir", dir.File("d")},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    RunResult r = Xact(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not strictly increasing"), std::string::npos) << r.err;
    // Apart from files, this rules out a directory d created for the dir layout before the input
    // was checked.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"in.bin"});
  }
}

// ---- split ------------------------------------------------------------------

TEST(XactSplit, BlocksInBothLayouts) {
  // The blocks differ by at most one transaction, the larger ones first: 10 in 3 is 3 each with 1
  // over, so 4, 3, 3. With fewer transactions than blocks the last blocks are empty.
  struct Case {
    int numXacts;
    int numBlocks;
    std::vector<int> sizes;
  } cases[] = {
      {10, 3, {4, 3, 3}},
      {9, 3, {3, 3, 3}},
      {2, 4, {1, 1, 0, 0}},
      {5, 1, {5}},
      {0, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    for (const char* layout : {"seq", "dir"}) {
      SCOPED_TRACE(std::to_string(c.numXacts) + " in " + std::to_string(c.numBlocks) +
                   " " + layout);
      TempDir dir;
      Xacts xacts = RandomXacts(3, c.numXacts, 20, 0.2);
      WriteXactFile(dir.File("in.bin"), xacts);
      RunResult r = Xact({"split", dir.File("in.bin"), std::to_string(c.numBlocks), layout,
                          dir.File("name")});
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<Xacts> blocks;
      for (int b = 0; b < c.numBlocks; b++) {
        // The seq layout puts NAME.blkB next to each other; the dir layout makes a directory NAME
        // holding d.blkB.
        std::string path = std::string(layout) == "seq"
                               ? dir.File("name.blk" + std::to_string(b))
                               : dir.File("name/d.blk" + std::to_string(b));
        // Empty blocks need a file as well, so existence is checked before the content is read.
        ASSERT_TRUE(FileExists(path)) << path;
        blocks.push_back(ReadXactFile(path));
        EXPECT_EQ(static_cast<int>(blocks.back().size()), c.sizes[b]) << path;
        // Tids start again at 0 in each block and do not carry on from the block before.
        EXPECT_EQ(Tids(path), Range(c.sizes[b])) << path;
      }
      // Joined in block order, the blocks give back the input, so no transaction is lost, repeated
      // or moved.
      EXPECT_EQ(Concat(blocks), xacts);
      if (std::string(layout) == "dir") {
        EXPECT_TRUE(IsDirectory(dir.File("name/devns")));
        // The one extra entry is the devns directory; in the seq layout below it is the input
        // file.
        EXPECT_EQ(Listing(dir.File("name")).size(), c.numBlocks + 1u);
      } else {
        EXPECT_EQ(Listing(dir.path()).size(), c.numBlocks + 1u);
      }
    }
  }
}

TEST(XactSplit, SampleFraction) {
  TempDir dir;
  Xacts xacts;
  // The first item of each transaction is its own position in the file, so a sampled transaction
  // tells where it came from. The second item is at least 100, which keeps the items sorted.
  for (int i = 0; i < 100; i++) xacts.push_back({i, 100 + i % 7});
  WriteXactFile(dir.File("in.bin"), xacts);
  // The sample size is a fixed share of the 100 transactions and not a matter of chance: 0.25
  // gives exactly 25. A share of 0.4 transactions gives an empty sample, not an error.
  struct Case {
    const char* fraction;
    int expected;
  } cases[] = {{"0.3", 30}, {"0.25", 25}, {"1", 100}, {"0.004", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    RunResult r = Xact({"split", dir.File("in.bin"), "2", "seq", dir.File("s"), "-sample",
                        c.fraction});
    ASSERT_EQ(r.status, 0) << r.err;
    Xacts sample = ReadXactFile(dir.File("s.sample"));
    ASSERT_EQ(static_cast<int>(sample.size()), c.expected);
    EXPECT_EQ(Tids(dir.File("s.sample")), Range(c.expected));
    // Distinct input transactions, taken in file order.
    for (size_t k = 0; k < sample.size(); k++) {
      // This has to be an ASSERT, since the next line uses the first item as an index.
      ASSERT_EQ(sample[k].size(), 2u);
      EXPECT_EQ(sample[k], xacts[sample[k][0]]);
      if (k > 0) {
        // Strictly rising positions show both that no transaction was drawn twice and that the
        // file order was kept.
        EXPECT_LT(sample[k - 1][0], sample[k][0]);
      }
    }
    // Sampling takes nothing away from the blocks: together they still hold the whole input.
    EXPECT_EQ(Concat({ReadXactFile(dir.File("s.blk0")), ReadXactFile(dir.File("s.blk1"))}),
              xacts);
  }
  // Seeded: the same seed draws the same sample, another seed another.
  std::string samples[3];
  const char* seeds[3] = {"5", "5", "6"};
  for (int k = 0; k < 3; k++) {
    // Each run replaces t.sample, so its bytes are read into samples[k] before the next run
    // starts.
    ASSERT_EQ(Xact({"split", dir.File("in.bin"), "1", "seq", dir.File("t"), "-sample", "0.5",
                    "-seed", seeds[k]})
                  .status,
              0);
    samples[k] = ReadFile(dir.File("t.sample"));
  }
  EXPECT_EQ(samples[0], samples[1]);
  EXPECT_NE(samples[0], samples[2]);
}

// ---- gen --------------------------------------------------------------------

std::vector<std::string> GenArgs(const std::string& seed, const std::vector<std::string>& more) {
  // The tests rely on two of these numbers: 500 transactions per file and 200 items, so items lie
  // in 0..199. Options in more come after them.
  std::vector<std::string> args = {"gen", "-D", "500", "-T", "8", "-I", "3",
                                   "-L", "50", "-N", "200", "-seed", seed};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

int ValidCount(const std::string& path, int numItems) {
  char error[512] = "";
  // The result is the number of transactions, or a negative number with the reason in error when
  // the file is damaged.
  int n = ValidateXactFile(path.c_str(), numItems, error, sizeof(error));
  // An ASSERT cannot be used here because the function returns a value; a failure is recorded and
  // the caller goes on.
  EXPECT_GE(n, 0) << error;
  return n;
}

TEST(XactGen, SameSeedSameBytes) {
  TempDir dir;
  ASSERT_EQ(Xact(GenArgs("1", {"-o", dir.File("a")})).status, 0);
  ASSERT_EQ(Xact(GenArgs("1", {"-o", dir.File("b")})).status, 0);
  ASSERT_EQ(Xact(GenArgs("2", {"-o", dir.File("c")})).status, 0);
  EXPECT_EQ(ValidCount(dir.File("a"), 200), 500);
  // Generated files follow the same rule as converted ones: tids count up from 0.
  EXPECT_EQ(Tids(dir.File("a")), Range(500));
  EXPECT_EQ(ReadFile(dir.File("a")), ReadFile(dir.File("b")));
  // Without this check a generator that ignored its seed would pass.
  EXPECT_NE(ReadFile(dir.File("a")), ReadFile(dir.File("c")));
}

TEST(XactGen, BlocksInBothLayouts) {
  TempDir dir;
  // -D counts the transactions of one block, not of the whole sequence, so three blocks of 500 are
  // expected below.
  RunResult r = Xact(GenArgs("1", {"-name", dir.File("s"), "-blocks", "3"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "num_items"), "200");
  r = Xact(GenArgs("1", {"-name", dir.File("d"), "-blocks", "3", "-layout", "dir"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsDirectory(dir.File("d/devns")));
  for (int b = 0; b < 3; b++) {
    std::string seq = dir.File("s.blk" + std::to_string(b));
    EXPECT_EQ(ValidCount(seq, 200), 500);
    EXPECT_EQ(Tids(seq), Range(500));
    // The layout decides only where a block is stored; its bytes are the same in both.
    EXPECT_EQ(ReadFile(seq), ReadFile(dir.File("d/d.blk" + std::to_string(b))));
  }
  // Without drift the first block is the single file of the same seed.
  ASSERT_EQ(Xact(GenArgs("1", {"-o", dir.File("one")})).status, 0);
  EXPECT_EQ(ReadFile(dir.File("one")), ReadFile(dir.File("s.blk0")));
  // Later blocks must be new draws and not copies of the first.
  EXPECT_NE(ReadFile(dir.File("s.blk0")), ReadFile(dir.File("s.blk1")));
}

TEST(XactGen, AverageSizeFollowsT) {
  // For -T 10 the average has to lie between 9 and 12.5. The range is wider above the target than
  // below it.
  for (const char* t : {"5", "10", "20"}) {
    SCOPED_TRACE(t);
    TempDir dir;
    RunResult r = Xact({"gen", "-D", "3000", "-T", t, "-I", "4", "-L", "200", "-N", "500",
                        "-o", dir.File("g")});
    ASSERT_EQ(r.status, 0) << r.err;
    Xacts xacts = ReadXactFile(dir.File("g"));
    ASSERT_EQ(xacts.size(), 3000u);
    double total = 0;
    for (const Itemset& x : xacts) {
      // Even the smallest -T must not produce an empty transaction.
      EXPECT_FALSE(x.empty());
      total += x.size();
    }
    double average = total / xacts.size(), target = std::atof(t);
    EXPECT_GT(average, 0.9 * target);
    EXPECT_LT(average, 1.25 * target);
  }
}

// Transactions are built from shared itemsets, so some pairs of items occur
// together far more often than independent items would.
TEST(XactGen, ItemsCooccur) {
  TempDir dir;
  ASSERT_EQ(Xact({"gen", "-D", "2000", "-T", "10", "-I", "4", "-L", "50", "-N", "1000",
                  "-o", dir.File("g")})
                .status,
            0);
  Xacts xacts = ReadXactFile(dir.File("g"));
  std::map<int, int> single;
  std::map<std::pair<int, int>, int> pairs;
  for (const Itemset& x : xacts) {
    for (size_t i = 0; i < x.size(); i++) {
      single[x[i]]++;
      // Items are sorted within a transaction, so a pair has one key, the smaller item first,
      // however it is met.
      for (size_t j = i + 1; j < x.size(); j++) pairs[{x[i], x[j]}]++;
    }
  }
  double bestLift = 0;
  for (const auto& p : pairs) {
    // Pairs seen in fewer than 50 of the 2000 transactions are passed over: with rare items a few
    // chance meetings already give a high ratio.
    if (p.second < 50) continue;
    // This is how often independent items would meet. Items in 200 and 100 of 2000 transactions
    // would meet 200 * 100 / 2000 = 10 times, so the pair would need more than 100 meetings to
    // pass. The conversion to double keeps the division from dropping the fraction.
    double expected = double(single[p.first.first]) * single[p.first.second] / xacts.size();
    bestLift = std::max(bestLift, p.second / expected);
  }
  EXPECT_GT(bestLift, 10.0);
}

TEST(XactGen, DriftChangesLaterBlocks) {
  TempDir dir;
  ASSERT_EQ(Xact(GenArgs("4", {"-name", dir.File("plain"), "-blocks", "4"})).status, 0);
  RunResult r = Xact(GenArgs("4", {"-name", dir.File("drift"), "-blocks", "4", "-drift-every",
                                   "2", "-drift-frac", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Xacts> drift;
  for (int b = 0; b < 4; b++) {
    std::string suffix = ".blk" + std::to_string(b);
    bool same = ReadFile(dir.File("plain" + suffix)) == ReadFile(dir.File("drift" + suffix));
    // With a change every 2 blocks, blocks 0 and 1 equal those of the run without drift, and
    // blocks 2 and 3 do not.
    EXPECT_EQ(same, b < 2) << "block " << b;
    drift.push_back(ReadXactFile(dir.File("drift" + suffix)));
    // The count is not used; the call checks that drifted blocks are well formed and stay below
    // 200 items.
    ValidCount(dir.File("drift" + suffix), 200);
  }
  // Blocks 0 and 1 come from the same distribution, so their distance measures chance alone. The
  // step from block 1 to 2 crosses the change and must be well above that.
  double within = ItemFrequencyDistance(drift[0], drift[1]);
  double across = ItemFrequencyDistance(drift[1], drift[2]);
  EXPECT_GT(across, 3 * within) << within << " " << across;
  // A drift fraction of 0 changes nothing.
  ASSERT_EQ(Xact(GenArgs("4", {"-name", dir.File("zero"), "-blocks", "4", "-drift-every", "2",
                               "-drift-frac", "0"}))
                .status,
            0);
  // Block 3 lies after the point where a change would take place, so it would show one.
  EXPECT_EQ(ReadFile(dir.File("zero.blk3")), ReadFile(dir.File("plain.blk3")));
}

// ---- arguments --------------------------------------------------------------

TEST(XactArgs, UsageAndHelp) {
  // Without a command the usage text goes to standard output, as for -help, but the exit status is
  // 1.
  RunResult r = Xact({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("usage: xact COMMAND"), 0u) << r.out;
  std::vector<std::vector<std::string>> helps = {
      {"-help"}, {"fromtext", "-help"}, {"totext", "-help"},
      {"stats", "-help"}, {"split", "-help"}, {"gen", "-help"}};
  for (const auto& args : helps) {
    SCOPED_TRACE(args[0]);
    r = Xact(args);
    EXPECT_EQ(r.status, 0);
    // Position 0 means that nothing is printed before the usage text.
    EXPECT_EQ(r.out.find("usage: xact"), 0u) << r.out;
  }
}

TEST(XactArgs, ErrorsNameTheArgument) {
  TempDir dir;
  std::string in = dir.File("in.bin"), out = dir.File("out");
  // The input is valid, so in the cases that use it the fault reported is the one in the
  // arguments.
  WriteXactFile(in, {{1, 2}, {3}});
  // The name is made of allowed characters and its directory exists, so only its length can be the
  // cause of the refusal.
  std::string longName = dir.File(std::string(200, 'n'));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"bogus"}, "unknown command 'bogus'"},
      {{"fromtext", in}, "missing arguments"},
      {{"totext", in, out, "extra"}, "unexpected argument 'extra'"},
      {{"fromtext", dir.File("none.txt"), out}, "cannot open " + dir.File("none.txt")},
      {{"stats", dir.File("none.bin")}, dir.File("none.bin")},
      {{"split", in, "0", "seq", out}, "bad block count K '0'"},
      {{"split", in, "two", "seq", out}, "bad block count K 'two'"},
      {{"split", in, "-2", "seq", out}, "bad block count K '-2'"},
      {{"split", in, "2", "tree", out}, "bad layout 'tree'"},
      {{"split", in, "2", "seq", out, "-sample", "0"}, "bad -sample '0'"},
      {{"split", in, "2", "seq", out, "-sample", "1.5"}, "bad -sample '1.5'"},
      {{"split", in, "2", "dir", out, "-sample", "0.5"}, "-sample is for layout seq only"},
      {{"split", in, "2", "seq", out, "-bogus", "1"}, "unknown option '-bogus'"},
      {{"split", in, "2", "seq", out, "-seed"}, "option -seed needs a value"},
      {{"split", in, "2", "seq", longName}, "too long"},
      {{"gen", "-D", "0", "-o", out}, "bad -D '0'"},
      {{"gen", "-T", "abc", "-o", out}, "bad -T 'abc'"},
      {{"gen", "-N", "0", "-o", out}, "bad -N '0'"},
      {{"gen"}, "give exactly one of -o FILE and -name NAME"},
      {{"gen", "-o", out, "-name", out}, "give exactly one of -o FILE and -name NAME"},
      {{"gen", "-o", out, "-blocks", "3"}, "-blocks goes with -name NAME"},
      {{"gen", "-name", out, "-layout", "flat"}, "bad layout 'flat'"},
      {{"gen", "-name", out, "-drift-frac", "0.5"}, "-drift-frac needs -drift-every"},
      {{"gen", "-name", out, "-drift-every", "2", "-drift-frac", "1.5"},
       "bad -drift-frac '1.5'"},
      {{"gen", "-name", out, "-drift-every", "0"}, "bad -drift-every '0'"},
      {{"gen", "-T", "50", "-N", "10", "-o", out}, "larger than the number of items"},
      {{"gen", "-o", out, "extra"}, "unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunResult r = Xact(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // No refused command leaves anything behind, even where the output name was valid and another
    // argument was wrong.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"in.bin"});
  }
}

// The whole of standard error for argument errors, and which of two faults
// is reported: the walk over the arguments first (an unknown option, an
// option without its value), then the number of positional arguments, then
// their values, then the options' values in the order given.
TEST(XactArgs, ExactMessagesAndWhichFaultComesFirst) {
  TempDir dir;
  const std::string in = dir.File("in.bin"), out = dir.File("out");
  WriteXactFile(in, {{1, 2}, {3}});
  // Builds the two lines of an error: for gen and "unexpected argument 'extra'" they are "xact
  // gen: unexpected argument 'extra'" and "run 'xact gen -help' for usage".
  const auto Line = [](const std::string& command, const std::string& message) {
    return "xact " + command + ": " + message + "\nrun 'xact " + command +
           " -help' for usage\n";
  };
  // Several cases hold two faults. For totext the unknown -bogus wins over the surplus argument;
  // for split the missing NAME wins over the bad K; for gen -seed is reported before -D because it
  // is given first. A bad -sample is reported even when a good one follows, and -3 counts as a
  // positional argument, not as an option.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"fromtext", in, out, "-x", "1"}, Line("fromtext", "unknown option '-x'")},
      {{"split", in, "2", "seq", out, "-seed"},
       Line("split", "option -seed needs a value")},
      {{"gen", "-D"}, Line("gen", "option -D needs a value")},
      {{"fromtext", in}, Line("fromtext", "missing arguments: expected IN OUT")},
      {{"stats", in, "y"}, Line("stats", "unexpected argument 'y': expected FILE")},
      {{"gen", "-3", "-o", out}, Line("gen", "unexpected argument '-3'")},
      {{"totext", in, out, "extra", "-bogus", "1"},
       Line("totext", "unknown option '-bogus'")},
      {{"split", in, "two", "seq"},
       Line("split", "missing arguments: expected FILE K LAYOUT NAME")},
      {{"split", in, "two", "seq", out, "-seed", "x"},
       Line("split", "bad block count K 'two': expected an integer from 1 to 1000000")},
      {{"split", in, "2", "seq", out, "-sample", "abc", "-sample", "0.5"},
       Line("split", "bad -sample 'abc': expected a fraction above 0 and at most 1")},
      {{"gen", "-D", "0", "-o", out, "extra"}, Line("gen", "unexpected argument 'extra'")},
      {{"gen", "-seed", "x", "-D", "0", "-o", out},
       Line("gen", "bad -seed 'x': expected an integer from 0 to 2147483647")},
      {{"gen", "-T", " 3", "-o", out},
       Line("gen", "bad -T ' 3': expected a number above 0 and at most 100000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunResult r = Xact(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The whole text is compared, so a second message or a changed range in the wording fails
    // here.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"in.bin"});
  }
}

// ---- outputs ----------------------------------------------------------------

TEST(XactOutput, FailedWritesLeaveNothing) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), "1 2\n3\n");
  WriteXactFile(dir.File("in.bin"), {{1, 2}, {3}, {4}});
  std::string full = dir.File("full");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"missing directory", {"fromtext", dir.File("in.txt"), dir.File("no/out")},
       "cannot create"},
      {"output is a directory", {"totext", dir.File("in.bin"), dir.path()}, "is a directory"},
      // The temporary leads to a device that is always full.
      {"disk full (fromtext)", {"fromtext", dir.File("in.txt"), full}, "cannot write"},
      {"disk full (gen)", {"gen", "-D", "100000", "-o", full}, "cannot write"},
      {"disk full (split)", {"split", dir.File("in.bin"), "2", "seq", full}, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing to /dev/full fails as on a full disk. This works only as long as the program writes
    // to the output name plus .tmp first; if that name changes, these links are not used and the
    // disk full cases fail.
    ASSERT_EQ(symlink("/dev/full", (full + ".tmp").c_str()), 0);
    // The split case writes blocks, so its first temporary file has the block's name.
    ASSERT_EQ(symlink("/dev/full", (full + ".blk0.tmp").c_str()), 0);
    RunResult r = Xact(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The results are ignored, because the program may already have removed a link. Both have to
    // be gone before the listing and before the next case makes them again.
    unlink((full + ".tmp").c_str());
    unlink((full + ".blk0.tmp").c_str());
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"in.bin", "in.txt"}));
  }
}

// A later block that cannot be written takes the earlier, complete ones with
// it: the command writes all of its outputs or none.
TEST(XactOutput, SplitWritesAllBlocksOrNone) {
  TempDir dir;
  WriteXactFile(dir.File("in.bin"), {{1}, {2}, {3}, {4}});
  // A directory already stands where the second block should go, so that block cannot be put in
  // place.
  ASSERT_EQ(mkdir(dir.File("b.blk1").c_str(), 0755), 0);
  RunResult r = Xact({"split", dir.File("in.bin"), "2", "seq", dir.File("b"), "-sample", "0.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir.File("b.blk1")), std::string::npos) << r.err;
  // Neither b.blk0 nor b.sample may remain, and the directory that was in the way is still there.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"b.blk1", "in.bin"}));
}

TEST(XactOutput, FilesAreCreated0664BeforeUmask) {
  TempDir dir;
  WriteFile(dir.File("in.txt"), "1 2\n");
  // The child process inherits the umask, so with 0 the file shows exactly the mode the program
  // asked for. The old value is put back before the first ASSERT, which could otherwise leave the
  // test early with the mask still cleared.
  mode_t old = umask(0);
  RunResult r = Xact({"fromtext", dir.File("in.txt"), dir.File("out.bin")});
  umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.File("out.bin").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// ---- the public benchmark data ----------------------------------------------

TEST(XactSharedData, ChessFromText) {
  // The data set is not needed for a build to pass; without it the test is reported as skipped.
  if (!HaveSharedData()) GTEST_SKIP() << "no shared data";
  TempDir dir;
  RunResult r = Xact({"fromtext", SharedDataPath("chess.dat"), dir.File("chess.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "transactions"), "3196");
  EXPECT_EQ(Field(r.out, "num_items"), "76");
  // With the longest transaction also at 37 (checked below), this average means that each one has
  // exactly 37 items.
  EXPECT_EQ(Field(r.out, "average length"), "37");
  // The reference comes from the tests' own text reader, so the converter is not compared with
  // itself.
  EXPECT_EQ(ReadXactFile(dir.File("chess.bin")), ReadTextXacts(SharedDataPath("chess.dat")));
  r = Xact({"stats", dir.File("chess.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "transactions"), "3196");
  EXPECT_EQ(Field(r.out, "num_items"), "76");
  EXPECT_EQ(Field(r.out, "longest transaction"), "37");
}

}  // namespace

#endif  // XACT_PATH
