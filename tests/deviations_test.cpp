// The deviation measure and the experiments as blockminer links them.
#include "deviations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PT_helpers.h"
#include "deviation_ref.h"
#include "test_util.h"
#include "trans_utils.h"

namespace {

struct Setting {
  DeviationMeasure measure;
  const char* name;
};
const Setting kSettings[] = {{{ABSOLUTE, L1}, "ABSOLUTE L1"},
                             {{ABSOLUTE, L_INF}, "ABSOLUTE L_INF"},
                             {{RELATIVE, L1}, "RELATIVE L1"},
                             {{RELATIVE, L_INF}, "RELATIVE L_INF"}};

class Deviation : public testing::Test {};

// Both models of two files, built quietly.
struct ModelPair {
  // Both trees belong to this object. Tests may change them but must not delete them. Given one
  // file twice, the constructor still builds two separate trees.
  PrefixTree* pt1;
  PrefixTree* pt2;
  ModelPair(const std::string& f1, const std::string& f2, int numItems,
            double relSupport) {
    std::string error;
    pt1 = ConstructPT(f1.c_str(), numItems, relSupport, &error, nullptr,
                      nullptr);
    pt2 = ConstructPT(f2.c_str(), numItems, relSupport, &error, nullptr,
                      nullptr);
    // A constructor cannot return early in the way ASSERT_EQ does, so a failed build is only
    // recorded here and the test goes on.
    EXPECT_EQ(error, "");
  }
  ~ModelPair() {
    delete pt1;
    delete pt2;
  }
  // A copy would delete both trees a second time, so functions take the pair by reference.
  ModelPair(const ModelPair&) = delete;
  ModelPair& operator=(const ModelPair&) = delete;
};

// f1 and f2 must be the files the first and second model were built from, since itemsets missing
// from a model are counted again in its data. Standard output is captured and dropped, and an
// error is recorded without ending the test.
double Find(ModelPair& m, const std::string& f1, const std::string& f2,
            const DeviationMeasure& measure) {
  testing::internal::CaptureStdout();
  std::string error;
  double d =
      FindDeviation(m.pt1, m.pt2, f1.c_str(), f2.c_str(), measure, &error);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "");
  return d;
}

// Counts of the lines of text (positions of each needle in order).
const char* kTimerLine =
    "Time for computing Deviations Sys: [0-9.e+-]+ User: [0-9.e+-]+ Total: "
    "[0-9.e+-]+ Wall: [0-9.e+-]+\n";

}  // namespace

// ---- the measure -----------------------------------------------------------

TEST_F(Deviation, MatchesIndependentComputationUnderAllSettings) {
  struct Pair {
    unsigned seed1, seed2;
    int n1, n2, numItems;
    double density, relSupport;
  } pairs[] = {{21, 22, 80, 60, 8, 0.45, 0.2},
               {31, 32, 100, 120, 10, 0.4, 0.15},
               {41, 41, 90, 90, 7, 0.5, 0.25},  // same distribution
               {51, 52, 70, 75, 12, 0.35, 0.12}};
  RefTally total;
  for (const Pair& p : pairs) {
    TempDir dir;
    Xacts x1 = RandomXacts(p.seed1, p.n1, p.numItems, p.density);
    // The offset keeps the two datasets different even where a row gives one seed twice: 41 and 41
    // become 41 and 1041, two draws from the same distribution.
    Xacts x2 = RandomXacts(p.seed2 + 1000, p.n2, p.numItems, p.density);
    std::string f1 = dir.File("d1"), f2 = dir.File("d2");
    WriteXactFile(f1, x1);
    WriteXactFile(f2, x2);
    RefModel r1 = MakeRefModel(x1, p.numItems, p.relSupport);
    RefModel r2 = MakeRefModel(x2, p.numItems, p.relSupport);
    ModelPair m(f1, f2, p.numItems, p.relSupport);
    // Taken once, before four comparisons on the same trees, so a mark or count left behind under
    // one measure is caught and cannot pass for the starting state of the next.
    Snapshot before1 = Snap(*m.pt1), before2 = Snap(*m.pt2);
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(std::string(s.name) + " seeds " + std::to_string(p.seed1));
      RefTally tally;
      double want = RefDeviation(r1, r2, s.measure, &tally);
      double got = Find(m, f1, f2, s.measure);
      // The tolerance grows with the value, and the added 1 keeps it at 1e-9 when the expected
      // deviation is 0.
      EXPECT_NEAR(got, want, 1e-9 * (1 + want));
      // The models are left as they were: counts, statuses, no marks.
      EXPECT_EQ(Snap(*m.pt1), before1);
      EXPECT_EQ(Snap(*m.pt2), before2);
      // Which itemsets take part does not depend on the measure, so the tally is added under one
      // of the four settings; adding it each time would count each itemset four times.
      if (s.measure.difference == ABSOLUTE && s.measure.aggregate == L1) {
        total.compared += tally.compared;
        total.missing += tally.missing;
        total.leftOut += tally.leftOut;
      }
    }
  }
  // The data reach every kind of answer.
  EXPECT_GT(total.compared, 0);
  // Without this check and the next, the test could pass on data that never needs a recount or
  // never leaves an itemset out.
  EXPECT_GT(total.missing, 0);
  EXPECT_GT(total.leftOut, 0);
}

