#include "tid-list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "macros.h"
#include "utils.h"

bool FileFailure(std::string* error, const char* what, const char* fileName,
                 const char* reason) {
  if (error->empty())
    *error = std::string(what) + " " + fileName + ": " + reason;
  return false;
}

bool FormTIDListName(char* buf, const char* prefix, int a, int b) {
  int len = b == -1
                ? std::snprintf(buf, MAX_NAME_LENGTH, "%s.%d", prefix, a)
                : std::snprintf(buf, MAX_NAME_LENGTH, "%s.%d.%d", prefix, a, b);
  return len >= 0 && len < MAX_NAME_LENGTH;
}

// ---- construction ----------------------------------------------------------

TIDList::TIDList()
    : _fd(-1),
      _curFileOffset(-1),
      _curCacheOffset(-1),
      _cache(nullptr),
      _maxCacheSize(-1),
      _cacheSize(0),
      _fileSize(-1),
      _nextTIDvalue(END_LIST),
      _lastBlock(false),
      _readUse(true),
      _beingUsed(false) {
  _fileName[0] = '\0';
}

TIDList::TIDList(const char* name, int cacheBytes, bool write) : TIDList() {
  Init(name, cacheBytes, write);
}

TIDList::TIDList(const char* prefix, int cacheBytes, bool write, int a, int b)
    : TIDList() {
  char name[MAX_NAME_LENGTH];
  if (!FormTIDListName(name, prefix, a, b)) {
    FileFailure(&_error, "TID-list file name too long, prefix", prefix,
                "the name does not fit in 199 characters");
    return;
  }
  Init(name, cacheBytes, write);
}

TIDList::~TIDList() { delete[] _cache; }

void TIDList::Init(const char* name, int cacheBytes, bool write) {
  _error.clear();
  if (std::strlen(name) >= static_cast<size_t>(MAX_NAME_LENGTH)) {
    FileFailure(&_error, "TID-list file name too long:", name,
                "the name does not fit in 199 characters");
    return;
  }
  CHECK_AT("dynamic/tid-list", !write || cacheBytes >= 4);
  std::memmove(_fileName, name, std::strlen(name) + 1);
  _fileSize = -1;
  _beingUsed = true;
  _maxCacheSize = cacheBytes;
  _curCacheOffset = 0;
  _cacheSize = 0;
  _readUse = !write;
  _nextTIDvalue = END_LIST;
  _lastBlock = false;
  delete[] _cache;
  _cache = nullptr;
  if (write) {
    _cache = new TIDType[cacheBytes / 4];
    _fd = -1;
    _curFileOffset = 0;
  }
}

// ---- opening and closing ---------------------------------------------------

void TIDList::_AllocateCache() {
  // A list of known size is read whole in one transfer; the spare id makes
  // that first read come back short, which marks the last block.
  int capacity = TIDLIST_READ_CACHE_BYTES;
  if (_fileSize >= 0 && _fileSize < TIDLIST_READ_CACHE_BYTES)
    capacity = _fileSize + 4;
  _maxCacheSize = capacity;
  _cache = new TIDType[capacity / 4];
}

int TIDList::Open(bool reset, bool readUse, int) {
  if (_beingUsed && !_readUse)
    Close();
  else
    _error.clear();
  _readUse = readUse;
  // A new write session gets a new size at its Close.
  if (!readUse) _fileSize = -1;
  if (_cache == nullptr) _AllocateCache();
  if (reset) {
    _curFileOffset = 0;
    _lastBlock = false;
    _cacheSize = 0;
    _curCacheOffset = 0;
  }
  _beingUsed = true;
  if (readUse)
    _LoadFirst();
  else
    _curCacheOffset = 0;
  return SUCCESS;
}

bool TIDList::Close() {
  if (!_beingUsed) return !Failed();
  _beingUsed = false;
  // An untouched write session still flushes, so the file exists and holds
  // no stale ids from an earlier run.
  if (!_readUse && (_curCacheOffset > 0 || _curFileOffset == 0)) {
    _Flush();
    _fileSize = _curFileOffset;
  }
  _fd = -1;
  _curCacheOffset = 0;
  delete[] _cache;
  _cache = nullptr;
  return !Failed();
}

void TIDList::Reset() { Open(true, true, -1); }

// ---- reading ---------------------------------------------------------------

