// The incremental maintenance of the model over a block sequence: the tree
// update after each block, the assimilation of blocks and the maintenance
// experiment, checked against models mined from scratch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apriori.h"
#include "blockSequence.h"
#include "testMain.h"
#include "test_util.h"

namespace {

#ifdef __SANITIZE_ADDRESS__
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

bool Frequent(PrefixNodeStatus s) { return s != negBorder && s != small; }

// Adds the planted pattern to a share of the transactions of a block.
void Plant(Xacts& block, const Itemset& pattern, int every) {
  if (every <= 0) return;
  for (size_t k = 0; k < block.size(); k += every) {
    Itemset t = block[k];
    t.insert(t.end(), pattern.begin(), pattern.end());
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    block[k] = t;
  }
}

// A sequence of blocks whose item distribution moves: every block draws its
// own item probabilities, and a deep pattern grows and then fades.
std::vector<Xacts> ShiftingBlocks(unsigned seed, int numBlks, int blkSize,
                                  int numItems, double density) {
  std::vector<Xacts> blocks;
  Itemset pattern;
  for (int i = 1; i < numItems && pattern.size() < 5; i += 2)
    pattern.push_back(i);
  for (int b = 0; b < numBlks; b++) {
    Xacts x = RandomXacts(seed * 101 + b * 7919, blkSize, numItems, density);
    // Grows over the first half of the sequence, then fades out.
    int share = b <= numBlks / 2 ? 2 + numBlks / 2 - b : 0;
    Plant(x, pattern, share);
    blocks.push_back(x);
  }
  return blocks;
}

// Writes the blocks as "<base>.blk<i>" and the sample as "<base>.sample".
void WriteBlocks(const std::string& base, const std::vector<Xacts>& blocks,
                 const Xacts* sample) {
  for (size_t i = 0; i < blocks.size(); i++)
    WriteXactFile(base + ".blk" + std::to_string(i), blocks[i]);
  if (sample != nullptr) WriteXactFile(base + ".sample", *sample);
}

const int kListBudget = 256;

// The experiment's steps, kept open so that the final model can be read:
// the first model from the sample or from block 0, then every other block
// assimilated with an update. Lists go to listDir. The last block gets a
// timer. Standard output is captured into out.
// rebuildEveryBlock: the model is built anew at every block
// (SetUpdateBudget(0)) instead of as the sequence chooses.
BlkSequence* RunSequence(const std::string& base, int numBlks, int numItems,
                         double minSup, bool writeLists, bool useSample,
                         bool lazy, const std::string& listDir,
                         std::string* out, bool rebuildEveryBlock = false) {
  testing::internal::CaptureStdout();
  BlkSequence* seq = nullptr;
  PrefixTree* tree = nullptr;
  Timer timer("Time for assimilating the last block");
  std::string first = base + (useSample ? ".sample" : ".blk0");
  if (!writeLists) {
    std::string error;
    seq = ProcessFirstBlk(tree, first.c_str(), numItems, minSup, false, 20, 1,
                          0, useSample, lazy, &error);
    EXPECT_NE(seq, nullptr) << error;
    if (seq == nullptr) return nullptr;
  } else {
    // As ProcessFirstBlk, with the lists in listDir rather than WorkDir().
    PairCounts pairs;
    std::string error;
    tree = BuildModel(first.c_str(), numItems, minSup, 20, 1, 0, lazy, &pairs,
                      &error);
    EXPECT_NE(tree, nullptr) << error;
    if (tree == nullptr) return nullptr;
    seq = new BlkSequence(true, std::move(pairs), numItems);
    seq->SetLog(&std::cout);
    seq->SetWorkDir(listDir.c_str());
    seq->SetPrefixTree(tree);
    // A small cache budget: the lists' caches do not change the model, and
    // the experiment's 40000 units would cost 40 MB per block written.
    if (!useSample) {
      seq->AllocateBufSizes(kListBudget);
      seq->AssimilateNewBlk(first.c_str(), true, nullptr);
    }
    tree = nullptr;
  }
  seq->SetWorkDir(listDir.c_str());
  if (rebuildEveryBlock) seq->SetUpdateBudget(0);
  if (useSample) {
    seq->AllocateBufSizes(writeLists ? kListBudget : 40000);
    seq->ItemsetTree()->clearCounts();
    seq->Clear2ItCounts();
    seq->ItemsetTree()->SetNumXact(0);
  }
  for (int i = useSample ? 0 : 1; i < numBlks; i++) {
    std::string blk = base + ".blk" + std::to_string(i);
    ProcessNewBlk(blk.c_str(), seq, i == numBlks - 1 ? &timer : nullptr);
  }
  *out = testing::internal::GetCapturedStdout();
  return seq;
}

void DeleteQuietly(BlkSequence* seq) {
  testing::internal::CaptureStdout();
  delete seq;
  testing::internal::GetCapturedStdout();
}

// Every count of the model is exact, nothing below t is frequent, the pair
// table holds exactly the pairs the tree does not, and (when complete is
// set) every itemset above t is in the model as frequent.
void CheckModel(BlkSequence* seq, const Xacts& all, double minSup,
                bool complete, const std::string& what) {
  SCOPED_TRACE(what);
  PrefixTree& tree = *seq->ItemsetTree();
  const int n = tree.NumItems();
  ASSERT_EQ(static_cast<int>(all.size()), tree.getNumXacts());
  const int t = static_cast<int>(minSup * all.size());
  ASSERT_EQ(t, tree.CurrentThreshold());
  EXPECT_EQ("", CheckTree(tree));
  std::map<Itemset, NodeInfo> model = TreeItemsets(tree);
  int wrongCounts = 0;
  int wrongStatus = 0;
  for (const auto& m : model) {
    const int exact = BruteCount(all, m.first);
    if (m.second.count != exact && wrongCounts++ < 5)
      ADD_FAILURE() << "count of " << Join(m.first) << " is "
                    << m.second.count << ", over all blocks " << exact;
    if (Frequent(m.second.status) && exact < t && wrongStatus++ < 5)
      ADD_FAILURE() << Join(m.first) << " has status " << m.second.status
                    << " with count " << exact << " below t = " << t;
  }
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      const bool inTree = model.count({i, j}) > 0;
      const int entry = seq->TwoItCount(i, j);
      if (inTree) {
        EXPECT_EQ(-1, entry) << "pair " << i << "," << j << " is in the tree";
      } else {
        EXPECT_EQ(BruteCount(all, {i, j}), entry)
            << "table entry of pair " << i << "," << j;
      }
    }
  if (!complete) return;
  int missing = 0;
  for (const auto& f : ReferenceMine(all, t + 1)) {
    auto found = model.find(f.first);
    if (found == model.end()) {
      if (missing++ < 5)
        ADD_FAILURE() << Join(f.first) << " (count " << f.second
                      << " > t = " << t << ") is not in the model";
    } else if (!Frequent(found->second.status) && missing++ < 5) {
      ADD_FAILURE() << Join(f.first) << " (count " << f.second
                    << " > t = " << t << ") has status "
                    << found->second.status;
    }
  }
}

