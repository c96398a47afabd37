#include "store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "apriori.h"
#include "blockSequence.h"
#include "bytes.h"
#include "fd_io.h"
#include "text_input.h"
#include "trans_utils.h"

namespace {

const char kMagic[8] = {'B', 'L', 'K', 'M', 'S', 'T', 'O', 'R'};
const char kStateKind[4] = {'S', 'T', 'A', 'T'};
const char kFormKind[4] = {'F', 'O', 'R', 'M'};
const char kLabelsKind[4] = {'L', 'A', 'B', 'L'};
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 8;
constexpr size_t kFrameBytes = kHeaderBytes + 8;
// Writes go out in pieces of this size (each one a crash point).
constexpr size_t kWritePiece = size_t{1} << 20;

const char* const kStateFile = "state";
const char* const kLockFile = "lock";
const char* const kFormPrefix = "block.";
const char* const kLabelsFile = "labels";
const char* const kTmpSuffix = ".tmp";
// A new block's form waits under this suffix until the state that names it
// is in place.
const char* const kNewSuffix = ".new";

std::string Path(const std::string& dir, const std::string& name) {
  return dir + "/" + name;
}

std::string FormName(int number) {
  return kFormPrefix + std::to_string(number);
}

// The number of a form's name ("block.<n>", with suffix after it when
// given), or -1 when name is not one.
int FormNumber(const std::string& name, const char* suffix = "") {
  const size_t prefix = std::strlen(kFormPrefix);
  const size_t tail = std::strlen(suffix);
  if (name.size() <= prefix + tail ||
      name.compare(0, prefix, kFormPrefix) != 0 ||
      name.compare(name.size() - tail, tail, suffix) != 0)
    return -1;
  const std::string digits = name.substr(prefix, name.size() - prefix - tail);
  if (digits.empty() || digits.size() > 9 ||
      (digits.size() > 1 && digits[0] == '0'))
    return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  return std::atoi(digits.c_str());
}

std::string Errno(const std::string& path, const char* doing) {
  return path + ": " + doing + ": " + std::strerror(errno);
}

// The header and the trailing checksum of the record around payload (see
// store.h): the file is header, payload, trailer.
// The format version a record of each kind is written in: the state's
// payload grew in version 2 (each block's step) and 3 (the support rule);
// forms and labels are as they were in version 1.
uint32_t VersionOf(const char kind[4]) {
  return std::memcmp(kind, kStateKind, 4) == 0 ? StreamStore::kVersion : 1;
}

void FrameParts(const char kind[4], const std::string& payload,
                std::string* header, std::string* trailer) {
  ByteWriter w;
  w.Raw(kMagic, sizeof kMagic);
  w.Raw(kind, 4);
  w.U32(VersionOf(kind));
  w.U64(payload.size());
  *header = w.Bytes();
  // The header is whole words: the sum runs on over the payload.
  const size_t whole = payload.size() / 8 * 8;
  uint64_t x = Checksum64Words(header->data(), header->size(), kChecksumSeed);
  x = Checksum64Words(payload.data(), whole, x);
  const uint64_t sum = Checksum64Finish(payload.data() + whole,
                                        payload.size() - whole,
                                        header->size() + payload.size(), x);
  trailer->assign(reinterpret_cast<const char*>(&sum), sizeof sum);
}

std::string Frame(const char kind[4], const std::string& payload) {
  std::string header, trailer;
  FrameParts(kind, payload, &header, &trailer);
  return header + payload + trailer;
}

std::string KindName(const char* kind) {
  if (std::memcmp(kind, kStateKind, 4) == 0) return "state";
  if (std::memcmp(kind, kFormKind, 4) == 0) return "block form";
  if (std::memcmp(kind, kLabelsKind, 4) == 0) return "labels";
  return "unknown";
}

// Checks the record in bytes (read from path) and points *payload, *n at
// its payload.
bool Unframe(const std::string& path, const std::string& bytes,
             const char kind[4], const char** payload, size_t* n,
             std::string* error, uint32_t* versionRead = nullptr) {
  if (bytes.size() >= sizeof kMagic &&
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    *error = path + ": not a file of a stream store";
    return false;
  }
  if (bytes.size() < kFrameBytes) {
    *error = path + ": truncated: " + std::to_string(bytes.size()) +
             " bytes, shorter than a record's header and checksum";
    return false;
  }
  if (std::memcmp(bytes.data() + 8, kind, 4) != 0) {
    *error = path + ": holds a " + KindName(bytes.data() + 8) +
             " record where a " + KindName(kind) + " record belongs";
    return false;
  }
  uint32_t version;
  uint64_t length;
  std::memcpy(&version, bytes.data() + 12, 4);
  std::memcpy(&length, bytes.data() + 16, 8);
  if (version < 1 || version > VersionOf(kind)) {
    *error = path + ": format version " + std::to_string(version) +
             "; this program reads " +
             (VersionOf(kind) == 1
                  ? std::string("version 1")
                  : "versions 1 to " + std::to_string(VersionOf(kind)));
    return false;
  }
  if (versionRead != nullptr) *versionRead = version;
  if (length != bytes.size() - kFrameBytes) {
    *error = path + ": " + std::to_string(bytes.size()) +
             " bytes where the header announces " +
             std::to_string(length + kFrameBytes) +
             (length > bytes.size() - kFrameBytes ? " (truncated)"
                                                  : " (bytes added)");
    return false;
  }
  uint64_t sum;
  std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
  if (sum != Checksum64(bytes.data(), bytes.size() - 8)) {
    *error = path + ": checksum mismatch: the file is damaged";
    return false;
  }
  *payload = bytes.data() + kHeaderBytes;
  *n = static_cast<size_t>(length);
  return true;
}

uint64_t RecordSum(const std::string& record) {
  uint64_t sum;
  std::memcpy(&sum, record.data() + record.size() - 8, 8);
  return sum;
}

bool ReadWhole(const std::string& path, std::string* bytes,
               std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT ? path + ": missing from the store"
                             : Errno(path, "cannot open");
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  const ssize_t got = ReadAll(fd, &(*bytes)[0], bytes->size());
  if (got != static_cast<ssize_t>(bytes->size())) {
    *error = got < 0 ? Errno(path, "cannot read") : path + ": shrank while read";
    close(fd);
    return false;
  }
  close(fd);
  return true;
}

bool Damaged(const std::string& path, const ByteReader& in,
             std::string* error) {
  *error = path + ": damaged: " + in.Error();
  return false;
}

// A block's form file: a record holding the index — the block's number,
// its transactions, its items, the bytes of the data that follows, and per
// item its shape, count, range, data bytes and their checksum — followed by
// every item's set as VerticalForm::SaveSet writes it, in item order. The
// record's checksum guards the index, and the index each item's data, so
// that a count reads and checks only the sets it needs.
// The pieces of the file, in order: the index record, then each item's
// set where the form holds it (valid while the form lives).
struct Pieces {
  std::string record;
  std::vector<std::pair<const char*, size_t>> sets;
  uint64_t Size() const {
    uint64_t n = record.size();
    for (const auto& p : sets) n += p.second;
    return n;
  }
};

void FormFilePieces(int number, const VerticalForm& form, Pieces* file,
                    uint64_t* sum) {
  ByteWriter index;
  index.I32(number);
  index.I32(form.NumXacts());
  index.I32(form.NumItems());
  uint64_t dataBytes = 0;
  file->sets.clear();
  for (int x = 0; x < form.NumItems(); x++) {
    size_t n;
    const char* data = form.SetData(x, &n);
    file->sets.push_back({data, n});
    dataBytes += n;
  }
  index.U64(dataBytes);
  for (int x = 0; x < form.NumItems(); x++) {
    const TidSet& set = form.Of(x);
    index.U8(set.Dense() ? 1 : 0);
    index.I32(set.Count());
    index.I32(set.NumXacts());
    index.U64(file->sets[x].second);
    index.U64(Checksum64(file->sets[x].first, file->sets[x].second));
  }
  file->record = Frame(kFormKind, index.Bytes());
  *sum = RecordSum(file->record);
}

bool PRead(int fd, const std::string& path, uint64_t at, size_t n, char* out,
           std::string* error) {
  const ssize_t got = ReadAll(fd, out, n, static_cast<off_t>(at));
  if (got != static_cast<ssize_t>(n)) {
    *error = got < 0 ? Errno(path, "cannot read") : path + ": shrank while read";
    return false;
  }
  return true;
}

// Reads the form file at path that the state names (its size and index
// checksum): the whole form (items null) or the sets of the wanted items.
bool LoadFormFile(int fd, const std::string& path, int number, int numItems,
                  uint64_t size, uint64_t sum, const std::vector<bool>* items,
                  VerticalForm* form, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // The record: its header tells its length.
  uint64_t length = 0;
  if (fileSize >= kHeaderBytes) {
    char header[kHeaderBytes];
    if (!PRead(fd, path, 0, kHeaderBytes, header, error)) return false;
    std::memcpy(&length, header + 16, 8);
  }
  const uint64_t recordSize =
      length <= fileSize - std::min<uint64_t>(fileSize, kFrameBytes)
          ? length + kFrameBytes
          : fileSize;
  std::string record(static_cast<size_t>(recordSize), '\0');
  if (!PRead(fd, path, 0, record.size(), &record[0], error)) return false;
  const char* payload;
  size_t n;
  if (!Unframe(path, record, kFormKind, &payload, &n, error)) return false;
  if (RecordSum(record) != sum) {
    *error = path + ": not the file the state names (another block's form)";
    return false;
  }
  ByteReader in(payload, n);
  const int recNumber = in.I32(), numXacts = in.I32(), formItems = in.I32();
  const uint64_t dataBytes = in.U64();
  if (!in.Failed() && recNumber != number)
    in.Fail("the block number does not match its name");
  if (!in.Failed() && (numXacts < 0 || formItems < 0 || formItems > numItems ||
                       static_cast<size_t>(formItems) != in.Left() / 25 ||
                       in.Left() % 25 != 0))
    in.Fail("the index does not match its items");
  if (in.Failed()) return Damaged(path, in, error);
  if (fileSize != size || fileSize != recordSize + dataBytes) {
    *error = path + ": " + std::to_string(fileSize) +
             " bytes where the state names " + std::to_string(size) +
             (fileSize < size ? " (truncated)" : " (changed)");
    return false;
  }
  form->Reset(numXacts, formItems);
  // Every set's place in the data; the whole data at once for a whole form.
  std::string all;
  if (items == nullptr) {
    all.resize(static_cast<size_t>(dataBytes));
    if (!PRead(fd, path, recordSize, all.size(), &all[0], error)) return false;
  }
  std::string piece;
  uint64_t offset = 0;
  for (int x = 0; x < formItems; x++) {
    const bool dense = in.U8() == 1;
    const int count = in.I32(), setXacts = in.I32();
    const uint64_t bytes = in.U64(), setSum = in.U64();
    if (in.Failed() || bytes > dataBytes - offset) {
      in.Fail("the index runs past the data");
      return Damaged(path, in, error);
    }
    const bool wanted =
        items == nullptr || (static_cast<size_t>(x) < items->size() && (*items)[x]);
    if (wanted) {
      const char* at;
      if (items == nullptr) {
        at = all.data() + offset;
      } else {
        piece.resize(static_cast<size_t>(bytes));
        if (!PRead(fd, path, recordSize + offset, piece.size(), &piece[0], error))
          return false;
        at = piece.data();
      }
      if (Checksum64(at, static_cast<size_t>(bytes)) != setSum) {
        *error = path + ": checksum mismatch in the transactions of item " +
                 std::to_string(x) + ": the file is damaged";
        return false;
      }
      ByteReader set(at, static_cast<size_t>(bytes));
      if (!form->LoadSet(x, dense, count, setXacts, &set) || set.Left() != 0) {
        set.Fail("a set does not fill its bytes");
        return Damaged(path, set, error);
      }
    }
    offset += bytes;
  }
  return true;
}

bool LoadForm(const std::string& path, int number, int numItems,
              uint64_t size, uint64_t sum, const std::vector<bool>* items,
              VerticalForm* form, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT ? path + ": missing from the store"
                             : Errno(path, "cannot open");
    return false;
  }
  const bool ok =
      LoadFormFile(fd, path, number, numItems, size, sum, items, form, error);
  close(fd);
  if (!ok) form->Clear();
  return ok;
}

}  // namespace