TEST_F(Deviation, SameDataGivesZero) {
  TempDir dir;
  Xacts x = RandomXacts(8, 120, 9, 0.45);
  Xacts twice = x;
  // Repeating the data doubles counts and threshold alike: 0.15 * 120 = 18 becomes 0.15 * 240 =
  // 36, so the large itemsets stay the same. A support such as 30/120 equals 60/240, which is why
  // an exact 0.0 is expected.
  twice.insert(twice.end(), x.begin(), x.end());
  WriteXactFile(dir.File("a"), x);
  WriteXactFile(dir.File("b"), x);
  WriteXactFile(dir.File("twice"), twice);
  struct Case {
    const char* other;
  } cases[] = {{"a"}, {"b"}, {"twice"}};
  for (const Case& c : cases) {
    ModelPair m(dir.File("a"), dir.File(c.other), 9, 0.15);
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(std::string(c.other) + " " + s.name);
      EXPECT_EQ(Find(m, dir.File("a"), dir.File(c.other), s.measure), 0.0);
    }
  }
}

// The second walk clears the first one's marks as it passes them; marks it
// does not pass (here below an item of the second model made maximal,
// which that walk does not descend) are cleared all the same.
TEST_F(Deviation, MarksTheSecondWalkDoesNotMeetAreClearedToo) {
  TempDir dir;
  const std::string f1 = dir.File("d1"), f2 = dir.File("d2");
  WriteXactFile(f1, RandomXacts(61, 120, 10, 0.5));
  WriteXactFile(f2, RandomXacts(62, 110, 10, 0.5));
  ModelPair m(f1, f2, 10, 0.2);
  int hidden = -1;
  // Finds the first item with nodes below it in both trees, since the test needs marks under it in
  // the second one. Without such an item the assertion stops the test before RootEntry is called
  // with -1.
  for (int i = 0; i < 10 && hidden < 0; i++)
    if (m.pt1->RootEntry(i).child != nullptr &&
        m.pt2->RootEntry(i).child != nullptr)
      hidden = i;
  ASSERT_GE(hidden, 0);
  // Only the status changes. The nodes below stay in place, so the first walk can still mark them
  // although the second will not descend to them.
  m.pt2->RootEntry(hidden).status = maximal;
  // Taken after the status was changed, so the forced maximal is part of the state that must be
  // found again.
  const Snapshot before1 = Snap(*m.pt1), before2 = Snap(*m.pt2);
  Find(m, f1, f2, kSettings[0].measure);
  EXPECT_EQ(Snap(*m.pt1), before1);
  EXPECT_EQ(Snap(*m.pt2), before2);
}

