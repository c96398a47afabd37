// SlidingWindow: the model of the last W blocks of a sequence, kept up to
// date as blocks arrive and the oldest leave. Built on the block sequence:
// a new block is assimilated as in the maintenance experiment; once the
// window holds more than W blocks the oldest is expired (its counts leave
// the model and it is never counted again).
//
// After each step the frequent itemsets are those the maintenance holds as
// frequent: counted above the threshold relSupport x (transactions in the
// window), truncated; an itemset exactly at the threshold is not frequent.
#ifndef WINDOW_H
#define WINDOW_H

#include <cstddef>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blockSequence.h"

using ItemList = std::vector<int>;

// Itemsets with their counts, in increasing (lexicographic) order, held
// flat: a model's millions of itemsets cost three arrays instead of a node
// and an array each. Iterating gives (items, count) pairs by value.
class ItemsetCounts {
 public:
  using value_type = std::pair<ItemList, int>;
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ItemsetCounts::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;
    const_iterator(const ItemsetCounts* of, size_t k) : _of(of), _k(k) {}
    value_type operator*() const { return _of->Entry(_k); }
    const_iterator& operator++() {
      _k++;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return _k == o._k; }
    bool operator!=(const const_iterator& o) const { return _k != o._k; }

   private:
    const ItemsetCounts* _of;
    size_t _k;
  };

  ItemsetCounts() { _starts.push_back(0); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  size_t size() const { return _counts.size(); }
  bool empty() const { return _counts.empty(); }
  // Itemset k: its Size() items from Items(k), and its count.
  int Size(size_t k) const {
    return static_cast<int>(_starts[k + 1] - _starts[k]);
  }
  const Item* Items(size_t k) const { return _items.data() + _starts[k]; }
  int Count(size_t k) const { return _counts[k]; }
  value_type Entry(size_t k) const {
    return {ItemList(Items(k), Items(k) + Size(k)), _counts[k]};
  }
  // Appends an itemset. REQUIRES: it comes after every itemset held.
  void Append(const Item* items, int n, int count) {
    _items.insert(_items.end(), items, items + n);
    _starts.push_back(_items.size());
    _counts.push_back(count);
  }
  void Append(const ItemsetCounts& from, size_t k) {
    Append(from.Items(k), from.Size(k), from.Count(k));
  }
  void clear();
  void swap(ItemsetCounts& other);
  std::map<ItemList, int> ToMap() const;
  bool operator==(const ItemsetCounts& o) const {
    return _items == o._items && _starts == o._starts && _counts == o._counts;
  }
  bool operator!=(const ItemsetCounts& o) const { return !(*this == o); }

 private:
  std::vector<Item> _items;
  std::vector<size_t> _starts;  // size() + 1 offsets into _items
  std::vector<int> _counts;
};

// The order ItemsetCounts keeps: -1, 0 or 1 as a is before, equal to or
// after b.
int CompareItems(const Item* a, int na, const Item* b, int nb);

// What one step changed.
struct WindowStep {
  int block = 0;        // the block that arrived
  int first = 0;        // the window's oldest block
  int last = 0;         // the window's newest block
  int numXacts = 0;     // transactions in the window
  int threshold = 0;
  int numFrequent = 0;
  // Itemsets that became frequent with this step and those that stopped
  // being frequent, each with its count over the window.
  ItemsetCounts entered;
  ItemsetCounts left;
  // The largest difference of supports between this window's model and the
  // previous window's (over the itemsets frequent in either); -1 at the
  // first step, which has no previous window.
  double deviation = -1;
};

class SlidingWindow {
 public:
  // A window of `window` blocks (>= 1) over numItems items at relative
  // support relSupport, lazy or eager. With a group (not owned; it outlives
  // the window) the blocks are dealt to its processes round robin, each
  // reading only its own, and every process takes the same steps with the
  // same results (blockSequence.h).
  SlidingWindow(int numItems, double relSupport, int window, bool lazy,
                RankGroup* group = nullptr);
  // A window that goes on from a sequence read back from a store after
  // numSteps steps (seq null: no block yet). Takes seq over.
  SlidingWindow(int numItems, double relSupport, int window, bool lazy,
                std::unique_ptr<BlkSequence> seq, int numSteps);
  ~SlidingWindow();
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;

  // Adds the block in blkFile (text or binary) and expires the oldest when
  // the window is full. False with a message naming the file when the
  // first block cannot give a model or a block is found damaged (the
  // sequence has failed then and takes no further step). In a group, a
  // block held by another process is not read here, and *everyProcess
  // (when given) tells whether every process reached the same failure (the
  // first block's model refused for the group's totals) or this one alone.
  bool Step(const char* blkFile, WindowStep* step, std::string* error,
            bool* everyProcess = nullptr);

  // The frequent itemsets of the window with their counts.
  const ItemsetCounts& Frequent() const { return _frequent; }
  BlkSequence* Sequence() const { return _seq.get(); }
  // The steps taken so far: the number the next block will have.
  int NumSteps() const { return _numSteps; }
  int NumItems() const { return _numItems; }
  double RelSupport() const { return _relSupport; }
  int Window() const { return _window; }
  bool Lazy() const { return _lazy; }

 private:
  double _Deviation(const VerticalForm& added, const VerticalForm* removed,
                    int prevXacts, const ItemsetCounts& prev,
                    ItemsetCounts* left) const;

  int _numItems;
  double _relSupport;
  int _window;
  bool _lazy;
  RankGroup* _group;
  int _numSteps = 0;
  std::unique_ptr<BlkSequence> _seq;
  ItemsetCounts _frequent;
};

// The header line of a window's printout and one step's line (both ending
// in a newline): block, first, last, transactions, threshold, frequent,
// entered, left, deviation ("-" at the first step) and seconds, tab-separated.
inline constexpr const char* kWindowStepHeader =
    "block\tfirst\tlast\ttransactions\tthreshold\tfrequent\tentered\tleft\t"
    "deviation\tseconds\n";
std::string WindowStepLine(const WindowStep& step, double seconds);

// Writes itemsets to path (replacing it), one per line as its items and its
// count in parentheses ("3 17 42 (1203)"), in increasing order. False with
// "cannot write <path>" in *error when that fails.
bool WriteItemsetFile(const std::string& path,
                      const std::map<ItemList, int>& itemsets,
                      std::string* error);
bool WriteItemsetFile(const std::string& path, const ItemsetCounts& itemsets,
                      std::string* error);

// The frequent itemsets of tree with their counts: counted above its
// current threshold, with a status other than negBorder and small.
std::map<ItemList, int> CollectFrequent(const PrefixTree& tree);
// The same, in order and flat.
ItemsetCounts CollectFrequentInOrder(const PrefixTree& tree);

// The itemsets of tree's negative border: held, not frequent, and not kept
// only as a small mark.
int CountBorder(const PrefixTree& tree);

#endif  // WINDOW_H
