// Failures belong to the call that met them: every module that meets bad
// input (a damaged or missing file, a name taken by a symbolic link) hands
// the failure back to its caller with its report, and the next call, on good
// input, succeeds with the right result, whatever the failed call left
// behind. One row per module that reports failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PrefixTree.h"
#include "Set.h"
#include "deviation_ref.h"
#include "deviations.h"
#include "sampling.h"
#include "test_util.h"
#include "testMain.h"
#include "tidlist-colln.h"
#include "trans_utils.h"

namespace {

// What one call handed back: whether it succeeded, its report, and (for
// the call on good input) its result as text.
struct Outcome {
  // The defaults matter when an ASSERT_ returns early from a row's function: good.ok stays false
  // and bad.error stays empty, so the checks in the loop fail for that row too.
  bool ok = false;
  std::string error;
  std::string result;
};

// The functions capture the test's local variables by reference, so a row can run only while the
// test that built it is still on the stack.
struct FailureRow {
  const char* module;
  // Makes the module fail on bad input (into *bad), then makes the next
  // call on good input (into *good).
  std::function<void(Outcome* bad, Outcome* good)> run;
  // It has to match the whole report, not a part of it, so paths and other literal text go through
  // RegexEscaped before they are joined in.
  std::string report;  // regex of the failed call's report
  std::string result;  // the next call's result
};

// A file whose second record has a negative item count, and the report of
// a scan that meets it.
void WriteDamaged(const std::string& path) {
  // The first record takes four words (0, 1, 5, -1), that is 16 bytes with 4-byte ints, so the
  // second record starts at byte 16. Its count, -3, is the word after that.
  WriteWords(path, {0, 1, 5, -1, 1, -3, 7, -1});
}
std::string DamagedReport(const std::string& path) {
  // Byte 16 is where the damaged record starts, not where its count stands. It follows from the
  // words in WriteDamaged, so the two have to change together.
  return RegexEscaped(path) +
         ": damaged transaction file at byte 16: negative item count";
}

std::string LinkReport() {
  // ELOOP is what open gives when it is told not to follow links and the last part of the path is
  // one. The wording comes from strerror, so it agrees with the platform's own text.
  return RegexEscaped(std::string(": ") + std::strerror(ELOOP));
}

// Ints in braces ("{1 2}"); transactions or itemsets one after another.
std::string Text(const std::vector<int>& values) { return Join(values); }
// No separator is needed, since the braces mark the bounds: an empty transaction shows up as "{}",
// as in "{1 2}{}{3}".
std::string Text(const Xacts& sets) {
  std::string text;
  for (const Itemset& s : sets) text += Join(s);
  return text;
}

// The itemsets that a model holds as large (maximal or candidate).
std::vector<Itemset> LargeItemsets(const PrefixTree& tree) {
  // The itemsets keep the order in which TreeItemsets yields them. The result is compared as text,
  // so the expected itemsets have to be listed in the same order.
  std::vector<Itemset> large;
  for (const auto& kv : TreeItemsets(tree))
    if (kv.second.status == maximal || kv.second.status == candidate)
      large.push_back(kv.first);
  return large;
}

// A block's TID-lists written into dir by a collection of its own.
void WriteLists(const std::string& dir, const Xacts& xacts, int numItems) {
  std::vector<int> bufSizes(numItems, 1);
  std::string error;
  TIDListColln blk(numItems, 0, dir.c_str(), bufSizes.data(), true, "d",
                   &error);
  for (size_t t = 0; t < xacts.size(); t++) {
    Set xact(static_cast<int>(xacts[t].size()), xacts[t].data());
    // The index of a transaction serves as its TID. A failed ASSERT_ returns from this helper
    // alone: the calling row goes on, with the test already marked as failed.
    ASSERT_TRUE(blk.WriteXact(&xact, static_cast<int>(t), &error)) << error;
  }
  ASSERT_TRUE(blk.WriteInfoToDisk(nullptr, &error)) << error;
}

// Timer readings vary from run to run.
std::string MaskTimes(const std::string& text) {
  // The label is kept and its number replaced, so "Wall: 0.25" and "Wall: 1e-05" both become
  // "Wall: #". The rest of the printout still has to agree exactly.
  return std::regex_replace(text,
                            std::regex("(Sys|User|Total|Wall): [0-9.e+-]+"),
                            "$1: #");
}

}  // namespace

