// xact: the data tool for binary transaction files (records of host-order
// 32-bit ints tid, n, n strictly increasing items, -1; no header). It converts
// the usual text format (one transaction per line, blank-separated item
// numbers) to and from that format, prints statistics and validates files,
// cuts a file into the blocks the block experiments read, and generates
// seeded synthetic basket data.
//
// Outputs are written to "<name>.tmp" and renamed into place only after every
// output of the command is complete; a device or a symbolic link already at
// the name is written in place instead. Temporaries are registered in a list
// that main empties when a command fails, so no error path leaves a
// half-written file behind. A failure is reported where it is found and
// thrown as CommandFailed up to main, which ends the program with status 1;
// nothing else ends it. Files are created with mode 0664 before the umask.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Set.h"
#include "fd_io.h"
#include "options.h"
#include "program_error.h"
#include "report_exit.h"
#include "text_input.h"
#include "trans_utils.h"

namespace {

const long long PROGRESS_EVERY = 1000000;
// Bounds the per-item arrays of the generator a mistyped -N would allocate.
const int MAX_GEN_ITEMS = 100000000;
const double PI = 3.14159265358979323846;

// ---- messages ---------------------------------------------------------------

std::string gCommand = "xact";  // "xact fromtext" etc., prefixes every message

// Thrown once a failure has been reported; main ends the program with
// status 1.
struct CommandFailed {};

void VPrintError(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, again);
  va_end(again);
  std::vector<char> message(length > 0 ? length + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size(), fmt, args);
  PrintProgramError(gCommand, message.data());
}

// A data or system error: message on standard error, exit status 1.
[[noreturn]] void Fail(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VPrintError(fmt, args);
  va_end(args);
  throw CommandFailed{};
}

// A command-line error: the message and a pointer to the command's usage.
[[noreturn]] void ArgError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VPrintError(fmt, args);
  va_end(args);
  std::fprintf(stderr, "run '%s -help' for usage\n", gCommand.c_str());
  throw CommandFailed{};
}

// Counts transactions and reports every million on standard error.
class Progress {
 public:
  Progress() : _count(0) {}
  void Tick() {
    if (++_count % PROGRESS_EVERY == 0)
      std::fprintf(stderr, "%s: %lld transactions\n", gCommand.c_str(), _count);
  }

 private:
  long long _count;
};

// ---- outputs ----------------------------------------------------------------

// The outputs whose temporaries exist and are not renamed yet: each final
// name and its temporary.
struct PendingOutput {
  std::string path;
  std::string temp;
};
std::vector<PendingOutput> gPendingOutputs;

void RemovePendingTemps() {
  for (const PendingOutput& output : gPendingOutputs)
    unlink(output.temp.c_str());
  gPendingOutputs.clear();
}

// Renames every pending temporary into place, in the order they were made.
void CommitOutputs() {
  for (size_t i = 0; i < gPendingOutputs.size(); i++) {
    const PendingOutput output = gPendingOutputs[i];
    if (!ReplaceByRename(output.temp, output.path)) {
      int err = errno;
      gPendingOutputs.erase(gPendingOutputs.begin(), gPendingOutputs.begin() + i + 1);
      Fail("cannot rename %s to %s: %s", output.temp.c_str(), output.path.c_str(),
           std::strerror(err));
    }
  }
  gPendingOutputs.clear();
}

// One output file being written to its temporary. Close reports any failed
// write; the file reaches its name only through CommitOutputs.
class OutFile {
 public:
  explicit OutFile(const std::string& path) : _path(path), _file(nullptr) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Fail("cannot write %s: it is a directory", path.c_str());
    int fd;
    const std::string written = ReplacementPath(path);
    if (written == path) {
      // A device or a link, written in place.
      fd = open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) Fail("cannot open %s: %s", path.c_str(), std::strerror(errno));
    } else {
      fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
      if (fd < 0) Fail("cannot create %s: %s", written.c_str(), std::strerror(errno));
      gPendingOutputs.push_back(PendingOutput{path, written});
    }
    _file = fdopen(fd, "wb");
    if (_file == nullptr) Fail("cannot open %s: %s", path.c_str(), std::strerror(errno));
    std::setvbuf(_file, nullptr, _IOFBF, 1 << 20);
  }
  ~OutFile() {
    if (_file != nullptr) std::fclose(_file);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  void Write(const void* data, size_t bytes) {
    if (bytes > 0 && std::fwrite(data, 1, bytes, _file) != bytes) WriteFailed();
  }
  void Close() {
    bool ok = std::fflush(_file) == 0 && !std::ferror(_file);
    int err = errno;
    if (std::fclose(_file) != 0 && ok) {
      ok = false;
      err = errno;
    }
    _file = nullptr;
    if (!ok) Fail("cannot write %s: %s", _path.c_str(), std::strerror(err));
  }
  const std::string& path() const { return _path; }

 private:
  [[noreturn]] void WriteFailed() {
    Fail("cannot write %s: %s", _path.c_str(), std::strerror(errno));
  }

  std::string _path;
  FILE* _file;
};

