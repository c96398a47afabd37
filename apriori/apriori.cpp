#include "apriori.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ostream>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "DepthFirst.h"
#include "VerticalCount.h"
#include "trans_utils.h"
#include "support.h"

namespace {

// Whether the items increase strictly and are all in range: then every
// pair of positions p < q is the pair {items[p], items[q]} in order.
bool Ordered(const Item* items, int len, int numItems) {
  for (int p = 0; p < len; p++) {
    if (items[p] < 0 || items[p] >= numItems) return false;
    if (p > 0 && items[p] <= items[p - 1]) return false;
  }
  return true;
}

}  // namespace

void AddPairs(const Item* items, int len, int numItems, PairCounts* pairs) {
  if (Ordered(items, len, numItems)) {
    pairs->CountXact(items, len);
    return;
  }
  for (int p = 0; p < len; p++) {
    const Item x = items[p];
    if (x < 0 || x >= numItems) continue;
    for (int q = p + 1; q < len; q++) {
      const Item y = items[q];
      if (y > x && y < numItems) pairs->Add(x, y);
    }
  }
}

namespace {

// The item and pair counting of count1and2Itemsets over scan (pairs into
// counts2, or into pairs when given, or not at all); when vertical is given
// every transaction also goes into it. The caller asks the scan whether it
// read the whole file.
int CountItemsAndPairs(XactScan& scan, int* counts1, int* counts2,
                       PairCounts* pairs, int numItems,
                       VerticalBuilder* vertical) {
  int numXacts = 0;
  const long n = numItems;
  while (scan.Next()) {
    const Set& xact = scan.Xact();
    numXacts++;
    const int len = xact.numItems;
    const Item* items = xact.items;
    if (vertical != nullptr) vertical->Add(items, len);
    for (int i = 0; i < len; i++)
      if (items[i] >= 0 && items[i] < numItems) counts1[items[i]]++;
    if (pairs != nullptr) AddPairs(items, len, numItems, pairs);
    if (counts2 == nullptr) continue;
    for (int i = 0; i < len; i++) {
      const Item x = items[i];
      if (x < 0 || x >= numItems) continue;
      for (int j = i + 1; j < len; j++) {
        const Item y = items[j];
        if (y > x && y < numItems) counts2[x * n + y]++;
      }
    }
  }
  return numXacts;
}

}  // namespace

bool CountFrequentPairs(const char* fileName, int numItems, PairCounts* pairs,
                        std::string* error, StopPoll* poll) {
  XactScan scan(fileName);
  while (scan.Next()) {
    if (poll != nullptr && poll->Tick()) {
      *error = kInterrupted;
      return false;
    }
    AddPairs(scan.Xact().items, scan.Xact().numItems, numItems, pairs);
  }
  if (!scan.Failed()) return true;
  *error = scan.Error();
  return false;
}

int count1and2Itemsets(const char* fileName, int* counts1, int* counts2,
                       int numItems, std::string* error) {
  XactScan scan(fileName);
  const int numXacts = CountItemsAndPairs(scan, counts1, counts2, nullptr,
                                          numItems, nullptr);
  if (!scan.Failed()) return numXacts;
  *error = scan.Error();
  return -1;
}

bool BuildVerticalForm(const char* fileName, int numItems, int minSupport,
                       VerticalForm* form, std::string* error) {
  VerticalBuilder builder(numItems);
  XactScan scan(fileName);
  while (scan.Next()) builder.Add(scan.Xact().items, scan.Xact().numItems);
  if (scan.Failed()) {
    *error = scan.Error();
    return false;
  }
  builder.Finish(form, minSupport);
  return true;
}

namespace {

PrefixTree* ModelError(const char* fileName, const char* what,
                       std::string* error) {
  *error = std::string(fileName) + ": " + what;
  return nullptr;
}

}  // namespace

