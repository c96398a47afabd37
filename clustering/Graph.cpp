/*
 * Copies each itemset into the record before the callback runs, so changes the callback makes to
 * tuple don't reach it.
 */
#include "Graph.h"

Graph::Graph() : _update(nullptr), _updateContext(nullptr) {}

void Graph::UpdateSTIRR(Set& tuple, Graph* newGraph, int count) {
  UpdateSTIRRCall call;
  for (int k = 0; k < tuple.size(); k++) call.tuple.push_back(tuple.elements(k));
  call.newGraph = newGraph;
  call.count = count;
  _updateCalls.push_back(call);
  if (_update != nullptr) _update(_updateContext, *this, tuple, newGraph, count);
}