namespace {

// Checksum64 of bytes fed a piece at a time, in order.
class RunningChecksum {
 public:
  void Add(const char* p, size_t n) {
    if (n == 0) return;
    _total += n;
    if (_held > 0) {
      const size_t take = std::min(n, sizeof _tail - _held);
      std::memcpy(_tail + _held, p, take);
      _held += take;
      p += take;
      n -= take;
      if (_held < sizeof _tail) return;
      _x = Checksum64Words(_tail, sizeof _tail, _x);
      _held = 0;
    }
    const size_t whole = n / 8 * 8;
    _x = Checksum64Words(p, whole, _x);
    std::memcpy(_tail, p + whole, n - whole);
    _held = n - whole;
  }
  uint64_t Sum() const { return Checksum64Finish(_tail, _held, _total, _x); }

 private:
  uint64_t _x = kChecksumSeed;
  uint64_t _total = 0;
  char _tail[8] = {};
  size_t _held = 0;  // bytes of _tail not summed yet
};

// The size and modification time of a file, to tell whether it changed
// while it was read.
struct FileStamp {
  off_t size = -1;
  struct timespec mtime = {0, 0};
  FileStamp() = default;
  explicit FileStamp(const struct stat& st)
      : size(st.st_size), mtime(st.st_mtim) {}
  bool operator==(const FileStamp& o) const {
    return size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

bool StampOf(const char* path, FileStamp* stamp) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *stamp = FileStamp(st);
  return true;
}

// What ReadBlock found wrong.
enum class ReadFault { kNone, kFile, kData, kChanged };

// A file read front to back through a buffer of whole ints, every byte
// read fed to a checksum when one is given.
class PieceReader {
 public:
  PieceReader(int fd, const char* path, RunningChecksum* checksum)
      : _fd(fd), _path(path), _checksum(checksum) {}
  char* Bytes() { return _buffer.data(); }
  const int* Words() { return reinterpret_cast<const int*>(_buffer.data()); }
  size_t Have() const { return _have; }
  bool End() const { return _end; }
  uint64_t Total() const { return _total; }
  // Keeps the bytes from `from` on, moved to the front.
  void Keep(size_t from) {
    std::memmove(Bytes(), Bytes() + from, _have - from);
    _have -= from;
  }
  // Reads until the buffer is full or the file ends; false with the reason
  // when a read fails.
  bool Fill(std::string* reason) {
    while (_have < kCapacity && !_end) {
      const ssize_t got = read(_fd, Bytes() + _have, kCapacity - _have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *reason = Errno(_path, "cannot read");
        return false;
      }
      if (got == 0) {
        _end = true;
        break;
      }
      if (_checksum != nullptr)
        _checksum->Add(Bytes() + _have, static_cast<size_t>(got));
      _have += static_cast<size_t>(got);
      _total += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  static constexpr size_t kCapacity = TRANS_BLOCK_SIZE;
  int _fd;
  const char* _path;
  RunningChecksum* _checksum;
  XactBuffer _buffer;  // whole ints, so that records decode in place
  size_t _have = 0;
  bool _end = false;
  uint64_t _total = 0;
};

// What one read of a block gives.
struct BlockRead {
  uint64_t sum = 0;         // Checksum64 of the file's bytes
  int numXacts = 0;
  // Per item up to the largest that occurs, the transactions that hold it.
  std::vector<int> counts;
  int CountOf(size_t item) const {
    return item < counts.size() ? counts[item] : 0;
  }
  VerticalForm form;        // when asked for
};

// Decodes the binary records of in's file from its start (the first piece
// read already): each well formed, with items increasing and below
// numItems, counted into *read and added to builder (when given).
bool DecodeRecords(PieceReader& in, int numItems, VerticalBuilder* builder,
                   BlockRead* read, std::string* reason, bool* readFailed) {
  const XactChecks checks = {numItems, true, false};
  size_t at = 0;  // bytes decoded, whole records
  for (;;) {
    XactRecord rec;
    auto decode = [&]() {
      return DecodeXactRecord(in.Words() + at / 4,
                              static_cast<long>((in.Have() - at) / 4), checks,
                              &rec);
    };
    XactFault fault = decode();
    if ((fault == XACT_NO_COUNT || fault == XACT_PAST_END) && !in.End()) {
      in.Keep(at);
      at = 0;
      if (!in.Fill(reason)) return !(*readFailed = true);
      fault = decode();
    }
    if (fault == XACT_WHOLE) {
      if (builder != nullptr) builder->Add(rec.items, rec.numItems);
      std::vector<int>& counts = read->counts;
      if (rec.numItems > 0 &&
          static_cast<size_t>(rec.items[rec.numItems - 1]) >= counts.size())
        counts.resize(static_cast<size_t>(rec.items[rec.numItems - 1]) + 1);
      for (int k = 0; k < rec.numItems; k++) counts[rec.items[k]]++;
      read->numXacts++;
      at += 4 * (static_cast<size_t>(rec.numItems) + 3);
      continue;
    }
    return fault == XACT_NO_COUNT && at == in.Have() && in.End();
  }
}

// Reads the block file at path once into *read: the checksum of its bytes
// and its transactions, checked as ValidateXactFile checks them (records
// well formed, items increasing and below numItems), counted per item and,
// with wantForm, in vertical form. A binary file is decoded as it is read;
// a text file (neither a 0x00 nor a 0xFF byte) is summed as it is read and
// its transactions are decoded from the binary copy the transaction reader
// makes of it, the copy a step over the file reads as well. before: the
// file's stamp taken before; a file whose stamp moved or that was not read
// to its stamp's size is kChanged. kFile (cannot open or read) comes with
// the reason in *reason.
ReadFault ReadBlock(const char* path, int numItems, const FileStamp& before,
                    bool wantForm, BlockRead* read, std::string* reason) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *reason = Errno(path, "cannot open");
    return ReadFault::kFile;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } file{fd}, copy{-1};
  RunningChecksum checksum;
  PieceReader in(fd, path, &checksum);
  if (!in.Fill(reason)) return ReadFault::kFile;
  read->counts.clear();
  read->numXacts = 0;
  std::unique_ptr<VerticalBuilder> builder;
  if (wantForm) builder.reset(new VerticalBuilder(numItems));
  bool readFailed = false;
  const bool binary =
      std::memchr(in.Bytes(), '\0', in.Have()) != nullptr ||
      std::memchr(in.Bytes(), '\xff', in.Have()) != nullptr;
  if (binary &&
      !DecodeRecords(in, numItems, builder.get(), read, reason, &readFailed))
    return readFailed ? ReadFault::kFile : ReadFault::kData;
  while (!binary && !in.End()) {
    in.Keep(in.Have());
    if (!in.Fill(reason)) return ReadFault::kFile;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !(FileStamp(st) == before) ||
      in.Total() != static_cast<uint64_t>(st.st_size))
    return ReadFault::kChanged;
  if (!binary) {
    std::string copyPath, converting;
    if (!XactInputPath(path, &copyPath, &converting)) return ReadFault::kData;
    copy.fd = open(copyPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy.fd < 0) {
      *reason = Errno(copyPath, "cannot open");
      return ReadFault::kFile;
    }
    PieceReader records(copy.fd, copyPath.c_str(), nullptr);
    if (!records.Fill(reason)) return ReadFault::kFile;
    if (!DecodeRecords(records, numItems, builder.get(), read, reason,
                       &readFailed))
      return readFailed ? ReadFault::kFile : ReadFault::kData;
  }
  read->sum = checksum.Sum();
  if (builder != nullptr) builder->Finish(&read->form);
  return ReadFault::kNone;
}

// The kind of a failure known by its message alone (the window's step, the
// transaction reader): memory, a file that cannot be used, else otherwise.
StoreError::Kind KindOfMessage(const std::string& message,
                               StoreError::Kind otherwise) {
  if (message.find("cannot allocate") != std::string::npos)
    return StoreError::kMemory;
  for (const char* fault :
       {": cannot open", ": cannot read", ": cannot create", ": cannot make",
        ": cannot write", ": cannot rename", ": cannot flush",
        ": cannot remove", ": cannot list", ": cannot lock",
        ": shrank while read"})
    if (message.find(fault) != std::string::npos) return StoreError::kFile;
  return otherwise;
}

}  // namespace

bool ChecksumFile(const char* path, uint64_t* sum, std::string* error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Errno(path, "cannot open");
    return false;
  }
  std::vector<char> buffer(kWritePiece);
  RunningChecksum checksum;
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = Errno(path, "cannot read");
      close(fd);
      return false;
    }
    if (got == 0) break;
    checksum.Add(buffer.data(), static_cast<size_t>(got));
  }
  close(fd);
  *sum = checksum.Sum();
  return true;
}

