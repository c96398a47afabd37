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
#include "trans_utils.h"
#include "utils.h"

namespace {

// Offsets of one sample are read and written in chunks of this many records
// so that a large sample never holds all its transactions at once.
const int kChunk = 100000;

// Puts a failure's message in *error; always false, for the callers to
// return.
bool Fail(const char* what, const char* name, std::string* error) {
  *error = std::string("sampling: ") + name + ": " + what;
  return false;
}

// Creates (or truncates) name with permission bits 0664 and opens it for
// binary output. A symbolic link or another user's file at the name is a
// failure (false). A file that cannot be created otherwise gets one warning
// line; out is then left closed and writes to it are lost.
bool CreateSampleFile(const char* name, std::ofstream& out,
                      std::string* error) {
  int fd = OpenScratchFile(name, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0 && ScratchNameRefused(errno)) {
    std::string what = std::string("cannot create the sample file: ") +
                       std::strerror(errno);
    return Fail(what.c_str(), name, error);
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
bool CloseSampleFile(std::ofstream& out, const char* name,
                     std::string* error) {
  if (!out.is_open()) return true;
  out.close();
  if (out.fail()) return Fail("cannot write the sample file", name, error);
  return true;
}

// Keeps each transaction of datafile with probability p, one draw of draws
// per transaction, into kept[0 .. *num - 1]; the array grows when more are kept than it was sized for. A
// damaged file is a failure with the reader's report.
bool KeepWithProbability(const char* datafile, double p, Rand48Sequence& draws,
                         Set**& kept, int& capacity, int* num,
                         std::string* error) {
  XactScan scan(datafile);
  while (scan.Next()) {
    if (draws.NextDouble() > p) continue;
    GrowSetArray(kept, *num, capacity, *num + 1);
    kept[(*num)++] = new Set(scan.Xact());
  }
  if (!scan.Failed()) return true;
  *error = scan.Error();
  return false;
}

void SampleName(char* name, const char* sampleFile, int numSamples, int i) {
  if (numSamples == 1)
    std::snprintf(name, MAX_NAME_LENGTH, "%s", sampleFile);
  else
    std::snprintf(name, MAX_NAME_LENGTH, "%s.sample%d", sampleFile, i);
}

// Reads and writes one sample whose offsets are sorted; stops at the first
// chunk that comes back short (its later offsets lie in the last record, or
// the data file is damaged). False on a failure of the sample file or a
// damaged data file.
bool CopyRecordsAt(XactScan& scan, const char* name, long* offsets,
                   int sampleSize, Set** sets, std::string* error) {
  std::ofstream out;
  if (!CreateSampleFile(name, out, error)) return false;
  for (int start = 0; start < sampleSize; start += kChunk) {
    int len = sampleSize - start < kChunk ? sampleSize - start : kChunk;
    int got = readSampleRandom(scan, offsets + start, sets, len);
    WriteSample(out, sets, got);
    for (int k = 0; k < got; k++) delete sets[k];
    if (got < len) break;
  }
  if (scan.Failed()) {
    *error = scan.Error();
    return false;
  }
  return CloseSampleFile(out, name, error);
}

}  // namespace

int SampleDataFileWithoutRepl(const char* datafile, const char* sampleFile,
                              int sampleSize, int seed, int numXacts,
                              std::string* error, std::ostream* report) {
  if (numXacts <= 0) {
    Fail("number of transactions must be positive", datafile, error);
    return -1;
  }
  Rand48Sequence draws(seed);
  double p = static_cast<double>(sampleSize) / numXacts;
  std::ofstream out;
  if (!CreateSampleFile(sampleFile, out, error)) return -1;
  int capacity = sampleSize > 0 ? 2 * sampleSize : 1;
  Set** kept = new Set*[capacity];
  int num = 0;
  bool ok = KeepWithProbability(datafile, p, draws, kept, capacity, &num,
                                error);
  if (ok) WriteSample(out, kept, num);
  if (ok) ok = CloseSampleFile(out, sampleFile, error);
  if (ok && report != nullptr)
    *report << "******** NumSampled ****** " << num << " : " << p << " : "
            << std::endl;
  for (int k = 0; k < num; k++) delete kept[k];
  delete[] kept;
  return ok ? num : -1;
}

bool SampleDataFileWithRepl(const char* datafile, const char* sampleFile,
                            int sampleSize, int numSamples, int seed,
                            std::string* error) {
  // One scan serves every sample: the offsets of each are sorted, so most
  // fall in the block the one before read.
  XactScan scan(datafile);
  if (scan.Failed()) {
    *error = scan.Error();
    return false;
  }
  const long fileSize = scan.FileBytes();
  if (fileSize == 0)
    return Fail("empty data file, no sample can be drawn", datafile, error);
  RandomSequence random(seed);
  if (sampleSize < 0) sampleSize = 0;
  long* offsets = new long[sampleSize > 0 ? sampleSize : 1];
  Set** sets = new Set*[kChunk];
  char name[MAX_NAME_LENGTH];
  bool ok = true;
  for (int i = 0; ok && i < numSamples; i++) {
    SampleName(name, sampleFile, numSamples, i);
    if (fileSize < 0) {
      // An unreadable data file gives an empty sample.
      std::ofstream out;
      ok = CreateSampleFile(name, out, error);
      continue;
    }
    ok = getRandomOffsets(offsets, sampleSize, fileSize, random, error);
    if (!ok) break;
    std::qsort(offsets, sampleSize, sizeof(long), longCompare);
    ok = CopyRecordsAt(scan, name, offsets, sampleSize, sets, error);
  }
  delete[] sets;
  delete[] offsets;
  return ok;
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

// A record is taken when its offset falls inside the record before it: move
// past that record's terminator, then read the next one. An offset in the
// last record finds no record after it, and every later one lies there too.
int readSampleRandom(XactScan& scan, long* offsets, Set** sets, int n) {
  int numRead = 0;
  bool atEnd = false;
  for (int i = 0; i < n; i++) {
    if (atEnd || !scan.SeekPastTerminator(offsets[i])) {
      if (!scan.Failed())
        std::cerr << "sampling: Seeked past the start of the last xaction"
                  << std::endl;
      break;
    }
    if (scan.Next()) {
      sets[numRead++] = new Set(scan.Xact());
      continue;
    }
    if (scan.Failed()) break;
    atEnd = true;
  }
  return numRead;
}

int readSampleStart(XactScan& scan, Set** sets, int n) {
  int numRead = 0;
  while (numRead < n && scan.Next()) sets[numRead++] = new Set(scan.Xact());
  return numRead;
}

bool getRandomOffsets(long* offsets, int n, long fileSize,
                      RandomSequence& random, std::string* error) {
  if (fileSize <= 0) {
    *error = "sampling: data file of " + std::to_string(fileSize) +
             " bytes: no offset can be drawn";
    return false;
  }
  for (int k = 0; k < n; k++) offsets[k] = (random.Next() % fileSize) & ~3L;
  return true;
}

int longCompare(const void* a, const void* b) {
  long x = *static_cast<const long*>(a);
  long y = *static_cast<const long*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