// ---- the maintained model against a model mined from scratch ---------------

struct SequenceCase {
  unsigned seed;
  int numBlks;
  int blkSize;
  int numItems;
  double density;
  double minSup;
  bool big;  // left out under the sanitizer build
};

// Every scan of a block allocates a large read buffer, which the sanitizer
// build makes slow: the longer sequences run in the optimised build only.
const SequenceCase kSequences[] = {
    {1, 2, 40, 8, 0.25, 0.2, false},  {2, 4, 30, 10, 0.2, 0.15, false},
    {3, 6, 25, 12, 0.2, 0.1, true},   {4, 3, 80, 12, 0.3, 0.25, false},
    {5, 8, 20, 10, 0.3, 0.2, true},   {6, 5, 60, 16, 0.15, 0.08, true},
    {7, 10, 15, 9, 0.35, 0.3, true},  {8, 4, 120, 14, 0.2, 0.12, false},
    {9, 6, 200, 20, 0.12, 0.05, true}, {10, 8, 150, 18, 0.2, 0.1, true},
    {11, 3, 11, 7, 0.4, 0.34, false}, {12, 7, 33, 11, 0.25, 0.17, true},
};

TEST(MaintainedModel, MatchesModelMinedOverAllBlocks) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  for (const SequenceCase& c : kSequences) {
    if (c.big && kSanitized) continue;
    std::vector<Xacts> blocks =
        ShiftingBlocks(c.seed, c.numBlks, c.blkSize, c.numItems, c.density);
    const Xacts all = Concat(blocks);
    TempDir dir;
    const std::string base = dir.File("d");
    WriteBlocks(base, blocks, nullptr);
    for (int lazy = 0; lazy < 2; lazy++)
      for (int w = 0; w < 2; w++)
        for (bool anew : {false, true}) {
          std::ostringstream what;
          what << "seed " << c.seed << " blocks " << c.numBlks << "x"
               << c.blkSize << " items " << c.numItems << " support "
               << c.minSup << " lazy " << lazy << " lists " << w
               << (anew ? " built anew at every block" : "");
          std::string out;
          BlkSequence* seq =
              RunSequence(base, c.numBlks, c.numItems, c.minSup, w != 0, false,
                          lazy != 0, dir.path(), &out, anew);
          EXPECT_EQ(c.numBlks, seq->NumBlks()) << what.str();
          CheckModel(seq, all, c.minSup, true, what.str());
          if (anew) {
            // Every block after the first built the model anew, and the
            // printout keeps its line per update.
            EXPECT_EQ(seq->NumRebuilds(), c.numBlks - 1) << what.str();
            size_t lines = 0;
            for (size_t p = out.find("Total number of new candidates = ");
                 p != std::string::npos;
                 p = out.find("Total number of new candidates = ", p + 1))
              lines++;
            EXPECT_EQ(lines, static_cast<size_t>(c.numBlks - 1)) << what.str();
          }
          DeleteQuietly(seq);
          if (HasFailure()) return;
        }
  }
}