// ---- opening ---------------------------------------------------------------

StreamStore::~StreamStore() {
  if (_lockFd >= 0) close(_lockFd);  // releases the lock
}

const PrefixTree* StreamStore::Tree() const { return _tree.get(); }

std::vector<int> StreamStore::BlocksInModel() const {
  std::vector<int> numbers;
  for (const FormFile& f : _forms) numbers.push_back(f.number);
  return numbers;
}

int StreamStore::FindAdded(const std::string& name, uint64_t contentSum) const {
  for (const StoredBlock& b : _history)
    if (b.name == name && b.contentSum == contentSum) return b.number;
  return -1;
}

void RecordStep(const WindowStep& step, StoredBlock* block) {
  block->stepKnown = true;
  block->threshold = step.threshold;
  block->numFrequent = step.numFrequent;
  block->entered = static_cast<int>(step.entered.size());
  block->left = static_cast<int>(step.left.size());
  block->deviation = step.deviation;
}

int StreamStore::FindContent(uint64_t contentSum, int numXacts) const {
  for (const StoredBlock& b : _history)
    if (b.contentSum == contentSum && b.numXacts == numXacts) return b.number;
  return -1;
}

std::unique_ptr<StreamStore> StreamStore::OpenToRepair(const std::string& dir,
                                                       std::string* error) {
  OpenOptions how;
  how.write = true;
  how.repair = true;
  return Open(dir, how, error);
}

