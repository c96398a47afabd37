#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

#include "PairCounts.h"
#include "VerticalCount.h"
#include "apriori.h"

std::string WindowStepLine(const WindowStep& step, double seconds) {
  char deviation[32] = "-";
  if (step.deviation >= 0)
    std::snprintf(deviation, sizeof deviation, "%.6g", step.deviation);
  char line[256];
  std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\t%d\t%zu\t%zu\t%s\t%.3f\n",
                step.block, step.first, step.last, step.numXacts,
                step.threshold, step.numFrequent, step.entered.size(),
                step.left.size(), deviation, seconds);
  return line;
}

bool WriteItemsetFile(const std::string& path,
                      const std::map<ItemList, int>& itemsets,
                      std::string* error) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& s : itemsets) {
    for (size_t k = 0; k < s.first.size(); k++)
      out << (k > 0 ? " " : "") << s.first[k];
    out << " (" << s.second << ")\n";
  }
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

SlidingWindow::SlidingWindow(int numItems, double relSupport, int window,
                             bool lazy, RankGroup* group)
    : _numItems(numItems),
      _relSupport(relSupport),
      _window(window),
      _lazy(lazy),
      _group(group) {}

SlidingWindow::SlidingWindow(int numItems, double relSupport, int window,
                             bool lazy, std::unique_ptr<BlkSequence> seq,
                             int numSteps)
    : SlidingWindow(numItems, relSupport, window, lazy, nullptr) {
  _seq = std::move(seq);
  _numSteps = numSteps;
  if (_seq != nullptr) _frequent = _CollectFrequent();
}

SlidingWindow::~SlidingWindow() = default;

namespace {

bool IsFrequent(const PrefixNode& n, int threshold) {
  return n.status != negBorder && n.status != small && n.count > threshold;
}

void CollectBelow(const HashNode* node, ItemList& path, int threshold,
                  std::map<ItemList, int>& out) {
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (bucket == nullptr) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& n = bucket->Node(i);
      if (!IsFrequent(n, threshold)) continue;
      path.push_back(n.item);
      out[path] = n.count;
      if (n.child != nullptr) CollectBelow(n.child, path, threshold, out);
      path.pop_back();
    }
  }
}

// The counts of the itemsets over form, in the order given.
std::vector<int> CountOver(const std::vector<ItemList>& itemsets,
                           int numItems, const VerticalForm& form) {
  std::vector<Set*> sets;
  for (const ItemList& s : itemsets)
    sets.push_back(new Set(static_cast<int>(s.size()),
                           const_cast<int*>(s.data())));
  std::vector<int> counts(itemsets.size(), 0);
  if (!sets.empty())
    CountItemsetsVertical(sets.data(), counts.data(),
                          static_cast<int>(sets.size()), numItems, form);
  for (Set* s : sets) delete s;
  return counts;
}

}  // namespace

std::map<ItemList, int> CollectFrequent(const PrefixTree& tree) {
  std::map<ItemList, int> out;
  const int t = tree.CurrentThreshold();
  ItemList path;
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& entry = tree.RootEntry(i);
    if (!IsFrequent(entry, t)) continue;
    path.assign(1, i);
    out[path] = entry.count;
    if (entry.child != nullptr) CollectBelow(entry.child, path, t, out);
  }
  return out;
}

namespace {

int BorderBelow(const HashNode* node, int threshold) {
  int n = 0;
  node->ForEachBucket([&n, threshold](int, const PrefixNodeArray* bucket) {
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& x = bucket->Node(i);
      if (!IsFrequent(x, threshold) && x.status != small) n++;
      if (x.child != nullptr) n += BorderBelow(x.child, threshold);
    }
  });
  return n;
}

}  // namespace

int CountBorder(const PrefixTree& tree) {
  const int t = tree.CurrentThreshold();
  int n = 0;
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& entry = tree.RootEntry(i);
    if (!IsFrequent(entry, t) && entry.status != small) n++;
    if (entry.child != nullptr) n += BorderBelow(entry.child, t);
  }
  return n;
}

std::map<ItemList, int> SlidingWindow::_CollectFrequent() const {
  return CollectFrequent(*_seq->ItemsetTree());
}