// Writes one record: tid, n, the items, -1.
void WriteXact(OutFile& out, int tid, const std::vector<int>& items) {
  int head[2] = {tid, static_cast<int>(items.size())};
  const int terminator = -1;
  out.Write(head, sizeof(head));
  out.Write(items.data(), items.size() * sizeof(int));
  out.Write(&terminator, sizeof(int));
}

// A directory that may exist already.
void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0775) == 0) return;
  int err = errno;
  struct stat st;
  if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  Fail("cannot create directory %s: %s", path.c_str(), std::strerror(err));
}

// ---- reading binary files ---------------------------------------------------

// Validates a whole transaction file; exits with the validator's message.
// Returns the number of transactions.
int ValidateInput(const std::string& path) {
  char error[1024];
  int numXacts = ValidateXactFile(path.c_str(), 0, error, sizeof(error));
  if (numXacts < 0) Fail("%s", error);
  return numXacts;
}

// The next transaction of scan (over a validated file) copied into items;
// false at the end of the file and when the scan fails.
bool NextItems(XactScan& scan, std::vector<int>& items) {
  if (!scan.Next()) return false;
  const Set& xact = scan.Xact();
  items.assign(xact.items, xact.items + xact.numItems);
  return true;
}

// Reports a scan that failed with the reader's own report, unprefixed (the
// file changed since it was validated); returns the command's status, 1.
int ScanFailed(const XactScan& scan) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", scan.Error().c_str());
  return 1;
}

// ---- argument parsing -------------------------------------------------------

