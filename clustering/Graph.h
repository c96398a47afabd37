// Graph: the weight-propagation graph over attribute values of the
// clustering library, as far as the tree walks feed it.
//
// UpdateSTIRR hands one itemset of a tree, with its count, to the graph
// that will hold the next weights. What the graph does with it is a plain
// function pointer with a context (_update, _updateContext) that the owner
// may set; with none set nothing happens. Every call is recorded, in order,
// in _updateCalls.
//
// The context is borrowed and must outlive the graph while _update is set.
// Copying is disabled.
#ifndef GRAPH_H
#define GRAPH_H

#include <vector>

#include "Set.h"

class Graph;

typedef void (*UpdateSTIRRFn)(void* context, Graph& oldGraph, Set& tuple,
                              Graph* newGraph, int count);

struct UpdateSTIRRCall {
  std::vector<int> tuple;
  Graph* newGraph;
  int count;
};

class Graph {
 public:
  Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // tuple is only borrowed for the call; the graph keeps a copy of its
  // items in the record, never the set.
  void UpdateSTIRR(Set& tuple, Graph* newGraph, int count);

  UpdateSTIRRFn _update;  // null: no-op
  void* _updateContext;   // borrowed, passed to _update
  std::vector<UpdateSTIRRCall> _updateCalls;
};

#endif  // GRAPH_H
