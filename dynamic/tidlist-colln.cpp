#include "tidlist-colln.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "VerticalCount.h"
#include "macros.h"
#include "utils.h"

namespace {

const int CACHE_UNIT = 1024;

// "<dir>/b<blockNum>.t" with exactly one slash after the directory.
bool FormPrefix(char* buf, const char* dir, int blockNum, std::string* error) {
  int len = static_cast<int>(std::strlen(dir));
  while (len > 0 && dir[len - 1] == '/') len--;
  int written = std::snprintf(buf, MAX_NAME_LENGTH, "%.*s/b%d.t", len, dir,
                              blockNum);
  if (written >= 0 && written < MAX_NAME_LENGTH) return true;
  return FileFailure(error, "TID-list directory name too long:", dir,
                     "the list names do not fit in 199 characters");
}

// Hands list's failure to the caller; returns false.
bool FailedList(const TIDList& list, std::string* error) {
  *error = list.Error();
  return false;
}

bool CheckWritableDirectory(const char* dir, std::string* error) {
  struct stat st;
  const char* path = dir[0] == '\0' ? "." : dir;
  if (stat(path, &st) != 0)
    return FileFailure(error, "Cannot write TID-lists into directory", dir,
                       std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    return FileFailure(error, "Cannot write TID-lists into directory", dir,
                       std::strerror(ENOTDIR));
  if (access(path, W_OK | X_OK) != 0)
    return FileFailure(error, "Cannot write TID-lists into directory", dir,
                       std::strerror(errno));
  return true;
}

}  // namespace

TIDListColln::TIDListColln(int numLists, int blockNum, const char* dir,
                           const int* bufSizes, bool write,
                           const char* datafile, std::string* error)
    : _blockNum(blockNum),
      _numLists(numLists),
      _tidLists(nullptr),
      _indxToTIDLists(nullptr),
      _nextBlk(nullptr),
      _prevBlk(nullptr),
      _hasVertical(false),
      _verticalDropped(false) {
  _fileNamePrefix[0] = '\0';
  int len = std::snprintf(_datafile, MAX_NAME_LENGTH, "%s", datafile);
  if (len < 0 || len >= MAX_NAME_LENGTH) {
    FileFailure(error, "Block file name too long:", datafile,
                "the name does not fit in 199 characters");
    return;
  }
  if (!FormPrefix(_fileNamePrefix, dir, blockNum, error)) return;
  if (write && !CheckWritableDirectory(dir, error)) return;
  // The last list has the longest name: when it fits, every name does.
  char name[MAX_NAME_LENGTH];
  if (numLists > 0 &&
      !FormTIDListName(name, _fileNamePrefix, numLists - 1, -1)) {
    FileFailure(error, "TID-list file name too long, prefix", _fileNamePrefix,
                "the list names do not fit in 199 characters");
    return;
  }
  // Lists that are written take their caches now; the others, which only
  // name files, are made when first asked for (a block of a window over
  // many items never needs them).
  if (write) _MakeLists(bufSizes, true);
}

void TIDListColln::_MakeLists(const int* bufSizes, bool write) {
  _tidLists = new TIDList[_numLists];
  char name[MAX_NAME_LENGTH];
  for (int i = 0; i < _numLists; i++) {
    CHECK_AT("dynamic/tidlist-colln",
             FormTIDListName(name, _fileNamePrefix, i, -1));
    CHECK_AT("dynamic/tidlist-colln",
             !write || (bufSizes[i] >= 1 && bufSizes[i] <= MAX_INT / CACHE_UNIT));
    _tidLists[i].Init(name, write ? bufSizes[i] * CACHE_UNIT : 0, write);
  }
}

TIDList* TIDListColln::_Lists() {
  if (_tidLists == nullptr) _MakeLists(nullptr, false);
  return _tidLists;
}

TIDListColln::~TIDListColln() {
  delete[] _tidLists;
  delete _indxToTIDLists;
}

bool TIDListColln::WriteXact(Set* xact, int tid, std::string* error) {
  for (int k = 0; k < xact->size(); k++) {
    Item item = xact->elements(k);
    CHECK_AT("dynamic/tidlist-colln", item >= 0 && item < _numLists);
    TIDList& list = _Lists()[item];
    list.WriteTID(tid);
    if (list.Failed()) return FailedList(list, error);
  }
  return true;
}

bool TIDListColln::WriteInfoToDisk(PrefixTree*, std::string* error) {
  return _CloseAllTIDLists(error);
}

// ---- counting --------------------------------------------------------------

// Support of one itemset in the block: a round-robin walk over its items'
// lists, each list visited in turn and advanced to the current candidate id,
// so an itemset of k items costs at most one pass over each of its k lists.
// tids[item] holds the id each list stands at (-1 before the first).
int TIDListColln::_Intersect(Set& itemset, int* tids) {
  const int size = itemset.size();
  for (int k = 0; k < size; k++) {
    tids[itemset.elements(k)] = -1;
    _Lists()[itemset.elements(k)].Open(true, true, -1);
  }
  int count = 0;
  int cur = 0;      // candidate transaction id
  int matched = 0;  // items seen in a row standing at cur
  for (int j = 0;; j = (j + 1) % size) {
    const Item item = itemset.elements(j);
    while (tids[item] < cur) tids[item] = _Lists()[item].ReadNextTID();
    if (tids[item] == END_LIST) break;
    if (tids[item] > cur) {
      cur = tids[item];
      matched = 0;
    }
    // The item that moved cur counts as the first of the new run, so a
    // 1-itemset completes its run here as well.
    if (++matched == size) {
      count++;
      tids[item] = _Lists()[item].ReadNextTID();
      cur++;
      matched = 0;
    }
  }
  return count;
}

bool TIDListColln::Count(Set** itemsets, int* counts, bool* toCount,
                         int numIts, std::string* error) {
  int* tids = new int[_numLists];
  bool counted = true;
  for (int i = 0; i < numIts && counted; i++) {
    if (!toCount[i]) continue;
    Set& itemset = *itemsets[i];
    CHECK_AT("dynamic/tidlist-colln", itemset.size() > 0);
    for (int k = 0; k < itemset.size(); k++)
      CHECK_AT("dynamic/tidlist-colln",
               itemset.elements(k) >= 0 && itemset.elements(k) < _numLists);
    counts[i] += _Intersect(itemset, tids);
    // A list that failed read as ended, which ended the intersection.
    for (int k = 0; k < itemset.size() && counted; k++) {
      const TIDList& list = _Lists()[itemset.elements(k)];
      if (list.Failed()) counted = FailedList(list, error);
    }
  }
  _CloseBatchLists(itemsets, numIts);
  delete[] tids;
  return counted;
}

void TIDListColln::_CloseBatchLists(Set** itemsets, int numIts) {
  for (int i = 0; i < numIts; i++) {
    Set& itemset = *itemsets[i];
    for (int k = 0; k < itemset.size(); k++) {
      Item item = itemset.elements(k);
      if (item >= 0 && item < _numLists) _Lists()[item].Close();
    }
  }
}

bool TIDListColln::CountUsingPT(PrefixTree* tree, std::string* error) {
  if (!_hasVertical) return tree->CountItemsets(_datafile, error);
  AddCountsVertical(tree, _vertical);
  return true;
}

void TIDListColln::KeepVertical(VerticalForm&& form) {
  _vertical = std::move(form);
  _hasVertical = true;
}

void TIDListColln::DropVertical() {
  _vertical.Clear();
  _hasVertical = false;
  _verticalDropped = true;
}

VerticalForm TIDListColln::TakeVertical() {
  VerticalForm form = std::move(_vertical);
  DropVertical();
  return form;
}

int TIDListColln::_CountFromDelIts(Set**, int*, bool*, int) { return 0; }

// ---- opening and closing lists ---------------------------------------------

void TIDListColln::_OpenTIDLists(const int* items, int n) {
  for (int k = 0; k < n; k++) _Lists()[items[k]].Open(true, true, -1);
}

void TIDListColln::_CloseTIDLists(const int* items, int n) {
  for (int k = 0; k < n; k++) _Lists()[items[k]].Close();
}

bool TIDListColln::_CloseAllTIDLists(std::string* error) {
  if (_tidLists == nullptr) return true;  // none was ever opened
  bool closed = true;
  for (int i = 0; i < _numLists; i++)
    if (!_Lists()[i].Close() && closed)
      closed = FailedList(_Lists()[i], error);
  return closed;
}

// ---- pre-allocation --------------------------------------------------------

namespace {

bool WriteZeros(const char* fileName, long bytes, std::string* error) {
  int fd = OpenScratchFile(fileName, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0)
    return FileFailure(error, "Cannot open TID-list file", fileName,
                       std::strerror(errno));
  static const char zeros[65536] = {};
  while (bytes > 0) {
    size_t chunk = bytes < static_cast<long>(sizeof zeros)
                       ? static_cast<size_t>(bytes)
                       : sizeof zeros;
    ssize_t put = write(fd, zeros, chunk);
    if (put <= 0) {
      const char* reason = put < 0 ? std::strerror(errno) : "short write";
      close(fd);
      return FileFailure(error, "Cannot write TID-list file", fileName, reason);
    }
    bytes -= put;
  }
  if (close(fd) != 0)
    return FileFailure(error, "Cannot write TID-list file", fileName,
                       std::strerror(errno));
  return true;
}

}  // namespace

bool TIDListColln::AllocateSpaceForFiles(const int* sizes, std::ostream& log,
                                         std::string* error) {
  for (int i = 0; i < _numLists; i++) {
    const char* name = _Lists()[i].FileName();
    log << "Allocating space for " << name << " " << sizes[i] << "\n";
    if (!WriteZeros(name, sizes[i] > 0 ? 4L * sizes[i] : 0, error))
      return false;
  }
  return true;
}

// ---- chain link ------------------------------------------------------------

PrefixNode_HTEntry::PrefixNode_HTEntry()
    : pfnptr(new PrefixNode()), next(nullptr) {}

PrefixNode_HTEntry::~PrefixNode_HTEntry() {
  PrefixNode_HTEntry* rest = next;
  while (rest != nullptr) {
    PrefixNode_HTEntry* after = rest->next;
    rest->next = nullptr;
    delete rest;
    rest = after;
  }
  delete pfnptr->child;
  delete pfnptr;
}
