// The depth-first completion of a model against the level-wise passes: the
// two must leave the same tree, node for node and slot for slot (compared
// as the tree's record), with the same longest size; trees the search does
// not build exactly are left untouched for the passes. The same for the
// marks of the maximal itemsets against the two walks that set them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DepthFirst.h"
#include "apriori.h"
#include "minecmd.h"
#include "test_util.h"

namespace {

struct Case {
  const char* name;
  unsigned seed;
  int numXacts;
  int numItems;
  double density;
  int threshold;
  int h;       // the hash nodes below the root entries
  bool taken;  // whether the search builds the tree (else the passes)
};

// A fresh model of path as mine builds one: items and large pairs in the
// tree, every item's transactions in form.
std::unique_ptr<PrefixTree> FreshModel(const std::string& path, int numItems,
                                       int threshold, int h,
                                       VerticalForm* form) {
  std::vector<int> counts1(numItems), counts2(numItems * numItems);
  std::string error;
  const int numXacts = count1and2Itemsets(path.c_str(), counts1.data(),
                                          counts2.data(), numItems, &error);
  EXPECT_GT(numXacts, 0) << error;
  EXPECT_TRUE(BuildVerticalForm(path.c_str(), numItems, threshold, form,
                                &error))
      << error;
  auto tree = std::make_unique<PrefixTree>(
      numItems, counts1.data(), counts2.data(),
      ExactRelSupport(threshold, numXacts), numXacts, h, 1, 0, false, nullptr);
  tree->SetNumXact(numXacts);
  return tree;
}

std::string Record(const PrefixTree& tree) {
  ByteWriter out;
  tree.Save(&out);
  return out.Bytes();
}

std::string Printout(const PrefixTree& tree) {
  std::ostringstream out;
  out << tree;
  return out.str();
}

std::string ItemsetFile(const PrefixTree& tree, const FlatModel* flat) {
  std::ostringstream out;
  if (flat != nullptr)
    WriteFrequentItemsets(tree, *flat, out);
  else
    WriteFrequentItemsets(tree, out);
  return out.str();
}

// Completes two fresh models of path, by the passes and by apriori, and
// checks that they agree; then the search's own answer on a third, and on
// a fourth the model kept flat, which must print and write the same
// characters as the passes' tree when it is found.
void ExpectSameModel(const std::string& path, int numItems, int threshold,
                     int h, bool taken, const std::string& what) {
  VerticalForm form;
  auto byLevels = FreshModel(path, numItems, threshold, h, &form);
  PrefixTree* T[3] = {nullptr, nullptr, byLevels.get()};
  const int levels = AprioriByLevels(T, form);
  auto byModel = FreshModel(path, numItems, threshold, h, &form);
  T[2] = byModel.get();
  EXPECT_EQ(apriori(T, form), levels) << what;
  EXPECT_EQ(CheckTree(*byModel), "") << what;
  EXPECT_TRUE(Record(*byModel) == Record(*byLevels)) << what;
  auto direct = FreshModel(path, numItems, threshold, h, &form);
  const int got = CompleteModelDepthFirst(direct.get(), form, nullptr);
  EXPECT_EQ(got, taken ? levels : kNotDepthFirst) << what;
  if (taken) {
    EXPECT_TRUE(Record(*direct) == Record(*byLevels)) << what;
  }
  auto items = FreshModel(path, numItems, threshold, h, &form);
  const std::string before = Record(*items);
  FlatModel flat;
  const int flatGot = FindModelFlat(items.get(), form, nullptr, &flat);
  // Other root shapes may keep the pairs in an order the flat model does
  // not print (their buckets grow): those are left to the tree.
  if (taken && h == kDefaultHash.h)
    EXPECT_EQ(flatGot, levels) << what;
  else if (taken)
    EXPECT_TRUE(flatGot == levels || flatGot == kNotDepthFirst) << what;
  else
    EXPECT_EQ(flatGot, kNotDepthFirst) << what;
  EXPECT_TRUE(Record(*items) == before) << what;
  if (flatGot == levels) {
    std::ostringstream printed, both, lines;
    PrintModel(*items, flat, &printed, nullptr);
    EXPECT_EQ(printed.str(), Printout(*byLevels)) << what;
    const std::string file = ItemsetFile(*byLevels, nullptr);
    EXPECT_EQ(ItemsetFile(*items, &flat), file) << what;
    // Both in one walk.
    const long written = PrintModel(*items, flat, &both, &lines);
    EXPECT_EQ(both.str(), printed.str()) << what;
    EXPECT_EQ(lines.str(), file) << what;
    EXPECT_EQ(written, std::count(file.begin(), file.end(), '\n')) << what;
  }
}

// Dense data with itemsets many levels deep, sparse data, thresholds of 1
// (every itemset that occurs), data whose border lies one level above the
// longest large itemsets and data where it does not, no large pair at all,
// one transaction, hash shapes under the root that make the pairs' buckets
// grow, and large items that would make a lower bucket grow (left to the
// passes).
const std::vector<Case> kCases = {
    {"dense deep", 1, 200, 14, 0.75, 40, 20, true},
    {"dense very deep", 2, 120, 16, 0.85, 30, 20, true},
    {"dense low threshold", 3, 150, 16, 0.5, 5, 20, true},
    {"medium", 4, 300, 40, 0.25, 12, 20, true},
    {"sparse", 5, 500, 120, 0.05, 4, 20, true},
    {"threshold one", 6, 40, 12, 0.4, 1, 20, true},
    {"no large pair", 7, 100, 10, 0.1, 60, 20, true},
    {"one transaction", 8, 1, 9, 0.7, 1, 20, true},
    {"few buckets at the root", 9, 200, 60, 0.4, 60, 2, true},
    {"one bucket at the root", 10, 150, 45, 0.5, 30, 1, true},
    {"wide root hash", 11, 200, 90, 0.3, 25, 97, true},
    {"root hash of 3", 12, 200, 70, 0.35, 30, 3, true},
    {"root hash of 7", 13, 150, 64, 0.4, 50, 7, true},
};

TEST(DepthFirst, BuildsTheTreeOfTheLevelwisePasses) {
  TempDir dir;
  for (const Case& c : kCases) {
    const std::string path = dir.File(std::string("x") + c.name);
    WriteXactFile(path, RandomXacts(c.seed, c.numXacts, c.numItems,
                                    c.density));
    ExpectSameModel(path, c.numItems, c.threshold, c.h, c.taken, c.name);
  }
}

TEST(DepthFirst, BuildsTheTreeOfTheLevelwisePassesOnTheSharedData) {
  if (!HaveSharedData()) GTEST_SKIP() << "no ../shared/data";
  TempDir dir;
  struct Shared {
    const char* name;
    int numItems;
    int threshold;
  };
  for (const Shared& s : {Shared{"mushroom.dat", 120, 812},
                          Shared{"mushroom.dat", 120, 3000},
                          Shared{"chess.dat", 76, 1917},
                          Shared{"chess.dat", 76, 2900}}) {
    const std::string path = dir.File("data.bin");
    WriteXactFile(path, ReadTextXacts(SharedDataPath(s.name)));
    ExpectSameModel(path, s.numItems, s.threshold, 20, true,
                    std::string(s.name) + " at " +
                        std::to_string(s.threshold));
  }
}

// 21 large items share the bucket of 0 below the pairs: left to the passes,
// which give the same tree through apriori.
TEST(DepthFirst, LeavesAnyBucketThatCouldGrowToThePasses) {
  TempDir dir;
  const std::string path = dir.File("x");
  Xacts xacts;
  for (int k = 0; k <= 20; k++) xacts.push_back({20 * k, 20 * k + 1, 421});
  WriteXactFile(path, xacts);
  ExpectSameModel(path, 422, 1, 20, false, "21 items in one bucket");
}

// The marks of the maximal itemsets against MarkPossMaximalIts followed by
// UnMarkNonMaximal: the same tree and the same two counts, from the
// descent over a model and from the search that completes one.
void ExpectSameMarks(const std::string& path, int numItems, int threshold,
                     int h, const std::string& what) {
  VerticalForm form;
  auto walked = FreshModel(path, numItems, threshold, h, &form);
  PrefixTree* T[3] = {nullptr, nullptr, walked.get()};
  apriori(T, form);
  auto marked = FreshModel(path, numItems, threshold, h, &form);
  T[2] = marked.get();
  apriori(T, form);
  int support = 0;
  const int possible = walked->MarkPossMaximalIts(support, nullptr);
  const int unmarked = walked->UnMarkNonMaximal(support);
  int gotPossible = -1, gotUnmarked = -1;
  ASSERT_TRUE(MarkMaximalByExtensions(marked.get(), &gotPossible,
                                      &gotUnmarked))
      << what;
  EXPECT_EQ(gotPossible, possible) << what;
  EXPECT_EQ(gotUnmarked, unmarked) << what;
  EXPECT_TRUE(Record(*marked) == Record(*walked)) << what;
  // The same marks from the search that completes the model, when it does.
  auto searched = FreshModel(path, numItems, threshold, h, &form);
  MaximalMarks marks;
  const int longest =
      CompleteModelDepthFirst(searched.get(), form, nullptr, &marks);
  EXPECT_EQ(marks.found, longest != kNotDepthFirst) << what;
  if (!marks.found) return;
  for (PrefixNode* node : marks.maximal) node->status = maximal;
  EXPECT_EQ(marks.numPossible, possible) << what;
  EXPECT_EQ(marks.numUnmarked, unmarked) << what;
  EXPECT_TRUE(Record(*searched) == Record(*walked)) << what;
}

TEST(MarkMaximalByExtensions, MarksAsTheTwoWalksDo) {
  TempDir dir;
  for (const Case& c : kCases) {
    const std::string path = dir.File(std::string("x") + c.name);
    WriteXactFile(path, RandomXacts(c.seed, c.numXacts, c.numItems,
                                    c.density));
    ExpectSameMarks(path, c.numItems, c.threshold, c.h, c.name);
  }
  if (!HaveSharedData()) return;
  const std::string path = dir.File("mushroom.bin");
  WriteXactFile(path, ReadTextXacts(SharedDataPath("mushroom.dat")));
  ExpectSameMarks(path, 120, 812, 20, "mushroom at 812");
}

// A large itemset whose subset is not in the tree, and a node below an
// itemset that is not large: left to the two walks, the tree untouched.
TEST(MarkMaximalByExtensions, LeavesTreesThatAreNotModelsUntouched) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, RandomXacts(41, 150, 12, 0.6));
  struct Change {
    const char* name;
    void (*apply)(PrefixTree* tree);
  };
  const Change changes[] = {
      {"an itemset without its subsets",
       [](PrefixTree* tree) {
         Set s(3);
         for (int x : {0, 1, 2}) s.insert(x);
         tree->insert(s, 1000, candidate);
       }},
      {"below an itemset that is not large",
       [](PrefixTree* tree) { tree->SetNumXact(tree->getNumXacts() * 3); }},
  };
  for (const Change& change : changes) {
    VerticalForm form;
    auto tree = FreshModel(path, 12, 30, 20, &form);
    PrefixTree* T[3] = {nullptr, nullptr, tree.get()};
    apriori(T, form);
    change.apply(tree.get());
    const std::string before = Record(*tree);
    int possible = 0, unmarked = 0;
    EXPECT_FALSE(MarkMaximalByExtensions(tree.get(), &possible, &unmarked))
        << change.name;
    EXPECT_TRUE(Record(*tree) == before) << change.name;
  }
}

