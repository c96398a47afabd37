/*
 * Checks a block sequence, its pair table and its prefix tree against supports counted by brute
 * force over the same transactions. The usual path is to build a tree from the counts of a first
 * set of transactions, hand the pair table and then the tree to a sequence, feed it transactions
 * or block files, and compare what it holds. A pair's count lives in one place at a time: in the
 * table, or in the tree once the table entry reads -1. Progress and timing lines are read by
 * capturing standard output, and errors through Failed() and Failure(), which a sequence keeps
 * once a step has gone wrong.
 */
#include "blockSequence.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "macros.h"
#include "test_util.h"

namespace {

// Item counts and the n x n pair table (from new[], for the sequence to
// take over) of a set of transactions.
void CountItemsAndPairs(const Xacts& xacts, int n, std::vector<int>& counts1,
                        int*& counts2) {
  // assign also drops whatever the caller's vector held, so the counts start from zero.
  counts1.assign(n, 0);
  // The size is computed in long so that a large n does not overflow int, and the trailing ()
  // zeroes the table, which the increments below rely on.
  counts2 = new int[static_cast<long>(n) * n]();
  for (const Itemset& t : xacts)
    for (size_t p = 0; p < t.size(); p++) {
      counts1[t[p]]++;
      // Items must be ascending, so that a pair always lands above the diagonal. With n = 4, the
      // transaction {0,2,3} raises entries 0*4+2 = 2, 0*4+3 = 3 and 2*4+3 = 11.
      for (size_t q = p + 1; q < t.size(); q++) counts2[t[p] * n + t[q]]++;
    }
}

// A sequence whose tree holds the large items and pairs of a first block.
struct Model {
  int n;
  // Owned here. The sequence in turn owns the pair table and the tree, so deleting it releases all
  // three.
  BlkSequence* seq;
  Model(const Xacts& first, int n_, double relSupport, bool writeLists)
      : n(n_) {
    std::vector<int> counts1;
    int* counts2;
    CountItemsAndPairs(first, n, counts1, counts2);
    // Tree and sequence get the same array. The tree's constructor leaves -1 in the entries of the
    // pairs it takes in, so the table the sequence starts with already shows which pairs the tree
    // counts.
    PrefixTree* tree =
        new PrefixTree(n, counts1.data(), counts2, relSupport,
                       static_cast<int>(first.size()), 20, 1, 0, false, nullptr);
    seq = new BlkSequence(writeLists, counts2, n);
    seq->SetLog(&std::cout);  // the tests read the progress lines
    seq->SetPrefixTree(tree);
  }
  // Anything printed during the release is swallowed. gtest allows one stdout capture at a time,
  // so a Model must not go out of scope while a test has a capture open.
  ~Model() {
    testing::internal::CaptureStdout();
    delete seq;
    testing::internal::GetCapturedStdout();
  }
  // A copy would delete the same sequence twice.
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  PrefixTree& tree() { return *seq->ItemsetTree(); }
};

int TreeCount(PrefixTree& tree, const Itemset& items) {
  Set s(static_cast<int>(items.size()), items.data());
  return tree.count(s);
}

// Owns a list of itemsets; sets.data() is the Set** array that the Count methods take. It must
// outlive the calls that use that array.
struct Batch {
  std::vector<Set*> sets;
  ~Batch() {
    for (Set* s : sets) delete s;
  }
  void Add(const Itemset& items) {
    sets.push_back(new Set(static_cast<int>(items.size()), items.data()));
  }
};

// Words of a transaction file whose first record runs past the end: any
// scan of it is a failure.
const std::vector<int> kDamagedBlock = {0, 5, 1};

}  // namespace

// ---- pair table and per-transaction counting -------------------------------

TEST(BlkSequence, IncrementCountsFeedsTheTableAndTheTree) {
  struct Case {
    unsigned seed;
    double relSupport;
    // When set, the transactions are taken as counted before: the supports must stay those of the
    // first set alone, whether or not lists are written.
    bool BlkCounted;
    bool writeLists;
  } cases[] = {
      {1, 0.2, false, false},
      {2, 0.1, false, true},
      {3, 0.35, false, false},
      {4, 0.2, true, false},
      {5, 0.2, true, true},
  };
  const int n = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Xacts first = RandomXacts(c.seed, 60, n, 0.3);
    // The seed is shifted by 100 so that the second set differs from the first.
    Xacts more = RandomXacts(c.seed + 100, 80, n, 0.3);
    Model m(first, n, c.relSupport, c.writeLists);
    // A snapshot taken before the new transactions: its -1 entries tell which pairs have to be
    // counted in the tree and which in the table.
    std::vector<std::vector<int>> before(n, std::vector<int>(n));
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) before[i][j] = m.seq->TwoItCount(i, j);

    for (size_t t = 0; t < more.size(); t++) {
      Set xact(static_cast<int>(more[t].size()), more[t].data());
      m.seq->IncrementCounts(xact, nullptr, c.BlkCounted,
                             static_cast<int>(t), c.writeLists);
    }
    // The two arms differ in kind, so the expression yields a temporary in both cases, a copy of
    // first or the joined set; binding it to a const reference keeps it alive to the end of the
    // loop body.
    const Xacts& counted = c.BlkCounted ? first : Concat({first, more});
    for (int i = 0; i < n; i++) {
      // The root keeps a count for every item, frequent or not.
      EXPECT_EQ(m.tree().RootEntry(i).count, BruteCount(counted, {i}))
          << "item " << i;
      for (int j = i + 1; j < n; j++) {
        SCOPED_TRACE("pair " + std::to_string(i) + "," + std::to_string(j));
        // The pair was in the tree from the start, so its support must have grown there while the
        // table entry stays at the marker.
        if (before[i][j] == -1) {
          EXPECT_EQ(m.seq->TwoItCount(i, j), -1) << "a -1 entry is not counted";
          EXPECT_EQ(TreeCount(m.tree(), {i, j}), BruteCount(counted, {i, j}));
        } else {
          EXPECT_EQ(m.seq->TwoItCount(i, j), BruteCount(counted, {i, j}));
        }
      }
      // Diagonal and lower entries were zero when the table was made, and counting in ascending
      // item order must never touch them.
      for (int j = 0; j <= i; j++)
        EXPECT_EQ(m.seq->TwoItCount(i, j), 0) << "unused entry " << i << "," << j;
    }
  }
}

