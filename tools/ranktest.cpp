// ranktest: post-processes the per-sample-size results of the deviation
// experiment. Each record holds sampleFrac, dataSize, sampleSz deviations and
// their average, separated by any whitespace. Option 1 rewrites the records
// with a fixed number of decimals; option 2 runs a rank-sum test between the
// deviations of every two consecutive records.
//
// Every record that is used must be complete and well formed: a short or
// malformed file is refused with the file name and the 1-based record number,
// so no value is ever taken from a failed read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fd_io.h"
#include "options.h"
#include "program_error.h"

namespace {

const char USAGE[] =
    "Usage: ranktest <numSamples> <sampleSz> <inputfile> <outputfile> "
    "<option=[1:format, 2:ranktestTest]>, [precision]";

struct Options {
  int numSamples;
  int sampleSz;
  std::string inputFile;
  std::string outputFile;
  int option;
  int precision;  // used with option 1 only
};

// One input record.
struct Record {
  double sampleFrac;
  int dataSize;
  std::vector<double> values;  // sampleSz deviations
  double avg;
};

int Fail(const std::string& message) {
  PrintProgramError("ranktest", message);
  return 1;
}

int Usage() {
  std::cout << USAGE << std::endl;
  return 1;
}

// The largest precision (digits after the point) worth printing.
constexpr int kMaxPrecision = 1074;

// Returns 0 and fills *opts, or the exit status after reporting. Five
// positional arguments and, with option 1, the precision; any after them
// are ignored. The numbers are read as atoi reads them.
int ParseArgs(int argc, char** argv, Options* opts) {
  std::vector<const char*> args;
  if (!PositionalArguments(argc, argv, 5, &args)) return Usage();
  opts->numSamples = std::atoi(args[0]);
  opts->sampleSz = std::atoi(args[1]);
  opts->inputFile = args[2];
  opts->outputFile = args[3];
  opts->option = std::atoi(args[4]);
  opts->precision = 0;
  if (opts->option == 1) {
    if (args.size() < 6) return Usage();
    opts->precision = std::atoi(args[5]);
    if (opts->precision < 0) {
      return Fail(std::string("precision must not be negative, got '") +
                  args[5] + "'");
    }
    // A double has no digit after the point beyond the 1074th; a larger
    // precision would only ask the stream for a buffer it cannot have.
    if (opts->precision > kMaxPrecision) {
      return Fail("precision must be at most " +
                  std::to_string(kMaxPrecision) + ", got '" + args[5] + "'");
    }
  }
  if (opts->numSamples < 0) {
    return Fail(std::string("numSamples must not be negative, got '") +
                args[0] + "'");
  }
  if (opts->sampleSz < 1) {
    return Fail(std::string("sampleSz must be at least 1, got '") + args[1] +
                "'");
  }
  return 0;
}

bool ParseDouble(const std::string& token, double* value) {
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(token.c_str(), &end);
  if (end != token.c_str() + token.size() || errno == ERANGE ||
      !std::isfinite(d)) {
    return false;
  }
  *value = d;
  return true;
}

bool ParseInt(const std::string& token, int* value) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(token.c_str(), &end, 10);
  if (token.empty() || end != token.c_str() + token.size() || errno == ERANGE ||
      n < INT_MIN || n > INT_MAX) {
    return false;
  }
  *value = static_cast<int>(n);
  return true;
}

bool ParseValue(const std::string& token, std::vector<double>* values) {
  double value;
  if (!ParseDouble(token, &value)) return false;
  values->push_back(value);
  return true;
}

// Reads record number recordNo (1-based) of the file named name. Returns an
// empty string on success, else what is wrong with the record.
std::string ReadRecord(std::istream& in, const std::string& name, int recordNo,
                       int sampleSz, Record* rec) {
  const std::string where = name + ": record " + std::to_string(recordNo);
  // Grown as values are read: a mistyped sampleSz must not allocate (and
  // clear) memory for values the file does not hold.
  rec->values.clear();
  const long long numFields = sampleSz + 3LL;
  for (long long f = 0; f < numFields; ++f) {
    std::string field = f == 0   ? "sampleFrac"
                        : f == 1 ? "dataSize"
                        : f == numFields - 1
                            ? "avg"
                            : "sample value " + std::to_string(f - 1);
    std::string token;
    if (!(in >> token)) {
      if (f == 0) return where + " is missing (the file ends before it)";
      return where + " is incomplete: " + field + " missing";
    }
    bool ok = f == 1 ? ParseInt(token, &rec->dataSize)
              : f == 0 ? ParseDouble(token, &rec->sampleFrac)
              : f == numFields - 1 ? ParseDouble(token, &rec->avg)
                                   : ParseValue(token, &rec->values);
    if (!ok) return where + ": malformed " + field + " '" + token + "'";
  }
  return "";
}

