// streamminer: the model of a stream kept in a store between runs (store.h).
//
//   streamminer init STORE -n NUM_ITEMS -m MIN_SUP [-W WINDOW] [-l 0|1]
//                    [-r above|at-least]
//   streamminer add STORE BLOCK... [-o DIR] [-f] [-q] [-w SECONDS]
//   streamminer frequent STORE [-o FILE]
//   streamminer info STORE [--json]
//   streamminer history STORE [--json]
//   streamminer rules STORE -c MIN_CONF [-L MIN_LIFT] [-o FILE]
//   streamminer check STORE
//   streamminer repair STORE BLOCK...
//
// add assimilates each block as windowminer takes its next one and prints
// windowminer's line for it; each block is committed to the store before
// the next is read, so a failure keeps the blocks before it. A block whose
// bytes were added already, under any name, is skipped with a note (-q: no
// note; -f: added again), so that an add repeated after a crash, or of a
// copy, does not count a block twice. The header line comes before the
// first block's line, so that a log of many adds holds it once per add
// that added something. rules prints the
// association rules of the frequent itemsets now (rules.h), a header line
// and one tab-separated line per rule.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "streamminer.h"

#include "options.h"
#include "output_file.h"
#include "report_exit.h"
#include "rules.h"
#include "store.h"
#include "trans_utils.h"