TEST_F(Deviation, ItemsetAbsentOnOneSideContributesTwoUnderRelative) {
  TempDir dir;
  // {0} has support 0.5 in a and 0 in b; {1} has 0.5 on both sides.
  Xacts a, b;
  for (int k = 0; k < 10; k++) {
    a.push_back({0});
    a.push_back({1});
    b.push_back({1});
    // Empty transactions still count towards the size. They bring b to 20 transactions, so {1} has
    // support 10/20 as in a; without them it would have 10/10 and add a difference of its own.
    b.push_back({});
  }
  WriteXactFile(dir.File("a"), a);
  WriteXactFile(dir.File("b"), b);
  ModelPair m(dir.File("a"), dir.File("b"), 3, 0.3);
  struct Case {
    DISTANCE_TYPE d;
    AGGFN_TYPE a;
    // Only {0} differs, 0.5 against 0, while {1} adds 0. Sum and maximum therefore agree, and the
    // expected value depends on the kind of difference alone.
    double want;
  } cases[] = {{RELATIVE, L1, 2.0}, {RELATIVE, L_INF, 2.0},
               {ABSOLUTE, L1, 0.5}, {ABSOLUTE, L_INF, 0.5}};
  for (const Case& c : cases) {
    EXPECT_EQ(Find(m, dir.File("a"), dir.File("b"), {c.d, c.a}), c.want)
        << c.d << " " << c.a;
  }
}

TEST_F(Deviation, ThousandsOfMissingItemsetsAreAllRecounted) {
  // a: every transaction holds items 0..13, so all 16383 itemsets are large;
  // b: one transaction per item, no large pair. Every itemset of two or
  // more items is missing from b (16369 of them, beyond the initial room of
  // 10000) and contributes 1 under ABSOLUTE; the items 13/14 each.
  const int K = 14;
  TempDir dir;
  Itemset all;
  for (int i = 0; i < K; i++) all.push_back(i);
  // Ten transactions at support 0.1 give threshold 1. For b, 0.1 * 14 = 1.4 is cut to 1 as well,
  // so each single item is large there too.
  Xacts a(10, all), b;
  for (int i = 0; i < K; i++) b.push_back({i});
  WriteXactFile(dir.File("a"), a);
  WriteXactFile(dir.File("b"), b);
  ModelPair m(dir.File("a"), dir.File("b"), K, 0.1);
  // The sum is 16369 itemsets at 1 plus 14 items at 13/14, thus 16369 + 13 = 16382 = 2^14 - 2. The
  // tolerance allows for rounding over so many additions.
  EXPECT_NEAR(Find(m, dir.File("a"), dir.File("b"), {ABSOLUTE, L1}),
              (1 << K) - 2.0, 1e-6);
  // The maximum comes from an itemset with support 1 in a and 0 in b, so it does not grow with the
  // number of itemsets.
  EXPECT_EQ(Find(m, dir.File("a"), dir.File("b"), {RELATIVE, L_INF}), 2.0);
}

TEST_F(Deviation, MarkMaximalItsRecordsTheirNumber) {
  TempDir dir;
  // Threshold 2. Large: {0}, {1}, {2}, {0, 1}; maximal: {0, 1} and {2}.
  WriteXactFile(dir.File("a"), {{0, 1}, {0, 1}, {2}, {2}, {0}, {3}});
  std::string error;
  PrefixTree* pt = nullptr;
  std::string out = Reported([&](std::ostream* report) {
    pt = ConstructPT(dir.File("a").c_str(), 4, 0.34, &error, nullptr, report);
  });
  ASSERT_NE(pt, nullptr) << error;
  EXPECT_EQ(pt->NumMaximalIts(), 2);
  std::map<Itemset, NodeInfo> nodes = TreeItemsets(*pt);
  EXPECT_EQ((nodes[Itemset{0, 1}].status), maximal);
  EXPECT_EQ(nodes[Itemset{2}].status, maximal);
  // Items 0 and 1 are large but contained in {0, 1}, so they are not maximal and have the status
  // candidate. Item 3 occurs once, below the threshold.
  EXPECT_EQ(nodes[Itemset{0}].status, candidate);
  EXPECT_EQ(nodes[Itemset{1}].status, candidate);
  EXPECT_EQ(nodes[Itemset{3}].status, negBorder);
  EXPECT_NE(out.find("Total number of Maximal itemsets : 3\n"),
            std::string::npos);
  delete pt;
}

