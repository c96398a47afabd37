// BlkSequence: the growing sequence of transaction blocks seen by the
// maintenance experiment, with the model kept over all of them: the prefix
// tree of frequent itemsets and their negative border, and the pair counts
// of the 2-itemsets the tree does not hold.
//
// Pair counts (a PairCounts store: only the pairs that occur take room, or
// a triangle of every pair when that is smaller): for items i < j the entry
// (i, j) counts the transactions seen so far holding both, or is -1 when the
// pair is held in the tree instead. A -1 entry is never counted again, even
// if the pair later falls below the threshold. Entries with i >= j are not
// pairs: they read 0 unless set, and are never counted.
//
// Invariants:
//  1. Blocks are numbered 0, 1, 2, ... in order of arrival and linked from
//     _firstBlk through NextBlk to _lastBlk and back through PrevBlk.
//  2. Thresholds are relSupport x numXacts of the tree, truncated toward
//     zero, computed anew at each comparison.
//
// Vertical forms: each block keeps its transactions in vertical form once it
// has been scanned (by AssimilateNewBlk, or by the first Count over a block
// linked without a scan), so that new itemsets are counted over it by
// intersection instead of a rescan of its file. When the forms of all blocks
// together pass the budget (SetVerticalBudget), the oldest blocks drop
// theirs and are rescanned from then on.
//
// Failures: a damaged block file, a transaction that breaks the block rules,
// a failed TID-list file (tid-list.h) or a refused fixed file name makes the
// operation stop where it is. Failed() is then true for good and Failure()
// holds the report that the program prints before it exits with status 1;
// the sequence is only to be released afterwards. The tree's update walk
// checks Failed() after each Count and stops as well.
//
// Groups (rank_group.h): given a group that shares the model, the blocks
// are dealt round robin in order of arrival and each process scans, keeps
// and counts over only the blocks it holds. What a block adds to the model
// or takes from it (the counts of the tree's itemsets, the pair counts, the
// number of transactions) is counted by its holder and summed across the
// group, and the counts of new itemsets are counted by each process over
// its own blocks and summed, so that after every operation every process
// holds the same model, the one a single process would hold. Only the
// first process writes the fixed files. A failure is the failing process's
// own; the program then ends the group's run.
//
// Ownership: the sequence owns its blocks, its pair counts, its cache shares
// and the tree it is given.
#ifndef BLOCK_SEQUENCE_H
#define BLOCK_SEQUENCE_H

#include <ostream>
#include <string>
#include <vector>

#include "PairCounts.h"
#include "PrefixTree.h"
#include "Set.h"
#include "globals.h"
#include "rank_group.h"
#include "tidlist-colln.h"
#include "timeutil.h"

// The fixed names of the pair files the maintenance experiment keeps
// (SetPairFiles): a sequence writes no file unless given names.
inline constexpr const char* INSERTED_2ITS_FILE = "/tmp/inserted2Its";
inline constexpr const char* TWO_ITS_FILE = "/tmp/2Its";

// Writes text into path, replacing it, with permission bits 0664 (before the
// file-creation mask). A failure is reported on standard error naming the
// file and gives false. A symbolic link or another user's file at path is
// refused without writing through it or printing: false, with the report
// ("Cannot write <path>: <reason>") in *refusal, which the caller hands up
// for the program to print before it exits with status 1.
bool WriteTextFileNoFollow(const char* path, const std::string& text,
                           std::string* refusal);

class BlkSequence {
 public:
  // No blocks and no tree yet. Takes over twoItemsetCounts (numItems x
  // numItems ints from new[], entry (i, j) at i * numItems + j): its entries
  // move into the sequence's store and the table is released. Every item's
  // cache share starts at one unit of 1024 bytes until AllocateBufSizes.
  BlkSequence(bool writeTIDLists, int* twoItemsetCounts, int numItems);
  // The same, taking over a store of pair counts over numItems items.
  BlkSequence(bool writeTIDLists, PairCounts&& pairs, int numItems);
  // Releases the blocks and the tree; list files stay on disk.
  ~BlkSequence();
  BlkSequence(const BlkSequence&) = delete;
  BlkSequence& operator=(const BlkSequence&) = delete;

