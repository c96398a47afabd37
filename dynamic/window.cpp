/*
 * Moves a window of blocks forward one step at a time and works out what each step changed among
 * the frequent itemsets. Step has the block sequence take in the new block and expire the oldest,
 * then collects the tree's frequent itemsets into a flat, prefix-shared list. Merging that list
 * with the previous one gives the itemsets that entered. _Deviation gets the other window's counts
 * from the arriving and expired blocks alone, so no block in between is reread. The encoding and
 * the merges both rest on the order CompareItems defines.
 */
#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

#include "ItemsetWalk.h"
#include "PairCounts.h"
#include "VerticalCount.h"
#include "output_file.h"
#include "apriori.h"

std::string WindowStepLine(const WindowStep& step, double seconds) {
  char deviation[32] = "-";
  // Zero is a real deviation (equal supports), so only a negative value keeps the dash.
  if (step.deviation >= 0)
    std::snprintf(deviation, sizeof deviation, "%.6g", step.deviation);
  char line[256];
  std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\t%d\t%zu\t%zu\t%s\t%.3f\n",
                step.block, step.first, step.last, step.numXacts,
                step.threshold, step.numFrequent, step.entered.size(),
                step.left.size(), deviation, seconds);
  return line;
}

void WriteItemsets(std::ostream& out, const ItemsetCounts& itemsets) {
  ItemsetWriter writer(out);
  ItemsetCounts::Reader r(itemsets);
  while (r.Next()) writer.Write(r.Items(), r.Size(), r.Count());
}