TEST(BlkSequence, MinusOneEntriesStayOutOfTheCount) {
  Model m({}, 3, 0.5, false);
  // All three pair entries are set by hand, so the outcome does not depend on what the tree's
  // constructor did with an empty first set.
  m.seq->Start2Count(0, 1, -1);
  m.seq->Start2Count(0, 2, 4);
  m.seq->Start2Count(1, 2, 0);
  int items[] = {0, 1, 2};
  Set xact(3, items);
  // {0,1,2} is counted twice: {0,2} goes from 4 to 6 and {1,2} from 0 to 2. If the -1 were counted
  // as well, {0,1} would end at 1 and pass for a real table count.
  m.seq->IncrementCounts(xact, nullptr, false, 0, false);
  m.seq->IncrementCounts(xact, nullptr, false, 1, false);
  EXPECT_EQ(m.seq->TwoItCount(0, 1), -1);
  EXPECT_EQ(m.seq->TwoItCount(0, 2), 6);
  EXPECT_EQ(m.seq->TwoItCount(1, 2), 2);
}

TEST(BlkSequence, Clear2ItCountsKeepsMinusOneAndUnusedEntries) {
  Model m({}, 3, 0.5, false);
  m.seq->Start2Count(0, 1, 7);
  m.seq->Start2Count(0, 2, -1);
  m.seq->Start2Count(1, 2, 3);
  m.seq->Start2Count(2, 0, 9);  // below the diagonal: not a pair entry
  // Only true counts above the diagonal go back to 0. Were a -1 reset too, the table would start
  // counting a pair that belongs to the tree, and its support would be held in two places.
  m.seq->Clear2ItCounts();
  EXPECT_EQ(m.seq->TwoItCount(0, 1), 0);
  EXPECT_EQ(m.seq->TwoItCount(0, 2), -1);
  EXPECT_EQ(m.seq->TwoItCount(1, 2), 0);
  EXPECT_EQ(m.seq->TwoItCount(2, 0), 9);
}

// ---- pairs that become frequent --------------------------------------------

TEST(BlkSequence, PairsAtOrAboveTheThresholdMoveIntoTheTree) {
  TempDir dir;
  const std::string inserted = dir.File("inserted2Its");
  // Items all large; the constructor takes {0,1} (count 7) into the tree.
  // Table entries then: {0,2}=4 {0,3}=5 {1,2}=6 {1,3}=0 {2,3}=-1.
  struct Case {
    int numXacts;  // threshold is 0.5 x numXacts, truncated
    std::vector<Itemset> moved;
  } cases[] = {
      {10, {{0, 3}, {1, 2}}},          // 5: a pair exactly at it moves
      {9, {{0, 2}, {0, 3}, {1, 2}}},   // 4.5 truncated to 4
      {12, {{1, 2}}},
      {14, {}},
      {0, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},  // never a -1 entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("numXacts " + std::to_string(c.numXacts));
    const int n = 4;
    // Each item occurs in 10 of 10 transactions and the threshold is 0.5 x 10 = 5, so all four are
    // large, and the pair count 7 set below is large as well.
    int counts1[n] = {10, 10, 10, 10};
    int* counts2 = new int[n * n]();
    counts2[0 * n + 1] = 7;
    PrefixTree* tree =
        new PrefixTree(n, counts1, counts2, 0.5, 10, 20, 1, 0, false, nullptr);
    BlkSequence seq(false, counts2, n);
    seq.SetPairFiles(inserted, "");
    seq.SetPrefixTree(tree);
    ASSERT_EQ(seq.TwoItCount(0, 1), -1);
    int values[][3] = {{0, 2, 4}, {0, 3, 5}, {1, 2, 6}, {1, 3, 0}, {2, 3, -1}};
    // Entries are written after the tree is built, so that it cannot take these pairs in itself;
    // InsertNewLarge2Its has to find them.
    for (auto& v : values) seq.Start2Count(v[0], v[1], v[2]);
    // Changing the number of transactions moves the threshold without rebuilding the tree. For 12
    // it is 6, so only {1,2} moves; for 14 it is 7 and nothing does; for 0 it is 0, so even {1,3}
    // with count 0 moves.
    tree->SetNumXact(c.numXacts);

    seq.InsertNewLarge2Its();
    std::string expectedFile;
    std::map<Itemset, NodeInfo> inTree = TreeItemsets(*tree);
    for (auto& v : values) {
      Itemset pair = {v[0], v[1]};
      bool moves = std::find(c.moved.begin(), c.moved.end(), pair) !=
                   c.moved.end();
      SCOPED_TRACE("pair " + Join(pair));
      if (moves) {
        // Lines are expected in the order of values, by first item and then by second, since the
        // whole file is compared as one string.
        expectedFile += std::to_string(v[0]) + "," + std::to_string(v[1]) +
                        "   " + std::to_string(v[2]) + "\n";
        // The count now lives in the tree, so the table entry must turn into the marker or the
        // pair would be counted twice from here on.
        EXPECT_EQ(seq.TwoItCount(v[0], v[1]), -1);
        ASSERT_EQ(inTree.count(pair), 1u);
        EXPECT_EQ(inTree[pair].count, v[2]);
        // A moved pair enters as negBorder although its count reaches the threshold; moving alone
        // does not raise its status.
        EXPECT_EQ(inTree[pair].status, negBorder);
      } else {
        EXPECT_EQ(seq.TwoItCount(v[0], v[1]), v[2]);
        EXPECT_EQ(inTree.count(pair), 0u);
      }
    }
    EXPECT_EQ(inTree[Itemset({0, 1})].count, 7) << "pair of the tree kept";
    EXPECT_EQ(ReadFile(inserted), expectedFile);
    EXPECT_EQ(CheckTree(*tree), "");

    // A second call finds nothing more to move.
    seq.InsertNewLarge2Its();
    // Each call writes the file afresh. An empty file shows that the second call found no pair;
    // lines left over from the first call would show up here.
    EXPECT_EQ(ReadFile(inserted), "");
  }
}

