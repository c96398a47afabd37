#include "testMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

#include <utility>

#include "apriori.h"
#include "minecmd.h"
#include "trans_utils.h"

// ---- the maintenance experiment --------------------------------------------

BlkSequence* ProcessFirstBlk(PrefixTree*& tree, const char* file,
                             int num_items, double min_sup, bool writeTIDLists,
                             int hash_h, int hash_a, int hash_b, bool isSample,
                             bool lazy) {
  PairCounts pairCounts;
  std::string error;
  tree = BuildModel(file, num_items, min_sup, hash_h, hash_a, hash_b, lazy,
                    &pairCounts, &error);
  if (tree == nullptr) ReportAndExit(error.c_str());
  BlkSequence* seq =
      new BlkSequence(writeTIDLists, std::move(pairCounts), num_items);
  seq->SetPrefixTree(tree);
  if (!isSample) {
    seq->AllocateBufSizes(40000);
    seq->AssimilateNewBlk(file, true, nullptr);
  }
  tree = nullptr;
  return seq;
}

void ProcessNewBlk(const char* file, BlkSequence* seq, Timer* timer) {
  seq->AssimilateNewBlk(file, false, timer);
}

void testBlkSequence(const char* name, int hash_h, int hash_a, int hash_b,
                     int num_items, double min_sup, bool writeTIDLists,
                     int numBlks, bool useSample, bool lazy) {
  Timer timer("Time for assimilating the last block");
  char file[MAX_NAME_LENGTH];
  BlkSequence* seq = nullptr;
  PrefixTree* tree = nullptr;
  if (useSample) {
    std::snprintf(file, sizeof(file), "%s.sample", name);
    std::cout << MAX_NAME_LENGTH << " " << std::strlen(file);
    seq = ProcessFirstBlk(tree, file, num_items, min_sup, writeTIDLists,
                          hash_h, hash_a, hash_b, true, lazy);
    PrefixTree* model = seq->ItemsetTree();
    std::cout << " Minimum Support value " << model->CurrentThreshold() << " "
              << model->getNumXacts() << "\n";
    seq->AllocateBufSizes(40000);
    model->clearCounts();
    seq->Clear2ItCounts();
    model->SetNumXact(0);
  }
  for (int i = 0; i < numBlks; i++) {
    std::snprintf(file, sizeof(file), "%s.blk%d", name, i);
    if (i == 0 && !useSample) {
      std::cout << MAX_NAME_LENGTH << " " << std::strlen(file) << "\n";
      seq = ProcessFirstBlk(tree, file, num_items, min_sup, writeTIDLists,
                            hash_h, hash_a, hash_b, false, lazy);
    } else {
      ProcessNewBlk(file, seq, i == numBlks - 1 ? &timer : nullptr);
    }
  }
  std::cout << timer << "\n";
  delete seq;
}

// ---- input files -----------------------------------------------------------

namespace {

void CheckFile(const char* program, const char* file, int num_items) {
  // A directory opens and reads as empty, which the validation below would
  // call a cut-short record; say what it is instead.
  struct stat st;
  if (stat(file, &st) == 0 && !S_ISREG(st.st_mode))
    error(false, program, "not a regular transaction file:", file);
  char message[MAX_NAME_LENGTH + 256];
  if (ValidateXactFile(file, num_items, message, sizeof(message)) < 0)
    error(false, program, message, "");
}

// Without -i every file name would be the bare suffix ("/d.blk0" at the
// root of the file system, ".blk0" here).
void RequireName(const char* program, const char* name) {
  if (name[0] == '\0')
    error(false, program, "input name (-i) not specified", "");
}

// Forms "<name><suffix>" into file, refusing a name the buffer cannot hold.
void FormName(const char* program, char* file, const char* name,
              const char* format, int i) {
  int n = std::snprintf(file, MAX_NAME_LENGTH, format, name, i);
  if (n < 0 || n >= MAX_NAME_LENGTH)
    error(false, program, "input file name too long:", name);
}

}  // namespace

