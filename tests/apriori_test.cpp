// Level-wise mining: the item-and-pair counting pass, apriori, the guarded
// model builder, the older level-wise driver with its simpler tree forms, and
// the front end of the mine command (usage, error, the stream counter,
// driverApriori, the frequent-itemset writer). Results are checked against
// the vertical reference miner of test_util on seeded random data.
#include <gtest/gtest.h>

#include <cmath>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apriori.h"
#include "levelwise.h"
#include "minecmd.h"
#include "test_util.h"
#include "trans_utils.h"

namespace {

// ---- helpers ---------------------------------------------------------------

// The whole model of a file built the way the callers of apriori build it.
struct Mined {
  std::unique_ptr<PrefixTree> tree;
  std::vector<int> counts2;
  int numXacts = 0;
  int longest = 0;
};

PrefixTree* TreeFromFile(const std::string& path, int numItems,
                         double relSupport, std::vector<int>& counts2,
                         int& numXacts) {
  std::vector<int> counts1(numItems, 0);
  counts2.assign(static_cast<size_t>(numItems) * numItems, 0);
  std::string error;
  numXacts = count1and2Itemsets(path.c_str(), counts1.data(), counts2.data(),
                                numItems, &error);
  EXPECT_GE(numXacts, 0) << error;
  return new PrefixTree(numItems, counts1.data(), counts2.data(), relSupport,
                        numXacts, 20, 1, 0, false, nullptr);
}

Mined MineFile(const std::string& path, int numItems, double relSupport) {
  Mined m;
  PrefixTree* T[3] = {nullptr, nullptr,
                      TreeFromFile(path, numItems, relSupport, m.counts2,
                                   m.numXacts)};
  std::string error;
  m.longest = apriori(T, path.c_str(), numItems, &error);
  EXPECT_GE(m.longest, 2) << error;
  m.tree.reset(T[2]);
  return m;
}

std::map<Itemset, int> BrutePairCounts(const Xacts& xacts) {
  std::map<Itemset, int> pairs;
  for (const auto& t : xacts)
    for (size_t i = 0; i < t.size(); i++)
      for (size_t j = i + 1; j < t.size(); j++) pairs[{t[i], t[j]}]++;
  return pairs;
}

size_t Longest(const std::map<Itemset, int>& sets) {
  size_t longest = 0;
  for (const auto& kv : sets) longest = std::max(longest, kv.first.size());
  return longest;
}

// The tree of a finished level-wise run must hold exactly the frequent
// itemsets (status candidate) and the negative border (status negBorder):
// small pairs live in the pair table, items absent from the data are
// negBorder root entries of count 0. When counts2 is given it must hold -1
// at every large pair and the pair's count everywhere else.
void ExpectMatchesReference(const PrefixTree& tree, const Xacts& xacts,
                            int numItems, int threshold,
                            const int* counts2) {
  EXPECT_EQ(CheckTree(tree), "");
  const std::map<Itemset, int> frequent = ReferenceMine(xacts, threshold);
  std::map<Itemset, int> border;
  for (const auto& kv : ReferenceNegBorder(xacts, numItems, threshold))
    if (kv.first.size() != 2) border.insert(kv);
  std::map<Itemset, int> gotFrequent, gotBorder;
  for (const auto& kv : TreeItemsets(tree)) {
    const Itemset& s = kv.first;
    const NodeInfo& info = kv.second;
    if (info.status == candidate) {
      gotFrequent[s] = info.count;
    } else if (info.status == negBorder) {
      if (s.size() == 1 && info.count == 0) continue;  // item never seen
      gotBorder[s] = info.count;
    } else {
      ADD_FAILURE() << Join(s) << " has status " << info.status;
    }
  }
  EXPECT_EQ(gotFrequent, frequent);
  EXPECT_EQ(gotBorder, border);
  if (counts2 == nullptr) return;
  const std::map<Itemset, int> pairs = BrutePairCounts(xacts);
  for (int i = 0; i < numItems; i++)
    for (int j = 0; j < numItems; j++) {
      const int got = counts2[i * numItems + j];
      int want = 0;
      if (i < j) {
        auto p = pairs.find({i, j});
        if (p != pairs.end()) want = p->second;
        if (frequent.count({i, j})) want = -1;
      }
      EXPECT_EQ(got, want) << "pair table at " << i << "," << j;
    }
}

// Runs fn in a child process and captures its output and exit status.
RunResult RunInChild(void (*fn)()) {
  TempDir dir;
  const std::string outPath = dir.File("out"), errPath = dir.File("err");
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(126);
    if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(126);
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

struct RandomCase {
  unsigned seed;
  int numXacts;
  int numItems;
  double density;
  double relSupport;
};

std::string Describe(const RandomCase& c) {
  std::ostringstream os;
  os << "seed " << c.seed << ", " << c.numXacts << " transactions over "
     << c.numItems << " items, density " << c.density << ", support "
     << c.relSupport;
  return os.str();
}

// Sparse and dense data, thresholds from 1 to about half the transactions,
// one with supports whose product is not exact in floating point.
const std::vector<RandomCase> kRandomCases = {
    {1, 50, 8, 0.30, 0.20},  {2, 200, 20, 0.15, 0.05}, {3, 120, 12, 0.50, 0.30},
    {4, 300, 30, 0.10, 0.02}, {5, 80, 10, 0.60, 0.50}, {6, 1, 5, 0.50, 1.00},
    {7, 40, 7, 0.90, 0.10},  {8, 150, 25, 0.20, 0.07}, {9, 100, 15, 0.35, 0.29},
    {10, 60, 9, 0.70, 0.02}, {11, 250, 40, 0.05, 0.004},
};

// ---- count1and2Itemsets over a file -------------------------------------

TEST(Count1and2Itemsets, AddsItemAndPairCountsAndCountsEveryTransaction) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, {{0, 1, 2}, {1, 2}, {}, {2}, {0, 2}});
  const int n = 3;
  std::vector<int> c1(n, 0), c2(n * n, 0);
  std::string error;
  EXPECT_EQ(count1and2Itemsets(path.c_str(), c1.data(), c2.data(), n, &error),
            5);
  EXPECT_EQ(c1, (std::vector<int>{2, 2, 4}));
  // Upper triangle only: {0,1} 1, {0,2} 2, {1,2} 2.
  EXPECT_EQ(c2, (std::vector<int>{0, 1, 2, 0, 0, 2, 0, 0, 0}));
  // The arrays are added to, not overwritten.
  EXPECT_EQ(count1and2Itemsets(path.c_str(), c1.data(), c2.data(), n, &error),
            5);
  EXPECT_EQ(c1, (std::vector<int>{4, 4, 8}));
  EXPECT_EQ(c2, (std::vector<int>{0, 2, 4, 0, 0, 4, 0, 0, 0}));
}

