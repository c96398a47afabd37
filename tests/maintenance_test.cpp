// The incremental maintenance of the model over a block sequence: the tree
// update after each block, the assimilation of blocks and the maintenance
// experiment, checked against models mined from scratch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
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

Xacts Concat(const std::vector<Xacts>& blocks) {
  Xacts all;
  for (const Xacts& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

bool Frequent(PrefixNodeStatus s) { return s != negBorder && s != small; }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos;
       p = text.find(what, p + 1))
    n++;
  return n;
}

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

// The experiment's steps, kept open so that the final model can be read:
// the first model from the sample or from block 0, then every other block
// assimilated with an update. Lists go to listDir. The last block gets a
// timer. Standard output is captured into out.
BlkSequence* RunSequence(const std::string& base, int numBlks, int numItems,
                         double minSup, bool writeLists, bool useSample,
                         bool lazy, const std::string& listDir,
                         std::string* out) {
  testing::internal::CaptureStdout();
  BlkSequence* seq = nullptr;
  PrefixTree* tree = nullptr;
  Timer timer("Time for assimilating the last block");
  std::string first = base + (useSample ? ".sample" : ".blk0");
  if (!writeLists) {
    seq = ProcessFirstBlk(tree, first.c_str(), numItems, minSup, false, 20, 1,
                          0, useSample, lazy);
  } else {
    // As ProcessFirstBlk, with the lists in listDir rather than WORK_DIR.
    int* pairs = nullptr;
    tree = BuildModel(first.c_str(), numItems, minSup, 20, 1, 0, lazy, &pairs);
    seq = new BlkSequence(true, pairs, numItems);
    seq->SetWorkDir(listDir.c_str());
    seq->SetPrefixTree(tree);
    if (!useSample) {
      seq->AllocateBufSizes(40000);
      seq->AssimilateNewBlk(first.c_str(), true, nullptr);
    }
    tree = nullptr;
  }
  seq->SetWorkDir(listDir.c_str());
  if (useSample) {
    seq->AllocateBufSizes(40000);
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

const SequenceCase kSequences[] = {
    {1, 2, 40, 8, 0.25, 0.2, false},   {2, 4, 30, 10, 0.2, 0.15, false},
    {3, 6, 25, 12, 0.2, 0.1, false},   {4, 3, 80, 12, 0.3, 0.25, false},
    {5, 8, 20, 10, 0.3, 0.2, false},   {6, 5, 60, 16, 0.15, 0.08, false},
    {7, 10, 15, 9, 0.35, 0.3, false},  {8, 4, 120, 14, 0.2, 0.12, false},
    {9, 6, 200, 20, 0.12, 0.05, true}, {10, 8, 150, 18, 0.2, 0.1, true},
    {11, 3, 11, 7, 0.4, 0.34, false},  {12, 7, 33, 11, 0.25, 0.17, false},
};

TEST(MaintainedModel, MatchesModelMinedOverAllBlocks) {
  for (const SequenceCase& c : kSequences) {
    if (c.big && kSanitized) continue;
    std::vector<Xacts> blocks =
        ShiftingBlocks(c.seed, c.numBlks, c.blkSize, c.numItems, c.density);
    const Xacts all = Concat(blocks);
    TempDir dir;
    const std::string base = dir.File("d");
    WriteBlocks(base, blocks, nullptr);
    for (int lazy = 0; lazy < 2; lazy++)
      for (int w = 0; w < 2; w++) {
        std::ostringstream what;
        what << "seed " << c.seed << " blocks " << c.numBlks << "x"
             << c.blkSize << " items " << c.numItems << " support "
             << c.minSup << " lazy " << lazy << " lists " << w;
        std::string out;
        BlkSequence* seq = RunSequence(base, c.numBlks, c.numItems, c.minSup,
                                       w != 0, false, lazy != 0, dir.path(),
                                       &out);
        EXPECT_EQ(c.numBlks, seq->NumBlks()) << what.str();
        CheckModel(seq, all, c.minSup, true, what.str());
        DeleteQuietly(seq);
        if (HasFailure()) return;
      }
  }
}

TEST(MaintainedModel, FromSampleKeepsExactCountsOverBlocksOnly) {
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
