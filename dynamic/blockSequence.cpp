#include "blockSequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <utility>

#include "VerticalCount.h"
#include "apriori.h"
#include "macros.h"
#include "trans_utils.h"
#include "utils.h"
#include "support.h"

bool WriteTextFileNoFollow(const char* path, const std::string& text,
                           std::string* refusal) {
  int fd = OpenScratchFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) {
    const std::string report =
        std::string("Cannot write ") + path + ": " + std::strerror(errno);
    if (ScratchNameRefused(errno)) {
      *refusal = report;
      return false;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", report.c_str());
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) {
      std::fprintf(stderr, "Cannot write %s: %s\n", path,
                   put < 0 ? std::strerror(errno) : "short write");
      close(fd);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  if (close(fd) != 0) {
    std::fprintf(stderr, "Cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

// ---- construction ----------------------------------------------------------

BlkSequence::BlkSequence(bool writeTIDLists, int* twoItemsetCounts,
                         int numItems)
    : BlkSequence(writeTIDLists, PairCounts(numItems), numItems) {
  // The entries that are not 0 (pairs, -1 marks and whatever else the
  // caller wrote) move into the store; the table is released.
  const long n = numItems;
  for (int i = 0; i < numItems; i++)
    for (int j = 0; j < numItems; j++)
      if (twoItemsetCounts[i * n + j] != 0)
        _pairs.Set(i, j, twoItemsetCounts[i * n + j]);
  delete[] twoItemsetCounts;
}

BlkSequence::BlkSequence(bool writeTIDLists, PairCounts&& pairs,
                         int numItems)
    : _numBlks(0),
      _writeTIDLists(writeTIDLists),
      _firstBlk(nullptr),
      _lastBlk(nullptr),
      _bufSizes(new int[numItems]),
      _pairs(std::move(pairs)),
      _itemsetTree(nullptr),
      _numItems(numItems),
      _verticalBudget(kDefaultVerticalBudget),
      _group(nullptr),
      _numArrived(0) {
  CHECK_AT("dynamic/blockSequence", _pairs.NumItems() == numItems);
  for (int i = 0; i < numItems; i++) _bufSizes[i] = 1;
  SetWorkDir(WorkDir().c_str());
}

BlkSequence::~BlkSequence() {
  delete[] _bufSizes;
  while (_firstBlk != nullptr) {
    TIDListColln* blk = _firstBlk;
    _firstBlk = blk->NextBlk();
    delete blk;
  }
  delete _itemsetTree;
}

void BlkSequence::SetPrefixTree(PrefixTree* tree) {
  CHECK_AT("dynamic/blockSequence",
           tree == nullptr || tree->NumItems() == _numItems);
  if (tree != _itemsetTree) delete _itemsetTree;
  _itemsetTree = tree;
}

void BlkSequence::SetRankGroup(RankGroup* group) {
  CHECK_AT("dynamic/blockSequence", _numArrived == 0 && !_writeTIDLists);
  _group = group;
}

bool BlkSequence::SetWorkDir(const char* dir) {
  int len = std::snprintf(_workDir, MAX_NAME_LENGTH, "%s", dir);
  if (len >= 0 && len < MAX_NAME_LENGTH) return true;
  return _Fail(std::string("TID-list directory name too long: ") + dir +
               ": the name does not fit in 199 characters");
}

bool BlkSequence::_Fail(const std::string& report) {
  if (_failure.empty()) _failure = report;
  return false;
}

void BlkSequence::_FormFileNamePrefix(char* buf) const {
  std::snprintf(buf, MAX_NAME_LENGTH, "%s", _workDir);
}

void BlkSequence::AllocateBufSizes(int total) {
  CHECK_AT("dynamic/blockSequence", _itemsetTree != nullptr);
  _itemsetTree->AllocateBufSizes(_bufSizes, total);
}

// ---- pair table ------------------------------------------------------------

void BlkSequence::_CheckPair(int i, int j) const {
  CHECK_AT("dynamic/blockSequence",
           i >= 0 && i < _numItems && j >= 0 && j < _numItems);
}

int BlkSequence::TwoItCount(int i, int j) const {
  _CheckPair(i, j);
  return _pairs.Get(i, j);
}

void BlkSequence::Start2Count(int i, int j, int value) {
  _CheckPair(i, j);
  _pairs.Set(i, j, value);
}

void BlkSequence::Clear2ItCounts() { _pairs.ClearCounts(); }

// The inner loop of every block scan: each item is checked once, then the
// pairs are counted without a bounds check each.
void BlkSequence::_CountPairs(Set& xact, PairCounts* pairs) {
  const int size = xact.size();
  const Item* items = xact.items + xact.activeLow;
  for (int p = 0; p < size; p++)
    CHECK_AT("dynamic/blockSequence", items[p] >= 0 && items[p] < _numItems);
  pairs->CountXact(items, size);
}

void BlkSequence::IncrementCounts(Set& xact, TIDListColln* newBlk,
                                  bool BlkCounted, int tid,
                                  bool writeTIDLists) {
  CHECK_AT("dynamic/blockSequence", _itemsetTree != nullptr);
  if (!BlkCounted) _CountPairs(xact, &_pairs);
  if (writeTIDLists)
    _itemsetTree->incrementCounts(xact, 1, allLevels, BlkCounted, newBlk, tid);
  else
    _itemsetTree->incrementCounts(xact, 1, allLevels, BlkCounted, nullptr, -1);
}

// The "i,j   count" lines of the pairs at or above the threshold; with
// moveIntoTree each such pair also enters the tree and is marked -1.
std::string BlkSequence::_FrequentPairLines(bool moveIntoTree) {
  CHECK_AT("dynamic/blockSequence", _itemsetTree != nullptr);
  const int threshold = _itemsetTree->CurrentThreshold();
  std::ostringstream lines;
  for (const PairEntry& p : _pairs.AtLeast(threshold)) {
    if (p.count == -1) continue;
    lines << p.i << "," << p.j << "   " << p.count << "\n";
    if (!moveIntoTree) continue;
    int pair[2] = {p.i, p.j};
    Set s(2, pair);
    _itemsetTree->insertWithCount(s, p.count, negBorder);
    _pairs.Set(p.i, p.j, -1);
  }
  return lines.str();
}

void BlkSequence::SetPairFiles(const std::string& inserted,
                               const std::string& twoIts) {
  _insertedPairsFile = inserted;
  _pairsFile = twoIts;
}

void BlkSequence::InsertNewLarge2Its() {
  std::string refusal;
  if (_insertedPairsFile.empty() || (_Shared() && _group->Rank() != 0)) {
    _FrequentPairLines(true);
    return;
  }
  if (!WriteTextFileNoFollow(_insertedPairsFile.c_str(),
                             _FrequentPairLines(true), &refusal) &&
      !refusal.empty())
    _Fail(refusal);
}

void BlkSequence::Print2ItCounts() {
  std::string refusal;
  if (_pairsFile.empty() || (_Shared() && _group->Rank() != 0)) return;
  if (!WriteTextFileNoFollow(_pairsFile.c_str(), _FrequentPairLines(false),
                             &refusal) &&
      !refusal.empty())
    _Fail(refusal);
}

// ---- counting over all blocks ----------------------------------------------

namespace {

// The work of counting one itemset over n transactions by intersection, in
// the units of the rebuild's estimate: a word of a bitset per 64
// transactions, and the fixed cost of handling the itemset.
double CountingWork(int n) { return n / 64.0 + 16; }

}  // namespace

void BlkSequence::Count(Set** itemsets, int* counts, int numIts) {
  if (!ChargeWork(numIts * CountingWork(_itemsetTree->getNumXacts()))) {
    for (int i = 0; i < numIts; i++) counts[i] = 0;
    return;
  }
  Timer timer("Time for counting new itemsets");
  timer.Start();
  PrefixTree* tree =
      new PrefixTree(_numItems, itemsets, numIts, kDefaultHash.h,
                     kDefaultHash.a, kDefaultHash.b, _log);
  timer.Stop();
  for (int i = 0; i < numIts; i++) counts[i] = 0;
  timer.Start();
  std::vector<bool> wanted;
  for (TIDListColln* blk = _lastBlk; blk != nullptr; blk = blk->PrevBlk()) {
    Log() << " Counting " << numIts << " itemsets using PT\n";
    if (numIts == 0 || blk->HeldElsewhere()) continue;
    if (blk->Vertical() == nullptr && blk->GetFormLoader()) {
      if (!_CountStored(blk, itemsets, numIts, tree, &wanted)) break;
      continue;
    }
    if (!_LoadVertical(blk)) break;
    std::string error;
    if (!blk->CountUsingPT(tree, &error)) {
      _Fail(error);
      break;
    }
  }
  if (Failed()) {
    delete tree;
    return;
  }
  _FitVerticalBudget();
  for (int i = 0; i < numIts; i++) counts[i] = tree->count(*itemsets[i]);
  delete tree;
  if (_Shared()) _group->Sum(counts, static_cast<size_t>(numIts));
  timer.Stop();
  Log() << "***********Counting Time*********\n" << timer << "\n";
}

// ---- blocks ----------------------------------------------------------------

void BlkSequence::AppendNewBlk(TIDListColln* blk) {
  blk->SetPrevBlk(_lastBlk);
  blk->SetNextBlk(nullptr);
  if (_firstBlk != nullptr)
    _lastBlk->SetNextBlk(blk);
  else
    _firstBlk = blk;
  _lastBlk = blk;
  _numBlks++;
  _numArrived++;
}

void BlkSequence::SetVerticalBudget(size_t bytes) {
  _verticalBudget = bytes;
  _FitVerticalBudget();
}

size_t BlkSequence::VerticalBytes() const {
  size_t bytes = 0;
  for (TIDListColln* blk = _firstBlk; blk != nullptr; blk = blk->NextBlk())
    if (blk->Vertical() != nullptr) bytes += blk->Vertical()->Bytes();
  return bytes;
}

// A block linked without a scan (its counts were already in the model) is
// read into its vertical form the first time something is counted over it;
// the scan replaces the rescan that counting would make anyway.
bool BlkSequence::_LoadVertical(TIDListColln* blk) {
  if (blk->Vertical() != nullptr || blk->VerticalDropped() ||
      blk->HeldElsewhere())
    return true;
  if (_verticalBudget == 0) return true;
  VerticalForm form;
  if (!_ReadForm(blk, &form)) return false;
  blk->KeepVertical(std::move(form));
  return true;
}

bool BlkSequence::_ReadForm(TIDListColln* blk, VerticalForm* form) {
  if (blk->GetFormLoader()) {
    std::string error;
    if (!blk->GetFormLoader()(nullptr, form, &error)) return _Fail(error);
    return true;
  }
  std::string error;
  if (!BuildVerticalForm(blk->DataFile(), _numItems, 0, form, &error))
    return _Fail(error);
  return true;
}

// A stored block that holds no form gives the sets of the items counted
// now, read for this count alone.
bool BlkSequence::_CountStored(TIDListColln* blk, Set** itemsets, int numIts,
                               PrefixTree* tree,
                               std::vector<bool>* wanted) {
  if (wanted->empty()) {
    wanted->assign(static_cast<size_t>(_numItems), false);
    for (int i = 0; i < numIts; i++)
      for (int k = 0; k < itemsets[i]->size(); k++)
        (*wanted)[static_cast<size_t>(itemsets[i]->elements(k))] = true;
  }
  VerticalForm part;
  std::string error;
  if (!blk->GetFormLoader()(wanted, &part, &error)) return _Fail(error);
  AddCountsVertical(tree, part);
  return true;
}

void BlkSequence::SetBufSizes(const std::vector<int>& sizes) {
  CHECK_AT("dynamic/blockSequence",
           sizes.size() == static_cast<size_t>(_numItems));
  for (int i = 0; i < _numItems; i++) _bufSizes[i] = sizes[i];
}

void BlkSequence::LinkStoredBlk(int blockNum, const char* name,
                                FormLoader load, int numXacts) {
  char dir[MAX_NAME_LENGTH];
  _FormFileNamePrefix(dir);
  // The block's lists are never read or written: its counts come through
  // load, so a list name that does not fit does not matter here.
  std::string unused;
  TIDListColln* blk = new TIDListColln(_numItems, blockNum, dir, _bufSizes,
                                       false, name, &unused);
  blk->SetFormLoader(std::move(load));
  blk->SetNumXacts(numXacts);
  AppendNewBlk(blk);
}

void BlkSequence::_FitVerticalBudget() {
  size_t bytes = VerticalBytes();
  for (TIDListColln* blk = _firstBlk; blk != nullptr && bytes > _verticalBudget;
       blk = blk->NextBlk()) {
    if (blk->Vertical() == nullptr) continue;
    bytes -= blk->Vertical()->Bytes();
    blk->DropVertical();
  }
}

void BlkSequence::DeleteFirstBlk() {
  if (_firstBlk == nullptr) return;
  TIDListColln* old = _firstBlk;
  _firstBlk = old->NextBlk();
  if (_firstBlk != nullptr)
    _firstBlk->SetPrevBlk(nullptr);
  else
    _lastBlk = nullptr;
  delete old;
  _numBlks--;
}

void BlkSequence::ExpireFirstBlk(VerticalForm* keep) {
  CHECK_AT("dynamic/blockSequence",
           _itemsetTree != nullptr && _firstBlk != nullptr);
  TIDListColln* blk = _firstBlk;
  VerticalForm form;
  std::string error;
  if (blk->HeldElsewhere()) {
    // Nothing here: the holder's share comes with the sum below.
  } else if (blk->Vertical() != nullptr) {
    form = blk->TakeVertical();
  } else if (blk->GetFormLoader()) {
    if (!_ReadForm(blk, &form)) return;  // the model is left as it was
  } else if (!BuildVerticalForm(blk->DataFile(), _numItems, 0, &form,
                                &error)) {
    // The model is left as it was.
    _Fail(error);
    return;
  }
  const int xactsBefore = _itemsetTree->getNumXacts();
  if (_stale) {
    // The model is built anew once the hold ends: only the number of
    // transactions follows the block out.
    int gone = blk->HeldElsewhere() ? 0 : form.NumXacts();
    if (_Shared()) _group->Sum(&gone, 1);
    _itemsetTree->SetNumXact(xactsBefore - gone);
    if (keep != nullptr) *keep = std::move(form);
    DeleteFirstBlk();
    return;
  }
  std::vector<int> before;
  if (_Shared()) TreeCounts(_itemsetTree, &before);
  if (!blk->HeldElsewhere()) SubtractCountsVertical(_itemsetTree, form);
  // Alone, the block's pairs leave the store at once; in a group they are
  // collected and leave every process's store with the sum.
  PairCounts blockPairs(_Shared() ? _numItems : 0);
  std::vector<size_t> starts;
  std::vector<Item> items;
  form.Transactions(&starts, &items);
  for (size_t t = 0; t + 1 < starts.size(); t++) {
    const Item* xact = items.data() + starts[t];
    const int len = static_cast<int>(starts[t + 1] - starts[t]);
    if (_Shared())
      blockPairs.CountXact(xact, len);
    else
      _pairs.UncountXact(xact, len);
  }
  _itemsetTree->SetNumXact(xactsBefore - form.NumXacts());
  if (_Shared()) _SumBlockCounts(&before, xactsBefore, blockPairs, false);
  // The pairs only the block held read 0 now: their room goes, so that the
  // counts follow the window rather than everything ever seen.
  _pairs.DropZeros();
  if (keep != nullptr) *keep = std::move(form);
  DeleteFirstBlk();
  Timer updateTimer("Counting time using TID-lists");
  _UpdateTree(&updateTimer, false, false);
}

void BlkSequence::AllocateSpaceForFiles(TIDListColln* blk) {
  CHECK_AT("dynamic/blockSequence", _itemsetTree != nullptr);
  int* sizes = new int[_numItems];
  for (int i = 0; i < _numItems; i++)
    sizes[i] = _itemsetTree->RootEntry(i).count;
  std::string error;
  if (!blk->AllocateSpaceForFiles(sizes, Log(), &error)) _Fail(error);
  delete[] sizes;
}

// ---- assimilating a block --------------------------------------------------

namespace {

// "<blkFile>: transaction <tid>: <what>" into *report; returns false.
bool BadBlock(const char* blkFile, int tid, const char* what,
              std::string* report) {
  *report = std::string(blkFile) + ": transaction " + std::to_string(tid) +
            ": " + what;
  return false;
}

// Items must be increasing and below numItems: they index the pair table
// and the lists. Ids must rise when lists are written, since counting by
// intersection walks the lists in ascending order. False with the report
// when the transaction breaks a rule.
bool CheckXact(const char* blkFile, Set& xact, int tid, int prevTid,
               int numItems, bool checkIds, std::string* report) {
  for (int k = 0; k < xact.size(); k++) {
    Item x = xact.elements(k);
    if (x < 0 || x >= numItems) {
      char what[120];
      std::snprintf(what, sizeof what,
                    "item %d is outside 0 .. %d (the number of items - 1)", x,
                    numItems - 1);
      return BadBlock(blkFile, tid, what, report);
    }
    if (k > 0 && x <= xact.elements(k - 1))
      return BadBlock(blkFile, tid, "items are not in increasing order",
                      report);
  }
  if (checkIds && (tid < 0 || tid <= prevTid))
    return BadBlock(blkFile, tid,
                    "transaction ids must be ascending and non-negative when "
                    "TID-lists are written",
                    report);
  return true;
}

}  // namespace

// Counts the block's pairs and collects its vertical form in one scan; the
// tree's itemsets are then counted over the form, which gives the counts the
// walk of every transaction through the tree would give.
bool BlkSequence::_ScanBlk(const char* blkFile, TIDListColln* newBlk,
                           bool BlkCounted, PairCounts* pairs) {
  int prevTid = -1;
  VerticalBuilder vertical(_numItems);
  XactScan scan(blkFile);
  if (scan.CannotOpen())
    std::fprintf(stderr, "Cannot open block file %s; it reads as empty\n",
                 blkFile);
  while (scan.Next()) {
    Set& xact = scan.Xact();
    const int tid = scan.Tid();
    std::string report;
    if (!CheckXact(blkFile, xact, tid, prevTid, _numItems, _writeTIDLists,
                   &report))
      return _Fail(report);
    prevTid = tid;
    if (_writeTIDLists && !newBlk->WriteXact(&xact, tid, &report))
      return _Fail(report);
    vertical.Add(xact.items, xact.numItems);
    if (!BlkCounted) {
      if (pairs != nullptr) _CountPairs(xact, pairs);
      _itemsetTree->IncrNumXacts();
    }
  }
  if (scan.Failed()) return _Fail(scan.Error());
  VerticalForm form;
  vertical.Finish(&form);
  if (!BlkCounted) AddCountsVertical(_itemsetTree, form);
  newBlk->KeepVertical(std::move(form));
  return true;
}

void BlkSequence::AssimilateNewBlk(const char* blkFile, bool BlkCounted,
                                   Timer* timer) {
  CHECK_AT("dynamic/blockSequence", _itemsetTree != nullptr);
  Timer countTimer("Time for Updating counts of old itemsets");
  Timer updateTimer("Counting time using TID-lists");
  if (Failed()) return;
  char dir[MAX_NAME_LENGTH];
  _FormFileNamePrefix(dir);
  std::string error;
  TIDListColln* newBlk = new TIDListColln(_numItems, _numBlks, dir, _bufSizes,
                                          _writeTIDLists, blkFile, &error);
  if (!error.empty()) {
    delete newBlk;
    _Fail(error);
    return;
  }
  const bool here = !_Shared() || _group->Holds(_numArrived);
  if (!here) newBlk->SetHeldElsewhere();
  if (timer != nullptr) {
    timer->Clear();
    timer->Start();
    countTimer.Start();
  }
  // In a group the block's holder counts its pairs apart; they enter every
  // process's store with the sum.
  const bool sum = _Shared() && !BlkCounted;
  std::vector<int> before;
  const int xactsBefore = _itemsetTree->getNumXacts();
  if (sum) TreeCounts(_itemsetTree, &before);
  PairCounts blockPairs(sum ? _numItems : 0);
  PairCounts* pairs = sum ? &blockPairs : &_pairs;
  // A step that may build the model anew leaves the block's pairs out of
  // the scan: a build counts the window's pairs itself, and an update
  // counts the block's from its form first (_UpdateTree).
  const bool defer = !sum && !BlkCounted && here && _holdRebuild &&
                     _rebuildAllowed && !_writeTIDLists;
  try {
    if (here && (!BlkCounted || _writeTIDLists) &&
        !_ScanBlk(blkFile, newBlk, BlkCounted, defer ? nullptr : pairs)) {
      delete newBlk;
      return;
    }
    _pairsDeferred = defer;
    if (sum) {
      pairs = &_pairs;
      _SumBlockCounts(&before, xactsBefore, blockPairs, true);
    }
  } catch (const std::bad_alloc&) {
    // The pair counts could not grow: the model misses part of the block.
    delete newBlk;
    _Fail(std::string(blkFile) + ": " + PairCountsRefusal(*pairs));
    return;
  }
  if (timer != nullptr) countTimer.Stop();
  if (!BlkCounted)
    newBlk->SetNumXacts(_itemsetTree->getNumXacts() - xactsBefore);
  else if (_numBlks == 0)
    newBlk->SetNumXacts(_itemsetTree->getNumXacts());
  const bool written =
      !_writeTIDLists || newBlk->WriteInfoToDisk(_itemsetTree, &error);
  AppendNewBlk(newBlk);
  if (!written) {
    _Fail(error);
    return;
  }
  _FitVerticalBudget();
  if (!BlkCounted && !_UpdateTree(&updateTimer, timer != nullptr, true))
    return;
  if (timer != nullptr) _ReportTimes(timer, countTimer, updateTimer);
}

bool BlkSequence::_UpdateTree(Timer* updateTimer, bool timing,
                              bool arriving) {
  Log() << " Updates while assimilating a new block \n";
  // The expiry that follows an arrival whose build waits for the hold.
  if (_stale && _holdRebuild) return true;
  // A block arriving while the hold says the oldest leaves next: when the
  // two change at least as many transactions as the window then keeps,
  // building the model anew once, after both, costs less than two updates.
  // The build waits only for a window whose threshold will be 1 or more
  // (a model is never built at 0).
  if (arriving && _holdRebuild && _oldestLeaves && !_stale &&
      _rebuildAllowed && _numBlks > 1 && _lastBlk->NumXacts() >= 0 &&
      _firstBlk->NumXacts() >= 0) {
    const int leaving = _firstBlk->NumXacts();
    const int remaining = _itemsetTree->getNumXacts() - leaving;
    const bool buildable =
        CountAtSupport(_itemsetTree->RelSupport(), remaining) >= 1;
    if (buildable && (_budgetFactor == 0 ||
                      _lastBlk->NumXacts() + leaving >= remaining)) {
      _stale = true;
      return true;  // built once the hold ends
    }
  }
  // In the same way, a window that grows by a block holding as many
  // transactions as the window held before changes too much for an update
  // to pay: it is built anew at once.
  if (arriving && _holdRebuild && !_oldestLeaves && !_stale &&
      _rebuildAllowed && _lastBlk != nullptr && _lastBlk->NumXacts() >= 0 &&
      2 * _lastBlk->NumXacts() >= _itemsetTree->getNumXacts())
    _stale = true;
  // A threshold below 1 is never mined from scratch: that update runs
  // whatever it costs.
  const bool rebuildable =
      _rebuildAllowed && CountAtSupport(_itemsetTree->RelSupport(),
                                        _itemsetTree->getNumXacts()) >= 1;
  const bool build = rebuildable && (_stale || _budgetFactor == 0);
  if (_pairsDeferred && !build && !_CountDeferredPairs()) return false;
  // Left to the build with the block's pairs: it finds the frequent ones.
  if (!_pairsDeferred) InsertNewLarge2Its();
  if (Failed()) return false;
  if (timing) updateTimer->Start();
  if (build) {
    _stale = true;
  } else {
    _stale = false;  // a window at threshold 0 is updated whatever it costs
    _work = 0;
    _budget = rebuildable ? _budgetFactor * RebuildCost() : -1;
    _halted = false;
    _itemsetTree->UpdateAfterNewBlk(this);
    if (_halted && !Failed()) _stale = true;
    _halted = false;
    _budget = -1;
  }
  // An update given up is followed by the build at once, hold or not: the
  // window it builds has a threshold of 1 or more.
  if (_stale && !Failed()) _Rebuild();
  if (timing) updateTimer->Stop();
  return !Failed();
}

bool BlkSequence::_CountDeferredPairs() {
  _pairsDeferred = false;
  // The block's form, read again when the memory budget let it go.
  const VerticalForm* form = _lastBlk->Vertical();
  VerticalForm read;
  if (form == nullptr) {
    if (!_ReadForm(_lastBlk, &read)) return false;
    form = &read;
  }
  std::vector<size_t> starts;
  std::vector<Item> items;
  form->Transactions(&starts, &items);
  try {
    for (size_t t = 0; t + 1 < starts.size(); t++)
      _pairs.CountXact(items.data() + starts[t],
                       static_cast<int>(starts[t + 1] - starts[t]));
  } catch (const std::bad_alloc&) {
    return _Fail(_lastBlk->DataFile() + std::string(": ") +
                 PairCountsRefusal(_pairs));
  }
  return true;
}

bool BlkSequence::ChargeWork(double units) {
  // The update's units cost more than the build's: its lookups and counts
  // go through hash nodes scattered over a tree grown by insertion, where
  // the build intersects sets laid out in order (measured: about four
  // times, on the dense benchmark data).
  const double kUpdateUnitCost = 4;
  _work += kUpdateUnitCost * units;
  if (_budget >= 0 && _work > _budget) _halted = true;
  return !_halted;
}

double BlkSequence::RebuildCost() const {
  const double n = _itemsetTree->getNumXacts();
  if (n <= 0) return 0;
  // Reading the items and forming the window's vertical form, counting its
  // pairs (a transaction of l items holds l(l-1)/2 of them; the items'
  // occurrences L over n transactions make about L^2 / 2n), and counting
  // every itemset of the new model: about twice the itemsets of the tree
  // that are above the threshold now (those and a border of their size).
  const double items = static_cast<double>(_itemsetTree->SumOfItemCounts());
  const double itemsets =
      2.0 * static_cast<double>(_itemsetTree->NumItemsetsBelowRoot(
                _itemsetTree->CurrentThreshold()));
  return items + items * items / (2 * n) +
         itemsets * CountingWork(static_cast<int>(n));
}

void BlkSequence::HoldRebuild(bool hold, bool oldestLeaves) {
  _holdRebuild = hold;
  _oldestLeaves = hold && oldestLeaves;
  if (!hold && _stale && !Failed()) _Rebuild();
}

bool BlkSequence::_Rebuild() {
  // The forms of the blocks held here, in the order of the blocks: those
  // kept, and the others read again.
  std::vector<VerticalForm> read;
  std::vector<TIDListColln*> from;
  for (TIDListColln* blk = _firstBlk; blk != nullptr; blk = blk->NextBlk())
    if (!blk->HeldElsewhere() && blk->Vertical() == nullptr) from.push_back(blk);
  read.resize(from.size());
  for (size_t k = 0; k < from.size(); k++)
    if (!_ReadForm(from[k], &read[k])) return false;
  std::vector<const VerticalForm*> forms;
  size_t next = 0;
  for (TIDListColln* blk = _firstBlk; blk != nullptr; blk = blk->NextBlk()) {
    if (blk->HeldElsewhere()) continue;
    forms.push_back(blk->Vertical() != nullptr ? blk->Vertical()
                                               : &read[next++]);
  }
  PrefixTree* old = _itemsetTree;
  RankGroup alone;
  RankGroup& group = _Shared() ? *_group : alone;
  // The build counts the window's pairs afresh: the old counts go first,
  // so that the two are not held at once.
  _pairs = PairCounts();
  _pairsDeferred = false;
  PairCounts pairs;
  std::string error;
  PrefixTree* tree = BuildSharedModelOfForms(
      _lastBlk != nullptr ? _lastBlk->DataFile() : "window", forms, _numItems,
      old->RelSupport(), old->HashH(), old->HashA(), old->HashB(), old->Lazy(),
      &pairs, group, &error, old->GrowthLog());
  read.clear();
  if (tree == nullptr) return _Fail(error);
  CHECK_AT("dynamic/blockSequence",
           tree->getNumXacts() == old->getNumXacts());
  tree->SetRule(old->Rule());
  _pairs = std::move(pairs);
  SetPrefixTree(tree);
  _stale = false;
  _numRebuilds++;
  // The line the update ends with: here, the itemsets below the items
  // (pairs and larger) the new model holds.
  Log() << "Total number of new candidates = "
        << _itemsetTree->NumItemsetsBelowRoot() << "\n";
  return true;
}

// What this process changed in the tree since before (its TreeCounts then)
// and in the number of transactions since xactsBefore, and the pairs of
// blockPairs, summed across the group and applied on every process alike:
// the pairs added to the store (added) or taken from it.
void BlkSequence::_SumBlockCounts(std::vector<int>* before, int xactsBefore,
                                  const PairCounts& blockPairs, bool added) {
  std::vector<int> delta;
  TreeCounts(_itemsetTree, &delta);
  CHECK_AT("dynamic/blockSequence", delta.size() == before->size());
  for (size_t k = 0; k < delta.size(); k++) delta[k] -= (*before)[k];
  delta.push_back(_itemsetTree->getNumXacts() - xactsBefore);
  _group->Sum(delta.data(), delta.size());
  for (size_t k = 0; k < before->size(); k++) (*before)[k] += delta[k];
  SetTreeCounts(_itemsetTree, *before);
  _itemsetTree->SetNumXact(xactsBefore + delta.back());

  ForEachSummedPair(blockPairs.AtLeast(1), _numItems, *_group,
                    [this, added](int i, int j, int count) {
                      if (added)
                        _pairs.AddCount(i, j, count);
                      else
                        _pairs.TakeCount(i, j, count);
                    });
}

void BlkSequence::_ReportTimes(Timer* timer, Timer& countTimer,
                               Timer& updateTimer) {
  timer->Stop();
  Log() << "Block " << _numBlks << " : \n";
  Log() << countTimer << "\n";
  Log() << updateTimer << "\n\n";
}