TEST(BlkSequence, Print2ItCountsListsFrequentPairsWithoutMovingThem) {
  TempDir dir;
  const int n = 3;
  // The threshold is 0.5 x 4 = 2, so items with count 1 are not large and the tree holds root
  // entries only. Of the pairs set below, {0,1} with 2 and {1,2} with 3 are listed, and {0,2} with
  // 1 is not.
  int counts1[n] = {1, 1, 1};
  int* counts2 = new int[n * n]();
  PrefixTree* tree =
      new PrefixTree(n, counts1, counts2, 0.5, 4, 20, 1, 0, false, nullptr);
  BlkSequence seq(false, counts2, n);
  seq.SetPairFiles("", dir.File("2Its"));
  seq.SetPrefixTree(tree);
  seq.Start2Count(0, 1, 2);
  seq.Start2Count(0, 2, 1);
  seq.Start2Count(1, 2, 3);
  seq.Print2ItCounts();
  EXPECT_EQ(ReadFile(dir.File("2Its")), "0,1   2\n1,2   3\n");
  // Unlike InsertNewLarge2Its, listing must leave the counts in the table.
  EXPECT_EQ(seq.TwoItCount(0, 1), 2);
  EXPECT_EQ(seq.TwoItCount(1, 2), 3);
  EXPECT_EQ(TreeItemsets(*tree).size(), 3u) << "only the root entries";
}

TEST(BlkSequence, WritesNoPairFileUnlessGivenNames) {
  // Two sequences in one process (or two processes) must not share a file:
  // without names, moving pairs and listing them write nothing anywhere.
  PairFilesLock lock;  // every writer of the fixed names holds it
  // Files left behind by an earlier run would make the FileExists checks at the end fail, so both
  // names are cleared first.
  unlink(INSERTED_2ITS_FILE);
  unlink(TWO_ITS_FILE);
  const int n = 3;
  int counts1[n] = {4, 4, 4};
  int* counts2 = new int[n * n]();
  PrefixTree* tree =
      new PrefixTree(n, counts1, counts2, 0.5, 4, 20, 1, 0, false, nullptr);
  BlkSequence seq(false, counts2, n);
  seq.SetPrefixTree(tree);
  seq.Start2Count(0, 1, 3);
  // The threshold is 0.5 x 4 = 2, so {0,1} with count 3 has to move; the missing files then cannot
  // be put down to there being nothing to write.
  seq.InsertNewLarge2Its();
  seq.Print2ItCounts();
  EXPECT_FALSE(seq.Failed()) << seq.Failure();
  EXPECT_EQ(TreeItemsets(*tree).count(Itemset({0, 1})), 1u) << "pair moved";
  EXPECT_EQ(seq.TwoItCount(0, 1), -1);
  EXPECT_FALSE(FileExists(INSERTED_2ITS_FILE));
  EXPECT_FALSE(FileExists(TWO_ITS_FILE));
}

TEST(BlkSequence, TextFilesAreNotWrittenThroughASymbolicLink) {
  TempDir dir;
  std::string target = dir.File("target");
  std::string link = dir.File("link");
  WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string refusal;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteTextFileNoFollow(link.c_str(), "0,1   5\n", &refusal));
  // A refused link is reported through the refusal string alone; the caller decides what to do
  // with it, and nothing goes to standard error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // rfind with position 0 looks only at the start of the string, so a result of 0 means the
  // message begins with the given text. Later tests use the same check where the rest of a message
  // varies.
  EXPECT_EQ(refusal.rfind("Cannot write " + link + ": ", 0), 0u) << refusal;
  EXPECT_EQ(ReadFile(target), "keep");
  // Other failures are reported and the run goes on.
  refusal.clear();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      WriteTextFileNoFollow(dir.File("no/such").c_str(), "", &refusal));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot write " + dir.File("no/such")), std::string::npos)
      << err;
  EXPECT_EQ(refusal, "");

  std::string plain = dir.File("plain");
  // Longer than the new text, so that a write without truncation would leave a tail of the old
  // content.
  WriteFile(plain, "old content that is longer");
  std::string fresh = dir.File("fresh");
  {
    // The umask takes bits away from the mode a new file is created with, so it has to be out of
    // the way for the mode check below to see the one requested.
    ClearedUmask cleared;
    EXPECT_TRUE(WriteTextFileNoFollow(plain.c_str(), "new\n", &refusal));
    EXPECT_TRUE(WriteTextFileNoFollow(fresh.c_str(), "", &refusal));
  }
  EXPECT_EQ(ReadFile(plain), "new\n");
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// ---- blocks ----------------------------------------------------------------

namespace {

// Makes a block object over dataFile with a list directory that does not exist, so it is good for
// linking and for scans of the data file but not for lists. Construction reports no error even for
// a damaged file; only a later scan finds the damage. The tests append the result to a sequence
// and leave the release to it.
TIDListColln* ReadBlock(int n, int num, const std::string& dataFile) {
  std::vector<int> bufSizes(n, 1);
  std::string error;
  TIDListColln* blk = new TIDListColln(n, num, "/nonexistent", bufSizes.data(),
                                       false, dataFile.c_str(), &error);
  EXPECT_EQ(error, "");
  return blk;
}

}  // namespace

TEST(BlkSequence, AppendAndDeleteKeepTheLinks) {
  Model m({}, 2, 0.5, false);
  BlkSequence& seq = *m.seq;
  // Deleting from an empty sequence must do nothing and leave the number of blocks at 0.
  seq.DeleteFirstBlk();  // nothing to delete
  EXPECT_EQ(seq.NumBlks(), 0);
  TIDListColln* b[3];
  for (int k = 0; k < 3; k++) {
    b[k] = ReadBlock(2, k, "d");
    seq.AppendNewBlk(b[k]);
    EXPECT_EQ(seq.NumBlks(), k + 1);
    EXPECT_EQ(seq.FirstBlk(), b[0]);
    EXPECT_EQ(seq.LastBlk(), b[k]);
  }
  EXPECT_EQ(b[0]->PrevBlk(), nullptr);
  EXPECT_EQ(b[0]->NextBlk(), b[1]);
  EXPECT_EQ(b[1]->PrevBlk(), b[0]);
  EXPECT_EQ(b[1]->NextBlk(), b[2]);
  EXPECT_EQ(b[2]->PrevBlk(), b[1]);
  EXPECT_EQ(b[2]->NextBlk(), nullptr);

  // b[0] is gone after this call and must not be read again, so the checks go on from b[1].
  seq.DeleteFirstBlk();
  EXPECT_EQ(seq.NumBlks(), 2);
  EXPECT_EQ(seq.FirstBlk(), b[1]);
  // The new first block must drop its backward link, which would otherwise point to the released
  // one.
  EXPECT_EQ(b[1]->PrevBlk(), nullptr);
  EXPECT_EQ(seq.LastBlk(), b[2]);
  seq.DeleteFirstBlk();
  EXPECT_EQ(seq.FirstBlk(), b[2]);
  EXPECT_EQ(seq.LastBlk(), b[2]);
  EXPECT_EQ(b[2]->PrevBlk(), nullptr);
  // Removing the last block has to clear both ends. A stale last pointer would make the append
  // below link to released memory.
  seq.DeleteFirstBlk();
  EXPECT_EQ(seq.NumBlks(), 0);
  EXPECT_EQ(seq.FirstBlk(), nullptr);
  EXPECT_EQ(seq.LastBlk(), nullptr);

  // Appending after the sequence emptied starts it again.
  TIDListColln* again = ReadBlock(2, 3, "d");
  seq.AppendNewBlk(again);
  EXPECT_EQ(seq.FirstBlk(), again);
  EXPECT_EQ(seq.LastBlk(), again);
  EXPECT_EQ(again->PrevBlk(), nullptr);
}

