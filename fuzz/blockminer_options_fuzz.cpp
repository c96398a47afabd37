// blockminer's option parser, InputParameters, on command lines cut from the
// input at NUL bytes (at most 24 arguments after the program name).
//
// The parser either ends the process (status 0 for "-help" first, else 1)
// or returns parameters that pass its own checks: positive num_items and
// min_sup, hash_h and hash_a above 0, hash_b at least 0, an input name that
// fits its 200-character buffer.
#include <cstring>
#include <string>
#include <vector>

#include "exit_guard.h"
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

  // As the entry point allocates it: a write past it is a heap overflow.
  static char* name = new char[MAX_NAME_LENGTH];
  name[0] = '\0';
  int h, a, b, numItems, numBlks, sValue = -1, numSizes = 1, perSize = 1;
  double minSup;
  bool flag = false, lazy = false;
  ALGORITHM algorithm = MAINTENANCE;
  DISTANCE_TYPE distance = ABSOLUTE;
  AGGFN_TYPE aggregation = L1;
  const int status = fuzz::RunGuarded([&] {
    InputParameters(static_cast<int>(args.size()), argv.data(), name, h, a, b,
                    numItems, minSup, flag, numBlks, sValue, lazy, algorithm,
                    numSizes, perSize, distance, aggregation);
  });
  if (status == 0) {
    if (args.size() < 2 || args[1] != "-help") __builtin_trap();
    return 0;
  }
  if (status != -1) {
    if (status != 1) __builtin_trap();
    return 0;
  }
  if (numItems <= 0 || !(minSup > 0) || h <= 0 || a <= 0 || b < 0)
    __builtin_trap();
  if (std::memchr(name, '\0', MAX_NAME_LENGTH) == nullptr) __builtin_trap();
  if (args.size() <= 8) __builtin_trap();
  return 0;
}
