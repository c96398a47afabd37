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
                             bool lazy, std::string* error) {
  PairCounts pairCounts;
  tree = BuildModel(file, num_items, min_sup, hash_h, hash_a, hash_b, lazy,
                    &pairCounts, error, &std::cout);
  if (tree == nullptr) return nullptr;
  BlkSequence* seq =
      new BlkSequence(writeTIDLists, std::move(pairCounts), num_items);
  seq->SetPairFiles(INSERTED_2ITS_FILE, TWO_ITS_FILE);
  seq->SetLog(&std::cout);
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

bool testBlkSequence(const char* name, int hash_h, int hash_a, int hash_b,
                     int num_items, double min_sup, bool writeTIDLists,
                     int numBlks, bool useSample, bool lazy,
                     std::string* error) {
  Timer timer("Time for assimilating the last block");
  char file[MAX_NAME_LENGTH];
  BlkSequence* seq = nullptr;
  PrefixTree* tree = nullptr;
  if (useSample) {
    std::snprintf(file, sizeof(file), "%s.sample", name);
    std::cout << MAX_NAME_LENGTH << " " << std::strlen(file);
    seq = ProcessFirstBlk(tree, file, num_items, min_sup, writeTIDLists,
                          hash_h, hash_a, hash_b, true, lazy, error);
    if (seq == nullptr) return false;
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
                            hash_h, hash_a, hash_b, false, lazy, error);
      if (seq == nullptr) return false;
    } else {
      ProcessNewBlk(file, seq, i == numBlks - 1 ? &timer : nullptr);
    }
    if (seq->Failed()) {
      *error = seq->Failure();
      delete seq;
      return false;
    }
  }
  std::cout << timer << "\n";
  // The printout ends with a line for each block held, the oldest first.
  for (TIDListColln* blk = seq != nullptr ? seq->FirstBlk() : nullptr;
       blk != nullptr; blk = blk->NextBlk())
    std::cout << "Space occupied by FancyTIDs for BlkNum " << blk->NumBlk()
              << " = " << 0 << "\n";
  delete seq;
  return true;
}

// ---- input files -----------------------------------------------------------

namespace {

bool CheckFile(const char* file, int num_items, CommandLineStop& stop) {
  // A directory opens and reads as empty, which the validation below would
  // call a cut-short record; say what it is instead.
  struct stat st;
  if (stat(file, &st) == 0 && !S_ISREG(st.st_mode))
    return stop.Refuse("not a regular transaction file:", file);
  char message[MAX_NAME_LENGTH + 256];
  if (ValidateXactFile(file, num_items, message, sizeof(message)) < 0)
    return stop.Refuse(message);
  return true;
}

// Without -i every file name would be the bare suffix ("/d.blk0" at the
// root of the file system, ".blk0" here).
bool RequireName(const char* name, CommandLineStop& stop) {
  if (name[0] == '\0') return stop.Refuse("input name (-i) not specified");
  return true;
}

// Forms "<name><suffix>" into file, refusing a name the buffer cannot hold.
bool FormName(char* file, const char* name, const char* format, int i,
              CommandLineStop& stop) {
  int n = std::snprintf(file, MAX_NAME_LENGTH, format, name, i);
  if (n < 0 || n >= MAX_NAME_LENGTH)
    return stop.Refuse("input file name too long:", name);
  return true;
}

// Forms and checks the files "<name><format with i>" for i in [0, n).
bool CheckFiles(const char* name, const char* format, int n, int num_items,
                CommandLineStop& stop) {
  char file[MAX_NAME_LENGTH];
  for (int i = 0; i < n; i++)
    if (!FormName(file, name, format, i, stop) ||
        !CheckFile(file, num_items, stop))
      return false;
  return true;
}

}  // namespace

bool CheckExperimentInputs(ALGORITHM algorithm, const char* name,
                           int num_items, int numBlks, bool useSample,
                           CommandLineStop& stop) {
  switch (algorithm) {
    case MAINTENANCE:
      if ((useSample || numBlks > 0) && !RequireName(name, stop)) return false;
      if (useSample && !CheckFiles(name, "%s.sample", 1, num_items, stop))
        return false;
      return CheckFiles(name, "%s.blk%d", numBlks, num_items, stop);
    case DEVIATIONS:
      return RequireName(name, stop) &&
             CheckFiles(name, "%s/d.blk%d", 1, num_items, stop);
    case DEVNS_ACTUAL:
      return RequireName(name, stop) &&
             CheckFiles(name, "%s/d.blk%d", 2, num_items, stop);
    default:
      return true;
  }
}

// ---- command line ----------------------------------------------------------

