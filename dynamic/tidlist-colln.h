// TIDListColln: one block of transactions of a block sequence. It knows the
// block's number and transaction file, holds one TIDList per item (item i's
// list is _tidLists[i]), writes the block's lists while the block is
// scanned, and counts a batch of itemsets over the block either by
// intersecting the items' lists (Count) or through a prefix tree holding the
// batch (CountUsingPT): over the block's vertical form when the block keeps
// it in memory, by scanning the block's file otherwise.
//
// List files: item i's list is "<dir>/b<blockNum>.t.<i>", with exactly one
// slash between the directory and the name. The collection never removes
// them.
//
// Invariants:
//  1. Lists are written with ascending transaction ids (the intersection of
//     Count relies on it).
//  2. Blocks are linked in order of arrival through _prevBlk and _nextBlk;
//     the links are borrowed, the block sequence owns the blocks.
//
// Failures: a failure of a list's file (tid-list.h) ends the current
// operation, which returns false with the list's report in its error
// argument: WriteXact stops at that list, Count with partial counts. A
// damaged block file ends CountUsingPT's rescan, which says so the same
// way. The collection keeps no failure between calls.
//
// Ownership: the collection owns its lists (names and caches) and copies of
// the directory-derived prefix and the data-file path.
#ifndef TIDLIST_COLLN_H
#define TIDLIST_COLLN_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "2DArray.h"
#include "PrefixTree.h"
#include "Set.h"
#include "Vertical.h"
#include "globals.h"
#include "tid-list.h"

// Reads a block's vertical form from where it is kept instead of its
// transaction file: with items null the whole form, else the sets of the
// items i with (*items)[i] only (the others read as empty; items past the
// end of the list are not wanted). Fills *form, or gives false with the
// report in *error.
using FormLoader = std::function<bool(const std::vector<bool>* items,
                                      VerticalForm* form, std::string* error)>;

class TIDListColln {
 public:
  // numLists lists, list i with a cache of bufSizes[i] x 1024 bytes when
  // written. A writing collection checks once that dir is a directory it can
  // write into; failing that, or when a name does not fit MAX_NAME_LENGTH,
  // the report goes to *error (left alone otherwise) and the lists are left
  // unnamed: such a collection is only to be released.
  // REQUIRES: 1 <= bufSizes[i] <= 2097151 for every list when write.
  TIDListColln(int numLists, int blockNum, const char* dir,
               const int* bufSizes, bool write, const char* datafile,
               std::string* error);
  // Releases the lists; neither closes them nor removes their files.
  ~TIDListColln();
  TIDListColln(const TIDListColln&) = delete;
  TIDListColln& operator=(const TIDListColln&) = delete;

  // Appends tid to the list of every item of xact. False, with the report
  // in *error, at the first list whose file fails (that list drops its ids
  // from then on).
  // REQUIRES: every item of xact is in 0 .. numLists - 1.
  bool WriteXact(Set* xact, int tid, std::string* error);
  // Closes every list, writing what the caches still hold. False, with the
  // first failed list's report in *error, when a list failed since it was
  // opened (every list is closed all the same). The tree is not used.
  bool WriteInfoToDisk(PrefixTree* tree, std::string* error);

  // For each i with toCount[i], adds to counts[i] the number of the block's
  // transactions holding every item of itemsets[i], by intersecting the
  // items' lists. Every list of the batch is closed at the end. A list that
  // fails ends the count: false, with its report in *error, the counts
  // partial.
  // REQUIRES: each itemset is sorted, non-empty, with items below numLists.
  bool Count(Set** itemsets, int* counts, bool* toCount, int numIts,
             std::string* error);
  // Adds to the tree's counts every itemset of it that a transaction of the
  // block holds. False, with the reader's report in *error, when the block's
  // file is rescanned and found damaged (the counts are then partial).
  bool CountUsingPT(PrefixTree* tree, std::string* error);

