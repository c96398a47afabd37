#include "trans_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "macros.h"
#include "sampling.h"
#include "text_input.h"
#include "utils.h"

// ---- transaction reader ----------------------------------------------------

namespace {

// The reader tests what it must not hand on: the items are not checked for
// order or bound (the up-front file check does that).
const XactChecks kReaderChecks = {0, false, true};

// Released buffers kept for the next scans (none under the sanitizer).
#ifdef UNDER_ADDRESS_SANITIZER
constexpr size_t kSpareBuffers = 0;
#else
constexpr size_t kSpareBuffers = 2;
#endif

// Buffers released by scans, for the next ones, on whichever thread.
struct SpareBuffers {
  std::mutex mutex;
  std::vector<int*> buffers;
};

SpareBuffers& Spares() {
  static SpareBuffers* spares = new SpareBuffers();
  return *spares;
}

}  // namespace

XactBuffer::XactBuffer() : words_(nullptr) {
  SpareBuffers& spares = Spares();
  {
    std::lock_guard<std::mutex> lock(spares.mutex);
    if (!spares.buffers.empty()) {
      words_ = spares.buffers.back();
      spares.buffers.pop_back();
    }
  }
  if (words_ == nullptr) words_ = new int[TRANS_BLOCK_SIZE / sizeof(int)];
}

XactBuffer::~XactBuffer() {
  SpareBuffers& spares = Spares();
  {
    std::lock_guard<std::mutex> lock(spares.mutex);
    if (spares.buffers.size() < kSpareBuffers) {
      spares.buffers.push_back(words_);
      return;
    }
  }
  delete[] words_;
}

XactScan::XactScan(const char* fileName)
    : _name(fileName),
      _fd(-1),
      _begin(_buffer.data()),
      _next(_begin),
      _end(_begin),
      _blockStart(0),
      _xact(0),
      _tid(0),
      _cannotOpen(false),
      _failed(false) {
  // A text file is read through its binary copy; one that cannot be
  // converted fails the scan with the converter's message.
  std::string binary;
  if (!XactInputPath(fileName, &binary, &_error)) {
    _failed = true;
    return;
  }
  _fd = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
  _cannotOpen = _fd < 0;
}

XactScan::~XactScan() {
  _xact.Nullify();
  if (_fd >= 0) close(_fd);
}

bool XactScan::_Damage(long at, const char* what) {
  _error = _name + ": damaged transaction file at byte " + std::to_string(at) +
           ": " + what;
  _failed = true;
  _next = _end = _begin;
  return false;
}

bool XactScan::_ReadBlockAt(long at) {
  bool noTerminator = false;
  const int got =
      getNextBlock(_fd, at, TRANS_BLOCK_SIZE, _begin, &noTerminator);
  if (noTerminator) return _Damage(at, "record longer than the read buffer");
  // A read error ends the scan as the end of the file does.
  _blockStart = at;
  _next = _begin;
  _end = _begin + (got > 0 ? got : 0);
  return got > 0;
}

bool XactScan::Next() {
  if (_next >= _end &&
      (_failed || _fd < 0 || !_ReadBlockAt(_Offset(_end))))
    return false;
  const long remaining = _end - _next;
  if (remaining < 12) return _Damage(_Offset(_next), "last record cut short");
  XactRecord rec;
  switch (DecodeXactRecord(reinterpret_cast<const int*>(_next), remaining / 4,
                           kReaderChecks, &rec)) {
    case XACT_WHOLE:
      break;
    case XACT_NEGATIVE_COUNT:
      return _Damage(_Offset(_next), "negative item count");
    case XACT_NO_TERMINATOR:
      return _Damage(_Offset(_next), "record without its -1 terminator");
    // A count that is too large can still land on a later record's
    // terminator; the -1 words it swallows show up among the items.
    case XACT_MINUS_ONE_ITEM:
      return _Damage(_Offset(_next),
                     "count runs past the record's -1 terminator");
    case XACT_NEGATIVE_ITEM:
      return _Damage(_Offset(_next), "negative item");
    default:  // the count reaches past the bytes read
      return _Damage(_Offset(_next), "record runs past the end of the data");
  }
  _tid = rec.tid;
  _xact.newArr(rec.numItems, reinterpret_cast<int*>(_next) + 2);
  _next += 4L * rec.numItems + 12;
  return true;
}

