/*
 * Tests the code that reads, checks and collects transactions, from single block reads up to the
 * validation of whole files, and beside it the deviation measure and the settings taken from the
 * environment. The helpers write files as words of tid, count, items and -1; the tests scan them
 * back, or damage a chosen word and expect the byte offset of the record at fault. A scan hands
 * out views into its own buffer, so its items are copied before the next step. The tests of
 * itemset arrays follow which array owns each Set, since the arrays hold plain pointers.
 */
#include "trans_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "report_exit.h"
#include "test_util.h"
#include "text_input.h"
#include "utils.h"

namespace {

// A transaction copied out of a scan, so that it stays valid when a later Next() refills the
// buffer behind the view.
struct Scanned {
  int tid;
  Itemset items;
};

// Reads a whole file through a scan of its own.
std::vector<Scanned> ScanFile(const std::string& path) {
  std::vector<Scanned> out;
  XactScan scan(path.c_str());
  while (scan.Next())
    out.push_back({scan.Tid(), Items(scan.Xact())});
  return out;
}

// "" when got holds what want holds, else the first difference.
std::string Difference(const std::vector<Scanned>& got,
                       const std::vector<Scanned>& want) {
  // The common part is compared first, so a wrong transaction is reported ahead of a wrong number
  // of them. A scan that stopped early but was right so far is told by the counts below.
  for (size_t t = 0; t < got.size() && t < want.size(); t++)
    if (got[t].tid != want[t].tid || got[t].items != want[t].items)
      return "transaction " + std::to_string(t) + " differs";
  if (got.size() != want.size())
    return std::to_string(got.size()) + " transactions instead of " +
           std::to_string(want.size());
  return "";
}

// Regex for the reader's report on a damaged file.
std::string DamageReport(const std::string& path, long offset,
                         const std::string& what) {
  // The path is escaped because characters such as '.' have a meaning in a regex. The text in what
  // is inserted as it stands and must not contain any of them.
  return RegexEscaped(path) + ": damaged transaction file at byte " +
         std::to_string(offset) + ": " + what;
}

// Adds bytes behind the words of a file, mostly to leave a tail shorter than one word. The file is
// opened by its path, so a descriptor that a test already holds on it sees the longer file too.
void AppendBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "ab");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Words of one transaction record.
std::vector<int> Record(int tid, const Itemset& items) {
  // Record(42, {1, 5, 9}) gives 42, 3, 1, 5, 9, -1. With 4-byte words a record of n items takes 4n
  // + 12 bytes.
  std::vector<int> words = {tid, static_cast<int>(items.size())};
  words.insert(words.end(), items.begin(), items.end());
  words.push_back(-1);
  return words;
}

// Records of ten items each (52 bytes), enough to pass the end of the first
// block: 52 does not divide the block size, so one record straddles it.
Xacts TwoBlockXacts() {
  Xacts xacts;
  for (int k = 0; k < 25000; k++) {
    Itemset items;
    // For k = 3 the items are 3, 13, 23 up to 93: strictly increasing and below 100, as the
    // validation tests need. The items repeat after ten records, so it is the tid that tells a
    // record from the one ten places on.
    for (int j = 0; j < 10; j++) items.push_back(10 * j + k % 10);
    xacts.push_back(items);
  }
  return xacts;
}

// Deletes the Sets but not the array of pointers, which lies on the stack in some tests and is
// released with delete[] in the others.
void FreeAll(Set** its, int num) {
  for (int i = 0; i < num; i++) delete its[i];
}

}  // namespace

// ---- reader ------------------------------------------------------------------

class XactReader : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(XactReader, EmptyFile) {
  std::string path = dir.File("empty");
  WriteWords(path, {});
  // An empty file is a good file without records: it opens, it ends at once and it has not failed.
  // The second Next() shows that the end is a lasting state.
  XactScan scan(path.c_str());
  EXPECT_FALSE(scan.CannotOpen());
  EXPECT_FALSE(scan.Next());
  EXPECT_FALSE(scan.Next());
  EXPECT_FALSE(scan.Failed());
}

TEST_F(XactReader, OneRecordThenEndThenEndAgain) {
  std::string path = dir.File("one");
  // The tid is 42 and not 0, so a reader that numbered the records itself would be noticed.
  WriteWords(path, Record(42, {1, 5, 9}));
  XactScan scan(path.c_str());
  ASSERT_TRUE(scan.Next());
  EXPECT_EQ(scan.Tid(), 42);
  EXPECT_EQ(Items(scan.Xact()), (Itemset{1, 5, 9}));
  EXPECT_EQ(scan.Xact().activeLow, 0);
  // The transaction is a view into the scan's buffer, not a copy: the
  // record's id and count lie before the items, its terminator after them.
  const int* items = scan.Xact().items;
  EXPECT_EQ(items[-2], 42);
  EXPECT_EQ(items[-1], 3);
  EXPECT_EQ(items[3], -1);
  EXPECT_FALSE(scan.Next());
  EXPECT_FALSE(scan.Next());
  EXPECT_FALSE(scan.Failed());
}

TEST_F(XactReader, EmptyTransactionsAmongOthers) {
  std::string path = dir.File("zeros");
  // An empty transaction still takes three words: tid, 0 and -1. {0} is among them to tell an item
  // numbered 0 from no item.
  Xacts xacts = {{}, {3, 4}, {}, {}, {0}, {}};
  WriteXactFile(path, xacts);
  std::vector<Scanned> got = ScanFile(path);
  ASSERT_EQ(got.size(), xacts.size());
  for (size_t t = 0; t < xacts.size(); t++) {
    EXPECT_EQ(got[t].tid, static_cast<int>(t));
    EXPECT_EQ(got[t].items, xacts[t]) << "transaction " << t;
  }
}

TEST_F(XactReader, MissingFileReadsAsEmpty) {
  // A file that cannot be opened is kept apart from a damaged one: CannotOpen() is true and
  // Failed() is not. A caller that just loops on Next() sees no transactions, so it has to ask for
  // the difference.
  XactScan missing(dir.File("absent").c_str());
  EXPECT_TRUE(missing.CannotOpen());
  EXPECT_FALSE(missing.Next());
  EXPECT_FALSE(missing.Failed());
  EXPECT_EQ(missing.FileBytes(), -1);

  std::string present = dir.File("present");
  WriteXactFile(present, {{1}});
  XactScan scan(present.c_str());
  EXPECT_FALSE(scan.CannotOpen());
  // Tid, count, one item and the terminator make four words.
  EXPECT_EQ(scan.FileBytes(), 16);
  EXPECT_EQ(ScanFile(present).size(), 1u);
}

