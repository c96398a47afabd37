#include "sampling.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

#include "random_sequence.h"
#include "text_input.h"
#include "trans_utils.h"
#include "utils.h"

namespace {

// Offsets of one sample are read and written in chunks of this many records
// so that a large sample never holds all its transactions at once.
const int kChunk = 100000;

// Longest record the random reader accepts; longer counts mean the offset did
// not land on a record boundary of a well-formed file.
const int kMaxRecordItems = TRANS_BLOCK_SIZE / 4;

// The failure of the last sampling call (see SamplingFailed).
bool failed = false;
std::string failure;

// Records a failure; always false, for the callers to return.
bool Fail(const char* what, const char* name) {
  failed = true;
  failure = std::string("sampling: ") + name + ": " + what;
  return false;
}

void ClearFailure() {
  failed = false;
  failure.clear();
}

// Creates (or truncates) name with permission bits 0664 and opens it for
// binary output. A symbolic link or another user's file at the name is a
// failure (false). A file that cannot be created otherwise gets one warning
// line; out is then left closed and writes to it are lost.
bool CreateSampleFile(const char* name, std::ofstream& out) {
  int fd = OpenScratchFile(name, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0 && ScratchNameRefused(errno)) {
    std::string what = std::string("cannot create the sample file: ") +
                       std::strerror(errno);
    return Fail(what.c_str(), name);
  }
  if (fd < 0) {
    std::fprintf(stderr, "sampling: cannot create sample file %s\n", name);
    return true;
  }
  close(fd);
  out.open(name, std::ios::out | std::ios::binary | std::ios::trunc);
  return true;
}

// A sample cut short by a failed write (a full disk) would be read back as
// a smaller sample without a word: it is a failure (false) instead. A file
// that could not be created was warned about already.
bool CloseSampleFile(std::ofstream& out, const char* name) {
  if (!out.is_open()) return true;
  out.close();
  if (out.fail()) return Fail("cannot write the sample file", name);
  return true;
}

bool ReadWord(std::ifstream& in, int& word) {
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(&word), sizeof(int)));
}

// Reads an item count and that many items. Empty records are valid
// transactions. A count that is negative or too long fails the stream.
Set* ReadItemset(std::ifstream& in) {
  int n = 0;
  if (!ReadWord(in, n)) return nullptr;
  if (n < 0 || n > kMaxRecordItems) {
    in.setstate(std::ios::failbit);
    return nullptr;
  }
  Set* set = new Set(n > 0 ? n : 1);
  if (n > 0 && !in.read(reinterpret_cast<char*>(set->items),
                        sizeof(Item) * static_cast<long>(n))) {
    delete set;
    return nullptr;
  }
  set->numItems = n;
  return set;
}

// Keeps each transaction of datafile with probability p, one draw of draws
// per transaction; the array grows when more are kept than it was sized
// for. A damaged file is a failure with the reader's report.
int KeepWithProbability(const char* datafile, double p, Rand48Sequence& draws,
                        Set**& kept, int& capacity) {
  int num = 0;
  XactScan scan(datafile);
  while (scan.Next()) {
    if (draws.NextDouble() > p) continue;
    GrowSetArray(kept, num, capacity, num + 1);
    kept[num++] = new Set(scan.Xact());
  }
  if (scan.Failed()) {
    failed = true;
    failure = scan.Error();
  }
  return num;
}

long FileSize(const char* name) {
  std::string textError;
  const char* binary = XactInputPath(name, &textError);
  if (binary == nullptr) return -1;
  int fd = open(binary, O_RDONLY);
  if (fd < 0) return -1;
  long size = lseek(fd, 0, SEEK_END);
  close(fd);
  return size;
}

void SampleName(char* name, const char* sampleFile, int numSamples, int i) {
  if (numSamples == 1)
    std::snprintf(name, MAX_NAME_LENGTH, "%s", sampleFile);
  else
    std::snprintf(name, MAX_NAME_LENGTH, "%s.sample%d", sampleFile, i);
}

// Reads and writes one sample whose offsets are sorted; stops at the first
// chunk that comes back short (its later offsets lie in the last record).
// False on a failure of the sample file.
bool CopyRecordsAt(const char* datafile, const char* name, long* offsets,
                   int sampleSize, Set** sets) {
  std::ofstream out;
  if (!CreateSampleFile(name, out)) return false;
  std::string textError;
  const char* binary = XactInputPath(datafile, &textError);
  std::ifstream in(binary != nullptr ? binary : datafile,
                   std::ios::in | std::ios::binary);
  for (int start = 0; start < sampleSize; start += kChunk) {
    int len = sampleSize - start < kChunk ? sampleSize - start : kChunk;
    int got = readSampleRandom(in, offsets + start, sets, len);
    WriteSample(out, sets, got);
    for (int k = 0; k < got; k++) delete sets[k];
    if (got < len) break;
  }
  return CloseSampleFile(out, name);
}

}  // namespace