TEST_F(Deviation, CountItemsetsCountsEveryListedItemset) {
  TempDir dir;
  Xacts x = RandomXacts(5, 80, 8, 0.5);
  WriteXactFile(dir.File("d"), x);
  // The lists come in no order of size and some contain others, as {0, 1} lies in {0, 1, 2, 5}.
  // Each must get its full count, not just the transactions in which it is the longest match.
  std::vector<Itemset> lists = {{0, 1}, {1, 2, 3}, {2}, {4, 7}, {0, 1, 2, 5},
                                {6}};
  std::vector<Set*> sets;
  for (const Itemset& s : lists)
    sets.push_back(new Set(static_cast<int>(s.size()), s.data()));
  // No count can be negative, so an entry that is left unwritten, or merely added to, shows up in
  // the comparison.
  std::vector<int> counts(lists.size(), -7);
  std::string error;
  EXPECT_TRUE(CountItemsets(sets.data(), counts.data(),
                            static_cast<int>(sets.size()), 8,
                            dir.File("d").c_str(), &error))
      << error;
  for (size_t i = 0; i < lists.size(); i++)
    EXPECT_EQ(counts[i], BruteCount(x, lists[i])) << Join(lists[i]);
  for (Set* s : sets) delete s;
}

TEST_F(Deviation, ComparePT1withPT2IsOneWalkAndKeepsMarks) {
  TempDir dir;
  WriteXactFile(dir.File("a"), {{0, 1}, {0, 1}, {0, 1}, {2}});
  WriteXactFile(dir.File("b"), {{0}, {0}, {1}, {1}});
  ModelPair m(dir.File("a"), dir.File("b"), 3, 0.5);
  // Receives the itemsets of the first model for which the second has no answer. They are not yet
  // part of the returned deviation; a caller who wants the whole deviation has to count them and
  // add their share.
  SetList missing(1);
  // a's large: {0} 0.75, {1} 0.75, {0, 1} 0.75; b holds {0} 0.5, {1} 0.5.
  double d = ComparePT1withPT2(m.pt1, m.pt2, missing, {ABSOLUTE, L1});
  // {0} and {1} give 0.75 - 0.5 = 0.25 each. {0, 1} is missing from b, so it adds nothing here and
  // stands in the list instead.
  EXPECT_NEAR(d, 0.25 + 0.25, 1e-12);
  ASSERT_EQ(missing.num, 1);
  EXPECT_EQ(missing.its[0]->numItems, 2);
  // A single walk leaves the tidying to its caller: delete the listed sets, and clear the marks in
  // the second model with UnPRESENTIts once they are no longer needed.
  missing.DeleteAll();
  EXPECT_EQ((TreeItemsets(*m.pt2)[Itemset{0}].status), PRESENT_MAXIT);
  m.pt2->UnPRESENTIts();
}

TEST_F(Deviation, TwoMeasuresAtOnceOnTwoThreads) {
  // Each thread compares its own pair of models under its own measure, over
  // and over; neither measure may leak into the other's answers.
  TempDir dir;
  WriteXactFile(dir.File("a"), RandomXacts(23, 120, 9, 0.45));
  WriteXactFile(dir.File("b"), RandomXacts(24, 130, 9, 0.4));
  ModelPair first(dir.File("a"), dir.File("b"), 9, 0.15);
  // A second pair from the same files, not a shared one: a comparison marks the second tree, so
  // two threads on one tree would disturb each other whatever their measures.
  ModelPair second(dir.File("a"), dir.File("b"), 9, 0.15);
  const DeviationMeasure sum = {ABSOLUTE, L1}, largest = {RELATIVE, L_INF};
  // One full round: compare, free the listed sets and clear the marks, so that the next round on
  // the same pair starts from the same state and must return the same double.
  auto compare = [](ModelPair& m, const DeviationMeasure& measure) {
    SetList missing(4);
    double d = ComparePT1withPT2(m.pt1, m.pt2, missing, measure);
    missing.DeleteAll();
    m.pt2->UnPRESENTIts();
    return d;
  };
  const double wantSum = compare(first, sum);
  const double wantLargest = compare(second, largest);
  // Were both values equal, a measure taken over from the other thread would go unnoticed.
  ASSERT_NE(wantSum, wantLargest);
  int wrongSum = 0, wrongLargest = 0;
  std::thread one([&] {
    // Each counter is written by one thread and read only after the join, so it needs no atomic
    // type. Exact comparison is right because the same operations run on the same trees.
    for (int k = 0; k < 300; k++) wrongSum += compare(first, sum) != wantSum;
  });
  std::thread two([&] {
    for (int k = 0; k < 300; k++)
      wrongLargest += compare(second, largest) != wantLargest;
  });
  one.join();
  two.join();
  EXPECT_EQ(wrongSum, 0);
  EXPECT_EQ(wrongLargest, 0);
}