bool ParseLong(const char* text, long long lo, long long hi, long long* value) {
  if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
  char* end;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

bool ParseDouble(const char* text, double lo, double hi, bool openLow, double* value) {
  if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
  char* end;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  if (v < lo || v > hi || (openLow && v == lo)) return false;
  *value = v;
  return true;
}

int IntArg(const char* what, const char* text, long long lo, long long hi) {
  long long v;
  if (!ParseLong(text, lo, hi, &v))
    ArgError("bad %s '%s': expected an integer from %lld to %lld", what, text, lo, hi);
  return static_cast<int>(v);
}

struct OptionValue {
  std::string name;   // with its leading '-'
  std::string value;
};

// Splits arguments into positionals and "-name value" options, in the order
// given: an option is '-' and a word ("-3" and "-.5" stay values so that
// they get a range message), and its name must be in known (a "-help" is
// answered by the caller before this). There must be exactly `expected`
// positionals, names says which ("IN OUT"; null when none are taken). The
// options are found first, then the count is checked.
void SplitArgs(int argc, char** argv, const std::vector<std::string>& known,
               size_t expected, const char* names, std::vector<std::string>* positional,
               std::vector<OptionValue>* options) {
  OptionParser parser;
  parser.SetStyle(OptionParser::Style::kWords);
  parser.ExpectPositional(expected, expected);
  for (const std::string& name : known)
    parser.AddCustom(name.substr(1), [name, options](const char* value, std::string*) {
      options->push_back(OptionValue{name, value});
      return true;
    });
  OptionParser::Refusal refusal;
  if (!parser.Parse(argc, argv, 0, &refusal)) {
    const char* arg = refusal.detail.c_str();
    switch (refusal.kind) {
      case OptionParser::Refusal::kMissingValue:
        ArgError("option %s needs a value", arg);
      case OptionParser::Refusal::kMissingPositional:
        ArgError("missing arguments: expected %s", names);
      case OptionParser::Refusal::kUnexpectedPositional:
        if (names == nullptr) ArgError("unexpected argument '%s'", arg);
        ArgError("unexpected argument '%s': expected %s", arg, names);
      case OptionParser::Refusal::kUnrecognized:
      default:  // no option here refuses its value or is required
        ArgError("unknown option '%s'", arg);
    }
  }
  positional->assign(parser.Positional().begin(), parser.Positional().end());
}

bool WantsHelp(int argc, char** argv) {
  for (int i = 0; i < argc; i++)
    if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

// Block and sample names must fit the 200-character name buffers of the
// programs that read them.
void CheckNameLength(const std::string& longestName) {
  if (longestName.size() >= static_cast<size_t>(MAX_NAME_LENGTH))
    ArgError("output name '%s' is too long: the readers take names of at most %d characters",
             longestName.c_str(), MAX_NAME_LENGTH - 1);
}

// ---- output layouts ---------------------------------------------------------

enum Layout { SEQ, DIR };

Layout LayoutArg(const std::string& text) {
  if (text == "seq") return SEQ;
  if (text == "dir") return DIR;
  ArgError("bad layout '%s': expected seq or dir", text.c_str());
}

std::string BlockName(Layout layout, const std::string& name, int block) {
  return name + (layout == SEQ ? ".blk" : "/d.blk") + std::to_string(block);
}

void CheckBlockNames(Layout layout, const std::string& name, int numBlocks, bool sample) {
  CheckNameLength(BlockName(layout, name, numBlocks - 1));
  if (sample) CheckNameLength(name + ".sample");
}

// NAME and NAME/devns, where the deviation experiments write their results.
void MakeBlockDirectories(const std::string& name) {
  MakeDirectory(name);
  MakeDirectory(name + "/devns");
}

// ---- summaries --------------------------------------------------------------

// Sizes of the transactions seen; the largest item tells num_items.
struct XactSummary {
  long long numXacts = 0;
  long long totalItems = 0;
  long long longest = 0;
  long long maxItem = -1;

  void Add(const std::vector<int>& items) {
    numXacts++;
    totalItems += items.size();
    longest = std::max<long long>(longest, items.size());
    if (!items.empty()) maxItem = std::max<long long>(maxItem, items.back());
  }
  double Average() const {
    return numXacts == 0 ? 0.0 : static_cast<double>(totalItems) / numXacts;
  }
};

// ---- fromtext ---------------------------------------------------------------

const char FROMTEXT_USAGE[] =
    "usage: xact fromtext IN OUT\n"
    "Converts a text file with one transaction per line (items as blank-separated\n"
    "non-negative integers; a blank line is an empty transaction) to a binary\n"
    "transaction file. Items are sorted and duplicates dropped; ids count from 0.\n"
    "Prints the number of transactions, num_items (largest item + 1) and the\n"
    "average transaction length.\n";

// The items of one text line (len bytes, newline included or not), sorted
// and without duplicates. Exits naming the file, line and column on a bad
// token.
void ParseTextLine(const char* line, size_t len, const std::string& inName,
                   long long lineNo, std::vector<int>& items) {
  std::string what;
  size_t column = 0;
  if (ParseTextXactLine(line, len, &items, &what, &column)) return;
  if (column > 0)
    Fail("%s:%lld:%zu: %s", inName.c_str(), lineNo, column, what.c_str());
  Fail("%s:%lld: %s", inName.c_str(), lineNo, what.c_str());
}

int FromText(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return std::fputs(FROMTEXT_USAGE, stdout), 0;
  std::vector<std::string> args;
  std::vector<OptionValue> options;
  SplitArgs(argc, argv, {}, 2, "IN OUT", &args, &options);
  // Closed and freed also when a failure is thrown through here.
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(args[0].c_str(), "r"),
                                           std::fclose);
  if (in == nullptr) Fail("cannot open %s: %s", args[0].c_str(), std::strerror(errno));
  OutFile out(args[1]);
  XactSummary summary;
  Progress progress;
  std::vector<int> items;
  struct Line {
    char* text = nullptr;
    size_t capacity = 0;
    ~Line() { std::free(text); }
  } line;
  ssize_t len;
  while ((len = getline(&line.text, &line.capacity, in.get())) >= 0) {
    if (summary.numXacts == INT_MAX)
      Fail("%s: more than %d transactions", args[0].c_str(), INT_MAX);
    ParseTextLine(line.text, len, args[0], summary.numXacts + 1, items);
    WriteXact(out, static_cast<int>(summary.numXacts), items);
    summary.Add(items);
    progress.Tick();
  }
  if (std::ferror(in.get())) Fail("cannot read %s", args[0].c_str());
  out.Close();
  CommitOutputs();
  std::printf("transactions: %lld\nnum_items: %lld\naverage length: %g\n",
              summary.numXacts, summary.maxItem + 1, summary.Average());
  return 0;
}

// ---- totext -----------------------------------------------------------------

const char TOTEXT_USAGE[] =
    "usage: xact totext IN OUT\n"
    "Converts a binary transaction file to text: one line per transaction, items\n"
    "separated by one blank (an empty transaction gives an empty line).\n";

// Appends the decimal digits of a non-negative int.
void AppendInt(std::string& text, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) text.push_back(digits[--n]);
}