TEST_F(XactReader, AnotherScanLeavesTheFirstWhereItWas) {
  std::string a = dir.File("a");
  std::string b = dir.File("b");
  WriteXactFile(a, {{1}, {2}, {3}});
  WriteXactFile(b, {{7, 8}});
  XactScan first(a.c_str());
  ASSERT_TRUE(first.Next());
  // A scan of another file mid-way starts that file from its top.
  std::vector<Scanned> got = ScanFile(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].items, (Itemset{7, 8}));
  EXPECT_EQ(ScanFile(a).size(), 3u);
  // The first scan goes on from its own place.
  ASSERT_TRUE(first.Next());
  EXPECT_EQ(Items(first.Xact()), (Itemset{2}));
  ASSERT_TRUE(first.Next());
  EXPECT_EQ(Items(first.Xact()), (Itemset{3}));
  EXPECT_FALSE(first.Next());
}

TEST_F(XactReader, FileLongerThanOneBlock) {
  std::string path = dir.File("long");
  Xacts xacts = TwoBlockXacts();
  WriteXactFile(path, xacts);
  const int recordBytes = 52;
  // Index of the first record that does not lie wholly in the first block. The two asserts make
  // sure that it crosses the boundary and does not end on it; otherwise the test would pass
  // without a split record.
  const int straddling = TRANS_BLOCK_SIZE / recordBytes;
  ASSERT_LT(straddling * recordBytes, TRANS_BLOCK_SIZE);
  ASSERT_GT((straddling + 1) * recordBytes, TRANS_BLOCK_SIZE);

  XactScan scan(path.c_str());
  int count = 0;
  const char* buffer = nullptr;  // where the first record's view starts
  while (scan.Next()) {
    // Checked first, because the lines below use count as an index into xacts.
    ASSERT_LT(count, static_cast<int>(xacts.size()));
    ASSERT_EQ(scan.Tid(), count);
    ASSERT_EQ(Items(scan.Xact()), xacts[count]) << "transaction " << count;
    const char* at = reinterpret_cast<const char*>(scan.Xact().items);
    // Tid and count take 8 bytes before the items, so the first record, and with it the buffer,
    // starts there.
    if (count == 0) buffer = at - 8;
    ASSERT_GE(at, buffer);
    ASSERT_LT(at, buffer + TRANS_BLOCK_SIZE);
    // The record across the boundary comes whole from the second block.
    if (count == straddling) {
      EXPECT_EQ(at, buffer + 8);
    }
    count++;
  }
  EXPECT_EQ(count, static_cast<int>(xacts.size()));
}

TEST_F(XactReader, RecordFillingTheWholeBuffer) {
  std::string path = dir.File("full");
  const int n = TRANS_BLOCK_SIZE / 4 - 3;  // 4n + 12 bytes == the buffer
  Itemset big(n);
  for (int k = 0; k < n; k++) big[k] = k;
  // The first record leaves no byte free in the buffer, so {5} has to come from a second read.
  WriteXactFile(path, {big, {5}});
  std::vector<Scanned> got = ScanFile(path);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].items, big);
  EXPECT_EQ(got[1].tid, 1);
  EXPECT_EQ(got[1].items, (Itemset{5}));

  // A file of exactly one block ends after that block.
  WriteXactFile(path, {big});
  // Now nothing follows the full block, and the empty read behind it must count as the end of the
  // file and not as a cut record.
  got = ScanFile(path);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].items, big);
}

TEST_F(XactReader, ScanOfAFileTwiceGivesItTwice) {
  std::string path = dir.File("long");
  Xacts xacts = TwoBlockXacts();
  WriteXactFile(path, xacts);
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass == 0 ? "first scan" : "second scan of the same file");
    XactScan scan(path.c_str());
    int count = 0;
    while (scan.Next()) {
      ASSERT_LT(count, static_cast<int>(xacts.size()));
      ASSERT_EQ(scan.Tid(), count);
      ASSERT_EQ(Items(scan.Xact()), xacts[count]) << "transaction " << count;
      count++;
    }
    EXPECT_EQ(count, static_cast<int>(xacts.size()));
    EXPECT_FALSE(scan.Next());
  }
}

// Scans interleaved on one thread: each reads its own file from its own
// place, also across its blocks and when one is opened mid-way.
TEST_F(XactReader, InterleavedScansReadTheirOwnFiles) {
  const std::string a = dir.File("a"), b = dir.File("b.txt"),
                    c = dir.File("c");
  WriteXactFile(a, TwoBlockXacts());
  WriteFile(b, XactsAsText(RandomXacts(11, 3000, 40, 0.2)));
  WriteXactFile(c, RandomXacts(12, 700, 30, 0.3));
  // Each file is first read by one scan on its own; these results are what the interleaved scans
  // have to match.
  const std::vector<Scanned> wantA = ScanFile(a), wantB = ScanFile(b),
                             wantC = ScanFile(c);
  std::vector<Scanned> gotA, gotB, gotC;
  XactScan scanA(a.c_str()), scanB(b.c_str());
  std::unique_ptr<XactScan> scanC;
  bool moreA = true, moreB = true, moreC = true;
  for (int step = 0; moreA || moreB || moreC; step++) {
    // The third scan is opened when the other two are well under way. moreC stays true until that
    // scan ends, so the loop cannot finish before scanC exists, and the check after the loop may
    // use it.
    if (step == 1000) scanC.reset(new XactScan(c.c_str()));
    // The flag is tested before Next() is called, so a scan that has ended is not asked again
    // while the others go on.
    if (moreA && (moreA = scanA.Next()))
      gotA.push_back({scanA.Tid(), Items(scanA.Xact())});
    if (moreB && (moreB = scanB.Next()))
      gotB.push_back({scanB.Tid(), Items(scanB.Xact())});
    if (scanC == nullptr) continue;
    if (moreC && (moreC = scanC->Next()))
      gotC.push_back({scanC->Tid(), Items(scanC->Xact())});
  }
  EXPECT_EQ(Difference(gotA, wantA), "") << "a";
  EXPECT_EQ(Difference(gotB, wantB), "") << "b";
  EXPECT_EQ(Difference(gotC, wantC), "") << "c";
  EXPECT_FALSE(scanA.Failed() || scanB.Failed() || scanC->Failed());
}