// Transactions the programs refuse before they mine: the counts skip what
// does not fit and nothing is printed.
TEST(Count1and2Itemsets, ItemsBeyondNumItemsOrOutOfOrderAreSkippedSilently) {
  struct Case {
    const char* what;
    Xacts xacts;
    std::vector<int> counts1;
    std::vector<std::pair<int, int>> pairs;  // counted once each
  } cases[] = {
      {"items beyond numItems, with pairs among them",
       {{0, 1}, {1, 3, 5, 6}},
       {1, 2, 0, 1},
       {{0, 1}, {1, 3}}},
      {"every item beyond numItems", {{4, 7}, {2}}, {0, 0, 1, 0}, {}},
      {"items out of order: a pair counts where its smaller item comes first",
       {{3, 0, 2}, {1, 1}},
       {1, 2, 1, 1},
       {{0, 2}}},
  };
  const int n = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("x");
    WriteXactFile(path, c.xacts);
    std::vector<int> c1(n, 0), c2(n * n, 0);
    std::string error;
    testing::internal::CaptureStdout();
    const int numXacts =
        count1and2Itemsets(path.c_str(), c1.data(), c2.data(), n, &error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(numXacts, static_cast<int>(c.xacts.size())) << error;
    EXPECT_EQ(c1, c.counts1);
    std::vector<int> want(n * n, 0);
    for (const auto& pair : c.pairs) want[pair.first * n + pair.second] = 1;
    EXPECT_EQ(c2, want);
  }
}

TEST(Count1and2Itemsets, MissingOrEmptyFileReadsAsNoTransaction) {
  TempDir dir;
  WriteXactFile(dir.File("empty"), {});
  for (const std::string& path : {dir.File("absent"), dir.File("empty")}) {
    SCOPED_TRACE(path);
    std::vector<int> c1(3, 0), c2(9, 0);
    std::string error;
    EXPECT_EQ(count1and2Itemsets(path.c_str(), c1.data(), c2.data(), 3, &error),
              0);
    EXPECT_EQ(c1, std::vector<int>(3, 0));
    EXPECT_EQ(c2, std::vector<int>(9, 0));
  }
}

// The case's random transactions, written to a file of dir named after its
// seed (path receives the name).
Xacts WriteCaseFile(const TempDir& dir, const RandomCase& c,
                    std::string& path) {
  const Xacts xacts = RandomXacts(c.seed, c.numXacts, c.numItems, c.density);
  path = dir.File("r" + std::to_string(c.seed));
  WriteXactFile(path, xacts);
  return xacts;
}

// The count a case's support (at most six decimals) stands for, in
// integers: 0.29 of 100 is 29.
int CaseThreshold(const RandomCase& c) {
  return static_cast<int>(std::llround(c.relSupport * 1000000) * c.numXacts /
                          1000000);
}

// ---- apriori ---------------------------------------------------------------

TEST(Apriori, MatchesReferenceMinerOnRandomData) {
  TempDir dir;
  for (const RandomCase& c : kRandomCases) {
    SCOPED_TRACE(Describe(c));
    std::string path;
    const Xacts xacts = WriteCaseFile(dir, c, path);
    Mined m = MineFile(path, c.numItems, c.relSupport);
    const int threshold = CaseThreshold(c);
    ASSERT_GE(threshold, 1);
    EXPECT_EQ(m.numXacts, c.numXacts);
    EXPECT_EQ(m.tree->returnMinSupport(), threshold);
    ExpectMatchesReference(*m.tree, xacts, c.numItems, threshold,
                           m.counts2.data());
    const size_t longest = Longest(ReferenceMine(xacts, threshold));
    EXPECT_EQ(m.longest, static_cast<int>(std::max<size_t>(longest, 2)));
  }
}

TEST(Apriori, NoLargePairFormsNothingAndReturnsTwo) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0}, {1}});
  Mined m = MineFile(path, 4, 2.0 / 6 + 1e-9);  // threshold 2
  ASSERT_EQ(m.tree->returnMinSupport(), 2);
  EXPECT_EQ(m.longest, 2);
  EXPECT_EQ(m.tree->returnPass(), 3);  // the one join still raises pass
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(m.tree->RootEntry(i).child, nullptr) << "item " << i;
    EXPECT_EQ(m.tree->RootEntry(i).status, candidate) << "item " << i;
  }
}

// Every 4-subset of {0..4} twice (all large at threshold 2, so the 5-set is
// a candidate that occurs nowhere), and item 5 paired twice with 0 and with
// 1, so {0,1,5} is a small 3-candidate left from an earlier pass when the
// last pass finds only small candidates.
Xacts FourSubsetsFixture() {
  Xacts xacts;
  for (int skip = 0; skip < 5; skip++) {
    Itemset s;
    for (int i = 0; i < 5; i++)
      if (i != skip) s.push_back(i);
    xacts.push_back(s);
    xacts.push_back(s);
  }
  xacts.push_back({0, 5});
  xacts.push_back({0, 5});
  xacts.push_back({1, 5});
  xacts.push_back({1, 5});
  return xacts;
}