int ToText(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return std::fputs(TOTEXT_USAGE, stdout), 0;
  std::vector<std::string> args;
  std::vector<OptionValue> options;
  SplitArgs(argc, argv, {}, 2, "IN OUT", &args, &options);
  ValidateInput(args[0]);
  OutFile out(args[1]);
  XactScan scan(args[0].c_str());
  Progress progress;
  std::vector<int> items;
  std::string text;
  while (NextItems(scan, items)) {
    text.clear();
    for (size_t i = 0; i < items.size(); i++) {
      if (i > 0) text.push_back(' ');
      AppendInt(text, items[i]);
    }
    text.push_back('\n');
    out.Write(text.data(), text.size());
    progress.Tick();
  }
  if (scan.Failed()) return ScanFailed(scan);
  out.Close();
  CommitOutputs();
  return 0;
}

// ---- stats ------------------------------------------------------------------

const char STATS_USAGE[] =
    "usage: xact stats FILE\n"
    "Validates a binary transaction file (record structure, strictly increasing\n"
    "items, terminators, truncation) and prints its number of transactions,\n"
    "distinct items, num_items to pass to the miners (largest item + 1), average\n"
    "and longest transaction and file size.\n";

int Stats(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return std::fputs(STATS_USAGE, stdout), 0;
  std::vector<std::string> args;
  std::vector<OptionValue> options;
  SplitArgs(argc, argv, {}, 1, "FILE", &args, &options);
  ValidateInput(args[0]);
  struct stat st;
  long long size = stat(args[0].c_str(), &st) == 0 ? st.st_size : 0;
  XactSummary summary;
  std::vector<bool> seen;
  long long distinct = 0;
  Progress progress;
  std::vector<int> items;
  XactScan scan(args[0].c_str());
  while (NextItems(scan, items)) {
    summary.Add(items);
    if (!items.empty() && static_cast<size_t>(items.back()) >= seen.size())
      seen.resize(static_cast<size_t>(items.back()) + 1);
    for (int item : items)
      if (!seen[item]) {
        seen[item] = true;
        distinct++;
      }
    progress.Tick();
  }
  if (scan.Failed()) return ScanFailed(scan);
  std::printf(
      "file: %s\ntransactions: %lld\ndistinct items: %lld\nnum_items: %lld\n"
      "average length: %g\nlongest transaction: %lld\nsize: %lld bytes\n",
      args[0].c_str(), summary.numXacts, distinct, summary.maxItem + 1, summary.Average(),
      summary.longest, size);
  return 0;
}

// ---- random numbers ---------------------------------------------------------

// splitmix64: small, fast and the same on every platform. Distributions are
// built by hand on top of it so that a seed gives the same bytes everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : _state(seed) {}
  uint64_t Next() {
    uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Uniform in 0 .. n-1 (n >= 1).
  int Below(int n) { return static_cast<int>(Uniform() * n); }
  double Exponential(double mean) { return -mean * std::log(1.0 - Uniform()); }
  double Normal(double mean, double deviation) {
    double r = std::sqrt(-2.0 * std::log(1.0 - Uniform()));
    return mean + deviation * r * std::cos(2.0 * PI * Uniform());
  }
  // Knuth's product method, in slices of mean <= 30 (a sum of Poisson
  // variables is Poisson) so that exp(-mean) never underflows.
  int Poisson(double mean) {
    int k = 0;
    for (; mean > 30.0; mean -= 30.0) k += PoissonSmall(30.0);
    return k + PoissonSmall(mean);
  }

 private:
  int PoissonSmall(double mean) {
    double limit = std::exp(-mean), product = Uniform();
    int k = 0;
    while (product > limit) {
      k++;
      product *= Uniform();
    }
    return k;
  }

  uint64_t _state;
};

// ---- split ------------------------------------------------------------------

const char SPLIT_USAGE[] =
    "usage: xact split FILE K LAYOUT NAME [-sample FRACTION] [-seed S]\n"
    "Cuts a binary transaction file into K consecutive blocks of as equal sizes as\n"
    "possible, ids renumbered from 0 in each block. LAYOUT is\n"
    "  seq  blocks NAME.blk0 ... NAME.blk{K-1} (the maintenance experiment's names)\n"
    "  dir  blocks NAME/d.blk0 ... NAME/d.blk{K-1} and the directory NAME/devns\n"
    "       (the deviation experiments' layout)\n"
    "-sample FRACTION  (seq only) also write NAME.sample: a random sample of that\n"
    "                  fraction (0 < FRACTION <= 1) of all transactions, in file\n"
    "                  order, ids renumbered from 0\n"
    "-seed S           seed of the sample (default 1)\n";

struct SplitArgsParsed {
  std::string input, name;
  int numBlocks = 1;
  Layout layout = SEQ;
  double sampleFraction = 0;  // 0: no sample
  uint64_t seed = 1;
};

