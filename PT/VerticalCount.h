// Counting the itemsets of a prefix tree over the vertical form of a set of
// transactions. The walks follow the tree in prefix order and keep one
// intersection per level of the current path, so every node of the tree
// costs one intersection of its parent's set with its item's set, whatever
// the number of transactions that contain it.
//
// The walks add to the counts or take from them (they never reset them) and give exactly the
// counts the per-transaction walk of the tree gives over the same
// transactions; items the form does not have count 0.
#ifndef VERTICAL_COUNT_H
#define VERTICAL_COUNT_H

#include <vector>

#include "PrefixTree.h"
#include "Vertical.h"
#include "interrupt.h"

// Adds to every node at the tree's pass level (returnPass()) the number of
// transactions of form that contain its itemset; nothing else changes.
// With a poll (null: none) every node visited is a tick of it; once it says
// stop the walk ends where it is, the pass's counts part-way added.
// REQUIRES: returnPass() >= 2.
void CountPassVertical(PrefixTree* tree, const VerticalForm& form,
                       StopPoll* poll = nullptr);

// Adds to every itemset of the tree, root entries included, the number of
// transactions of form that contain it: the counts the tree's counting walk
// with allLevels gives when every transaction of form goes through it.
void AddCountsVertical(PrefixTree* tree, const VerticalForm& form);
// Takes the same counts away again: the tree's counts as if the transactions
// of form had never been counted into it.
void SubtractCountsVertical(PrefixTree* tree, const VerticalForm& form);

// The counts of the tree's itemsets of size level (root entries for 1), in
// the order of the tree's walk: root entries by item, then bucket by bucket
// and in node array order. Trees of the same shape list the same itemsets in
// the same order, so that counts made on several of them can be summed.
void LevelCounts(const PrefixTree* tree, int level, std::vector<int>* counts);
// Sets the counts LevelCounts lists from counts, in the same order.
// REQUIRES: counts has one entry per itemset of size level.
void SetLevelCounts(PrefixTree* tree, int level,
                    const std::vector<int>& counts);

// The counts of every itemset of the tree, root entries included, in the
// order of a depth-first walk (root entries by item, each followed by the
// itemsets below it, bucket by bucket and in node array order). As for
// LevelCounts, trees of the same shape list the same itemsets in the same
// order.
void TreeCounts(const PrefixTree* tree, std::vector<int>* counts);
// Sets the counts TreeCounts lists from counts, in the same order.
// REQUIRES: counts has one entry per itemset of the tree.
void SetTreeCounts(PrefixTree* tree, const std::vector<int>& counts);

// countArr[i] = the number of transactions of form that contain itemsets[i]
// (0 for an empty itemset). The itemsets stay the caller's.
void CountItemsetsVertical(Set** itemsets, int* countArr, int numItemsets,
                           int numItems, const VerticalForm& form);

#endif  // VERTICAL_COUNT_H
