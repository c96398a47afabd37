// The sliding window against models mined from scratch over exactly the
// window's blocks, after every step, for several window sizes and both
// update strategies; and the step's report (entered, left, deviation)
// against brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "window.h"

namespace {

// Blocks whose item distribution moves: each block has its own density and
// plants a pattern of its own often enough to make it frequent for a while.
// With firstSize the first block has that many transactions: a large first
// block makes later windows' thresholds fall below the first model's.
std::vector<Xacts> DriftingBlocks(unsigned seed, int numBlks, int blkSize,
                                  int numItems, int firstSize) {
  std::vector<Xacts> blocks;
  for (int b = 0; b < numBlks; b++) {
    const double density = 0.12 + 0.06 * ((b + seed) % 3);
    Xacts x = RandomXacts(seed * 131 + b * 17,
                          b == 0 && firstSize > 0 ? firstSize : blkSize,
                          numItems, density);
    // A pattern of three items that moves by one item per block.
    const Itemset pattern = {b % numItems, (b + 2) % numItems,
                             (b + 5) % numItems};
    for (size_t t = 0; t < x.size(); t += 3) {
      Itemset merged = x[t];
      merged.insert(merged.end(), pattern.begin(), pattern.end());
      std::sort(merged.begin(), merged.end());
      merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
      x[t] = merged;
    }
    blocks.push_back(x);
  }
  return blocks;
}

std::map<Itemset, int> Keyed(const ItemsetCounts& m) {
  return std::map<Itemset, int>(m.begin(), m.end());
}

struct WindowCase {
  unsigned seed;
  int numBlks;
  int blkSize;
  int numItems;
  double minSup;
  int firstSize;  // 0: as the others
};

const WindowCase kCases[] = {
    {1, 6, 40, 10, 0.2, 0},
    {2, 7, 30, 12, 0.15, 0},
    {3, 5, 60, 9, 0.25, 0},
    {4, 6, 25, 10, 0.2, 150},
};

// How a step brings the model up to date: as the sequence chooses, always
// by the update, always by building the model anew, or the two in turn
// (a rebuilt model updated at the next step and the other way round).
enum class StepPath { kChosen, kUpdate, kRebuild, kInTurn };

void SetPath(StepPath path, int block, BlkSequence* seq) {
  seq->SetRebuild(path != StepPath::kUpdate &&
                  (path != StepPath::kInTurn || block % 2 == 0));
  if (path != StepPath::kChosen) seq->SetUpdateBudget(0);
}

TEST(SlidingWindow, EveryStepEqualsTheWindowMinedFromScratch) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  for (const WindowCase& c : kCases) {
    const std::vector<Xacts> blocks =
        DriftingBlocks(c.seed, c.numBlks, c.blkSize, c.numItems, c.firstSize);
    TempDir dir;
    for (int b = 0; b < c.numBlks; b++)
      WriteXactFile(dir.File("d.blk" + std::to_string(b)), blocks[b]);
    for (int window : {1, 2, 3, c.numBlks})
      for (int lazy = 0; lazy < 2; lazy++)
        for (StepPath path : {StepPath::kChosen, StepPath::kUpdate,
                              StepPath::kRebuild, StepPath::kInTurn})
        for (SupportRule rule :
             {SupportRule::kAboveTruncated, SupportRule::kAtLeast})
        // No memory for forms: every block is read again when counted
        // over, the newest too (as the sequence chooses its steps).
        for (bool noForms : {false, true}) {
          if (noForms && path != StepPath::kChosen) continue;
          std::ostringstream what;
          what << "seed " << c.seed << " window " << window << " lazy " << lazy
               << " path " << static_cast<int>(path) << " rule "
               << static_cast<int>(rule) << " no forms " << noForms;
          SCOPED_TRACE(what.str());
          SlidingWindow w(c.numItems, c.minSup, window, lazy != 0);
          w.SetRule(rule);
          std::map<Itemset, int> prevFrequent;
          int prevXacts = 0;
          int rebuiltSteps = 0, updatedSteps = 0;
          for (int b = 0; b < c.numBlks; b++) {
            SCOPED_TRACE("block " + std::to_string(b));
            WindowStep step;
            std::string error;
            const int rebuildsBefore = b > 0 ? w.Sequence()->NumRebuilds() : 0;
            if (b > 0) SetPath(path, b, w.Sequence());
            if (b > 0 && noForms) w.Sequence()->SetVerticalBudget(0);
            testing::internal::CaptureStdout();
            const bool ok = w.Step(
                dir.File("d.blk" + std::to_string(b)).c_str(), &step, &error);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(ok) << error;
            if (b > 0) {
              const bool rebuilt = w.Sequence()->NumRebuilds() > rebuildsBefore;
              rebuiltSteps += rebuilt;
              updatedSteps += !rebuilt;
              if (path == StepPath::kUpdate) {
                EXPECT_FALSE(rebuilt);
              }
            }
            const int first = std::max(0, b - window + 1);
            EXPECT_EQ(step.block, b);
            EXPECT_EQ(step.first, first);
            EXPECT_EQ(step.last, b);
            const Xacts all = Concat(std::vector<Xacts>(
                blocks.begin() + first, blocks.begin() + b + 1));
            const int n = static_cast<int>(all.size());
            // minSup is a whole percentage: above its product truncated, or
            // at least its product rounded up (many products are whole).
            const int percent = static_cast<int>(std::lround(c.minSup * 100));
            const int t = rule == SupportRule::kAtLeast
                              ? std::max(0, (percent * n + 99) / 100 - 1)
                              : percent * n / 100;
            ASSERT_EQ(step.numXacts, n);
            ASSERT_EQ(step.threshold, t);
            // Every itemset the tree holds has its exact count over the
            // window; the frequent ones are exactly those above t.
            PrefixTree& tree = *w.Sequence()->ItemsetTree();
            EXPECT_EQ("", CheckTree(tree));
            int wrong = 0;
            std::map<Itemset, NodeInfo> model = TreeItemsets(tree);
            for (const auto& m : model) {
              const int exact = BruteCount(all, m.first);
              if (m.second.count != exact && wrong++ < 5)
                ADD_FAILURE()
                    << "count of " << Join(m.first) << " is " << m.second.count
                    << ", over the window " << exact;
            }
            const std::map<Itemset, int> want = ReferenceMine(all, t + 1);
            EXPECT_EQ(Keyed(w.Frequent()), want);
            EXPECT_EQ(step.numFrequent, static_cast<int>(want.size()));
            // The pair counts hold every pair the tree does not.
            for (int i = 0; i < c.numItems; i++)
              for (int j = i + 1; j < c.numItems; j++) {
                const int entry = w.Sequence()->TwoItCount(i, j);
                if (model.count({i, j}) > 0)
                  EXPECT_EQ(entry, -1) << i << "," << j;
                else
                  EXPECT_EQ(entry, BruteCount(all, {i, j})) << i << "," << j;
              }
            // The step's report.
            std::map<Itemset, int> entered, left;
            double deviation = 0;
            for (const auto& f : want) {
              if (prevFrequent.count(f.first) == 0) entered.insert(f);
            }
            for (const auto& p : prevFrequent)
              if (want.count(p.first) == 0)
                left[p.first] = BruteCount(all, p.first);
            EXPECT_EQ(Keyed(step.entered), entered);
            EXPECT_EQ(Keyed(step.left), left);
            if (b == 0) {
              EXPECT_EQ(step.deviation, -1);
            } else {
              const Xacts before = Concat(
                  std::vector<Xacts>(blocks.begin() + std::max(0, b - window),
                                     blocks.begin() + b));
              std::map<Itemset, int> both = want;
              both.insert(prevFrequent.begin(), prevFrequent.end());
              for (const auto& f : both) {
                const double now =
                    static_cast<double>(BruteCount(all, f.first)) / n;
                const double then =
                    static_cast<double>(BruteCount(before, f.first)) /
                    prevXacts;
                deviation = std::max(deviation, std::fabs(now - then));
              }
              EXPECT_NEAR(step.deviation, deviation, 1e-12);
            }
            prevFrequent = want;
            prevXacts = n;
            if (HasFailure()) return;
          }
          if (path == StepPath::kRebuild) {
            EXPECT_EQ(updatedSteps, 0);
          }
          if (path == StepPath::kInTurn) {
            EXPECT_GT(rebuiltSteps, 0);
            EXPECT_GT(updatedSteps, 0);
          }
        }
  }
}