  // The block's transactions in vertical form, or null when the block does
  // not keep them (CountUsingPT then rescans the block's file).
  const VerticalForm* Vertical() const {
    return _hasVertical ? &_vertical : nullptr;
  }
  // Keeps form (taken over) as the block's vertical form.
  // REQUIRES: form holds exactly the transactions of the block's file.
  void KeepVertical(VerticalForm&& form);
  // Releases the vertical form; counting rescans the file from now on.
  void DropVertical();
  // Hands the vertical form over to the caller, as DropVertical leaves it.
  // REQUIRES: Vertical() is not null.
  VerticalForm TakeVertical();
  // Whether DropVertical was called: the block is not to be read into a
  // vertical form again.
  bool VerticalDropped() const { return _verticalDropped; }

  // Marks the block as held by another process of a group (rank_group.h):
  // it counts in the model through that process's sums, and is never read
  // or counted here.
  void SetHeldElsewhere() { _heldElsewhere = true; }
  bool HeldElsewhere() const { return _heldElsewhere; }
  // The block's transactions (across a group, the holder's), or -1 when
  // not known.
  void SetNumXacts(int n) { _numXacts = n; }
  int NumXacts() const { return _numXacts; }

  // Where the block's vertical form is read from when it is not held (a
  // block kept by a store, whose data file is the store's record of the
  // form, not a transaction file): counting reads the sets of the items it
  // needs, the block's expiry the whole form.
  void SetFormLoader(FormLoader load) { _formLoader = std::move(load); }
  const FormLoader& GetFormLoader() const { return _formLoader; }

  // Writes sizes[i] x 4 zero bytes into list i's file (replacing it),
  // reporting "Allocating space for <file> <size>" for each to log. Stops
  // at the first file that fails: false, with the report in *error.
  bool AllocateSpaceForFiles(const int* sizes, std::ostream& log,
                             std::string* error);

  TIDListColln* NextBlk() const { return _nextBlk; }
  TIDListColln* PrevBlk() const { return _prevBlk; }
  void SetNextBlk(TIDListColln* b) { _nextBlk = b; }
  void SetPrevBlk(TIDListColln* b) { _prevBlk = b; }
  int NumBlk() const { return _blockNum; }
  int NumLists() const { return _numLists; }
  const char* DataFile() const { return _datafile; }
  const char* FileNamePrefix() const { return _fileNamePrefix; }
  // REQUIRES: 0 <= i < NumLists().
  TIDList& List(int i) { return _Lists()[i]; }

 private:
  // Makes the lists, writing ones with caches of bufSizes[i] units.
  void _MakeLists(const int* bufSizes, bool write);
  // The lists, made (not for writing) when first asked for.
  TIDList* _Lists();
  void _OpenTIDLists(const int* items, int n);
  void _CloseTIDLists(const int* items, int n);
  bool _CloseAllTIDLists(std::string* error);
  void _CloseBatchLists(Set** itemsets, int numIts);
  int _CountFromDelIts(Set** itemsets, int* counts, bool* toCount,
                       int numIts);
  int _Intersect(Set& itemset, int* tids);

  int _blockNum;
  char _fileNamePrefix[MAX_NAME_LENGTH];
  char _datafile[MAX_NAME_LENGTH];
  int _numLists;
  TIDList* _tidLists;           // _numLists lists, owned; null until made
  TwoDArray* _indxToTIDLists;   // set by no operation; null
  TIDListColln* _nextBlk;       // newer block, or null
  TIDListColln* _prevBlk;       // older block, or null
  VerticalForm _vertical;       // the block's transactions when _hasVertical
  bool _hasVertical;
  bool _verticalDropped;
  bool _heldElsewhere = false;
  int _numXacts = -1;
  FormLoader _formLoader;       // empty unless the block comes from a store
};

// A chain link owning one tree node (count 0, no hash node) and the rest of
// the chain. Destroying it releases the rest, then the node's hash node and
// the node.
struct PrefixNode_HTEntry {
  PrefixNode_HTEntry();
  ~PrefixNode_HTEntry();
  PrefixNode_HTEntry(const PrefixNode_HTEntry&) = delete;
  PrefixNode_HTEntry& operator=(const PrefixNode_HTEntry&) = delete;

  PrefixNode* pfnptr;        // owned
  PrefixNode_HTEntry* next;  // owned, or null
};

#endif  // TIDLIST_COLLN_H