TEST_F(Deviation, AdjustedCountsOfAHandWorkedPair) {
  TempDir dir;
  // a: 10 x {0, 1}, 10 x {0}; b: 20 x {0}. b gains {0, 1} (count 0) from a;
  // after the adjusted scans a holds {0}: 10, {0, 1}: 10 and b {0}: 20.
  // Compared: {0} 0.5 against 1.0, and {1} 0 against 0; {0, 1} is answered
  // with 0 by b and left out.
  Xacts a, b;
  for (int k = 0; k < 10; k++) a.push_back({0, 1});
  for (int k = 0; k < 10; k++) a.push_back({0});
  for (int k = 0; k < 20; k++) b.push_back({0});
  WriteXactFile(dir.File("a"), a);
  WriteXactFile(dir.File("b"), b);
  // The threshold is 0.3 * 20 = 6 on both sides. In a, {0}, {1} and {0, 1} are large with 20, 10
  // and 10 transactions; in b only {0} is.
  ModelPair m(dir.File("a"), dir.File("b"), 2, 0.3);
  std::string error;
  double d = -1;
  std::string out = Reported([&](std::ostream* report) {
    d = FindDeviationWithAdjustedCounts(m.pt1, m.pt2, dir.File("a").c_str(),
                                        dir.File("b").c_str(), {ABSOLUTE, L1},
                                        &error, report);
  });
  EXPECT_NEAR(d, 0.5, 1e-12);
  EXPECT_EQ(out, "Differences 0.5 0\n");
  // It is 10 and not 20 because the adjusted scan counts a transaction for the longest itemset it
  // contains: the ten transactions {0, 1} no longer count for {0}.
  EXPECT_EQ(CountOf(*m.pt1, {0}), 10);
  EXPECT_EQ(CountOf(*m.pt1, {0, 1}), 10);
  EXPECT_EQ(CountOf(*m.pt2, {0}), 20);
  std::map<Itemset, NodeInfo> nodes2 = TreeItemsets(*m.pt2);
  // Checked before the lookup below, because indexing the map with an itemset it lacks would
  // create a default entry and the checks would then judge that.
  ASSERT_TRUE(nodes2.count({0, 1}));
  NodeInfo gained = nodes2[Itemset{0, 1}];
  EXPECT_EQ(gained.status, maximal);
  EXPECT_EQ(gained.count, 0);
}

TEST_F(Deviation, AdjustedCountsOfSameDataGiveZero) {
  TempDir dir;
  Xacts x = RandomXacts(19, 100, 8, 0.5);
  WriteXactFile(dir.File("a"), x);
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    // Built anew for each measure, because this function, unlike FindDeviation, leaves the trees
    // with changed counts.
    ModelPair m(dir.File("a"), dir.File("a"), 8, 0.2);
    std::string error;
    double d = -1;
    std::string out = Reported([&](std::ostream* report) {
      d = FindDeviationWithAdjustedCounts(m.pt1, m.pt2, dir.File("a").c_str(),
                                          dir.File("a").c_str(), s.measure,
                                          &error, report);
    });
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(out, "Differences 0 0\n");
    for (PrefixTree* t : {m.pt1, m.pt2})
      for (const auto& kv : TreeItemsets(*t))
        EXPECT_TRUE(kv.second.status < 4 || kv.second.status > 7);
  }
}