namespace {

// The level-wise passes of apriori: join, count, prune until no candidate
// is formed or every new one is pruned. Returns the longest large itemsets'
// size, or -1 once poll (null: never; only for a group of one) said stop.
// No candidate longer than maxLength (0: no limit) is formed.
int LevelwisePasses(PrefixTree** T, const VerticalForm& form,
                    RankGroup& group, StopPoll* poll, int maxLength = 0) {
  int setLength = 2;
  for (;;) {
    if (poll != nullptr && poll->Ask()) return -1;
    if (maxLength > 0 && setLength >= maxLength) return setLength;
    int numNew = 0;
    T[2] = T[2]->join(numNew, candidateOnly, poll);
    if (poll != nullptr && poll->Stopped()) return -1;
    if (numNew == 0) return setLength;
    if (group.Shared())
      CountPassShared(T[2], form, group);
    else
      CountPassVertical(T[2], form, poll);
    if (poll != nullptr && poll->Stopped()) return -1;
    if (T[2]->PrunePassByCount() == numNew) return setLength;
    setLength++;
  }
}

// The model the passes give: found depth-first where that search builds
// the tree (one process, a fresh tree whose buckets cannot grow), else by
// the passes.
int ModelPasses(PrefixTree** T, const VerticalForm& form, RankGroup& group,
                StopPoll* poll, MaximalMarks* marks = nullptr) {
  if (!group.Shared()) {
    const int longest = CompleteModelDepthFirst(T[2], form, poll, marks);
    if (longest != kNotDepthFirst) return longest;
  }
  return LevelwisePasses(T, form, group, poll);
}

}  // namespace

int apriori(PrefixTree** T, const VerticalForm& form) {
  RankGroup alone;
  return apriori(T, form, alone);
}

int AprioriByLevels(PrefixTree** T, const VerticalForm& form) {
  RankGroup alone;
  return LevelwisePasses(T, form, alone, nullptr);
}

int apriori(PrefixTree** T, const VerticalForm& form, const StopCheck* stop,
            std::string* error) {
  RankGroup alone;
  StopPoll poll(stop);
  const int setLength =
      ModelPasses(T, form, alone, stop != nullptr ? &poll : nullptr);
  if (setLength < 0) *error = kInterrupted;
  return setLength;
}

int AprioriUpTo(PrefixTree** T, const VerticalForm& form, int maxLength,
                const StopCheck* stop, std::string* error) {
  RankGroup alone;
  StopPoll poll(stop);
  const int setLength = LevelwisePasses(
      T, form, alone, stop != nullptr ? &poll : nullptr, maxLength);
  if (setLength < 0) *error = kInterrupted;
  return setLength;
}

void CountPassShared(PrefixTree* tree, const VerticalForm& form,
                     RankGroup& group) {
  if (!group.Shared()) {
    CountPassVertical(tree, form);
    return;
  }
  // This process's share is what its walk adds; the shares are summed and
  // added to the counts every process held alike.
  const int level = tree->returnPass();
  std::vector<int> before, counts;
  LevelCounts(tree, level, &before);
  CountPassVertical(tree, form);
  LevelCounts(tree, level, &counts);
  for (size_t k = 0; k < counts.size(); k++) counts[k] -= before[k];
  group.Sum(counts.data(), counts.size());
  for (size_t k = 0; k < counts.size(); k++) counts[k] += before[k];
  SetLevelCounts(tree, level, counts);
}

int apriori(PrefixTree** T, const VerticalForm& form, RankGroup& group) {
  return ModelPasses(T, form, group, nullptr);
}

void ForEachSummedPair(const std::vector<PairEntry>& occurring, int numItems,
                       RankGroup& group,
                       const std::function<void(int, int, int)>& apply) {
  if (!group.Shared()) {
    for (const PairEntry& p : occurring) apply(p.i, p.j, p.count);
    return;
  }
  // (Each process's share is capped so that the sum fits an int; either
  // way is exact.)
  int total = static_cast<int>(std::min<size_t>(
      occurring.size(), static_cast<size_t>(INT_MAX / group.Size())));
  group.Sum(&total, 1);
  const size_t n = static_cast<size_t>(numItems);
  const size_t numPairs = n > 1 ? n * (n - 1) / 2 : 0;
  if (3 * static_cast<size_t>(total) >= numPairs) {
    // Row i holds the pairs (i, j), j > i, after the rows before it.
    auto at = [n](size_t i, size_t j) {
      return i * (2 * n - i - 1) / 2 + (j - i - 1);
    };
    std::vector<int> triangle(numPairs, 0);
    for (const PairEntry& p : occurring) triangle[at(p.i, p.j)] = p.count;
    group.Sum(triangle.data(), triangle.size());
    size_t k = 0;
    for (int i = 0; i < numItems; i++)
      for (int j = i + 1; j < numItems; j++, k++)
        if (triangle[k] != 0) apply(i, j, triangle[k]);
    return;
  }
  std::vector<int> triples;
  triples.reserve(3 * occurring.size());
  for (const PairEntry& p : occurring) {
    triples.push_back(p.i);
    triples.push_back(p.j);
    triples.push_back(p.count);
  }
  group.Gather(&triples);
  for (size_t k = 0; k + 2 < triples.size(); k += 3)
    apply(triples[k], triples[k + 1], triples[k + 2]);
}

