// catxform: turns a text table of one-character categorical values into a
// binary transaction file, and writes how the values were numbered to the
// mapping file /tmp/mushr.mapping.
//
// Each attribute numbers its distinct values in the order they first appear.
// Value j of attribute i >= 1 becomes item first(i) + j, where the ranges of
// the attributes follow each other without gaps, so the items of a record are
// strictly increasing. Attribute 0 (the class) is numbered in the mapping but
// kept out of the transactions.
//
// The input is read twice: the first pass numbers the values and echoes the
// records, the second writes the transactions. Every value of the second pass
// must have been numbered by the first; anything else means the file changed
// in between and is reported as a data error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fd_io.h"
#include "options.h"
#include "program_error.h"
#include "utils.h"

namespace {

const char MAPPING_FILE[] = "/tmp/mushr.mapping";
// Bounds the per-attribute working arrays a mistyped argument would allocate.
const int MAX_ATTRS = 1 << 20;
// Ints buffered before a write of the transaction file.
const size_t OUT_BUFFER_INTS = 1 << 16;

// Numbers the distinct values of one attribute in order of first appearance.
// Invariant: _numStrings == _strings.size() < _maxSize once AssignString has
// returned a number; the table owns its copies of the values.
class Assignment {
 public:
  explicit Assignment(int maxSize) : _numStrings(0), _maxSize(maxSize) {}
  Assignment(const Assignment&) = delete;
  Assignment& operator=(const Assignment&) = delete;
  Assignment(Assignment&&) = default;

  // The value's number, appending the value when it is new. Returns -1 when
  // the append filled the table: it holds at most _maxSize - 1 values.
  int AssignString(const std::string& value) {
    int j = Find(value);
    if (j >= 0) return j;
    _strings.push_back(value);
    ++_numStrings;
    if (_numStrings >= _maxSize) return -1;
    return _numStrings - 1;
  }

  // The number of a value already in the table, or -1.
  int Find(const std::string& value) const {
    for (int j = 0; j < _numStrings; ++j) {
      if (_strings[j] == value) return j;
    }
    return -1;
  }

  // One line per value: its number, a tab, the value.
  friend std::ostream& operator<<(std::ostream& out, const Assignment& a) {
    for (int j = 0; j < a._numStrings; ++j) {
      out << j << '\t' << a._strings[j] << '\n';
    }
    return out;
  }

 private:
  std::vector<std::string> _strings;
  int _numStrings;
  int _maxSize;
};

struct Options {
  std::string inFile;
  std::string outFile;
  int numLines;
  int numAttrs;
};

// Everything the first pass learns and the second pass uses.
struct Numbering {
  std::vector<Assignment> tables;  // one per attribute
  std::vector<int> cardinalities;  // highest value number per attribute
  std::vector<int> first;          // first item number per attribute
  long completeRecords;            // records with all values present
};

int Fail(const std::string& message) {
  PrintProgramError("catxform", message);
  return 1;
}

// Returns 0 and fills *opts, or the exit status after reporting. Four
// positional arguments, any after them ignored; the numbers are read as
// atoi reads them.
int ParseArgs(int argc, char** argv, Options* opts) {
  std::vector<const char*> args;
  if (!PositionalArguments(argc, argv, 4, &args)) {
    std::cout << "Usage: <infile> <numLines> <numAttrs> <outfile>" << std::endl;
    return 1;
  }
  opts->inFile = args[0];
  opts->numLines = std::atoi(args[1]);
  opts->numAttrs = std::atoi(args[2]);
  opts->outFile = args[3];
  if (opts->numLines < 1) {
    return Fail(std::string("numLines must be at least 1, got '") + args[1] +
                "'");
  }
  if (opts->numAttrs < 1 || opts->numAttrs > MAX_ATTRS) {
    return Fail(std::string("numAttrs must be between 1 and ") +
                std::to_string(MAX_ATTRS) + ", got '" + args[2] + "'");
  }
  return 0;
}

// Reads one record's values, calling visit(i, value) for each value read.
// A separator is read after every value but the last; a failed separator read
// shows up as a failed read of the next value. Returns the number of values
// read, numAttrs for a complete record.
int ReadRecord(std::istream& in, int numAttrs,
               const std::function<bool(int, char)>& visit, bool echo) {
  for (int i = 0; i < numAttrs; ++i) {
    char value;
    if (!(in >> value)) return i;
    if (echo) std::cout << value;
    char separator;
    if (i < numAttrs - 1 && (in >> separator) && echo) std::cout << separator;
    if (!visit(i, value)) return -1;
  }
  return numAttrs;
}

// Numbers every value of the input and echoes the records. Returns 0, or the
// exit status after reporting a table overflow.
int FirstPass(const Options& opts, Numbering* num) {
  std::ifstream in(opts.inFile);  // a missing input reads as empty
  int overflowAttr = -1;
  auto assign = [&](int i, char value) {
    int j = num->tables[i].AssignString(std::string(1, value));
    if (j < 0) {
      overflowAttr = i;
      return false;
    }
    if (j > num->cardinalities[i]) num->cardinalities[i] = j;
    return true;
  };
  // Even an unreadable input gets one (empty) record line in the echo.
  do {
    int numRead = ReadRecord(in, opts.numAttrs, assign, true);
    std::cout << '\n';
    if (numRead < 0) {
      return Fail(opts.inFile + ": attribute " + std::to_string(overflowAttr) +
                  " has more distinct values than numLines " +
                  std::to_string(opts.numLines) + " allows (at most " +
                  std::to_string(opts.numLines - 1) + ")");
    }
    if (numRead == opts.numAttrs) ++num->completeRecords;
  } while (in);
  return 0;
}

// first(0) = first(1) = 0; each later attribute starts where the previous one
// ended. Returns 0, or the exit status when item numbers would not fit an int.
int ComputeFirstItems(const Options& opts, Numbering* num) {
  num->cardinalities[0] = 0;
  long long next = 0;
  for (int i = 0; i < opts.numAttrs; ++i) {
    num->first[i] = static_cast<int>(next);
    if (i >= 1) next += num->cardinalities[i] + 1LL;
    if (next > INT_MAX) {
      return Fail(opts.inFile + ": too many distinct values for 32-bit items");
    }
  }
  return 0;
}

// Creates or truncates a file with mode 0664 (before the umask).
int CreateFile(const std::string& path, int extraFlags) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags;
  return open(path.c_str(), flags, 0664);
}