// The same blocks with their items spread over 300 000 ids give the same
// model, item for item, and the same pair counts: the pair store holds what
// occurs, whatever the size of the domain.
TEST(MaintainedModel, ManyItemIdsGiveTheSameModel) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  const int kSpread = 15000, kOffset = 7;
  auto wide = [&](int item) { return item * kSpread + kOffset; };
  for (const SequenceCase& c : {kSequences[1], kSequences[7]}) {
    std::vector<Xacts> blocks =
        ShiftingBlocks(c.seed, c.numBlks, c.blkSize, c.numItems, c.density);
    std::vector<Xacts> wideBlocks = blocks;
    for (Xacts& b : wideBlocks)
      for (auto& x : b)
        for (Item& item : x) item = wide(item);
    const int wideItems = wide(c.numItems);
    TempDir dir;
    WriteBlocks(dir.File("d"), blocks, nullptr);
    WriteBlocks(dir.File("w"), wideBlocks, nullptr);
    for (int lazy = 0; lazy < 2; lazy++) {
      SCOPED_TRACE("seed " + std::to_string(c.seed) + " lazy " +
                   std::to_string(lazy));
      std::string out;
      BlkSequence* narrow = RunSequence(dir.File("d"), c.numBlks, c.numItems,
                                        c.minSup, false, false, lazy != 0,
                                        dir.path(), &out);
      BlkSequence* spread = RunSequence(dir.File("w"), c.numBlks, wideItems,
                                        c.minSup, false, false, lazy != 0,
                                        dir.path(), &out);
      std::map<Itemset, NodeInfo> want;
      for (const auto& m : TreeItemsets(*narrow->ItemsetTree())) {
        Itemset s = m.first;
        for (int& item : s) item = wide(item);
        want[s] = m.second;
      }
      // Every id of the domain has its root entry; those no block holds
      // read 0 and are left out.
      std::map<Itemset, NodeInfo> got;
      for (const auto& m : TreeItemsets(*spread->ItemsetTree())) {
        const bool image = m.first.size() > 1 ||
                           (m.first[0] - kOffset) % kSpread == 0;
        if (image)
          got.insert(m);
        else
          EXPECT_EQ(m.second.count, 0) << Join(m.first);
      }
      EXPECT_EQ(got.size(), want.size());
      for (const auto& m : want) {
        auto g = got.find(m.first);
        if (g == got.end()) {
          ADD_FAILURE() << Join(m.first) << " missing";
          continue;
        }
        EXPECT_EQ(g->second.count, m.second.count) << Join(m.first);
        EXPECT_EQ(g->second.status, m.second.status) << Join(m.first);
      }
      for (int i = 0; i < c.numItems; i++)
        for (int j = i + 1; j < c.numItems; j++)
          EXPECT_EQ(spread->TwoItCount(wide(i), wide(j)),
                    narrow->TwoItCount(i, j))
              << i << "," << j;
      EXPECT_EQ(spread->Pairs().AtLeast(1).size(),
                narrow->Pairs().AtLeast(1).size());
      DeleteQuietly(narrow);
      DeleteQuietly(spread);
      if (HasFailure()) return;
    }
  }
}