int SampleDataFileWithoutRepl(const char* datafile, const char* sampleFile,
                              int sampleSize, int seed, int numXacts) {
  ClearFailure();
  if (numXacts <= 0) {
    Fail("number of transactions must be positive", datafile);
    return 0;
  }
  Rand48Sequence draws(seed);
  double p = static_cast<double>(sampleSize) / numXacts;
  std::ofstream out;
  if (!CreateSampleFile(sampleFile, out)) return 0;
  int capacity = sampleSize > 0 ? 2 * sampleSize : 1;
  Set** kept = new Set*[capacity];
  int num = KeepWithProbability(datafile, p, draws, kept, capacity);
  if (!failed) WriteSample(out, kept, num);
  if (!failed) CloseSampleFile(out, sampleFile);
  if (!failed)
    std::cout << "******** NumSampled ****** " << num << " : " << p << " : "
              << std::endl;
  for (int k = 0; k < num; k++) delete kept[k];
  delete[] kept;
  return failed ? 0 : num;
}

void SampleDataFileWithRepl(const char* datafile, const char* sampleFile,
                            int sampleSize, int numSamples, int seed) {
  ClearFailure();
  long fileSize = FileSize(datafile);
  if (fileSize == 0) {
    Fail("empty data file, no sample can be drawn", datafile);
    return;
  }
  RandomSequence random(seed);
  if (sampleSize < 0) sampleSize = 0;
  long* offsets = new long[sampleSize > 0 ? sampleSize : 1];
  Set** sets = new Set*[kChunk];
  char name[MAX_NAME_LENGTH];
  for (int i = 0; i < numSamples; i++) {
    SampleName(name, sampleFile, numSamples, i);
    if (fileSize < 0) {
      // An unreadable data file gives an empty sample.
      std::ofstream out;
      if (!CreateSampleFile(name, out)) break;
      continue;
    }
    if (!getRandomOffsets(offsets, sampleSize, fileSize, random)) break;
    std::qsort(offsets, sampleSize, sizeof(long), longCompare);
    if (!CopyRecordsAt(datafile, name, offsets, sampleSize, sets)) break;
  }
  delete[] sets;
  delete[] offsets;
}

int WriteSample(std::ofstream& out, Set** sets, int n) {
  const int terminator = -1;
  for (int i = 0; i < n; i++) {
    int size = sets[i]->size();
    out.write(reinterpret_cast<const char*>(&i), sizeof(int));
    out.write(reinterpret_cast<const char*>(&size), sizeof(int));
    out.write(reinterpret_cast<const char*>(sets[i]->items + sets[i]->activeLow),
              sizeof(Item) * static_cast<long>(size));
    out.write(reinterpret_cast<const char*>(&terminator), sizeof(int));
  }
  return n;
}

// A record is taken when its offset falls inside the record before it: skip
// to the end of that record, then read the next one.
int readSampleRandom(std::ifstream& in, long* offsets, Set** sets, int n) {
  int numRead = 0;
  for (int i = 0; i < n; i++) {
    in.seekg(offsets[i], std::ios::beg);
    int word = 0;
    while (ReadWord(in, word) && word != -1) {
    }
    if (!in) {
      std::cerr << "sampling: Seeked past the start of the last xaction"
                << std::endl;
      break;
    }
    int tid = 0;
    if (!ReadWord(in, tid)) continue;  // the next pass reports it
    Set* set = ReadItemset(in);
    if (set == nullptr) continue;
    sets[numRead++] = set;
  }
  return numRead;
}

int readSampleStart(std::ifstream& in, Set** sets, int n) {
  int numRead = 0;
  while (numRead < n && in) {
    int word = 0;
    if (!ReadWord(in, word)) break;
    Set* set = ReadItemset(in);
    if (set == nullptr) break;
    sets[numRead++] = set;
    ReadWord(in, word);
  }
  return numRead;
}

bool getRandomOffsets(long* offsets, int n, long fileSize,
                      RandomSequence& random) {
  if (fileSize <= 0) {
    failed = true;
    failure = "sampling: data file of " + std::to_string(fileSize) +
              " bytes: no offset can be drawn";
    return false;
  }
  for (int k = 0; k < n; k++) offsets[k] = (random.Next() % fileSize) & ~3L;
  return true;
}

bool SamplingFailed() { return failed; }
const char* SamplingFailure() { return failure.c_str(); }

int longCompare(const void* a, const void* b) {
  long x = *static_cast<const long*>(a);
  long y = *static_cast<const long*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
