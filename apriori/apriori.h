// Level-wise mining on the prefix tree: the item-and-pair counting pass, the
// level-wise driver, and the guarded construction of a model of one file.
#ifndef APRIORI_H
#define APRIORI_H

#include <string>

#include "PrefixTree.h"
#include "Vertical.h"

// Adds the item and pair counts of every transaction of fileName to counts1
// (numItems ints) and counts2 (numItems x numItems ints, pair {x, y}, x < y,
// at x * numItems + y) and returns the number of transactions. A pair whose
// larger item is not below numItems is reported on standard output and not
// counted. A damaged file ends the count where the damage is: the counts so
// far are kept and XactScanDamaged() / XactScanDamage() report it.
int count1and2Itemsets(const char* fileName, int* counts1, int* counts2,
                       int numItems);

// Completes T[2] to every large itemset of fileName, one level per pass, and
// returns the size of the longest large itemsets (at least 2). The file is
// read once, into its vertical form. When the file is damaged T is left as
// it was, 2 is returned and XactScanDamaged() / XactScanDamage() report it.
int apriori(PrefixTree** T, const char* fileName, int numItems);
// As above over the vertical form of the transactions T[2] was counted on:
// each pass counts its candidates by intersecting their items' sets.
int apriori(PrefixTree** T, const VerticalForm& form);

// Reads fileName into *form. Items in fewer than minSupport transactions
// get an empty set. False, with *form untouched, when the file is damaged:
// XactScanDamage() holds the report.
bool BuildVerticalForm(const char* fileName, int numItems, int minSupport,
                       VerticalForm* form);

// Allocates the zeroed pair table of numItems x numItems ints (caller owns
// it). When the allocation cannot be made: null, with the message in *error.
int* NewPairCounts(int numItems, std::string* error);

// The model of fileName at relative support relSupport: counts items and
// pairs, builds the tree and runs apriori. A pair table that cannot be
// allocated, a damaged file, a file that cannot be opened or holds no
// transaction, or a support that gives an absolute threshold of 0 is refused:
// null, with a message naming the file (the reader's report for damage) in
// *error (a model is never mined at threshold 0). When pairCounts is given it
// receives the pair table (caller owns it); otherwise the table is released.
// The caller owns the tree.
PrefixTree* BuildModel(const char* fileName, int numItems, double relSupport,
                       int h, int a, int b, bool lazy, int** pairCounts,
                       std::string* error);

#endif  // APRIORI_H