namespace {

// A value's refusal: the message alone, which the error routine follows
// with a blank and an empty detail.
bool Refuse(std::string* error, const char* message) {
  *error = message;
  return false;
}

// The options. Every number is read as atoi (or atof) reads it: its
// numeric prefix, 0 for none.
void DeclareBlockminerOptions(OptionParser* parser, BlockminerOptions* opt) {
  parser->SetStyle(OptionParser::Style::kSecondCharacter);
  parser->AddCustom('a', [opt](const char* value, std::string* error) {
    opt->hash_a = std::atoi(value);
    return opt->hash_a > 0 || Refuse(error, "hash_a must be greater than 0");
  });
  parser->AddCustom('b', [opt](const char* value, std::string* error) {
    opt->hash_b = std::atoi(value);
    return opt->hash_b >= 0 || Refuse(error, "hash_b must be at least 0");
  });
  // 0 maintenance, 1 deviations between samples, 2 nothing after the header
  // lines, anything else the deviation between two datasets.
  parser->AddCustom('d', [opt](const char* value, std::string*) {
    const int d = std::atoi(value);
    opt->algorithm = d == 0   ? MAINTENANCE
                     : d == 1 ? DEVIATIONS
                     : d == 2 ? BOOTSTRAP
                              : DEVNS_ACTUAL;
    return true;
  });
  // -f and -g take 0 or 1; any other value ends the run without a message.
  parser->AddCustom('f', [opt](const char* value, std::string* error) {
    const int f = std::atoi(value);
    if (f != 0 && f != 1) return Refuse(error, "");
    opt->distanceType = f == 0 ? ABSOLUTE : RELATIVE;
    return true;
  });
  parser->AddCustom('g', [opt](const char* value, std::string* error) {
    const int g = std::atoi(value);
    if (g != 0 && g != 1) return Refuse(error, "");
    opt->aggFnType = g == 0 ? L1 : L_INF;
    return true;
  });
  parser->AddCustom('h', [opt](const char* value, std::string* error) {
    opt->hash_h = std::atoi(value);
    return opt->hash_h > 0 || Refuse(error, "hash_h must be greater than 0");
  });
  // The name must fit the program's name buffers with their terminator.
  parser->AddText('i', &opt->name, MAX_NAME_LENGTH - 1,
                  "input name must be shorter than 200 characters");
  parser->AddCustom('k', [opt](const char* value, std::string* error) {
    opt->numBlks = std::atoi(value);
    return opt->numBlks > 0 || Refuse(error, "numBlks must be greater than 0");
  });
  parser->AddCustom('l', [opt](const char* value, std::string*) {
    opt->lazy = std::atoi(value) != 0;
    return true;
  });
  parser->AddCustom('m', [opt](const char* value, std::string* error) {
    opt->min_sup = std::atof(value);
    if (!(opt->min_sup > 0))
      return Refuse(error, "min_sup must be greater than 0");
    // A fraction above 1 selects nothing, and a huge one overflows the
    // threshold min_sup x numXacts.
    return opt->min_sup <= 1 || Refuse(error, "min_sup must be at most 1");
  });
  parser->AddCustom('n', [opt](const char* value, std::string* error) {
    opt->num_items = std::atoi(value);
    return opt->num_items > 0 ||
           Refuse(error, "num_items must be greater than 0");
  });
  parser->AddCustom('s', [opt](const char* value, std::string*) {
    opt->sValue = std::atoi(value);
    return true;
  });
  // Any value but a negative one; every value above 0 means true.
  parser->AddCustom('w', [opt](const char* value, std::string* error) {
    const int w = std::atoi(value);
    if (w < 0) return Refuse(error, "flag must be 0 (False) or 1 (True)");
    opt->flag = w != 0;
    return true;
  });
  parser->AddCustom('x', [opt](const char* value, std::string*) {
    opt->numSizes = std::atoi(value);
    return true;
  });
  parser->AddCustom('z', [opt](const char* value, std::string*) {
    opt->numSamplesPerSz = std::atoi(value);
    return true;
  });
}

}  // namespace

bool ParseBlockminerOptions(int argc, char** argv, BlockminerOptions& opt,
                            CommandLineStop& stop) {
  stop = CommandLineStop();
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    stop.help = true;
    return false;
  }
  const char* const wrongNumber = "wrong number of arguments";
  if (argc <= 8) return stop.Refuse(wrongNumber);
  OptionParser parser;
  DeclareBlockminerOptions(&parser, &opt);
  OptionParser::Refusal refusal;
  if (!parser.Parse(argc, argv, 1, &refusal)) {
    // An option without its value leaves the arguments one short.
    if (refusal.kind == OptionParser::Refusal::kMissingValue)
      return stop.Refuse(wrongNumber);
    return stop.Refuse(refusal);
  }
  opt.gotName = parser.Given('i');
  if (!parser.Given('n'))
    return stop.Refuse("number of items (num_items) not specified");
  if (!parser.Given('m'))
    return stop.Refuse("minimum support (min_sup) not specified");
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
