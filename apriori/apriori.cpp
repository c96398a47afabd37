#include "apriori.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <vector>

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

// Marks in used every item of the itemsets of size pass below node (whose
// itemsets have size level and share the items in path).
void MarkPassItems(const HashNode* node, int level, int pass,
                   std::vector<Item>& path, std::vector<char>& used) {
  for (int k = 0; k < node->h; k++) {
    const PrefixNodeArray* bucket = node->children[k];
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->numNodes; i++) {
      const PrefixNode& n = bucket->prefixNodes[i];
      if (level == pass) {
        for (Item x : path) used[x] = 1;
        used[n.item] = 1;
      } else if (n.child != nullptr) {
        path.push_back(n.item);
        MarkPassItems(n.child, level + 1, pass, path, used);
        path.pop_back();
      }
    }
  }
}

// The items that occur in some itemset of size pass: the candidates being
// counted.
std::vector<char> PassItems(const PrefixTree& tree) {
  std::vector<char> used(tree.NumItems() > 0 ? tree.NumItems() : 1, 0);
  std::vector<Item> path;
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& entry = tree.RootEntry(i);
    if (entry.child == nullptr) continue;
    path.assign(1, i);
    MarkPassItems(entry.child, 2, tree.returnPass(), path, used);
  }
  return used;
}

// One counting pass over the candidates of the tree's current pass. Only
// the items of some candidate are handed to the walk: the shorter
// transaction reaches the same candidates without trying, at every level,
// items that lead to none.
void CountPass(PrefixTree* tree, const char* fileName) {
  const std::vector<char> used = PassItems(*tree);
  const int pass = tree->returnPass();
  XactBuffer buffer;
  std::vector<Item> kept(used.size());
  Set xact(0);
  Set trimmed(0);
  int tid = 0;
  SetupXactScan(fileName, buffer.data());
  while (getNextXact(xact, tid, buffer.data()) != -1) {
    // The reader does not check that items are distinct, so room is made
    // for the whole transaction (this grows only past numItems items).
    if (kept.size() < static_cast<size_t>(xact.numItems))
      kept.resize(xact.numItems);
    int n = 0;
    for (int i = 0; i < xact.numItems; i++) {
      const Item x = xact.items[i];
      if (tree->HasItem(x) && used[x]) kept[n++] = x;
    }
    if (n < pass) continue;  // holds no candidate
    trimmed.newArr(n, kept.data());
    tree->incrementCounts(trimmed, 1, passLevelOnly, false, nullptr, -1);
    trimmed.Nullify();
  }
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