TEST(BlkSequence, DestructorWritesNothing) {
  // Releasing the blocks and the tree reports nothing, to the log or to the
  // standard output.
  struct Case {
    int appended;
    int deleted;
  } cases[] = {{0, 0}, {3, 0}, {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.appended) + " blocks, " +
                 std::to_string(c.deleted) + " deleted");
    std::ostringstream log;
    BlkSequence* seq = new BlkSequence(false, new int[4](), 2);
    seq->SetLog(&log);
    seq->SetPrefixTree(new PrefixTree(2, nullptr, 0, 20, 1, 0));
    // The log is set before these calls and never cleared, so the empty log at the end also covers
    // appending and deleting blocks.
    for (int k = 0; k < c.appended; k++) seq->AppendNewBlk(ReadBlock(2, k, "d"));
    for (int k = 0; k < c.deleted; k++) seq->DeleteFirstBlk();
    // The capture starts just before the delete, so the check on standard output concerns the
    // destructor alone.
    testing::internal::CaptureStdout();
    delete seq;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.str(), "");
  }
}

TEST(BlkSequence, SetPrefixTreeReplacesAndOwnsTheTree) {
  BlkSequence seq(false, new int[9](), 3);
  EXPECT_EQ(seq.ItemsetTree(), nullptr);
  PrefixTree* a = new PrefixTree(3, nullptr, 0, 20, 1, 0);
  seq.SetPrefixTree(a);
  // If the sequence released its old tree without comparing the pointers, this call would leave it
  // holding a deleted tree.
  seq.SetPrefixTree(a);  // the same tree again is kept
  EXPECT_EQ(seq.ItemsetTree(), a);
  PrefixTree* b = new PrefixTree(3, nullptr, 0, 20, 1, 0);
  seq.SetPrefixTree(b);  // a is released (the sanitizer build checks)
  EXPECT_EQ(seq.ItemsetTree(), b);
  EXPECT_EQ(seq.NumItems(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(seq.BufSizes()[i], 1);
}

// ---- counting over all blocks ----------------------------------------------

TEST(BlkSequence, CountSumsSupportOverAllBlocksAndReports) {
  const int n = 9;
  TempDir dir;
  // The middle block has no transactions, so the sum also has to pass through a block that adds
  // nothing.
  std::vector<Xacts> blocks = {RandomXacts(11, 70, n, 0.3),
                               RandomXacts(12, 0, n, 0.3),
                               RandomXacts(13, 120, n, 0.35)};
  Model m({}, n, 0.5, false);
  for (size_t k = 0; k < blocks.size(); k++) {
    std::string path = dir.File("blk" + std::to_string(k));
    WriteXactFile(path, blocks[k]);
    m.seq->AppendNewBlk(ReadBlock(n, static_cast<int>(k), path));
  }
  Xacts all = Concat(blocks);

  std::mt19937 rng(5);
  Batch batch;
  for (int k = 0; k < 30; k++) {
    Itemset items;
    for (int i = 0; i < n; i++) items.push_back(i);
    std::shuffle(items.begin(), items.end(), rng);
    // Cutting a shuffled list of all items gives 2 to 4 distinct ones, which are then sorted
    // because itemsets are ascending. The same itemset may come up more than once; each slot is
    // checked by itself.
    items.resize(2 + rng() % 3);
    std::sort(items.begin(), items.end());
    batch.Add(items);
  }
  const int num = static_cast<int>(batch.sets.size());
  // Filled with a value other than 0, so a Count that added to its output instead of setting it
  // would be off from the first call.
  std::vector<int> counts(num, 12345);
  testing::internal::CaptureStdout();
  m.seq->Count(batch.sets.data(), counts.data(), num);
  std::string out = testing::internal::GetCapturedStdout();
  for (int i = 0; i < num; i++) {
    Itemset items(batch.sets[i]->items,
                  batch.sets[i]->items + batch.sets[i]->numItems);
    EXPECT_EQ(counts[i], BruteCount(all, items)) << Join(items);
  }
  std::vector<std::string> lines = SplitLines(out);
  // Three lines for the three blocks, the empty one included, then the heading, the time and a
  // blank line.
  ASSERT_EQ(lines.size(), 6u) << out;
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(lines[k], " Counting 30 itemsets using PT");
  EXPECT_EQ(lines[3], "***********Counting Time*********");
  EXPECT_TRUE(std::regex_match(lines[4],
                               std::regex("Time for counting new itemsets Sys: .*")))
      << lines[4];
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(out.back(), '\n');

  // A second count gives the same supports: counts are set, not added to.
  testing::internal::CaptureStdout();
  m.seq->Count(batch.sets.data(), counts.data(), num);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < num; i++) {
    Itemset items(batch.sets[i]->items,
                  batch.sets[i]->items + batch.sets[i]->numItems);
    EXPECT_EQ(counts[i], BruteCount(all, items)) << Join(items);
  }
}

TEST(BlkSequence, CountOfAnEmptyBatchScansNoBlock) {
  TempDir dir;
  Model m({}, 4, 0.5, false);
  for (int k = 0; k < 2; k++) {
    std::string path = dir.File("damaged" + std::to_string(k));
    WriteWords(path, kDamagedBlock);  // a scan of it would fail
    m.seq->AppendNewBlk(ReadBlock(4, k, path));
  }
  testing::internal::CaptureStdout();
  // With a number of 0 the arrays may be null. Each block still prints its line.
  m.seq->Count(nullptr, nullptr, 0);
  std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStdout());
  // Two block lines, the heading, the time and a blank line. A failed scan ends the output before
  // the heading, as the next test shows, so getting this far means neither damaged file was read.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], " Counting 0 itemsets using PT");
  EXPECT_EQ(lines[1], " Counting 0 itemsets using PT");
  EXPECT_EQ(lines[2], "***********Counting Time*********");
}

