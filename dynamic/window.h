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

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "blockSequence.h"

using ItemList = std::vector<int>;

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
  std::map<ItemList, int> entered;
  std::map<ItemList, int> left;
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
  const std::map<ItemList, int>& Frequent() const { return _frequent; }
  BlkSequence* Sequence() const { return _seq.get(); }
  // The steps taken so far: the number the next block will have.
  int NumSteps() const { return _numSteps; }
  int NumItems() const { return _numItems; }
  double RelSupport() const { return _relSupport; }
  int Window() const { return _window; }
  bool Lazy() const { return _lazy; }

 private:
  std::map<ItemList, int> _CollectFrequent() const;
  double _Deviation(const VerticalForm& added, const VerticalForm* removed,
                    int prevXacts, const std::map<ItemList, int>& prev,
                    std::map<ItemList, int>* left) const;

  int _numItems;
  double _relSupport;
  int _window;
  bool _lazy;
  RankGroup* _group;
  int _numSteps = 0;
  std::unique_ptr<BlkSequence> _seq;
  std::map<ItemList, int> _frequent;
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

// The frequent itemsets of tree with their counts: counted above its
// current threshold, with a status other than negBorder and small.
std::map<ItemList, int> CollectFrequent(const PrefixTree& tree);

// The itemsets of tree's negative border: held, not frequent, and not kept
// only as a small mark.
int CountBorder(const PrefixTree& tree);

#endif  // WINDOW_H