SplitArgsParsed ParseSplitArgs(int argc, char** argv) {
  std::vector<std::string> args;
  std::vector<OptionValue> options;
  SplitArgs(argc, argv, {"-sample", "-seed"}, 4, "FILE K LAYOUT NAME", &args, &options);
  SplitArgsParsed p;
  p.input = args[0];
  p.numBlocks = IntArg("block count K", args[1].c_str(), 1, 1000000);
  p.layout = LayoutArg(args[2]);
  p.name = args[3];
  if (p.name.empty()) ArgError("empty output NAME");
  for (const OptionValue& o : options) {
    if (o.name == "-sample" && !ParseDouble(o.value.c_str(), 0, 1, true, &p.sampleFraction))
      ArgError("bad -sample '%s': expected a fraction above 0 and at most 1", o.value.c_str());
    if (o.name == "-seed") p.seed = IntArg("-seed", o.value.c_str(), 0, INT_MAX);
  }
  if (p.sampleFraction > 0 && p.layout != SEQ)
    ArgError("-sample is for layout seq only (the deviation experiments draw their own samples)");
  return p;
}

// Blocks of numXacts / K transactions, the first numXacts % K one longer.
int BlockSize(int numXacts, int numBlocks, int block) {
  return numXacts / numBlocks + (block < numXacts % numBlocks ? 1 : 0);
}

// Selection sampling: exactly `wanted` of `total` transactions, each subset
// equally likely, in file order, in one pass.
class Sampler {
 public:
  Sampler(uint64_t seed, long long total, long long wanted)
      : _rng(seed), _left(total), _wanted(wanted) {}
  bool Take() {
    bool take = _rng.Uniform() * _left < _wanted;
    _left--;
    if (take) _wanted--;
    return take;
  }

 private:
  Rng _rng;
  long long _left, _wanted;
};

int Split(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return std::fputs(SPLIT_USAGE, stdout), 0;
  SplitArgsParsed p = ParseSplitArgs(argc, argv);
  bool sample = p.sampleFraction > 0;
  CheckBlockNames(p.layout, p.name, p.numBlocks, sample);
  int numXacts = ValidateInput(p.input);
  if (p.layout == DIR) MakeBlockDirectories(p.name);
  long long sampleSize = std::llround(p.sampleFraction * numXacts);
  Sampler sampler(p.seed, numXacts, sampleSize);
  std::unique_ptr<OutFile> sampleOut;
  if (sample) sampleOut.reset(new OutFile(p.name + ".sample"));
  XactScan scan(p.input.c_str());
  Progress progress;
  std::vector<int> items;
  int sampled = 0;
  for (int b = 0; b < p.numBlocks; b++) {
    OutFile block(BlockName(p.layout, p.name, b));
    int size = BlockSize(numXacts, p.numBlocks, b);
    for (int tid = 0; tid < size; tid++) {
      if (!NextItems(scan, items)) {
        if (scan.Failed()) return ScanFailed(scan);
        Fail("%s changed while it was read", p.input.c_str());
      }
      WriteXact(block, tid, items);
      if (sample && sampler.Take()) WriteXact(*sampleOut, sampled++, items);
      progress.Tick();
    }
    block.Close();
    std::printf("%s: %d transactions\n", block.path().c_str(), size);
  }
  if (sample) {
    sampleOut->Close();
    std::printf("%s: %d transactions\n", sampleOut->path().c_str(), sampled);
  }
  CommitOutputs();
  return 0;
}

// ---- gen --------------------------------------------------------------------

const char GEN_USAGE[] =
    "usage: xact gen [-D n] [-T x] [-I x] [-L n] [-N n] [-seed S] -o FILE\n"
    "       xact gen [-D n] [-T x] [-I x] [-L n] [-N n] [-seed S] -name NAME\n"
    "                [-blocks K] [-layout seq|dir] [-drift-every M [-drift-frac F]]\n"
    "Synthetic basket data: L potentially large itemsets (Poisson(I) items, part of\n"
    "them taken from the previous itemset, an exponential weight and a corruption\n"
    "level each) fill transactions of Poisson(T) items over items 0 .. N-1.\n"
    "The same seed gives the same bytes.\n"
    "  -D n          transactions per file or block (default 100000)\n"
    "  -T x          average transaction size (default 10)\n"
    "  -I x          average size of the potentially large itemsets (default 4)\n"
    "  -L n          number of potentially large itemsets (default 2000)\n"
    "  -N n          number of items; pass it as num_items (default 1000)\n"
    "  -seed S       random seed (default 1)\n"
    "  -o FILE       write one file of D transactions\n"
    "  -name NAME    write K blocks of D transactions each, named as LAYOUT says:\n"
    "  -blocks K     number of blocks (default 1)\n"
    "  -layout seq   NAME.blk0 ... NAME.blk{K-1} (default)\n"
    "  -layout dir   NAME/d.blk0 ... NAME/d.blk{K-1} and the directory NAME/devns\n"
    "  -drift-every M  before every M-th block (blocks M, 2M, ...) replace a\n"
    "                  fraction of the potentially large itemsets\n"
    "  -drift-frac F   that fraction, 0 to 1 (default 0.1)\n";

