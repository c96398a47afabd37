/*
 * Keeps a growing array of owned clusters and passes set extensions to an optional callback.
 * Growth copies the pointers in order, so an index handed out earlier still names the same
 * cluster.
 */
#include "ThruAttrClusters.h"

#include "macros.h"

ThruAttrClusters::ThruAttrClusters(int maxClusters)
    : _nodeIds(nullptr),
      _numClusters(0),
      _maxClusters(maxClusters),
      _extend(nullptr),
      _extendContext(nullptr) {
  CHECK_AT("clustering/ThruAttrClusters", maxClusters >= 0);
  if (_maxClusters > 0) _nodeIds = new OneDArray*[_maxClusters];
}

ThruAttrClusters::~ThruAttrClusters() {
  // Slots from _numClusters up to _maxClusters were never filled and hold indeterminate pointers,
  // so the loop must stop at _numClusters.
  for (int i = 0; i < _numClusters; i++) delete _nodeIds[i];
  delete[] _nodeIds;
}

int ThruAttrClusters::AddCluster(OneDArray* cluster) {
  if (_numClusters == _maxClusters) {
    const int grown = _maxClusters > 0 ? 2 * _maxClusters : 1;
    OneDArray** bigger = new OneDArray*[grown];
    for (int i = 0; i < _numClusters; i++) bigger[i] = _nodeIds[i];
    delete[] _nodeIds;
    _nodeIds = bigger;
    _maxClusters = grown;
  }
  _nodeIds[_numClusters] = cluster;
  return _numClusters++;
}

int ThruAttrClusters::ExtendDistSet(SummarizedInfo& summary, int attr,
                                    int thruAttr, Set& distSet,
                                    int& strength) {
  ExtendDistSetCall call;
  for (int k = 0; k < distSet.size(); k++)
    call.distSet.push_back(distSet.elements(k));
  call.attr = attr;
  call.thruAttr = thruAttr;
  // Saved before the callback can change strength through its reference; with no callback set,
  // strength keeps the caller's value.
  call.strengthIn = strength;
  _extendCalls.push_back(call);
  if (_extend == nullptr) return -1;
  return _extend(_extendContext, *this, summary, attr, thruAttr, distSet,
                 strength);
}