TEST(BlkSequence, CountOverADamagedBlockIsAFailure) {
  // With a budget the block is read into its vertical form first; without
  // one it is rescanned through the temporary tree. Either read fails.
  for (size_t budget : {kDefaultVerticalBudget, size_t{0}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TempDir dir;
    Model m({}, 4, 0.5, false);
    m.seq->SetVerticalBudget(budget);
    std::string good = dir.File("good");
    std::string damaged = dir.File("damaged");
    WriteXactFile(good, {{0, 1}, {1, 2}});
    WriteWords(damaged, kDamagedBlock);
    // The good block is appended first and is therefore the older one; the damaged block is the
    // newest and is reached before it.
    m.seq->AppendNewBlk(ReadBlock(4, 0, good));
    m.seq->AppendNewBlk(ReadBlock(4, 1, damaged));
    Batch batch;
    batch.Add({1, 2});
    int counts[1] = {9};
    testing::internal::CaptureStdout();
    m.seq->Count(batch.sets.data(), counts, 1);
    // The newest block is counted first; nothing follows its failure.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Counting 1 itemsets using PT\n");
    ASSERT_TRUE(m.seq->Failed());
    // Only the start of the message is compared, up to the byte position, which is left open.
    EXPECT_EQ(m.seq->Failure().rfind(damaged + ": damaged transaction file at "
                                               "byte ",
                                     0),
              0u)
        << m.seq->Failure();
  }
}

TEST(BlkSequence, CountWithoutBlocksGivesZero) {
  Model m({}, 4, 0.5, false);
  Batch batch;
  batch.Add({1, 2});
  int counts[1] = {9};
  testing::internal::CaptureStdout();
  m.seq->Count(batch.sets.data(), counts, 1);
  std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStdout());
  // The 9 set above must be overwritten even though no block is visited.
  EXPECT_EQ(counts[0], 0);
  // Heading, time and a blank line: the lines about counting itemsets come one per block, and
  // there are none.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "***********Counting Time*********");
}

TEST(BlkSequence, AllocateSpaceForFilesUsesTheItemCounts) {
  TempDir dir;
  // Item 0 occurs once, item 1 three times and item 2 once; these are the sizes reported below.
  Model m({{0, 1}, {1}, {1, 2}}, 3, 0.5, false);
  std::vector<int> bufSizes(3, 1);
  std::string error;
  // This block is a local object and is never appended, because a sequence releases the blocks it
  // holds.
  TIDListColln blk(3, 0, dir.path().c_str(), bufSizes.data(), false, "d",
                   &error);
  testing::internal::CaptureStdout();
  m.seq->AllocateSpaceForFiles(&blk);
  EXPECT_FALSE(m.seq->Failed()) << m.seq->Failure();
  std::string out = testing::internal::GetCapturedStdout();
  std::string prefix = dir.path() + "/b0.t.";
  EXPECT_EQ(out, "Allocating space for " + prefix + "0 1\n" +
                     "Allocating space for " + prefix + "1 3\n" +
                     "Allocating space for " + prefix + "2 1\n");
  // The space is reserved as zero words, one for each occurrence of the item, so item 1 gets
  // three.
  EXPECT_EQ(ReadWords(prefix + "1"), std::vector<int>(3, 0));
}

TEST(BlkSequence, WorkDirNameThatDoesNotFitIsAFailure) {
  BlkSequence seq(false, new int[4](), 2);
  EXPECT_FALSE(seq.Failed());
  std::string dir(MAX_NAME_LENGTH, 'w');
  // A refused name is reported twice: by the return value, and by the sequence counting as failed
  // from then on, before it has seen any block.
  EXPECT_FALSE(seq.SetWorkDir(dir.c_str()));
  EXPECT_TRUE(seq.Failed());
  EXPECT_EQ(seq.Failure(), "TID-list directory name too long: " + dir +
                               ": the name does not fit in 199 characters");
}

// ---- assimilating a block --------------------------------------------------

namespace {

// Names in dir as printed by ls, in its order and without hidden files, each stripped of its
// newline. The result is empty if the command cannot be started. dir is put between single quotes,
// so it may hold spaces but no single quote.
std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::string cmd = "ls -1 '" + dir + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
    std::string name(line);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  if (p != nullptr) pclose(p);
  return names;
}

}  // namespace

TEST(BlkSequenceAssimilate, CountedBlockWithoutListsIsOnlyLinked) {
  TempDir dir;
  std::string blkFile = dir.File("damaged.blk");
  WriteWords(blkFile, kDamagedBlock);  // a scan of it would fail
  Xacts first = {{0, 1}, {1, 2}, {0, 1, 2}};
  Model m(first, 3, 0.5, false);
  m.seq->SetWorkDir(dir.path().c_str());
  std::map<Itemset, NodeInfo> before = TreeItemsets(m.tree());
  testing::internal::CaptureStdout();
  // With counted set and no lists to write there is no reason to open the file, so even a damaged
  // one is accepted and linked.
  m.seq->AssimilateNewBlk(blkFile.c_str(), true, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(m.seq->NumBlks(), 1);
  EXPECT_EQ(m.seq->LastBlk()->NumBlk(), 0);
  EXPECT_EQ(std::string(m.seq->LastBlk()->DataFile()), blkFile);
  // Still the 3 transactions the tree was built from: a counted block must not be added to the
  // total a second time.
  EXPECT_EQ(m.tree().getNumXacts(), 3);
  EXPECT_EQ(TreeItemsets(m.tree()).size(), before.size());
  EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"damaged.blk"})
      << "no list written";
}