  // Where the sequence and the tree's update walk report their progress
  // (the counting and update lines and timers the maintenance experiment
  // prints); not owned, it outlives the sequence. Null, the default:
  // nowhere.
  void SetLog(std::ostream* log) { _log = log; }
  std::ostream& Log() { return _log != nullptr ? *_log : _silent; }

  // Shares the model with the processes of group (not owned; it outlives
  // the sequence). REQUIRES: no block yet, and TID-lists are not written.
  void SetRankGroup(RankGroup* group);
  RankGroup* Group() const { return _group; }

  PrefixTree* ItemsetTree() const { return _itemsetTree; }
  // The sequence owns tree from now on (and releases a tree it held).
  void SetPrefixTree(PrefixTree* tree);

  // Divides a cache budget of total units of 1024 bytes among the items in
  // proportion to their counts in the tree.
  // REQUIRES: a tree is set.
  void AllocateBufSizes(int total);
  const int* BufSizes() const { return _bufSizes; }

  // Counts one transaction into the pair table (unless BlkCounted) and the
  // tree. With writeTIDLists the tree's walk is given newBlk and tid.
  // REQUIRES: a tree is set; xact's items are increasing and below numItems.
  void IncrementCounts(Set& xact, TIDListColln* newBlk, bool BlkCounted,
                       int tid, bool writeTIDLists);
  // Where InsertNewLarge2Its lists the pairs it moves into the tree and
  // Print2ItCounts lists the frequent pairs, each file rewritten at every
  // call; an empty name writes no file (the default for both).
  void SetPairFiles(const std::string& inserted, const std::string& twoIts);

  // Moves the pairs whose count reached the current threshold into the tree
  // (status negBorder) and marks them -1, listing them in the inserted-pairs
  // file when there is one. A refused file name is a failure (Failed()).
  // REQUIRES: a tree is set.
  void InsertNewLarge2Its();

  // Sets counts[i] to the support of itemsets[i] over all blocks, through a
  // temporary tree counted over each block's vertical form, or over a rescan
  // of the block's file where the block has none within the budget. A
  // damaged block file is a failure (Failed()); counts is then unspecified.
  // REQUIRES: every itemset has 2 or more items.
  void Count(Set** itemsets, int* counts, int numIts);

  // Links blk (owned from now on) as the newest block.
  void AppendNewBlk(TIDListColln* blk);
  // Releases the oldest block (its files stay); the model is unchanged.
  void DeleteFirstBlk();
  // Takes the oldest block out of the model: its counts leave every itemset
  // of the tree and the pair counts (taken from its vertical form, read
  // again only if it was dropped), the tree's number of transactions
  // shrinks by its size, the block is released, and the tree updates itself
  // as after a new block, with the new threshold: pairs that reach it enter
  // the tree, itemsets that fell to it leave the frequent ones, itemsets
  // above it are extended, new candidates are counted over the blocks that
  // remain. Nothing is counted over the released block again.
  // When form is given it receives the block's vertical form. A block that
  // must be read again and is found damaged fails the sequence (Failed())
  // and leaves the model as it was.
  // REQUIRES: a tree is set and the sequence has a block.
  void ExpireFirstBlk(VerticalForm* form = nullptr);

  // REQUIRES: 0 <= i, j < numItems.
  int TwoItCount(int i, int j) const;
  const PairCounts& Pairs() const { return _pairs; }
  void Start2Count(int i, int j, int value);
  // Sets every entry with i < j that is not -1 to 0.
  void Clear2ItCounts();
  // Lists the pairs at or above the threshold in the frequent-pairs file
  // when there is one. A refused file name is a failure (Failed()).
  // REQUIRES: a tree is set.
  void Print2ItCounts();