bool WriteItemsetFile(const std::string& path, const ItemsetCounts& itemsets,
                      std::string* error) {
  OutputFile file(path);
  if (!file.Open()) {
    *error = "cannot write " + path;
    return false;
  }
  WriteItemsets(file.Stream(), itemsets);
  // Opening may succeed and writing still fail, so success is reported only after Finish.
  if (!file.Finish()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// ---- ItemsetCounts ---------------------------------------------------------

int CompareItems(const Item* a, int na, const Item* b, int nb) {
  const int n = na < nb ? na : nb;
  for (int k = 0; k < n; k++)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  // With one list a prefix of the other, the shorter comes first: {3}, {3, 17}, {4}.
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

namespace {

// Low seven bits go first, with the high bit set on each byte but the last: 300 becomes 0xAC,
// 0x02, and a value below 128 takes a single byte.
void PutNumber(size_t v, std::vector<uint8_t>* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<uint8_t>(v));
}

// Leaves *pos just past the number. There is no end check here: Reader::Next stops by the number
// of counts before the shape runs out.
size_t GetNumber(const std::vector<uint8_t>& in, size_t* pos) {
  if (in[*pos] < 0x80) return in[(*pos)++];
  size_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = in[(*pos)++];
    // Widened before the shift, since a uint8_t would be shifted as an int and lose high bits. For
    // 0xAC, 0x02 this adds 44 and then 2 << 7 = 256, giving 300.
    v |= static_cast<size_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

}  // namespace

// The methods use _data without a null test, so an empty list has a Data too.
ItemsetCounts::ItemsetCounts() : _data(std::make_shared<Data>()) {}

// Copy on write: a Data shared with another list is duplicated before the caller changes it, so
// the other list keeps its contents.
ItemsetCounts::Data& ItemsetCounts::_Own() {
  if (_data.use_count() > 1) _data = std::make_shared<Data>(*_data);
  return *_data;
}

// Stores the difference from the previous itemset: {3, 17, 50} after {3, 17, 42} puts 2 and 1 in
// shape and only 50 in items. The first itemset shares nothing, as last is empty.
void ItemsetCounts::Append(const Item* items, int n, int count) {
  Data& d = _Own();
  size_t shared = 0;
  const size_t size = static_cast<size_t>(n);
  while (shared < size && shared < d.last.size() &&
         d.last[shared] == items[shared])
    shared++;
  PutNumber(shared, &d.shape);
  PutNumber(size - shared, &d.shape);
  d.counts.push_back(count);
  // Cut to the shared prefix and extended below, last ends up equal to this itemset.
  d.last.resize(shared);
  for (size_t k = shared; k < size; k++) {
    d.items.push_back(items[k]);
    d.last.push_back(items[k]);
  }
}

// Does not go through _Own, which would copy shared arrays only to drop them.
void ItemsetCounts::clear() {
  if (_data.use_count() > 1)
    _data = std::make_shared<Data>();
  else
    *_data = Data();
}

// The encoding follows from the sequence of itemsets alone, so equal lists have equal arrays and
// nothing needs decoding; last is derived from them and left out.
bool ItemsetCounts::operator==(const ItemsetCounts& o) const {
  return _data->shape == o._data->shape && _data->items == o._data->items &&
         _data->counts == o._data->counts;
}

std::map<ItemList, int> ItemsetCounts::ToMap() const {
  std::map<ItemList, int> out;
  // The list's order is also the map's key order, so the end is the right hint for each insertion.
  for (Reader r(*this); r.Next();)
    out.emplace_hint(out.end(), ItemList(r.Items(), r.Items() + r.Size()),
                     r.Count());
  return out;
}

// Keeps a pointer, not a copy: the list must outlive the reader and stay unchanged while it is
// read.
ItemsetCounts::Reader::Reader(const ItemsetCounts& of) : _of(&of) {}

bool ItemsetCounts::Reader::Next() {
  const Data& d = *_of->_data;
  if (_k >= d.counts.size()) return false;
  const size_t shared = GetNumber(d.shape, &_meta);
  const size_t added = GetNumber(d.shape, &_meta);
  // Drops the previous itemset's tail and keeps the prefix that was not stored again.
  _path.resize(shared);
  for (size_t k = 0; k < added; k++) _path.push_back(d.items[_item + k]);
  _item += added;
  _k++;
  return true;
}

// Valid once Next has returned true; _k is already one past the current itemset.
int ItemsetCounts::Reader::Count() const { return _of->_data->counts[_k - 1]; }

// A begin iterator already stands on the first itemset, so for an empty list it equals end.
// Equality compares _more alone and is meant for tests against end.
ItemsetCounts::const_iterator::const_iterator(const ItemsetCounts& of,
                                              bool atEnd)
    : _reader(of), _more(!atEnd && _reader.Next()) {}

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
  // A resumed window takes its rule from the tree and collects its itemsets now, so that the next
  // Step has a previous window to compare with.
  if (_seq != nullptr) {
    _rule = _seq->ItemsetTree()->Rule();
    _frequent = CollectFrequentInOrder(*_seq->ItemsetTree());
  }
}

SlidingWindow::~SlidingWindow() = default;

namespace {

// Reads, in order, the itemsets of a that b does not hold (both in order).
class OnlyInFirst {
 public:
  OnlyInFirst(const ItemsetCounts& a, const ItemsetCounts& b)
      : _a(a), _b(b), _moreB(_b.Next()) {}
  // Both readers only move forward, so a whole pass is linear. With a = {1}, {1, 2}, {3} and b =
  // {1}, {2}, it skips {1} and gives {1, 2} and {3}.
  bool Next() {
    while (_a.Next()) {
      int order = 1;
      while (_moreB && (order = CompareItems(_b.Items(), _b.Size(), _a.Items(),
                                             _a.Size())) < 0)
        _moreB = _b.Next();
      if (!_moreB || order != 0) return true;
    }
    return false;
  }
  const Item* Items() const { return _a.Items(); }
  int Size() const { return _a.Size(); }
  int Count() const { return _a.Count(); }

 private:
  ItemsetCounts::Reader _a, _b;
  // Must stay declared after _b, whose first Next initializes it.
  bool _moreB;
};

// Calls f(items, size, count, inAdded, inRemoved) for each itemset a
// source gives (Next, then Items, Size and Count, as a Reader), in its
// order, with its counts over added and over removed (0 without removed).
// The itemsets are counted a batch at a time, in order so that consecutive
// ones share their prefixes' intersections; in a shared group each batch's
// counts are summed over the processes first (every process reads the same
// itemsets, so all take the same batches).
template <typename Source, typename F>
void CountInBatches(Source* source, int numItems, const VerticalForm& added,
                    const VerticalForm* removed, RankGroup* group, F f) {
  const size_t kBatch = 1 << 16;
  // The batch's items lie back to back here; itemset k runs from starts[k] to starts[k + 1].
  std::vector<Item> arena;
  std::vector<size_t> starts;
  std::vector<int> counts;
  std::vector<Set> views;
  std::vector<Set*> batch;
  std::vector<int> inAdded, inRemoved;
  bool more = source->Next();
  while (more) {
    arena.clear();
    starts.clear();
    counts.clear();
    // The items are copied before the source moves on, because Next overwrites the path that Items
    // points to.
    for (; more && starts.size() < kBatch; more = source->Next()) {
      starts.push_back(arena.size());
      counts.push_back(source->Count());
      const Item* items = source->Items();
      for (int k = 0; k < source->Size(); k++) arena.push_back(items[k]);
    }
    const size_t n = starts.size();
    starts.push_back(arena.size());
    // Batches before the last are full, so the first is the largest and the views are allocated
    // once.
    if (views.size() < n) {
      views.resize(n, Set(0));
      batch.resize(n);
      for (size_t k = 0; k < n; k++) batch[k] = &views[k];
    }
    // The views are set only when the arena is complete, since growing it could move the items.
    for (size_t k = 0; k < n; k++)
      views[k].newArr(static_cast<int>(starts[k + 1] - starts[k]),
                      arena.data() + starts[k]);
    inAdded.assign(n, 0);
    // Without a removed block nothing is counted here, and f receives these zeros.
    inRemoved.assign(n, 0);
    CountItemsetsVertical(batch.data(), inAdded.data(), static_cast<int>(n),
                          numItems, added);
    if (removed != nullptr)
      CountItemsetsVertical(batch.data(), inRemoved.data(),
                            static_cast<int>(n), numItems, *removed);
    if (group != nullptr && group->Shared()) {
      // Each process counted the blocks it holds (an empty form otherwise).
      group->Sum(inAdded.data(), n);
      group->Sum(inRemoved.data(), n);
    }
    for (size_t k = 0; k < n; k++)
      f(arena.data() + starts[k], static_cast<int>(starts[k + 1] - starts[k]),
        counts[k], inAdded[k], inRemoved[k]);
  }
  // The items belong to arena, so the views let go of them before being destroyed.
  for (Set& v : views) v.Nullify();
}

}  // namespace

ItemsetCounts CollectFrequentInOrder(const PrefixTree& tree) {
  ItemsetCounts out;
  // The walk must be in item order, as Append requires.
  WalkFrequent(tree, WalkOrder::kItems, FrequentRule::Maintained(tree),
               [&out](const Item* path, int size, const PrefixNode& n) {
                 out.Append(path, size, n.count);
               });
  return out;
}

std::map<ItemList, int> CollectFrequent(const PrefixTree& tree) {
  return CollectFrequentInOrder(tree).ToMap();
}

int CountBorder(const PrefixTree& tree) {
  const FrequentRule rule = FrequentRule::Maintained(tree);
  int n = 0;
  WalkItemsets(tree, WalkOrder::kTree,
               [&](const Item*, int, const PrefixNode& node) {
                 n += rule.Border(node);
                 return true;
               });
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
  // The sequence has already taken the step, so this is the new total; the caller read prevXacts
  // before it.
  const int numXacts = _seq->ItemsetTree()->getNumXacts();
  double deviation = 0;
  // A window without transactions counts as support 0, which avoids a division by zero.
  auto fold = [&deviation, numXacts, prevXacts](int now, int before) {
    const double a = numXacts > 0 ? static_cast<double>(now) / numXacts : 0;
    const double b =
        prevXacts > 0 ? static_cast<double>(before) / prevXacts : 0;
    deviation = std::max(deviation, std::fabs(a - b));
  };
  ItemsetCounts::Reader now(_frequent);
  CountInBatches(&now, _numItems, added, removed, _group,
                 [&fold](const Item*, int, int count, int inAdded,
                         int inRemoved) {
                   // A count of 55 now, with 12 in the new block and 7 in the expired one, was 55
                   // - 12 + 7 = 50 before.
                   fold(count, count - inAdded + inRemoved);
                 });
  // Itemsets frequent in both windows were folded above, so this pass takes the rest of prev.
  OnlyInFirst before(prev, _frequent);
  CountInBatches(&before, _numItems, added, removed, _group,
                 [&fold, left](const Item* items, int size, int count,
                               int inAdded, int inRemoved) {
                   const int now = count + inAdded - inRemoved;
                   left->Append(items, size, now);
                   fold(now, count);
                 });
  return deviation;
}

bool SlidingWindow::Step(const char* blkFile, WindowStep* step,
                         std::string* error, bool* everyProcess) {
  if (everyProcess != nullptr) *everyProcess = false;
  const int prevXacts =
      _seq != nullptr ? _seq->ItemsetTree()->getNumXacts() : 0;
  ItemsetCounts prev;
  // Hands over the old list without copying and leaves _frequent empty until it is collected again
  // below.
  prev.swap(_frequent);
  VerticalForm removed;
  bool expired = false;
  if (_seq == nullptr) {
    PairCounts pairs;
    // Stands in when no group was given. It ends with this branch, so the sequence is only ever
    // handed _group.
    RankGroup alone;
    RankGroup& group = _group != nullptr ? *_group : alone;
    PrefixTree* tree = BuildSharedModel(
        blkFile, group.Holds(0), _numItems, _relSupport, kDefaultHash.h,
        kDefaultHash.a, kDefaultHash.b, _lazy, &pairs, group, error,
        everyProcess);
    if (tree == nullptr) return false;
    tree->SetRule(_rule);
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
  // At step 6 with 4 blocks held, the window runs from 6 - 4 + 1 = 3 to 6.
  step->first = _numSteps - _seq->NumBlks() + 1;
  step->numXacts = tree->getNumXacts();
  step->threshold = tree->CurrentThreshold();
  step->numFrequent = static_cast<int>(_frequent.size());
  step->entered.clear();
  step->left.clear();
  if (prev.empty()) {
    step->entered = _frequent;  // shares the arrays
  } else {
    OnlyInFirst entered(_frequent, prev);
    while (entered.Next())
      step->entered.Append(entered.Items(), entered.Size(), entered.Count());
  }
  step->deviation = -1;
  // Tests the step number, not prev: a previous window with no frequent itemsets still has a
  // deviation.
  if (_numSteps > 0) {
    VerticalForm reread;
    const VerticalForm* added = _seq->LastBlk()->Vertical();
    if (added == nullptr && _seq->LastBlk()->HeldElsewhere()) {
      added = &reread;  // empty: the block's holder counts it
    } else if (added == nullptr) {
      // The block kept no vertical form, so one is built from its data file.
      if (!BuildVerticalForm(_seq->LastBlk()->DataFile(), _numItems, 0,
                             &reread, error))
        return false;
      added = &reread;
    }
    step->deviation = _Deviation(*added, expired ? &removed : nullptr,
                                 prevXacts, prev, &step->left);
  }
  // Advanced last, as the lines above use it as this block's number.
  _numSteps++;
  return true;
}