void SumPairCounts(PairCounts* pairs, RankGroup& group) {
  if (!group.Shared()) return;
  // The summed counts replace this process's own, which are part of them.
  const std::vector<PairEntry> own = pairs->AtLeast(1);
  pairs->ClearCounts();
  ForEachSummedPair(own, pairs->NumItems(), group,
                    [pairs](int i, int j, int count) {
                      pairs->AddCount(i, j, count);
                    });
}

int apriori(PrefixTree** T, const char* fileName, int numItems,
            std::string* error) {
  VerticalForm form;
  // The tree's items may have been counted elsewhere: every item keeps its
  // set.
  if (!BuildVerticalForm(fileName, numItems, 0, &form, error)) return -1;
  return apriori(T, form);
}

bool ItemTablesFit(int numItems, std::string* error) {
  const double bytes = static_cast<double>(numItems) * kBytesPerItem;
  // Compared with the memory the machine has (not probed: a probe of that
  // size aborts under some allocators instead of failing).
  struct sysinfo info;
  const double total =
      sysinfo(&info) == 0
          ? (static_cast<double>(info.totalram) + info.totalswap) * info.mem_unit
          : static_cast<double>(PTRDIFF_MAX);
  if (bytes <= total && bytes <= static_cast<double>(PTRDIFF_MAX)) return true;
  char what[200];
  std::snprintf(what, sizeof(what),
                "cannot allocate the tables of %d items (%.0f bytes); is the "
                "number of items right?",
                numItems, bytes);
  *error = what;
  return false;
}

std::string PairCountsRefusal(const PairCounts& pairs) {
  char what[200];
  std::snprintf(what, sizeof(what),
                "cannot allocate the pair counts (%.0f bytes)",
                static_cast<double>(pairs.WantedBytes()));
  return what;
}

PrefixTree* BuildModel(const char* fileName, int numItems, double relSupport,
                       int h, int a, int b, bool lazy, PairCounts* pairCounts,
                       std::string* error, std::ostream* growthLog,
                       MaximalMarks* marks) {
  RankGroup alone;
  return BuildSharedModel(fileName, true, numItems, relSupport, h, a, b, lazy,
                          pairCounts, alone, error, nullptr, growthLog, marks);
}

