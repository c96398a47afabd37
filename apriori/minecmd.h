// Front end of the standalone miner: its usage text, the error routine of
// the command lines, and the counting front end that builds the tree of the
// large items and pairs at an absolute support threshold.
#ifndef MINECMD_H
#define MINECMD_H

#include <fstream>
#include <iostream>

#include "PrefixTree.h"
#include "Vertical.h"

void usage(const char* s);
// Writes "s: s1 s2" on standard error, then the usage text when usage is
// true, and exits with status 1.
[[noreturn]] void error(bool usage, const char* s, const char* s1,
                        const char* s2);

// The tree of the large 1- and 2-itemsets of fileName at the absolute
// threshold minSupport (h = 20, a = 1, b = 0). Takes over fileName (array
// new) and releases it; the caller owns the tree.
PrefixTree* driverApriori(char* fileName, int numItems, int minSupport);
// As above; when vertical is given it also receives the vertical form of the
// file (items below minSupport with empty sets), read in the same scan.
PrefixTree* driverApriori(char* fileName, int numItems, int minSupport,
                          VerticalForm* vertical);

// Counts items and pairs of a transaction file read as a stream; returns the
// number of pairs whose count reached minSupport. When numXacts is given it
// receives the number of transactions read.
int count1and2Itemsets(std::ifstream& xfile, int* counts1, int* counts2,
                       int numItems, int minSupport, int* numXacts = nullptr);
// As above; every transaction read also goes into vertical when given.
int count1and2Itemsets(std::ifstream& xfile, int* counts1, int* counts2,
                       int numItems, int minSupport, int* numXacts,
                       VerticalBuilder* vertical);

// Writes every frequent itemset of the tree (count >= the tree's threshold,
// status neither negBorder nor small), one per line: its items separated by
// blanks, a blank and its count in parentheses. Returns the number written.
long WriteFrequentItemsets(const PrefixTree& tree, std::ostream& out);

#endif  // MINECMD_H
