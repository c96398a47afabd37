// blockminer's option parser, ParseBlockminerOptions, on command lines cut
// from the input at NUL bytes (at most 24 arguments after the program name).
//
// The parser returns; it never ends the process (an exit here is a crash).
// A refusal is a request for help exactly when "-help" comes first; an
// accepted line has more than 8 arguments and parameters that pass the
// parser's own checks: positive num_items and min_sup, hash_h and hash_a
// above 0, hash_b at least 0, an input name that fits its 200-character
// buffer. InputParameters, given an accepted line, fills its parameters
// with the same values.
#include <cstring>
#include <string>
#include <vector>

#include "testMain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::string> args;
  args.assign(1, "blockminer");
  std::string current;
  for (size_t i = 0; i < size && args.size() <= 24; i++) {
    if (data[i] == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (args.size() <= 24) args.push_back(current);
  static std::vector<char*> argv;
  argv.clear();
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  BlockminerOptions opt;
  CommandLineStop stop;
  const bool helpFirst = args.size() >= 2 && args[1] == "-help";
  if (!ParseBlockminerOptions(argc, argv.data(), opt, stop)) {
    if (stop.help != helpFirst) __builtin_trap();
    return 0;
  }
  if (helpFirst) __builtin_trap();
  if (opt.num_items <= 0 || !(opt.min_sup > 0) || opt.hash_h <= 0 ||
      opt.hash_a <= 0 || opt.hash_b < 0)
    __builtin_trap();
  if (opt.name.size() >= static_cast<size_t>(MAX_NAME_LENGTH))
    __builtin_trap();
  if (args.size() <= 8) __builtin_trap();

  // As the entry point's caller allocates it: a write past it is a heap
  // overflow.
  static char* name = new char[MAX_NAME_LENGTH];
  name[0] = '\0';
  int h, a, b, numItems, numBlks, sValue = -1, numSizes = 1, perSize = 1;
  double minSup;
  bool flag = false, lazy = false;
  ALGORITHM algorithm = MAINTENANCE;
  DISTANCE_TYPE distance = ABSOLUTE;
  AGGFN_TYPE aggregation = L1;
  InputParameters(argc, argv.data(), name, h, a, b, numItems, minSup, flag,
                  numBlks, sValue, lazy, algorithm, numSizes, perSize,
                  distance, aggregation);
  if (opt.name != name || h != opt.hash_h || a != opt.hash_a ||
      b != opt.hash_b || numItems != opt.num_items || minSup != opt.min_sup ||
      flag != opt.flag || numBlks != opt.numBlks || sValue != opt.sValue ||
      lazy != opt.lazy || algorithm != opt.algorithm ||
      numSizes != opt.numSizes || perSize != opt.numSamplesPerSz ||
      distance != opt.distanceType || aggregation != opt.aggFnType)
    __builtin_trap();
  return 0;
}
