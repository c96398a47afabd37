// SlidingWindow: the model of the last W blocks of a sequence, kept up to
// date as blocks arrive and the oldest leave. Built on the block sequence:
// a new block is assimilated as in the maintenance experiment; once the
// window holds more than W blocks the oldest is expired (its counts leave
// the model and it is never counted again).
//
// After each step the frequent itemsets are those the maintenance holds as
// frequent: counted above the threshold relSupport x (transactions in the
// window), truncated; an itemset exactly at the threshold is not frequent.
// A window may follow the at-least rule instead (SetRule): counted at least
// relSupport x (transactions in the window), rounded up.
#ifndef WINDOW_H
#define WINDOW_H

#include <cstddef>
#include <cstdint>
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
// flat and prefix-shared: each itemset keeps only the items after the
// prefix it shares with the one before it, so that a model's millions of
// itemsets, which in this order mostly add one item to a prefix of their
// predecessor, cost about ten bytes each. Read in order, through a Reader
// or by iterating (items, count) pairs by value. Copies share the arrays
// until one of them changes.
class ItemsetCounts {
 public:
  using value_type = std::pair<ItemList, int>;

  // Walks the itemsets in order: Next() moves to the first, then to each
  // following one, and is false past the last.
  class Reader {
   public:
    explicit Reader(const ItemsetCounts& of);
    bool Next();
    // The current itemset: Size() items from Items(), its Count(), and its
    // position Index() in the list.
    const Item* Items() const { return _path.data(); }
    int Size() const { return static_cast<int>(_path.size()); }
    int Count() const;
    size_t Index() const { return _k - 1; }

   private:
    const ItemsetCounts* _of;
    size_t _k = 0;     // itemsets read
    size_t _meta = 0;  // next byte of the shape
    size_t _item = 0;  // next stored item
    ItemList _path;
  };

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ItemsetCounts::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;
    const_iterator(const ItemsetCounts& of, bool atEnd);
    value_type operator*() const {
      return {ItemList(_reader.Items(), _reader.Items() + _reader.Size()),
              _reader.Count()};
    }
    const_iterator& operator++() {
      _more = _reader.Next();
      return *this;
    }
    bool operator==(const const_iterator& o) const { return _more == o._more; }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    Reader _reader;
    bool _more;
  };

  ItemsetCounts();
  const_iterator begin() const { return const_iterator(*this, false); }
  const_iterator end() const { return const_iterator(*this, true); }
  size_t size() const { return _data->counts.size(); }
  bool empty() const { return _data->counts.empty(); }
  // REQUIRES: k < size().
  int Count(size_t k) const { return _data->counts[k]; }
  // Appends an itemset. REQUIRES: it comes after every itemset held.
  void Append(const Item* items, int n, int count);
  void clear();
  void swap(ItemsetCounts& other) { _data.swap(other._data); }
  std::map<ItemList, int> ToMap() const;
  bool operator==(const ItemsetCounts& o) const;
  bool operator!=(const ItemsetCounts& o) const { return !(*this == o); }

 private:
  struct Data {
    // Per itemset: the length of the prefix it shares with the one before
    // and the number of items it adds, each as a variable-length number
    // (seven bits a byte, low first).
    std::vector<uint8_t> shape;
    std::vector<Item> items;  // the added items, one itemset after another
    std::vector<int> counts;
    ItemList last;            // the last itemset, for the next Append
  };
  Data& _Own();

  std::shared_ptr<Data> _data;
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
  // The rule of the frequent itemsets (support.h); by default the one at
  // the top of this file. Set before the first step; a window that goes on
  // from a sequence follows its tree's rule.
  SupportRule Rule() const { return _rule; }
  void SetRule(SupportRule rule) { _rule = rule; }
  int Window() const { return _window; }
  bool Lazy() const { return _lazy; }

 private:
  double _Deviation(const VerticalForm& added, const VerticalForm* removed,
                    int prevXacts, const ItemsetCounts& prev,
                    ItemsetCounts* left) const;

  int _numItems;
  double _relSupport;
  SupportRule _rule = SupportRule::kAboveTruncated;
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

// Writes itemsets to out, one per line as its items and its count in
// parentheses ("3 17 42 (1203)"), in increasing order.
void WriteItemsets(std::ostream& out, const ItemsetCounts& itemsets);
// The same to path (replacing it). False with "cannot write <path>" in
// *error when that fails.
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