// Two threads, each scanning two files of its own (one of them text,
// converted while the other thread converts) and a text file both read, as
// many times over, get what one scan at a time gets; a damaged file met on
// one thread fails that scan only.
TEST_F(XactReader, ScansOnTwoThreadsAtOnce) {
  struct Files {
    std::string binary, text;
  } files[2] = {{dir.File("t0.bin"), dir.File("t0.txt")},
                {dir.File("t1.bin"), dir.File("t1.txt")}};
  const std::string shared = dir.File("shared.txt");
  const std::string damaged = dir.File("damaged");
  for (int t = 0; t < 2; t++) {
    WriteXactFile(files[t].binary, t == 0 ? TwoBlockXacts()
                                          : RandomXacts(21, 40000, 50, 0.2));
    WriteFile(files[t].text, XactsAsText(RandomXacts(30 + t, 5000, 60, 0.2)));
  }
  WriteFile(shared, XactsAsText(RandomXacts(40, 8000, 30, 0.25)));
  // The first record fills bytes 0 to 15; the second starts at byte 16 and has a count of -3.
  WriteWords(damaged, {0, 1, 5, -1, 1, -3, 7, -1});
  // Filled before the threads start. Inside them it is read with at(), which does not insert as
  // operator[] might, so both threads can use it without a lock.
  std::map<std::string, std::vector<Scanned>> want;
  for (const std::string& f : {files[0].binary, files[0].text, files[1].binary,
                               files[1].text, shared})
    want[f] = ScanFile(f);
  // The threads make the binary copies of the text files anew.
  ForgetXactInputCopies();

  // Each thread writes its own slot, and the slots are read after both joins, so they need no
  // lock.
  std::string failures[2];
  auto run = [&](int t) {
    std::string& fail = failures[t];
    for (int round = 0; round < 3 && fail.empty(); round++) {
      XactScan first(files[t].binary.c_str()), second(files[t].text.c_str()),
          both(shared.c_str());
      std::vector<Scanned> got[3];
      XactScan* scans[3] = {&first, &second, &both};
      // A turn takes one record from each of the three scans, which keeps all of them part-way at
      // once. The loop ends after a turn in which none gave a record. Scans of shorter files are
      // asked again until then and must go on answering false.
      for (bool more = true; more;) {
        more = false;
        for (int k = 0; k < 3; k++)
          if (scans[k]->Next()) {
            got[k].push_back({scans[k]->Tid(), Items(scans[k]->Xact())});
            more = true;
          }
      }
      const std::string names[3] = {files[t].binary, files[t].text, shared};
      for (int k = 0; k < 3; k++) {
        const std::string diff = Difference(got[k], want.at(names[k]));
        if (scans[k]->Failed() || !diff.empty())
          fail = names[k] + " in round " + std::to_string(round) + ": " +
                 (diff.empty() ? scans[k]->Error() : diff);
      }
      // One thread meets the damaged file while the other may still be reading good ones, so a
      // report kept in common would spoil the other thread's results.
      if (t == 1) {
        XactScan bad(damaged.c_str());
        while (bad.Next()) {
        }
        if (bad.Error() != damaged + ": damaged transaction file at byte 16: "
                                     "negative item count")
          fail = "damaged file reported as '" + bad.Error() + "'";
      }
    }
  };
  std::thread one(run, 0), two(run, 1);
  one.join();
  two.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
}

// The record after the -1 word at or after an offset, as sampling reads it.
TEST_F(XactReader, SeekPastTerminatorReadsTheFollowingRecord) {
  // Records at bytes 0..19 ({7, 8}), 20..31 (empty), 32..47 ({9}).
  std::string path = dir.File("d");
  WriteXactFile(path, {{7, 8}, {}, {9}});
  // The three terminators lie at bytes 16, 28 and 44. Offset 18 is inside the first of them and
  // still finds it, so an offset counts from the start of its word. From 32 the last terminator is
  // found but no record follows: the seek succeeds and Next() gives false. From 48, the end of the
  // file, there is no terminator left to find.
  struct Case {
    long offset;
    bool found;
    int tid;  // of the record read next; -1: none
  } cases[] = {
      {0, true, 1},   {4, true, 1},   {16, true, 1},  {18, true, 1},
      {20, true, 2},  {28, true, 2},  {32, true, -1}, {44, true, -1},
      {48, false, -1}, {4000, false, -1},
  };
  XactScan scan(path.c_str());
  EXPECT_EQ(scan.FileBytes(), 48);
  // One scan seeks to every offset in turn, forwards and backwards.
  for (int pass = 0; pass < 2; pass++) {
    for (int k = 0; k < 10; k++) {
      // The second pass takes the table from its end, so a seek that ran off the file is followed
      // by seeks back into it.
      const Case& c = cases[pass == 0 ? k : 9 - k];
      SCOPED_TRACE("offset " + std::to_string(c.offset));
      EXPECT_EQ(scan.SeekPastTerminator(c.offset), c.found);
      EXPECT_EQ(scan.Next(), c.tid >= 0);
      if (c.tid >= 0) {
        EXPECT_EQ(scan.Tid(), c.tid);
      }
    }
  }
  EXPECT_FALSE(scan.Failed());

  // Across blocks: an offset in the second block, then one behind it.
  path = dir.File("long");
  Xacts xacts = TwoBlockXacts();
  WriteXactFile(path, xacts);
  XactScan longScan(path.c_str());
  // Byte 12 of a record is its second item, so the seek runs on to the -1 of record 20000 and the
  // next record read is 20001.
  const long second = 52L * 20000 + 3 * 4;  // inside record 20000
  ASSERT_TRUE(longScan.SeekPastTerminator(second));
  ASSERT_TRUE(longScan.Next());
  EXPECT_EQ(longScan.Tid(), 20001);
  EXPECT_EQ(Items(longScan.Xact()), xacts[20001]);
  // Record 4 fills bytes 208 to 259, so byte 256 is its terminator. A seek that starts on a -1
  // takes that one and does not look for the next.
  ASSERT_TRUE(longScan.SeekPastTerminator(52L * 5 - 4));  // record 4's -1
  ASSERT_TRUE(longScan.Next());
  EXPECT_EQ(longScan.Tid(), 5);
  // Starts at the tid just read and goes up by one for each further record, so it ends at the last
  // tid, 24999.
  int count = 5;
  while (longScan.Next()) count++;
  EXPECT_EQ(count, static_cast<int>(xacts.size()) - 1);
  EXPECT_FALSE(longScan.Failed());
}

