/*
 * Builds and frees the two-level table of cluster sets, and gives the final clusters global
 * numbers that go stale once a final set grows.
 */
#include "ClusterColln.h"

#include "macros.h"

AttrClusters::AttrClusters(int numAttrs)
    : _numAttrs(numAttrs), _thruClusters(nullptr), _baseClusterNum(-1) {
  CHECK_AT("clustering/ClusterColln", numAttrs >= 0);
  _thruClusters = new ThruAttrClusters*[numAttrs + 1];
  for (int t = 0; t <= numAttrs; t++) _thruClusters[t] = new ThruAttrClusters(4);
}

AttrClusters::~AttrClusters() {
  for (int t = 0; t <= _numAttrs; t++) delete _thruClusters[t];
  delete[] _thruClusters;
}

ClusterColln::ClusterColln(int numAttrs)
    : _numAttrs(numAttrs), _attrClusters(nullptr) {
  CHECK_AT("clustering/ClusterColln", numAttrs >= 0);
  _attrClusters = new AttrClusters*[numAttrs > 0 ? numAttrs : 1];
  for (int a = 0; a < numAttrs; a++)
    _attrClusters[a] = new AttrClusters(numAttrs);
}

ClusterColln::~ClusterColln() {
  for (int a = 0; a < _numAttrs; a++) delete _attrClusters[a];
  delete[] _attrClusters;
}

int ClusterColln::NumberClusters() {
  int next = 0;
  for (int a = 0; a < _numAttrs; a++) {
    // With 2, 0 and 3 final clusters the bases are 0, 2 and 2 and the result is 5; an attribute
    // without clusters shares its base with the next one.
    _attrClusters[a]->_baseClusterNum = next;
    next += _attrClusters[a]->FinalClusters().NumClusters();
  }
  return next;
}