TEST_F(Deviation, ScanDataFileToCountCountsLongestContained) {
  TempDir dir;
  WriteXactFile(dir.File("d"), {{0, 1}, {0}, {1}, {0, 1, 2}, {2}});
  // The starting count 9 makes stale values visible: clearCounts runs before the scan, and none of
  // the results below may still contain it.
  std::vector<Entry> entries = {{{0}, 9, candidate},
                                {{1}, 9, candidate},
                                {{0, 1}, 9, maximal},
                                {{2}, 9, negBorder}};
  PrefixTree* pt = TreeOf(3, 20, entries, 1);
  pt->clearCounts();
  std::string error;
  EXPECT_TRUE(ScanDataFileToCount(dir.File("d").c_str(), pt, &error)) << error;
  // {0, 1} and {0, 1, 2} both go to {0, 1}, giving 2, while {0} and {1} get one transaction each.
  // {2} has the status negBorder and stays at 0, although two transactions contain item 2.
  EXPECT_EQ(CountOf(*pt, {0, 1}), 2);
  EXPECT_EQ(CountOf(*pt, {0}), 1);
  EXPECT_EQ(CountOf(*pt, {1}), 1);
  EXPECT_EQ(CountOf(*pt, {2}), 0);
  delete pt;
}

// ---- experiments -----------------------------------------------------------

TEST(DeviationSizes, InitSizesFractions) {
  int sizes[10];
  InitSizes(sizes, 3, 1000000);
  EXPECT_EQ(sizes[0], 10000);
  EXPECT_EQ(sizes[1], 50000);
  EXPECT_EQ(sizes[2], 100000);
  InitSizes(sizes, 10, 1000);
  const int want[10] = {10, 50, 100, 200, 300, 400, 500, 600, 700, 800};
  for (int k = 0; k < 10; k++) EXPECT_EQ(sizes[k], want[k]) << k;
  for (int bad : {0, 11, -1}) {
    // Twelve elements, more than any count tried, so that even a write for count 11 would land
    // inside the array and be seen as a changed -5.
    int untouched[12];
    for (int& v : untouched) v = -5;
    InitSizes(untouched, bad, 1000);
    for (int v : untouched) EXPECT_EQ(v, -5) << bad;
  }
}

class DeviationExperiments : public testing::Test {};

TEST_F(DeviationExperiments, SamplesResultFileAndProgress) {
  SampleFilesLock lock;
  TempDir dir;
  mkdir(dir.File("devns").c_str(), 0777);
  const int kXacts = 2000;
  Xacts data = RandomXacts(77, kXacts, 8, 0.45);
  WriteXactFile(dir.File("d.blk0"), data);
  const DeviationMeasure measure = {RELATIVE, L_INF};
  std::ostringstream report;
  testing::internal::CaptureStdout();
  std::string error;
  EXPECT_TRUE(DeviationsFromSamples(dir.path().c_str(), 2, 2, 8, 0.3, kXacts,
                                    measure, &error, &report))
      << error;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string out = report.str();

  // The same run, drawn and measured independently.
  srandom(1);
  std::ostringstream file;
  std::vector<std::string> progress = {std::to_string(kXacts) + "\n"};
  const int sizes[2] = {20, 100};
  for (int size : sizes) {
    file << static_cast<double>(size) / kXacts << "\t" << size << "\t";
    double sum = 0;
    for (int j = 0; j < 2; j++) {
      // The order of the two draws matters, as swapping them would exchange the samples. RefSample
      // uses drand48, whose state is separate from that of random(), so sampling does not disturb
      // the sequence of seeds.
      int seed1 = static_cast<int>(random() % 10000);
      int seed2 = static_cast<int>(random() % 10000);
      const Xacts s1 = RefSample(data, size, seed1, kXacts);
      const Xacts s2 = RefSample(data, size, seed2, kXacts);
      // The sampler's line for each sample of the pair.
      for (const Xacts* sample : {&s1, &s2}) {
        std::ostringstream line;
        // The first number is how many transactions were kept. It varies around size, since each
        // transaction is kept or dropped by its own draw.
        line << "******** NumSampled ****** " << sample->size() << " : "
             << static_cast<double>(size) / kXacts << " : \n";
        progress.push_back(line.str());
      }
      // The threshold follows from the number of transactions kept, not from size, so the two
      // models of a pair can have different ones.
      RefModel m1 = MakeRefModel(s1, 8, 0.3);
      RefModel m2 = MakeRefModel(s2, 8, 0.3);
      double d = RefDeviation(m1, m2, measure);
      sum += d;
      file << d << " ";
      progress.push_back("Deviation for sample " + std::to_string(j) +
                         " of size " + std::to_string(size) + " = " + Fmt(d) +
                         "\n");
    }
    file << sum / 2 << "\n";
    progress.push_back("Average deviation for size " + std::to_string(size) +
                       " = " + Fmt(sum / 2) + "\n\n\n");
  }
  std::string name = dir.File("devns/devnsFromSamples.2000.0.300000.1.1");
  ASSERT_TRUE(FileExists(name));
  EXPECT_EQ(ReadFile(name), file.str());
  EXPECT_EQ(file.str().substr(0, 8), "0.01\t20\t");
  EXPECT_TRUE(InOrder(out, progress)) << out;
  EXPECT_EQ(out.substr(0, 5), "2000\n");
  // 2 sizes * 2 pairs * 2 samples = 8; the exact count rules out additional sampler lines.
  EXPECT_EQ(CountOf(out, "******** NumSampled ****** "), 8);
  // The sample files are removed after each pair.
  EXPECT_FALSE(FileExists(WorkDir() + "sampledFile1"));
  EXPECT_FALSE(FileExists(WorkDir() + "sampledFile2"));

  // A second run, with no stream, draws the same samples, writes the same
  // file and prints nothing.
  testing::internal::CaptureStdout();
  // The file can equal that of the first run only if the sequence of seeds starts again with each
  // call and the file is rewritten, not appended to.
  EXPECT_TRUE(DeviationsFromSamples(dir.path().c_str(), 2, 2, 8, 0.3, kXacts,
                                    measure, &error, nullptr))
      << error;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadFile(name), file.str());
}