// The decoder stays inside the words it is given and reports the first fault
// in its order; the reader and the file check differ only in the checks.
TEST(XactRecordDecoder, FaultsInOrderWithinTheWordsGiven) {
  // As the cases show, the reader sets no bound on items, takes them in any order and looks at the
  // terminator before the items. The file check wants items below 10 and strictly increasing, and
  // goes through them before it looks at the terminator.
  const XactChecks reader = {0, false, true};
  const XactChecks file = {10, true, false};
  // A count above MAX_XACT_ITEMS is reported before the words are asked for: two words are given
  // there and the result is still XACT_TOO_LONG. In 'count swallowing a terminator' the count 4
  // takes in 3, -1, 8 and 0 and ends on a real -1, so the fault shows up among the items. In the
  // row 12, 2, -6 the file check stops at 12, while the reader goes on to -6.
  struct Case {
    const char* what;
    std::vector<int> words;
    long avail;  // words the decoder may look at
    XactFault asReader;
    XactFault asFile;
  } cases[] = {
      {"whole", {7, 2, 3, 5, -1}, 5, XACT_WHOLE, XACT_WHOLE},
      {"empty transaction", {7, 0, -1}, 3, XACT_WHOLE, XACT_WHOLE},
      {"one word", {7}, 1, XACT_NO_COUNT, XACT_NO_COUNT},
      {"negative count", {7, -2, -1}, 3, XACT_NEGATIVE_COUNT,
       XACT_NEGATIVE_COUNT},
      {"longer than the buffer", {7, MAX_XACT_ITEMS + 1}, 2, XACT_TOO_LONG,
       XACT_TOO_LONG},
      {"terminator beyond the words given", {7, 2, 3, 5, -1}, 4,
       XACT_PAST_END, XACT_PAST_END},
      {"no terminator", {7, 2, 3, 5, 9}, 5, XACT_NO_TERMINATOR,
       XACT_NO_TERMINATOR},
      {"count swallowing a terminator", {7, 4, 3, -1, 8, 0, -1}, 7,
       XACT_MINUS_ONE_ITEM, XACT_MINUS_ONE_ITEM},
      {"negative item", {7, 2, -4, 5, -1}, 5, XACT_NEGATIVE_ITEM,
       XACT_NEGATIVE_ITEM},
      {"item too large", {7, 2, 3, 10, -1}, 5, XACT_WHOLE,
       XACT_ITEM_TOO_LARGE},
      {"repeated item", {7, 2, 3, 3, -1}, 5, XACT_WHOLE, XACT_NOT_INCREASING},
      {"first faulty item decides", {7, 3, 12, 2, -6, -1}, 6,
       XACT_NEGATIVE_ITEM, XACT_ITEM_TOO_LARGE},
      {"faulty item and no terminator", {7, 2, -4, 5, 9}, 5,
       XACT_NO_TERMINATOR, XACT_NEGATIVE_ITEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of exactly avail words, so that a read past them is caught by
    // the sanitizers.
    std::vector<int> words(c.words.begin(), c.words.begin() + c.avail);
    XactRecord rec = {-1, -1, nullptr};
    EXPECT_EQ(DecodeXactRecord(words.data(), c.avail, reader, &rec),
              c.asReader);
    EXPECT_EQ(DecodeXactRecord(words.data(), c.avail, file, &rec), c.asFile);
    // rec holds the result of the second call. Its items must point into words itself, behind tid
    // and count, since the decoder makes no copy.
    if (c.asFile == XACT_WHOLE) {
      EXPECT_EQ(rec.tid, 7);
      EXPECT_EQ(rec.numItems, c.words[1]);
      EXPECT_EQ(rec.items, words.data() + 2);
    }
  }
}

// The reader's report on a damaged file: the scan ends, and stays ended,
// with the report beside it.
void ExpectDamage(const std::string& path, long offset,
                  const std::string& what) {
  const std::string report = path + ": damaged transaction file at byte " +
                             std::to_string(offset) + ": " + what;
  XactScan scan(path.c_str());
  while (scan.Next()) {
  }
  EXPECT_TRUE(scan.Failed());
  EXPECT_FALSE(scan.CannotOpen());
  EXPECT_EQ(scan.Error(), report);
  EXPECT_FALSE(scan.Next());
  // A seek does not revive a failed scan, not even one to byte 0, where a good record may lie, and
  // the first report stays in place.
  EXPECT_FALSE(scan.SeekPastTerminator(0));
  EXPECT_FALSE(scan.Next());
  EXPECT_EQ(scan.Error(), report);
}

TEST_F(XactReader, RecordLongerThanTheBuffer) {
  std::string path = dir.File("toolong");
  // 4n + 12 is then 4 bytes more than the block size.
  const int n = TRANS_BLOCK_SIZE / 4 - 2;  // one word more than fits
  Itemset big(n);
  for (int k = 0; k < n; k++) big[k] = k;
  // A good record of 16 bytes goes first, so the offset expected is that of the long record and
  // not simply the start of the file.
  std::vector<int> words = Record(0, {3});
  std::vector<int> second = Record(1, big);
  words.insert(words.end(), second.begin(), second.end());
  WriteWords(path, words);
  ExpectDamage(path, 16, "record longer than the read buffer");
}

TEST_F(XactReader, DamagedFiles) {
  // The offset is that of the record at fault, not of the faulty word. With fewer than three words
  // left, a record is 'cut short'; with three or more, its count shows that it runs past the end.
  // So a final 1, 2 is cut short and a final 1, 2, 7 runs past. The count 5 in 0, 5, 5, -1, 1, 1,
  // 6, -1 takes in the second record and ends on that record's terminator.
  struct Case {
    const char* what;
    std::vector<int> words;
    std::string tail;  // stray bytes after the words
    long offset;
    const char* message;
  } cases[] = {
      {"negative count", {0, 1, 5, -1, 1, -3, 7, -1}, "", 16,
       "negative item count"},
      {"count of -1", {0, 1, 5, -1, 1, -1, 7, -1}, "", 16,
       "negative item count"},
      {"count running past the data", {0, 1, 5, -1, 1, 5, 7, -1}, "", 16,
       "record runs past the end of the data"},
      {"count swallowing the next record", {0, 5, 5, -1, 1, 1, 6, -1}, "", 0,
       "count runs past the record's -1 terminator"},
      {"negative item", {0, 2, -4, 6, -1}, "", 0, "negative item"},
      {"last record cut to its id", {0, 1, 5, -1, 1}, "", 16,
       "last record cut short"},
      {"last record cut to id and count", {0, 1, 5, -1, 1, 2}, "", 16,
       "last record cut short"},
      {"last record missing its tail", {0, 2, 5, 6, -1, 1, 2, 7}, "", 20,
       "record runs past the end of the data"},
      {"stray bytes after the last record", {0, 1, 5, -1}, "ab", 16,
       "last record cut short"},
      {"missing terminator at the end", {0, 2, 5, 6, 7}, "", 0,
       "record without its -1 terminator"},
      {"missing terminator before a record", {0, 2, 5, 6, 99, 1, 1, 7, -1},
       "", 0, "record without its -1 terminator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File("damaged");
    WriteWords(path, c.words);
    if (!c.tail.empty()) AppendBytes(path, c.tail);
    ExpectDamage(path, c.offset, c.message);
  }
}

TEST_F(XactReader, DamageInTheSecondBlockNamesTheFileOffset) {
  std::string path = dir.File("late");
  Xacts xacts = TwoBlockXacts();
  WriteXactFile(path, xacts);
  std::vector<int> words = ReadWords(path);
  // Record 20000 starts at byte 52 * 20000, past the first block.
  const int record = 20000;
  // A record has 52 / 4 = 13 words, of which the count is the second, so this changes the count of
  // record 20000 and nothing else.
  words[13 * record + 1] = -9;
  WriteWords(path, words);
  ExpectDamage(path, 52L * record, "negative item count");
}

TEST_F(XactReader, DamageIsTheFailedScansOwn) {
  std::string damaged = dir.File("damaged");
  std::string whole = dir.File("whole");
  WriteWords(damaged, {0, 2, -4, 6, -1});
  WriteXactFile(whole, {{1, 2}, {3}});
  // This scan stays alive while the good file is scanned. A report shared between scans would
  // either show up in good or be gone from bad afterwards.
  XactScan bad(damaged.c_str());
  EXPECT_FALSE(bad.Next());
  ASSERT_TRUE(bad.Failed());
  XactScan good(whole.c_str());
  EXPECT_EQ(ScanFile(whole).size(), 2u);
  while (good.Next()) {
  }
  EXPECT_FALSE(good.Failed());
  EXPECT_EQ(good.Error(), "");
  EXPECT_TRUE(bad.Failed());
  EXPECT_EQ(bad.Error(), damaged + ": damaged transaction file at byte 0: "
                                   "negative item");
}

// How the programs end on the report: after standard output, status 1.
TEST_F(XactReader, ProgramsReportDamageAndExitWithStatusOne) {
  std::string path = dir.File("damaged");
  WriteWords(path, {0, 1, 5, -1, 1, -3, 7, -1});
  // The statement runs in a child process, and the regex is matched against that child's standard
  // error. If the scan did not fail, the child would exit with 0 and the test would fail.
  EXPECT_EXIT(
      {
        XactScan scan(path.c_str());
        while (scan.Next()) {
        }
        if (scan.Failed()) ReportAndExit(scan.Error().c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      DamageReport(path, 16, "negative item count"));
  // The anchors ask for the message and one line end, with nothing before or after.
  EXPECT_EXIT(ReportAndExit("some file: some fault"),
              testing::ExitedWithCode(1), "^some file: some fault\n$");
}

// ---- block read --------------------------------------------------------------

class BlockRead : public testing::Test {
 protected:
  // The file has three records in 52 bytes; the last one starts at byte 36 and has its terminator
  // at byte 48.
  void SetUp() override {
    path = dir.File("blocks");
    // Records of 16 and 20 bytes: terminators at bytes 12 and 32.
    WriteWords(path, {0, 1, 5, -1, 1, 2, 6, 7, -1, 2, 1, 8, -1});
    fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { close(fd); }

  TempDir dir;
  std::string path;
  int fd = -1;
  char buffer[64];
};

TEST_F(BlockRead, CutsAFullBlockAfterItsLastTerminator) {
  // The result is the length up to and including the last -1 that was read. Bytes 0 to 39 contain
  // the terminator at 32, so 36 bytes are kept and the start of the third record is left to the
  // next read. The length counts from the offset: from 16 it is 36 - 16 = 20.
  struct Case {
    long offset;
    int size;
    int expected;
  } cases[] = {
      {0, 20, 16},   // the second record straddles the end
      {0, 36, 36},   // ends exactly on a terminator
      {0, 40, 36},   // the third record is cut off
      {16, 20, 20},  // reads from the offset
      {16, 32, 20},
  };
  for (const Case& c : cases) {
    // Starts with the wrong value, so that the call has to clear it.
    bool noTerminator = true;
    EXPECT_EQ(getNextBlock(fd, c.offset, c.size, buffer, &noTerminator),
              c.expected)
        << "offset " << c.offset << " size " << c.size;
    EXPECT_FALSE(noTerminator);
  }
  getNextBlock(fd, 16, 20, buffer);
  int first;
  // Copied with memcpy because buffer is a char array and need not be aligned for an int.
  std::memcpy(&first, buffer, sizeof(first));
  EXPECT_EQ(first, 1);  // tid of the record at byte 16
}

TEST_F(BlockRead, ShortReadIsTakenWhole) {
  // Fewer bytes than asked for mean the end of the file. They are returned uncut: 52 for the whole
  // file, 12 from byte 40. At the end or behind it the result is 0, not an error.
  EXPECT_EQ(getNextBlock(fd, 0, 64, buffer), 52);
  EXPECT_EQ(getNextBlock(fd, 40, 64, buffer), 12);
  EXPECT_EQ(getNextBlock(fd, 52, 64, buffer), 0);
  EXPECT_EQ(getNextBlock(fd, 500, 64, buffer), 0);
  AppendBytes(path, "xy");
  // The 12 bytes and the two stray ones. Cutting after the last terminator here would hide the
  // damaged tail from the caller.
  EXPECT_EQ(getNextBlock(fd, 40, 64, buffer), 14);
}

TEST_F(BlockRead, FullBlockWithoutTerminator) {
  // The result 0 alone would look like the end of the file; the flag is what tells a full block
  // without a terminator from it. Left out, as in the last call, the two cannot be told apart.
  bool noTerminator = false;
  // Bytes 16..27 hold tid 1, count 2 and item 6: no -1 among them.
  EXPECT_EQ(getNextBlock(fd, 16, 12, buffer, &noTerminator), 0);
  EXPECT_TRUE(noTerminator);
  EXPECT_EQ(getNextBlock(fd, 16, 12, buffer), 0);
}

TEST_F(BlockRead, ReadErrorGivesMinusOne) {
  // No file has the descriptor -1, so the read fails, and the result must differ from the 0 that
  // stands for the end.
  EXPECT_EQ(getNextBlock(-1, 0, 64, buffer), -1);
}

// ---- whole-file validation ---------------------------------------------------

class Validate : public testing::Test {
 protected:
  // Passes on the number of transactions, or -1 for a fault. The message is emptied first, so any
  // text found afterwards comes from this call.
  int Check(const std::string& path, int numItems) {
    error[0] = '\0';
    return ValidateXactFile(path.c_str(), numItems, error, sizeof(error));
  }
  TempDir dir;
  char error[512];
};

TEST_F(Validate, GoodFilesGiveTheirTransactionCount) {
  // Items must lie below numItems: 2 passes with 3, and 0 passes with 1. A numItems of 0 switches
  // the bound off, so 1000000 is accepted.
  struct Case {
    const char* what;
    Xacts xacts;
    int numItems;
  } cases[] = {
      {"empty file", {}, 10},
      {"one record", {{1, 2}}, 3},
      {"empty transactions", {{}, {0}, {}}, 1},
      {"no item bound", {{5, 1000000}}, 0},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("good");
    WriteXactFile(path, c.xacts);
    EXPECT_EQ(Check(path, c.numItems), static_cast<int>(c.xacts.size()))
        << c.what << ": " << error;
  }
}

TEST_F(Validate, LargeFilesAndLongRecords) {
  std::string path = dir.File("long");
  Xacts xacts = TwoBlockXacts();
  WriteXactFile(path, xacts);
  // The largest item of these records is 99, so 100 is the smallest bound that accepts the file.
  EXPECT_EQ(Check(path, 100), static_cast<int>(xacts.size())) << error;

  // A record longer than any internal chunk but within the read buffer.
  Itemset big(100000);
  for (int k = 0; k < 100000; k++) big[k] = k;
  WriteXactFile(path, {{1}, big, {2}});
  EXPECT_EQ(Check(path, 0), 3) << error;

  const int n = TRANS_BLOCK_SIZE / 4 - 2;  // one word more than fits
  Itemset tooBig(n);
  for (int k = 0; k < n; k++) tooBig[k] = k;
  WriteXactFile(path, {tooBig});
  // This is the limit from RecordLongerThanTheBuffer, so validation does not accept a record that
  // the reader would refuse for its length.
  EXPECT_EQ(Check(path, 0), -1);
  EXPECT_NE(std::strstr(error, "record longer than the read buffer"), nullptr)
      << error;
}

TEST_F(Validate, DamagedFilesAreNamedWithTheOffset) {
  // Order, repeats and the item bound are faults here, though the reader lets them pass. With
  // numItems 10 the item 10 is the first one too large. The negative item is tried with the bound
  // switched off, to show that it is refused regardless. The message parts are fragments, and the
  // path must appear beside them.
  struct Case {
    const char* what;
    std::vector<int> words;
    std::string tail;
    int numItems;
    const char* where;
    const char* message;
  } cases[] = {
      {"negative count", {0, 1, 5, -1, 1, -3, 7, -1}, "", 10, "byte 16",
       "negative item count"},
      {"count running past the file", {0, 1, 5, -1, 1, 5, 7, -1}, "", 10,
       "byte 16", "runs past the end of the file"},
      {"cut-short last record", {0, 1, 5, -1, 1}, "", 10, "byte 16",
       "cut short"},
      {"stray bytes", {0, 1, 5, -1}, "ab", 10, "byte 16", "cut short"},
      {"missing terminator", {0, 2, 5, 6, 7, 1, 1, 2, -1}, "", 10, "byte 0",
       "terminator"},
      {"items out of order", {0, 1, 5, -1, 1, 2, 6, 3, -1}, "", 10,
       "byte 16", "not strictly increasing"},
      {"repeated item", {0, 2, 4, 4, -1}, "", 10, "byte 0",
       "not strictly increasing"},
      {"item too large", {0, 2, 4, 10, -1}, "", 10, "byte 0",
       "not below num_items"},
      {"negative item", {0, 2, -2, 4, -1}, "", 0, "byte 0", "negative item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File("bad");
    WriteWords(path, c.words);
    if (!c.tail.empty()) AppendBytes(path, c.tail);
    EXPECT_EQ(Check(path, c.numItems), -1);
    std::string text = error;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(c.where), std::string::npos) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(Validate, MissingFileAndNoErrorBuffer) {
  std::string path = dir.File("absent");
  EXPECT_EQ(Check(path, 10), -1);
  EXPECT_NE(std::string(error).find(path), std::string::npos) << error;
  // Without a buffer the return value alone tells of the fault. A size of 100 beside the null
  // pointer must not lead to a write.
  EXPECT_EQ(ValidateXactFile(path.c_str(), 10, nullptr, 0), -1);
  EXPECT_EQ(ValidateXactFile(path.c_str(), 10, nullptr, 100), -1);
  std::string good = dir.File("good");
  WriteXactFile(good, {{1}, {2}});
  EXPECT_EQ(ValidateXactFile(good.c_str(), 10, nullptr, 0), 2);
}

// ---- arrays of itemsets --------------------------------------------------------

TEST(ItemsetArray, IsSubsetOf) {
  int a[] = {1, 2, 3};
  int b[] = {2, 5};
  Set* its[] = {new Set(3, a), new Set(2, b)};
  // The items must all lie in one of the first num itemsets: {5} is found in the second and so not
  // when num is 1. The empty itemset is a subset of any itemset held, but with none held the
  // answer is false.
  struct Case {
    Itemset items;
    int num;
    bool expected;
  } cases[] = {
      {{1, 2}, 2, true},  {{2, 5}, 2, true}, {{5}, 2, true},
      {{5}, 1, false},    {{1, 4}, 2, false}, {{1, 2}, 0, false},
      {{}, 2, true},      {{}, 0, false},
  };
  for (Case& c : cases) {
    EXPECT_EQ(IsSubsetOf(c.items.data(), static_cast<int>(c.items.size()), its,
                         c.num),
              c.expected)
        << "{" << Join(c.items) << "} in " << c.num << " itemsets";
  }
  FreeAll(its, 2);
}

TEST(ItemsetArray, AppendNewIt) {
  // A plain array cannot be enlarged by the call, so the caller has to provide the room; three of
  // the eight places are used here.
  Set* its[8];
  int num = 0;
  int base[] = {1, 2, 3};
  // C++ has no arrays of length zero, so the element is there for form; the length 0 in the call
  // makes the itemset empty.
  int empty[] = {0};
  EXPECT_FALSE(AppendNewIt(its, num, empty, 0));
  EXPECT_EQ(num, 0);
  ASSERT_TRUE(AppendNewIt(its, num, base, 3));
  ASSERT_EQ(num, 1);
  EXPECT_NE(its[0]->items, base);  // the array owns a copy
  // Changes the caller's array to show that the stored itemset does not follow it; the value is
  // put back below.
  base[0] = 0;
  EXPECT_EQ(Items(*its[0]), (Itemset{1, 2, 3}));
  base[0] = 1;

  // {1, 2} lies within {1, 2, 3} and is refused, whereas {1, 4} shares an item with it but is not
  // contained, so it is new.
  int sub[] = {1, 2};
  EXPECT_FALSE(AppendNewIt(its, num, sub, 2));
  EXPECT_EQ(num, 1);
  int other[] = {1, 4};
  EXPECT_TRUE(AppendNewIt(its, num, other, 2));
  ASSERT_EQ(num, 2);
  EXPECT_EQ(Items(*its[1]), (Itemset{1, 4}));
  // A superset is appended; the subsets already held stay.
  int super[] = {1, 2, 3, 4};
  EXPECT_TRUE(AppendNewIt(its, num, super, 4));
  EXPECT_EQ(num, 3);
  EXPECT_EQ(Items(*its[0]), (Itemset{1, 2, 3}));
  EXPECT_FALSE(AppendNewIt(its, num, other, 2));
  FreeAll(its, num);
}

TEST(ItemsetArray, AppendNewItGrowsItsArray) {
  // Null with capacity 0 is a valid start: the first append has to allocate. The call changes its,
  // num and capacity in the caller.
  Set** its = nullptr;
  int num = 0;
  int capacity = 0;
  for (int k = 0; k < 40; k++) {
    // No pair is contained in another, so none of the 40 is refused as already held.
    int items[] = {k, k + 100};
    ASSERT_TRUE(AppendNewIt(its, num, capacity, items, 2));
    ASSERT_LE(num, capacity);
  }
  EXPECT_EQ(num, 40);
  for (int k = 0; k < 40; k++)
    EXPECT_EQ(Items(*its[k]), (Itemset{k, k + 100})) << k;
  int held[] = {7, 107};
  EXPECT_FALSE(AppendNewIt(its, num, capacity, held, 2));
  EXPECT_FALSE(AppendNewIt(its, num, capacity, held, 0));
  EXPECT_EQ(num, 40);
  FreeAll(its, num);
  delete[] its;
}

TEST(ItemsetArray, GrowSetArrayKeepsEntries) {
  Set** its = new Set*[2];
  int capacity = 2;
  int a[] = {1};
  its[0] = new Set(1, a);
  its[1] = new Set(1, a);
  Set* first = its[0];
  // Keeps the array's address, to tell a call that leaves the array alone from one that replaces
  // it.
  Set** before = its;
  GrowSetArray(its, 2, capacity, 2);
  EXPECT_EQ(its, before);  // already large enough
  // Nine places are more than the array has, so it is replaced by a larger one. The pointers are
  // carried over and the Sets are not copied, which is why its[0] must still equal first.
  GrowSetArray(its, 2, capacity, 9);
  EXPECT_GE(capacity, 9);
  EXPECT_EQ(its[0], first);
  FreeAll(its, 2);
  delete[] its;
}

TEST(ItemsetArray, AppendNewCandItsMovesOnlyNewItemsets) {
  int x[] = {1, 2};
  int y[] = {3, 4};
  int a[] = {1, 3};
  int c[] = {2, 4};
  Set* dst[6] = {new Set(2, x), new Set(2, y)};
  Set* A = new Set(2, a);
  // Has the items of dst[1] but is a separate object, so it can be recognized by its content and
  // not by its address.
  Set* B = new Set(2, y);
  Set* C = new Set(2, c);
  Set* src[] = {A, B, C};
  int numDst = 2;
  // Pointers are moved, not items: dst[2] and dst[3] become A and C themselves, which from here on
  // are freed with dst.
  AppendNewCandIts(dst, src, numDst, 3);
  ASSERT_EQ(numDst, 4);
  EXPECT_EQ(dst[2], A);
  EXPECT_EQ(dst[3], C);
  delete B;  // found equal: stays with the caller
  FreeAll(dst, numDst);
}

TEST(ItemsetArray, AppendNewCandItsIntoEmptyAndFromEmpty) {
  int a[] = {5};
  Set* dst[4];
  Set* src[] = {new Set(1, a), new Set(1, a)};
  int numDst = 0;
  // With no source entries to look at, src keeps both Sets for the second call.
  AppendNewCandIts(dst, src, numDst, 0);
  EXPECT_EQ(numDst, 0);
  // Entries of one call are compared only with what dst held before.
  AppendNewCandIts(dst, src, numDst, 2);
  EXPECT_EQ(numDst, 2);
  // src still points to the same two Sets, so freeing them through dst is enough and a second
  // FreeAll would delete them twice.
  FreeAll(dst, numDst);
}

TEST(ItemsetArray, AppendNewCandItsGrowsDst) {
  // dst starts full with {1} and {2}. Of the sources {0} to {4} three are new, so the call has to
  // make room for at least five and to change dst and capacity in the caller.
  int capacity = 2;
  Set** dst = new Set*[capacity];
  int x[] = {1};
  int y[] = {2};
  dst[0] = new Set(1, x);
  dst[1] = new Set(1, y);
  int numDst = 2;
  Set* src[5];
  for (int k = 0; k < 5; k++) {
    int items[] = {k};
    src[k] = new Set(1, items);
  }
  AppendNewCandIts(dst, capacity, src, numDst, 5);
  ASSERT_EQ(numDst, 5);  // {1} and {2} were held already
  EXPECT_GE(capacity, numDst);
  EXPECT_EQ(Items(*dst[0]), (Itemset{1}));
  EXPECT_EQ(dst[2], src[0]);
  EXPECT_EQ(dst[3], src[3]);
  EXPECT_EQ(dst[4], src[4]);
  // These two were not moved into dst, so they still belong to the test.
  delete src[1];
  delete src[2];
  FreeAll(dst, numDst);
  delete[] dst;
}

// ---- deviation measure ---------------------------------------------------------

TEST(DeviationMeasureDefaults, AbsoluteAndSum) {
  // The measure of -f 0 -g 0, the options' defaults.
  DeviationMeasure measure;
  EXPECT_EQ(measure.difference, ABSOLUTE);
  EXPECT_EQ(measure.aggregate, L1);
  // The numbers count as well as the names: with 0 as the default for both options, reordering the
  // enumerators would change what a plain run measures.
  EXPECT_EQ(static_cast<int>(measure.difference), 0);
  EXPECT_EQ(static_cast<int>(measure.aggregate), 0);
}

TEST(DeviationMeasures, EachCombinationAppliesBothChoices) {
  // Differences 0.2 (absolute) or 1.0 (relative) of 0.3 and 0.1, and 0.1
  // or 2/3 of 0.2 and 0.1, summed or the larger kept.
  struct Case {
    // The relative difference is the absolute one divided by the mean of the two values: 0.2 / 0.2
    // = 1 for 0.3 and 0.1, and 0.1 / 0.15 = 2/3 for 0.2 and 0.1. L1 adds them up to 5/3 and L_INF
    // keeps 1.
    DISTANCE_TYPE d;
    AGGFN_TYPE a;
    double expected;
  } cases[] = {{ABSOLUTE, L1, 0.3},
               {ABSOLUTE, L_INF, 0.2},
               {RELATIVE, L1, 1.0 + 2.0 / 3},
               {RELATIVE, L_INF, 1.0}};
  for (const Case& c : cases) {
    const DeviationMeasure measure = {c.d, c.a};
    double acc = 0.0;
    measure.Aggregate(measure.Difference(0.3, 0.1), acc);
    measure.Aggregate(measure.Difference(0.2, 0.1), acc);
    EXPECT_NEAR(acc, c.expected, 1e-12) << c.d << " " << c.a;
  }
}

TEST(DeviationMeasures, Differences) {
  // Two zeros must give 0 in the relative form too, where the plain quotient would be 0/0. One
  // zero gives 0.3 / 0.15 = 2, the largest relative difference that two non-negative values can
  // have. Swapping the values does not change the result.
  struct Case {
    DISTANCE_TYPE type;
    double a, b;
    double expected;
  } cases[] = {
      {ABSOLUTE, 0.0, 0.0, 0.0}, {ABSOLUTE, 0.3, 0.1, 0.2},
      {ABSOLUTE, 0.1, 0.3, 0.2}, {ABSOLUTE, 0.3, 0.0, 0.3},
      {ABSOLUTE, 0.4, 0.4, 0.0}, {RELATIVE, 0.0, 0.0, 0.0},
      {RELATIVE, 0.3, 0.0, 2.0}, {RELATIVE, 0.0, 0.3, 2.0},
      {RELATIVE, 0.3, 0.1, 1.0}, {RELATIVE, 0.1, 0.3, 1.0},
      {RELATIVE, 0.25, 0.25, 0.0},
  };
  for (const Case& c : cases) {
    const DeviationMeasure measure = {c.type, L1};
    double d = measure.Difference(c.a, c.b);
    // Compared with a tolerance, because 0.3 - 0.1 in binary floating point is not exactly 0.2.
    EXPECT_NEAR(d, c.expected, 1e-12)
        << (c.type == ABSOLUTE ? "ABSOLUTE" : "RELATIVE") << " " << c.a << " "
        << c.b;
    EXPECT_GE(d, 0.0);
  }
  EXPECT_DOUBLE_EQ(DeviationMeasure().Difference(0.3, 0.1), 0.3 - 0.1);
}

TEST(DeviationMeasures, Aggregates) {
  // acc starts at 0 and takes the values one by one, so it stays 0 when there are none. Under L1,
  // -0.2 and 0.3 give 0.5, where a plain sum would give 0.1; under L_INF, -0.7 outweighs 0.3.
  struct Case {
    AGGFN_TYPE type;
    std::vector<double> values;
    double expected;
  } cases[] = {
      {L1, {0.2, 0.5, 0.1}, 0.8},
      {L_INF, {0.2, 0.5, 0.1}, 0.5},
      {L_INF, {0.5, 0.5}, 0.5},
      {L1, {-0.2, 0.3}, 0.5},  // magnitudes are folded
      {L_INF, {-0.7, 0.3}, 0.7},
      {L1, {}, 0.0},
      {L_INF, {0.0}, 0.0},
  };
  for (const Case& c : cases) {
    const DeviationMeasure measure = {ABSOLUTE, c.type};
    double acc = 0.0;
    for (double v : c.values) measure.Aggregate(v, acc);
    EXPECT_NEAR(acc, c.expected, 1e-12)
        << (c.type == L1 ? "L1" : "L_INF") << " of " << c.values.size()
        << " values";
  }
}

// ---- run-time settings -------------------------------------------------------

TEST(WorkDir, FromTheEnvironmentWithATrailingSlash) {
  // Unset and empty both fall back to /tmp/. Otherwise a slash is added unless the setting already
  // ends in one, so '/' stays as it is, and a relative directory stays relative. A caller can
  // append a file name directly.
  struct Case {
    const char* setting;  // null: unset
    const char* dir;
  } const cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/scratch", "/scratch/"},
      {"/scratch/", "/scratch/"},
      {"runs/lists", "runs/lists/"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "(unset)");
    // The setting changes from round to round within one process, so WorkDir() has to read the
    // environment at each call and cannot keep its first answer.
    ScopedEnv env("BLOCKMINER_WORK_DIR", c.setting);
    EXPECT_EQ(WorkDir(), c.dir);
  }
}

TEST(ClearMemory, RunsTheConfiguredProgramWithoutAShell) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  // Without a shell, 'touch <d>c;touch <d>e' is three words, split at the blanks, so touch creates
  // the files 'c;touch' and 'e'; a shell would have run two commands and created c. In the same
  // way '>' and the path are arguments that echo prints, and no file out appears.
  struct Case {
    const char* what;
    std::string setting;  // "-": unset
    std::vector<std::string> made;
    std::vector<std::string> notMade;
    std::string err;  // regex of standard error
  } const cases[] = {
      {"unset: nothing runs", "-", {}, {}, ""},
      {"blank: nothing runs", " \t ", {}, {}, ""},
      {"arguments split at runs of blanks and tabs",
       "touch  " + d + "a\t" + d + "b", {"a", "b"}, {}, ""},
      {"no shell: ; is part of an argument",
       "touch " + d + "c;touch " + d + "e", {"c;touch", "e"}, {"c"}, ""},
      {"no shell: no redirection, and the program's output goes to "
       "standard error",
       "echo hi > " + d + "out", {}, {"out"},
       "hi > " + RegexEscaped(d) + "out\n"},
      {"a program that cannot be found is named",
       "no-such-program-for-the-cache " + d + "f", {}, {"f"},
       "BLOCKMINER_CLEAR_CACHE: cannot run no-such-program-for-the-cache: "
       "No such file or directory\n"},
      {"a failing program is named with its status", "false", {}, {},
       "BLOCKMINER_CLEAR_CACHE: false ended with exit status 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env("BLOCKMINER_CLEAR_CACHE",
                  c.setting == "-" ? nullptr : c.setting.c_str());
    // The capture redirects the process's own descriptors, so it also catches what the started
    // program writes.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ClearMemory();
    const std::string err = testing::internal::GetCapturedStderr();
    // The started program's output must stay out of standard output, where it would mix with the
    // results of the calling program.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // regex_match has to match the whole text, so the empty pattern asks for an empty standard
    // error.
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << err;
    for (const std::string& name : c.made)
      EXPECT_TRUE(FileExists(d + name)) << name;
    for (const std::string& name : c.notMade)
      EXPECT_FALSE(FileExists(d + name)) << name;
  }
}
