// Level-wise mining on the prefix tree: the item-and-pair counting pass, the
// level-wise driver, and the guarded construction of a model of one file.
#ifndef APRIORI_H
#define APRIORI_H

#include <functional>
#include <string>
#include <vector>

#include "PairCounts.h"
#include "PrefixTree.h"
#include "Vertical.h"
#include "interrupt.h"
#include "rank_group.h"

struct MaximalMarks;

// Adds the item and pair counts of every transaction of fileName to counts1
// (numItems ints) and counts2 (numItems x numItems ints, pair {x, y}, x < y,
// at x * numItems + y) and returns the number of transactions (a file that
// cannot be opened has none). An item out of range (negative, or not below
// numItems) is not counted, nor any pair that holds it; in a transaction
// whose items do not increase, a pair is counted only where its smaller item
// comes first. Nothing is printed (the programs refuse such files before they
// mine). A damaged file ends the count where the damage is: the counts so far
// are kept, -1 is returned and *error receives the reader's report.
int count1and2Itemsets(const char* fileName, int* counts1, int* counts2,
                       int numItems, std::string* error);

// Completes T[2] to every large itemset of fileName, one level per pass, and
// returns the size of the longest large itemsets (at least 2). The file is
// read once, into its vertical form. When the file is damaged T is left as
// it was, -1 is returned and *error receives the reader's report.
int apriori(PrefixTree** T, const char* fileName, int numItems,
            std::string* error);
// As above over the vertical form of the transactions T[2] was counted on:
// each pass counts its candidates by intersecting their items' sets.
int apriori(PrefixTree** T, const VerticalForm& form);
// The passes find the model one size at a time, or, where it builds the
// same tree (PT/DepthFirst.h), it is found depth-first in one search. This
// one always takes the passes.
int AprioriByLevels(PrefixTree** T, const VerticalForm& form);
// As above, asking stop (null: never) between passes and while counting
// (interrupt.h): once it says stop, -1 with kInterrupted in *error, and T[2]
// is a tree part-way through a pass, only to be released.
int apriori(PrefixTree** T, const VerticalForm& form, const StopCheck* stop,
            std::string* error);
// As above, completing T[2] only to the large itemsets of at most maxLength
// items (>= 2), by the passes: the candidates of maxLength items are the
// last ones counted, so the tree's border holds the negative border's
// itemsets of at most maxLength items.
int AprioriUpTo(PrefixTree** T, const VerticalForm& form, int maxLength,
                const StopCheck* stop, std::string* error);

// As above, for a tree that the processes of group hold alike, form holding
// this process's transactions only: each pass counts over form, sums the
// counts across the group (CountPassShared), then prunes.
int apriori(PrefixTree** T, const VerticalForm& form, RankGroup& group);
// Adds to every node at the tree's pass level (returnPass() >= 2) the
// number of the group's transactions that contain its itemset: counted over
// form (this process's), summed across the group.
void CountPassShared(PrefixTree* tree, const VerticalForm& form,
                     RankGroup& group);
// Calls apply(i, j, count) on every process for the pairs that any process
// of group lists in occurring (its pairs counted above 0, as
// PairCounts::AtLeast(1) lists them, over numItems items), count summed
// over the group. They travel
// as (i, j, count) triples, or, when those are more than a third of all
// pairs, as a triangle of every pair summed in place: the smaller of the
// two. A pair may come once for each process that counted it; the counts
// add up.
void ForEachSummedPair(const std::vector<PairEntry>& occurring, int numItems,
                       RankGroup& group,
                       const std::function<void(int, int, int)>& apply);
// Replaces the counts of pairs on every process of group with their sum
// over the group. REQUIRES: pairs holds no -1 mark.
void SumPairCounts(PairCounts* pairs, RankGroup& group);

// Reads fileName into *form (a file that cannot be opened gives the form
// of no transaction). Items in fewer than minSupport transactions get an
// empty set. False, with *form untouched and the reader's report in *error,
// when the file is damaged.
bool BuildVerticalForm(const char* fileName, int numItems, int minSupport,
                       VerticalForm* form, std::string* error);

// The bytes a model needs for each item of its domain whether the item
// occurs or not: its count, its root entry, its cache share, its vertical
// set and its rank among the pair counts (rounded up).
constexpr long kBytesPerItem = 128;

// Whether the tables of numItems items (kBytesPerItem each) fit the
// machine's memory and swap; when not, false with the message in *error.
bool ItemTablesFit(int numItems, std::string* error);

// Adds to pairs the pairs {x, y} of one transaction with x before y, x < y
// and both below numItems.
void AddPairs(const Item* items, int len, int numItems, PairCounts* pairs);

// The message for pair counts whose table could not be allocated.
std::string PairCountsRefusal(const PairCounts& pairs);

// Counts into pairs, in one scan of fileName, the pairs of the items pairs
// keeps. False with the reader's report in *error when the file is damaged,
// or with kInterrupted once poll (when given) says stop.
bool CountFrequentPairs(const char* fileName, int numItems, PairCounts* pairs,
                        std::string* error, StopPoll* poll = nullptr);

// The model of fileName at relative support relSupport: counts items and
// pairs, builds the tree and runs apriori. Item tables or pair counts that
// cannot be allocated, a damaged file, a file that cannot be opened or holds
// no transaction, or a support that gives an absolute threshold of 0 is
// refused: null, with a message (naming the file where it concerns the
// file; the reader's report for damage) in *error (a model is never mined
// at threshold 0). When pairCounts is given it receives the counts of every
// pair that occurs, the pairs taken into the tree marked -1; otherwise only
// the pairs of frequent items are counted, in a second scan. The tree
// reports its growth to growthLog (null: none). The caller owns the tree.
// marks (when given): the maximal marks of the model when the depth-first
// search found it (CompleteModelDepthFirst), marks->found false otherwise.
PrefixTree* BuildModel(const char* fileName, int numItems, double relSupport,
                       int h, int a, int b, bool lazy, PairCounts* pairCounts,
                       std::string* error, std::ostream* growthLog = nullptr,
                       MaximalMarks* marks = nullptr);
// The model of the transactions the processes of group hold between them,
// the same on every process: as BuildModel, where this process holds the
// transactions of fileName when holds is true and none otherwise, and every
// count (items, transactions, pairs, each pass's candidates) is summed
// across the group before it is used. Refusals that concern the totals
// (no transaction, a threshold of 0) are reached by every process alike;
// those that concern fileName (damaged, cannot be opened) by its holder
// only, which is then to end the group's run; *alike (when given) tells
// which. A group of one gives exactly BuildModel's model.
PrefixTree* BuildSharedModel(const char* fileName, bool holds, int numItems,
                             double relSupport, int h, int a, int b,
                             bool lazy, PairCounts* pairCounts,
                             RankGroup& group, std::string* error,
                             bool* alike = nullptr,
                             std::ostream* growthLog = nullptr,
                             MaximalMarks* marks = nullptr);

// The same model of the transactions of forms, one after another (the
// blocks of a window, each in vertical form), as BuildSharedModel over a
// file holding them would give it, the pairs always kept (pairCounts is
// required); in a group each process gives the forms of the blocks it
// holds. Refusals name name.
PrefixTree* BuildSharedModelOfForms(const char* name,
                                    const std::vector<const VerticalForm*>& forms,
                                    int numItems, double relSupport, int h,
                                    int a, int b, bool lazy,
                                    PairCounts* pairCounts, RankGroup& group,
                                    std::string* error,
                                    std::ostream* growthLog = nullptr);

#endif  // APRIORI_H