TEST(MaintainedModel, FromSampleKeepsExactCountsOverBlocksOnly) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  for (const SequenceCase& c : kSequences) {
    if (c.big && kSanitized) continue;
    std::vector<Xacts> blocks =
        ShiftingBlocks(c.seed, c.numBlks, c.blkSize, c.numItems, c.density);
    // A sample that resembles the first block only.
    Xacts sample = RandomXacts(c.seed * 101, c.blkSize, c.numItems, c.density);
    const Xacts all = Concat(blocks);
    TempDir dir;
    const std::string base = dir.File("d");
    WriteBlocks(base, blocks, &sample);
    for (int lazy = 0; lazy < 2; lazy++)
      for (int w = 0; w < 2; w++) {
        std::ostringstream what;
        what << "sample, seed " << c.seed << " blocks " << c.numBlks
             << " lazy " << lazy << " lists " << w;
        std::string out;
        BlkSequence* seq = RunSequence(base, c.numBlks, c.numItems, c.minSup,
                                       w != 0, true, lazy != 0, dir.path(),
                                       &out);
        EXPECT_EQ(c.numBlks, seq->NumBlks()) << what.str();
        CheckModel(seq, all, c.minSup, false, what.str());
        DeleteQuietly(seq);
        if (HasFailure()) return;
      }
  }
}

}  // namespace

namespace {

// ---- the tree update on small hand-made blocks -----------------------------

Itemset I(std::initializer_list<int> items) { return Itemset(items); }

Xacts Repeat(const Itemset& t, int times) { return Xacts(times, t); }

Xacts operator+(Xacts a, const Xacts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A sequence whose model is built from a first block; every further block is
// assimilated with an update, its standard output kept.
class Sequence {
 public:
  Sequence(const Xacts& first, int numItems, double minSup, bool lazy)
      : all_(first), base_(dir_.File("s")) {
    std::string name = base_ + ".blk0";
    WriteXactFile(name, first);
    PrefixTree* tree = nullptr;
    testing::internal::CaptureStdout();
    std::string error;
    seq_ = ProcessFirstBlk(tree, name.c_str(), numItems, minSup, false, 20, 1,
                           0, false, lazy, &error);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(seq_, nullptr) << error;
  }
  ~Sequence() { DeleteQuietly(seq_); }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Assimilates blk; returns what the assimilation printed.
  std::string Add(const Xacts& blk) {
    std::string name = base_ + ".blk" + std::to_string(seq_->NumBlks());
    WriteXactFile(name, blk);
    all_ = all_ + blk;
    testing::internal::CaptureStdout();
    seq_->AssimilateNewBlk(name.c_str(), false, nullptr);
    return testing::internal::GetCapturedStdout();
  }
  PrefixTree& tree() { return *seq_->ItemsetTree(); }
  BlkSequence& seq() { return *seq_; }
  std::map<Itemset, NodeInfo> Model() { return TreeItemsets(tree()); }
  const Xacts& all() const { return all_; }

 private:
  TempDir dir_;
  Xacts all_;
  std::string base_;
  BlkSequence* seq_;
};

std::string Strategy(bool lazy) { return lazy ? "lazy" : "eager"; }

// Which itemsets the model holds and which of them are frequent.
std::map<Itemset, bool> Shape(const std::map<Itemset, NodeInfo>& model) {
  std::map<Itemset, bool> shape;
  for (const auto& m : model)
    if (m.first.size() > 1 || m.second.count > 0)
      shape[m.first] = Frequent(m.second.status);
  return shape;
}

TEST(TreeUpdate, BlockThatMovesNoItemsetAcrossTheThresholdChangesNothing) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  // No itemset count is 2 = t, so doubling every count at t = 4 moves none.
  const Xacts first = Repeat({0, 1, 2}, 3) + Repeat({0, 1}, 1) +
                      Repeat({3}, 3) + Repeat({4}, 1) + Repeat({0}, 2);
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(Strategy(lazy));
    Sequence s(first, 5, 0.2, lazy);
    ASSERT_EQ(2, s.tree().CurrentThreshold());
    std::map<Itemset, bool> before = Shape(s.Model());
    std::string out = s.Add(first);
    EXPECT_EQ(4, s.tree().CurrentThreshold());
    EXPECT_NE(std::string::npos,
              out.find("Total number of new candidates = 0\n"));
    EXPECT_EQ(1, CountOf(out, "Total number of new candidates = "));
    EXPECT_EQ(0, CountOf(out, "Recursing"));
    EXPECT_EQ(before, Shape(s.Model()));
    EXPECT_EQ(6, s.Model()[I({0, 1, 2})].count);
  }
}

// Block 0 (t = 2): {0,1} is frequent with the frequent child {0,1,2}; the
// pairs of {3,4,5} are frequent and {3,4,5} (count 1) is in the border.
// Block 1 brings t to 3.
const Xacts kExactFirst = Repeat({0, 1, 2}, 3) + Repeat({3, 4, 5}, 1) +
                          Repeat({3, 4}, 1) + Repeat({3, 5}, 1) +
                          Repeat({4, 5}, 1) + Repeat({0}, 1);

