// The functions that scan transaction files hand the failure of their scan
// back to their caller, and a failure is that call's alone: after a damaged
// or a missing file, the next call on a good file gives the right result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PT_helpers.h"
#include "apriori.h"
#include "deviations.h"
#include "levelwise.h"
#include "minecmd.h"
#include "sampling.h"
#include "test_util.h"
#include "tidlist-colln.h"
#include "trans_utils.h"

namespace {

const int kItems = 8;
const int kXacts = 300;
const double kRelSupport = 0.1;
const int kThreshold = 30;  // kRelSupport x kXacts
const int kSampleSize = 40;
const int kSeed = 17;

// What one call gave: whether it succeeded, its message when not, and its
// result in a comparable form.
struct Outcome {
  bool ok = true;
  std::string error;
  std::string result;
};

// Every item and every pair of items, the itemsets the counting rows count.
std::vector<Itemset> ItemsAndPairs() {
  std::vector<Itemset> sets;
  for (int i = 0; i < kItems; i++) sets.push_back({i});
  for (int i = 0; i < kItems; i++)
    for (int j = i + 1; j < kItems; j++) sets.push_back({i, j});
  return sets;
}

std::string CountsText(const std::vector<int>& counts) {
  std::string text;
  for (int c : counts) text += std::to_string(c) + " ";
  return text;
}

std::string BruteCounts(const Xacts& xacts) {
  std::vector<int> counts;
  for (const Itemset& s : ItemsAndPairs()) counts.push_back(BruteCount(xacts, s));
  return CountsText(counts);
}

std::string ItemsetsText(const std::map<Itemset, int>& sets) {
  std::string text;
  for (const auto& kv : sets)
    text += Join(kv.first) + ":" + std::to_string(kv.second) + " ";
  return text;
}

// The frequent itemsets a tree holds at kThreshold.
std::string FrequentText(const PrefixTree& tree) {
  std::map<Itemset, int> frequent;
  for (const auto& kv : TreeItemsets(tree))
    if (kv.second.count >= kThreshold && kv.second.status != negBorder &&
        kv.second.status != small)
      frequent[kv.first] = kv.second.count;
  return ItemsetsText(frequent);
}

std::string WordsText(const std::vector<int>& words) {
  return CountsText(words);
}

// Sets of the counting rows, owned.
class CountedSets {
 public:
  CountedSets() {
    for (const Itemset& s : ItemsAndPairs())
      sets_.emplace_back(new Set(static_cast<int>(s.size()), s.data()));
    for (auto& s : sets_) raw_.push_back(s.get());
  }
  Set** data() { return raw_.data(); }
  int size() const { return static_cast<int>(raw_.size()); }
  // The pairs only, for the trees (which hold items as root entries).
  std::vector<Set*> Pairs() const {
    return std::vector<Set*>(raw_.begin() + kItems, raw_.end());
  }