struct GenParams {
  int numXacts = 100000;     // D
  double avgXactSize = 10;   // T
  double avgItsSize = 4;     // I
  int numIts = 2000;         // L
  int numItems = 1000;       // N
  uint64_t seed = 1;
  std::string output;        // -o
  std::string name;          // -name
  int numBlocks = 1;
  Layout layout = SEQ;
  int driftEvery = 0;        // 0: no drift
  double driftFrac = 0.1;
};

double DoubleArg(const char* what, const std::string& text, double lo, double hi,
                 bool openLow) {
  double v;
  if (!ParseDouble(text.c_str(), lo, hi, openLow, &v))
    ArgError("bad %s '%s': expected a number %s %g and at most %g", what, text.c_str(),
             openLow ? "above" : "from", lo, hi);
  return v;
}

void ApplyGenOption(GenParams& p, const OptionValue& o) {
  const char* v = o.value.c_str();
  if (o.name == "-D") p.numXacts = IntArg("-D", v, 1, INT_MAX);
  else if (o.name == "-T") p.avgXactSize = DoubleArg("-T", o.value, 0, 100000, true);
  else if (o.name == "-I") p.avgItsSize = DoubleArg("-I", o.value, 0, 100000, true);
  else if (o.name == "-L") p.numIts = IntArg("-L", v, 1, 10000000);
  else if (o.name == "-N") p.numItems = IntArg("-N", v, 1, MAX_GEN_ITEMS);
  else if (o.name == "-seed") p.seed = IntArg("-seed", v, 0, INT_MAX);
  else if (o.name == "-o") p.output = o.value;
  else if (o.name == "-name") p.name = o.value;
  else if (o.name == "-blocks") p.numBlocks = IntArg("-blocks", v, 1, 1000000);
  else if (o.name == "-layout") p.layout = LayoutArg(o.value);
  else if (o.name == "-drift-every") p.driftEvery = IntArg("-drift-every", v, 1, 1000000);
  else if (o.name == "-drift-frac") p.driftFrac = DoubleArg("-drift-frac", o.value, 0, 1, false);
}

bool Given(const std::vector<OptionValue>& options, const char* name) {
  for (const OptionValue& o : options)
    if (o.name == name) return true;
  return false;
}

GenParams ParseGenArgs(int argc, char** argv) {
  std::vector<std::string> args;
  std::vector<OptionValue> options;
  SplitArgs(argc, argv,
            {"-D", "-T", "-I", "-L", "-N", "-seed", "-o", "-name", "-blocks", "-layout",
             "-drift-every", "-drift-frac"},
            0, nullptr, &args, &options);
  GenParams p;
  for (const OptionValue& o : options) ApplyGenOption(p, o);
  bool toFile = Given(options, "-o"), toBlocks = Given(options, "-name");
  if (toFile == toBlocks) ArgError("give exactly one of -o FILE and -name NAME");
  if (toFile && p.output.empty()) ArgError("empty -o FILE");
  if (toBlocks && p.name.empty()) ArgError("empty -name NAME");
  for (const char* blockOption : {"-blocks", "-layout", "-drift-every", "-drift-frac"})
    if (toFile && Given(options, blockOption))
      ArgError("%s goes with -name NAME, not with -o FILE", blockOption);
  if (Given(options, "-drift-frac") && !Given(options, "-drift-every"))
    ArgError("-drift-frac needs -drift-every");
  if (p.avgXactSize > p.numItems)
    ArgError("-T %g is larger than the number of items -N %d", p.avgXactSize, p.numItems);
  if (p.avgItsSize > p.numItems)
    ArgError("-I %g is larger than the number of items -N %d", p.avgItsSize, p.numItems);
  return p;
}

// A potentially large itemset: sorted distinct items, its share of the draws
// and the chance with which each draw loses one more item.
struct Pattern {
  std::vector<int> items;
  double weight;
  double corruption;
};