struct ExactCase {
  const char* name;
  Xacts second;
  bool frequentPairAtT;  // {0,1} reaches exactly t and {0,1,2} goes
  bool borderTripleAtT;  // {3,4,5} reaches exactly t
};

TEST(TreeUpdate, ItemsetsAtExactlyTheThresholdEndInTheBorder) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  const ExactCase cases[] = {
      {"frequent pair falls to t", Repeat({3, 4}, 2) + Repeat({0, 2}, 2),
       true, false},
      {"border triple rises to t", Repeat({3, 4, 5}, 2) + Repeat({0, 1, 2}, 2),
       false, true},
      // One itemset of each kind at t: neither may ask for another walk.
      {"both at t", Repeat({3, 4, 5}, 2) + Repeat({0, 2}, 2), true, true},
  };
  for (const ExactCase& c : cases)
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Strategy(lazy));
      Sequence s(kExactFirst, 6, 0.25, lazy);
      ASSERT_EQ(2, s.tree().CurrentThreshold());
      ASSERT_TRUE(Frequent(s.Model()[I({0, 1, 2})].status));
      ASSERT_EQ(negBorder, s.Model()[I({3, 4, 5})].status);
      std::string out = s.Add(c.second);
      ASSERT_EQ(3, s.tree().CurrentThreshold());
      std::map<Itemset, NodeInfo> m = s.Model();
      EXPECT_EQ(c.frequentPairAtT ? 3 : 5, m[I({0, 1})].count);
      EXPECT_EQ(!c.frequentPairAtT, Frequent(m[I({0, 1})].status));
      EXPECT_EQ(!c.frequentPairAtT, m.count({0, 1, 2}) > 0);
      EXPECT_EQ(c.borderTripleAtT ? 3 : 1, m[I({3, 4, 5})].count);
      EXPECT_EQ(negBorder, m[I({3, 4, 5})].status);
      EXPECT_NE(std::string::npos,
                out.find("Total number of new candidates = 0\n"));
      EXPECT_EQ(0, CountOf(out, "Recursing"));
      if (c.borderTripleAtT) {
        // Above t with the next block, it is promoted.
        out = s.Add(Repeat({3, 4, 5}, 2) + Repeat({0, 1, 2}, 2));
        m = s.Model();
        ASSERT_EQ(4, s.tree().CurrentThreshold());
        EXPECT_EQ(5, m[I({3, 4, 5})].count);
        EXPECT_TRUE(Frequent(m[I({3, 4, 5})].status));
      }
    }
}

// Block 0 (t = 2): {0,1} and {0,2} are frequent, {1,2} (count 1) is only in
// the pair table. Block 1 (t = 3) makes {1,2} frequent, and {1,2} brings in
// the candidate {0,1,2}.
const Xacts kPairFirst = Repeat({0, 1}, 3) + Repeat({0, 2}, 3) +
                         Repeat({1, 2}, 1) + Repeat({3}, 1);

struct CandidateCase {
  const char* name;
  Xacts second;
  int candidateCount;
  bool frequent;
};

TEST(TreeUpdate, NewCandidatesAreCountedOverAllBlocks) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  const CandidateCase cases[] = {
      {"candidate below t stays in the border",
       Repeat({1, 2}, 3) + Repeat({0, 1, 2}, 1), 1, false},
      {"frequent candidate asks for another walk", Repeat({0, 1, 2}, 4), 4,
       true},
  };
  for (const CandidateCase& c : cases)
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Strategy(lazy));
      Sequence s(kPairFirst, 4, 0.25, lazy);
      ASSERT_EQ(-1, s.seq().TwoItCount(0, 1));
      ASSERT_EQ(1, s.seq().TwoItCount(1, 2));
      std::string out = s.Add(c.second);
      ASSERT_EQ(3, s.tree().CurrentThreshold());
      std::map<Itemset, NodeInfo> m = s.Model();
      EXPECT_EQ(-1, s.seq().TwoItCount(1, 2));
      EXPECT_TRUE(Frequent(m[I({1, 2})].status));
      ASSERT_EQ(1, m.count({0, 1, 2}));
      EXPECT_EQ(c.candidateCount, m[I({0, 1, 2})].count);
      EXPECT_EQ(c.frequent, Frequent(m[I({0, 1, 2})].status));
      EXPECT_TRUE(Frequent(m[I({0})].status));
      EXPECT_TRUE(Frequent(m[I({1})].status));
      EXPECT_NE(std::string::npos,
                out.find("Total number of new candidates = 1\n"));
      EXPECT_EQ(c.frequent ? 1 : 0,
                CountOf(out, " Recursing in UpdateAfterNewBlk \n"));
      // One count over the two blocks, newest first.
      EXPECT_NE(std::string::npos,
                out.find(" Counting 1 itemsets using PT\n"
                         " Counting 1 itemsets using PT\n"));
    }
}

