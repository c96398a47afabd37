#include "text_input.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "fd_io.h"
#include "globals.h"
#include "trans_utils.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Largest item: num_items = largest item + 1 must still fit an int.
const long long kMaxItem = INT_MAX - 1LL;

// A binary copy of one text file and the state of the file it was made
// from.
struct Copy {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
  struct timespec ctime;
  std::string path;
  int slot;  // in CopyTable's signal slots, or -1
};

// The copies made so far, by the path of their text. Scans on several
// threads look them up at once.
struct CopyTable {
  std::mutex mutex;
  std::map<std::string, Copy> copies;
  // The copies' files, the one being written included, also in fixed slots
  // that a signal handler reads without the mutex: a slot is free (0),
  // being filled (1) or holds a file to remove (2).
  static constexpr int kSlots = 64;
  static constexpr size_t kPathBytes = 512;
  std::atomic<int> state[kSlots] = {};
  char paths[kSlots][kPathBytes] = {};
};

CopyTable& Copies() {
  static CopyTable table;
  return table;
}

// Puts path in a free slot: its number, or -1 when none is free or the
// path is too long (the copy is then removed at exit only).
int HoldForSignals(const std::string& path) {
  CopyTable& table = Copies();
  if (path.size() >= CopyTable::kPathBytes) return -1;
  for (int k = 0; k < CopyTable::kSlots; k++) {
    int free = 0;
    if (!table.state[k].compare_exchange_strong(free, 1)) continue;
    std::memcpy(table.paths[k], path.c_str(), path.size() + 1);
    table.state[k].store(2);
    return k;
  }
  return -1;
}

void ReleaseForSignals(int slot) {
  if (slot >= 0) Copies().state[slot].store(0);
}

void RemoveCopies() {
  CopyTable& table = Copies();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& c : table.copies) {
    unlink(c.second.path.c_str());
    ReleaseForSignals(c.second.slot);
  }
  table.copies.clear();
}

// A signal that ends the process removes the copies first (what it does is
// safe in a handler: reading the slots and unlinking), then ends it as it
// would have.
void RemoveCopiesAndEnd(int sig) {
  CopyTable& table = Copies();
  for (int k = 0; k < CopyTable::kSlots; k++)
    if (table.state[k].load() == 2) unlink(table.paths[k]);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Removes the copies on the signals that end a process by default, where
// the program has not chosen a handler of its own.
void RemoveCopiesOnSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction handler = {};
    handler.sa_handler = RemoveCopiesAndEnd;
    sigemptyset(&handler.sa_mask);
    sigaction(sig, &handler, nullptr);
  }
}