// Over the itemsets frequent in either window: the count over the previous
// window is the current count less the block that arrived plus the block
// that left, and the other way round. The itemsets frequent only before go
// into *left with their counts over this window.
double SlidingWindow::_Deviation(const VerticalForm& added,
                                 const VerticalForm* removed, int prevXacts,
                                 const std::map<ItemList, int>& prev,
                                 std::map<ItemList, int>* left) const {
  std::vector<ItemList> all;
  for (const auto& f : _frequent) all.push_back(f.first);
  for (const auto& p : prev)
    if (_frequent.count(p.first) == 0) all.push_back(p.first);
  std::vector<int> inAdded = CountOver(all, _numItems, added);
  std::vector<int> inRemoved(all.size(), 0);
  if (removed != nullptr) inRemoved = CountOver(all, _numItems, *removed);
  if (_group != nullptr && _group->Shared()) {
    // Each process counted the blocks it holds (an empty form otherwise).
    _group->Sum(inAdded.data(), inAdded.size());
    _group->Sum(inRemoved.data(), inRemoved.size());
  }
  const int numXacts = _seq->ItemsetTree()->getNumXacts();
  double deviation = 0;
  for (size_t k = 0; k < all.size(); k++) {
    auto cur = _frequent.find(all[k]);
    int now, before;
    if (cur != _frequent.end()) {
      now = cur->second;
      before = now - inAdded[k] + inRemoved[k];
    } else {
      before = prev.at(all[k]);
      now = before + inAdded[k] - inRemoved[k];
      (*left)[all[k]] = now;
    }
    const double a = numXacts > 0 ? static_cast<double>(now) / numXacts : 0;
    const double b =
        prevXacts > 0 ? static_cast<double>(before) / prevXacts : 0;
    deviation = std::max(deviation, std::fabs(a - b));
  }
  return deviation;
}

bool SlidingWindow::Step(const char* blkFile, WindowStep* step,
                         std::string* error, bool* everyProcess) {
  if (everyProcess != nullptr) *everyProcess = false;
  const int prevXacts =
      _seq != nullptr ? _seq->ItemsetTree()->getNumXacts() : 0;
  std::map<ItemList, int> prev;
  prev.swap(_frequent);
  VerticalForm removed;
  bool expired = false;
  if (_seq == nullptr) {
    PairCounts pairs;
    RankGroup alone;
    RankGroup& group = _group != nullptr ? *_group : alone;
    PrefixTree* tree = BuildSharedModel(
        blkFile, group.Holds(0), _numItems, _relSupport, kDefaultHash.h,
        kDefaultHash.a, kDefaultHash.b, _lazy, &pairs, group, error,
        everyProcess);
    if (tree == nullptr) return false;
    _seq.reset(new BlkSequence(false, std::move(pairs), _numItems));
    if (_group != nullptr) _seq->SetRankGroup(_group);
    _seq->SetPrefixTree(tree);
    _seq->AllocateBufSizes(40000);
    _seq->AssimilateNewBlk(blkFile, true, nullptr);
  } else {
    _seq->AssimilateNewBlk(blkFile, false, nullptr);
    if (!_seq->Failed() && _seq->NumBlks() > _window) {
      _seq->ExpireFirstBlk(&removed);
      expired = true;
    }
  }
  if (_seq->Failed()) {
    *error = _seq->Failure();
    return false;
  }
  _frequent = _CollectFrequent();
  const PrefixTree* tree = _seq->ItemsetTree();
  step->block = _numSteps;
  step->last = _numSteps;
  step->first = _numSteps - _seq->NumBlks() + 1;
  step->numXacts = tree->getNumXacts();
  step->threshold = tree->CurrentThreshold();
  step->numFrequent = static_cast<int>(_frequent.size());
  step->entered.clear();
  step->left.clear();
  for (const auto& f : _frequent)
    if (prev.count(f.first) == 0) step->entered.insert(f);
  step->deviation = -1;
  if (_numSteps > 0) {
    VerticalForm reread;
    const VerticalForm* added = _seq->LastBlk()->Vertical();
    if (added == nullptr && _seq->LastBlk()->HeldElsewhere()) {
      added = &reread;  // empty: the block's holder counts it
    } else if (added == nullptr) {
      if (!BuildVerticalForm(_seq->LastBlk()->DataFile(), _numItems, 0,
                             &reread, error))
        return false;
      added = &reread;
    }
    step->deviation = _Deviation(*added, expired ? &removed : nullptr,
                                 prevXacts, prev, &step->left);
  }
  _numSteps++;
  return true;
}
