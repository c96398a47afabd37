#include "apriori.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <iostream>
#include <memory>
#include <new>

#include "VerticalCount.h"
#include "trans_utils.h"

namespace {

// The item and pair counting of count1and2Itemsets; when vertical is given
// every transaction also goes into it.
int CountItemsAndPairs(const char* fileName, int* counts1, int* counts2,
                       int numItems, VerticalBuilder* vertical) {
  int numXacts = 0;
  const long n = numItems;
  XactScan scan(fileName);
  while (scan.Next()) {
    const Set& xact = scan.Xact();
    numXacts++;
    const int len = xact.numItems;
    const Item* items = xact.items;
    if (vertical != nullptr) vertical->Add(items, len);
    for (int i = 0; i < len; i++) {
      const Item x = items[i];
      const bool xInRange = x >= 0 && x < numItems;
      if (xInRange) counts1[x]++;
      // Every pair whose larger item is out of range is reported, also when
      // the smaller one is out of range too.
      for (int j = i + 1; j < len; j++) {
        const Item y = items[j];
        if (y >= numItems) {
          std::cout << numXacts << " " << i << " " << j << " , " << numItems
                    << " " << xact << "\n";
          continue;
        }
        if (xInRange && y > x) counts2[x * n + y]++;
      }
    }
  }
  return numXacts;
}

}  // namespace

int count1and2Itemsets(const char* fileName, int* counts1, int* counts2,
                       int numItems) {
  return CountItemsAndPairs(fileName, counts1, counts2, numItems, nullptr);
}

bool BuildVerticalForm(const char* fileName, int numItems, int minSupport,
                       VerticalForm* form) {
  VerticalBuilder builder(numItems);
  XactScan scan(fileName);
  while (scan.Next()) builder.Add(scan.Xact().items, scan.Xact().numItems);
  if (scan.Failed()) return false;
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

int apriori(PrefixTree** T, const VerticalForm& form) {
  int setLength = 2;
  for (;;) {
    int numNew = 0;
    T[2] = T[2]->join(numNew, candidateOnly);
    if (numNew == 0) return setLength;
    CountPassVertical(T[2], form);
    if (T[2]->pruneByCount(markNegBorder) == numNew) return setLength;
    setLength++;
  }
}

int apriori(PrefixTree** T, const char* fileName, int numItems) {
  VerticalForm form;
  // The tree's items may have been counted elsewhere: every item keeps its
  // set.
  if (!BuildVerticalForm(fileName, numItems, 0, &form)) return 2;
  return apriori(T, form);
}

int* NewPairCounts(int numItems, std::string* error) {
  const long n = numItems;
  // A length the allocator cannot even express makes new[] throw rather
  // than return null, so it is refused here.
  const bool tooLarge = n * n > static_cast<long>(PTRDIFF_MAX / sizeof(int));
  int* counts2 = tooLarge ? nullptr : new (std::nothrow) int[n * n]();
  if (counts2 == nullptr) {
    char what[200];
    std::snprintf(what, sizeof(what),
                  "cannot allocate the pair table of %d x %d counts "
                  "(%.0f bytes); is the number of items right?",
                  numItems, numItems,
                  static_cast<double>(n) * n * static_cast<double>(sizeof(int)));
    *error = what;
  }
  return counts2;
}

PrefixTree* BuildModel(const char* fileName, int numItems, double relSupport,
                       int h, int a, int b, bool lazy, int** pairCounts,
                       std::string* error) {
  // The pair table first: a num_items too large for it is refused before
  // the item counts are allocated and cleared.
  int* counts2 = NewPairCounts(numItems, error);
  if (counts2 == nullptr) return nullptr;
  std::unique_ptr<int[]> ownedCounts2(counts2);
  std::unique_ptr<int[]> counts1(new int[numItems > 0 ? numItems : 1]());
  VerticalBuilder vertical(numItems);
  int numXacts = CountItemsAndPairs(fileName, counts1.get(), counts2,
                                    numItems, &vertical);
  if (XactScanDamaged()) {
    *error = XactScanDamage();
    return nullptr;
  }
  if (XactScanOpenFailed())
    return ModelError(fileName, "cannot open the file", error);
  if (numXacts == 0)
    return ModelError(fileName, "holds no transaction to mine", error);
  if (static_cast<int>(relSupport * numXacts) < 1) {
    char what[160];
    std::snprintf(what, sizeof(what),
                  "minimum support %g of %d transactions gives a threshold "
                  "of 0; nothing would be pruned",
                  relSupport, numXacts);
    return ModelError(fileName, what, error);
  }
  ownedCounts2.release();
  int* rawCounts1 = counts1.release();
  PrefixTree* tree = new PrefixTree(numItems, rawCounts1, counts2, relSupport,
                                    numXacts, h, a, b, lazy, nullptr);
  delete[] rawCounts1;
  if (pairCounts != nullptr) {
    *pairCounts = counts2;
  } else {
    delete[] counts2;
  }
  VerticalForm form;
  vertical.Finish(&form, tree->returnMinSupport());
  PrefixTree* T[3] = {nullptr, nullptr, tree};
  apriori(T, form);
  return T[2];
}
