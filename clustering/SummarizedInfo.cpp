/*
 * Lays the values of all attributes out in one numbering by a running sum of domain sizes, and
 * records each cluster test before an optional callback decides it.
 */
#include "SummarizedInfo.h"

#include "macros.h"

SummarizedInfo::SummarizedInfo(int numAttrs, const int* domSizes)
    : _numAttrs(numAttrs),
      _domSizes(new int[numAttrs > 0 ? numAttrs : 1]),
      _startAttrVals(new int[numAttrs > 0 ? numAttrs : 1]),
      _validate(nullptr),
      _validateContext(nullptr) {
  CHECK_AT("clustering/SummarizedInfo", numAttrs >= 0);
  int start = 0;
  for (int a = 0; a < numAttrs; a++) {
    CHECK_AT("clustering/SummarizedInfo", domSizes[a] >= 0);
    _domSizes[a] = domSizes[a];
    // Stored before the sum moves on: domain sizes 3, 0 and 4 give starts 0, 3 and 3, so an empty
    // domain shares its start with the next attribute.
    _startAttrVals[a] = start;
    start += domSizes[a];
  }
}

SummarizedInfo::~SummarizedInfo() {
  delete[] _domSizes;
  delete[] _startAttrVals;
}

int SummarizedInfo::DomSize(int a) const {
  CHECK_AT("clustering/SummarizedInfo", a >= 0 && a < _numAttrs);
  return _domSizes[a];
}

int SummarizedInfo::StartAttrVal(int a) const {
  CHECK_AT("clustering/SummarizedInfo", a >= 0 && a < _numAttrs);
  return _startAttrVals[a];
}

bool SummarizedInfo::ValidateCluster(int* set1, int sizeOfSet1, int* set2,
                                     int sizeOfSet2, int element1,
                                     int element2, int attr, int thruAttr) {
  ValidateClusterCall call;
  // Both sets are copied because the record outlives this call, while the callback below gets the
  // caller's own arrays.
  call.set1.assign(set1, set1 + sizeOfSet1);
  call.set2.assign(set2, set2 + sizeOfSet2);
  call.element1 = element1;
  call.element2 = element2;
  call.attr = attr;
  call.thruAttr = thruAttr;
  _validateCalls.push_back(call);
  if (_validate == nullptr) return true;
  return _validate(_validateContext, set1, sizeOfSet1, set2, sizeOfSet2,
                   element1, element2, attr, thruAttr);
}
