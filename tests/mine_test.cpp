// The mine program: its command line and refusals, the tree printout and the
// frequent-itemset file checked against the reference miner, and the public
// benchmark datasets checked against their published counts and digests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "minecmd.h"
#include "test_util.h"

#ifdef MINE_PATH

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature. The feature
// test sits in its own nested #if because a compiler without __has_feature could not parse the
// call. CheckPublished reads the flag to leave out the slow datasets.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// ---- helpers ---------------------------------------------------------------

RunResult Mine(const std::vector<std::string>& args) {
  return RunProgram(MINE_PATH, args);
}

// The first usage line as the program prints it for its own name.
std::string UsageHead() {
  return std::string("usage: ") + MINE_PATH +
         "  -i <Xfile> -n <num_items> -m <min_sup>";
}

// "3 17 42 (1203)" lines; an unreadable line fails the test.
std::map<Itemset, int> ParseItemsetFile(const std::string& text) {
  // Bad or repeated lines are recorded as non-fatal failures and reading goes on, so one run
  // reports all of them and the caller still gets the remaining sets to compare.
  std::map<Itemset, int> sets;
  for (const std::string& line : SplitLines(text)) {
    // For "3 17 42 (1203)" open is 7: the items are the first 7 characters, and the count starts
    // at open + 2 = 9, just after the bracket.
    const size_t open = line.rfind(" (");
    // The npos test must come first: an empty line has no " (", so back() is not called on an
    // empty string.
    if (open == std::string::npos || line.back() != ')') {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    std::istringstream items(line.substr(0, open));
    Itemset s;
    int x;
    while (items >> x) s.push_back(x);
    // Assigning into the map would silently replace an earlier entry, so a set written twice has
    // to be caught before the store.
    if (sets.count(s)) ADD_FAILURE() << "written twice: " << line;
    // stoi stops at the closing bracket, so it needs no trimming.
    sets[s] = std::stoi(line.substr(open + 2));
  }
  return sets;
}

// The tree printout: a header, "minSupport : numXacts", then one line per
// large itemset, "a,b,c<5 tabs>count<tab>large".
struct Printout {
  std::string thresholdLine;
  std::map<Itemset, int> large;
};

// Only "large" lines are accepted. The header and line checks are non-fatal because a function
// that returns a value cannot use the ASSERT macros.
Printout ParsePrintout(const std::string& text) {
  Printout p;
  const std::string head =
      "\nItemSet\t\t\t\t\tCount\n***********************************\n\n";
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << "printout header";
  std::vector<std::string> lines = SplitLines(text.substr(head.size()));
  // With nothing after the header, the threshold line stays empty and no sets are returned, which
  // the callers' comparisons then report.
  if (lines.empty()) return p;
  p.thresholdLine = lines[0];
  for (size_t k = 1; k < lines.size(); k++) {
    const std::string& line = lines[k];
    // Worked example: in "0,2", five tabs, "1", tab, "large", tabs is 3 and status is 9. The count
    // begins at 3 + 5 = 8 and is 9 - 3 - 5 = 1 character long.
    const size_t tabs = line.find("\t\t\t\t\t");
    const size_t status = line.rfind('\t');
    // The first test also guards the second: a line with no tab at all has status npos, and
    // substr(npos) would throw.
    if (tabs == std::string::npos || line.substr(status) != "\tlarge") {
      ADD_FAILURE() << "bad printout line: " << line;
      continue;
    }
    Itemset s;
    std::istringstream items(line.substr(0, tabs));
    std::string item;
    while (std::getline(items, item, ',')) s.push_back(std::stoi(item));
    p.large[s] = std::stoi(line.substr(tabs + 5, status - tabs - 5));
  }
  return p;
}

// ---- SHA-256, for the published digests of the frequent-itemset lists ----

class Sha256 {
 public:
  // Pads the message to whole 64-byte blocks, runs Block over them in order, and prints the eight
  // state words. The state is local, so one object can hash any number of messages independently.
  std::string HexDigest(const std::string& data) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string msg = data;
    // The length is counted in bits and taken from the original data, before padding makes the
    // message longer.
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    // Padding is one 0x80 byte, zeros until 8 bytes are left in a block, then the length. "abc"
    // takes 3 + 1 + 52 + 8 = 64 bytes, one block; a 56-byte message has no room left for the
    // length and grows to 128 bytes, two blocks.
    msg += static_cast<char>(0x80);
    while (msg.size() % 64 != 56) msg += static_cast<char>(0);
    // The length goes in with its most significant byte first, the same byte order in which Block
    // reads its words.
    for (int k = 7; k >= 0; k--) msg += static_cast<char>((bits >> (8 * k)) & 0xff);
    for (size_t off = 0; off < msg.size(); off += 64) Block(msg.data() + off, h);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each word gives exactly eight digits from the top four bits down, so leading zeros are kept:
    // 0x0000000f prints as "0000000f".
    for (uint32_t v : h)
      for (int k = 7; k >= 0; k--) out += hex[(v >> (4 * k)) & 0xf];
    return out;
  }

 private:
  // n must lie between 1 and 31, since n = 0 would shift a 32-bit value by 32, which is undefined.
  // The calls here use 2 to 25.
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  // Folds the 64 bytes at p into the eight words of h. Blocks must be fed in message order,
  // because each starts from the state the previous one left. All sums wrap modulo 2^32, as the
  // algorithm requires.
  static void Block(const char* p, uint32_t* h) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
        0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
        0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
        0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
        0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
        0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
        0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
        0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int t = 0; t < 16; t++) {
      // Where plain char is signed, the padding byte 0x80 would widen to 0xffffff80 and spoil the
      // higher bytes of the word, so the bytes are read as unsigned.
      const unsigned char* b = reinterpret_cast<const unsigned char*>(p + 4 * t);
      w[t] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
             (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    }
    // Stretches the 16 message words to 64. Each new word depends on words 2, 7, 15 and 16 places
    // back, so the loop has to run upwards.
    for (int t = 16; t < 64; t++) {
      uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5],
             g = h[6], hh = h[7];
    for (int t = 0; t < 64; t++) {
      uint32_t S1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
      uint32_t ch = (e & f) ^ (~e & g);
      uint32_t t1 = hh + S1 + ch + k[t] + w[t];
      uint32_t S0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
      uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      uint32_t t2 = S0 + maj;
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten. e needs the old d, and a is set last because b still needs its old value.
      hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    // The round results are added to the incoming state rather than replacing it, which chains the
    // blocks together.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
};

TEST(Sha256, KnownDigests) {
  Sha256 sha;
  EXPECT_EQ(sha.HexDigest(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha.HexDigest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This message is 56 bytes long, so its padding spills into a second block and the chaining
  // between blocks is tested too.
  EXPECT_EQ(sha.HexDigest(
                "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Lines "items count" sorted as byte strings, joined by newlines.
std::string CanonicalList(const std::map<Itemset, int>& sets) {
  // The published digests are taken over exactly this text, so spacing, order and line ends all
  // count. There is no newline after the last line, and an empty map gives an empty string.
  std::vector<std::string> lines;
  for (const auto& kv : sets) {
    std::string line;
    for (int x : kv.first) line += std::to_string(x) + " ";
    lines.push_back(line + std::to_string(kv.second));
  }
  // Byte order differs from the map's numeric order: the map puts {2} before {10}, while here "10
  // ..." comes before "2 ...".
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (size_t k = 0; k < lines.size(); k++) out += (k ? "\n" : "") + lines[k];
  return out;
}

std::vector<int> PerSize(const std::map<Itemset, int>& sets) {
  // Element k counts the sets with k + 1 items, so {0}, {1} and {0, 1} give {2, 1}. Sets must not
  // be empty, as the index is the size minus one.
  std::vector<int> sizes;
  for (const auto& kv : sets) {
    // The map is ordered by items and not by size, so a longer set can come before a shorter one.
    // The vector therefore only ever grows, with zeros for sizes not yet seen.
    if (sizes.size() < kv.first.size()) sizes.resize(kv.first.size(), 0);
    sizes[kv.first.size() - 1]++;
  }
  return sizes;
}

// ---- command line ----------------------------------------------------------

struct CommandLineCase {
  std::vector<std::string> args;
  std::string message;  // the error line after "prog: "
};

// A refused command line: one error line, then the 11 usage lines for the
// program's name, on standard error only, and status 1.
void ExpectRefusal(const RunResult& r, const std::string& prog,
                   const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = SplitLines(r.err);
  // Fatal, because the next checks index the lines. It returns from this helper only, so a loop in
  // the caller goes on to its next case.
  ASSERT_EQ(lines.size(), 12u) << r.err;
  EXPECT_EQ(lines[0], prog + ": " + message);
  EXPECT_EQ(lines[1],
            "usage: " + prog + "  -i <Xfile> -n <num_items> -m <min_sup>");
}

// mine's argv for args: the program name, the arguments, a null.
struct Argv {
  // The pointers are taken only once words is complete, since a later insertion could move the
  // strings and leave ptrs dangling. For the same reason, words must not change after
  // construction.
  explicit Argv(const std::vector<std::string>& args) : words{"mine"} {
    words.insert(words.end(), args.begin(), args.end());
    for (std::string& w : words) ptrs.push_back(&w[0]);
    // The closing null is what a real argv has; argc() does not count it.
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
};

// The parser and what the program prints for each refusal, in process.
TEST(MineCommandLine, EveryCheckGoesThroughErrorWithTheUsage) {
  const std::string data = "x.dat";  // the parser opens no file
  // The messages are matched exactly, including the trailing space in several of them. With
  // nothing given, -i is the option reported. A number must use up its whole argument, so "2x" and
  // "" are refused, and "-help" is no request for help once other arguments are present.
  const std::vector<CommandLineCase> cases = {
      {{}, "missing required option -i"},
      {{"-n", "3", "-m", "1"}, "missing required option -i"},
      {{"-i", data, "-m", "1"}, "missing required option -n"},
      {{"-i", data, "-n", "3"}, "missing required option -m"},
      {{"-i", data, "-n", "0", "-m", "1"}, "num_items must be greater than 0 "},
      {{"-i", data, "-n", "-4", "-m", "1"}, "num_items must be greater than 0 "},
      {{"-i", data, "-n", "3", "-m", "0"}, "min_sup must be greater than 0 "},
      {{"-i", data, "-n", "3", "-m", "-2"}, "min_sup must be greater than 0 "},
      {{"-i", data, "-n", "3", "-m", "1", "-h", "0"},
       "hash_h must be greater than 0 "},
      {{"-i", data, "-n", "3", "-m", "1", "-a", "0"},
       "hash_a must be greater than 0 "},
      {{"-i", data, "-n", "3", "-m", "1", "-b", "-1"},
       "hash_b must be at least 0 "},
      {{"-i", data, "-n", "3", "-m"}, "missing value for option -m"},
      {{"-i"}, "missing value for option -i"},
      {{"-i", data, "-n", "3", "-m", "1", "-x", "4"},
       "unrecognized argument -x"},
      {{"-i", data, "-n", "3", "-m", "1", "extra"},
       "unrecognized argument extra"},
      {{"-i", data, "-n", "3", "-m", "1", "-help"},
       "unrecognized argument -help"},
      {{"-i", data, "-n", "three", "-m", "1"},
       "invalid number for -n: three"},
      {{"-i", data, "-n", "3", "-m", "2x"}, "invalid number for -m: 2x"},
      {{"-i", data, "-n", "99999999999", "-m", "1"},
       "invalid number for -n: 99999999999"},
      {{"-i", data, "-n", "3", "-m", "1", "-s", ""}, "invalid number for -s: "},
  };
  for (const CommandLineCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE("mine" + shown);
    Argv argv(c.args);
    MineOptions opt;
    CommandLineStop stop;
    EXPECT_FALSE(ParseMineOptions(argv.argc(), argv.ptrs.data(), opt, stop));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult r;
    r.status = ReportMineStop("mine", stop);
    // The capture works below the stream, so text still held in cout's buffer has to be pushed out
    // first. Otherwise the check that standard output stayed empty could miss it.
    std::cout.flush();
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    ExpectRefusal(r, "mine", c.message);
  }
}

// The program reports a refusal of its parser and stops before any work.
TEST(MineCommandLine, ProgramRefusesWithTheUsage) {
  TempDir dir;
  const std::string data = dir.File("x.dat");
  // The data file is real and valid, so a refusal can only come from the command line.
  WriteXactFile(data, {{0, 1}, {1, 2}});
  const std::vector<CommandLineCase> cases = {
      {{}, "missing required option -i"},
      {{"-i", data, "-n", "3", "-m", "1", "-x", "4"},
       "unrecognized argument -x"},
      {{"-i", data, "-n", "3", "-m", "2x"}, "invalid number for -m: 2x"},
  };
  for (const CommandLineCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE("mine" + shown);
    // The program names itself by the path it was started with, so the expected prefix is
    // MINE_PATH and not "mine".
    ExpectRefusal(Mine(c.args), MINE_PATH, c.message);
  }
}

// Accepted command lines: the value each option leaves, and the defaults.
TEST(MineCommandLine, AcceptedValues) {
  // -s, -h and -a get values other than their defaults, so an ignored option would show. Zero is
  // accepted for -b, unlike for -h and -a.
  Argv all({"-i", "x.dat", "-n", "9", "-m", "3", "-o", "out", "-s", "5", "-h",
            "7", "-a", "2", "-b", "0", "-n", "10"});
  MineOptions opt;
  CommandLineStop stop;
  ASSERT_TRUE(ParseMineOptions(all.argc(), all.ptrs.data(), opt, stop))
      << stop.message << " " << stop.detail;
  // The options hold C strings, so the text has to be compared and not the pointers.
  EXPECT_STREQ(opt.input, "x.dat");
  EXPECT_STREQ(opt.output, "out");
  EXPECT_EQ(opt.numItems, 10);  // the last value counts
  EXPECT_EQ(opt.minSupport, 3);
  EXPECT_EQ(opt.setsPerLeaf, 5);
  EXPECT_EQ(opt.hashH, 7);
  EXPECT_EQ(opt.hashA, 2);
  EXPECT_EQ(opt.hashB, 0);

  Argv required({"-i", "x.dat", "-n", "9", "-m", "3"});
  MineOptions defaults;
  ASSERT_TRUE(
      ParseMineOptions(required.argc(), required.ptrs.data(), defaults, stop));
  EXPECT_EQ(defaults.output, nullptr);
  EXPECT_EQ(defaults.setsPerLeaf, 20);
  EXPECT_EQ(defaults.hashH, 20);
  EXPECT_EQ(defaults.hashA, 1);
  EXPECT_EQ(defaults.hashB, 0);
}

// "-help" alone asks for help, which the program writes on standard error.
TEST(MineCommandLine, HelpIsARequestWithStatusZero) {
  Argv help({"-help"});
  MineOptions opt;
  CommandLineStop stop;
  EXPECT_FALSE(ParseMineOptions(help.argc(), help.ptrs.data(), opt, stop));
  // The parser returns false both for help and for a refusal. This flag tells them apart and goes
  // with the status of 0.
  EXPECT_TRUE(stop.help);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReportMineStop("mine", stop), 0);
  EXPECT_EQ(SplitLines(testing::internal::GetCapturedStderr()).size(), 12u);
}

TEST(MineCommandLine, HelpAlonePrintsTheUsageAndTheOutputOption) {
  RunResult r = Mine({"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = SplitLines(r.err);
  // Also 12 lines, but made up differently from a refusal: there is no error line, so the usage
  // starts at index 0 and the outfile line comes last.
  ASSERT_EQ(lines.size(), 12u) << r.err;
  EXPECT_EQ(lines[0], UsageHead());
  EXPECT_EQ(lines[2], std::string("or     ") + MINE_PATH + " -help");
  EXPECT_EQ(lines[10],
            "hash_b \t\t  hash_h and hash_a must > 0, hash_b must be >= 0");
  EXPECT_EQ(lines[11].compare(0, 7, "outfile"), 0) << lines[11];
  EXPECT_NE(lines[11].find("-o"), std::string::npos) << lines[11];
}

TEST(MineInput, RefusedBeforeMiningWithTheFileNamed) {
  TempDir dir;
  const std::string empty = dir.File("empty.dat");
  const std::string big = dir.File("big.dat");
  const std::string cut = dir.File("cut.dat");
  const std::string unsorted = dir.File("unsorted.dat");
  WriteXactFile(empty, {});
  WriteXactFile(big, {{0, 1}, {1, 3}});
  // Written as raw words to form broken records: here the second record announces 3 items but ends
  // after 0 and 1, and in the next file items 2 and 1 are in falling order.
  WriteWords(cut, {0, 2, 0, 1, -1, 1, 3, 0, 1});
  WriteWords(unsorted, {0, 2, 2, 1, -1});
  struct Case {
    std::string file;
    std::string says;
  };
  const std::vector<Case> cases = {
      {dir.File("absent.dat"), "cannot open"},
      {empty, "holds no transaction"},
      {big, ""},  // item 3 with num_items 3
      {cut, ""},
      {unsorted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = dir.File("out.txt");
    RunResult r = Mine({"-i", c.file, "-n", "3", "-m", "1", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing is mined";
    // The cases share one output path, so a refusal that left a file behind would fail here.
    EXPECT_FALSE(FileExists(out));
    const std::vector<std::string> lines = SplitLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(c.file), std::string::npos) << lines[0];
    // An empty says is found in any line, so those cases check only that the file is named.
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  }
}

TEST(MineInput, ItemJustBelowNumItemsIsAccepted) {
  TempDir dir;
  const std::string data = dir.File("x.dat");
  // With num_items 3 the largest valid item is 2. The empty transaction supports no set but still
  // counts in the total, hence "1 : 3".
  WriteXactFile(data, {{0, 2}, {2}, {}});
  RunResult r = Mine({"-i", data, "-n", "3", "-m", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  Printout p = ParsePrintout(r.out);
  EXPECT_EQ(p.thresholdLine, "1 : 3");
  EXPECT_EQ(p.large, (std::map<Itemset, int>{{{0}, 1}, {{2}, 2}, {{0, 2}, 1}}));
}

TEST(MineOutput, UnwritableOutputFileIsAnErrorNamingIt) {
  TempDir dir;
  const std::string data = dir.File("x.dat");
  WriteXactFile(data, {{0, 1}, {0, 1}});
  // The parent directories do not exist, so the file cannot be created, while the input itself is
  // valid.
  const std::string out = dir.File("no/such/dir/out.txt");
  RunResult r = Mine({"-i", data, "-n", "2", "-m", "1", "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(MINE_PATH) + ": cannot create " + out + "\n");
}

// The printout stays the same wherever the itemset file goes: a file of
// its own (formed in the same walk as the printout), the standard output
// (the whole printout first, then the itemsets), a path that cannot be
// created (the printout, then the error). Dense data, so that the model
// is found depth-first and both texts run over many buffers.
TEST(MineOutput, PrintoutTheSameWhereverTheItemsetsGo) {
  TempDir dir;
  const std::string data = dir.File("x.dat");
  WriteXactFile(data, RandomXacts(41, 300, 24, 0.7));
  const std::vector<std::string> args = {"-i", data, "-n", "24", "-m", "60"};
  const RunResult plain = Mine(args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Makes sure the data really gives a printout of more than 256 KiB. A short one would pass the
  // comparisons below without crossing many buffers.
  ASSERT_GT(plain.out.size(), 256u * 1024);

  const std::string out = dir.File("out.txt");
  std::vector<std::string> toFile = args;
  toFile.insert(toFile.end(), {"-o", out});
  const RunResult file = Mine(toFile);
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, plain.out);
  const std::string itemsets = ReadFile(out);
  EXPECT_GT(itemsets.size(), 128u * 1024);
  // No temporary file may remain beside the finished output.
  EXPECT_FALSE(FileExists(out + ".tmp"));

  // The arguments are joined without quoting, so the temporary path must hold no spaces or shell
  // characters.
  std::string command = MINE_PATH;
  for (const std::string& a : args) command += " " + a;
  const RunResult piped =
      RunProgram("/bin/sh", {"-c", command + " -o /dev/stdout | cat"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes of text.
  EXPECT_TRUE(piped.out == plain.out + itemsets);

  const std::string bad = dir.File("no/such/dir/out.txt");
  std::vector<std::string> toBad = args;
  toBad.insert(toBad.end(), {"-o", bad});
  const RunResult refused = Mine(toBad);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, plain.out);
  EXPECT_EQ(refused.err,
            std::string(MINE_PATH) + ": cannot create " + bad + "\n");
}

// ---- results ---------------------------------------------------------------

TEST(MineResults, ThresholdIsTheAbsoluteMinSup) {
  TempDir dir;
  struct Case {
    int numXacts;
    int minSup;
  };
  // Supports whose fraction of the transactions is not exact in binary.
  const std::vector<Case> cases = {{7, 3}, {100, 29}, {100, 57}, {10, 7},
                                   {3, 1}, {49, 48}, {1000, 291}, {5, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minSup) + " of " + std::to_string(c.numXacts));
    const std::string data = dir.File("n" + std::to_string(c.numXacts));
    // Item 0 in every transaction, item 1 in exactly minSup - 1 of them,
    // item 2 in exactly minSup (when there are that many).
    Xacts xacts(c.numXacts);
    // For 7 transactions and min_sup 3, item 1 is in transactions 0 and 1 and item 2 in 0 to 2, so
    // item 1 falls one short and item 2 just qualifies. Items are pushed in rising order, which
    // the input format demands.
    for (int t = 0; t < c.numXacts; t++) {
      xacts[t].push_back(0);
      if (t < c.minSup - 1) xacts[t].push_back(1);
      if (t < c.minSup) xacts[t].push_back(2);
    }
    WriteXactFile(data, xacts);
    const std::string out = dir.File("out.txt");
    RunResult r = Mine({"-i", data, "-n", "3", "-m", std::to_string(c.minSup),
                        "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    Printout p = ParsePrintout(r.out);
    EXPECT_EQ(p.thresholdLine, std::to_string(c.minSup) + " : " +
                                   std::to_string(c.numXacts));
    const auto want = ReferenceMine(xacts, c.minSup);
    EXPECT_EQ(p.large, want);
    EXPECT_EQ(ParseItemsetFile(ReadFile(out)), want);
    // These two checks pin the reference miner itself: support equal to min_sup counts as
    // frequent, one less does not. With 5 transactions and min_sup 9 nothing is frequent.
    EXPECT_EQ(want.count({1}), 0u);
    EXPECT_EQ(want.count({2}), c.numXacts >= c.minSup ? 1u : 0u);
  }
}

TEST(MineResults, MatchReferenceMinerOnRandomData) {
  TempDir dir;
  struct Case {
    unsigned seed;
    int numXacts;
    int numItems;
    double density;
    int minSup;
    std::vector<std::string> extra;  // optional hash options, no effect
  };
  const std::vector<Case> cases = {
      {21, 60, 10, 0.30, 6, {}},
      {22, 200, 25, 0.15, 8, {"-s", "5", "-h", "7", "-a", "3", "-b", "2"}},
      {23, 40, 8, 0.80, 4, {}},
      {24, 300, 40, 0.08, 3, {"-h", "1", "-b", "0"}},
      {25, 90, 12, 0.50, 45, {}},
      {26, 10, 6, 0.60, 1, {}},
      {27, 120, 18, 0.25, 500, {}},  // nothing frequent
  };
  for (const Case& c : cases) {
    std::ostringstream label;
    label << "seed " << c.seed << ", " << c.numXacts << " x " << c.numItems
          << ", density " << c.density << ", min_sup " << c.minSup;
    SCOPED_TRACE(label.str());
    const Xacts xacts = RandomXacts(c.seed, c.numXacts, c.numItems, c.density);
    const std::string data = dir.File("r" + std::to_string(c.seed));
    const std::string out = dir.File("o" + std::to_string(c.seed));
    WriteXactFile(data, xacts);
    std::vector<std::string> args = {"-i", data, "-n",
                                     std::to_string(c.numItems), "-m",
                                     std::to_string(c.minSup), "-o", out};
    // The reference miner never sees the hash options, so equal results show that they do not
    // change the answer.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = Mine(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto want = ReferenceMine(xacts, c.minSup);
    EXPECT_EQ(ParseItemsetFile(ReadFile(out)), want);
    Printout p = ParsePrintout(r.out);
    EXPECT_EQ(p.thresholdLine, std::to_string(c.minSup) + " : " +
                                   std::to_string(c.numXacts));
    EXPECT_EQ(p.large, want);
  }
}

// A catalogue of hundreds of thousands of ids of which few occur: mined
// like any other file (no table over every pair of the domain).
TEST(MineResults, ManyItemIdsWithFewOccurring) {
  TempDir dir;
  // The 30 generated items become ids 11 to 29 * 13000 + 11 = 377011, below the 400000 declared. A
  // table over every pair of ids would need about 80 billion entries.
  const int kSpread = 13000, kNumItems = 400000;
  Xacts xacts = RandomXacts(31, 150, 30, 0.2);
  // Scaling by a positive constant keeps each transaction in rising order.
  for (auto& x : xacts)
    for (Item& item : x) item = item * kSpread + 11;
  const std::string data = dir.File("wide"), out = dir.File("wide.freq");
  WriteXactFile(data, xacts);
  RunResult r = Mine({"-i", data, "-n", std::to_string(kNumItems), "-m", "6",
                      "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto want = ReferenceMine(xacts, 6);
  // Only 30 ids can occur, so more than 30 sets means that some have two or more items.
  EXPECT_GT(want.size(), 30u);
  EXPECT_EQ(ParseItemsetFile(ReadFile(out)), want);
  EXPECT_EQ(ParsePrintout(r.out).large, want);
}

TEST(MineResults, OutputFileFormatAndOrder) {
  TempDir dir;
  const std::string data = dir.File("x.dat");
  const std::string out = dir.File("out.txt");
  // Item 5 occurs once and is dropped, while {3, 42} is supported by three transactions and {3,
  // 17, 42} by two. -n must be 43 to admit item 42.
  WriteXactFile(data, {{3, 17, 42}, {3, 17, 42}, {3, 42}, {17}, {5}});
  WriteFile(out, "old content that must go\n");
  RunResult r = Mine({"-i", data, "-n", "43", "-m", "2", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // Every line ends with a line end; the order of the lines is the tree's.
  const std::string text = ReadFile(out);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = SplitLines(text);
  // Sorting both sides as text leaves the program free to write the lines in its own order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"17 (3)", "17 42 (2)", "3 (3)",
                                             "3 17 (2)", "3 17 42 (2)",
                                             "3 42 (3)", "42 (3)"}));
}

// ---- benchmark datasets ----------------------------------------------------

struct Published {
  const char* file;
  // numItems must exceed the largest id in the file. threshold is an absolute count, perSize
  // follows the layout of PerSize, and digest is taken over CanonicalList.
  int numItems;
  int threshold;
  std::vector<int> perSize;
  const char* digest;
  bool underSanitizer;  // quick enough for the sanitizer build
};

// Converts the text dataset to the program's binary input, mines it, and checks the itemset file.
// Skips and fatal failures return only from this helper, so a test should do nothing after calling
// it.
void CheckPublished(const Published& d) {
  if (!HaveSharedData()) GTEST_SKIP() << "shared datasets absent";
  if (kSanitized && !d.underSanitizer)
    GTEST_SKIP() << "too slow under the sanitizers";
  TempDir dir;
  const std::string data = dir.File("data.bin");
  const std::string out = dir.File("frequent.txt");
  const Xacts xacts = ReadTextXacts(SharedDataPath(d.file));
  ASSERT_FALSE(xacts.empty());
  WriteXactFile(data, xacts);
  RunResult r = Mine({"-i", data, "-n", std::to_string(d.numItems), "-m",
                      std::to_string(d.threshold), "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<Itemset, int> got = ParseItemsetFile(ReadFile(out));
  // The counts per size show where a result differs; the digest then covers every item and
  // support. The printout is compared by number of sets only.
  EXPECT_EQ(PerSize(got), d.perSize);
  EXPECT_EQ(Sha256().HexDigest(CanonicalList(got)), d.digest);
  EXPECT_EQ(ParsePrintout(r.out).large.size(), got.size());
}

// The fifteen sizes end in a single set of 15 items. Long sets like this make the run slow, so it
// is skipped in the sanitizer build.
TEST(MineBenchmarkData, Mushroom20Percent) {
  CheckPublished({"mushroom.dat", 120, 1624,
                  {43, 376, 1472, 3565, 6289, 8832, 10169, 9492, 7010, 4004,
                   1729, 546, 119, 16, 1},
                  "1314fa6f8cfff4bf2ac60c8e47c82b38dc3ec8d8c168190bb2ebcb4b5449f008",
                  false});
}

TEST(MineBenchmarkData, Chess80Percent) {
  CheckPublished({"chess.dat", 76, 2556,
                  {20, 141, 568, 1384, 2140, 2120, 1329, 489, 87, 4},
                  "5b7766b2db7a7487a81d5c69a0156ffcee223f753f24a51044717f4b5929a00f",
                  true});
}

// The threshold of 1000 is 1% of 100000 transactions. The data is sparse: 375 single items, nine
// pairs and one triple, 385 sets in all.
TEST(MineBenchmarkData, T10I4D100K1Percent) {
  CheckPublished({"T10I4D100K.dat", 1000, 1000, {375, 9, 1},
                  "3ce69833bcee6af9a04dd8e8fa04ef737cb1116df167b1913b527dae6cd09f89",
                  true});
}

}  // namespace

#endif  // MINE_PATH
