#include "apriori.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "trans_utils.h"

int count1and2Itemsets(const char* fileName, int* counts1, int* counts2,
                       int numItems) {
  int numXacts = 0;
  const long n = numItems;
  XactScan scan(fileName);
  while (scan.Next()) {
    const Set& xact = scan.Xact();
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
  return numXacts;
}

namespace {

// The candidates of a pass are the nodes at the pass level. Collects them
// with their itemsets (caller owns the sets).
void CollectLevel(HashNode* node, int level, int pass, ItemPath& path,
                  SetList& itemsets, std::vector<PrefixNode*>& nodes) {
  for (int k = 0; k < node->h; k++) {
    PrefixNodeArray* bucket = node->children[k];
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->numNodes; i++) {
      PrefixNode& n = bucket->prefixNodes[i];
      path.Put(level - 1, n.item);
      if (level == pass) {
        itemsets.Append(new Set(level, path.arr));
        nodes.push_back(&n);
      } else if (n.child != nullptr) {
        CollectLevel(n.child, level + 1, pass, path, itemsets, nodes);
      }
    }
  }
}

// The items of the candidates renumbered by ascending support (-1 for an
// item in no candidate). Paths that start with rare items branch less, so a
// transaction contains far fewer of the counting tree's prefixes.
std::vector<int> RankCandidateItems(const PrefixTree& tree,
                                    const SetList& itemsets) {
  const int numItems = tree.NumItems();
  std::vector<int> rank(numItems > 0 ? numItems : 1, -1);
  for (int c = 0; c < itemsets.num; c++)
    for (int k = 0; k < itemsets.its[c]->numItems; k++)
      rank[itemsets.its[c]->items[k]] = 0;
  std::vector<Item> order;
  for (int i = 0; i < numItems; i++)
    if (rank[i] == 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&tree](Item x, Item y) {
    return tree.RootEntry(x).count < tree.RootEntry(y).count;
  });
  for (size_t r = 0; r < order.size(); r++) rank[order[r]] = static_cast<int>(r);
  return rank;
}

// Rewrites items[0..n-1] through rank, dropping items without a rank, and
// sorts the result; returns its length.
int Recode(const Item* items, int n, const std::vector<int>& rank,
           int* out) {
  const int numItems = static_cast<int>(rank.size());
  int m = 0;
  for (int k = 0; k < n; k++) {
    const Item x = items[k];
    if (x < 0 || x >= numItems || rank[x] < 0) continue;
    int r = rank[x];
    int p = m++;
    while (p > 0 && out[p - 1] > r) {
      out[p] = out[p - 1];
      p--;
    }
    out[p] = r;
  }
  return m;
}

// Items held in the groups of equal transactions before they are counted.
const long kMaxGroupedItems = 8L << 20;

// Counts every group of equal transactions (items renumbered and sorted)
// into the counting tree at the pass level, weighted by its number of
// copies, and empties the groups.
void CountGroups(PrefixTree& counting,
                 std::unordered_map<std::string, int>& groups, int pass) {
  std::vector<Item> items;
  Set view(0);
  for (const auto& group : groups) {
    const int n = static_cast<int>(group.first.size() / sizeof(Item));
    items.resize(n);
    std::memcpy(items.data(), group.first.data(), group.first.size());
    view.newArr(n, items.data());
    // As the tree's own walk with passLevelOnly, but adding the weight.
    for (int i = 0; i <= n - pass; i++) {
      HashNode* child = counting.RootEntry(items[i]).child;
      if (child == nullptr) continue;
      view.suffix(i + 1);
      child->incrementCounts(view, 2, pass, group.second, passLevelOnly,
                             nullptr, false, nullptr, -1);
      view.suffix(-(i + 1));
    }
  }
  view.Nullify();
  groups.clear();
}

// One counting pass over the candidates of the tree's current pass. The
// walk over the whole tree would follow every large itemset of the
// transaction down to the pass level, also along paths that lead to no
// candidate. It runs instead over a tree that holds only the candidates and
// their prefixes, with items renumbered by ascending support and the
// transactions cut to the candidates' items, once per distinct transaction;
// the counts are carried back.
void CountPass(PrefixTree* tree, const char* fileName) {
  const int pass = tree->returnPass();
  SetList itemsets(1024);
  std::vector<PrefixNode*> nodes;
  ItemPath path;
  for (int i = 0; i < tree->NumItems(); i++) {
    PrefixNode& entry = tree->RootEntry(i);
    if (entry.child == nullptr) continue;
    path.Put(0, i);
    CollectLevel(entry.child, 2, pass, path, itemsets, nodes);
  }
  const std::vector<int> rank = RankCandidateItems(*tree, itemsets);
  for (int c = 0; c < itemsets.num; c++) {
    Set* s = itemsets.its[c];
    s->numItems = Recode(s->items, s->numItems, rank, s->items);
  }
  PrefixTree counting(tree->NumItems(), itemsets.its, itemsets.num,
                      tree->HashH(), tree->HashA(), tree->HashB());
  counting.SetPassLevel(pass);
  // Cut to the candidates' items, many transactions become equal: each
  // distinct one is walked once with the number of its copies. The groups
  // are walked whenever they hold many items, so memory stays bounded.
  std::unordered_map<std::string, int> groups;
  long groupedItems = 0;
  std::vector<Item> kept;
  XactScan scan(fileName);
  while (scan.Next()) {
    const Set& xact = scan.Xact();
    if (kept.size() < static_cast<size_t>(xact.numItems))
      kept.resize(xact.numItems);
    int n = Recode(xact.items, xact.numItems, rank, kept.data());
    if (n < pass) continue;  // holds no candidate
    groups[std::string(reinterpret_cast<const char*>(kept.data()),
                       sizeof(Item) * n)]++;
    groupedItems += n;
    if (groupedItems > kMaxGroupedItems) {
      CountGroups(counting, groups, pass);
      groupedItems = 0;
    }
  }
  CountGroups(counting, groups, pass);
  for (int c = 0; c < itemsets.num; c++)
    nodes[c]->count += counting.count(*itemsets.its[c]);
  itemsets.DeleteAll();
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
  // A length the allocator cannot even express makes new[] throw rather
  // than return null, so it is refused here.
  const bool tooLarge = n * n > static_cast<long>(PTRDIFF_MAX / sizeof(int));
  int* counts2 = tooLarge ? nullptr : new (std::nothrow) int[n * n]();
  if (counts2 == nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "cannot allocate the pair table of %d x %d counts "
                 "(%.0f bytes); is the number of items right?\n",
                 numItems, numItems,
                 static_cast<double>(n) * n * static_cast<double>(sizeof(int)));
    std::exit(1);
  }
  return counts2;
}

PrefixTree* BuildModel(const char* fileName, int numItems, double relSupport,
                       int h, int a, int b, bool lazy, int** pairCounts) {
  // The pair table first: a num_items too large for it is refused before
  // the item counts are allocated and cleared.
  int* counts2 = NewPairCounts(numItems);
  int* counts1 = new int[numItems > 0 ? numItems : 1]();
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
