// xact's text converter (fromtext) on arbitrary text.
//
// Every line is first parsed on its own; a line that is refused ends the
// process in the tool (status 1), and then the whole command must be
// refused too (checked when the first line is the bad one). When every line parses, the command must succeed and write a
// transaction file that the file check accepts, with one transaction per
// line.
#define main xact_main
#include "../tools/xact.cpp"
#undef main

#include "exit_guard.h"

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
    refused = fuzz::RunGuarded([&] {
                ParseTextLine(line, end - start, in, lines, items);
              }) != -1;
    start = end;
  }

  // A command refused part-way leaks its streams (their buffers among them)
  // in this process; it is run only when it has written nothing yet.
  if (refused && lines > 1) {
    before.CloseNewDescriptors();
    return 0;
  }
  std::vector<std::string> args = {in, out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  const int status = fuzz::RunGuarded(
      [&] { FromText(static_cast<int>(argv.size()), argv.data()); });
  RemovePendingTemps();
  before.CloseNewDescriptors();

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