TEST(BlkSequenceAssimilate, CountedBlockWithListsWritesListsOnly) {
  TempDir dir;
  Xacts first = {{0, 1}, {1, 2}, {0, 1, 2}, {3}, {}};
  std::string blkFile = dir.File("d.blk0");
  WriteXactFile(blkFile, first);
  Model m(first, 4, 0.4, true);
  // The name is given with a trailing slash, and the lists must still be found as b0.t.<item>
  // inside the directory.
  m.seq->SetWorkDir((dir.path() + "/").c_str());
  // Copy of the pair table, to show that writing lists for a counted block leaves every entry
  // alone, the -1 markers included.
  int* table = new int[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) table[i * 4 + j] = m.seq->TwoItCount(i, j);
  std::map<Itemset, NodeInfo> before = TreeItemsets(m.tree());

  testing::internal::CaptureStdout();
  m.seq->AssimilateNewBlk(blkFile.c_str(), true, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m.seq->NumBlks(), 1);
  EXPECT_EQ(m.tree().getNumXacts(), 5);
  for (int item = 0; item < 4; item++) {
    SCOPED_TRACE("item " + std::to_string(item));
    std::vector<int> ids;
    // The expected lists are 0,2 for item 0; 0,1,2 for item 1; 1,2 for item 2; and 3 for item 3.
    // Transaction 4 is empty and appears in no list, yet it is part of the total of 5.
    for (int t = 0; t < 5; t++)
      if (std::count(first[t].begin(), first[t].end(), item)) ids.push_back(t);
    std::string list = dir.path() + "/b0.t." + std::to_string(item);
    ASSERT_TRUE(FileExists(list));
    EXPECT_EQ(ReadWords(list), ids);
  }
  std::map<Itemset, NodeInfo> after = TreeItemsets(m.tree());
  ASSERT_EQ(after.size(), before.size());
  for (auto& e : before) {
    EXPECT_EQ(after[e.first].count, e.second.count) << Join(e.first);
    EXPECT_EQ(after[e.first].status, e.second.status) << Join(e.first);
  }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_EQ(m.seq->TwoItCount(i, j), table[i * 4 + j]) << i << "," << j;
  delete[] table;

  // The lists are those a later count by intersection reads.
  Batch batch;
  batch.Add({0, 1});
  batch.Add({3});
  int counts[2] = {0, 0};
  bool toCount[2] = {true, true};
  std::string error;
  EXPECT_TRUE(m.seq->LastBlk()->Count(batch.sets.data(), counts, toCount, 2,
                                      &error))
      << error;
  // The lists 0,2 and 0,1,2 have the ids 0 and 2 in common, which makes the support of {0,1} 2.
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 1);
}

TEST(BlkSequenceAssimilate, BlockLineOnlyWithATimer) {
  struct Case {
    bool timer;
    bool writeLists;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timer ? "timer" : "no timer") +
                 (c.writeLists ? ", lists" : ""));
    TempDir dir;
    Xacts first = {{0, 1}, {1}};
    std::string blkFile = dir.File("d.blk0");
    WriteXactFile(blkFile, first);
    Model m(first, 2, 0.5, c.writeLists);
    m.seq->SetWorkDir(dir.path().c_str());
    Timer overall("overall");
    // The same file serves twice because a counted block changes no counts. The printed line
    // numbers blocks from 1, whereas the block numbers in list file names start at 0.
    for (int k = 1; k <= 2; k++) {
      testing::internal::CaptureStdout();
      m.seq->AssimilateNewBlk(blkFile.c_str(), true,
                              c.timer ? &overall : nullptr);
      std::vector<std::string> lines =
          SplitLines(testing::internal::GetCapturedStdout());
      if (!c.timer) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      // Each timer report ends its own line.
      ASSERT_EQ(lines.size(), 6u);
      EXPECT_EQ(lines[0], "Block " + std::to_string(k) + " : ");
      EXPECT_TRUE(std::regex_match(
          lines[1],
          std::regex("Time for Updating counts of old itemsets Sys: .*")))
          << lines[1];
      EXPECT_EQ(lines[2], "");
      EXPECT_TRUE(std::regex_match(
          lines[3], std::regex("Counting time using TID-lists Sys: .*")))
          << lines[3];
      EXPECT_EQ(lines[4], "");
      EXPECT_EQ(lines[5], "");
    }
    // The overall timer was stopped again: starting it is allowed.
    overall.Start();
    overall.Stop();
  }
}

TEST(BlkSequenceAssimilate, BadBlocksAndDirectoriesAreFailures) {
  TempDir dir;
  Xacts first = {{0, 1}};
  std::string blkFile = dir.File("bad.blk");
  std::string missing = dir.File("no-such-dir");
  struct Case {
    const char* what;
    // A record is laid out as id, number of items, items, -1. So {0, 2, 1, 7, -1} is transaction 0
    // with the items 1 and 7, and 7 is out of range for the 4 items of the model. {0, 2, 0}
    // announces two items and ends after one.
    std::vector<int> words;  // the block file; empty: a good block
    bool writeLists;
    // A counted block is read only when lists are written, so a case that sets this needs
    // writeLists too for its error to come up.
    bool counted;
    std::string workDir;
    // The whole expected message, or empty where only the start of the message is checked.
    std::string failure;
  } cases[] = {
      {"item out of range", {0, 2, 1, 7, -1}, false, false, dir.path(),
       blkFile + ": transaction 0: item 7 is outside 0 .. 3 (the number of "
                 "items - 1)"},
      {"items out of order", {0, 2, 2, 1, -1}, true, true, dir.path(),
       blkFile + ": transaction 0: items are not in increasing order"},
      {"ids not ascending", {5, 1, 0, -1, 3, 1, 1, -1}, true, true, dir.path(),
       blkFile + ": transaction 3: transaction ids must be ascending and "
                 "non-negative when TID-lists are written"},
      {"damaged file", {0, 2, 0}, false, false, dir.path(), ""},
      {"missing list directory", {}, true, true, missing,
       "Cannot write TID-lists into directory " + missing +
           ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.words.empty())
      WriteXactFile(blkFile, first);
    else
      WriteWords(blkFile, c.words);
    Model m(first, 4, 0.5, c.writeLists);
    m.seq->SetWorkDir(c.workDir.c_str());
    const int blocks = m.seq->NumBlks();
    testing::internal::CaptureStdout();
    m.seq->AssimilateNewBlk(blkFile.c_str(), c.counted, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m.seq->Failed());
    if (!c.failure.empty())
      EXPECT_EQ(m.seq->Failure(), c.failure);
    else
      EXPECT_EQ(m.seq->Failure().rfind(blkFile + ": damaged transaction file",
                                       0),
                0u)
          << m.seq->Failure();
    // The block is not linked and the tree not updated.
    EXPECT_EQ(m.seq->NumBlks(), blocks);
    EXPECT_EQ(out, "");
    // A failed sequence takes no more blocks.
    WriteXactFile(blkFile, first);
    m.seq->AssimilateNewBlk(blkFile.c_str(), true, nullptr);
    EXPECT_EQ(m.seq->NumBlks(), blocks);
  }
}

