// SummarizedInfo: what the clustering library knows of the attributes of a
// categorical table, as far as the tree walks need it.
//
// Values of all attributes share one numbering: attribute a owns the values
// StartAttrVal(a) to StartAttrVal(a) + DomSize(a) - 1, attribute after
// attribute, starting at 0.
//
// The cluster test ValidateCluster is a plain function pointer with a
// context (_validate, _validateContext) that the owner may set; with none
// set every cluster is accepted. Every call is recorded, in order, in
// _validateCalls.
//
// The object owns _domSizes and _startAttrVals; the context is borrowed and
// must outlive the object while _validate is set. Copying is disabled.
#ifndef SUMMARIZED_INFO_H
#define SUMMARIZED_INFO_H

#include <vector>

// Decides whether the two frontier sets (of equal size, differing in
// element1 of set1 and element2 of set2) may be joined.
typedef bool (*ValidateClusterFn)(void* context, const int* set1,
                                  int sizeOfSet1, const int* set2,
                                  int sizeOfSet2, int element1, int element2,
                                  int attr, int thruAttr);

struct ValidateClusterCall {
  std::vector<int> set1;
  std::vector<int> set2;
  int element1;
  int element2;
  int attr;
  int thruAttr;
};

class SummarizedInfo {
 public:
  // REQUIRES: numAttrs >= 0 and domSizes[a] >= 0 for each attribute a.
  SummarizedInfo(int numAttrs, const int* domSizes);
  ~SummarizedInfo();
  SummarizedInfo(const SummarizedInfo&) = delete;
  SummarizedInfo& operator=(const SummarizedInfo&) = delete;

  // REQUIRES: 0 <= a < _numAttrs (both).
  int DomSize(int a) const;
  int StartAttrVal(int a) const;

  bool ValidateCluster(int* set1, int sizeOfSet1, int* set2, int sizeOfSet2,
                       int element1, int element2, int attr, int thruAttr);

  int _numAttrs;
  int* _domSizes;       // _numAttrs entries
  int* _startAttrVals;  // _numAttrs entries
  ValidateClusterFn _validate;  // null: accept every cluster
  void* _validateContext;       // borrowed, passed to _validate
  std::vector<ValidateClusterCall> _validateCalls;
};

#endif  // SUMMARIZED_INFO_H