TEST(TreeUpdate, RootEntryFallingToTheThresholdLosesItsSubtreeAndPairs) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  // Block 0 (t = 2): item 0 (count 3) holds {0,1}, {0,2} and {0,1,2}.
  const Xacts first = Repeat({0, 1, 2}, 3) + Repeat({1, 2}, 5);
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(Strategy(lazy));
    Sequence s(first, 4, 0.25, lazy);
    ASSERT_TRUE(Frequent(s.Model()[I({0, 1, 2})].status));
    s.Add(Repeat({1, 2}, 4));  // t = 3 = count of item 0
    std::map<Itemset, NodeInfo> m = s.Model();
    EXPECT_EQ(negBorder, m[I({0})].status);
    EXPECT_EQ(nullptr, s.tree().RootEntry(0).child);
    EXPECT_EQ(0, m.count({0, 1}));
    // The pairs are counted in the table again, from their counts so far.
    EXPECT_EQ(3, s.seq().TwoItCount(0, 1));
    EXPECT_EQ(3, s.seq().TwoItCount(0, 2));
    // Item 0 comes back (t = 5): its pairs return from the table and the
    // triple is generated again, with counts over all blocks.
    std::string out = s.Add(Repeat({0, 1, 2}, 4) + Repeat({3}, 4));
    m = s.Model();
    ASSERT_EQ(5, s.tree().CurrentThreshold());
    EXPECT_TRUE(Frequent(m[I({0})].status));
    EXPECT_EQ(-1, s.seq().TwoItCount(0, 1));
    EXPECT_TRUE(Frequent(m[I({0, 1})].status));
    EXPECT_EQ(7, m[I({0, 1})].count);
    EXPECT_EQ(7, m[I({0, 1, 2})].count);
    EXPECT_TRUE(Frequent(m[I({0, 1, 2})].status));
    EXPECT_EQ(0, m.count({0, 3}));
    EXPECT_EQ(0, s.seq().TwoItCount(0, 3));
  }
}

// ---- candidate generation ---------------------------------------------------

// t = 10 over 100 transactions. Items 0..4 are frequent, item 5 (count 5)
// lies below the stored threshold. Pairs: {1,3} at exactly t, {2,4} small.
struct GenCase {
  const char* name;
  Itemset extended;                 // the newly frequent itemset
  std::vector<Itemset> inTree;      // inserted before the generation
  PrefixNodeStatus inTreeStatus;
  std::vector<Itemset> expected;
};

TEST(GenerateCandidatesDyn, ExtendsByItemsWhoseSubsetsAreAllAboveThreshold) {
  const GenCase cases[] = {
      {"all qualifying items", {0, 1}, {}, negBorder, {{0, 1, 2}, {0, 1, 4}}},
      {"candidate in the border already", {0, 1}, {{0, 1, 4}}, negBorder,
       {{0, 1, 2}}},
      {"frequent candidate already", {0, 1}, {{0, 1, 2}}, candidate,
       {{0, 1, 4}}},
      // {0,1,3}: {1,3} is at t; {1,2,4} and {0,2,4}: {2,4} is not in the tree.
      {"itemset at exactly t generates nothing", {1, 3}, {}, negBorder, {}},
      {"smaller items come first", {2, 3}, {}, negBorder, {{0, 2, 3}}},
  };
  const int n = 6;
  for (const GenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> counts1 = {50, 50, 50, 50, 50, 5};
    std::vector<int> counts2(n * n, 0);
    auto pair = [&](int i, int j, int v) { counts2[i * n + j] = v; };
    pair(0, 1, 30); pair(0, 2, 30); pair(1, 2, 30); pair(0, 3, 30);
    pair(1, 3, 10); pair(2, 3, 30); pair(0, 4, 30); pair(1, 4, 30);
    pair(2, 4, 5);  pair(0, 5, 5);  pair(1, 5, 5);
    PrefixTree tree(n, counts1.data(), counts2.data(), 0.1, 100, 20, 1, 0,
                    false, nullptr);
    ASSERT_EQ(10, tree.CurrentThreshold());
    for (const Itemset& it : c.inTree) {
      Set s(static_cast<int>(it.size()), it.data());
      tree.insertWithCount(s, 1, c.inTreeStatus);
    }
    const int first = c.extended[0], second = c.extended[1];
    PrefixNodeArray* bucket = tree.RootEntry(first).child->Bucket(second);
    int index = 0;
    while (bucket->Node(index).item != second) index++;
    Set prefix(1);
    prefix.insert(first);
    SetList out(4);
    int made = tree.generateCandidatesDyn(&prefix, bucket, index, out);
    std::vector<Itemset> got;
    for (int k = 0; k < out.num; k++)
      got.push_back(Itemset(out.its[k]->items,
                            out.its[k]->items + out.its[k]->numItems));
    out.DeleteAll();
    EXPECT_EQ(static_cast<int>(c.expected.size()), made);
    EXPECT_EQ(c.expected, got);
  }
}