TEST(Apriori, LongestOfFourStopsAfterCountingTheFiveCandidate) {
  TempDir dir;
  const std::string path = dir.File("x");
  const Xacts xacts = FourSubsetsFixture();
  WriteXactFile(path, xacts);
  const int numXacts = static_cast<int>(xacts.size());
  Mined m = MineFile(path, 6, 2.0 / numXacts + 1e-9);
  ASSERT_EQ(m.tree->returnMinSupport(), 2);
  EXPECT_EQ(m.longest, 4);
  EXPECT_EQ(m.tree->returnPass(), 5);
  const auto items = TreeItemsets(*m.tree);
  auto five = items.find({0, 1, 2, 3, 4});
  ASSERT_NE(five, items.end());
  EXPECT_EQ(five->second.count, 0);
  EXPECT_EQ(five->second.status, negBorder);
  auto small3 = items.find({0, 1, 5});
  ASSERT_NE(small3, items.end());
  EXPECT_EQ(small3->second.status, negBorder);
  ExpectMatchesReference(*m.tree, xacts, 6, 2, m.counts2.data());
}

TEST(Apriori, ThresholdZeroTakesEveryItemsetFormedAsLarge) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, {{0, 1}, {2}});
  Mined m = MineFile(path, 4, 0.1);  // 0.1 x 2 truncates to 0
  ASSERT_EQ(m.tree->returnMinSupport(), 0);
  EXPECT_EQ(m.longest, 4);
  const auto items = TreeItemsets(*m.tree);
  EXPECT_EQ(items.size(), 15u);  // every non-empty subset of {0,1,2,3}
  for (const auto& kv : items) {
    EXPECT_EQ(kv.second.status, candidate) << Join(kv.first);
    EXPECT_EQ(kv.second.count, BruteCount({{0, 1}, {2}}, kv.first))
        << Join(kv.first);
  }
}

// ---- BuildModel ------------------------------------------------------------

TEST(BuildModel, MatchesReferenceAndHandsOverThePairTable) {
  TempDir dir;
  for (const RandomCase& c : kRandomCases) {
    SCOPED_TRACE(Describe(c));
    std::string path;
    const Xacts xacts = WriteCaseFile(dir, c, path);
    PairCounts pairs;
    std::string error;
    std::unique_ptr<PrefixTree> tree(BuildModel(path.c_str(), c.numItems,
                                                c.relSupport, 20, 1, 0, false,
                                                &pairs, &error));
    ASSERT_NE(tree, nullptr) << error;
    ASSERT_EQ(pairs.NumItems(), c.numItems);
    // The store read back as the dense table the reference describes.
    std::vector<int> counts2(static_cast<size_t>(c.numItems) * c.numItems);
    for (int i = 0; i < c.numItems; i++)
      for (int j = 0; j < c.numItems; j++)
        counts2[static_cast<size_t>(i) * c.numItems + j] = pairs.Get(i, j);
    const int threshold = CaseThreshold(c);
    EXPECT_EQ(tree->returnMinSupport(), threshold);
    EXPECT_EQ(tree->getNumXacts(), c.numXacts);
    ExpectMatchesReference(*tree, xacts, c.numItems, threshold,
                           counts2.data());
  }
  // Without a place for the pair table the model is the same.
  const RandomCase& c = kRandomCases[1];
  const Xacts xacts = RandomXacts(c.seed, c.numXacts, c.numItems, c.density);
  const std::string path = dir.File("again");
  WriteXactFile(path, xacts);
  std::string error;
  std::unique_ptr<PrefixTree> tree(BuildModel(path.c_str(), c.numItems,
                                              c.relSupport, 20, 1, 0, false,
                                              nullptr, &error));
  ASSERT_NE(tree, nullptr) << error;
  ExpectMatchesReference(*tree, xacts, c.numItems,
                         CaseThreshold(c), nullptr);
}

