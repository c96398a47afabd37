// The free pair test of the cluster-candidate join. The tree walks that use
// it are members of the tree classes (PrefixTree.h).
#ifndef PREFIX_TREE_SUMMARIES_H
#define PREFIX_TREE_SUMMARIES_H

// True when the two sorted sets have the same size k, are not equal and
// share k - 1 values; then element1 is the value of set1 that set2 lacks and
// element2 the value of set2 that set1 lacks. Otherwise false with both
// elements -1. set1 is changed during the test and restored before the
// return.
bool SubsetJoinCC(int* set1, int sizeOfSet1, int* set2, int sizeOfSet2,
                  int& element1, int& element2);

#endif  // PREFIX_TREE_SUMMARIES_H
