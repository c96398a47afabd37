// The one traversal of a model's itemsets, its frequent rule per kind of
// model and the itemset-line writer: the walk's two orders against the tree
// printout and the lexicographic order, pruning, the rule at and around the
// threshold, and the writer against plain formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ItemsetWalk.h"
#include "apriori.h"
#include "test_util.h"

namespace {

std::unique_ptr<PrefixTree> SmallModel(const TempDir& dir, double relSupport) {
  const std::string file = dir.File("d.bin");
  WriteXactFile(file, RandomXacts(17, 200, 12, 0.5));
  std::string error;
  // Three buckets per hash node: the tree's order is not the items'.
  std::unique_ptr<PrefixTree> tree(BuildModel(file.c_str(), 12, relSupport,
                                              3, 1, 0, false, nullptr,
                                              &error));
  EXPECT_NE(tree, nullptr) << error;
  return tree;
}

// The itemsets of the tree printout's lines ("1,4,7\t\t\t\t\t12 ..."), in
// order.
std::vector<Itemset> PrintedItemsets(const PrefixTree& tree) {
  std::ostringstream os;
  os << tree;
  std::vector<Itemset> out;
  for (const std::string& line : SplitLines(os.str())) {
    const size_t tab = line.find("\t\t\t\t\t");
    if (tab == std::string::npos || !std::isdigit(line[0])) continue;
    Itemset items;
    std::istringstream words(line.substr(0, tab));
    std::string word;
    while (std::getline(words, word, ',')) items.push_back(std::stoi(word));
    out.push_back(items);
  }
  return out;
}

TEST(WalkItemsets, TreeOrderIsThePrintoutsAndItemOrderIsLexicographic) {
  TempDir dir;
  std::unique_ptr<PrefixTree> tree = SmallModel(dir, 0.05);
  ASSERT_NE(tree, nullptr);
  // The printout lists the root entries counted at least the threshold
  // and, below them, every node but the border and the small marks.
  std::vector<Itemset> walked;
  WalkItemsets(*tree, WalkOrder::kTree,
               [&](const Item* path, int size, const PrefixNode& n) {
                 if (size == 1) {
                   if (n.count >= tree->returnMinSupport())
                     walked.emplace_back(path, path + size);
                   return true;
                 }
                 if (n.status == negBorder || n.status == small) return false;
                 walked.emplace_back(path, path + size);
                 return true;
               });
  const std::vector<Itemset> printed = PrintedItemsets(*tree);
  ASSERT_GT(printed.size(), 40u);
  EXPECT_EQ(walked, printed);
  EXPECT_FALSE(std::is_sorted(walked.begin(), walked.end()));

  std::map<Itemset, NodeInfo> want = TreeItemsets(*tree);
  std::vector<std::pair<Itemset, int>> inOrder;
  WalkItemsets(*tree, WalkOrder::kItems,
               [&](const Item* path, int size, const PrefixNode& n) {
                 EXPECT_EQ(path[size - 1], n.item);
                 inOrder.emplace_back(Itemset(path, path + size), n.count);
                 return true;
               });
  ASSERT_EQ(inOrder.size(), want.size());
  size_t k = 0;
  for (const auto& w : want) {
    EXPECT_EQ(inOrder[k].first, w.first);
    EXPECT_EQ(inOrder[k].second, w.second.count);
    k++;
  }
}

TEST(WalkItemsets, AVisitThatSaysNoSkipsWhatLiesBelow) {
  TempDir dir;
  std::unique_ptr<PrefixTree> tree = SmallModel(dir, 0.1);
  ASSERT_NE(tree, nullptr);
  for (WalkOrder order : {WalkOrder::kTree, WalkOrder::kItems}) {
    int pairs = 0, longer = 0;
    WalkItemsets(*tree, order, [&](const Item*, int size, const PrefixNode&) {
      pairs += size == 2;
      longer += size > 2;
      return size < 2;
    });
    EXPECT_GT(pairs, 0);
    EXPECT_EQ(longer, 0);
  }
  // WalkFrequent visits exactly the frequent nodes, each after its prefix.
  const FrequentRule rule = FrequentRule::Mined(*tree);
  std::map<Itemset, int> frequent;
  for (const auto& n : TreeItemsets(*tree)) {
    PrefixNode node;
    node.count = n.second.count;
    node.status = n.second.status;
    if (rule.Frequent(node)) frequent[n.first] = n.second.count;
  }
  std::map<Itemset, int> visited;
  WalkFrequent(*tree, WalkOrder::kTree, rule,
               [&](const Item* path, int size, const PrefixNode& n) {
                 const Itemset items(path, path + size);
                 if (size > 1) {
                   EXPECT_EQ(visited.count(Itemset(path, path + size - 1)),
                             1u);
                 }
                 visited[items] = n.count;
               });
  EXPECT_EQ(visited, frequent);
  EXPECT_EQ(frequent, ReferenceMine(RandomXacts(17, 200, 12, 0.5),
                                    tree->returnMinSupport()));
}

TEST(FrequentRule, EachKindOfModelAtAndAroundItsThreshold) {
  TempDir dir;
  // 200 transactions at 0.1: mined at count 20, maintained above 20.
  std::unique_ptr<PrefixTree> tree = SmallModel(dir, 0.1);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->returnMinSupport(), 20);
  ASSERT_EQ(tree->CurrentThreshold(), 20);
  struct Case {
    int count;
    PrefixNodeStatus status;
    bool minedFrequent, maintainedFrequent, border;  // border: maintained
  };
  const Case cases[] = {
      {21, candidate, true, true, false},
      {20, candidate, true, false, true},
      {19, candidate, false, false, true},
      {21, maximal, true, true, false},
      {30, negBorder, false, false, true},
      {30, small, false, false, false},
      {5, small, false, false, false},
  };
  const FrequentRule mined = FrequentRule::Mined(*tree);
  const FrequentRule maintained = FrequentRule::Maintained(*tree);
  EXPECT_EQ(mined.LeastCount(), 20);
  EXPECT_EQ(maintained.LeastCount(), 21);
  for (const Case& c : cases) {
    PrefixNode n;
    n.count = c.count;
    n.status = c.status;
    SCOPED_TRACE(std::to_string(c.count) + " status " +
                 std::to_string(c.status));
    EXPECT_EQ(mined.Frequent(n), c.minedFrequent);
    EXPECT_EQ(maintained.Frequent(n), c.maintainedFrequent);
    EXPECT_EQ(maintained.Border(n), c.border);
  }
  // Under the at-least rule a window's product that is whole is the least
  // count itself.
  tree->SetRule(SupportRule::kAtLeast);
  EXPECT_EQ(FrequentRule::Maintained(*tree).LeastCount(), 20);
}

