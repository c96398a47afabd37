#include "trans_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sampling.h"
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
char scanName[4096] = "";

[[noreturn]] void DataError(long offset, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: damaged transaction file at byte %ld: %s\n",
               scanName, offset, what);
  std::exit(1);
}

// A count that is too large can still land on a later record's terminator;
// the -1 words it swallows show up among the items.
void CheckItems(const int* items, int n, long offset) {
  for (int k = 0; k < n; k++) {
    if (items[k] == -1)
      DataError(offset, "count runs past the record's -1 terminator");
    if (items[k] < 0) DataError(offset, "negative item");
  }
}

void CloseScan() {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

int SetupXactScan(const char* fileName, char* buffer) {
  CloseScan();
  std::snprintf(scanName, sizeof(scanName), "%s", fileName);
  fd = open(fileName, O_RDONLY);
  openFailed = fd < 0;
  tmpBuf = buffer + TRANS_BLOCK_SIZE;
  curOffset = 0;
  bytesRead = 0;
  blockStart = 0;
  return fd;
}

bool XactScanOpenFailed() { return openFailed; }

int getNextXact(Set& xact, int& tid, char* buffer) {
  if (tmpBuf - buffer >= bytesRead) {
    if (fd < 0) return -1;
    bool noTerminator = false;
    bytesRead = getNextBlock(fd, curOffset, TRANS_BLOCK_SIZE, buffer,
                             &noTerminator);
    if (noTerminator)
      DataError(curOffset, "record longer than the read buffer");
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
  if (remaining < 12) DataError(offset, "last record cut short");
  int* words = reinterpret_cast<int*>(tmpBuf);
  int n = words[1];
  if (n < 0) DataError(offset, "negative item count");
  if (n > (remaining - 12) / 4)
    DataError(offset, "record runs past the end of the data");
  if (words[n + 2] != -1) DataError(offset, "record without its -1 terminator");
  CheckItems(words + 2, n, offset);
  tid = words[0];
  xact.newArr(n, words + 2);
  tmpBuf += xact.NumBytes() + 8;
  return 1;
}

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
  FILE* f = std::fopen(fileName, "rb");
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
  auto fill = [&](int need) {
    if (have - pos >= need || eof) return have - pos >= need;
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
    return have - pos >= need;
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
  for (;;) {
    if (!fill(1)) {
      if (base * 4 + pos * 4 != fileSize) {
        fail("last record cut short");
        break;
      }
      result = numXacts;
      break;
    }
    if (!fill(2)) { fail("last record cut short"); break; }
    int n = buf[pos + 1];
    if (n < 0) { fail("negative item count"); break; }
    if (n > TRANS_BLOCK_SIZE / 4 - 3) {
      fail("record longer than the read buffer");
      break;
    }
    if (!fill(n + 3)) { fail("record runs past the end of the file"); break; }
    const int* items = buf + pos + 2;
    const char* bad = nullptr;
    for (int k = 0; k < n && !bad; k++) {
      if (items[k] < 0) bad = "negative item";
      else if (numItems > 0 && items[k] >= numItems) bad = "item not below num_items";
      else if (k > 0 && items[k] <= items[k - 1]) bad = "items not strictly increasing";
    }
    if (!bad && items[n] != -1) bad = "record without its -1 terminator";
    if (bad) { fail(bad); break; }
    pos += n + 3;
    numXacts++;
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

// ---- deviation functions ---------------------------------------------------

namespace {
DISTANCE_TYPE distanceType = ABSOLUTE;
AGGFN_TYPE aggFnType = L1;
}  // namespace

void SetUpDevFns(DISTANCE_TYPE d, AGGFN_TYPE a) {
  distanceType = d;
  aggFnType = a;
}

DISTANCE_TYPE DevnFnType() { return distanceType; }
AGGFN_TYPE AggrFnType() { return aggFnType; }

double DeviationFn(double a, double b) {
  if (a == 0 && b == 0) return 0;
  if (distanceType == ABSOLUTE) return std::fabs(a - b);
  return 2 * std::fabs(a - b) / (a + b);
}

void AggregateFn(double x, double& acc) {
  double ax = std::fabs(x);
  if (aggFnType == L1) {
    acc += ax;
  } else if (ax >= acc) {
    acc = ax;
  }
}

// ---- sampling sequence -----------------------------------------------------

void SetUpSampling() { srandom(1); }

int GetNextSample(const char* datafile, int sampleSize, const char* sampleFile,
                  int numXacts) {
  long r = random();
  int seed = static_cast<int>(r % 10000);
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