TEST(BuildModel, RefusesNothingToMineOrAThresholdOfZero) {
  TempDir dir;
  const std::string empty = dir.File("empty.dat");
  const std::string few = dir.File("few.dat");
  const std::string absent = dir.File("absent.dat");
  WriteXactFile(empty, {});
  WriteXactFile(few, {{0}, {0, 1}, {1}, {0}, {1}});
  struct Case {
    const std::string& file;
    double relSupport;
    const char* message;  // follows "<file>: "
  };
  const Case cases[] = {
      {empty, 0.5, "holds no transaction"},
      {absent, 0.5, "cannot open"},
      // 0.1 x 5 truncates to 0: nothing would ever be pruned.
      {few, 0.1, "threshold of 0"},
      {few, 0.0, "threshold of 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " at " + std::to_string(c.relSupport));
    std::string error;
    PairCounts pairs;
    EXPECT_EQ(BuildModel(c.file.c_str(), 2, c.relSupport, 20, 1, 0, false,
                         &pairs, &error),
              nullptr);
    EXPECT_EQ(pairs.NumItems(), 0) << "the pair counts are handed over";
    EXPECT_EQ(error.rfind(c.file + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(BuildModel, HandsBackTheReadersDamageReport) {
  TempDir dir;
  const std::string path = dir.File("cut.dat");
  WriteWords(path, {0, 1, 0, -1, 1, 2, 0});  // the second record is cut short
  std::string error;
  EXPECT_EQ(BuildModel(path.c_str(), 2, 0.5, 20, 1, 0, false, nullptr, &error),
            nullptr);
  EXPECT_EQ(error, path + ": damaged transaction file at byte 16: record runs "
                          "past the end of the data");
}

// ---- memory and threads ----------------------------------------------------

// The resident memory of this process in KiB (VmRSS), after malloc has
// given back what it can.
long ResidentKiB() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A process that holds the library builds and frees model after model:
// each freed model gives its memory back, so that the process neither
// creeps up with the models it built nor stays at the largest one.
TEST(ModelMemory, FreedModelsGiveTheirMemoryBack) {
#ifdef UNDER_ADDRESS_SANITIZER
  // The sanitizer holds freed memory back to catch its use.
  GTEST_SKIP() << "no resident memory to measure under the address sanitizer";
#endif
  TempDir dir;
  const std::string path = dir.File("data"), small = dir.File("small");
  const bool shared = HaveSharedData();
  WriteXactFile(path, shared ? ReadTextXacts(SharedDataPath("mushroom.dat"))
                             : RandomXacts(17, 8000, 120, 0.2));
  WriteXactFile(small, RandomXacts(3, 300, 30, 0.2));
  auto build = [](const std::string& file, int numItems, double relSupport) {
    std::string error;
    PrefixTree* tree = BuildModel(file.c_str(), numItems, relSupport, 20, 1,
                                  0, false, nullptr, &error);
    EXPECT_NE(tree, nullptr) << error;
    return std::unique_ptr<PrefixTree>(tree);
  };
  // A large model and the model built a hundred times.
  const double large = shared ? 0.1 : 0.015, usual = shared ? 0.2 : 0.05;
  // A small model first brings in the code and the buffers that stay.
  ASSERT_NE(build(small, 30, 0.1), nullptr);
  const long start = ResidentKiB();
  std::unique_ptr<PrefixTree> held = build(path, 120, large);
  ASSERT_NE(held, nullptr);
  const long holding = ResidentKiB();
  held.reset();
  const long freed = ResidentKiB();
  ASSERT_NE(build(path, 120, usual), nullptr);
  const long afterFirst = ResidentKiB();
  for (int k = 1; k < 100; k++) build(path, 120, usual);
  const long afterAll = ResidentKiB();
  const std::string trace =
      "resident KiB: " + std::to_string(start) + " at the start, " +
      std::to_string(holding) + " holding a large model, " +
      std::to_string(freed) + " once it was freed, " +
      std::to_string(afterFirst) + " after the first of 100 models, " +
      std::to_string(afterAll) + " after the 100";
  ASSERT_GT(holding - start, 16 * 1024) << "the model is too small to see; "
                                        << trace;
  // Most of what the model took went back with it.
  EXPECT_LT(freed - start, (holding - start) / 10) << trace;
  EXPECT_LE(afterAll, afterFirst + afterFirst / 10) << trace;
}

// The tree of the large items and pairs of xacts, mined by apriori over
// their vertical form, as BuildModel builds it but without a file.
std::unique_ptr<PrefixTree> MineInMemory(const Xacts& xacts, int numItems,
                                         double relSupport) {
  std::vector<int> counts1(numItems, 0);
  PairCounts pairs(numItems);
  VerticalBuilder builder(numItems);
  for (const Itemset& t : xacts) {
    for (int x : t) counts1[x]++;
    AddPairs(t.data(), static_cast<int>(t.size()), numItems, &pairs);
    builder.Add(t.data(), static_cast<int>(t.size()));
  }
  const int numXacts = static_cast<int>(xacts.size());
  std::unique_ptr<PrefixTree> tree(new PrefixTree(numItems, counts1.data(),
                                                  pairs, relSupport, numXacts,
                                                  20, 1, 0, false, nullptr));
  VerticalForm form;
  builder.Finish(&form, tree->returnMinSupport());
  PrefixTree* T[3] = {nullptr, nullptr, tree.get()};
  apriori(T, form);
  return tree;
}

std::string Printout(const PrefixTree& tree) {
  std::ostringstream os;
  os << tree;
  return os.str();
}

// Two threads build, check and free models at the same time, each of its
// own data: every model is the one built alone, and models built on one
// thread can be freed on another.
TEST(ModelThreads, TwoThreadsBuildModelsAtOnce) {
  struct Data {
    Xacts xacts;
    int numItems;
    double relSupport;
    std::string expected;
  };
  Data data[2] = {{RandomXacts(41, 600, 40, 0.35), 40, 0.05, ""},
                  {RandomXacts(42, 400, 60, 0.25), 60, 0.03, ""}};
  for (Data& d : data)
    d.expected = Printout(*MineInMemory(d.xacts, d.numItems, d.relSupport));
  ASSERT_GT(data[0].expected.size(), 10000u);
  ASSERT_GT(data[1].expected.size(), 10000u);
  std::unique_ptr<PrefixTree> last[2];
  int mismatches[2] = {0, 0};
  auto run = [&](int which) {
    const Data& d = data[which];
    for (int round = 0; round < 20; round++) {
      // The previous model goes only once the next one is built, so that
      // nodes are released while the other thread builds.
      std::unique_ptr<PrefixTree> tree =
          MineInMemory(d.xacts, d.numItems, d.relSupport);
      if (Printout(*tree) != d.expected) mismatches[which]++;
      last[which] = std::move(tree);
    }
  };
  std::thread one(run, 0), two(run, 1);
  one.join();
  two.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
  EXPECT_EQ(CheckTree(*last[0]), "");
  EXPECT_EQ(CheckTree(*last[1]), "");
  last[0].reset();  // freed on this thread, built on another
  last[1].reset();
}

// Two models built through the model builder from files on two threads at
// once equal the same models built one after the other: the readers, the
// pair counts, the trees and their pools of the two share nothing. With the
// shared datasets these are mushroom at 20 % and T10I4D100K at 1 %.
TEST(ModelThreads, TwoFilesModelledOnTwoThreadsAtOnce) {
  TempDir dir;
  struct Model {
    std::string file;
    int numItems;
    double relSupport;
    std::string alone, together, error;
  };
  std::vector<Model> models;
  if (HaveSharedData()) {
    models.push_back({SharedDataPath("mushroom.dat"), 120, 0.2, "", "", ""});
    models.push_back({SharedDataPath("T10I4D100K.dat"), 1000, 0.01, "", "", ""});
  } else {
    WriteXactFile(dir.File("a"), RandomXacts(51, 3000, 60, 0.3));
    WriteXactFile(dir.File("b"), RandomXacts(52, 5000, 200, 0.05));
    models.push_back({dir.File("a"), 60, 0.05, "", "", ""});
    models.push_back({dir.File("b"), 200, 0.01, "", "", ""});
  }
  auto build = [](Model& m, std::string* printout) {
    PairCounts pairs;
    std::unique_ptr<PrefixTree> tree(
        BuildModel(m.file.c_str(), m.numItems, m.relSupport, 20, 1, 0, false,
                   &pairs, &m.error));
    if (tree != nullptr) *printout = Printout(*tree);
  };
  for (Model& m : models) {
    build(m, &m.alone);
    ASSERT_FALSE(m.alone.empty()) << m.file << ": " << m.error;
  }
  std::thread one(build, std::ref(models[0]), &models[0].together);
  std::thread two(build, std::ref(models[1]), &models[1].together);
  one.join();
  two.join();
  for (const Model& m : models) {
    EXPECT_EQ(m.error, "") << m.file;
    EXPECT_TRUE(m.together == m.alone) << m.file;
  }
}

// ---- the older level-wise driver -----------------------------------------

// The lines the old driver prints: one per join, the candidates formed at
// size k being the frequent and the border itemsets of that size.
std::string ExpectedCandidateLines(const std::map<Itemset, int>& frequent,
                                   const std::map<Itemset, int>& border,
                                   int& longest) {
  std::string out;
  longest = 2;
  for (size_t k = 3;; k++) {
    int large = 0, numNew = 0;
    for (const auto& kv : frequent)
      if (kv.first.size() == k) large++;
    for (const auto& kv : border)
      if (kv.first.size() == k) numNew++;
    numNew += large;
    out += " Number of new candidates " + std::to_string(numNew) + "\n";
    if (numNew == 0 || large == 0) return out;
    longest = static_cast<int>(k);
  }
}

TEST(Levelwise, KeepsOnlyLargeItemsetsAndReportsEachJoin) {
  TempDir dir;
  std::vector<RandomCase> cases = kRandomCases;
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    std::string path;
    const Xacts xacts = WriteCaseFile(dir, c, path);
    std::vector<int> counts2;
    int numXacts = 0;
    PrefixTree* T[3] = {nullptr, nullptr,
                        TreeFromFile(path, c.numItems, c.relSupport, counts2,
                                     numXacts)};
    std::ostringstream log;
    testing::internal::CaptureStdout();
    std::string error;
    const int longest = levelwise(T, path.c_str(), c.numItems, &error, &log);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string printed = log.str();
    std::unique_ptr<PrefixTree> tree(T[2]);

    const int threshold = CaseThreshold(c);
    const auto frequent = ReferenceMine(xacts, threshold);
    const auto border = ReferenceNegBorder(xacts, c.numItems, threshold);
    int wantLongest = 0;
    EXPECT_EQ(printed, ExpectedCandidateLines(frequent, border, wantLongest));
    EXPECT_EQ(longest, wantLongest);
    EXPECT_EQ(CheckTree(*tree), "");
    std::map<Itemset, int> got;
    for (const auto& kv : TreeItemsets(*tree)) {
      if (kv.first.size() == 1 && kv.second.count < threshold) {
        EXPECT_EQ(kv.second.status, negBorder) << Join(kv.first);
        continue;
      }
      EXPECT_EQ(kv.second.status, candidate) << Join(kv.first);
      got[kv.first] = kv.second.count;
    }
    EXPECT_EQ(got, frequent);
  }
}

TEST(Levelwise, FixtureWithSmallCandidatesAtTwoLevels) {
  TempDir dir;
  const std::string path = dir.File("x");
  const Xacts xacts = FourSubsetsFixture();
  WriteXactFile(path, xacts);
  std::vector<int> counts2;
  int numXacts = 0;
  PrefixTree* T[3] = {nullptr, nullptr,
                      TreeFromFile(path, 6, 2.0 / xacts.size() + 1e-9,
                                   counts2, numXacts)};
  std::ostringstream log;
  std::string error;
  const int longest = levelwise(T, path.c_str(), 6, &error, &log);
  std::unique_ptr<PrefixTree> tree(T[2]);
  EXPECT_EQ(longest, 4);
  // 10 triples of {0..4} plus {0,1,5}; 5 quadruples; the 5-set.
  EXPECT_EQ(log.str(),
            " Number of new candidates 11\n Number of new candidates 5\n"
            " Number of new candidates 1\n");
  const auto items = TreeItemsets(*tree);
  EXPECT_EQ(items.count({0, 1, 5}), 0u);
  EXPECT_EQ(items.count({0, 1, 2, 3, 4}), 0u);
  EXPECT_EQ(items.at({0, 1, 2, 3}).count, 2);

  // Without a log the same tree is built and nothing is printed.
  PrefixTree* quiet[3] = {nullptr, nullptr,
                          TreeFromFile(path, 6, 2.0 / xacts.size() + 1e-9,
                                       counts2, numXacts)};
  testing::internal::CaptureStdout();
  EXPECT_EQ(levelwise(quiet, path.c_str(), 6, &error, nullptr), 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::unique_ptr<PrefixTree> quietTree(quiet[2]);
  const auto quietItems = TreeItemsets(*quietTree);
  ASSERT_EQ(quietItems.size(), items.size());
  for (const auto& kv : items) {
    ASSERT_EQ(quietItems.count(kv.first), 1u) << Join(kv.first);
    EXPECT_EQ(quietItems.at(kv.first).count, kv.second.count) << Join(kv.first);
    EXPECT_EQ(quietItems.at(kv.first).status, kv.second.status)
        << Join(kv.first);
  }
}

// The file a tree was counted on, damaged before the next pass: every scan
// stops at the damage and hands the reader's report back.
TEST(DamagedFile, ScansStopAndHandTheReportBack) {
  TempDir dir;
  const std::string path = dir.File("x");
  const Xacts xacts = FourSubsetsFixture();
  WriteXactFile(path, xacts);
  std::vector<int> counts2;
  int numXacts = 0;
  PrefixTree* T[3] = {nullptr, nullptr,
                      TreeFromFile(path, 6, 2.0 / xacts.size() + 1e-9,
                                   counts2, numXacts)};
  std::unique_ptr<PrefixTree> first(T[2]);
  WriteWords(path, {0, 1, 5, -1, 1, -3, 7, -1});
  const std::string report =
      path + ": damaged transaction file at byte 16: negative item count";

  std::vector<int> c1(6, 0), c2(36, 0);
  std::string error;
  EXPECT_EQ(count1and2Itemsets(path.c_str(), c1.data(), c2.data(), 6, &error),
            -1);
  EXPECT_EQ(c1[5], 1) << "the transaction before the damage is counted";
  EXPECT_EQ(error, report);

  VerticalForm form;
  error.clear();
  EXPECT_FALSE(BuildVerticalForm(path.c_str(), 6, 0, &form, &error));
  EXPECT_EQ(error, report);

  error.clear();
  EXPECT_EQ(apriori(T, path.c_str(), 6, &error), -1);
  EXPECT_EQ(T[2], first.get());
  EXPECT_EQ(error, report);

  error.clear();
  std::ostringstream log;
  const int longest = levelwise(T, path.c_str(), 6, &error, &log);
  first.release();
  std::unique_ptr<PrefixTree> tree(T[2]);
  EXPECT_EQ(longest, -1);
  EXPECT_EQ(log.str(), " Number of new candidates 11\n");
  EXPECT_EQ(error, report);
}

TEST(LevelwiseTreeForms, CountOnlyThePassLevelAndRemoveSmallItemsets) {
  // Items 0..3 with 0, 1, 2 large and pairs {0,1}, {0,2}, {1,2} large at
  // threshold 2; item 3 small.
  const int n = 4;
  std::vector<int> c1 = {3, 3, 3, 1};
  std::vector<int> c2(n * n, 0);
  c2[0 * n + 1] = 2;
  c2[0 * n + 2] = 2;
  c2[1 * n + 2] = 2;
  c2[0 * n + 3] = 1;
  PrefixTree tree(n, c1.data(), c2.data(), 0.5, 4, 20, 1, 0, false, nullptr);
  ASSERT_EQ(tree.returnMinSupport(), 2);

  // At pass 2 a transaction raises its pairs only.
  Itemset items = {0, 1, 2};
  Set xact(3, items.data());
  tree.incrementCounts(xact);
  auto snap = TreeItemsets(tree);
  EXPECT_EQ(snap.at({0}).count, 3);
  EXPECT_EQ(snap.at({0, 1}).count, 3);
  EXPECT_EQ(snap.at({1, 2}).count, 3);

  int numNew = -1;
  EXPECT_EQ(tree.join(numNew), &tree);
  EXPECT_EQ(numNew, 1);
  EXPECT_EQ(tree.returnPass(), 3);
  // At pass 3 only the triple counts.
  tree.incrementCounts(xact);
  snap = TreeItemsets(tree);
  EXPECT_EQ(snap.at({0, 1, 2}).count, 1);
  EXPECT_EQ(snap.at({0, 1}).count, 3);

  // The triple (1) is removed; a small root entry keeps whatever status it
  // has, even one that is not negBorder.
  tree.SetItemCountStatus(3, 1, candidate);
  EXPECT_EQ(tree.pruneByCount(), 1);
  snap = TreeItemsets(tree);
  EXPECT_EQ(snap.count({0, 1, 2}), 0u);
  EXPECT_EQ(snap.at({3}).status, candidate);
  EXPECT_EQ(snap.at({0, 1}).status, candidate);

  // Pairs that fall under the threshold are removed with their hash node.
  PrefixNode& entry1 = tree.RootEntry(1);
  ASSERT_NE(entry1.child, nullptr);
  entry1.child->BucketAt(2 % entry1.child->H())->Node(0).count = 1;
  EXPECT_EQ(tree.pruneByCount(), 1);
  EXPECT_EQ(tree.RootEntry(1).child, nullptr);
  EXPECT_EQ(CheckTree(tree), "");
}

// ---- usage and error -------------------------------------------------------

std::string UsageText(const std::string& s) {
  const std::string blanks(s.size(), ' ');
  return "usage: " + s + "  -i <Xfile> -n <num_items> -m <min_sup>\n" +
         blanks +
         "        [-s <sets_per_leaf> -h <hash_h> -a <hash_a> -b <hash_b>]\n"
         "or     " + s + " -help\n"
         "\n"
         "Xfile \t\t- transaction file,\n"
         "num_items \t- positive integer denoting the number of items in the "
         "domain\n"
         "min_sup \t- positive integer denoting the minimum support\n"
         "sets_per_leaf \t- maximum number of itemsets to be stored in  a leaf "
         "node of a hash tree\n"
         "hash_h \t\t- parameters for the hash function\n"
         "hash_a \t\t  ((hash_a) * (int) + (hash_b)) % (hash_h)\n"
         "hash_b \t\t  hash_h and hash_a must > 0, hash_b must be >= 0\n";
}

TEST(Usage, ElevenLinesWithTheProgramNameAndItsWidth) {
  for (const std::string name : {"mine", "a", "/usr/local/bin/miner"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    usage(name.c_str());
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, UsageText(name));
    EXPECT_EQ(SplitLines(text).size(), 11u);
  }
  testing::internal::CaptureStderr();
  usage("mine");
  const std::vector<std::string> lines =
      SplitLines(testing::internal::GetCapturedStderr());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 13), std::string(12, ' ') + "[");
}

TEST(Error, WithUsageOneLineThenTheUsageAndStatusOne) {
  RunResult r = RunInChild([] { error(true, "mine", "bad value", "-x"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mine: bad value -x\n" + UsageText("mine"));
  EXPECT_EQ(SplitLines(r.err).size(), 12u);
}

TEST(Error, WithoutUsageOnlyTheLine) {
  RunResult r =
      RunInChild([] { error(false, "blockminer", "cannot open", "f.dat"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "blockminer: cannot open f.dat\n");
}

TEST(Error, PendingStandardOutputIsKeptBeforeTheError) {
  RunResult r = RunInChild([] {
    std::cout << "progress";
    error(false, "mine", "stop", "");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "progress");
  EXPECT_EQ(r.err, "mine: stop \n");
}

// ---- the stream counter --------------------------------------------------

TEST(StreamCounter, EachPairCountedOnceWhenItReachesMinSupport) {
  TempDir dir;
  const std::string path = dir.File("x");
  // {0,1} in 5 transactions, {0,2} in 3, {1,2} in 2, {2,3} in 1.
  WriteXactFile(path, {{0, 1, 2}, {0, 1, 2}, {0, 1}, {0, 1}, {0, 1},
                       {0, 2}, {2, 3}, {}});
  struct Case {
    int minSupport;
    int want;
  };
  const std::vector<Case> cases = {{1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 1},
                                   {6, 0}};
  const int n = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE("minSupport " + std::to_string(c.minSupport));
    XactScan in(path.c_str());
    std::vector<int> c1(n, 0), c2(n * n, 0);
    int numXacts = -1;
    EXPECT_EQ(count1and2Itemsets(in, c1.data(), c2.data(), n, c.minSupport,
                                 &numXacts),
              c.want);
    EXPECT_EQ(numXacts, 8);
    EXPECT_EQ(c1, (std::vector<int>{6, 5, 4, 1}));
    std::vector<int> want(n * n, 0);
    want[0 * n + 1] = 5;
    want[0 * n + 2] = 3;
    want[1 * n + 2] = 2;
    want[2 * n + 3] = 1;
    EXPECT_EQ(c2, want);
  }
}

TEST(StreamCounter, RecordsOfManyLengthsAcrossTheStreamBuffer) {
  TempDir dir;
  const std::string path = dir.File("x");
  // Lengths 0..40 over and over, and one record far longer than the
  // stream's buffer, so that records start and end at every offset.
  Xacts xacts;
  for (int t = 0; t < 600; t++) {
    Itemset s;
    const int len = t == 300 ? 5000 : t % 41;
    for (int k = 0; k < len; k++) s.push_back((t + 3 * k) % 7 + 7 * k);
    xacts.push_back(s);
  }
  WriteXactFile(path, xacts);
  const int n = 12;
  std::vector<int> want1(n, 0), want2(n * n, 0);
  for (const auto& t : xacts)
    for (size_t i = 0; i < t.size(); i++) {
      if (t[i] >= n) continue;
      want1[t[i]]++;
      for (size_t j = i + 1; j < t.size(); j++)
        if (t[j] < n) want2[t[i] * n + t[j]]++;
    }
  XactScan in(path.c_str());
  std::vector<int> c1(n, 0), c2(n * n, 0);
  int numXacts = -1;
  count1and2Itemsets(in, c1.data(), c2.data(), n, 1, &numXacts);
  EXPECT_FALSE(in.Failed()) << in.Error();
  EXPECT_EQ(numXacts, 600);
  EXPECT_EQ(c1, want1);
  EXPECT_EQ(c2, want2);
}

TEST(StreamCounter, MissingFileCountsNothing) {
  TempDir dir;
  XactScan in(dir.File("absent").c_str());
  EXPECT_TRUE(in.CannotOpen());
  std::vector<int> c1(3, 0), c2(9, 0);
  int numXacts = -1;
  EXPECT_EQ(count1and2Itemsets(in, c1.data(), c2.data(), 3, 1, &numXacts), 0);
  EXPECT_EQ(numXacts, 0);
  EXPECT_EQ(c1, std::vector<int>(3, 0));
  EXPECT_EQ(c2, std::vector<int>(9, 0));
}

TEST(StreamCounter, TruncatedLastRecordStopsTheCount) {
  TempDir dir;
  const std::string path = dir.File("x");
  // A whole record {0,1}, then one cut after its first item.
  WriteWords(path, {0, 2, 0, 1, -1, 1, 2, 0});
  XactScan in(path.c_str());
  std::vector<int> c1(2, 0), c2(4, 0);
  int numXacts = -1;
  EXPECT_EQ(count1and2Itemsets(in, c1.data(), c2.data(), 2, 1, &numXacts), 1);
  EXPECT_EQ(numXacts, 1);
  EXPECT_EQ(in.Error(), path + ": damaged transaction file at byte 20: "
                               "record runs past the end of the data");
  EXPECT_EQ(c1, (std::vector<int>{1, 1}));
  EXPECT_EQ(c2, (std::vector<int>{0, 1, 0, 0}));
}

TEST(StreamCounter, UnvalidatedItemsNeverLeaveTheTable) {
  TempDir dir;
  const std::string path = dir.File("x");
  // Records with items out of order, an item repeated and items beyond
  // numItems, which the reader hands on, then one with a negative item,
  // where the reader stops.
  WriteWords(path, {1, 2, 3, 1, -1,    //
                    2, 2, 2, 2, -1,    //
                    3, 3, 1, 7, 9, -1, //
                    0, 2, 0, -3, -1});
  const int n = 4, pad = 16, fill = 777;
  std::vector<int> c1(n, 0);
  std::vector<int> table(pad + n * n + pad, fill);
  int* c2 = table.data() + pad;
  std::fill(c2, c2 + n * n, 0);
  XactScan in(path.c_str());
  int numXacts = -1;
  count1and2Itemsets(in, c1.data(), c2, n, 1, &numXacts);
  EXPECT_EQ(numXacts, 3);
  EXPECT_EQ(in.Error(),
            path + ": damaged transaction file at byte 64: negative item");
  for (int k = 0; k < pad; k++) {
    EXPECT_EQ(table[k], fill) << "before the table at " << k;
    EXPECT_EQ(table[pad + n * n + k], fill) << "after the table at " << k;
  }
  // Only the upper triangle is ever written.
  for (int i = 0; i < n; i++)
    for (int j = 0; j <= i; j++) EXPECT_EQ(c2[i * n + j], 0) << i << "," << j;
  EXPECT_EQ(c1, (std::vector<int>{0, 2, 2, 1}));
}

// ---- driverApriori ---------------------------------------------------------

PrefixTree* Drive(const std::string& path, int numItems, int minSupport) {
  char* name = new char[path.size() + 1];
  std::strcpy(name, path.c_str());
  return driverApriori(name, numItems, minSupport);
}

TEST(DriverApriori, ThresholdIsExactlyMinSupport) {
  TempDir dir;
  std::vector<int> sizes;
  for (int n = 1; n <= 40; n++) sizes.push_back(n);
  for (int n : {49, 100, 113, 1000, 4999}) sizes.push_back(n);
  for (int numXacts : sizes) {
    const std::string path = dir.File("n" + std::to_string(numXacts));
    WriteXactFile(path, Xacts(numXacts, Itemset{0}));
    std::vector<int> supports;
    for (int m = 1; m <= numXacts + 1; m += (numXacts > 120 ? 37 : 1))
      supports.push_back(m);
    supports.push_back(numXacts);
    for (int m : supports) {
      std::unique_ptr<PrefixTree> tree(Drive(path, 2, m));
      ASSERT_EQ(tree->returnMinSupport(), m)
          << "min_sup " << m << " of " << numXacts;
      ASSERT_EQ(tree->CurrentThreshold(), m)
          << "min_sup " << m << " of " << numXacts;
      ASSERT_EQ(tree->getNumXacts(), numXacts);
      ASSERT_EQ(tree->RootEntry(0).status,
                numXacts >= m ? candidate : negBorder)
          << "min_sup " << m << " of " << numXacts;
    }
  }
}

TEST(DriverApriori, LargeItemsAndPairsReadyForApriori) {
  TempDir dir;
  const std::string path = dir.File("x");
  const Xacts xacts = {{0, 1, 2}, {0, 1, 2}, {0, 1}, {0, 3}, {3}, {4}};
  WriteXactFile(path, xacts);
  std::unique_ptr<PrefixTree> tree(Drive(path, 5, 2));
  EXPECT_EQ(tree->returnPass(), 2);
  std::map<Itemset, std::pair<int, int>> got;
  for (const auto& kv : TreeItemsets(*tree))
    got[kv.first] = {kv.second.count, kv.second.status};
  const std::map<Itemset, std::pair<int, int>> want = {
      {{0}, {4, candidate}},    {{1}, {3, candidate}},
      {{2}, {2, candidate}},    {{3}, {2, candidate}},
      {{4}, {1, negBorder}},    {{0, 1}, {3, candidate}},
      {{0, 2}, {2, candidate}}, {{1, 2}, {2, candidate}}};
  EXPECT_EQ(got, want);
}

TEST(DriverApriori, EmptyFileGivesEveryItemNegBorder) {
  TempDir dir;
  WriteXactFile(dir.File("empty"), {});
  for (const std::string& path : {dir.File("empty"), dir.File("absent")}) {
    SCOPED_TRACE(path);
    std::unique_ptr<PrefixTree> tree(Drive(path, 4, 1));
    EXPECT_EQ(tree->returnMinSupport(), 1);
    EXPECT_EQ(tree->getNumXacts(), 0);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(tree->RootEntry(i).status, negBorder) << "item " << i;
      EXPECT_EQ(tree->RootEntry(i).child, nullptr) << "item " << i;
    }
  }
}

TEST(DriverApriori, CompletedByAprioriMatchesReference) {
  TempDir dir;
  for (const RandomCase& c : kRandomCases) {
    SCOPED_TRACE(Describe(c));
    std::string path;
    const Xacts xacts = WriteCaseFile(dir, c, path);
    const int threshold = std::max(1, CaseThreshold(c));
    PrefixTree* T[3] = {nullptr, nullptr, Drive(path, c.numItems, threshold)};
    std::string error;
    EXPECT_GE(apriori(T, path.c_str(), c.numItems, &error), 2) << error;
    std::unique_ptr<PrefixTree> tree(T[2]);
    ExpectMatchesReference(*tree, xacts, c.numItems, threshold, nullptr);
  }
}

// ---- WriteFrequentItemsets -------------------------------------------------

TEST(WriteFrequentItemsets, OneLinePerFrequentItemsetWithItsCount) {
  TempDir dir;
  const std::string path = dir.File("x");
  WriteXactFile(path, {{0, 1}, {0, 1}, {0, 2}, {1}, {0, 1, 2, 3}});
  PrefixTree* T[3] = {nullptr, nullptr, Drive(path, 4, 2)};
  std::string error;
  EXPECT_GE(apriori(T, path.c_str(), 4, &error), 2) << error;
  std::unique_ptr<PrefixTree> tree(T[2]);
  std::ostringstream out;
  EXPECT_EQ(WriteFrequentItemsets(*tree, out), 5);
  // Item 3 and the triple {0,1,2} (count 1) are in the tree as negBorder
  // and are not written.
  EXPECT_EQ(out.str(), "0 (4)\n0 1 (3)\n0 2 (2)\n1 (4)\n2 (2)\n");
}

TEST(WriteFrequentItemsets, MatchesReferenceOnRandomData) {
  TempDir dir;
  for (const RandomCase& c : kRandomCases) {
    SCOPED_TRACE(Describe(c));
    std::string path;
    const Xacts xacts = WriteCaseFile(dir, c, path);
    Mined m = MineFile(path, c.numItems, c.relSupport);
    std::ostringstream out;
    const long written = WriteFrequentItemsets(*m.tree, out);
    std::map<Itemset, int> got;
    for (const std::string& line : SplitLines(out.str())) {
      const size_t open = line.rfind(" (");
      ASSERT_NE(open, std::string::npos) << line;
      ASSERT_EQ(line.back(), ')') << line;
      std::istringstream items(line.substr(0, open));
      Itemset s;
      int x;
      while (items >> x) s.push_back(x);
      EXPECT_EQ(got.count(s), 0u) << "written twice: " << line;
      got[s] = std::stoi(line.substr(open + 2));
    }
    const auto frequent =
        ReferenceMine(xacts, CaseThreshold(c));
    EXPECT_EQ(got, frequent);
    EXPECT_EQ(written, static_cast<long>(frequent.size()));
  }
}

}  // namespace
