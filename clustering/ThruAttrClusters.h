// ThruAttrClusters: the clusters of the values of one attribute judged
// through a second attribute. Cluster i is the set of values _nodeIds[i].
//
// The extension of a distinguishing set, ExtendDistSet, is a plain function
// pointer with a context (_extend, _extendContext) that the owner may set;
// with none set no set is extended (the result is -1). Every call is
// recorded, in order, in _extendCalls.
//
// The object owns _nodeIds and every cluster in it; the context is borrowed
// and must outlive the object while _extend is set. Copying is disabled.
#ifndef THRU_ATTR_CLUSTERS_H
#define THRU_ATTR_CLUSTERS_H

#include <vector>

#include "OneDArray.h"
#include "Set.h"

class SummarizedInfo;
class ThruAttrClusters;

// Extends distSet into a cluster of clusters: returns the index of the
// resulting cluster (0 or more) or a negative number when there is none,
// and sets strength.
typedef int (*ExtendDistSetFn)(void* context, ThruAttrClusters& clusters,
                               SummarizedInfo& summary, int attr, int thruAttr,
                               Set& distSet, int& strength);

struct ExtendDistSetCall {
  std::vector<int> distSet;
  int attr;
  int thruAttr;
  int strengthIn;  // the strength variable as the caller passed it
};

class ThruAttrClusters {
 public:
  // REQUIRES: maxClusters >= 0 (a hint: AddCluster grows the array).
  explicit ThruAttrClusters(int maxClusters);
  ~ThruAttrClusters();
  ThruAttrClusters(const ThruAttrClusters&) = delete;
  ThruAttrClusters& operator=(const ThruAttrClusters&) = delete;

  // Takes ownership of cluster and returns its index.
  int AddCluster(OneDArray* cluster);
  int NumClusters() const { return _numClusters; }

  int ExtendDistSet(SummarizedInfo& summary, int attr, int thruAttr,
                    Set& distSet, int& strength);

  OneDArray** _nodeIds;  // _numClusters owned clusters, room for _maxClusters
  int _numClusters;
  int _maxClusters;
  ExtendDistSetFn _extend;  // null: extend nothing
  void* _extendContext;     // borrowed, passed to _extend
  std::vector<ExtendDistSetCall> _extendCalls;
};

#endif  // THRU_ATTR_CLUSTERS_H
