// The clusters of every attribute of a categorical table.
//
// AttrClusters: the clusters of one attribute. _thruClusters[t] for t <
// _numAttrs holds the attribute's clusters judged through attribute t;
// _thruClusters[_numAttrs] is its final set of clusters. The final clusters
// carry the global cluster numbers _baseClusterNum, _baseClusterNum + 1, ...
// (-1: not numbered yet).
//
// ClusterColln: one AttrClusters per attribute, entry a for attribute a.
// The clusters of attribute a are numbered base(a) to base(a + 1) - 1.
//
// Each object owns what its arrays point to. Copying is disabled.
#ifndef CLUSTER_COLLN_H
#define CLUSTER_COLLN_H

#include "ThruAttrClusters.h"

class AttrClusters {
 public:
  // REQUIRES: numAttrs >= 0.
  explicit AttrClusters(int numAttrs);
  ~AttrClusters();
  AttrClusters(const AttrClusters&) = delete;
  AttrClusters& operator=(const AttrClusters&) = delete;

  ThruAttrClusters& FinalClusters() { return *_thruClusters[_numAttrs]; }

  int _numAttrs;
  ThruAttrClusters** _thruClusters;  // _numAttrs + 1 entries, all owned
  int _baseClusterNum;
};

class ClusterColln {
 public:
  // REQUIRES: numAttrs >= 0.
  explicit ClusterColln(int numAttrs);
  ~ClusterColln();
  ClusterColln(const ClusterColln&) = delete;
  ClusterColln& operator=(const ClusterColln&) = delete;

  AttrClusters& Attr(int a) { return *_attrClusters[a]; }
  // Numbers the final clusters of all attributes consecutively from 0,
  // attribute after attribute; returns the number of clusters.
  int NumberClusters();

  int _numAttrs;
  AttrClusters** _attrClusters;  // _numAttrs entries, all owned
};

#endif  // CLUSTER_COLLN_H