// Reads up to one cache-full at _curFileOffset; returns the bytes read. A
// failure is the list's and reads as the end of the list.
int TIDList::_Load() {
  _fd = open(_fileName, O_RDONLY);
  if (_fd < 0)
    return _LoadFailed("Cannot open TID-list file", std::strerror(errno));
  ssize_t got = pread(_fd, _cache, _maxCacheSize, _curFileOffset);
  int err = errno;
  close(_fd);
  _fd = -1;
  if (got < 0) return _LoadFailed("Cannot read TID-list file", std::strerror(err));
  // With a recorded size, fewer bytes than the size promises mean the file
  // shrank; without one, fewer bytes than asked for mark the end.
  long expected = 0;
  if (_fileSize >= 0)
    expected = std::min<long>(_maxCacheSize, _fileSize - _curFileOffset);
  if (got % 4 != 0 || got < expected) {
    char reason[100];
    std::snprintf(reason, sizeof reason,
                  "short read of %ld bytes at offset %d (expected %ld)",
                  static_cast<long>(got), _curFileOffset, expected);
    return _LoadFailed("Cannot read TID-list file", reason);
  }
  _cacheSize = static_cast<int>(got);
  if (_cacheSize < _maxCacheSize) _lastBlock = true;
  return _cacheSize;
}

int TIDList::_LoadFailed(const char* what, const char* reason) {
  FileFailure(&_error, what, _fileName, reason);
  _cacheSize = 0;
  _lastBlock = true;
  return 0;
}

void TIDList::_LoadFirst() {
  if (_Load() == 0) {
    _nextTIDvalue = END_LIST;
    return;
  }
  _nextTIDvalue = _cache[0];
  _curCacheOffset = 4;
  _curFileOffset += 4;
  if (_curCacheOffset >= _cacheSize) _curCacheOffset = 0;
}

bool TIDList::_Refill() {
  if (_lastBlock) {
    _cacheSize = 0;
    return false;
  }
  return _Load() > 0;
}

TIDType TIDList::ReadNextTID() {
  if (Failed()) return END_LIST;
  CHECK_AT("dynamic/tid-list", _beingUsed && _readUse && _cache != nullptr);
  TIDType result = _nextTIDvalue;
  if (result == END_LIST) return result;
  if (_curCacheOffset == 0 && !_Refill()) {
    _nextTIDvalue = END_LIST;
    return result;
  }
  _nextTIDvalue = _cache[_curCacheOffset / 4];
  _curCacheOffset += 4;
  _curFileOffset += 4;
  if (_curCacheOffset >= _cacheSize) _curCacheOffset = 0;
  return result;
}

// ---- writing ---------------------------------------------------------------

// Writes the cache's ids at _curFileOffset. A session that starts at the
// beginning of the file replaces whatever the file held. A failure is the
// list's, and the cache's ids are dropped.
void TIDList::_Flush() {
  if (static_cast<long>(_curFileOffset) + _curCacheOffset > INT_MAX)
    return _FlushFailed("Cannot write TID-list file",
                        "the list would exceed 2147483647 bytes");
  int flags = O_RDWR | O_CREAT | (_curFileOffset == 0 ? O_TRUNC : 0);
  _fd = OpenScratchFile(_fileName, flags);
  if (_fd < 0)
    return _FlushFailed("Cannot open TID-list file", std::strerror(errno));
  if (_curCacheOffset > 0) {
    ssize_t put = pwrite(_fd, _cache, _curCacheOffset, _curFileOffset);
    if (put != _curCacheOffset) {
      int err = errno;
      char reason[100];
      if (put < 0)
        std::snprintf(reason, sizeof reason, "%s", std::strerror(err));
      else
        std::snprintf(reason, sizeof reason,
                      "short write of %ld of %d bytes at offset %d",
                      static_cast<long>(put), _curCacheOffset, _curFileOffset);
      close(_fd);
      return _FlushFailed("Cannot write TID-list file", reason);
    }
  }
  if (close(_fd) != 0)
    return _FlushFailed("Cannot write TID-list file", std::strerror(errno));
  _fd = -1;
  _curFileOffset += _curCacheOffset;
  _curCacheOffset = 0;
}

void TIDList::_FlushFailed(const char* what, const char* reason) {
  FileFailure(&_error, what, _fileName, reason);
  _fd = -1;
  _curCacheOffset = 0;
}

void TIDList::WriteTID(int tid) {
  if (Failed()) return;
  CHECK_AT("dynamic/tid-list", _beingUsed && !_readUse && _cache != nullptr);
  _cache[_curCacheOffset / 4] = tid;
  _curCacheOffset += 4;
  if (_curCacheOffset + 4 > _maxCacheSize) _Flush();
}

// ---- chain link ------------------------------------------------------------

TIDList_HTEntry::TIDList_HTEntry() : tidListptr(new TIDList()), next(nullptr) {}

TIDList_HTEntry::~TIDList_HTEntry() {
  // Unlinks the rest one link at a time so a long chain does not recurse.
  TIDList_HTEntry* rest = next;
  while (rest != nullptr) {
    TIDList_HTEntry* after = rest->next;
    rest->next = nullptr;
    delete rest;
    rest = after;
  }
  delete tidListptr;
}