// Paths, data and expected results are set up first, then the table of rows, and the loop at the
// end runs the rows in order. Each row writes its own input files, including those whose names it
// shares with another row, so it does not rely on what an earlier row wrote.
TEST(Failures, EachModuleHandsItsFailureBackAndTheNextCallSucceeds) {
  TempDir dir;
  // By position, item 0 is in transactions 0, 1, 3 and 4, which is the list "{0 1 3 4}" expected
  // below. The pairs {0, 1} and {1, 2} are each in three transactions: 0, 1, 4 and 1, 2, 4.
  const Xacts block = {{0, 1}, {0, 1, 2}, {1, 2}, {0, 2}, {0, 1, 2}};

  // ---- TID-lists ----
  const std::string lists = dir.File("lists");
  // The list of item 1, which both counted pairs, {0, 1} and {1, 2}, contain.
  const std::string damagedList = lists + "/b0.t.1";
  const std::string goneDir = dir.File("gone");
  const std::string allocDir = dir.File("alloc");
  const std::string allocLink = allocDir + "/b0.t.1";

  // ---- deviations ----
  const std::string modelFile = dir.File("model");
  const Xacts modelData = RandomXacts(5, 60, 6, 0.4);
  // Large in a: {0}, {1}, {2}, {0, 1}; in b: {1}, {2}, {1, 2}. Each model
  // misses the other's pair, which is recounted over the other's file.
  Xacts a, b;
  // Each file gets 20 transactions, so a support of 0.3 means 6. The pair {0, 1} has 10 in a and 0
  // in b, and {1, 2} has 0 in a and 10 in b, which puts each pair well clear of the threshold on
  // both sides.
  for (int k = 0; k < 10; k++) {
    a.push_back({0, 1});
    a.push_back({2});
    b.push_back({1, 2});
    b.push_back({2});
  }
  const std::string fileA = dir.File("a"), fileB = dir.File("b");
  // Computed from the transactions in memory by the reference code, so the expected value does not
  // depend on the files that the row damages and restores.
  const double deviation = RefDeviation(
      MakeRefModel(a, 3, 0.3), MakeRefModel(b, 3, 0.3), {ABSOLUTE, L1});

  // ---- the maintenance run ----
  const std::string base = dir.File("run");
  const Xacts blk0 = RandomXacts(21, 60, 8, 0.35);
  const Xacts blk1 = RandomXacts(22, 60, 8, 0.35);

  // ---- set records, the deleted-itemsets file ----
  const std::string badRecord = dir.File("record0");
  const std::string goodRecord = dir.File("record1");
  const std::string delIts = dir.File("deleted");

  // ---- reader and samplers ----
  const std::string damagedData = dir.File("damaged");
  const std::string goodData = dir.File("data");
  const std::string sample = dir.File("sample");
  const std::string emptyData = dir.File("empty");
  // With 200 equal transactions, a sample drawn with replacement reads the same whichever ones are
  // picked, so its text can be fixed in advance.
  const Xacts same(200, Itemset{4, 5});

  // The expected texts are evaluated here, while the table is built and before the first row has
  // run. They can therefore use the data and paths above, but not anything a row writes.
  const std::vector<FailureRow> rows = {
      {"TID-lists: counting by intersection over a list cut short",
       [&](Outcome* bad, Outcome* good) {
         ASSERT_EQ(mkdir(lists.c_str(), 0777), 0);
         WriteLists(lists, block, 3);
         const std::string intact = ReadFile(damagedList);
         std::vector<int> bufSizes(3, 1);
         std::string error;
         TIDListColln reader(3, 0, lists.c_str(), bufSizes.data(), false, "d",
                             &error);
         // The collection is opened while the lists are whole and must report nothing, so the
         // failure that follows belongs to Count.
         ASSERT_EQ(error, "");
         int items01[] = {0, 1}, items12[] = {1, 2};
         Set s01(2, items01), s12(2, items12);
         Set* sets[] = {&s01, &s12};
         bool toCount[] = {true, true};
         std::vector<int> counts(2, 0);
         // Six bytes are one 4-byte int and half of another, so the read ends inside a TID. The
         // report quotes this length.
         WriteFile(damagedList, std::string(6, '\1'));
         bad->ok = reader.Count(sets, counts.data(), toCount, 2, &bad->error);
         // The same collection counts again once the list is whole.
         WriteFile(damagedList, intact);
         // Cleared so that nothing the failed call may have put into the counts can enter the
         // second result.
         counts.assign(2, 0);
         good->ok = reader.Count(sets, counts.data(), toCount, 2, &good->error);
         good->result = Text(counts);
       },
       "Cannot read TID-list file " + RegexEscaped(damagedList) +
           ": short read of 6 bytes at offset 0 \\(expected 0\\)",
       Text(std::vector<int>{BruteCount(block, {0, 1}),
                             BruteCount(block, {1, 2})})},
      {"TID-lists: closing a block whose directory went away",
       [&](Outcome* bad, Outcome* good) {
         ASSERT_EQ(mkdir(goneDir.c_str(), 0777), 0);
         std::vector<int> bufSizes(3, 1);
         std::string error;
         TIDListColln writer(3, 0, goneDir.c_str(), bufSizes.data(), true, "d",
                             &error);
         ASSERT_EQ(error, "");
         for (size_t t = 0; t < block.size(); t++) {
           Set xact(static_cast<int>(block[t].size()), block[t].data());
           ASSERT_TRUE(writer.WriteXact(&xact, static_cast<int>(t), &error));
         }
         // The transactions have been accepted by now, so the failure falls on the closing call.
         // Renaming takes the path away even if the directory is not empty, and frees the name for
         // the next block.
         ASSERT_EQ(rename(goneDir.c_str(), (goneDir + ".moved").c_str()), 0);
         bad->ok = writer.WriteInfoToDisk(nullptr, &bad->error);
         // The next block, in a directory that is there.
         ASSERT_EQ(mkdir(goneDir.c_str(), 0777), 0);
         TIDListColln next(3, 0, goneDir.c_str(), bufSizes.data(), true, "d",
                           &good->error);
         for (size_t t = 0; t < block.size(); t++) {
           Set xact(static_cast<int>(block[t].size()), block[t].data());
           ASSERT_TRUE(next.WriteXact(&xact, static_cast<int>(t), &error));
         }
         good->ok = next.WriteInfoToDisk(nullptr, &good->error);
         good->result = Text(ReadWords(goneDir + "/b0.t.0"));
       },
       "Cannot open TID-list file " + RegexEscaped(goneDir + "/b0.t.0") +
           ": No such file or directory",
       "{0 1 3 4}"},
      {"TID-lists: pre-allocating over a planted link",
       [&](Outcome* bad, Outcome* good) {
         ASSERT_EQ(mkdir(allocDir.c_str(), 0777), 0);
         WriteFile(dir.File("target"), "keep");
         // The link takes the name of item 1's file, while item 0's name is free.
         ASSERT_EQ(symlink(dir.File("target").c_str(), allocLink.c_str()), 0);
         std::vector<int> bufSizes(2, 1);
         TIDListColln blk(2, 0, allocDir.c_str(), bufSizes.data(), false, "d",
                          &bad->error);
         // One size per item, in words: afterwards item 0's file holds two zeros and item 1's
         // holds three.
         int sizes[] = {2, 3};
         std::ostringstream log;
         bad->ok = blk.AllocateSpaceForFiles(sizes, log, &bad->error);
         // Reporting the link is not enough: the file it points to must not have been written
         // through it.
         EXPECT_EQ(ReadFile(dir.File("target")), "keep");
         // Only the link is removed. Whatever the failed call made for item 0 stays, and the
         // second call must still end with files of the right sizes.
         unlink(allocLink.c_str());
         good->ok = blk.AllocateSpaceForFiles(sizes, log, &good->error);
         good->result = Text(ReadWords(allocDir + "/b0.t.0")) + " | " +
                        Text(ReadWords(allocLink));
       },
       "Cannot open TID-list file " + RegexEscaped(allocLink) + LinkReport(),
       "{0 0} | {0 0 0}"},

      {"deviations: a model of a damaged file",
       [&](Outcome* bad, Outcome* good) {
         WriteDamaged(modelFile);
         PrefixTree* none = ConstructPT(modelFile.c_str(), 6, 0.2, &bad->error,
                                        nullptr, nullptr);
         // Failure is told by a null pointer, for which the delete below does nothing.
         bad->ok = none != nullptr;
         delete none;
         WriteXactFile(modelFile, modelData);
         PrefixTree* pt = ConstructPT(modelFile.c_str(), 6, 0.2, &good->error,
                                      nullptr, nullptr);
         good->ok = pt != nullptr;
         if (pt != nullptr) good->result = Text(LargeItemsets(*pt));
         delete pt;
       },
       DamagedReport(modelFile),
       [&] {
         // Called on the spot, while the table is built. The threshold 12 is the model's support
         // of 0.2 times the 60 transactions.
         std::vector<Itemset> large;
         for (const auto& kv : ReferenceMine(modelData, 12))
           large.push_back(kv.first);
         return Text(large);
       }()},
      {"deviations: recounting over a damaged file",
       [&](Outcome* bad, Outcome* good) {
         WriteXactFile(fileA, a);
         WriteXactFile(fileB, b);
         std::string error;
         PrefixTree* pt1 =
             ConstructPT(fileA.c_str(), 3, 0.3, &error, nullptr, nullptr);
         PrefixTree* pt2 =
             ConstructPT(fileB.c_str(), 3, 0.3, &error, nullptr, nullptr);
         ASSERT_NE(pt1, nullptr);
         ASSERT_NE(pt2, nullptr);
         const std::string intact = ReadFile(fileB);
         // Damaged after both models are built, so the failure can come only from FindDeviation,
         // which has to count {0, 1}, large in a alone, over this file.
         WriteDamaged(fileB);
         // A negative deviation stands for failure, so zero or more counts as success.
         bad->ok = FindDeviation(pt1, pt2, fileA.c_str(), fileB.c_str(),
                                 {ABSOLUTE, L1}, &bad->error) >= 0;
         // The same models, once the file is whole again.
         WriteFile(fileB, intact);
         const double d = FindDeviation(pt1, pt2, fileA.c_str(), fileB.c_str(),
                                        {ABSOLUTE, L1}, &good->error);
         good->ok = d >= 0;
         // Compared as text, with the expected value put through the same Fmt.
         good->result = Fmt(d);
         delete pt1;
         delete pt2;
       },
       DamagedReport(fileB), Fmt(deviation)},

      {"the maintenance run: a damaged block",
       [&](Outcome* bad, Outcome* good) {
         PairFilesLock lock;  // assimilations rewrite the fixed pair files
         WriteXactFile(base + ".blk0", blk0);
         WriteXactFile(base + ".blk1", blk1);
         std::string error;
         testing::internal::CaptureStdout();
         // A run on whole blocks, before any damage, supplies the printout that the run after the
         // failure has to repeat.
         const bool before =
             testBlkSequence(base.c_str(), 20, 1, 0, 8, 0.2, false, 2, false,
                             false, &error);
         // The capture is ended before the assertion below can return, because gtest allows one
         // capture of stdout at a time and later captures would abort.
         const std::string expected = testing::internal::GetCapturedStdout();
         ASSERT_TRUE(before) << error;
         WriteDamaged(base + ".blk1");
         testing::internal::CaptureStdout();
         bad->ok = testBlkSequence(base.c_str(), 20, 1, 0, 8, 0.2, false, 2,
                                   false, false, &bad->error);
         // The failed run's printout is dropped, but the call is still needed to end the capture.
         testing::internal::GetCapturedStdout();
         WriteXactFile(base + ".blk1", blk1);
         testing::internal::CaptureStdout();
         good->ok = testBlkSequence(base.c_str(), 20, 1, 0, 8, 0.2, false, 2,
                                    false, false, &good->error);
         const std::string out = testing::internal::GetCapturedStdout();
         // A match yields the fixed phrase that the row expects. A mismatch yields the printout
         // itself, so that the failed check shows it.
         good->result = MaskTimes(out) == MaskTimes(expected)
                            ? "the printout of a run before the failure"
                            : out;
       },
       DamagedReport(base + ".blk1"),
       "the printout of a run before the failure"},

      {"set records: a record of no items",
       [&](Outcome* bad, Outcome* good) {
         WriteWords(badRecord, {0, 5, 6, -1});
         // A count of 2, the items 7 and 9, then a number that is not an item, and -1. The result
         // must therefore be "{7 9}", without the 12.
         WriteWords(goodRecord, {2, 7, 9, 12, -1});
         std::ifstream first(badRecord, std::ios::binary);
         Set refused(first, &bad->error);
         // A constructor returns nothing, so an empty report is the sign of success. For the good
         // record the stream must also not have failed.
         bad->ok = bad->error.empty();
         std::ifstream second(goodRecord, std::ios::binary);
         Set read(second, &good->error);
         good->ok = good->error.empty() && static_cast<bool>(second);
         good->result = Text(Items(read));
       },
       AssertionReport("set/Set", "numItems > 0"), "{7 9}"},
      {"the deleted-itemsets file: a planted link",
       [&](Outcome* bad, Outcome* good) {
         WriteFile(dir.File("kept"), "keep");
         ASSERT_EQ(symlink(dir.File("kept").c_str(), delIts.c_str()), 0);
         std::vector<int> counts1 = {5, 5, 5}, counts2(9, 0);
         PrefixTree tree(3, counts1.data(), counts2.data(), 0.5, 10, 20, 1, 0,
                         false, delIts.c_str());
         bad->ok = tree.OpenDelItsFile(&bad->error);
         EXPECT_EQ(ReadFile(dir.File("kept")), "keep");
         unlink(delIts.c_str());
         int items[] = {1, 2};
         Set s(2, items);
         // The same tree opens the file again after its failed attempt, and the record is written
         // only if that succeeds.
         good->ok = tree.OpenDelItsFile(&good->error) &&
                    tree.WriteOldIts(&s, 7, &good->error);
         // Closed before the file is read back, so that no output still held in a buffer is
         // missed.
         tree.CloseDelItsFile();
         good->result = Text(ReadWords(delIts));
       },
       RegexEscaped(delIts) + ": cannot open the deleted-itemsets file" +
           LinkReport(),
       "{2 1 2 7 -1}"},

      {"the reader: a damaged file",
       [&](Outcome* bad, Outcome* good) {
         WriteDamaged(damagedData);
         WriteXactFile(goodData, {{1, 2}, {}, {3}});
         XactScan damaged(damagedData.c_str());
         // Next ends the loop both at the end of the file and at damage. Failed tells the two
         // apart, so it is asked after the loop.
         while (damaged.Next()) {
         }
         bad->ok = !damaged.Failed();
         bad->error = damaged.Error();
         XactScan scan(goodData.c_str());
         Xacts read;
         while (scan.Next()) read.push_back(Items(scan.Xact()));
         good->ok = !scan.Failed();
         good->error = scan.Error();
         good->result = Text(read);
       },
       DamagedReport(damagedData), "{1 2}{}{3}"},
      {"samplers: a sample file name taken by a link",
       [&](Outcome* bad, Outcome* good) {
         WriteXactFile(goodData, {{1, 2}, {}, {3}});
         // The link points to a name that does not exist, so the refusal cannot depend on there
         // being a file behind it.
         ASSERT_EQ(symlink(dir.File("nowhere").c_str(), sample.c_str()), 0);
         bad->ok = SampleDataFileWithoutRepl(goodData.c_str(), sample.c_str(),
                                             3, 1, 3, &bad->error,
                                             nullptr) >= 0;
         unlink(sample.c_str());
         // Every transaction is kept with probability 3 / 3.
         const int kept = SampleDataFileWithoutRepl(
             goodData.c_str(), sample.c_str(), 3, 1, 3, &good->error, nullptr);
         // The return value is the number of transactions kept, so success here means exactly 3,
         // not merely a value that is not negative.
         good->ok = kept == 3;
         good->result = Text(ReadXactFile(sample));
       },
       "sampling: " + RegexEscaped(sample) +
           ": cannot create the sample file" + LinkReport(),
       "{1 2}{}{3}"},
      {"samplers: an empty data file",
       [&](Outcome* bad, Outcome* good) {
         WriteXactFile(emptyData, {});
         // Both streams are captured across the two calls, which keeps what the sampler prints out
         // of the test's own output.
         testing::internal::CaptureStdout();
         testing::internal::CaptureStderr();
         bad->ok = SampleDataFileWithRepl(emptyData.c_str(), sample.c_str(), 3,
                                          1, 1, &bad->error);
         WriteXactFile(goodData, same);
         good->ok = SampleDataFileWithRepl(goodData.c_str(), sample.c_str(), 3,
                                           1, 1, &good->error);
         testing::internal::GetCapturedStderr();
         testing::internal::GetCapturedStdout();
         good->result = Text(ReadXactFile(sample));
       },
       "sampling: " + RegexEscaped(emptyData) +
           ": empty data file, no sample can be drawn",
       "{4 5}{4 5}{4 5}"},
  };

  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.module);
    // Fresh for each row, so no report or result carries over from the row before.
    Outcome bad, good;
    row.run(&bad, &good);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(std::regex_match(bad.error, std::regex(row.report)))
        << bad.error;
    EXPECT_TRUE(good.ok) << good.error;
    // A call that succeeds must leave its report empty, which also shows that the earlier failure
    // did not leak into it.
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.result, row.result);
  }
}