// Windows whose threshold falls to 0 (an empty block, or too few
// transactions) are never built from scratch: the step that would build
// them updates instead, whatever the path asked for, and every step stays
// exact.
TEST(SlidingWindow, WindowsAtThresholdZeroAreUpdated) {
  PairFilesLock lock;
  TempDir dir;
  const std::vector<Xacts> blocks = {
      RandomXacts(3, 30, 8, 0.4), {}, RandomXacts(4, 2, 8, 0.5),
      RandomXacts(5, 30, 8, 0.4), {}, {}, RandomXacts(6, 25, 8, 0.3)};
  for (size_t b = 0; b < blocks.size(); b++)
    WriteXactFile(dir.File("b" + std::to_string(b)), blocks[b]);
  for (int window : {1, 2})
    for (StepPath path : {StepPath::kChosen, StepPath::kRebuild}) {
      SCOPED_TRACE("window " + std::to_string(window) + " path " +
                   std::to_string(static_cast<int>(path)));
      SlidingWindow w(8, 0.2, window, false);
      for (size_t b = 0; b < blocks.size(); b++) {
        SCOPED_TRACE("block " + std::to_string(b));
        if (b > 0) SetPath(path, static_cast<int>(b), w.Sequence());
        WindowStep step;
        std::string error;
        testing::internal::CaptureStdout();
        const bool ok =
            w.Step(dir.File("b" + std::to_string(b)).c_str(), &step, &error);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        const size_t first = b + 1 >= static_cast<size_t>(window)
                                 ? b + 1 - window
                                 : 0;
        const Xacts all = Concat(std::vector<Xacts>(
            blocks.begin() + first, blocks.begin() + b + 1));
        const int t = static_cast<int>(0.2 * all.size());
        EXPECT_EQ(step.threshold, t);
        EXPECT_EQ(Keyed(w.Frequent()), ReferenceMine(all, t + 1));
        EXPECT_EQ("", CheckTree(*w.Sequence()->ItemsetTree()));
      }
    }
}