std::unique_ptr<StreamStore> StreamStore::Open(const std::string& dir,
                                               bool write, std::string* error) {
  OpenOptions how;
  how.write = write;
  return Open(dir, how, error);
}

namespace {

// The identity of the file at path (0 when it cannot be seen).
ino_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Takes the lock on fd, waiting at most waitSeconds (< 0: as long as it
// takes); false with errno set (EWOULDBLOCK when the wait ran out).
bool TakeLock(int fd, int operation, double waitSeconds) {
  if (waitSeconds < 0) {
    int rc;
    do {
      rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(waitSeconds);
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::unique_ptr<StreamStore> StreamStore::Open(const std::string& dir,
                                               const OpenOptions& how,
                                               std::string* error,
                                               bool* busy) {
  if (busy != nullptr) *busy = false;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    *error = Errno(dir, "cannot open the store");
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = dir + ": not a store (not a directory)";
    return nullptr;
  }
  const std::string state = Path(dir, kStateFile);
  if (access(state.c_str(), R_OK) != 0) {
    *error = errno == ENOENT ? state + ": missing: " + dir + " is not a store"
                             : Errno(state, "cannot read");
    return nullptr;
  }
  const bool lock = how.write || how.lock;
  // Without the lock the state is read as one file that an add replaces
  // whole: when an add switches it between the read and the look at the
  // forms, the newer state is read again.
  for (int attempt = 0;; attempt++) {
    std::unique_ptr<StreamStore> store(new StreamStore());
    store->_dir = dir;
    store->_write = how.write;
    store->_repair = how.repair;
    store->_hooks = how.hooks;
    if (lock) {
      const std::string lockPath = Path(dir, kLockFile);
      store->_lockFd =
          open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (store->_lockFd < 0) {
        *error = errno == ENOENT
                     ? lockPath + ": missing: " + dir + " is not a store"
                     : Errno(lockPath, "cannot open");
        return nullptr;
      }
      if (!TakeLock(store->_lockFd, how.write ? LOCK_EX : LOCK_SH,
                    how.waitSeconds)) {
        if (errno == EWOULDBLOCK) {
          char seconds[32];
          std::snprintf(seconds, sizeof seconds, "%g", how.waitSeconds);
          *error = lockPath + ": another add holds the store; gave up after " +
                   seconds + " s";
          if (busy != nullptr) *busy = true;
        } else {
          *error = Errno(lockPath, "cannot lock");
        }
        return nullptr;
      }
    }
    const ino_t before = InodeOf(state);
    if (!store->_ReadState(error)) return nullptr;
    if (!store->_CheckFiles(error)) {
      if (lock || attempt >= 5 || InodeOf(state) == before) return nullptr;
      continue;
    }
    if (how.write && !store->_RemoveLeftovers(error)) return nullptr;
    return store;
  }
}

// State payload: numItems, minSup, window, lazy, the support rule (since
// version 3); the history (count, then
// number, name, content checksum, transactions, time of each); whether a
// model follows; the model: tree, pair counts, cache shares, blocks
// arrived, and the form files (count, then number, list number, size,
// checksum of each).
bool StreamStore::_ReadState(std::string* error) {
  const std::string path = Path(_dir, kStateFile);
  std::string bytes;
  if (!ReadWhole(path, &bytes, error)) return false;
  const char* payload;
  size_t n;
  uint32_t version = 0;
  if (!Unframe(path, bytes, kStateKind, &payload, &n, error, &version))
    return false;
  _version = version;
  ByteReader in(payload, n);
  _params.numItems = in.I32();
  _params.minSup = in.F64();
  _params.window = in.I32();
  const uint8_t lazy = in.U8();
  const uint8_t rule = version >= 3 ? in.U8() : 0;
  const uint32_t numBlocks = in.U32();
  if (in.Failed()) return Damaged(path, in, error);
  if (_params.numItems < 1 || !(_params.minSup > 0 && _params.minSup <= 1) ||
      _params.window < 0 || lazy > 1 || rule > 1 ||
      numBlocks > in.Left() / (version >= 2 ? 57 : 28)) {
    in.Fail("parameters out of range");
    return Damaged(path, in, error);
  }
  _params.lazy = lazy == 1;
  _params.rule = static_cast<SupportRule>(rule);
  _history.resize(numBlocks);
  for (uint32_t k = 0; k < numBlocks; k++) {
    StoredBlock& b = _history[k];
    b.number = in.I32();
    b.name = in.Str();
    b.contentSum = in.U64();
    b.numXacts = in.I32();
    b.added = in.I64();
    if (version >= 2) {
      const uint8_t known = in.U8();
      b.threshold = in.I32();
      b.numFrequent = in.I32();
      b.entered = in.I32();
      b.left = in.I32();
      b.deviation = in.F64();
      if (!in.Failed() && known > 1) in.Fail("a block's step is unreadable");
      b.stepKnown = known == 1;
    }
    if (!in.Failed() && (b.number != static_cast<int>(k) || b.numXacts < 0))
      in.Fail("the block history is out of order");
  }
  const uint8_t hasModel = in.U8();
  if (!in.Failed() && (hasModel > 1 || (hasModel == 1) != (numBlocks > 0)))
    in.Fail("a model without blocks or blocks without a model");
  if (in.Failed()) return Damaged(path, in, error);
  if (hasModel == 1) {
    _tree.reset(PrefixTree::Load(&in));
    if (_tree != nullptr && _tree->NumItems() != _params.numItems)
      in.Fail("the tree's items differ from the store's");
    if (_tree != nullptr) _tree->SetRule(_params.rule);
    if (!in.Failed()) _pairs.Load(&in, _params.numItems);
    if (!in.Failed() && _pairs.NumItems() != _params.numItems)
      in.Fail("the pair counts' items differ from the store's");
    if (!in.Failed()) in.Array(&_bufSizes);
    if (!in.Failed() &&
        _bufSizes.size() != static_cast<size_t>(_params.numItems))
      in.Fail("the cache shares do not match the items");
    _numArrived = in.I32();
    const uint32_t numForms = in.U32();
    if (!in.Failed() && (numForms < 1 || numForms > numBlocks ||
                         _numArrived != static_cast<int>(numBlocks)))
      in.Fail("the blocks in the model do not match the history");
    for (uint32_t k = 0; !in.Failed() && k < numForms; k++) {
      FormFile f;
      f.number = in.I32();
      f.listNum = in.I32();
      f.size = in.U64();
      f.sum = in.U64();
      if (!in.Failed() &&
          f.number != static_cast<int>(numBlocks - numForms + k))
        in.Fail("the blocks in the model are not the latest ones");
      _forms.push_back(f);
    }
  }
  if (!in.Failed() && in.Left() != 0) in.Fail("bytes after the model");
  if (in.Failed()) {
    _tree.reset();
    return Damaged(path, in, error);
  }
  return true;
}

// The files of the store that a state proves are its own, by name.
struct StoreFiles {
  std::vector<int> forms;     // block.<n>
  std::vector<int> pending;   // block.<n>.new
  std::vector<std::string> scratch;  // <one of the store's names>.tmp
};

namespace {

bool ListStore(const std::string& dir, StoreFiles* files, std::string* error) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *error = Errno(dir, "cannot list the store");
    return false;
  }
  while (const struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    int n;
    if ((n = FormNumber(name)) >= 0) {
      files->forms.push_back(n);
    } else if ((n = FormNumber(name, kNewSuffix)) >= 0) {
      files->pending.push_back(n);
    } else if (name == std::string(kStateFile) + kTmpSuffix ||
               name == std::string(kLabelsFile) + kTmpSuffix ||
               FormNumber(name, kTmpSuffix) >= 0 ||
               FormNumber(name, ".new.tmp") >= 0) {
      files->scratch.push_back(name);
    }
  }
  closedir(d);
  std::sort(files->forms.begin(), files->forms.end());
  return true;
}

}  // namespace

bool StreamStore::_CheckFiles(std::string* error) const {
  StoreFiles files;
  if (!ListStore(_dir, &files, error)) return false;
  const int known = static_cast<int>(_history.size());
  // A form of a block the state has never seen: a later state wrote it, so
  // this one is an older copy; going on from it would overwrite or remove
  // the newer data.
  if (!files.forms.empty() && files.forms.back() >= known) {
    const int n = files.forms.back();
    *error = Path(_dir, FormName(n)) + ": newer than the state, which holds " +
             std::to_string(known) +
             " blocks: the state is an older copy (put back from a backup?) "
             "and an add would overwrite or remove newer data. Put back the "
             "store's newest state, or move block." +
             std::to_string(known) + " and every later block.<n> out of " +
             _dir + " to go on from this state";
    return false;
  }
  if (!_write || _repair) return true;
  // A writer relies on the forms of the window: each must be there, as
  // large as the state recorded (its bytes are checked when it is read).
  for (const FormFile& f : _forms) {
    const std::string path = Path(_dir, FormName(f.number));
    struct stat st;
    const bool there = lstat(path.c_str(), &st) == 0;
    const bool waiting = std::find(files.pending.begin(), files.pending.end(),
                                   f.number) != files.pending.end();
    if (!there && waiting) continue;  // put in place by _RemoveLeftovers
    if (!there) {
      *error = path + ": missing from the store; rebuild it with "
               "'streamminer repair " + _dir + " <the block's file>'";
      return false;
    }
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != f.size) {
      *error = path + ": damaged: not the form the state recorded (" +
               std::to_string(f.size) + " bytes); rebuild it with "
               "'streamminer repair " + _dir + " <the block's file>'";
      return false;
    }
  }
  return true;
}

bool StreamStore::_RemoveLeftovers(std::string* error) {
  StoreFiles files;
  if (!ListStore(_dir, &files, error)) return false;
  auto named = [this](int n) {
    for (const FormFile& f : _forms)
      if (f.number == n) return true;
    return false;
  };
  bool changed = false;
  // A form the state names that waits under its new name: the add that
  // wrote it was stopped after the switch; it takes its name now.
  for (int n : files.pending) {
    const std::string from = Path(_dir, FormName(n) + kNewSuffix);
    const std::string to = Path(_dir, FormName(n));
    struct stat st;
    if (named(n) && lstat(to.c_str(), &st) != 0) {
      _ChangePoint();
      if (rename(from.c_str(), to.c_str()) != 0) {
        *error = Errno(to, "cannot rename into place");
        return false;
      }
      _ChangePoint();
    } else {
      // An add stopped before its switch.
      _ChangePoint();
      if (unlink(from.c_str()) != 0 && errno != ENOENT) {
        *error = Errno(from, "cannot remove a leftover of an interrupted add");
        return false;
      }
    }
    changed = true;
  }
  std::vector<std::string> leftovers = files.scratch;
  // Forms of blocks that left the window (the state knows them all, and
  // _CheckFiles refused any later one).
  for (int n : files.forms)
    if (!named(n)) leftovers.push_back(FormName(n));
  for (const std::string& name : leftovers) {
    const std::string path = Path(_dir, name);
    _ChangePoint();
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      *error = Errno(path, "cannot remove a leftover of an interrupted add");
      return false;
    }
    changed = true;
  }
  return !changed || _SyncDir(error);
}