// Lines as a plain stream would form them.
std::string Plain(const std::vector<std::pair<Itemset, int>>& itemsets) {
  std::ostringstream os;
  for (const auto& s : itemsets) {
    for (size_t k = 0; k < s.first.size(); k++)
      os << (k > 0 ? " " : "") << s.first[k];
    os << " (" << s.second << ")\n";
  }
  return os.str();
}

TEST(ItemsetWriter, WritesWhatPlainFormattingWrites) {
  std::mt19937 rng(5);
  std::vector<std::pair<Itemset, int>> sequence = {
      {{3}, 7}, {{3, 17}, 5}, {{3, 17, 42}, 2}, {{3, 18}, 4},
      {{3, 17}, 5},           // after a longer itemset sharing less
      {{3, 17}, 5},           // the same twice
      {{12}, 1000000000},     // nothing shared
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
      {{2147483646}, 1}};
  // Enough random itemsets, many sharing a prefix with the one before, to
  // pass the buffer's pieces.
  Itemset last;
  for (int k = 0; k < 20000; k++) {
    Itemset items(last.begin(),
                  last.begin() + (last.empty() ? 0 : rng() % last.size()));
    const int more = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < more; m++)
      items.push_back((items.empty() ? 0 : items.back() + 1) +
                      static_cast<int>(rng() % 50));
    sequence.emplace_back(items, static_cast<int>(rng() % 100000));
    last = items;
  }
  std::ostringstream os;
  long written;
  {
    ItemsetWriter writer(os);
    for (const auto& s : sequence)
      writer.Write(s.first.data(), static_cast<int>(s.first.size()), s.second);
    written = writer.Written();
  }
  EXPECT_EQ(written, static_cast<long>(sequence.size()));
  EXPECT_EQ(os.str(), Plain(sequence));
}

}  // namespace