namespace {

// What the first scan of a model's transactions fills: the item counts, the
// pairs (when kept), the vertical form, and the number of transactions;
// false with the message when the transactions cannot be read.
using FirstScan = std::function<bool(int* counts1, PairCounts* pairs,
                                     VerticalBuilder* vertical, int* numXacts,
                                     std::string* error)>;

// BuildSharedModel over the transactions firstScan gives, named name in
// the messages. The pairs of the frequent items are counted in a second
// scan of the file name when the caller keeps no pair counts.
PrefixTree* SharedModelOf(const char* fileName, bool holds,
                          const FirstScan& firstScan, int numItems,
                          double relSupport, int h, int a, int b, bool lazy,
                          PairCounts* pairCounts, RankGroup& group,
                          std::string* error, bool* alike,
                          std::ostream* growthLog, MaximalMarks* marks) {
  if (alike != nullptr) *alike = false;
  if (marks != nullptr) marks->found = false;
  // A num_items too large for the item tables is refused before anything
  // is allocated and cleared.
  if (!ItemTablesFit(numItems, error)) return nullptr;
  std::unique_ptr<int[]> counts1(new int[numItems > 0 ? numItems : 1]());
  VerticalBuilder vertical(numItems);
  // Every pair when the caller keeps the counts (any pair may become
  // frequent later); otherwise only those of the frequent items, counted in
  // a second scan once the items are known.
  PairCounts every(pairCounts != nullptr ? numItems : 0);
  int numXacts = 0;
  if (holds) {
    try {
      if (!firstScan(counts1.get(), pairCounts != nullptr ? &every : nullptr,
                     &vertical, &numXacts, error))
        return nullptr;
    } catch (const std::bad_alloc&) {
      return ModelError(fileName, PairCountsRefusal(every).c_str(), error);
    }
  }
  if (group.Shared()) {
    group.Sum(counts1.get(), static_cast<size_t>(numItems));
    group.Sum(&numXacts, 1);
    if (pairCounts != nullptr) SumPairCounts(&every, group);
  }
  // From here on the refusals concern the group's totals.
  if (alike != nullptr) *alike = true;
  if (numXacts == 0)
    return ModelError(fileName, "holds no transaction to mine", error);
  const int minSupport = CountAtSupport(relSupport, numXacts);
  if (minSupport < 1) {
    char what[160];
    std::snprintf(what, sizeof(what),
                  "minimum support %g of %d transactions gives a threshold "
                  "of 0; nothing would be pruned",
                  relSupport, numXacts);
    return ModelError(fileName, what, error);
  }
  if (alike != nullptr) *alike = false;
  PairCounts frequentPairs;
  if (pairCounts == nullptr) {
    std::vector<bool> frequent(numItems);
    for (int i = 0; i < numItems; i++) frequent[i] = counts1[i] >= minSupport;
    bool whole = true;
    try {
      frequentPairs = PairCounts(numItems, frequent);
      if (holds)
        whole = CountFrequentPairs(fileName, numItems, &frequentPairs, error);
    } catch (const std::bad_alloc&) {
      return ModelError(fileName, PairCountsRefusal(frequentPairs).c_str(),
                        error);
    }
    if (!whole) return nullptr;
    SumPairCounts(&frequentPairs, group);
  }
  PairCounts& counts2 = pairCounts != nullptr ? every : frequentPairs;
  PrefixTree* tree = new PrefixTree(numItems, counts1.get(), counts2,
                                    relSupport, numXacts, h, a, b, lazy,
                                    nullptr, growthLog);
  counts1.reset();
  if (pairCounts != nullptr) *pairCounts = std::move(every);
  VerticalForm form;
  // An item's sets are dropped below the threshold only where this
  // process's count is its whole count: in a group, an item rare here may
  // be frequent over every process's transactions.
  vertical.Finish(&form, group.Shared() ? 0 : tree->returnMinSupport());
  PrefixTree* T[3] = {nullptr, nullptr, tree};
  ModelPasses(T, form, group, nullptr, marks);
  return T[2];
}

}  // namespace

PrefixTree* BuildSharedModel(const char* fileName, bool holds, int numItems,
                             double relSupport, int h, int a, int b,
                             bool lazy, PairCounts* pairCounts,
                             RankGroup& group, std::string* error,
                             bool* alike, std::ostream* growthLog,
                             MaximalMarks* marks) {
  const FirstScan scanFile = [&](int* counts1, PairCounts* pairs,
                                 VerticalBuilder* vertical, int* numXacts,
                                 std::string* err) {
    XactScan scan(fileName);
    *numXacts =
        CountItemsAndPairs(scan, counts1, nullptr, pairs, numItems, vertical);
    if (scan.Failed()) {
      *err = scan.Error();
      return false;
    }
    if (scan.CannotOpen()) {
      ModelError(fileName, "cannot open the file", err);
      return false;
    }
    return true;
  };
  return SharedModelOf(fileName, holds, scanFile, numItems, relSupport, h, a,
                       b, lazy, pairCounts, group, error, alike, growthLog,
                       marks);
}

PrefixTree* BuildSharedModelOfForms(const char* name,
                                    const std::vector<const VerticalForm*>& forms,
                                    int numItems, double relSupport, int h,
                                    int a, int b, bool lazy,
                                    PairCounts* pairCounts, RankGroup& group,
                                    std::string* error,
                                    std::ostream* growthLog) {
  const FirstScan scanForms = [&](int* counts1, PairCounts* pairs,
                                  VerticalBuilder* vertical, int* numXacts,
                                  std::string*) {
    std::vector<size_t> starts;
    std::vector<Item> items;
    for (const VerticalForm* form : forms) {
      form->Transactions(&starts, &items);
      for (size_t t = 0; t + 1 < starts.size(); t++) {
        const Item* xact = items.data() + starts[t];
        const int len = static_cast<int>(starts[t + 1] - starts[t]);
        vertical->Add(xact, len);
        for (int k = 0; k < len; k++) counts1[xact[k]]++;
        if (pairs != nullptr) AddPairs(xact, len, numItems, pairs);
        (*numXacts)++;
      }
    }
    return true;
  };
  return SharedModelOf(name, true, scanForms, numItems, relSupport, h, a, b,
                       lazy, pairCounts, group, error, nullptr, growthLog,
                       nullptr);
}
