#include "apriori.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "trans_utils.h"

int count1and2Itemsets(const char* fileName, int* counts1, int* counts2,
                       int numItems) {
  XactBuffer buffer;
  Set xact(0);
  int tid = 0;
  int numXacts = 0;
  const long n = numItems;
  SetupXactScan(fileName, buffer.data());
  while (getNextXact(xact, tid, buffer.data()) != -1) {
    numXacts++;
    const int len = xact.numItems;
    const Item* items = xact.items;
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
  xact.Nullify();
  return numXacts;
}

namespace {

// One counting pass over the candidates of the tree's current pass.
void CountPass(PrefixTree* tree, const char* fileName) {
  XactBuffer buffer;
  Set xact(0);
  int tid = 0;
  SetupXactScan(fileName, buffer.data());
  while (getNextXact(xact, tid, buffer.data()) != -1)
    tree->incrementCounts(xact, 1, passLevelOnly, false, nullptr, -1);
  xact.Nullify();
}

[[noreturn]] void ModelError(const char* fileName, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", fileName, what);
  std::exit(1);
}

}  // namespace

int apriori(PrefixTree** T, const char* fileName, int /*numItems*/) {
  int setLength = 2;
  for (;;) {
    int numNew = 0;
    T[2] = T[2]->join(numNew, candidateOnly);
    if (numNew == 0) return setLength;
    CountPass(T[2], fileName);
    if (T[2]->pruneByCount(markNegBorder) == numNew) return setLength;
    setLength++;
  }
}

int* NewPairCounts(int numItems) {
  const long n = numItems;
  int* counts2 = new (std::nothrow) int[n * n]();
  if (counts2 == nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "cannot allocate the pair table of %d x %d counts "
                 "(%ld bytes); is the number of items right?\n",
                 numItems, numItems, n * n * static_cast<long>(sizeof(int)));
    std::exit(1);
  }
  return counts2;
}

PrefixTree* BuildModel(const char* fileName, int numItems, double relSupport,
                       int h, int a, int b, bool lazy, int** pairCounts) {
  int* counts1 = new int[numItems > 0 ? numItems : 1]();
  int* counts2 = NewPairCounts(numItems);
  int numXacts = count1and2Itemsets(fileName, counts1, counts2, numItems);
  if (XactScanOpenFailed()) ModelError(fileName, "cannot open the file");
  if (numXacts == 0) ModelError(fileName, "holds no transaction to mine");
  if (static_cast<int>(relSupport * numXacts) < 1) {
    char what[160];
    std::snprintf(what, sizeof(what),
                  "minimum support %g of %d transactions gives a threshold "
                  "of 0; nothing would be pruned",
                  relSupport, numXacts);
    ModelError(fileName, what);
  }
  PrefixTree* tree = new PrefixTree(numItems, counts1, counts2, relSupport,
                                    numXacts, h, a, b, lazy, nullptr);
  delete[] counts1;
  if (pairCounts != nullptr) {
    *pairCounts = counts2;
  } else {
    delete[] counts2;
  }
  PrefixTree* T[3] = {nullptr, nullptr, tree};
  apriori(T, fileName, numItems);
  return T[2];
}