bool XactScan::SeekPastTerminator(long offset) {
  if (_failed || _fd < 0) return false;
  const long at = offset & ~3L;
  // The block held serves offsets inside it (sorted offsets mostly fall in
  // the block the last one read); any other is read from the offset on.
  if ((at < _blockStart || at >= _Offset(_end)) && !_ReadBlockAt(at))
    return false;
  char* p = _begin + (at - _blockStart);
  for (;;) {
    for (; _end - p >= 4; p += 4) {
      int word;
      std::memcpy(&word, p, sizeof(word));
      if (word == -1) {
        _next = p + 4;
        return true;
      }
    }
    if (!_ReadBlockAt(_Offset(_end))) return false;
    p = _begin;
  }
}

long XactScan::FileBytes() const {
  struct stat st;
  if (_fd < 0 || fstat(_fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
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

// "L:C: item X" for the first item of text line `line` of path that is not
// below numItems (C its 1-based column, as the text reader's messages);
// false when there is none.
bool TextItemPlace(const char* path, int line, int numItems,
                   std::string* where) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::string text;
  int at = 1;
  int c;
  while (at < line && (c = std::fgetc(f)) != EOF)
    if (c == '\n') at++;
  while ((c = std::fgetc(f)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
  std::fclose(f);
  if (at != line) return false;
  for (size_t k = 0; k < text.size();) {
    if (text[k] < '0' || text[k] > '9') {
      k++;
      continue;
    }
    const size_t start = k;
    long long value = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
      if (value <= numItems) value = value * 10 + (text[k] - '0');
      k++;
    }
    if (value >= numItems) {
      *where = std::to_string(line) + ":" + std::to_string(start + 1) +
               ": item " + text.substr(start, k - start);
      return true;
    }
  }
  return false;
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
  // A text file is checked through its binary copy.
  std::string binary, textError;
  if (!XactInputPath(fileName, &binary, &textError)) {
    std::snprintf(error, errorSize, "%s", textError.c_str());
    return -1;
  }
  FILE* f = std::fopen(binary.c_str(), "rb");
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
  const bool text = binary != fileName;
  auto fail = [&](const char* what) {
    // A failed read looks like a file that ends early: name the real cause.
    if (readError != 0) {
      std::snprintf(error, errorSize, "%s: cannot read: %s", fileName,
                    std::strerror(readError));
      return;
    }
    // The copy of a text file is whole and well formed: only an item too
    // large for num_items can be wrong, and it is named where the text
    // holds it (record k is line k + 1).
    std::string where;
    if (text && TextItemPlace(fileName, numXacts + 1, numItems, &where)) {
      std::snprintf(error, errorSize, "%s:%s not below num_items (%d)",
                    fileName, where.c_str(), numItems);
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
                         const char* sampleFile, int numXacts,
                         std::string* error, std::ostream* report) {
  int seed = static_cast<int>(_seeds.Next() % 10000);
  return SampleDataFileWithoutRepl(datafile, sampleFile, sampleSize, seed,
                                   numXacts, error, report);
}

// ---- cold-cache timing -----------------------------------------------------

extern char** environ;

namespace {

const char kClearCacheSetting[] = "BLOCKMINER_CLEAR_CACHE";

// The words of text, split at blanks and tabs; nothing is quoted or escaped.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; p++) {
    if (*p != '\0' && *p != ' ' && *p != '\t') {
      word += *p;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (*p == '\0') return words;
  }
}

void WarnClearCache(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kClearCacheSetting, what.c_str());
}

}  // namespace

// Runs the program the environment variable BLOCKMINER_CLEAR_CACHE names
// and waits for it; unset or blank, nothing is run. The setting's first
// word names the program (looked up on PATH), the others are its arguments;
// it is started directly, without a shell, so no character of the setting
// means anything but itself. Its standard output goes to standard error,
// away from the results. A program that cannot be started or that fails
// gets one line on standard error; the caller goes on either way.
void ClearMemory() {
  const char* setting = std::getenv(kClearCacheSetting);
  if (setting == nullptr) return;
  std::vector<std::string> words = Words(setting);
  if (words.empty()) return;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    WarnClearCache("cannot run " + words[0] + ": " + std::strerror(failed));
    return;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    WarnClearCache("cannot wait for " + words[0] + ": " +
                   std::strerror(errno));
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    WarnClearCache(words[0] + " ended with exit status " +
                   std::to_string(WEXITSTATUS(status)));
  else if (WIFSIGNALED(status))
    WarnClearCache(words[0] + " ended by signal " +
                   std::to_string(WTERMSIG(status)));
}