// ---- creating --------------------------------------------------------------

namespace {

std::string StatePayload(const StoreParams& params,
                         const std::vector<StoredBlock>& history) {
  ByteWriter w;
  w.I32(params.numItems);
  w.F64(params.minSup);
  w.I32(params.window);
  w.U8(params.lazy ? 1 : 0);
  w.U8(static_cast<uint8_t>(params.rule));  // since version 3
  w.U32(static_cast<uint32_t>(history.size()));
  for (const StoredBlock& b : history) {
    w.I32(b.number);
    w.Str(b.name);
    w.U64(b.contentSum);
    w.I32(b.numXacts);
    w.I64(b.added);
    // Since version 2: the block's step, when it is known.
    w.U8(b.stepKnown ? 1 : 0);
    w.I32(b.threshold);
    w.I32(b.numFrequent);
    w.I32(b.entered);
    w.I32(b.left);
    w.F64(b.deviation);
  }
  return w.Bytes();
}

bool SyncPath(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    *error = Errno(path, "cannot flush the directory");
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

bool WriteNewFile(const std::string& path, const std::string& bytes,
                  std::string* error) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = Errno(path, "cannot create");
    return false;
  }
  const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  if (!ok) *error = Errno(path, "cannot write");
  close(fd);
  return ok;
}

}  // namespace