TEST_F(DeviationExperiments, OneSamplePerSizeRepeatsItAsAverage) {
  SampleFilesLock lock;
  TempDir dir;
  mkdir(dir.File("devns").c_str(), 0777);
  WriteXactFile(dir.File("d.blk0"), RandomXacts(78, 1000, 6, 0.5));
  testing::internal::CaptureStdout();
  std::string error;
  EXPECT_TRUE(DeviationsFromSamples(dir.path().c_str(), 1, 1, 6, 0.25, 1000,
                                    {}, &error, nullptr))
      << error;
  testing::internal::GetCapturedStdout();
  std::string text =
      ReadFile(dir.File("devns/devnsFromSamples.1000.0.250000.0.0"));
  std::smatch m;
  // With one pair per size the line holds one deviation and then the average, caught by the two
  // groups. The groups refer to characters in text, which must therefore outlive m.
  ASSERT_TRUE(std::regex_match(text, m,
                               std::regex("0\\.01\t10\t([^ ]+) ([^ ]+)\n")))
      << text;
  EXPECT_EQ(m[1], m[2]);
}

TEST_F(DeviationExperiments, MissingResultsDirectoryIsReportedAndRunGoesOn) {
  SampleFilesLock lock;
  TempDir dir;  // no devns subdirectory
  WriteXactFile(dir.File("d.blk0"), RandomXacts(79, 1000, 6, 0.5));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string error;
  // A results file that cannot be opened costs only the file: the call still returns true, names
  // the path in a single line on standard error and prints the average to the report.
  EXPECT_TRUE(DeviationsFromSamples(dir.path().c_str(), 1, 1, 6, 0.25, 1000,
                                    {}, &error, &std::cout))
      << error;
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find(dir.File("devns/devnsFromSamples.1000.0.250000.0.0")),
            std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(out.find("Average deviation for size 10 = "), std::string::npos);
}

TEST(DeviationRefusals, BadCountsRefusedBeforeAnyOutput) {
  TempDir dir;
  std::string prefix = dir.path();
  struct Case {
    int numSizes, numSamplesPerSz;
    const char* report;
  } cases[] = {
      {0, 1, "deviations: number of sample sizes must be 1 to 10, not 0"},
      {11, 1, "deviations: number of sample sizes must be 1 to 10, not 11"},
      {1, 0, "deviations: number of samples per size must be at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string error;
    // Standard output serves as the report stream here, so the empty capture shows that no
    // progress line came before the refusal. The counts 0 and 11 lie just outside the accepted
    // range.
    EXPECT_FALSE(DeviationsFromSamples(prefix.c_str(), c.numSizes,
                                       c.numSamplesPerSz, 6, 0.25, 1000, {},
                                       &error, &std::cout));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error, c.report);
  }
}