// Stores the sample values of the first numSamples records row after row.
int ReadSamples(std::istream& in, const Options& opts,
                std::vector<double>* samples) {
  Record rec;
  for (int r = 0; r < opts.numSamples; ++r) {
    std::string error =
        ReadRecord(in, opts.inputFile, r + 1, opts.sampleSz, &rec);
    if (!error.empty()) return Fail(error);
    samples->insert(samples->end(), rec.values.begin(), rec.values.end());
  }
  return 0;
}

// Copies numSamples records from in to out in fixed notation with precision
// decimals. Returns 0, or the exit status after reporting a bad record.
int FormattedOutput(std::istream& in, const std::string& inName,
                    int numSamples, int sampleSz, std::ostream& out,
                    int precision) {
  out << std::fixed << std::setprecision(precision);
  Record rec;
  for (int r = 0; r < numSamples; ++r) {
    std::string error = ReadRecord(in, inName, r + 1, sampleSz, &rec);
    if (!error.empty()) return Fail(error);
    out << rec.sampleFrac << ' ' << rec.dataSize << ' ';
    for (double v : rec.values) out << v << ' ';
    out << rec.avg << '\n';
  }
  return 0;
}

// The output is formatted in memory first, so a bad record leaves no
// half-written file behind.
int FormatFile(const Options& opts) {
  std::ifstream in(opts.inputFile);
  if (!in) {
    return Fail("cannot open input file " + opts.inputFile + ": " +
                std::strerror(errno));
  }
  std::ostringstream text;
  if (int status = FormattedOutput(in, opts.inputFile, opts.numSamples,
                                   opts.sampleSz, text, opts.precision)) {
    return status;
  }
  int fd = open(opts.outputFile.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) {
    return Fail("cannot create " + opts.outputFile + ": " +
                std::strerror(errno));
  }
  const std::string formatted = text.str();
  bool ok = WriteAll(fd, formatted.data(), formatted.size());
  if (close(fd) != 0) ok = false;
  if (!ok) {
    int status = Fail("cannot write " + opts.outputFile + ": " +
                      std::strerror(errno));
    RemovePartialFile(opts.outputFile);
    return status;
  }
  return 0;
}

// Mann-Whitney U of rows samp1 and samp2 (sampleSize values each) with the
// normal approximation and no tie correction: ties count 0 towards U.
// Prints " U : mean z" and returns z.
double RankSumTest(const double* samples, int samp1, int samp2,
                   int sampleSize) {
  const double* x = samples + static_cast<size_t>(samp1) * sampleSize;
  const double* y = samples + static_cast<size_t>(samp2) * sampleSize;
  long long u = 0;
  for (int i = 0; i < sampleSize; ++i) {
    for (int j = 0; j < sampleSize; ++j) {
      if (x[i] < y[j]) ++u;
    }
  }
  const double n = sampleSize;
  const double mean = 0.5 * n * n;
  const double variance = n * n * (2 * n + 1) / 12;
  const double z = (u - mean) / std::sqrt(variance);
  std::cout << ' ' << u << " : " << mean << ' ' << z << '\n';
  return z;
}

int Run(const Options& opts) {
  std::ifstream in(opts.inputFile);
  if (!in) {
    return Fail("cannot open input file " + opts.inputFile + ": " +
                std::strerror(errno));
  }
  std::vector<double> samples;
  std::cout << opts.numSamples << ' ' << opts.sampleSz << '\n';
  if (int status = ReadSamples(in, opts, &samples)) return status;
  in.close();
  if (opts.option == 1) return FormatFile(opts);
  if (opts.option == 2) {
    for (int i = 0; i + 1 < opts.numSamples; ++i) {
      double z = RankSumTest(samples.data(), i, i + 1, opts.sampleSz);
      std::cout << i << ' ' << i + 1 << " : " << z << '\n';
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (int status = ParseArgs(argc, argv, &opts)) return status;
  return Run(opts);
}