void CheckExperimentInputs(const char* program, ALGORITHM algorithm,
                           const char* name, int num_items, int numBlks,
                           bool useSample) {
  char file[MAX_NAME_LENGTH];
  switch (algorithm) {
    case MAINTENANCE:
      if (useSample || numBlks > 0) RequireName(program, name);
      if (useSample) {
        FormName(program, file, name, "%s.sample", 0);
        CheckFile(program, file, num_items);
      }
      for (int i = 0; i < numBlks; i++) {
        FormName(program, file, name, "%s.blk%d", i);
        CheckFile(program, file, num_items);
      }
      break;
    case DEVIATIONS:
      RequireName(program, name);
      FormName(program, file, name, "%s/d.blk%d", 0);
      CheckFile(program, file, num_items);
      break;
    case DEVNS_ACTUAL:
      RequireName(program, name);
      for (int i = 0; i < 2; i++) {
        FormName(program, file, name, "%s/d.blk%d", i);
        CheckFile(program, file, num_items);
      }
      break;
    default:
      break;
  }
}

// ---- command line ----------------------------------------------------------

namespace {

// Records an error of the command line; returns false for the caller to
// pass on.
bool Refuse(CommandLineStop& stop, const char* message,
            const char* detail = "") {
  stop.message = message;
  stop.detail = detail;
  return false;
}

// One function per option: each reads the value after its letter into opt,
// or refuses it.
typedef bool (*OptionSetter)(const char* value, BlockminerOptions& opt,
                             CommandLineStop& stop);

bool SetHashA(const char* value, BlockminerOptions& opt,
              CommandLineStop& stop) {
  opt.hash_a = std::atoi(value);
  return opt.hash_a > 0 || Refuse(stop, "hash_a must be greater than 0");
}

bool SetHashB(const char* value, BlockminerOptions& opt,
              CommandLineStop& stop) {
  opt.hash_b = std::atoi(value);
  return opt.hash_b >= 0 || Refuse(stop, "hash_b must be at least 0");
}

// 0 maintenance, 1 deviations between samples, 2 nothing after the header
// lines, anything else the deviation between two datasets.
bool SetAlgorithm(const char* value, BlockminerOptions& opt,
                  CommandLineStop&) {
  const int d = std::atoi(value);
  opt.algorithm = d == 0 ? MAINTENANCE
                : d == 1 ? DEVIATIONS
                : d == 2 ? BOOTSTRAP
                         : DEVNS_ACTUAL;
  return true;
}

// -f and -g take 0 or 1; any other value ends the run without a message.
bool SetDistance(const char* value, BlockminerOptions& opt,
                 CommandLineStop& stop) {
  const int f = std::atoi(value);
  if (f != 0 && f != 1) return Refuse(stop, "");
  opt.distanceType = f == 0 ? ABSOLUTE : RELATIVE;
  return true;
}

bool SetAggregation(const char* value, BlockminerOptions& opt,
                    CommandLineStop& stop) {
  const int g = std::atoi(value);
  if (g != 0 && g != 1) return Refuse(stop, "");
  opt.aggFnType = g == 0 ? L1 : L_INF;
  return true;
}

bool SetHashH(const char* value, BlockminerOptions& opt,
              CommandLineStop& stop) {
  opt.hash_h = std::atoi(value);
  return opt.hash_h > 0 || Refuse(stop, "hash_h must be greater than 0");
}

// The name must fit the program's name buffers with their terminator.
bool SetName(const char* value, BlockminerOptions& opt,
             CommandLineStop& stop) {
  if (std::strlen(value) >= static_cast<size_t>(MAX_NAME_LENGTH))
    return Refuse(stop, "input name must be shorter than 200 characters:",
                  value);
  opt.name = value;
  opt.gotName = true;
  return true;
}

bool SetNumBlks(const char* value, BlockminerOptions& opt,
                CommandLineStop& stop) {
  opt.numBlks = std::atoi(value);
  return opt.numBlks > 0 || Refuse(stop, "numBlks must be greater than 0");
}

bool SetLazy(const char* value, BlockminerOptions& opt, CommandLineStop&) {
  opt.lazy = std::atoi(value) != 0;
  return true;
}

bool SetMinSup(const char* value, BlockminerOptions& opt,
               CommandLineStop& stop) {
  opt.min_sup = std::atof(value);
  if (!(opt.min_sup > 0))
    return Refuse(stop, "min_sup must be greater than 0");
  // A fraction above 1 selects nothing, and a huge one overflows the
  // threshold min_sup x numXacts.
  return opt.min_sup <= 1 || Refuse(stop, "min_sup must be at most 1");
}

bool SetNumItems(const char* value, BlockminerOptions& opt,
                 CommandLineStop& stop) {
  opt.num_items = std::atoi(value);
  return opt.num_items > 0 ||
         Refuse(stop, "num_items must be greater than 0");
}

bool SetSValue(const char* value, BlockminerOptions& opt, CommandLineStop&) {
  opt.sValue = std::atoi(value);
  return true;
}

// Any value but a negative one; every value above 0 means true.
bool SetFlag(const char* value, BlockminerOptions& opt,
             CommandLineStop& stop) {
  const int w = std::atoi(value);
  if (w < 0) return Refuse(stop, "flag must be 0 (False) or 1 (True)");
  opt.flag = w != 0;
  return true;
}

bool SetNumSizes(const char* value, BlockminerOptions& opt,
                 CommandLineStop&) {
  opt.numSizes = std::atoi(value);
  return true;
}

bool SetSamplesPerSize(const char* value, BlockminerOptions& opt,
                       CommandLineStop&) {
  opt.numSamplesPerSz = std::atoi(value);
  return true;
}

struct OptionRule {
  char letter;
  OptionSetter set;
};

const OptionRule kOptionRules[] = {
    {'a', SetHashA},    {'b', SetHashB},       {'d', SetAlgorithm},
    {'f', SetDistance}, {'g', SetAggregation}, {'h', SetHashH},
    {'i', SetName},     {'k', SetNumBlks},     {'l', SetLazy},
    {'m', SetMinSup},   {'n', SetNumItems},    {'s', SetSValue},
    {'w', SetFlag},     {'x', SetNumSizes},    {'z', SetSamplesPerSize},
};

// The rule of an argument: its second character names the option, whatever
// the first one is ("-hash" is -h). Null for any other letter.
const OptionRule* RuleOf(const char* arg) {
  const char letter = arg[0] != '\0' ? arg[1] : '\0';
  for (const OptionRule& rule : kOptionRules)
    if (letter != '\0' && rule.letter == letter) return &rule;
  return nullptr;
}

}  // namespace