bool StreamStore::Create(const std::string& dir, const StoreParams& params,
                         std::string* error) {
  struct stat st;
  if (lstat(dir.c_str(), &st) == 0) {
    *error = dir + ": exists already; a new store needs a new name";
    return false;
  }
  const size_t slash = dir.find_last_of('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  const std::string tmp = dir + ".init-" + std::to_string(getpid());
  if (mkdir(tmp.c_str(), 0755) != 0) {
    *error = Errno(tmp, "cannot create the store");
    return false;
  }
  ByteWriter w;
  w.Raw(StatePayload(params, {}).data(), StatePayload(params, {}).size());
  w.U8(0);  // no model yet
  bool ok = WriteNewFile(Path(tmp, kLockFile), "", error) &&
            WriteNewFile(Path(tmp, kStateFile), Frame(kStateKind, w.Bytes()),
                         error) &&
            SyncPath(tmp, error);
  if (ok && renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dir.c_str(),
                      RENAME_NOREPLACE) != 0) {
    *error = errno == EEXIST || errno == ENOTEMPTY
                 ? dir + ": exists already; a new store needs a new name"
                 : Errno(dir, "cannot create the store");
    ok = false;
  }
  if (!ok) {
    unlink(Path(tmp, kLockFile).c_str());
    unlink(Path(tmp, kStateFile).c_str());
    rmdir(tmp.c_str());
    return false;
  }
  return SyncPath(parent, error);
}

// ---- reading forms ---------------------------------------------------------

FormLoader StreamStore::_LoaderFor(int number, uint64_t size,
                                   uint64_t sum) const {
  const std::string path = Path(_dir, FormName(number));
  const int numItems = _params.numItems;
  const std::string dir = _dir;
  return [path, dir, number, numItems, size, sum](const std::vector<bool>* items,
                                             VerticalForm* form,
                                             std::string* error) {
    // An add stopped just after its switch leaves the newest form under
    // its new name until the next writer renames it.
    struct stat st;
    const std::string waiting = path + kNewSuffix;
    const bool renamed = lstat(path.c_str(), &st) == 0 ||
                         lstat(waiting.c_str(), &st) != 0;
    if (LoadForm(renamed ? path : waiting, number, numItems, size, sum, items,
                 form, error))
      return true;
    *error += "; rebuild it with 'streamminer repair " + dir +
              " <the block's file>'";
    return false;
  };
}

bool StreamStore::VerifyForms(std::string* error) const {
  for (const FormFile& f : _forms) {
    VerticalForm form;
    if (!_LoaderFor(f.number, f.size, f.sum)(nullptr, &form, error))
      return false;
    if (form.NumXacts() != _history[f.number].numXacts) {
      *error = Path(_dir, FormName(f.number)) +
               ": damaged: its transactions differ from the state's count";
      return false;
    }
  }
  return true;
}