namespace {

const char* const kProg = "streamminer";

void Usage(std::ostream& out) {
  out << "usage: streamminer init <store> -n <num_items> -m <min_sup> "
         "[-W <window> -l <lazy>] [-r <rule>]\n"
      << "       streamminer add <store> <block>... [-o <dir>] [-f] [-q] "
         "[-w <seconds>]\n"
      << "       streamminer frequent <store> [-o <file>]\n"
      << "       streamminer info <store> [--json]\n"
      << "       streamminer rules <store> -c <min_conf> [-L <min_lift>] "
         "[-o <file>]\n"
      << "       streamminer history <store> [--json]\n"
      << "       streamminer check <store>\n"
      << "       streamminer repair <store> <block>...\n"
      << "or     streamminer -help\n"
      << "\n"
      << "store \t\t- the directory that keeps the stream's model\n"
      << "num_items \t- positive integer, the number of items; every item "
         "is below it\n"
      << "min_sup \t- relative minimum support, greater than 0 and at most "
         "1\n"
      << "window \t\t- positive integer, the number of latest blocks the "
         "model covers (default: every block)\n"
      << "lazy \t\t- 0: eager update (the default), 1: lazy update\n"
      << "rule \t\t- above: frequent above min_sup x transactions, "
         "truncated (the default); at-least: at or above min_sup x "
         "transactions, rounded up\n"
      << "block \t\t- a block of transactions (text or binary), added in "
         "the order given\n"
      << "dir \t\t- directory for each block's window.<block>.frequent, "
         ".entered and .left\n"
      << "-f \t\t- add a block even when its bytes were added before\n"
      << "-q \t\t- no note on standard error for a block skipped\n"
      << "seconds \t- the longest wait for the store's lock (any command "
         "but init); past it, exit status 75\n"
      << "file \t\t- file for the frequent itemsets or the rules (default: "
         "standard output)\n"
      << "min_conf \t- minimum confidence of a rule, at least 0 and at most "
         "1\n"
      << "min_lift \t- minimum lift of a rule, at least 0 (default: 0, "
         "every rule)\n";
}

int Fail(const std::string& message) {
  std::cout.flush();
  std::fprintf(stderr, "%s: %s\n", kProg, message.c_str());
  return 1;
}

// The command's options (and, for add, its blocks) from argv[3] on.
struct Args {
  StoreParams params;
  std::vector<std::string> blocks;
  std::string out;  // -o
  RuleThresholds rules;
  bool force = false;  // -f: add a block whose bytes are in the stream
  bool quiet = false;  // -q: no note for a skipped block
  double wait = -1;    // -w: the longest wait for the lock, in seconds
  bool json = false;   // --json: info and history as JSON
};

// The exit status of a command that gave up waiting for the lock (-w), as
// sysexits' EX_TEMPFAIL: try again later.
constexpr int kBusy = 75;

// Opens the store for a command; null after the message, with *status the
// exit status to end with. hooks: the writer's.
std::unique_ptr<StreamStore> OpenStore(const std::string& dir, bool write,
                                       bool lock, const Args& args,
                                       int* status,
                                       const StoreHooks& hooks = {}) {
  StreamStore::OpenOptions how;
  how.write = write;
  how.lock = lock;
  how.waitSeconds = args.wait;
  how.hooks = hooks;
  std::string error;
  bool busy = false;
  std::unique_ptr<StreamStore> store =
      StreamStore::Open(dir, how, &error, &busy);
  if (store == nullptr) {
    Fail(error);
    *status = busy ? kBusy : 1;
  }
  return store;
}

bool ParseArgs(const std::string& command, int argc, char** argv, Args* args,
               std::string* error) {
  OptionParser parser;
  int lazy = 0;
  std::string rule = "above";
  if (command == "init") {
    parser.AddInt('n', &args->params.numItems, 1, MAX_INT,
                  "num_items (-n) must be greater than 0");
    parser.AddDouble(
        'm', &args->params.minSup, [](double v) { return v > 0 && v <= 1; },
        "min_sup (-m) must be greater than 0 and at most 1");
    parser.AddInt('W', &args->params.window, 1, MAX_INT,
                  "window (-W) must be greater than 0");
    parser.AddInt('l', &lazy, 0, 1, "lazy (-l) must be 0 or 1");
    parser.AddString('r', &rule, "rule (-r) must be above or at-least");
    parser.Require('n');
    parser.Require('m');
  } else if (command == "add") {
    parser.AddString('o', &args->out, "output directory (-o) is empty");
    parser.AddFlag('f', &args->force);
    parser.AddFlag('q', &args->quiet);
    parser.TakePositional([args](const char* value, std::string*) {
      args->blocks.push_back(value);
      return true;
    });
  } else if (command == "frequent") {
    parser.AddString('o', &args->out, "output file (-o) is empty");
  } else if (command == "repair") {
    parser.TakePositional([args](const char* value, std::string*) {
      args->blocks.push_back(value);
      return true;
    });
  } else if (command == "rules") {
    parser.AddDouble(
        'c', &args->rules.minConfidence,
        [](double v) { return v >= 0 && v <= 1; },
        "min_conf (-c) must be at least 0 and at most 1");
    parser.AddDouble(
        'L', &args->rules.minLift,
        [](double v) { return v >= 0 && std::isfinite(v); },
        "min_lift (-L) must be finite and at least 0");
    parser.AddString('o', &args->out, "output file (-o) is empty");
    parser.Require('c');
  }
  if (command != "init")
    parser.AddDouble(
        'w', &args->wait, [](double v) { return v >= 0 && v < 1e9; },
        "wait (-w) must be a number of seconds, at least 0");
  if (!parser.Parse(argc, argv, 3, error)) return false;
  args->params.lazy = lazy == 1;
  if (rule == "at-least") {
    args->params.rule = SupportRule::kAtLeast;
  } else if (rule != "above") {
    *error = "rule (-r) must be above or at-least";
    return false;
  }
  return true;
}

int Init(const std::string& store, const Args& args) {
  std::string error;
  if (!StreamStore::Create(store, args.params, &error)) return Fail(error);
  return 0;
}

// Adds one block: StreamStore::AddBlock, with the -o files written before
// the commit; a skipped block is noted (unless -q) and a step printed, the
// header line first when *header says it is not out yet. False after a
// message.
bool AddBlock(StreamStore& store, SlidingWindow& window, const char* file,
              const Args& args, bool* header) {
  BlockToAdd block;
  block.file = file;
  block.repeated = args.force ? RepeatedBlock::kAdd : RepeatedBlock::kSkip;
  if (!args.out.empty())
    block.beforeCommit = [&window, &args](const WindowStep& step,
                                          StoreError* error) {
      const std::string base =
          args.out + "/window." + std::to_string(step.block);
      if (WriteItemsetFile(base + ".frequent", window.Frequent(),
                           &error->message) &&
          WriteItemsetFile(base + ".entered", step.entered, &error->message) &&
          WriteItemsetFile(base + ".left", step.left, &error->message))
        return true;
      error->kind = StoreError::kFile;
      return false;
    };
  AddedBlock added;
  if (!store.AddBlock(window, block, &added))
    return Fail(added.error.message), false;
  if (added.skippedAs >= 0) {
    if (!args.quiet) {
      std::cout.flush();
      std::fprintf(stderr,
                   "%s: %s holds the same bytes as block %d (%s); skipped "
                   "(-f adds it again)\n",
                   kProg, file, added.skippedAs,
                   store.History()[added.skippedAs].name.c_str());
    }
    return true;
  }
  if (!*header) std::cout << kWindowStepHeader;
  *header = true;
  std::cout << WindowStepLine(added.step, added.seconds) << std::flush;
  return true;
}

int Add(const std::string& dir, const Args& args, const StoreHooks& hooks) {
  if (args.blocks.empty()) return Fail("no block to add");
  struct stat st;
  if (!args.out.empty() &&
      (stat(args.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return Fail("output directory (-o) is not a directory: " + args.out);
  int status = 0;
  std::unique_ptr<StreamStore> store =
      OpenStore(dir, true, true, args, &status, hooks);
  if (store == nullptr) return status;
  std::unique_ptr<SlidingWindow> window = store->TakeWindow();
  bool header = false;
  for (const std::string& file : args.blocks)
    if (!AddBlock(*store, *window, file.c_str(), args, &header)) {
      status = 1;
      break;
    }
  window.reset();
  return status;
}

int Frequent(const std::string& dir, const Args& args) {
  const std::string& outFile = args.out;
  std::string error;
  int status = 0;
  std::unique_ptr<StreamStore> store =
      OpenStore(dir, false, false, args, &status);
  if (store == nullptr) return status;
  ItemsetCounts frequent;
  if (store->Tree() != nullptr)
    frequent = CollectFrequentInOrder(*store->Tree());
  if (outFile.empty()) {
    WriteItemsets(std::cout, frequent);
    return 0;
  }
  if (!WriteItemsetFile(outFile, frequent, &error)) return Fail(error);
  return 0;
}

// The rules of the frequent itemsets now, streamed to standard output or
// the -o file as they are derived.
int Rules(const std::string& dir, const Args& args) {
  std::string error;
  int status = 0;
  std::unique_ptr<StreamStore> store =
      OpenStore(dir, false, false, args, &status);
  if (store == nullptr) return status;
  std::map<ItemList, int> frequent;
  int numXacts = 0;
  if (const PrefixTree* tree = store->Tree()) {
    frequent = CollectFrequent(*tree);
    numXacts = tree->getNumXacts();
  }
  std::unique_ptr<OutputFile> file;
  std::ostream* out = &std::cout;
  if (!args.out.empty()) {
    file.reset(new OutputFile(args.out));
    if (!file->Open()) return Fail("cannot write " + args.out);
    out = &file->Stream();
  }
  // The model is checked before the first rule comes: a refused model
  // leaves no header behind.
  bool started = false;
  auto start = [out, &started] {
    if (!started) *out << kRuleHeader;
    started = true;
  };
  const bool ok = ForEachRule(
      frequent, numXacts, args.rules,
      [out, &start](const Rule& rule) {
        start();
        *out << RuleLine(rule);
      },
      &error);
  if (!ok) return Fail(dir + ": " + error);
  start();
  if (args.out.empty()) {
    std::cout.flush();
    return 0;
  }
  if (!file->Finish()) return Fail("cannot write " + args.out);
  return 0;
}

std::string When(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm;
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A name as a field of a tab-separated line: backslash, tab, line ends
// and other control bytes escaped (\\, \t, \n, \r, \xHH).
std::string TsvField(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A JSON string: quotes, backslash and control bytes escaped; other bytes
// as they are.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The shortest text that reads back as v.
std::string Number(double v) {
  char text[32];
  for (int digits = 1; digits <= 17; digits++) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

// A field's value, kept as text or as a number (for JSON).
struct Field {
  std::string name;
  std::string text;
  bool number;
};

// Prints fields as "field<TAB>value" lines under a header, or as one JSON
// object.
void PrintFields(const std::vector<Field>& fields, bool json) {
  if (!json) {
    std::cout << "field\tvalue\n";
    for (const Field& f : fields)
      std::cout << f.name << "\t" << (f.number ? f.text : TsvField(f.text))
                << "\n";
    return;
  }
  std::cout << "{";
  for (size_t k = 0; k < fields.size(); k++)
    std::cout << (k > 0 ? ", " : "") << JsonString(fields[k].name) << ": "
              << (fields[k].number ? fields[k].text
                                   : JsonString(fields[k].text));
  std::cout << "}\n";
}

int Info(const std::string& dir, const Args& args) {
  std::string error;
  int status = 0;
  std::unique_ptr<StreamStore> store =
      OpenStore(dir, false, true, args, &status);
  if (store == nullptr) return status;
  if (!store->VerifyForms(&error)) return Fail(error);
  const StoreParams& p = store->Params();
  const PrefixTree* tree = store->Tree();
  const std::vector<int> inModel = store->BlocksInModel();
  auto number = [](long long v) { return std::to_string(v); };
  std::vector<Field> fields = {
      {"store", dir, false},
      {"format version", number(store->Version()), true},
      {"num_items", number(p.numItems), true},
      {"min_sup", Number(p.minSup), true},
      {"support rule",
       p.rule == SupportRule::kAtLeast ? "at-least" : "above", false},
      {"window", number(p.window), true},
      {"update", p.lazy ? "lazy" : "eager", false},
      {"blocks added", number(static_cast<long long>(store->History().size())),
       true},
      {"blocks in the model", number(static_cast<long long>(inModel.size())),
       true},
      {"first block in the model", number(inModel.empty() ? -1 : inModel[0]),
       true},
      {"last block in the model",
       number(inModel.empty() ? -1 : inModel.back()), true},
      {"transactions", number(tree ? tree->getNumXacts() : 0), true},
      {"threshold", number(tree ? tree->CurrentThreshold() : 0), true},
      {"frequent itemsets",
       number(tree ? static_cast<long long>(
                         CollectFrequentInOrder(*tree).size())
                   : 0),
       true},
      {"border itemsets", number(tree ? CountBorder(*tree) : 0), true},
      {"size on disk", number(static_cast<long long>(store->SizeOnDisk())),
       true},
  };
  PrintFields(fields, args.json);
  return 0;
}

// One line per block ever added: its number, name, when, transactions and
// the step it made ("-" for a block added before the steps were kept).
int History(const std::string& dir, const Args& args) {
  int status = 0;
  std::unique_ptr<StreamStore> store =
      OpenStore(dir, false, false, args, &status);
  if (store == nullptr) return status;
  const char* const names[] = {"block",     "name",     "added",
                               "transactions", "threshold", "frequent",
                               "entered",   "left",     "deviation"};
  if (!args.json) {
    for (size_t k = 0; k < 9; k++) std::cout << (k > 0 ? "\t" : "") << names[k];
    std::cout << "\n";
  } else {
    std::cout << "[";
  }
  bool first = true;
  for (const StoredBlock& b : store->History()) {
    const bool known = b.stepKnown;
    char deviation[32] = "-";
    if (known && b.deviation >= 0)
      std::snprintf(deviation, sizeof deviation, "%.6g", b.deviation);
    const std::string unknown = args.json ? "null" : "-";
    auto step = [&](int v) { return known ? std::to_string(v) : unknown; };
    const std::vector<std::string> values = {
        std::to_string(b.number),
        args.json ? JsonString(b.name) : TsvField(b.name),
        args.json ? JsonString(When(b.added)) : When(b.added),
        std::to_string(b.numXacts),
        step(b.threshold),
        step(b.numFrequent),
        step(b.entered),
        step(b.left),
        known && b.deviation >= 0 ? std::string(deviation) : unknown};
    if (!args.json) {
      for (size_t k = 0; k < values.size(); k++)
        std::cout << (k > 0 ? "\t" : "") << values[k];
      std::cout << "\n";
      continue;
    }
    std::cout << (first ? "" : ",") << "\n  {";
    for (size_t k = 0; k < values.size(); k++)
      std::cout << (k > 0 ? ", " : "") << JsonString(names[k]) << ": "
                << values[k];
    std::cout << "}";
    first = false;
  }
  if (args.json) std::cout << (first ? "]\n" : "\n]\n");
  return 0;
}

// Reads and checks every file of the store: the faults on standard error,
// what else was found and the verdict on standard output.
int Check(const std::string& dir, const Args& args) {
  std::string error;
  int status = 0;
  std::unique_ptr<StreamStore> store =
      OpenStore(dir, false, true, args, &status);
  if (store == nullptr) return status;
  StreamStore::CheckReport report;
  const bool sound = store->Check(&report);
  for (const std::string& line : report.leftovers) std::cout << line << "\n";
  for (const std::string& line : report.unknown) std::cout << line << "\n";
  for (const std::string& fault : report.faults) Fail(fault);
  if (!sound) {
    std::cout << dir << ": " << report.faults.size() << " fault"
              << (report.faults.size() == 1 ? "" : "s") << "\n";
    return 1;
  }
  std::cout << dir << ": sound (the state, " << report.formsChecked
            << " block form" << (report.formsChecked == 1 ? "" : "s")
            << " and the labels checked)\n";
  return 0;
}

// Rebuilds the damaged or missing forms of the blocks given from the files
// they were added from.
int Repair(const std::string& dir, const Args& args, const StoreHooks& hooks) {
  if (args.blocks.empty()) return Fail("no block file to repair from");
  std::string error;
  StreamStore::OpenOptions how;
  how.write = true;
  how.repair = true;
  how.hooks = hooks;
  std::unique_ptr<StreamStore> store = StreamStore::Open(dir, how, &error);
  if (store == nullptr) return Fail(error);
  int status = 0;
  for (const std::string& file : args.blocks) {
    std::string done;
    if (!store->Repair(file, &done, &error)) {
      Fail(error);
      status = 1;
      continue;
    }
    std::cout << done << "\n";
  }
  return status;
}

}  // namespace

int StreamminerMain(int argc, char** argv, const StoreHooks& hooks) {
  if (argc > 1 && (std::strcmp(argv[1], "-help") == 0 ||
                   std::strcmp(argv[1], "-h") == 0 ||
                   std::strcmp(argv[1], "--help") == 0)) {
    Usage(std::cout);
    return 0;
  }
  if (argc < 2) {
    Usage(std::cerr);
    return Fail("missing command");
  }
  const std::string command = argv[1];
  if (command != "init" && command != "add" && command != "frequent" &&
      command != "info" && command != "rules" && command != "check" &&
      command != "repair" && command != "history")
    return Fail("unknown command " + command +
                " ('streamminer -help' lists the commands)");
  if (argc < 3 || argv[2][0] == '\0' || argv[2][0] == '-')
    return Fail("missing store after " + command);
  const std::string store = argv[2];
  Args args;
  // --json, the one long option, wherever it stands.
  std::vector<char*> rest(argv, argv + argc);
  for (size_t k = 3; k < rest.size();) {
    if (std::strcmp(rest[k], "--json") != 0) {
      k++;
      continue;
    }
    if (command != "info" && command != "history")
      return Fail("--json goes with info and history");
    args.json = true;
    rest.erase(rest.begin() + k);
  }
  std::string error;
  if (!ParseArgs(command, static_cast<int>(rest.size()), rest.data(), &args,
                 &error))
    return Fail(error);
  if (command == "init") return Init(store, args);
  if (command == "add") return Add(store, args, hooks);
  if (command == "frequent") return Frequent(store, args);
  if (command == "rules") return Rules(store, args);
  if (command == "check") return Check(store, args);
  if (command == "repair") return Repair(store, args, hooks);
  if (command == "history") return History(store, args);
  return Info(store, args);
}

// A program built from this file with STREAMMINER_NO_MAIN brings a main of
// its own that calls StreamminerMain (tests/streamminer_killable.cpp).
#ifndef STREAMMINER_NO_MAIN
int main(int argc, char** argv) {
  return RunProgram(
      [](int n, char** v) { return StreamminerMain(n, v, StoreHooks()); },
      argc, argv);
}
#endif