// The list keeps only what each itemset adds to the prefix it shares with
// the one before: lists that share nothing, everything but the last item,
// long prefixes (lengths past one byte of the shape) and empty itemsets
// read back as written, and a copy changes apart from the list it shares
// its arrays with.
TEST(ItemsetCounts, ReadsBackWhatWasAppended) {
  Itemset longPrefix;
  for (int i = 0; i < 300; i++) longPrefix.push_back(2 * i);
  Itemset longer = longPrefix;
  longer.push_back(1000);
  Itemset branch(longPrefix.begin(), longPrefix.begin() + 200);
  branch.push_back(401);
  const std::vector<std::vector<std::pair<Itemset, int>>> cases = {
      {},
      {{{}, 7}},
      {{{0}, 5}, {{0, 1}, 4}, {{0, 1, 2}, 3}, {{0, 2}, 2}, {{1}, 9}},
      {{{3, 9}, 1}, {{4, 5, 6}, 2}, {{7}, 3}},
      {{longPrefix, 11}, {longer, 10}, {branch, 9}, {{999}, 8}},
  };
  for (size_t c = 0; c < cases.size(); c++) {
    SCOPED_TRACE(c);
    ItemsetCounts list;
    for (const auto& s : cases[c])
      list.Append(s.first.data(), static_cast<int>(s.first.size()), s.second);
    ASSERT_EQ(list.size(), cases[c].size());
    EXPECT_EQ(list.empty(), cases[c].empty());
    std::vector<std::pair<Itemset, int>> read(list.begin(), list.end());
    EXPECT_EQ(read, cases[c]);
    size_t k = 0;
    for (ItemsetCounts::Reader r(list); r.Next(); k++) {
      EXPECT_EQ(r.Index(), k);
      EXPECT_EQ(Itemset(r.Items(), r.Items() + r.Size()), cases[c][k].first);
      EXPECT_EQ(r.Count(), list.Count(k));
    }
    EXPECT_EQ(k, cases[c].size());

    ItemsetCounts copy = list;
    EXPECT_EQ(copy, list);
    const Itemset after = {5000};
    copy.Append(after.data(), 1, 1);
    EXPECT_EQ(list.size(), cases[c].size());
    read.assign(list.begin(), list.end());
    EXPECT_EQ(read, cases[c]);
    EXPECT_NE(copy, list);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(list.size(), cases[c].size());
  }
}

TEST(SlidingWindow, FirstBlockThatGivesNoModelIsRefused) {
  TempDir dir;
  WriteXactFile(dir.File("empty"), {});
  SlidingWindow w(5, 0.5, 2, false);
  WindowStep step;
  std::string error;
  EXPECT_FALSE(w.Step(dir.File("empty").c_str(), &step, &error));
  EXPECT_NE(error.find(dir.File("empty")), std::string::npos) << error;
}

}  // namespace