// A block with more distinct pairs than the memory the process may take
// holds: the pair counts cannot grow, and the assimilation fails naming the
// block instead of ending the process.
TEST(BlkSequenceAssimilate, PairCountsThatCannotGrowAreAFailure) {
#ifdef UNDER_ADDRESS_SANITIZER
  // The sanitizer reserves far more address space than a limit leaves.
  GTEST_SKIP() << "no memory limit under the address sanitizer";
#else
  TempDir dir;
  const int n = 50000;
  // About 30 million distinct pairs: a hash table of 700 MiB or more, and a
  // triangle of every pair would be larger still.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> item(0, n - 1);
  Xacts block;
  for (int t = 0; t < 10000; t++) {
    // Items are drawn until 80 distinct ones are there; sorting and removing duplicates after each
    // draw also leaves them ascending. One transaction has 80*79/2 = 3160 pairs, and 10000 of them
    // make 31.6 million, with few repeats among the 1.25 billion possible pairs.
    Itemset x;
    while (x.size() < 80) {
      x.push_back(item(rng));
      std::sort(x.begin(), x.end());
      x.erase(std::unique(x.begin(), x.end()), x.end());
    }
    block.push_back(x);
  }
  const std::string blkFile = dir.File("wide.blk");
  WriteXactFile(blkFile, block);
  const std::string report = dir.File("report");
  // Text still buffered at the fork would exist in both processes and be written twice, once by
  // each.
  std::fflush(stdout);
  // The memory limit cannot be raised again at will, and running out may end the process, so the
  // attempt runs in a child and the parent only reads its report.
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<int> counts1(n, 0);
    // Only items 0 and 1 are frequent, with 10 of 10 transactions, so the tree stays small and the
    // memory goes to the pair counts of the block.
    counts1[0] = counts1[1] = 10;
    PairCounts pairs(n);
    pairs.Set(0, 1, 10);
    PrefixTree* tree = new PrefixTree(n, counts1.data(), pairs, 0.5, 10, 20,
                                      1, 0, false, nullptr);
    // The tree's constructor works on pairs first and the move comes after it; from here on pairs
    // must not be used.
    BlkSequence seq(false, std::move(pairs), n);
    seq.SetPrefixTree(tree);
    // What the process holds now and 256 MiB more.
    long pages = 0;
    // The first field of statm is the total program size in pages, the same address space that
    // RLIMIT_AS limits.
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit =
        static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
    struct rlimit lim = {limit, limit};
    // Exit status 3 means the set-up failed rather than the check. _exit is used throughout so
    // that the child does not run the exit handlers it inherited from the test program.
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    // The child's progress output goes to a file, which the parent shows only if the exit status
    // is wrong.
    if (!std::freopen(dir.File("out").c_str(), "w", stdout)) _exit(3);
    seq.AssimilateNewBlk(blkFile.c_str(), false, nullptr);
    FILE* out = std::fopen(report.c_str(), "w");
    if (out == nullptr) _exit(3);
    // First the failure flag and the number of linked blocks, expected to read "1 0", then the
    // message on the next line.
    std::fprintf(out, "%d %d\n%s", seq.Failed() ? 1 : 0, seq.NumBlks(),
                 seq.Failure().c_str());
    // Closing flushes the report; _exit does not flush open streams, so the text would be lost
    // without this.
    std::fclose(out);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An allocation failure that nobody handles would abort the child, which shows here as an end by
  // signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                 << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("out"));
  const std::string got = ReadFile(report);
  // The number of bytes may vary, so it is matched as digits, while the path is escaped to stand
  // for itself in the pattern.
  EXPECT_TRUE(std::regex_match(
      got, std::regex("1 0\n" + RegexEscaped(blkFile) +
                      ": cannot allocate the pair counts \\([0-9]+ bytes\\)")))
      << got;
#endif
}

