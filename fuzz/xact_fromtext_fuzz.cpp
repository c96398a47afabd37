// xact's text converter (fromtext) on arbitrary text.
//
// Every line is first parsed on its own; a line that is refused fails in the
// tool (CommandFailed), and then the whole command must fail too and leave
// no output. When every line parses, the command must succeed and write a
// transaction file that the file check accepts, with one transaction per
// line. Nothing here may end the process, and the command leaves no
// descriptor open.
#define main xact_main
#include "../tools/xact.cpp"
#undef main

#include "fuzz_util.h"

namespace {

// Runs body(); -1 when it returned, 1 when it failed (CommandFailed).
template <typename Body>
int Run(Body body) {
  try {
    body();
    return -1;
  } catch (const CommandFailed&) {
    return 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = fuzz::ScratchPath("xact_fromtext", 0);
  const std::string out = fuzz::ScratchPath("xact_fromtext", 1);
  fuzz::WriteBytes(in, data, size);
  unlink(out.c_str());
  fuzz::OpenDescriptors before;

  // Lines as getline cuts them.
  static std::vector<int> items;
  long long lines = 0;
  bool refused = false;
  size_t start = 0;
  while (start < size && !refused) {
    size_t end = start;
    while (end < size && data[end] != '\n') end++;
    if (end < size) end++;
    lines++;
    const char* line = reinterpret_cast<const char*>(data) + start;
    refused = Run([&] {
                ParseTextLine(line, end - start, in, lines, items);
              }) != -1;
    start = end;
  }

  std::vector<std::string> args = {in, out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  const int status =
      Run([&] { FromText(static_cast<int>(argv.size()), argv.data()); });
  RemovePendingTemps();
  // The command closes what it opened, also when it fails.
  if (before.AnyNewOpen()) __builtin_trap();

  struct stat st;
  const bool exists = stat(out.c_str(), &st) == 0;
  if (refused) {
    if (status != 1 || exists) __builtin_trap();
    return 0;
  }
  if (status != -1 || !exists) __builtin_trap();
  if (ValidateXactFile(out.c_str(), 0, nullptr, 0) != lines) __builtin_trap();
  return 0;
}
