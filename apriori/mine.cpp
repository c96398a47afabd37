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

void WriteOutput(const char* prog, const char* path, const PrefixTree& tree) {
  // A device or a link already at the path is written in place: renaming
  // the scratch copy over it would replace the device node or the link.
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    std::ofstream direct(path, std::ios::trunc);
    if (!direct) error(false, prog, "cannot create", path);
    WriteFrequentItemsets(tree, direct);
    direct.close();
    if (!direct) error(false, prog, "cannot write", path);
    return;
  }
  std::string tmp = std::string(path) + ".tmp";
  std::ofstream out(tmp, std::ios::trunc);
  // Named by the path the user gave, not by its scratch copy.
  if (!out) error(false, prog, "cannot create", path);
  WriteFrequentItemsets(tree, out);
  out.close();
  if (!out || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    error(false, prog, "cannot write", path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  MineOptions opt;
  CommandLineStop stop;
  if (!ParseMineOptions(argc, argv, opt, stop))
    return ReportMineStop(argv[0], stop);
  std::string what, detail;
  if (!CheckInput(opt, &what, &detail))
    error(false, argv[0], what.c_str(), detail.c_str());
  char* name = new char[std::strlen(opt.input) + 1];
  std::strcpy(name, opt.input);
  PrefixTree* T[3] = {nullptr, nullptr, nullptr};
  VerticalForm vertical;
  std::string error;
  T[2] = driverApriori(name, opt.numItems, opt.minSupport, &vertical, &error);
  if (T[2] == nullptr) ReportAndExit(error.c_str());
  apriori(T, vertical);
  vertical.Clear();
  std::cout << *T[2];
  std::cout.flush();
  if (opt.output != nullptr) WriteOutput(argv[0], opt.output, *T[2]);
  delete T[2];
  return 0;
}
