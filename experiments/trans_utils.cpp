#include "trans_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "macros.h"
#include "sampling.h"
#include "text_input.h"
#include "utils.h"

// ---- transaction reader ----------------------------------------------------

namespace {

// Reader state: one scan at a time.
int fd = -1;
long curOffset = 0;        // file offset at which the next block starts
char* tmpBuf = nullptr;    // next unread record in the caller's buffer
int bytesRead = 0;         // valid bytes in the buffer
long blockStart = 0;       // file offset of buffer[0]
bool openFailed = false;
bool damaged = false;
char scanName[4096] = "";
char damageReport[4096 + 160] = "";

// The reader tests what it must not hand on: the items are not checked for
// order or bound (the up-front file check does that).
const XactChecks kReaderChecks = {0, false, true};

void CloseScan() {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Records the damage and ends the scan: every later read is the end.
int DataError(long offset, const char* what) {
  std::snprintf(damageReport, sizeof(damageReport),
                "%s: damaged transaction file at byte %ld: %s", scanName,
                offset, what);
  damaged = true;
  CloseScan();
  bytesRead = 0;
  return -1;
}

// Released buffers kept for the next scans (none under the sanitizer).
#ifdef UNDER_ADDRESS_SANITIZER
constexpr size_t kSpareBuffers = 0;
#else
constexpr size_t kSpareBuffers = 2;
#endif

// Buffers released by scans, for the next ones (the reader is used by one
// thread).
std::vector<int*>& SpareBuffers() {
  static std::vector<int*>* spare = new std::vector<int*>();
  return *spare;
}

}  // namespace

XactBuffer::XactBuffer() {
  std::vector<int*>& spare = SpareBuffers();
  if (spare.empty()) {
    words_ = new int[TRANS_BLOCK_SIZE / sizeof(int)];
  } else {
    words_ = spare.back();
    spare.pop_back();
  }
}

XactBuffer::~XactBuffer() {
  std::vector<int*>& spare = SpareBuffers();
  if (spare.size() < kSpareBuffers)
    spare.push_back(words_);
  else
    delete[] words_;
}

int SetupXactScan(const char* fileName, char* buffer) {
  CloseScan();
  std::snprintf(scanName, sizeof(scanName), "%s", fileName);
  // A text file is read through its binary copy; one that cannot be
  // converted reads as damaged, with the converter's message.
  std::string textError;
  const char* binary = XactInputPath(fileName, &textError);
  fd = binary != nullptr ? open(binary, O_RDONLY) : -1;
  openFailed = binary != nullptr && fd < 0;
  damaged = binary == nullptr;
  std::snprintf(damageReport, sizeof(damageReport), "%s", textError.c_str());
  tmpBuf = buffer + TRANS_BLOCK_SIZE;
  curOffset = 0;
  bytesRead = 0;
  blockStart = 0;
  return fd;
}

bool XactScanOpenFailed() { return openFailed; }
bool XactScanDamaged() { return damaged; }
const char* XactScanDamage() { return damageReport; }

void ReportAndExit(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

int getNextXact(Set& xact, int& tid, char* buffer) {
  if (tmpBuf - buffer >= bytesRead) {
    if (fd < 0) return -1;
    bool noTerminator = false;
    bytesRead = getNextBlock(fd, curOffset, TRANS_BLOCK_SIZE, buffer,
                             &noTerminator);
    if (noTerminator)
      return DataError(curOffset, "record longer than the read buffer");
    if (bytesRead <= 0) {
      CloseScan();
      return -1;
    }
    tmpBuf = buffer;
    blockStart = curOffset;
    curOffset += bytesRead;
  }
  long offset = blockStart + (tmpBuf - buffer);
  int remaining = bytesRead - static_cast<int>(tmpBuf - buffer);
  if (remaining < 12) return DataError(offset, "last record cut short");
  XactRecord rec;
  switch (DecodeXactRecord(reinterpret_cast<const int*>(tmpBuf),
                           remaining / 4, kReaderChecks, &rec)) {
    case XACT_WHOLE:
      break;
    case XACT_NEGATIVE_COUNT:
      return DataError(offset, "negative item count");
    case XACT_NO_TERMINATOR:
      return DataError(offset, "record without its -1 terminator");
    // A count that is too large can still land on a later record's
    // terminator; the -1 words it swallows show up among the items.
    case XACT_MINUS_ONE_ITEM:
      return DataError(offset, "count runs past the record's -1 terminator");
    case XACT_NEGATIVE_ITEM:
      return DataError(offset, "negative item");
    default:  // the count reaches past the bytes read
      return DataError(offset, "record runs past the end of the data");
  }
  tid = rec.tid;
  xact.newArr(rec.numItems, reinterpret_cast<int*>(tmpBuf) + 2);
  tmpBuf += xact.NumBytes() + 8;
  return 1;
}

// ---- transaction records ---------------------------------------------------

namespace {

XactFault ItemFault(const int* items, int k, const XactChecks& checks) {
  if (items[k] < 0) return items[k] == -1 ? XACT_MINUS_ONE_ITEM : XACT_NEGATIVE_ITEM;
  if (checks.numItems > 0 && items[k] >= checks.numItems)
    return XACT_ITEM_TOO_LARGE;
  if (checks.increasing && k > 0 && items[k] <= items[k - 1])
    return XACT_NOT_INCREASING;
  return XACT_WHOLE;
}

XactFault FirstItemFault(const int* items, int n, const XactChecks& checks) {
  // The reader's checks, on every record of every scan: one test per item.
  if (checks.numItems <= 0 && !checks.increasing) {
    for (int k = 0; k < n; k++)
      if (items[k] < 0) return ItemFault(items, k, checks);
    return XACT_WHOLE;
  }
  for (int k = 0; k < n; k++) {
    XactFault fault = ItemFault(items, k, checks);
    if (fault != XACT_WHOLE) return fault;
  }
  return XACT_WHOLE;
}

}  // namespace

XactFault DecodeXactRecord(const int* words, long avail,
                           const XactChecks& checks, XactRecord* rec) {
  if (avail < 2) return XACT_NO_COUNT;
  const int n = words[1];
  if (n < 0) return XACT_NEGATIVE_COUNT;
  if (n > MAX_XACT_ITEMS) return XACT_TOO_LONG;
  if (n + 3L > avail) return XACT_PAST_END;
  const int* items = words + 2;
  const bool terminated = items[n] == -1;
  if (!terminated && checks.terminatorFirst) return XACT_NO_TERMINATOR;
  XactFault fault = FirstItemFault(items, n, checks);
  if (fault != XACT_WHOLE) return fault;
  if (!terminated) return XACT_NO_TERMINATOR;
  rec->tid = words[0];
  rec->numItems = n;
  rec->items = items;
  return XACT_WHOLE;
}

namespace {

const char* ValidatorMessage(XactFault fault) {
  switch (fault) {
    case XACT_NO_COUNT: return "last record cut short";
    case XACT_NEGATIVE_COUNT: return "negative item count";
    case XACT_TOO_LONG: return "record longer than the read buffer";
    case XACT_PAST_END: return "record runs past the end of the file";
    case XACT_NO_TERMINATOR: return "record without its -1 terminator";
    case XACT_ITEM_TOO_LARGE: return "item not below num_items";
    case XACT_NOT_INCREASING: return "items not strictly increasing";
    default: return "negative item";  // -1 among the items included
  }
}

}  // namespace

int ValidateXactFile(const char* fileName, int numItems, char* error,
                     int errorSize) {
  if (error == nullptr) errorSize = 0;
  // A directory opens but reads nothing, and a FIFO would block the open and
  // could not be read twice (once here, once by the scan): only regular
  // files are transaction files.
  struct stat st;
  if (stat(fileName, &st) != 0) {
    std::snprintf(error, errorSize, "%s: cannot open: %s", fileName,
                  std::strerror(errno));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(error, errorSize, "%s: cannot read: %s", fileName,
                  S_ISDIR(st.st_mode) ? "it is a directory"
                                      : "not a regular file");
    return -1;
  }
  // A text file is checked through its binary copy.
  std::string textError;
  const char* binary = XactInputPath(fileName, &textError);
  if (binary == nullptr) {
    std::snprintf(error, errorSize, "%s", textError.c_str());
    return -1;
  }
  FILE* f = std::fopen(binary, "rb");
  if (f == nullptr) {
    std::snprintf(error, errorSize, "%s: cannot open: %s", fileName,
                  std::strerror(errno));
    return -1;
  }
  // Room for the longest record the reader accepts.
  const int kWords = TRANS_BLOCK_SIZE / 4;
  int* buf = new int[kWords];
  int have = 0;      // words in buf
  int pos = 0;       // next word of buf
  long base = 0;     // file word index of buf[0]
  int numXacts = 0;
  bool eof = false;
  int readError = 0;
  int result = -1;
  // Moves the unread words to the front and reads until buf is full.
  auto refill = [&]() {
    std::memmove(buf, buf + pos, sizeof(int) * (have - pos));
    base += pos;
    have -= pos;
    pos = 0;
    while (have < kWords && !eof) {
      size_t got = std::fread(buf + have, 1, sizeof(int) * (kWords - have), f);
      // Stray bytes after the last whole word are caught by the size test
      // at the end of the scan.
      if (got == 0 || got % sizeof(int) != 0) eof = true;
      if (std::ferror(f)) readError = errno;
      have += static_cast<int>(got / sizeof(int));
    }
  };
  auto fail = [&](const char* what) {
    // A failed read looks like a file that ends early: name the real cause.
    if (readError != 0) {
      std::snprintf(error, errorSize, "%s: cannot read: %s", fileName,
                    std::strerror(readError));
      return;
    }
    std::snprintf(error, errorSize,
                  "%s: damaged transaction file at byte %ld (record %d): %s",
                  fileName, (base + pos) * 4, numXacts, what);
  };
  std::fseek(f, 0, SEEK_END);
  long fileSize = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  const XactChecks checks = {numItems, true, false};
  for (;;) {
    XactRecord rec;
    XactFault fault = DecodeXactRecord(buf + pos, have - pos, checks, &rec);
    if ((fault == XACT_NO_COUNT || fault == XACT_PAST_END) && !eof) {
      refill();
      fault = DecodeXactRecord(buf + pos, have - pos, checks, &rec);
    }
    if (fault == XACT_WHOLE) {
      pos += rec.numItems + 3;
      numXacts++;
      continue;
    }
    if (fault == XACT_NO_COUNT && have == pos && base * 4 + pos * 4 == fileSize) {
      result = numXacts;
      break;
    }
    fail(ValidatorMessage(fault));
    break;
  }
  delete[] buf;
  std::fclose(f);
  return result;
}

// ---- arrays of itemsets ----------------------------------------------------

bool IsSubsetOf(int* items, int n, Set** its, int num) {
  if (num == 0) return false;
  Set view(0);
  view.newArr(n, items);
  bool found = false;
  for (int i = 0; i < num && !found; i++) found = view <= *its[i];
  view.Nullify();
  return found;
}

bool AppendNewIt(Set** its, int& num, int* items, int n) {
  if (n == 0) return false;
  if (num > 0 && IsSubsetOf(items, n, its, num)) return false;
  its[num++] = new Set(n, items);
  return true;
}

void GrowSetArray(Set**& its, int num, int& capacity, int minCapacity) {
  if (capacity >= minCapacity) return;
  int grown = capacity > 0 ? capacity : 16;
  while (grown < minCapacity) grown *= 2;
  Set** bigger = new Set*[grown];
  for (int i = 0; i < num; i++) bigger[i] = its[i];
  delete[] its;
  its = bigger;
  capacity = grown;
}

bool AppendNewIt(Set**& its, int& num, int& capacity, int* items, int n) {
  if (n == 0) return false;
  if (num > 0 && IsSubsetOf(items, n, its, num)) return false;
  GrowSetArray(its, num, capacity, num + 1);
  its[num++] = new Set(n, items);
  return true;
}

void AppendNewCandIts(Set** dst, Set** src, int& numDst, int numSrc) {
  int before = numDst;
  int appended = 0;
  for (int j = 0; j < numSrc; j++) {
    bool present = false;
    for (int i = 0; i < before && !present; i++) present = *dst[i] == *src[j];
    if (!present) dst[before + appended++] = src[j];
  }
  numDst += appended;
}

void AppendNewCandIts(Set**& dst, int& capacity, Set** src, int& numDst,
                      int numSrc) {
  GrowSetArray(dst, numDst, capacity, numDst + numSrc);
  AppendNewCandIts(dst, src, numDst, numSrc);
}

// ---- deviation measure -----------------------------------------------------

double DeviationMeasure::Difference(double a, double b) const {
  if (a == 0 && b == 0) return 0;
  if (difference == ABSOLUTE) return std::fabs(a - b);
  return 2 * std::fabs(a - b) / (a + b);
}

void DeviationMeasure::Aggregate(double x, double& acc) const {
  double ax = std::fabs(x);
  if (aggregate == L1) {
    acc += ax;
  } else if (ax >= acc) {
    acc = ax;
  }
}

// ---- sampling sequence -----------------------------------------------------

int SampleSequence::Next(const char* datafile, int sampleSize,
                         const char* sampleFile, int numXacts) {
  int seed = static_cast<int>(_seeds.Next() % 10000);
  return SampleDataFileWithoutRepl(datafile, sampleFile, sampleSize, seed,
                                   numXacts);
}

// ---- cold-cache timing -----------------------------------------------------

void ClearMemory() {
  char command[MAX_NAME_LENGTH];
  std::snprintf(command, sizeof(command), "%s", CLEAR_CACHE_COMMAND);
  int ignored = std::system(command);
  (void)ignored;
}