int WriteFailed(const std::string& path) {
  return Fail("cannot write " + path + ": " + std::strerror(errno));
}

// The mapping file is at a fixed, shared path: a symbolic link planted there
// would make us overwrite whatever it points to, so links are refused.
int WriteMapping(const Options& opts, const Numbering& num) {
  std::ostringstream text;
  for (int i = 0; i < opts.numAttrs; ++i) {
    text << " Attribute " << i << ' ' << num.first[i] << '\n'
         << num.tables[i] << '\n';
  }
  int fd = OpenScratchFile(MAPPING_FILE, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0 && errno == ELOOP) {
    return Fail(std::string(MAPPING_FILE) +
                " is a symbolic link; refusing to write through it");
  }
  if (fd < 0 && errno == EPERM) {
    return Fail(std::string(MAPPING_FILE) +
                " belongs to another user; refusing to write into it");
  }
  if (fd < 0) {
    return Fail(std::string("cannot create ") + MAPPING_FILE + ": " +
                std::strerror(errno));
  }
  const std::string s = text.str();
  bool ok = WriteAll(fd, s.data(), s.size());
  if (close(fd) != 0) ok = false;
  if (ok) return 0;
  int status = WriteFailed(MAPPING_FILE);
  RemovePartialFile(MAPPING_FILE);
  return status;
}

// Writes one transaction per complete record. Returns 0, or the exit status
// after reporting; *numTuples is the number of transactions written.
int SecondPass(const Options& opts, const Numbering& num, long* numTuples) {
  int fd = CreateFile(opts.outFile, 0);
  if (fd < 0) {
    return Fail("cannot create " + opts.outFile + ": " + std::strerror(errno));
  }
  std::ifstream in(opts.inFile);
  std::vector<int> record(opts.numAttrs + 1);  // tid, count, items
  std::vector<int> buffer;
  buffer.reserve(OUT_BUFFER_INTS + record.size() + 1);
  int unknownAttr = -1;
  char unknownValue = 0;
  auto lookUp = [&](int i, char value) {
    if (i == 0) return true;
    int j = num.tables[i].Find(std::string(1, value));
    if (j < 0) {
      unknownAttr = i;
      unknownValue = value;
      return false;
    }
    record[i + 1] = num.first[i] + j;
    return true;
  };
  long count = 0;
  bool ok = true;
  for (;;) {
    record[0] = static_cast<int>(count);
    record[1] = opts.numAttrs - 1;
    int numRead = ReadRecord(in, opts.numAttrs, lookUp, false);
    if (numRead < opts.numAttrs) break;
    buffer.insert(buffer.end(), record.begin(), record.end());
    buffer.push_back(-1);
    ++count;
    if (buffer.size() >= OUT_BUFFER_INTS) {
      ok = ok && WriteAll(fd, buffer.data(), buffer.size() * sizeof(int));
      buffer.clear();
    }
  }
  ok = ok && WriteAll(fd, buffer.data(), buffer.size() * sizeof(int));
  if (close(fd) != 0) ok = false;
  if (!ok) {
    int status = WriteFailed(opts.outFile);
    RemovePartialFile(opts.outFile);
    return status;
  }
  if (unknownAttr >= 0) {
    RemovePartialFile(opts.outFile);
    return Fail(opts.inFile + ": record " + std::to_string(count + 1) +
                ": value '" + std::string(1, unknownValue) + "' of attribute " +
                std::to_string(unknownAttr) +
                " was not in the file when it was first read "
                "(the file changed between the two passes)");
  }
  if (count != num.completeRecords) {
    RemovePartialFile(opts.outFile);
    return Fail(opts.inFile + ": " + std::to_string(count) +
                " records on the second reading, " +
                std::to_string(num.completeRecords) +
                " on the first (the file changed between the two passes)");
  }
  *numTuples = count;
  return 0;
}

// Truncating the output would destroy the input before its second reading.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int Run(const Options& opts) {
  if (SameFile(opts.inFile, opts.outFile)) {
    return Fail(opts.outFile + " is the input file; refusing to overwrite it");
  }
  Numbering num;
  num.tables.reserve(opts.numAttrs);
  for (int i = 0; i < opts.numAttrs; ++i) {
    num.tables.emplace_back(opts.numLines);
  }
  num.cardinalities.assign(opts.numAttrs, 0);
  num.first.assign(opts.numAttrs, 0);
  num.completeRecords = 0;

  if (int status = FirstPass(opts, &num)) return status;
  for (int i = 0; i < opts.numAttrs; ++i) {
    std::cout << num.cardinalities[i] + 1 << ' ';
  }
  std::cout << '\n';
  if (int status = ComputeFirstItems(opts, &num)) return status;
  if (int status = WriteMapping(opts, num)) return status;
  long numTuples = 0;
  if (int status = SecondPass(opts, num, &numTuples)) return status;
  std::cout << "NumTuples :" << numTuples << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (int status = ParseArgs(argc, argv, &opts)) return status;
  return Run(opts);
}