bool ParseBlockminerOptions(int argc, char** argv, BlockminerOptions& opt,
                            CommandLineStop& stop) {
  stop = CommandLineStop();
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    stop.help = true;
    return false;
  }
  if (argc <= 8) return Refuse(stop, "wrong number of arguments");
  for (int k = 1; k < argc; k += 2) {
    const OptionRule* rule = RuleOf(argv[k]);
    if (rule == nullptr) return Refuse(stop, "unrecognized argument", argv[k]);
    if (k + 1 >= argc) return Refuse(stop, "wrong number of arguments");
    if (!rule->set(argv[k + 1], opt, stop)) return false;
  }
  if (opt.num_items == 0)
    return Refuse(stop, "number of items (num_items) not specified");
  if (!(opt.min_sup > 0))
    return Refuse(stop, "minimum support (min_sup) not specified");
  return true;
}

int ReportBlockminerStop(const char* program, const CommandLineStop& stop) {
  if (stop.help) {
    std::cout << " usage error\n";
    std::cout.flush();
    return 0;
  }
  if (!stop.message.empty())
    ReportError(false, program, stop.message.c_str(), stop.detail.c_str());
  return 1;
}

void InputParameters(int argc, char** argv, char* name, int& hash_h,
                     int& hash_a, int& hash_b, int& num_items, double& min_sup,
                     bool& flag, int& numBlks, int& sValue, bool& lazy,
                     ALGORITHM& algorithm, int& numSizes, int& numSamplesPerSz,
                     DISTANCE_TYPE& distanceType, AGGFN_TYPE& aggFnType) {
  // The options that are not given keep the values the caller passed in.
  BlockminerOptions opt;
  opt.flag = flag;
  opt.sValue = sValue;
  opt.lazy = lazy;
  opt.numSizes = numSizes;
  opt.numSamplesPerSz = numSamplesPerSz;
  opt.distanceType = distanceType;
  opt.aggFnType = aggFnType;
  CommandLineStop stop;
  if (!ParseBlockminerOptions(argc, argv, opt, stop))
    std::exit(ReportBlockminerStop(argv[0], stop));
  if (opt.gotName) std::strcpy(name, opt.name.c_str());
  hash_h = opt.hash_h;
  hash_a = opt.hash_a;
  hash_b = opt.hash_b;
  num_items = opt.num_items;
  min_sup = opt.min_sup;
  flag = opt.flag;
  numBlks = opt.numBlks;
  sValue = opt.sValue;
  lazy = opt.lazy;
  algorithm = opt.algorithm;
  numSizes = opt.numSizes;
  numSamplesPerSz = opt.numSamplesPerSz;
  distanceType = opt.distanceType;
  aggFnType = opt.aggFnType;
}
