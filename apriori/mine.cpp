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
#include "model.h"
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
// scratch copy) in *what.
bool WriteOutput(const char* path, const MinedModel& model, const char** what) {
  OutputFile file(path);
  *what = "cannot create";
  if (!file.Open()) return false;
  model.WriteFrequent(file.Stream());
  *what = "cannot write";
  return file.Finish();
}

// The printout and the itemset file; for a model kept flat, where the file
// is not a device such as the standard output, in one walk. False with
// what failed in *what.
bool PrintAndWrite(const char* path, const MinedModel& model,
                   const char** what) {
  if (model.Flat() != nullptr) {
    OutputFile file(path);
    if (!file.Direct() && file.Open()) {
      model.Print(std::cout, &file.Stream());
      std::cout.flush();
      *what = "cannot write";
      return file.Finish();
    }
    if (!file.Direct()) {
      // A file that cannot be created leaves the printout.
      std::cout << model;
      std::cout.flush();
      *what = "cannot create";
      return false;
    }
  }
  // A device takes the printout whole, then the itemsets.
  std::cout << model;
  std::cout.flush();
  return WriteOutput(path, model, what);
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
  MineRequest request;
  request.path = opt.input;
  request.numItems = opt.numItems;
  request.minCount = opt.minSupport;
  request.growthLog = &std::cout;
  std::string failure;
  std::unique_ptr<MinedModel> model = MineModel(request, &failure);
  if (model == nullptr) ReportAndExit(failure.c_str());
  const char* what = "";
  bool written = true;
  if (opt.output != nullptr) {
    written = PrintAndWrite(opt.output, *model, &what);
  } else {
    std::cout << *model;
    std::cout.flush();
  }
  model.reset();
  if (!written) error(false, argv[0], what, opt.output);
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
