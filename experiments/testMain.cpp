#include "testMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

#include "apriori.h"
#include "minecmd.h"
#include "trans_utils.h"

// ---- the maintenance experiment --------------------------------------------

BlkSequence* ProcessFirstBlk(PrefixTree*& tree, const char* file,
                             int num_items, double min_sup, bool writeTIDLists,
                             int hash_h, int hash_a, int hash_b, bool isSample,
                             bool lazy) {
  int* pairCounts = nullptr;
  std::string error;
  tree = BuildModel(file, num_items, min_sup, hash_h, hash_a, hash_b, lazy,
                    &pairCounts, &error);
  if (tree == nullptr) ReportAndExit(error.c_str());
  BlkSequence* seq = new BlkSequence(writeTIDLists, pairCounts, num_items);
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

void InputParameters(int argc, char** argv, char* name, int& hash_h,
                     int& hash_a, int& hash_b, int& num_items, double& min_sup,
                     bool& flag, int& numBlks, int& sValue, bool& lazy,
                     ALGORITHM& algorithm, int& numSizes, int& numSamplesPerSz,
                     DISTANCE_TYPE& distanceType, AGGFN_TYPE& aggFnType) {
  const char* prog = argv[0];
  hash_h = 20;
  hash_a = 1;
  hash_b = 0;
  algorithm = MAINTENANCE;
  num_items = 0;
  min_sup = 0.0;
  numBlks = 0;
  if (argc > 1 && std::strcmp(argv[1], "-help") == 0) {
    std::cout << " usage error\n";
    std::cout.flush();
    std::exit(0);
  }
  if (argc <= 8) error(false, prog, "wrong number of arguments", "");
  for (int k = 1; k < argc; k++) {
    const char* arg = argv[k];
    const char option = arg[0] != '\0' ? arg[1] : '\0';
    if (std::strchr("abdfghiklmnswxz", option) == nullptr || option == '\0')
      error(false, prog, "unrecognized argument", arg);
    if (k + 1 >= argc) error(false, prog, "wrong number of arguments", "");
    const char* value = argv[++k];
    switch (option) {
      case 'a':
        hash_a = std::atoi(value);
        if (hash_a <= 0) error(false, prog, "hash_a must be greater than 0", "");
        break;
      case 'b':
        hash_b = std::atoi(value);
        if (hash_b < 0) error(false, prog, "hash_b must be at least 0", "");
        break;
      case 'd': {
        int d = std::atoi(value);
        algorithm = d == 0 ? MAINTENANCE
                  : d == 1 ? DEVIATIONS
                  : d == 2 ? BOOTSTRAP
                           : DEVNS_ACTUAL;
        break;
      }
      case 'f': {
        int f = std::atoi(value);
        if (f != 0 && f != 1) std::exit(1);
        distanceType = f == 0 ? ABSOLUTE : RELATIVE;
        break;
      }
      case 'g': {
        int g = std::atoi(value);
        if (g != 0 && g != 1) std::exit(1);
        aggFnType = g == 0 ? L1 : L_INF;
        break;
      }
      case 'h':
        hash_h = std::atoi(value);
        if (hash_h <= 0) error(false, prog, "hash_h must be greater than 0", "");
        break;
      case 'i':
        if (std::strlen(value) >= static_cast<size_t>(MAX_NAME_LENGTH))
          error(false, prog, "input name must be shorter than 200 characters:",
                value);
        std::strcpy(name, value);
        break;
      case 'k':
        numBlks = std::atoi(value);
        if (numBlks <= 0) error(false, prog, "numBlks must be greater than 0", "");
        break;
      case 'l':
        lazy = std::atoi(value) != 0;
        break;
      case 'm':
        min_sup = std::atof(value);
        if (!(min_sup > 0)) error(false, prog, "min_sup must be greater than 0", "");
        // A fraction above 1 selects nothing, and a huge one overflows the
        // threshold min_sup x numXacts.
        if (min_sup > 1) error(false, prog, "min_sup must be at most 1", "");
        break;
      case 'n':
        num_items = std::atoi(value);
        if (num_items <= 0)
          error(false, prog, "num_items must be greater than 0", "");
        break;
      case 's':
        sValue = std::atoi(value);
        break;
      case 'w': {
        int w = std::atoi(value);
        if (w < 0) error(false, prog, "flag must be 0 (False) or 1 (True)", "");
        flag = w != 0;
        break;
      }
      case 'x':
        numSizes = std::atoi(value);
        break;
      case 'z':
        numSamplesPerSz = std::atoi(value);
        break;
    }
  }
  if (num_items == 0)
    error(false, prog, "number of items (num_items) not specified", "");
  if (!(min_sup > 0))
    error(false, prog, "minimum support (min_sup) not specified", "");
}