  // Adds the block stored in blkFile: writes its TID-lists when the sequence
  // keeps them, counts its transactions into the table and the tree unless
  // BlkCounted (its transactions are already in the model's counts), links
  // it, and lets the tree update itself. With a timer, the phases are timed
  // and reported. Does nothing once the sequence has failed; a failure on
  // the way (Failed()) ends it before the block is linked or the tree
  // updated, except a failure to close the lists, after the link. Pair
  // counts that cannot grow fail it too ("<blkFile>: cannot allocate the
  // pair counts (<bytes> bytes)").
  // REQUIRES: a tree is set.
  void AssimilateNewBlk(const char* blkFile, bool BlkCounted, Timer* timer);

  // ---- a sequence read back from a store ----
  // Sets the cache shares (NumItems() of them).
  void SetBufSizes(const std::vector<int>& sizes);
  // Links, as the newest block, a block whose transactions are in the model
  // already: number blockNum (the list-file number AssimilateNewBlk gave
  // it), named name in reports, its vertical form read through load when
  // it is wanted, holding numXacts transactions (-1: not known; the choice
  // between an update and a rebuild then cannot count on it, and a
  // sequence that never stopped could choose otherwise). Counts as an
  // arrival, as AppendNewBlk does.
  void LinkStoredBlk(int blockNum, const char* name, FormLoader load,
                     int numXacts);
  // The blocks appended so far, expired ones included.
  int NumArrived() const { return _numArrived; }
  void SetNumArrived(int n) { _numArrived = n; }

  // Bytes the blocks' vertical forms may take together; the default is
  // kDefaultVerticalBudget. Blocks over the budget drop their forms, the
  // oldest first.
  void SetVerticalBudget(size_t bytes);
  size_t VerticalBudget() const { return _verticalBudget; }
  // Bytes the blocks' vertical forms take now.
  size_t VerticalBytes() const;

  // Pre-allocates blk's list files with the sizes of the tree's 1-itemsets,
  // reporting each file to the log.
  // A file that cannot be written is a failure (Failed()).
  void AllocateSpaceForFiles(TIDListColln* blk);

  int NumBlks() const { return _numBlks; }
  int NumItems() const { return _numItems; }
  bool WritesTIDLists() const { return _writeTIDLists; }
  TIDListColln* FirstBlk() const { return _firstBlk; }
  TIDListColln* LastBlk() const { return _lastBlk; }
  // The directory new blocks write their lists into; WorkDir() (globals.h)
  // when the sequence was made, unless set.
  // A directory name that does not fit MAX_NAME_LENGTH gives false and is a
  // failure (Failed()).
  bool SetWorkDir(const char* dir);

  // ---- the cheaper of updating the model and building it anew ----
  // An update (after a new block or an expired one) is given a budget: the
  // estimated cost of building the model of the blocks in the sequence
  // from scratch, from their vertical forms (RebuildCost). The update
  // charges its work as it goes (ChargeWork: the candidates it counts and
  // the tree levels its subset tests descend, in the same units); once the
  // work passes the budget it is given up (Halted()) and the model is
  // built anew instead: the tree and the pair counts of the blocks in the
  // sequence, as the first block's model is built, which the maintenance
  // then goes on from. Either way the frequent itemsets and their counts
  // are the same; the border the tree keeps beside them may differ (an
  // updated tree keeps what fell out of the model where the build would not
  // have put it). With the rebuild off (SetRebuild(false)) every update
  // runs to its end. In a group the work is measured on the model, which
  // every process holds alike, so every process takes the same path.
  void SetRebuild(bool allowed) { _rebuildAllowed = allowed; }
  // The share of the rebuild's estimated cost an update may take before it
  // is given up: 2 by default (where the two cost about the same, the
  // update is kept: no second tree is built beside the first); 0 builds
  // the model anew at every step (a test's way to force the rebuild).
  void SetUpdateBudget(double factor) { _budgetFactor = factor; }
  // A window's step holds the rebuild while it takes its block in, and
  // the oldest block out when oldestLeaves says one leaves next. While
  // held, a step whose arriving block and the leaving one change at least
  // as many transactions as the window then keeps skips both updates, and
  // the model is built once, when HoldRebuild(false) is called; a step
  // where no block leaves and the arriving one holds as many transactions
  // as the window held before builds at once instead of updating. An
  // update given up for its cost is followed by the build at once, hold or
  // not. Without a hold (the maintenance of a whole sequence) only the
  // budget decides.
  void HoldRebuild(bool hold, bool oldestLeaves = false);
  // The cost RebuildCost estimates for the blocks in the sequence now.
  double RebuildCost() const;
  // Adds units of work to the update's account; false (and Halted() from
  // then on) once it passes the budget.
  bool ChargeWork(double units);
  // Whether the update must stop where it is: a failure, or the update was
  // given up for a rebuild.
  bool Halted() const { return Failed() || _halted; }
  // Models built anew so far.
  int NumRebuilds() const { return _numRebuilds; }

