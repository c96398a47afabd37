// mine: the standalone level-wise miner. Reads a binary transaction file,
// mines every itemset whose count reaches an absolute threshold, prints the
// tree and optionally writes the frequent itemsets to a file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

#include "apriori.h"
#include "minecmd.h"
#include "trans_utils.h"

namespace {

struct MineOptions {
  const char* input = nullptr;
  const char* output = nullptr;
  int numItems = 0;
  int minSupport = 0;
  int setsPerLeaf = 20;
  int hashH = 20;
  int hashA = 1;
  int hashB = 0;
  bool gotN = false;
  bool gotM = false;
};

// Parses a whole decimal int; anything else is a command-line error.
int ParseInt(const char* prog, const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < -2147483647L ||
      v > 2147483647L) {
    std::string what = std::string("invalid number for ") + option + ":";
    error(true, prog, what.c_str(), text);
  }
  return static_cast<int>(v);
}

void PrintHelp(const char* prog) {
  usage(prog);
  std::cerr << "outfile \t- optional (-o): write every frequent itemset, one "
               "per line, as its items and its count in parentheses\n";
}

MineOptions ParseOptions(int argc, char** argv) {
  const char* prog = argv[0];
  MineOptions opt;
  if (argc == 2 && std::strcmp(argv[1], "-help") == 0) {
    PrintHelp(prog);
    std::exit(0);
  }
  for (int k = 1; k < argc; k += 2) {
    const char* flag = argv[k];
    if (flag[0] != '-' || flag[1] == '\0' || flag[2] != '\0')
      error(true, prog, "unrecognized argument", flag);
    if (k + 1 >= argc) error(true, prog, "missing value for option", flag);
    const char* value = argv[k + 1];
    switch (flag[1]) {
      case 'i': opt.input = value; break;
      case 'o': opt.output = value; break;
      case 'n': opt.numItems = ParseInt(prog, flag, value); opt.gotN = true; break;
      case 'm': opt.minSupport = ParseInt(prog, flag, value); opt.gotM = true; break;
      case 's': opt.setsPerLeaf = ParseInt(prog, flag, value); break;
      case 'h': opt.hashH = ParseInt(prog, flag, value); break;
      case 'a': opt.hashA = ParseInt(prog, flag, value); break;
      case 'b': opt.hashB = ParseInt(prog, flag, value); break;
      default: error(true, prog, "unrecognized argument", flag);
    }
  }
  if (opt.input == nullptr) error(true, prog, "missing required option", "-i");
  if (!opt.gotN) error(true, prog, "missing required option", "-n");
  if (!opt.gotM) error(true, prog, "missing required option", "-m");
  if (opt.numItems <= 0) error(true, prog, "num_items must be greater than 0", "");
  if (opt.minSupport <= 0) error(true, prog, "min_sup must be greater than 0", "");
  if (opt.hashH <= 0) error(true, prog, "hash_h must be greater than 0", "");
  if (opt.hashA <= 0) error(true, prog, "hash_a must be greater than 0", "");
  if (opt.hashB < 0) error(true, prog, "hash_b must be at least 0", "");
  return opt;
}

void CheckInput(const char* prog, const MineOptions& opt) {
  char message[512];
  int numXacts = ValidateXactFile(opt.input, opt.numItems, message,
                                  sizeof(message));
  if (numXacts < 0) error(false, prog, message, "");
  if (numXacts == 0) error(false, prog, opt.input, "holds no transaction");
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
  MineOptions opt = ParseOptions(argc, argv);
  CheckInput(argv[0], opt);
  char* name = new char[std::strlen(opt.input) + 1];
  std::strcpy(name, opt.input);
  PrefixTree* T[3] = {nullptr, nullptr, nullptr};
  VerticalForm vertical;
  T[2] = driverApriori(name, opt.numItems, opt.minSupport, &vertical);
  apriori(T, vertical);
  vertical.Clear();
  std::cout << *T[2];
  std::cout.flush();
  if (opt.output != nullptr) WriteOutput(argv[0], opt.output, *T[2]);
  delete T[2];
  return 0;
}
