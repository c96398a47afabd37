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

namespace {

template <typename Itemsets>
bool WriteLines(const std::string& path, const Itemsets& itemsets,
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

}  // namespace

bool WriteItemsetFile(const std::string& path,
                      const std::map<ItemList, int>& itemsets,
                      std::string* error) {
  return WriteLines(path, itemsets, error);
}

bool WriteItemsetFile(const std::string& path, const ItemsetCounts& itemsets,
                      std::string* error) {
  return WriteLines(path, itemsets, error);
}

// ---- ItemsetCounts ---------------------------------------------------------

int CompareItems(const Item* a, int na, const Item* b, int nb) {
  const int n = na < nb ? na : nb;
  for (int k = 0; k < n; k++)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

void ItemsetCounts::clear() {
  _items.clear();
  _starts.assign(1, 0);
  _counts.clear();
}

void ItemsetCounts::swap(ItemsetCounts& other) {
  _items.swap(other._items);
  _starts.swap(other._starts);
  _counts.swap(other._counts);
}

std::map<ItemList, int> ItemsetCounts::ToMap() const {
  std::map<ItemList, int> out;
  for (size_t k = 0; k < size(); k++) out.emplace_hint(out.end(), Entry(k));
  return out;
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
  if (_seq != nullptr) _frequent = CollectFrequentInOrder(*_seq->ItemsetTree());
}

SlidingWindow::~SlidingWindow() = default;

namespace {

bool IsFrequent(const PrefixNode& n, int threshold) {
  return n.status != negBorder && n.status != small && n.count > threshold;
}

// The frequent itemsets below a node of the path, in increasing order:
// each node's frequent children sorted by item, depth first.
class InOrder {
 public:
  InOrder(int threshold, ItemsetCounts* out) : _t(threshold), _out(out) {}
  void Below(const HashNode* node) {
    const size_t depth = _path.size();
    if (_children.size() <= depth) _children.resize(depth + 1);
    _children[depth].clear();
    node->ForEachBucket([this, depth](int, const PrefixNodeArray* bucket) {
      for (int i = 0; i < bucket->NumNodes(); i++)
        if (IsFrequent(bucket->Node(i), _t))
          _children[depth].push_back(&bucket->Node(i));
    });
    std::sort(_children[depth].begin(), _children[depth].end(),
              [](const PrefixNode* x, const PrefixNode* y) {
                return x->item < y->item;
              });
    // Deeper levels may move the lists: indexed afresh each time.
    for (size_t k = 0; k < _children[depth].size(); k++) {
      const PrefixNode* n = _children[depth][k];
      Visit(n->item, n->count, n->child);
    }
  }
  void Visit(Item item, int count, const HashNode* child) {
    _path.push_back(item);
    _out->Append(_path.data(), static_cast<int>(_path.size()), count);
    if (child != nullptr) Below(child);
    _path.pop_back();
  }

 private:
  int _t;
  ItemsetCounts* _out;
  std::vector<Item> _path;
  std::vector<std::vector<const PrefixNode*>> _children;
};

// The counts of the itemsets over form, in the order given (in order, so
// that consecutive itemsets share their prefixes' intersections). The
// itemsets are viewed where they lie, a batch at a time.
std::vector<int> CountOver(const std::vector<const Item*>& items,
                           const std::vector<int>& sizes, int numItems,
                           const VerticalForm& form) {
  const size_t kBatch = 1 << 16;
  std::vector<int> counts(items.size(), 0);
  std::vector<Set> views(std::min(kBatch, items.size()), Set(0));
  std::vector<Set*> batch(views.size());
  for (size_t k = 0; k < views.size(); k++) batch[k] = &views[k];
  for (size_t from = 0; from < items.size(); from += kBatch) {
    const size_t n = std::min(kBatch, items.size() - from);
    for (size_t k = 0; k < n; k++)
      views[k].newArr(sizes[from + k], const_cast<Item*>(items[from + k]));
    CountItemsetsVertical(batch.data(), counts.data() + from,
                          static_cast<int>(n), numItems, form);
  }
  for (Set& v : views) v.Nullify();
  return counts;
}

}  // namespace

ItemsetCounts CollectFrequentInOrder(const PrefixTree& tree) {
  ItemsetCounts out;
  const int t = tree.CurrentThreshold();
  InOrder walk(t, &out);
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& entry = tree.RootEntry(i);
    if (IsFrequent(entry, t)) walk.Visit(i, entry.count, entry.child);
  }
  return out;
}

std::map<ItemList, int> CollectFrequent(const PrefixTree& tree) {
  return CollectFrequentInOrder(tree).ToMap();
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


// Over the itemsets frequent in either window: the count over the previous
// window is the current count less the block that arrived plus the block
// that left, and the other way round. The itemsets frequent only before go
// into *left with their counts over this window.
double SlidingWindow::_Deviation(const VerticalForm& added,
                                 const VerticalForm* removed, int prevXacts,
                                 const ItemsetCounts& prev,
                                 ItemsetCounts* left) const {
  // The itemsets now frequent, then those frequent only before (both in
  // order: the second list makes *left in order).
  std::vector<const Item*> items;
  std::vector<int> sizes;
  std::vector<size_t> onlyBefore;
  items.reserve(_frequent.size());
  sizes.reserve(_frequent.size());
  for (size_t k = 0; k < _frequent.size(); k++) {
    items.push_back(_frequent.Items(k));
    sizes.push_back(_frequent.Size(k));
  }
  for (size_t p = 0, c = 0; p < prev.size(); p++) {
    int order = 1;
    while (c < _frequent.size() &&
           (order = CompareItems(_frequent.Items(c), _frequent.Size(c),
                                 prev.Items(p), prev.Size(p))) < 0)
      c++;
    if (c < _frequent.size() && order == 0) continue;
    onlyBefore.push_back(p);
    items.push_back(prev.Items(p));
    sizes.push_back(prev.Size(p));
  }
  std::vector<int> inAdded = CountOver(items, sizes, _numItems, added);
  std::vector<int> inRemoved(items.size(), 0);
  if (removed != nullptr)
    inRemoved = CountOver(items, sizes, _numItems, *removed);
  if (_group != nullptr && _group->Shared()) {
    // Each process counted the blocks it holds (an empty form otherwise).
    _group->Sum(inAdded.data(), inAdded.size());
    _group->Sum(inRemoved.data(), inRemoved.size());
  }
  const int numXacts = _seq->ItemsetTree()->getNumXacts();
  double deviation = 0;
  for (size_t k = 0; k < items.size(); k++) {
    int now, before;
    if (k < _frequent.size()) {
      now = _frequent.Count(k);
      before = now - inAdded[k] + inRemoved[k];
    } else {
      const size_t p = onlyBefore[k - _frequent.size()];
      before = prev.Count(p);
      now = before + inAdded[k] - inRemoved[k];
      left->Append(prev.Items(p), prev.Size(p), now);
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
  ItemsetCounts prev;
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
    // A block in, and the oldest out once the window is full: where the
    // step changes most of the window, the model is built anew once, after
    // both.
    _seq->HoldRebuild(true, _seq->NumBlks() >= _window);
    _seq->AssimilateNewBlk(blkFile, false, nullptr);
    if (!_seq->Failed() && _seq->NumBlks() > _window) {
      _seq->ExpireFirstBlk(&removed);
      expired = true;
    }
    _seq->HoldRebuild(false);
  }
  if (_seq->Failed()) {
    *error = _seq->Failure();
    return false;
  }
  _frequent = CollectFrequentInOrder(*_seq->ItemsetTree());
  const PrefixTree* tree = _seq->ItemsetTree();
  step->block = _numSteps;
  step->last = _numSteps;
  step->first = _numSteps - _seq->NumBlks() + 1;
  step->numXacts = tree->getNumXacts();
  step->threshold = tree->CurrentThreshold();
  step->numFrequent = static_cast<int>(_frequent.size());
  step->entered.clear();
  step->left.clear();
  for (size_t c = 0, p = 0; c < _frequent.size(); c++) {
    int order = -1;
    while (p < prev.size() &&
           (order = CompareItems(prev.Items(p), prev.Size(p),
                                 _frequent.Items(c), _frequent.Size(c))) < 0)
      p++;
    if (p < prev.size() && order == 0) continue;
    step->entered.Append(_frequent, c);
  }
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
