// The older level-wise driver: small candidates are removed instead of kept
// as the negative border, so the finished tree holds only large itemsets.
#ifndef LEVELWISE_H
#define LEVELWISE_H

#include <iosfwd>
#include <string>

#include "PrefixTree.h"

// Completes T[2] over fileName with join(int&), incrementCounts(Set&) and
// pruneByCount(); puts " Number of new candidates <n>" on log (null: nothing
// is printed) after each join and returns the size of the longest large
// itemsets. A damaged file stops the driver after the pass that met it,
// before its prune: -1 is returned and *error receives the reader's report.
int levelwise(PrefixTree** T, const char* fileName, int numItems,
              std::string* error, std::ostream* log);

#endif  // LEVELWISE_H
