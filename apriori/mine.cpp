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
// create", "cannot write") in *what. flat: the model's itemsets from the
// pairs down when kept flat, else null.
bool WriteOutput(const char* path, const PrefixTree& tree,
                 const FlatModel* flat, const char** what) {
  auto write = [&](std::ostream& out) {
    if (flat != nullptr)
      WriteFrequentItemsets(tree, *flat, out);
    else
      WriteFrequentItemsets(tree, out);
  };
  // A device or a link already at the path is written in place: renaming
  // the scratch copy over it would replace the device node or the link.
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    std::ofstream direct(path, std::ios::trunc);
    *what = "cannot create";
    if (!direct) return false;
    write(direct);
    direct.close();
    *what = "cannot write";
    return static_cast<bool>(direct);
  }
  std::string tmp = std::string(path) + ".tmp";
  std::ofstream out(tmp, std::ios::trunc);
  // Named by the path the user gave, not by its scratch copy.
  *what = "cannot create";
  if (!out) return false;
  write(out);
  out.close();
  *what = "cannot write";
  if (!out || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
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
  if (isFlat)
    PrintModel(*T[2], flat, std::cout);
  else
    std::cout << *T[2];
  std::cout.flush();
  const char* what = "";
  const bool written =
      opt.output == nullptr ||
      WriteOutput(opt.output, *T[2], isFlat ? &flat : nullptr, &what);
  delete T[2];
  if (!written) error(false, argv[0], what, opt.output);
  return 0;
}

int main(int argc, char** argv) { return RunProgram(ProgramMain, argc, argv); }