  // Whether an operation failed, and the first failure's report (no line
  // end; "" when none).
  bool Failed() const { return !_failure.empty(); }
  const std::string& Failure() const { return _failure; }

 private:
  void _FormFileNamePrefix(char* buf) const;
  void _CheckPair(int i, int j) const;
  std::string _FrequentPairLines(bool moveIntoTree);
  void _CountPairs(Set& xact, PairCounts* pairs);
  bool _ScanBlk(const char* blkFile, TIDListColln* newBlk, bool BlkCounted,
                PairCounts* pairs);
  bool _Shared() const { return _group != nullptr && _group->Shared(); }
  void _SumBlockCounts(std::vector<int>* before, int xactsBefore,
                       const PairCounts& blockPairs, bool added);
  bool _LoadVertical(TIDListColln* blk);
  // Reads blk's vertical form into *form (through its loader, or from its
  // data file); false when that fails, with the failure recorded.
  bool _ReadForm(TIDListColln* blk, VerticalForm* form);
  // Adds the counts of tree's itemsets over stored block blk, reading the
  // sets of the items of itemsets (*wanted, filled at the first call);
  // false when the read fails, with the failure recorded.
  bool _CountStored(TIDListColln* blk, Set** itemsets, int numIts,
                    PrefixTree* tree, std::vector<bool>* wanted);
  void _FitVerticalBudget();
  // arriving: the update after a new block (else after an expired one).
  bool _UpdateTree(Timer* updateTimer, bool timing, bool arriving);
  // Counts the last block's pairs from its form (see _pairsDeferred).
  bool _CountDeferredPairs();
  // Records report as the failure unless one is recorded; returns false.
  bool _Fail(const std::string& report);
  void _ReportTimes(Timer* timer, Timer& countTimer, Timer& updateTimer);
  // Builds the model of the blocks in the sequence from their forms and
  // puts it in place of the tree and the pair counts; false on a failure
  // (Failed()).
  bool _Rebuild();

  int _numBlks;
  bool _writeTIDLists;
  TIDListColln* _firstBlk;  // oldest block, owned, or null
  TIDListColln* _lastBlk;   // newest block, or null
  int* _bufSizes;           // _numItems cache shares, owned
  PairCounts _pairs;
  PrefixTree* _itemsetTree; // owned, or null
  int _numItems;
  char _workDir[MAX_NAME_LENGTH];
  std::string _insertedPairsFile;  // "" when not written
  std::string _pairsFile;          // "" when not written
  size_t _verticalBudget;
  std::string _failure;     // "" until an operation fails
  RankGroup* _group;        // not owned, or null
  int _numArrived;          // blocks appended so far, expired ones included
  std::ostream* _log = nullptr;      // not owned, or null
  bool _rebuildAllowed = true;
  // The last block's pairs are not in the pair counts yet: its scan left
  // them to the build or to _CountDeferredPairs.
  bool _pairsDeferred = false;
  bool _holdRebuild = false;
  bool _oldestLeaves = false;  // held for a step whose oldest block leaves
  bool _stale = false;      // the model is to be built anew (held)
  bool _halted = false;     // the running update was given up
  int _numRebuilds = 0;
  double _work = 0;         // the running update's work
  double _budget = -1;      // and what it may take (-1: no limit)
  double _budgetFactor = 2;
  std::ostream _silent{nullptr};     // what Log() gives without a log
};

// The default budget of the blocks' vertical forms: 1 GiB.
const size_t kDefaultVerticalBudget = size_t{1} << 30;

#endif  // BLOCK_SEQUENCE_H
