// ranktest's reading of a results file, through its own Run.
//
// Byte 0 sets numSamples (0 to 4), byte 1 sampleSz (1 to 4), byte 2 the
// option (1 or 2) and byte 3 the precision (0 to 7); the rest is the file.
// Option 1 must write the output exactly when it succeeds, one line per
// record.
#define main ranktest_main
#include "../tools/ranktest.cpp"
#undef main

#include "exit_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Options opts;
  opts.numSamples = data[0] % 5;
  opts.sampleSz = 1 + data[1] % 4;
  opts.option = 1 + data[2] % 2;
  opts.precision = data[3] % 8;
  opts.inputFile = fuzz::ScratchPath("ranktest", 0);
  opts.outputFile = fuzz::ScratchPath("ranktest", 1);
  fuzz::WriteBytes(opts.inputFile, data + 4, size - 4);
  unlink(opts.outputFile.c_str());
  const int status = Run(opts);
  if (status != 0 && status != 1) __builtin_trap();
  std::ifstream out(opts.outputFile);
  const bool written = static_cast<bool>(out);
  if (opts.option == 1 && written != (status == 0)) __builtin_trap();
  if (opts.option == 2 && written) __builtin_trap();
  if (written) {
    int lines = 0;
    std::string line;
    while (std::getline(out, line)) lines++;
    if (lines != opts.numSamples) __builtin_trap();
  }
  return 0;
}