 private:
  std::vector<std::unique_ptr<Set>> sets_;
  std::vector<Set*> raw_;
};

// Counts of ItemsAndPairs as a tree holds them.
std::string TreeCounts(const PrefixTree& tree) {
  std::vector<int> counts;
  for (const Itemset& s : ItemsAndPairs()) counts.push_back(CountOf(tree, s));
  return CountsText(counts);
}

// The tree of large items and pairs of file, as the callers of apriori and
// levelwise build it.
PrefixTree* PairTree(const std::string& file) {
  std::vector<int> c1(kItems, 0), c2(kItems * kItems, 0);
  std::string error;
  const int n =
      count1and2Itemsets(file.c_str(), c1.data(), c2.data(), kItems, &error);
  EXPECT_EQ(n, kXacts) << error;
  return new PrefixTree(kItems, c1.data(), c2.data(), kRelSupport, n, 20, 1, 0,
                        false, nullptr);
}

// The sample with replacement that seed kSeed draws from xacts (one
// sample of kSampleSize offsets): each sorted offset takes the record after
// the one holding it; the sample ends at an offset in the last record.
std::string SampleWithReplacement(const Xacts& xacts, long fileSize) {
  srandom(kSeed);
  std::vector<long> offsets(kSampleSize);
  for (long& o : offsets) o = (random() % fileSize) & ~3L;
  std::sort(offsets.begin(), offsets.end());
  std::vector<long> starts;
  long at = 0;
  for (const Itemset& t : xacts) {
    starts.push_back(at);
    at += 4 * (3 + static_cast<long>(t.size()));
  }
  std::vector<int> words;
  int id = 0;
  for (long o : offsets) {
    size_t holder =
        std::upper_bound(starts.begin(), starts.end(), o) - starts.begin() - 1;
    if (holder + 1 >= xacts.size()) break;
    const Itemset& t = xacts[holder + 1];
    words.push_back(id++);
    words.push_back(static_cast<int>(t.size()));
    words.insert(words.end(), t.begin(), t.end());
    words.push_back(-1);
  }
  return WordsText(words);
}

// One function that scans: run(file) calls it; on a missing file it gives
// missingError, or reads the file as empty when that is "".
struct Row {
  const char* name;
  std::function<Outcome(const std::string& file)> run;
  std::string expected;  // run on the good file
  std::string missingError;
};

class ScanFailures : public testing::Test {
 protected:
  void SetUp() override {
    // Transaction t holds item i when bit i of t is set: an itemset of k
    // items is in about kXacts / 2^k of them, so the frequent itemsets reach
    // three items and the passes count four.
    for (int t = 0; t < kXacts; t++) {
      Itemset items;
      for (int i = 0; i < kItems; i++)
        if ((t >> i) & 1) items.push_back(i);
      xacts.push_back(items);
    }
    good = dir.File("good");
    damaged = dir.File("damaged");
    missing = dir.File("absent");
    sample = dir.File("sample");
    WriteXactFile(good, xacts);
    // A whole record, then a negative count at byte 20.
    WriteWords(damaged, {0, 2, 1, 3, -1, 1, -3, 7, -1});
    report = damaged + ": damaged transaction file at byte 20: "
                       "negative item count";
  }

  std::vector<Row> Rows();