// ---- deleted-itemsets file and cache shares ---------------------------------

TEST(DeletedItemsetsFile, RecordsAccumulateAfterTheFileIsOpened) {
  TempDir dir;
  const std::string name = dir.File("deleted");
  WriteFile(name, "earlier content");
  std::vector<int> counts1 = {5, 5, 5};
  std::vector<int> counts2(9, 0);
  PrefixTree tree(3, counts1.data(), counts2.data(), 0.5, 10, 20, 1, 0, false,
                  name.c_str());
  std::string error;
  EXPECT_TRUE(tree.OpenDelItsFile(&error));
  tree.CloseDelItsFile();
  EXPECT_EQ("", ReadFile(name));
  int a[] = {1, 2};
  int b[] = {0, 1, 2};
  Set first(2, a), second(3, b);
  EXPECT_TRUE(tree.WriteOldIts(&first, 7, &error));
  EXPECT_TRUE(tree.WriteOldIts(&second, 4, &error));
  tree.CloseDelItsFile();
  EXPECT_EQ((std::vector<int>{2, 1, 2, 7, -1, 3, 0, 1, 2, 4, -1}),
            ReadWords(name));
  // Opening again starts an empty file.
  EXPECT_TRUE(tree.OpenDelItsFile(&error));
  EXPECT_TRUE(tree.WriteOldIts(&first, 1, &error));
  tree.CloseDelItsFile();
  EXPECT_EQ((std::vector<int>{2, 1, 2, 1, -1}), ReadWords(name));

  // A tree built without a name has no file: nothing is written anywhere.
  PrefixTree unnamed(3, counts1.data(), counts2.data(), 0.5, 10, 20, 1, 0,
                     false, nullptr);
  EXPECT_TRUE(unnamed.OpenDelItsFile(&error));
  EXPECT_TRUE(unnamed.WriteOldIts(&first, 1, &error));
  unnamed.CloseDelItsFile();
  EXPECT_EQ(error, "");
  EXPECT_EQ((std::vector<int>{2, 1, 2, 1, -1}), ReadWords(name));
}

TEST(DeletedItemsetsFile, ALinkAtTheNameIsRefusedAndNothingWritten) {
  TempDir dir;
  const std::string target = dir.File("target");
  const std::string link = dir.File("link");
  WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::vector<int> counts1 = {5, 5, 5};
  std::vector<int> counts2(9, 0);
  PrefixTree tree(3, counts1.data(), counts2.data(), 0.5, 10, 20, 1, 0, false,
                  link.c_str());
  int a[] = {1, 2};
  Set first(2, a);
  const std::string report =
      link + ": cannot open the deleted-itemsets file: ";
  testing::internal::CaptureStderr();
  std::string opening, writing;
  EXPECT_FALSE(tree.OpenDelItsFile(&opening));
  EXPECT_EQ(opening.rfind(report, 0), 0u) << opening;
  EXPECT_FALSE(tree.WriteOldIts(&first, 7, &writing));
  EXPECT_EQ(writing.rfind(report, 0), 0u) << writing;
  tree.CloseDelItsFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadFile(target), "keep");
}

TEST(AllocateBufSizes, SharesFollowItemCountsAndFitTheBudget) {
  struct Case {
    std::vector<int> counts;
    int total;
    std::vector<int> expected;
  } cases[] = {
      {{10, 30, 60}, 103, {11, 31, 61}},
      {{1, 1, 1}, 10, {3, 3, 3}},  // 7/3 truncated, plus one
      {{0, 0, 5}, 40000, {1, 1, 39998}},
      {{0, 0, 0}, 100, {1, 1, 1}},  // no counts: one unit each
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.counts.size());
    std::vector<int> counts2(n * n, 0);
    PrefixTree tree(n, const_cast<int*>(c.counts.data()), counts2.data(), 0.5,
                    10, 20, 1, 0, false, nullptr);
    std::vector<int> shares(n, -7);
    tree.AllocateBufSizes(shares.data(), c.total);
    EXPECT_EQ(c.expected, shares) << "budget " << c.total;
    int sum = 0;
    for (int v : shares) sum += v;
    EXPECT_LE(sum, c.total);
  }
}

}  // namespace

