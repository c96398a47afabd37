/*
 * Grows the tree by one itemset size per round: join adds candidates, a full scan counts them, and
 * pruning removes those below minSupport. The order matters, because pruning judges candidates by
 * the counts that the scan has just added.
 */
#include "levelwise.h"

#include <ostream>

#include "trans_utils.h"

PrefixTree* PrefixTree::join(int& numNew) {
  return join(numNew, candidateOnly);
}

int PrefixTree::incrementCounts(Set& transaction) {
  return incrementCounts(transaction, 1, passLevelOnly, false, nullptr, -1);
}

int PrefixNodeArray::pruneByCount(int support, bool& allPruned) {
  return pruneByCount(prune, support, allPruned);
}

int HashNode::pruneByCount(int support, bool& allPruned) {
  return pruneByCount(prune, support, allPruned);
}

int PrefixTree::pruneByCount() {
  int result = 0;
  for (int i = 0; i < numItems; i++) {
    PrefixNode& entry = root[i];
    if (entry.count < minSupport) continue;  // keeps its status
    entry.status = candidate;
    if (entry.child == nullptr) continue;
    bool allPruned = false;
    result += entry.child->pruneByCount(minSupport, allPruned);
    // Clearing the pointer keeps later passes from descending into the deleted array.
    if (allPruned) {
      delete entry.child;
      entry.child = nullptr;
    }
  }
  return result;
}

int levelwise(PrefixTree** T, const char* fileName, int /*numItems*/,
              std::string* error, std::ostream* log) {
  int setLength = 2;
  for (;;) {
    int numNew = 0;
    T[2] = T[2]->join(numNew);
    if (log != nullptr) *log << " Number of new candidates " << numNew << "\n";
    if (numNew == 0) return setLength;
    XactScan scan(fileName);
    while (scan.Next()) T[2]->incrementCounts(scan.Xact());
    // Checked before the prune, since partial counts could remove itemsets that are large.
    if (scan.Failed()) {
      *error = scan.Error();
      return -1;
    }
    // If the first join adds 5 candidates and all 5 are pruned, the result stays 2.
    if (T[2]->pruneByCount() == numNew) return setLength;
    setLength++;
  }
}
