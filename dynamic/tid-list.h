// TIDList: the vertical list of one item in one block of transactions, the
// ids of the block's transactions that hold the item, kept on disk in a file
// of its own and moved through an in-memory cache.
//
// File format: the ids as consecutive host-order 32-bit ints, no header, no
// count, no terminator; the size is 4 x the number of ids. Ids appear in the
// order they were appended; readers that intersect lists need them
// ascending. END_LIST is what the reader returns past the last id and is
// never written.
//
// Every transfer opens the file, moves one cache-full with one positioned
// read or write, and closes the file again, so no descriptor stays open
// between calls however many lists a block has.
//
// Invariants:
//  1. A list is open (BeingUsed) for reading or for writing, or closed. An
//     open list owns a cache, except one that Init left open for reading:
//     Open gives it its cache. Close releases the cache.
//  2. Reading keeps one id of look-ahead (PeekNextTID); once the list is
//     exhausted every further ReadNextTID returns END_LIST.
//  3. A write session that starts at the beginning of the file replaces the
//     file; ending it always leaves the file holding exactly the ids written
//     (an empty file when none were).
//
// Failures: a name that does not fit, a file that cannot be opened, a failed
// or short read, or a short write is the list's own failure, recorded with
// the file name and the system's reason for Failed() / Error(); nothing is
// printed. From then on the list reads as exhausted and drops the ids
// written to it, until it is named again (Init) or opened when it is not
// being written (Open), which starts it without a failure. No other list is
// affected. Callers ask the lists they used after each step and hand the
// failure up; the program prints it and exits with status 1.
//
// Ownership: the list owns its name and cache. Destroying it neither closes
// nor removes its file.
#ifndef TID_LIST_H
#define TID_LIST_H

#include <string>

#include "globals.h"

// Cache of a list opened for reading without a known size, in bytes.
const int TIDLIST_READ_CACHE_BYTES = 1024000;

// Puts "<what> <fileName>: <reason>" into *error unless it holds a failure
// already. Returns false.
bool FileFailure(std::string* error, const char* what, const char* fileName,
                 const char* reason);

// Formats "<prefix>.<a>" or, when b is not -1, "<prefix>.<a>.<b>" into buf
// (MAX_NAME_LENGTH bytes). Returns false, leaving buf unspecified, when the
// name does not fit.
bool FormTIDListName(char* buf, const char* prefix, int a, int b);

class TIDList {
 public:
  // A closed list with no name and no cache; Init gives it both.
  TIDList();
  TIDList(const char* name, int cacheBytes, bool write);
  // The list named by FormTIDListName(prefix, a, b). A name that does not
  // fit is the list's failure; the list stays closed and unnamed.
  TIDList(const char* prefix, int cacheBytes, bool write, int a, int b);
  ~TIDList();
  TIDList(const TIDList&) = delete;
  TIDList& operator=(const TIDList&) = delete;

  // Names the list and leaves it open: with write, for writing from the
  // start of the file with a cache of cacheBytes; otherwise for reading,
  // without a cache until Open. Clears the list's failure. A name of
  // MAX_NAME_LENGTH characters or more is the list's failure and leaves it
  // as it was otherwise.
  // REQUIRES: cacheBytes >= 4 when write.
  void Init(const char* name, int cacheBytes, bool write);

  // Opens the list for reading (loading the first cache-full) or writing.
  // With reset, from the first id. A list still open for writing is closed
  // first, so no appended id is lost, and a failure of that write stays the
  // list's; otherwise the list's failure is cleared first. The last
  // argument is not used. Returns SUCCESS.
  int Open(bool reset, bool readUse, int);
  // Ends the current use, writing what the cache still holds; changes
  // nothing on a list that is not open. False when the list has failed
  // since it was last named or opened (the write, or an earlier step);
  // Error() then says how.
  bool Close();
  // Open(true, true, -1): reading from the first id.
  void Reset();

  // REQUIRES: the list is open for reading.
  TIDType ReadNextTID();
  TIDType PeekNextTID() const { return _nextTIDvalue; }
  // REQUIRES: the list is open for writing.
  void WriteTID(int tid);

  const char* FileName() const { return _fileName; }
  bool BeingRead() const { return _readUse; }
  bool BeingUsed() const { return _beingUsed; }
  // Capacity of the current cache in bytes (-1 before Init).
  int MaxCacheSize() const { return _maxCacheSize; }
  // Size of the file recorded by the last Close that wrote ids, or -1.
  int FileSize() const { return _fileSize; }
  // Whether the list failed since it was last named or opened, and the
  // first such failure's report (no line end; "" when none).
  bool Failed() const { return !_error.empty(); }
  const std::string& Error() const { return _error; }

 private:
  void _AllocateCache();
  void _LoadFirst();
  bool _Refill();
  int _Load();
  int _LoadFailed(const char* what, const char* reason);
  void _Flush();
  void _FlushFailed(const char* what, const char* reason);

  char _fileName[MAX_NAME_LENGTH];
  int _fd;              // descriptor during a transfer, -1 otherwise
  int _curFileOffset;   // byte offset of the next load or flush
  int _curCacheOffset;  // byte offset in the cache of the next id; 0 after
                        // reading means the cache is used up
  TIDType* _cache;      // owned, or null
  int _maxCacheSize;    // cache capacity in bytes
  int _cacheSize;       // bytes obtained by the last read
  int _fileSize;        // file size in bytes, -1 until recorded
  TIDType _nextTIDvalue;  // what the next ReadNextTID returns
  bool _lastBlock;      // the last read reached the end of the file
  bool _readUse;        // open for reading (false: for writing)
  bool _beingUsed;      // open
  std::string _error;   // the list's failure, "" when none
};

// A chain link owning one list and the rest of the chain.
struct TIDList_HTEntry {
  TIDList_HTEntry();
  ~TIDList_HTEntry();
  TIDList_HTEntry(const TIDList_HTEntry&) = delete;
  TIDList_HTEntry& operator=(const TIDList_HTEntry&) = delete;

  void Init(const char* name, int cacheBytes, bool write) {
    tidListptr->Init(name, cacheBytes, write);
  }

  TIDList* tidListptr;    // owned, created empty
  TIDList_HTEntry* next;  // owned, or null
};

#endif  // TID_LIST_H