namespace {

// ---- the maintenance experiment --------------------------------------------

struct ExperimentCase {
  const char* name;
  int numBlks;
  bool useSample;
  bool lazy;
  bool writeLists;
};

const char kIdleTimer[] =
    "Time for assimilating the last block Sys: 0 User: 0 Total: 0 Wall: 0\n";

TEST(MaintenanceExperiment, PrintsItsStepsAndTheLastBlocksTimes) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  const ExperimentCase cases[] = {
      {"three blocks", 3, false, false, false},
      {"three blocks, lazy, with lists", 3, false, true, true},
      {"one block: nothing is updated", 1, false, false, false},
      {"no block, no sample: no model", 0, false, false, false},
      {"sample and two blocks", 2, true, false, false},
      {"sample and one block: that block is updated", 1, true, true, false},
      {"sample and no block", 0, true, false, false},
  };
  const double minSup = 0.2;
  std::vector<Xacts> blocks = ShiftingBlocks(21, 3, 40, 10, 0.25);
  Xacts sample = RandomXacts(77, 30, 10, 0.25);
  TempDir dir;
  const std::string base = dir.File("exp");
  WriteBlocks(base, blocks, &sample);
  for (const ExperimentCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    std::string error;
    const bool done = testBlkSequence(base.c_str(), 20, 1, 0, 10, minSup,
                                      c.writeLists, c.numBlks, c.useSample,
                                      c.lazy, &error);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(done) << error;
    EXPECT_EQ(error, "");
    const int updates = c.useSample ? c.numBlks : std::max(c.numBlks - 1, 0);
    std::string head;
    if (c.useSample) {
      head = "200 " + std::to_string(base.size() + 7) +
             " Minimum Support value " +
             std::to_string(static_cast<int>(minSup * sample.size())) + " " +
             std::to_string(sample.size()) + "\n";
    } else if (c.numBlks > 0) {
      head = "200 " + std::to_string(base.size() + 5) + "\n";
    }
    EXPECT_EQ(head, out.substr(0, head.size()));
    EXPECT_EQ(updates, CountOf(out, " Updates while assimilating a new block \n"));
    EXPECT_LE(updates, CountOf(out, "Total number of new candidates = "));
    std::string tail;
    for (int k = 0; k < c.numBlks; k++)
      tail += "Space occupied by FancyTIDs for BlkNum " + std::to_string(k) +
              " = 0\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(tail, out.substr(out.size() - tail.size()));
    if (updates == 0) {
      EXPECT_EQ(0, CountOf(out, "Block "));
      EXPECT_EQ(0, CountOf(out, "Time for Updating counts of old itemsets"));
      EXPECT_EQ(head + kIdleTimer + "\n" + tail, out);
      continue;
    }
    // The last block is timed: its report, then the overall timer.
    std::regex report(
        "Block " + std::to_string(c.numBlks) +
        " : \nTime for Updating counts of old itemsets Sys: [0-9.e-]+ User: "
        "[0-9.e-]+ Total: [0-9.e-]+ Wall: [0-9.e-]+\n\nCounting time using "
        "TID-lists Sys: [^\n]*\n\n\nTime for assimilating the last block Sys: "
        "[^\n]*\n\n" + tail + "$");
    EXPECT_TRUE(std::regex_search(out, report)) << out.substr(out.size() / 2);
    EXPECT_EQ(1, CountOf(out, "Block "));
    EXPECT_EQ(1, CountOf(out, "Counting time using TID-lists"));
  }
}

TEST(MaintenanceExperiment, SampleFixesTheShapeAndBlocksTheCounts) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  // Item 5 occurs only in the sample: after the blocks its count is 0.
  std::vector<Xacts> blocks = ShiftingBlocks(5, 2, 30, 5, 0.3);
  Xacts sample = Repeat({0, 5}, 10) + Repeat({1, 2, 5}, 10);
  TempDir dir;
  const std::string base = dir.File("smp");
  WriteBlocks(base, blocks, &sample);
  std::string out;
  BlkSequence* seq =
      RunSequence(base, 2, 6, 0.3, false, true, false, dir.path(), &out);
  PrefixTree& tree = *seq->ItemsetTree();
  EXPECT_EQ(60, tree.getNumXacts());
  EXPECT_EQ(6, tree.returnMinSupport());  // the sample's threshold stays
  EXPECT_EQ(0, tree.RootEntry(5).count);
  EXPECT_EQ(negBorder, tree.RootEntry(5).status);
  CheckModel(seq, Concat(blocks), 0.3, false, "sample");
  DeleteQuietly(seq);
}

}  // namespace