// The generator: patterns and the state that carries from one transaction to
// the next (an itemset that did not fit and waits for the next transaction).
class BasketGen {
 public:
  explicit BasketGen(const GenParams& p)
      : _p(p), _rng(p.seed), _inXact(p.numItems, 0), _hasPending(false) {
    _patterns.resize(p.numIts);
    for (int i = 0; i < p.numIts; i++)
      MakePattern(i, i > 0 ? &_patterns[i - 1].items : nullptr);
    Normalise();
  }
  BasketGen(const BasketGen&) = delete;
  BasketGen& operator=(const BasketGen&) = delete;

  // Replaces round(fraction * L) patterns chosen at random by new ones.
  void Drift(double fraction) {
    int count = static_cast<int>(std::lround(fraction * _p.numIts));
    std::vector<int> order(_p.numIts);
    for (int i = 0; i < _p.numIts; i++) order[i] = i;
    for (int k = 0; k < count; k++) {
      std::swap(order[k], order[k + _rng.Below(_p.numIts - k)]);
      int i = order[k];
      std::vector<int> previous = _patterns[(i + _p.numIts - 1) % _p.numIts].items;
      MakePattern(i, &previous);
    }
    Normalise();
    _hasPending = false;
  }

  // The next transaction's items, sorted.
  void NextXact(std::vector<int>& items);

 private:
  // Upper bound on draws that add nothing to a transaction, in case the
  // patterns cannot reach its size (for instance L = 1).
  static const int MAX_IDLE_DRAWS = 100;

  void MakePattern(int i, const std::vector<int>* previous);
  void AddRandomItems(std::vector<int>& items, size_t size);
  void Normalise();
  void DrawThinned(std::vector<int>& out);
  int CountNew(const std::vector<int>& its) const;
  void AddAll(const std::vector<int>& its, std::vector<int>& items, size_t limit);

  GenParams _p;
  Rng _rng;
  std::vector<Pattern> _patterns;
  std::vector<double> _cumulative;  // normalised running sums of the weights
  std::vector<char> _inXact;        // per item: in the transaction being built
  std::vector<int> _pending;
  bool _hasPending;
};

void BasketGen::MakePattern(int i, const std::vector<int>* previous) {
  size_t size = std::min(std::max(1, _rng.Poisson(_p.avgItsSize)), _p.numItems);
  std::vector<int> items;
  if (previous != nullptr && !previous->empty()) {
    double fraction = std::min(1.0, _rng.Exponential(0.5));
    size_t fromPrevious =
        std::min(previous->size(), static_cast<size_t>(std::lround(fraction * size)));
    std::vector<int> pool = *previous;
    for (size_t k = 0; k < fromPrevious; k++) {
      std::swap(pool[k], pool[k + _rng.Below(static_cast<int>(pool.size() - k))]);
      items.push_back(pool[k]);
    }
  }
  AddRandomItems(items, size);
  std::sort(items.begin(), items.end());
  Pattern& pattern = _patterns[i];
  pattern.items = items;
  pattern.weight = _rng.Exponential(1.0);
  pattern.corruption = std::min(1.0, std::max(0.0, _rng.Normal(0.5, std::sqrt(0.1))));
}

// Fills items up to size with distinct random items (size <= N).
void BasketGen::AddRandomItems(std::vector<int>& items, size_t size) {
  for (int item : items) _inXact[item] = 1;
  while (items.size() < size) {
    int item = _rng.Below(_p.numItems);
    if (_inXact[item]) continue;
    _inXact[item] = 1;
    items.push_back(item);
  }
  for (int item : items) _inXact[item] = 0;
}

void BasketGen::Normalise() {
  double total = 0;
  for (const Pattern& pattern : _patterns) total += pattern.weight;
  _cumulative.resize(_patterns.size());
  double sum = 0;
  for (size_t i = 0; i < _patterns.size(); i++) {
    sum += _patterns[i].weight;
    _cumulative[i] = total > 0 ? sum / total : (i + 1.0) / _patterns.size();
  }
}

// A pattern drawn by weight, thinned by its corruption level; at least one
// item stays so that every draw can add to a transaction.
void BasketGen::DrawThinned(std::vector<int>& out) {
  double u = _rng.Uniform();
  size_t i = std::upper_bound(_cumulative.begin(), _cumulative.end(), u) - _cumulative.begin();
  const Pattern& pattern = _patterns[std::min(i, _patterns.size() - 1)];
  out = pattern.items;
  while (out.size() > 1 && _rng.Uniform() < pattern.corruption) {
    std::swap(out[_rng.Below(static_cast<int>(out.size()))], out.back());
    out.pop_back();
  }
}

int BasketGen::CountNew(const std::vector<int>& its) const {
  int count = 0;
  for (int item : its) count += _inXact[item] ? 0 : 1;
  return count;
}