bool StreamStore::Check(CheckReport* report) const {
  for (const FormFile& f : _forms) {
    VerticalForm form;
    std::string error;
    report->formsChecked++;
    if (!_LoaderFor(f.number, f.size, f.sum)(nullptr, &form, &error)) {
      report->faults.push_back(error);
    } else if (form.NumXacts() != _history[f.number].numXacts) {
      report->faults.push_back(
          Path(_dir, FormName(f.number)) +
          ": damaged: its transactions differ from the state's count; "
          "rebuild it with 'streamminer repair " + _dir +
          " <the block's file>'");
    }
  }
  std::vector<std::string> labels;
  std::string error;
  if (!ReadLabels(&labels, &error)) report->faults.push_back(error);
  DIR* d = opendir(_dir.c_str());
  if (d == nullptr) {
    report->faults.push_back(Errno(_dir, "cannot list the store"));
    return false;
  }
  std::vector<std::string> names;
  while (const struct dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  auto named = [this](int n) {
    for (const FormFile& f : _forms)
      if (f.number == n) return true;
    return false;
  };
  for (const std::string& name : names) {
    if (name == "." || name == ".." || name == kStateFile ||
        name == kLockFile || name == kLabelsFile)
      continue;
    const int form = FormNumber(name);
    const int pending = FormNumber(name, kNewSuffix);
    if (form >= 0 && named(form)) continue;
    const std::string path = Path(_dir, name);
    if (pending >= 0 && named(pending)) {
      report->leftovers.push_back(
          path + ": the newest form, not yet renamed; the next add renames it");
    } else if (form >= 0 || pending >= 0 ||
               name == std::string(kStateFile) + kTmpSuffix ||
               name == std::string(kLabelsFile) + kTmpSuffix ||
               FormNumber(name, kTmpSuffix) >= 0 ||
               FormNumber(name, ".new.tmp") >= 0) {
      report->leftovers.push_back(
          path + ": left by an interrupted add; the next add removes it");
    } else {
      report->unknown.push_back(path + ": not a file of the store; left alone");
    }
  }
  return report->faults.empty();
}

bool StreamStore::Repair(const std::string& blockFile, std::string* done,
                         std::string* error) {
  CHECK_AT("dynamic/store", _write && _repair);
  uint64_t contentSum;
  if (!ChecksumFile(blockFile.c_str(), &contentSum, error)) return false;
  VerticalForm form;
  if (!BuildVerticalForm(blockFile.c_str(), _params.numItems, 0, &form,
                         error))
    return false;
  // The file's bytes may be those of several blocks (added again with -f):
  // each of them in the window is checked and, when damaged, rebuilt.
  std::vector<int> numbers;
  for (const StoredBlock& b : _history)
    if (b.contentSum == contentSum && b.numXacts == form.NumXacts())
      numbers.push_back(b.number);
  if (numbers.empty()) {
    *error = blockFile +
             ": its bytes are those of no block of the stream (each block's "
             "checksum was recorded when it was added); a repair needs the "
             "very file that was added";
    return false;
  }
  std::vector<const FormFile*> recorded;
  for (int number : numbers)
    for (const FormFile& f : _forms)
      if (f.number == number) recorded.push_back(&f);
  if (recorded.empty()) {
    *done = blockFile + ": block " + std::to_string(numbers.back()) +
            ", which has left the window: the store keeps no form of it";
    return true;
  }
  done->clear();
  for (const FormFile* f : recorded) {
    std::string line;
    if (!_RepairForm(*f, blockFile, form, &line, error)) return false;
    *done += (done->empty() ? "" : "\n") + line;
  }
  return true;
}

bool StreamStore::_RepairForm(const FormFile& recorded,
                              const std::string& blockFile,
                              const VerticalForm& form, std::string* done,
                              std::string* error) {
  const int number = recorded.number;
  VerticalForm current;
  std::string damage;
  if (_LoaderFor(recorded.number, recorded.size, recorded.sum)(
          nullptr, &current, &damage) &&
      current.NumXacts() == form.NumXacts()) {
    *done = Path(_dir, FormName(number)) + ": sound; nothing to repair";
    return true;
  }
  Pieces file;
  uint64_t sum;
  FormFilePieces(number, form, &file, &sum);
  if (sum != recorded.sum || file.Size() != recorded.size) {
    *error = blockFile + ": block " + std::to_string(number) +
             "'s bytes, but its form comes out other than the one the state "
             "recorded; the store cannot be repaired from it";
    return false;
  }
  std::vector<std::pair<const char*, size_t>> pieces = {
      {file.record.data(), file.record.size()}};
  pieces.insert(pieces.end(), file.sets.begin(), file.sets.end());
  if (!_WriteDurably(FormName(number), pieces, error)) return false;
  unlink(Path(_dir, FormName(number) + kNewSuffix).c_str());
  *done = Path(_dir, FormName(number)) + ": rebuilt from " + blockFile;
  return true;
}

uint64_t StreamStore::SizeOnDisk() const {
  uint64_t bytes = 0;
  DIR* d = opendir(_dir.c_str());
  if (d == nullptr) return 0;
  while (const struct dirent* e = readdir(d)) {
    struct stat st;
    if (stat(Path(_dir, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      bytes += static_cast<uint64_t>(st.st_size);
  }
  closedir(d);
  return bytes;
}

std::unique_ptr<SlidingWindow> StreamStore::TakeWindow() {
  CHECK_AT("dynamic/store", !_taken);
  _taken = true;
  const int window = _params.window > 0 ? _params.window : MAX_INT;
  std::unique_ptr<BlkSequence> seq;
  if (_tree != nullptr) {
    seq.reset(new BlkSequence(false, std::move(_pairs), _params.numItems));
    seq->SetPrefixTree(_tree.release());
    seq->SetBufSizes(_bufSizes);
    for (const FormFile& f : _forms) {
      int numXacts = -1;
      for (const StoredBlock& b : _history)
        if (b.number == f.number) numXacts = b.numXacts;
      seq->LinkStoredBlk(f.listNum, FormName(f.number).c_str(),
                         _LoaderFor(f.number, f.size, f.sum), numXacts);
    }
    seq->SetNumArrived(_numArrived);
  }
  std::unique_ptr<SlidingWindow> taken(
      new SlidingWindow(_params.numItems, _params.minSup, window,
                        _params.lazy, std::move(seq),
                        static_cast<int>(_history.size())));
  taken->SetRule(_params.rule);
  return taken;
}

// ---- item labels -------------------------------------------------------------

// Labels payload: the number of labels (u32), then each label (Str).
bool StreamStore::ReadLabels(std::vector<std::string>* labels,
                             std::string* error) const {
  labels->clear();
  const std::string path = Path(_dir, kLabelsFile);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::string bytes;
  if (!ReadWhole(path, &bytes, error)) return false;
  const char* payload;
  size_t n;
  if (!Unframe(path, bytes, kLabelsKind, &payload, &n, error)) return false;
  ByteReader in(payload, n);
  const uint32_t count = in.U32();
  // Each label takes at least its length word.
  if (!in.Failed() && (count > static_cast<uint32_t>(_params.numItems) ||
                       count > in.Left() / 4))
    in.Fail("more labels than the store has items");
  for (uint32_t k = 0; !in.Failed() && k < count; k++)
    labels->push_back(in.Str());
  if (!in.Failed() && in.Left() != 0) in.Fail("bytes after the labels");
  if (in.Failed()) {
    labels->clear();
    return Damaged(path, in, error);
  }
  return true;
}

bool StreamStore::WriteLabels(const std::vector<std::string>& labels,
                              std::string* error) {
  CHECK_AT("dynamic/store",
           _write && labels.size() <= static_cast<size_t>(_params.numItems));
  ByteWriter w;
  w.U32(static_cast<uint32_t>(labels.size()));
  for (const std::string& label : labels) w.Str(label);
  const std::string record = Frame(kLabelsKind, w.Bytes());
  return _WriteDurably(kLabelsFile, {{record.data(), record.size()}}, error);
}

// ---- writing ---------------------------------------------------------------

bool StreamStore::_SyncDir(std::string* error) {
  _ChangePoint();
  return SyncPath(_dir, error);
}

bool StreamStore::_WriteDurably(
    const std::string& name,
    const std::vector<std::pair<const char*, size_t>>& pieces,
    std::string* error) {
  const std::string path = Path(_dir, name);
  const std::string tmp = path + kTmpSuffix;
  const int fd = open(tmp.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    *error = Errno(tmp, "cannot create");
    return false;
  }
  // Small pieces are gathered so that each write is about kWritePiece.
  std::string buffer;
  bool ok = true;
  auto flush = [&]() {
    if (!ok || buffer.empty()) return;
    _ChangePoint();
    ok = WriteAll(fd, buffer.data(), buffer.size());
    buffer.clear();
  };
  for (const auto& piece : pieces) {
    if (piece.second == 0) continue;  // an empty set's data may be null
    if (piece.second >= kWritePiece) {
      flush();
      for (size_t at = 0; ok && at < piece.second; at += kWritePiece) {
        _ChangePoint();
        ok = WriteAll(fd, piece.first + at,
                      std::min(kWritePiece, piece.second - at));
      }
      continue;
    }
    if (buffer.size() + piece.second > kWritePiece) flush();
    buffer.append(piece.first, piece.second);
  }
  flush();
  if (ok) {
    _ChangePoint();
    ok = fsync(fd) == 0;
  }
  if (!ok) *error = Errno(tmp, "cannot write");
  close(fd);
  if (ok) {
    _ChangePoint();
    ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) *error = Errno(path, "cannot rename into place");
    _ChangePoint();
  }
  if (!ok) unlink(tmp.c_str());
  return ok && _SyncDir(error);
}

bool StreamStore::Commit(const SlidingWindow& window, const StoredBlock& block,
                         const char* formSource, std::string* error) {
  BlkSequence* seq = window.Sequence();
  CHECK_AT("dynamic/store", seq != nullptr && seq->LastBlk() != nullptr);
  // The new block's form: held by the window unless it was never read into
  // one (the first block) or the budget dropped it.
  const VerticalForm* form = seq->LastBlk()->Vertical();
  if (form != nullptr) return _Commit(window, block, *form, error);
  VerticalForm reread;
  std::string damage;
  if (!BuildVerticalForm(formSource, _params.numItems, 0, &reread, &damage)) {
    *error = std::string(formSource) + ": cannot be read again";
    return false;
  }
  return _Commit(window, block, reread, error);
}

bool StreamStore::_Commit(const SlidingWindow& window,
                          const StoredBlock& block, const VerticalForm& form,
                          std::string* error) {
  CHECK_AT("dynamic/store", _write && _taken &&
                                block.number ==
                                    static_cast<int>(_history.size()));
  BlkSequence* seq = window.Sequence();
  CHECK_AT("dynamic/store", seq != nullptr && seq->LastBlk() != nullptr);
  uint64_t formSum = 0;
  Pieces formFile;
  FormFilePieces(block.number, form, &formFile, &formSum);

  std::vector<FormFile> forms;
  const int firstInModel = block.number - seq->NumBlks() + 1;
  for (const FormFile& f : _forms)
    if (f.number >= firstInModel) forms.push_back(f);
  forms.push_back(
      {block.number, seq->LastBlk()->NumBlk(), formFile.Size(), formSum});
  std::vector<StoredBlock> history = _history;
  history.push_back(block);
  history.back().numXacts = form.NumXacts();

  ByteWriter w;
  // Taken at once: the tree and the pairs make most of the state.
  w.MutableBytes().reserve(seq->ItemsetTree()->SavedBytes() +
                           seq->Pairs().SavedBytes() + (size_t{1} << 20));
  w.Raw(StatePayload(_params, history).data(),
        StatePayload(_params, history).size());
  w.U8(1);
  seq->ItemsetTree()->Save(&w);
  seq->Pairs().Save(&w);
  w.Array(std::vector<int>(seq->BufSizes(), seq->BufSizes() + seq->NumItems()));
  w.I32(seq->NumArrived());
  w.U32(static_cast<uint32_t>(forms.size()));
  for (const FormFile& f : forms) {
    w.I32(f.number);
    w.I32(f.listNum);
    w.U64(f.size);
    w.U64(f.sum);
  }
  std::vector<std::pair<const char*, size_t>> pieces = {
      {formFile.record.data(), formFile.record.size()}};
  pieces.insert(pieces.end(), formFile.sets.begin(), formFile.sets.end());
  const std::string formName = FormName(block.number);
  if (!_WriteDurably(formName + kNewSuffix, pieces, error)) return false;
  std::string header, trailer;
  FrameParts(kStateKind, w.Bytes(), &header, &trailer);
  if (!_WriteDurably(kStateFile,
                     {{header.data(), header.size()},
                      {w.Bytes().data(), w.Bytes().size()},
                      {trailer.data(), trailer.size()}},
                     error)) {
    // The store stays as it was: the new form goes with the failed state.
    unlink(Path(_dir, formName + kNewSuffix).c_str());
    return false;
  }
  // The switch is made: the new form takes its name (a crash before that
  // leaves it to the next writer, and readers find it under either name),
  // then the forms of the blocks that left go.
  _ChangePoint();
  if (rename(Path(_dir, formName + kNewSuffix).c_str(),
             Path(_dir, formName).c_str()) != 0) {
    *error = Errno(Path(_dir, formName), "cannot rename into place");
    return false;
  }
  _ChangePoint();
  if (!_SyncDir(error)) return false;
  for (const FormFile& f : _forms) {
    if (f.number >= firstInModel) continue;
    _ChangePoint();
    unlink(Path(_dir, FormName(f.number)).c_str());
  }
  _forms = std::move(forms);
  _history = std::move(history);
  return true;
}

// ---- adding a block ----------------------------------------------------------

namespace {

std::string ChangedWhileRead(const std::string& file, const char* how) {
  return file + ": changed while it was read (" + how +
         "); add it once it is complete";
}

const char* const kStampMoved = "its size or modification time moved";

// Whether the step took the transactions that were read: their number and
// every item's count, in the block's form when the window keeps one, else
// (at the first step, whose model holds the block alone) in the model.
// Without either, only their number.
bool StepTookThem(const SlidingWindow& window, bool first,
                  const BlockRead& read) {
  const BlkSequence* seq = window.Sequence();
  const TIDListColln* last = seq->LastBlk();
  if (const VerticalForm* held = last->Vertical()) {
    if (held->NumXacts() != read.numXacts) return false;
    const size_t items =
        std::max(read.counts.size(), static_cast<size_t>(held->NumItems()));
    for (size_t x = 0; x < items; x++) {
      const Item item = static_cast<Item>(x);
      if ((held->HasItem(item) ? held->Of(item).Count() : 0) !=
          read.CountOf(x))
        return false;
    }
    return true;
  }
  if (last->NumXacts() != read.numXacts) return false;
  if (!first) return true;
  const PrefixTree* tree = seq->ItemsetTree();
  for (int x = 0; x < tree->NumItems(); x++)
    if (tree->RootEntry(x).count != read.CountOf(static_cast<size_t>(x)))
      return false;
  return true;
}

}  // namespace

bool StreamStore::AddBlock(SlidingWindow& window, const BlockToAdd& block,
                           AddedBlock* out) {
  CHECK_AT("dynamic/store", _write && _taken);
  *out = AddedBlock();
  auto fail = [out](StoreError::Kind kind, const std::string& message) {
    out->error.kind = kind;
    out->error.message = message;
    return false;
  };
  const char* const file = block.file.c_str();
  FileStamp before;
  if (!StampOf(file, &before))
    return fail(StoreError::kFile, Errno(block.file, "cannot read"));
  // One read of the file into *read; false after the failure.
  auto readBlock = [&](bool wantForm, BlockRead* read) {
    std::string reason;
    const ReadFault fault =
        ReadBlock(file, _params.numItems, before, wantForm, read, &reason);
    if (fault == ReadFault::kNone) return true;
    if (fault == ReadFault::kChanged)
      return fail(StoreError::kChanged,
                  ChangedWhileRead(block.file, kStampMoved));
    // Told as the transaction reader's check tells it (file, line and
    // column of a text, byte and record of a binary file). Records that
    // pass it now were changed since they were read.
    char message[512];
    if (ValidateXactFile(file, _params.numItems, message, sizeof message) < 0)
      return fail(KindOfMessage(message, fault == ReadFault::kFile
                                             ? StoreError::kFile
                                             : StoreError::kData),
                  message);
    if (fault == ReadFault::kFile) return fail(StoreError::kFile, reason);
    return fail(StoreError::kChanged,
                ChangedWhileRead(block.file, kStampMoved));
  };
  // The step keeps a later block's form, which is committed once checked
  // against this read; the first block's step builds its model from the
  // file and keeps none, so its form is built here.
  const bool first = window.NumSteps() == 0;
  BlockRead read;
  if (!readBlock(first, &read)) return false;
  const std::string& name = block.name.empty() ? block.file : block.name;
  if (block.repeated == RepeatedBlock::kSkip)
    out->skippedAs = FindContent(read.sum, read.numXacts);
  else if (block.repeated == RepeatedBlock::kSkipSameName)
    out->skippedAs = FindAdded(name, read.sum);
  if (out->skippedAs >= 0) return true;

  StoredBlock stored;
  stored.number = window.NumSteps();
  stored.name = name;
  stored.contentSum = read.sum;
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!window.Step(file, &out->step, &error))
    return fail(KindOfMessage(error, error.compare(0, _dir.size() + 1,
                                                   _dir + "/") == 0
                                         ? StoreError::kStore
                                         : StoreError::kData),
                error);
  // The step read the file again: what it counted must be what was read
  // and checked above, or the store would record a checksum (and a form)
  // of other bytes than its model's.
  FileStamp after;
  if (!StampOf(file, &after) || !(after == before))
    return fail(StoreError::kChanged, ChangedWhileRead(block.file, kStampMoved));
  if (!StepTookThem(window, first, read))
    return fail(StoreError::kChanged,
                ChangedWhileRead(block.file,
                                 "its transactions differ between two reads"));
  if (block.beforeCommit) {
    StoreError refused;
    if (!block.beforeCommit(out->step, &refused))
      return fail(refused.kind != StoreError::kNone ? refused.kind
                                                    : StoreError::kFile,
                  refused.message);
  }
  const VerticalForm* form =
      first ? &read.form : window.Sequence()->LastBlk()->Vertical();
  BlockRead again;
  if (form == nullptr) {
    // The window let the block's form go (past its budget): the file is
    // read once more for it, and must hold the same bytes.
    if (!readBlock(true, &again)) return false;
    if (again.sum != read.sum)
      return fail(StoreError::kChanged,
                  ChangedWhileRead(block.file,
                                   "its bytes differ between two reads"));
    form = &again.form;
  }
  stored.added = static_cast<int64_t>(std::time(nullptr));
  RecordStep(out->step, &stored);
  if (!_Commit(window, stored, *form, &error))
    return fail(KindOfMessage(error, StoreError::kFile), error);
  out->seconds = std::chrono::duration<double>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  return true;
}