TEST_F(DeviationExperiments, BetweenSetsAppendsOneRecordPerRun) {
  TempDir dir;
  mkdir(dir.File("devns").c_str(), 0777);
  Xacts x0 = RandomXacts(90, 150, 8, 0.45);
  Xacts x1 = RandomXacts(91, 140, 8, 0.45);
  WriteXactFile(dir.File("d.blk0"), x0);
  WriteXactFile(dir.File("d.blk1"), x1);
  double want = RefDeviation(MakeRefModel(x0, 8, 0.2),
                             MakeRefModel(x1, 8, 0.2), {ABSOLUTE, L1});
  std::string b0 = dir.File("d.blk0"), b1 = dir.File("d.blk1");
  std::string outs;
  // Both runs use one directory, and the second must add its record behind the first, not replace
  // it.
  for (int run = 0; run < 2; run++) {
    std::string error;
    outs += Reported([&](std::ostream* report) {
      EXPECT_TRUE(DeviationBetweenSets(dir.path().c_str(), 8, 0.2, 7, -1,
                                       {ABSOLUTE, L1}, &error, report))
          << error;
    });
  }
  EXPECT_TRUE(InOrder(outs, {b0 + "\n" + b1 + "\n", b0 + "\n" + b1 + "\n"}));
  // The paths become part of a regular expression, so their dots are escaped. A record has one
  // group, the deviation, so record + record yields m[1] for the first run and m[2] for the
  // second.
  std::string record = std::regex_replace(b0 + " " + b1 + " ",
                                          std::regex("[.]"), "\\.") +
                       "([^\n]+)\n" + kTimerLine + "\n\n";
  std::string text = ReadFile(dir.File("devns/deviations.actual"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex(record + record))) << text;
  EXPECT_EQ(m[1], Fmt(want));
  EXPECT_EQ(m[2], Fmt(want));
}

TEST_F(DeviationExperiments, BlockminerBuildPrintsGrowthMessages) {
  // Under item 0, the large pairs with 20, 40, ..., 440 share one bucket:
  // 22 nodes grow it.
  TempDir dir;
  mkdir(dir.File("devns").c_str(), 0777);
  Xacts x;
  for (int k = 1; k <= 22; k++) {
    // Each pair occurs twice among 44 transactions, and 0.05 * 44 = 2.2 is cut to 2, so all 22
    // pairs are large.
    x.push_back({0, 20 * k});
    x.push_back({0, 20 * k});
  }
  WriteXactFile(dir.File("d.blk0"), x);
  WriteXactFile(dir.File("d.blk1"), x);
  // The experiments of this build hand their report stream to their models.
  std::string error;
  std::string out = Reported([&](std::ostream* report) {
    EXPECT_TRUE(DeviationBetweenSets(dir.path().c_str(), 441, 0.05, 2, -1,
                                     {ABSOLUTE, L1}, &error, report))
        << error;
  });
  EXPECT_NE(out.find(" Growing the prefix node array "), std::string::npos)
      << out;
  // Without one the growth and the other lines are printed nowhere; the
  // record is written all the same.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(DeviationBetweenSets(dir.path().c_str(), 441, 0.05, 2, -1,
                                   {ABSOLUTE, L1}, &error, nullptr))
      << error;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::string record = std::regex_replace(
      dir.File("d.blk0") + " " + dir.File("d.blk1") + " ", std::regex("[.]"),
      "\\.");
  record += "0\n" + std::string(kTimerLine) + "\n\n";
  // The blocks hold the same data, so each run writes the deviation 0. The pattern is doubled
  // because the run with a report stream and the one without it each append a record.
  EXPECT_TRUE(std::regex_match(ReadFile(dir.File("devns/deviations.actual")),
                               std::regex(record + record)))
      << ReadFile(dir.File("devns/deviations.actual"));
}