bool SameFile(const Copy& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
         c.mtime.tv_sec == st.st_mtim.tv_sec &&
         c.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         c.ctime.tv_sec == st.st_ctim.tv_sec &&
         c.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// Buffered writer of host-order ints to a descriptor.
class WordWriter {
 public:
  explicit WordWriter(int fd) : _fd(fd) {}
  bool Put(int word) {
    if (_used == kWords && !Flush()) return false;
    _words[_used++] = word;
    return true;
  }
  bool Flush() {
    if (!WriteAll(_fd, _words, _used * sizeof(int))) return false;
    _used = 0;
    return true;
  }

 private:
  static constexpr size_t kWords = 16384;
  int _fd;
  int _words[kWords];
  size_t _used = 0;
};

// Converts the text file path into the open descriptor out. False with a
// message in *error.
bool Convert(const char* path, int out, std::string* error) {
  FILE* in = std::fopen(path, "r");
  if (in == nullptr) {
    *error = std::string(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::unique_ptr<WordWriter> writer(new WordWriter(out));
  std::vector<int> items;
  std::string what;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t len;
  long long lineNo = 0;
  bool ok = true;
  while (ok && (len = getline(&line, &capacity, in)) >= 0) {
    lineNo++;
    if (lineNo > INT_MAX) {
      *error = std::string(path) + ": more than " + std::to_string(INT_MAX) +
               " transactions";
      ok = false;
      break;
    }
    size_t column = 0;
    if (!ParseTextXactLine(line, static_cast<size_t>(len), &items, &what,
                           &column)) {
      *error = std::string(path) + ":" + std::to_string(lineNo) +
               (column > 0 ? ":" + std::to_string(column) : "") + ": " + what;
      ok = false;
      break;
    }
    ok = writer->Put(static_cast<int>(lineNo - 1)) &&
         writer->Put(static_cast<int>(items.size()));
    for (size_t k = 0; ok && k < items.size(); k++) ok = writer->Put(items[k]);
    if (ok) ok = writer->Put(-1);
    if (!ok) *error = std::string(path) + ": cannot write its binary copy: " +
                      std::strerror(errno);
  }
  if (ok && std::ferror(in)) {
    *error = std::string(path) + ": cannot read: " + std::strerror(errno);
    ok = false;
  }
  std::free(line);
  std::fclose(in);
  if (ok && !writer->Flush()) {
    *error = std::string(path) + ": cannot write its binary copy: " +
             std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool ParseTextXactLine(const char* line, size_t len, std::vector<int>* items,
                       std::string* what, size_t* column) {
  items->clear();
  size_t i = 0;
  if (len > 0 && line[len - 1] == '\n') len--;
  while (i < len) {
    while (i < len && IsBlank(line[i])) i++;
    const size_t start = i;
    long long value = 0;
    bool digits = true, tooLarge = false;
    for (; i < len && !IsBlank(line[i]); i++) {
      const char c = line[i];
      if (c < '0' || c > '9')
        digits = false;
      else if (!tooLarge && (value = value * 10 + (c - '0')) > kMaxItem)
        tooLarge = true;
    }
    if (i == start) break;
    if (!digits || tooLarge) {
      // The token as shown in a message: at most 40 bytes, a NUL shown as
      // \0.
      std::string token;
      for (size_t k = start; k < i && token.size() < 40; k++)
        token +=
            line[k] == '\0' ? std::string("\\0") : std::string(1, line[k]);
      *column = start + 1;
      *what = !digits ? "bad item '" + token + "': not a non-negative integer"
                      : "item '" + token + "' is too large (items must be below " +
                            std::to_string(INT_MAX) + ")";
      return false;
    }
    items->push_back(static_cast<int>(value));
  }
  // Most files list each line's items in increasing order already.
  if (!std::is_sorted(items->begin(), items->end()))
    std::sort(items->begin(), items->end());
  items->erase(std::unique(items->begin(), items->end()), items->end());
  if (items->size() > static_cast<size_t>(MAX_XACT_ITEMS)) {
    *column = 0;
    *what = "transaction of " + std::to_string(items->size()) +
            " items is longer than the reader takes (" +
            std::to_string(MAX_XACT_ITEMS) + ")";
    return false;
  }
  return true;
}

bool IsTextXactFile(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  const ssize_t whole = sizeof buf;
  bool text = true;
  for (ssize_t got = whole; text && got == whole;) {
    got = ReadAll(fd, buf, sizeof buf);
    // On a read error the binary reader reports it.
    text = got >= 0 &&
           std::memchr(buf, '\0', static_cast<size_t>(got)) == nullptr &&
           std::memchr(buf, '\xff', static_cast<size_t>(got)) == nullptr;
  }
  close(fd);
  return text;
}

bool XactInputPath(const char* path, std::string* binary, std::string* error) {
  *binary = path;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  CopyTable& table = Copies();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto known = table.copies.find(path);
    if (known != table.copies.end() && SameFile(known->second, st)) {
      *binary = known->second.path;
      return true;
    }
  }
  if (!IsTextXactFile(path)) return true;
  static std::once_flag registered;
  std::call_once(registered, [] {
    std::atexit(RemoveCopies);
    RemoveCopiesOnSignals();
  });
  const std::string workDir = WorkDir();
  std::string name = workDir + "xact-text.XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  // The signals that remove the copies wait while the file is made and
  // its name put where their handler finds it.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  int fd = mkstemp(buf.data());
  const int made = errno;
  const int slot = fd >= 0 ? HoldForSignals(buf.data()) : -1;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    *error = std::string(path) + ": cannot make its binary copy in " +
             workDir + ": " + std::strerror(made);
    return false;
  }
  const std::string copyPath(buf.data());
  // Converted without the lock: a large text must not hold up the scans of
  // other files.
  const bool converted = Convert(path, fd, error);
  close(fd);
  if (!converted) {
    unlink(copyPath.c_str());
    ReleaseForSignals(slot);
    return false;
  }
  std::lock_guard<std::mutex> lock(table.mutex);
  auto known = table.copies.find(path);
  if (known != table.copies.end() && SameFile(known->second, st)) {
    // Another thread converted the same contents meanwhile.
    unlink(copyPath.c_str());
    ReleaseForSignals(slot);
    *binary = known->second.path;
    return true;
  }
  if (known != table.copies.end()) {
    unlink(known->second.path.c_str());
    ReleaseForSignals(known->second.slot);
  }
  table.copies[path] = Copy{st.st_dev,  st.st_ino,  st.st_size,
                            st.st_mtim, st.st_ctim, copyPath, slot};
  *binary = copyPath;
  return true;
}

void ForgetXactInputCopies() { RemoveCopies(); }
