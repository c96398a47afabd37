// mine: the standalone level-wise miner. Reads a binary transaction file,
// mines every itemset whose count reaches an absolute threshold, prints the
// tree and optionally writes the frequent itemsets to a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>

#include "apriori.h"
#include "minecmd.h"
#include "output_file.h"
#include "report_exit.h"
#include "trans_utils.h"

namespace {

// Checks the input before anything is mined: false with the two parts of
// the error routine's line in *what and *detail.
bool CheckInput(const MineOptions& opt, std::string* what,
                std::string* detail) {
  char message[512];
  int numXacts = ValidateXactFile(opt.input, opt.numItems, message,
                                  sizeof(message));
  if (numXacts > 0) return true;
  *what = numXacts < 0 ? message : opt.input;
  *detail = numXacts < 0 ? "" : "holds no transaction";
  return false;
}

// Writes the frequent itemsets to path; false with what failed ("cannot
// create", "cannot write", named by the path the user gave, not by its
// scratch copy) in *what. flat: the model's itemsets from the pairs down
// when kept flat, else null.
bool WriteOutput(const char* path, const PrefixTree& tree,
                 const FlatModel* flat, const char** what) {
  OutputFile file(path);
  *what = "cannot create";
  if (!file.Open()) return false;
  if (flat != nullptr)
    WriteFrequentItemsets(tree, *flat, file.Stream());
  else
    WriteFrequentItemsets(tree, file.Stream());
  *what = "cannot write";
  return file.Finish();
}

// The printout and, when it goes to a file of its own, the itemset file
// of a model kept flat, in one walk; false with what failed in *what.
bool PrintAndWrite(const char* path, const PrefixTree& tree,
                   const FlatModel& flat, const char** what) {
  OutputFile file(path);
  if (file.Direct() || !file.Open()) {
    // A device such as the standard output takes the printout whole, then
    // the itemsets; a file that cannot be created leaves the printout.
    PrintModel(tree, flat, &std::cout, nullptr);
    std::cout.flush();
    if (!file.Direct()) {
      *what = "cannot create";
      return false;
    }
    return WriteOutput(path, tree, &flat, what);
  }
  PrintModel(tree, flat, &std::cout, &file.Stream());
  std::cout.flush();
  *what = "cannot write";
  return file.Finish();
}

}  // namespace

static int ProgramMain(int argc, char** argv) {
  MineOptions opt;
  CommandLineStop stop;
  if (!ParseMineOptions(argc, argv, opt, stop))
    return ReportMineStop(argv[0], stop);
  std::string refusal, detail;
  if (!CheckInput(opt, &refusal, &detail))
    error(false, argv[0], refusal.c_str(), detail.c_str());
  char* name = new char[std::strlen(opt.input) + 1];
  std::strcpy(name, opt.input);
  PrefixTree* T[3] = {nullptr, nullptr, nullptr};
  VerticalForm vertical;
  std::string failure;
  T[2] = driverApriori(name, opt.numItems, opt.minSupport, &vertical, &failure,
                       &std::cout);
  if (T[2] == nullptr) ReportAndExit(failure.c_str());
  // The model kept flat below the pairs when the depth-first search can
  // find it: nothing but the printout and the itemset file need it.
  FlatModel flat;
  const bool isFlat =
      FindModelFlat(T[2], vertical, nullptr, &flat) != kNotDepthFirst;
  if (!isFlat) apriori(T, vertical);
  vertical.Clear();
  const char* what = "";
  bool written = true;
  if (isFlat && opt.output != nullptr) {
    written = PrintAndWrite(opt.output, *T[2], flat, &what);
  } else {
    if (isFlat)
      PrintModel(*T[2], flat, &std::cout, nullptr);
    else
      std::cout << *T[2];
    std::cout.flush();
    if (opt.output != nullptr)
      written = WriteOutput(opt.output, *T[2], isFlat ? &flat : nullptr, &what);
  }
  delete T[2];
  if (!written) error(false, argv[0], what, opt.output);
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