  TempDir dir;
  Xacts xacts;
  std::string good, damaged, missing, sample, report;
};

std::vector<Row> ScanFailures::Rows() {
  const std::string counts = BruteCounts(xacts);
  const std::string frequent = ItemsetsText(ReferenceMine(xacts, kThreshold));
  std::vector<int> itemCounts;
  for (int i = 0; i < kItems; i++) itemCounts.push_back(BruteCount(xacts, {i}));
  const std::string items = CountsText(itemCounts);
  const std::string sampleFile = sample;
  return {
      {"count1and2Itemsets",
       [](const std::string& file) {
         Outcome o;
         std::vector<int> c1(kItems, 0), c2(kItems * kItems, 0);
         const int n = count1and2Itemsets(file.c_str(), c1.data(), c2.data(),
                                          kItems, &o.error);
         o.ok = n >= 0;
         std::vector<int> got(c1);
         for (int i = 0; i < kItems; i++)
           for (int j = i + 1; j < kItems; j++) got.push_back(c2[i * kItems + j]);
         o.result = CountsText(got);
         return o;
       },
       counts, ""},
      {"BuildVerticalForm",
       [](const std::string& file) {
         Outcome o;
         VerticalForm form;
         o.ok = BuildVerticalForm(file.c_str(), kItems, 0, &form, &o.error);
         std::vector<int> got;
         for (const Itemset& s : ItemsAndPairs()) {
           const bool held = form.HasItem(s[0]) && form.HasItem(s.back());
           got.push_back(!held ? 0
                         : s.size() == 1
                             ? form.Of(s[0]).Count()
                             : IntersectCount(form.Of(s[0]), form.Of(s[1])));
         }
         o.result = CountsText(got);
         return o;
       },
       counts, ""},
      {"apriori over a file",
       [this](const std::string& file) {
         Outcome o;
         PrefixTree* T[3] = {nullptr, nullptr, PairTree(good)};
         o.ok = apriori(T, file.c_str(), kItems, &o.error) >= 2;
         o.result = FrequentText(*T[2]);
         delete T[2];
         return o;
       },
       frequent, ""},
      {"levelwise",
       [this](const std::string& file) {
         Outcome o;
         PrefixTree* T[3] = {nullptr, nullptr, PairTree(good)};
         o.ok = levelwise(T, file.c_str(), kItems, &o.error, nullptr) >= 2;
         o.result = FrequentText(*T[2]);
         delete T[2];
         return o;
       },
       frequent, ""},
      {"BuildModel",
       [](const std::string& file) {
         Outcome o;
         std::unique_ptr<PrefixTree> tree(BuildModel(file.c_str(), kItems,
                                                     kRelSupport, 20, 1, 0,
                                                     false, nullptr, &o.error));
         o.ok = tree != nullptr;
         if (o.ok) o.result = FrequentText(*tree);
         return o;
       },
       frequent, missing + ": cannot open the file"},
      {"driverApriori",
       [](const std::string& file) {
         Outcome o;
         char* name = new char[file.size() + 1];
         file.copy(name, file.size());
         name[file.size()] = '\0';
         VerticalForm form;
         PrefixTree* T[3] = {nullptr, nullptr,
                             driverApriori(name, kItems, kThreshold, &form,
                                           &o.error)};
         o.ok = T[2] != nullptr;
         if (!o.ok) return o;
         apriori(T, form);
         o.result = FrequentText(*T[2]);
         delete T[2];
         return o;
       },
       frequent, ""},
      {"PrefixTree::CountItemsets",
       [](const std::string& file) {
         Outcome o;
         CountedSets sets;
         std::vector<Set*> pairs = sets.Pairs();
         PrefixTree tree(kItems, pairs.data(), static_cast<int>(pairs.size()),
                         20, 1, 0);
         o.ok = tree.CountItemsets(file.c_str(), &o.error);
         o.result = TreeCounts(tree);
         return o;
       },
       counts, ""},
      {"TIDListColln::CountUsingPT",
       [this](const std::string& file) {
         Outcome o;
         CountedSets sets;
         std::vector<Set*> pairs = sets.Pairs();
         PrefixTree tree(kItems, pairs.data(), static_cast<int>(pairs.size()),
                         20, 1, 0);
         std::vector<int> bufSizes(kItems, 1);
         // A block that keeps no vertical form: it rescans its file.
         TIDListColln blk(kItems, 0, dir.path().c_str(), bufSizes.data(),
                          false, file.c_str(), &o.error);
         o.ok = blk.CountUsingPT(&tree, &o.error);
         o.result = TreeCounts(tree);
         return o;
       },
       counts, ""},
      {"deviations' CountItemsets",
       [](const std::string& file) {
         Outcome o;
         CountedSets sets;
         std::vector<int> got(sets.size(), 0);
         o.ok = CountItemsets(sets.data(), got.data(), sets.size(), kItems,
                              file.c_str(), &o.error);
         o.result = CountsText(got);
         return o;
       },
       counts, ""},
      {"ScanDataFileToCount",
       [](const std::string& file) {
         Outcome o;
         // Items alone: each transaction counts towards every item it holds.
         std::unique_ptr<PrefixTree> tree(TreeOf(kItems, 20, {}, 1));
         o.ok = ScanDataFileToCount(file.c_str(), tree.get(), &o.error);
         std::vector<int> got;
         for (int i = 0; i < kItems; i++) got.push_back(CountOf(*tree, {i}));
         o.result = CountsText(got);
         return o;
       },
       items, ""},
      {"SampleDataFileWithoutRepl",
       [sampleFile](const std::string& file) {
         Outcome o;
         // Every transaction kept: the sample is the file.
         o.ok = SampleDataFileWithoutRepl(file.c_str(), sampleFile.c_str(),
                                          kXacts, kSeed, kXacts, &o.error,
                                          nullptr) >= 0;
         o.result = WordsText(ReadWords(sampleFile));
         return o;
       },
       WordsText(ReadWords(good)), ""},
      {"SampleDataFileWithRepl",
       [sampleFile](const std::string& file) {
         Outcome o;
         testing::internal::CaptureStderr();
         o.ok = SampleDataFileWithRepl(file.c_str(), sampleFile.c_str(),
                                       kSampleSize, 1, kSeed, &o.error);
         testing::internal::GetCapturedStderr();
         o.result = WordsText(ReadWords(sampleFile));
         return o;
       },
       SampleWithReplacement(xacts, static_cast<long>(ReadWords(good).size()) * 4),
       ""},
  };
}

TEST_F(ScanFailures, NextCallOnAGoodFileGivesTheRightResult) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Outcome first = row.run(damaged);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.error, report);

    Outcome absent = row.run(missing);
    EXPECT_EQ(absent.ok, row.missingError.empty()) << absent.error;
    if (!row.missingError.empty()) {
      EXPECT_EQ(absent.error, row.missingError);
    }

    Outcome after = row.run(good);
    EXPECT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(after.result, row.expected);
  }
}

}  // namespace