// Trees that are not fresh from their construction: the search leaves them
// as they are.
TEST(DepthFirst, LeavesTreesItDoesNotBuildExactlyUntouched) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, RandomXacts(21, 150, 12, 0.6));
  struct Change {
    const char* name;
    void (*apply)(PrefixTree* tree);
  };
  const Change changes[] = {
      {"after a join",
       [](PrefixTree* tree) {
         int numNew = 0;
         tree->join(numNew, candidateOnly);
       }},
      {"after an insertion",
       [](PrefixTree* tree) {
         Set s(3);
         for (int x : {0, 1, 2}) s.insert(x);
         tree->insert(s, 1, candidate);
       }},
      {"threshold no longer the current one",
       [](PrefixTree* tree) { tree->SetNumXact(tree->getNumXacts() * 2); }},
  };
  for (const Change& change : changes) {
    VerticalForm form;
    auto tree = FreshModel(path, 12, 30, 20, &form);
    change.apply(tree.get());
    const std::string before = Record(*tree);
    EXPECT_EQ(CompleteModelDepthFirst(tree.get(), form, nullptr),
              kNotDepthFirst)
        << change.name;
    EXPECT_TRUE(Record(*tree) == before) << change.name;
    FlatModel flat;
    EXPECT_EQ(FindModelFlat(tree.get(), form, nullptr, &flat), kNotDepthFirst)
        << change.name;
    EXPECT_TRUE(Record(*tree) == before) << change.name;
  }
}

TEST(DepthFirst, StopsWhenTheCheckSaysSo) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, RandomXacts(31, 200, 24, 0.85));
  VerticalForm form;
  auto tree = FreshModel(path, 24, 20, 20, &form);
  int asked = 0;
  const StopCheck stop = [&asked] { return ++asked >= 2; };
  StopPoll poll(&stop);
  EXPECT_EQ(CompleteModelDepthFirst(tree.get(), form, &poll), -1);
  EXPECT_EQ(asked, 2);
  asked = 0;
  FlatModel flat;
  StopPoll flatPoll(&stop);
  EXPECT_EQ(FindModelFlat(FreshModel(path, 24, 20, 20, &form).get(), form,
                          &flatPoll, &flat),
            -1);
  EXPECT_EQ(asked, 2);
  PrefixTree* T[3] = {nullptr, nullptr,
                      FreshModel(path, 24, 20, 20, &form).release()};
  std::unique_ptr<PrefixTree> owned(T[2]);
  std::string error;
  asked = 0;
  EXPECT_EQ(apriori(T, form, &stop, &error), -1);
  EXPECT_EQ(error, kInterrupted);
}

}  // namespace