TEST(BlkSequenceAssimilate, AFailedCountStopsTheUpdate) {
  // The denser second block makes new itemsets frequent; their candidates
  // are counted over both blocks, which reads the first block's file.
  const Xacts first = RandomXacts(31, 60, 6, 0.3);
  const Xacts second = RandomXacts(32, 60, 6, 0.8);
  for (bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "first block damaged" : "clean");
    TempDir dir;
    std::string blk0 = dir.File("blk0"), blk1 = dir.File("blk1");
    WriteXactFile(blk0, first);
    WriteXactFile(blk1, second);
    Model m(first, 6, 0.3, false);
    m.seq->AssimilateNewBlk(blk0.c_str(), true, nullptr);  // linked unread
    // The file is damaged after it was linked, so the first read of it happens while candidates
    // are counted for the second block.
    if (damage) WriteWords(blk0, kDamagedBlock);
    PairFilesLock lock;
    testing::internal::CaptureStdout();
    m.seq->AssimilateNewBlk(blk1.c_str(), false, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Counting "), std::string::npos) << out;
    // The new block is linked before the update counts candidates, so it stays linked when that
    // count fails. A block whose own scan fails is not linked at all.
    EXPECT_EQ(m.seq->NumBlks(), 2);
    if (!damage) {
      EXPECT_FALSE(m.seq->Failed()) << m.seq->Failure();
      EXPECT_NE(out.find("Total number of new candidates"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(m.seq->Failed());
    EXPECT_EQ(m.seq->Failure().rfind(blk0 + ": damaged transaction file", 0),
              0u)
        << m.seq->Failure();
    // The walk stopped at the failed count: no counting report, no total.
    EXPECT_EQ(out.find("Counting Time"), std::string::npos) << out;
    EXPECT_EQ(out.find("Total number of new candidates"), std::string::npos)
        << out;
  }
}

TEST(BlkSequenceAssimilate, NewBlocksKeepEveryCountExact) {
  PairFilesLock lock;
  // The first block is recorded as counted (its counts built the tree);
  // later blocks are counted in, pairs that become frequent move into the
  // tree and the update counts new candidates over all blocks. Whatever the
  // update decides, every count the model holds is the support over all
  // blocks seen.
  struct Case {
    const char* what;
    // In the first case block one has 30 transactions and threshold 0.3 x 30 = 9; every item and
    // {0,1} have 10, the other pairs 0. After block two the total is 60 and the threshold 18,
    // {0,1} has 40 and the other pairs have 30, so they move into the tree and triples become
    // candidates.
    std::vector<Xacts> blocks;
    int numItems;
    double relSupport;
    bool lazy;
    bool writeLists;
    // Set where the blocks are built so that candidates have to be counted. The random cases leave
    // it unset and claim nothing about it.
    bool expectCandidates;
  } cases[] = {
      {"pairs and triples become frequent, eager",
       {Concat({Xacts(10, {0, 1}), Xacts(10, {2}), Xacts(10, {3})}),
        Xacts(30, {0, 1, 2, 3}), Xacts(5, {2, 3})},
       4, 0.3, false, true, true},
      {"the same, lazy and without lists",
       {Concat({Xacts(10, {0, 1}), Xacts(10, {2}), Xacts(10, {3})}),
        Xacts(30, {0, 1, 2, 3}), Xacts(5, {2, 3})},
       4, 0.3, true, false, true},
      {"random blocks, eager",
       {RandomXacts(21, 60, 8, 0.3), RandomXacts(22, 50, 8, 0.4),
        RandomXacts(23, 40, 8, 0.2)},
       8, 0.15, false, true, false},
      {"random blocks, lazy",
       {RandomXacts(31, 40, 7, 0.25), RandomXacts(32, 60, 7, 0.45)},
       7, 0.2, true, false, false},
  };
  // Blocks keep their vertical forms (default budget) or, with no budget,
  // are rescanned for every batch of candidates.
  for (size_t budget : {kDefaultVerticalBudget, size_t{0}})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(budget == 0 ? "no vertical forms" : "vertical forms kept");
    TempDir dir;
    const int n = c.numItems;
    std::vector<int> counts1;
    int* counts2;
    CountItemsAndPairs(c.blocks[0], n, counts1, counts2);
    PrefixTree* tree = new PrefixTree(
        n, counts1.data(), counts2, c.relSupport,
        static_cast<int>(c.blocks[0].size()), 20, 1, 0, c.lazy, nullptr);
    BlkSequence* seq = new BlkSequence(c.writeLists, counts2, n);
    seq->SetLog(&std::cout);
    seq->SetPrefixTree(tree);
    seq->SetWorkDir(dir.path().c_str());
    // Set before the first block arrives, so that the same budget holds for all of them.
    seq->SetVerticalBudget(budget);

    std::string out;
    Timer overall("overall");
    for (size_t k = 0; k < c.blocks.size(); k++) {
      std::string blkFile = dir.File("d.blk" + std::to_string(k));
      WriteXactFile(blkFile, c.blocks[k]);
      testing::internal::CaptureStdout();
      // Only block 0 is passed as counted, since the tree was built from it. The timer goes to the
      // second block alone, which the checks on the "Block 2" line rely on.
      seq->AssimilateNewBlk(blkFile.c_str(), k == 0,
                            k == 1 ? &overall : nullptr);
      out += testing::internal::GetCapturedStdout();
    }
    // A step that found the update dearer built the model anew.
    tree = seq->ItemsetTree();
    Xacts all = Concat(c.blocks);
    EXPECT_EQ(seq->NumBlks(), static_cast<int>(c.blocks.size()));
    // With a budget of 0 this means that no vertical form is held at all.
    EXPECT_LE(seq->VerticalBytes(), budget);
    // The last block was scanned when it was counted in, and that scan leaves its vertical form
    // behind if the budget allows any.
    EXPECT_EQ(seq->LastBlk()->Vertical() != nullptr, budget > 0);
    // The first block was linked without a scan; counting candidates over
    // it read it into its vertical form once.
    if (c.expectCandidates) {
      EXPECT_EQ(seq->FirstBlk()->Vertical() != nullptr, budget > 0);
    }
    EXPECT_EQ(tree->getNumXacts(), static_cast<int>(all.size()));
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        // The entry tells where the count lives: anything but -1 is the support itself, and -1
        // sends the lookup to the tree. Either way it must equal the support over all blocks.
        int entry = seq->TwoItCount(i, j);
        int held = entry != -1 ? entry : TreeCount(*tree, {i, j});
        EXPECT_EQ(held, BruteCount(all, {i, j}))
            << "pair " << i << "," << j << (entry == -1 ? " in the tree" : "");
      }
    // Covers every itemset in the tree, whatever its status, so a candidate counted over only some
    // of the blocks would be caught.
    for (auto& e : TreeItemsets(*tree))
      EXPECT_EQ(e.second.count, BruteCount(all, e.first)) << Join(e.first);
    EXPECT_EQ(CheckTree(*tree), "");

    // Updates run for the blocks counted in; the block line only for the
    // one that had a timer.
    size_t updates = 0;
    for (size_t p = out.find(" Updates while assimilating a new block \n");
         p != std::string::npos;
         p = out.find(" Updates while assimilating a new block \n", p + 1))
      updates++;
    // One update for each block except the first, which was already counted and so needs none.
    EXPECT_EQ(updates, c.blocks.size() - 1);
    EXPECT_NE(out.find("Block 2 : \n"), std::string::npos);
    EXPECT_EQ(out.find("Block 1 : "), std::string::npos);
    EXPECT_EQ(out.find("Block 3 : "), std::string::npos);
    if (c.expectCandidates) {
      EXPECT_NE(out.find(" Counting "), std::string::npos) << out;
    }
    if (c.writeLists) {
      // The first block gets its lists as well, although it was not counted again.
      for (size_t k = 0; k < c.blocks.size(); k++)
        for (int i = 0; i < n; i++)
          EXPECT_TRUE(FileExists(dir.path() + "/b" + std::to_string(k) +
                                 ".t." + std::to_string(i)));
    }
    testing::internal::CaptureStdout();
    delete seq;
    testing::internal::GetCapturedStdout();
  }
}