void BasketGen::AddAll(const std::vector<int>& its, std::vector<int>& items, size_t limit) {
  for (int item : its)
    if (!_inXact[item] && items.size() < limit) {
      _inXact[item] = 1;
      items.push_back(item);
    }
}

void BasketGen::NextXact(std::vector<int>& items) {
  const size_t longest = std::min(_p.numItems, MAX_XACT_ITEMS);
  size_t size = std::min<size_t>(std::max(1, _rng.Poisson(_p.avgXactSize)), longest);
  items.clear();
  std::vector<int> its;
  int idle = 0;
  while (items.size() < size && idle < MAX_IDLE_DRAWS) {
    if (_hasPending) its.swap(_pending);
    else DrawThinned(its);
    _hasPending = false;
    int fresh = CountNew(its);
    if (fresh == 0) {
      idle++;
      continue;
    }
    // An itemset that does not fit goes in half of the time and otherwise
    // starts the next transaction; an empty transaction always takes it.
    if (items.size() + fresh > size && !items.empty() && _rng.Uniform() >= 0.5) {
      _pending.swap(its);
      _hasPending = true;
      break;
    }
    AddAll(its, items, longest);
    if (items.size() >= size) break;
  }
  for (int item : items) _inXact[item] = 0;
  std::sort(items.begin(), items.end());
}

// Writes count transactions of gen to one output and prints its summary.
void WriteGenerated(BasketGen& gen, const std::string& path, int count, Progress& progress) {
  OutFile out(path);
  XactSummary summary;
  std::vector<int> items;
  for (int tid = 0; tid < count; tid++) {
    gen.NextXact(items);
    WriteXact(out, tid, items);
    summary.Add(items);
    progress.Tick();
  }
  out.Close();
  std::printf("%s: %lld transactions, average length %g\n", path.c_str(), summary.numXacts,
              summary.Average());
}

int Gen(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return std::fputs(GEN_USAGE, stdout), 0;
  GenParams p = ParseGenArgs(argc, argv);
  if (!p.name.empty()) {
    CheckBlockNames(p.layout, p.name, p.numBlocks, false);
    if (p.layout == DIR) MakeBlockDirectories(p.name);
  }
  BasketGen gen(p);
  Progress progress;
  if (!p.output.empty()) {
    WriteGenerated(gen, p.output, p.numXacts, progress);
  } else {
    for (int b = 0; b < p.numBlocks; b++) {
      if (p.driftEvery > 0 && b > 0 && b % p.driftEvery == 0) gen.Drift(p.driftFrac);
      WriteGenerated(gen, BlockName(p.layout, p.name, b), p.numXacts, progress);
    }
  }
  CommitOutputs();
  std::printf("num_items: %d\n", p.numItems);
  return 0;
}

// ---- dispatch ---------------------------------------------------------------

const char USAGE[] =
    "usage: xact COMMAND ARGUMENTS\n"
    "Tool for binary transaction files (records of 32-bit ints: tid, n, n strictly\n"
    "increasing items, -1).\n"
    "  fromtext IN OUT     text (one transaction per line) to binary\n"
    "  totext IN OUT       binary to text\n"
    "  stats FILE          validate a binary file and print its counts and num_items\n"
    "  split FILE K LAYOUT NAME [-sample FRACTION] [-seed S]\n"
    "                      cut a file into K blocks (LAYOUT seq or dir)\n"
    "  gen OPTIONS         seeded synthetic basket data, one file or K blocks\n"
    "Run 'xact COMMAND -help' for the details of a command.\n";

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command COMMANDS[] = {
    {"fromtext", FromText}, {"totext", ToText}, {"stats", Stats},
    {"split", Split},       {"gen", Gen},
};

}  // namespace

namespace {

// The command's status, or 1 with the message when its standard output
// could not be written whole.
int Finish(int status) {
  std::string error;
  if (!CloseStandardOutput(&error)) {
    std::fprintf(stderr, "%s: %s\n", gCommand.c_str(), error.c_str());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  gCommand = "xact";
  if (argc < 2) {
    std::fputs(USAGE, stdout);
    return 1;
  }
  std::string name = argv[1];
  if (name == "-help" || name == "--help") {
    std::fputs(USAGE, stdout);
    return Finish(0);
  }
  for (const Command& command : COMMANDS) {
    if (name == command.name) {
      gCommand = std::string("xact ") + command.name;
      int status = 1;
      try {
        status = command.run(argc - 2, argv + 2);
      } catch (const CommandFailed&) {
        status = 1;
      }
      RemovePendingTemps();
      return Finish(status);
    }
  }
  std::fprintf(stderr, "xact: unknown command '%s'\n", name.c_str());
  std::fputs(USAGE, stderr);
  return 1;
}
