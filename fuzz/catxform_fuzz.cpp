// catxform's reading of a categorical table, through its own Run.
//
// Byte 0 sets numAttrs (1 to 8), byte 1 numLines (1 to 16); the rest is the
// table. A run that succeeds must leave a transaction file of whole records
// (tid counting from 0, numAttrs - 1 strictly increasing items, -1); one that
// fails must leave none.
#include <sys/file.h>

#define main catxform_main
#include "../tools/catxform.cpp"
#undef main

#include "exit_guard.h"

namespace {

bool ValidOutput(const std::string& path, int numAttrs) {
  std::ifstream in(path, std::ios::binary);
  std::vector<int> rec(numAttrs + 2);
  const std::streamsize bytes = sizeof(int) * rec.size();
  for (int tid = 0;; tid++) {
    in.read(reinterpret_cast<char*>(rec.data()), bytes);
    if (in.gcount() == 0) return true;
    if (in.gcount() != bytes) return false;
    if (rec[0] != tid || rec[1] != numAttrs - 1 || rec.back() != -1)
      return false;
    for (int i = 3; i < numAttrs + 1; i++)
      if (rec[i] <= rec[i - 1]) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The mapping file has one fixed path; the tests that run catxform hold
  // this lock, so a fuzz run never overlaps them.
  int fd = open("/tmp/catxform_tests.lock", O_RDWR | O_CREAT, 0666);
  if (fd >= 0) flock(fd, LOCK_EX);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Options opts;
  opts.numAttrs = 1 + data[0] % 8;
  opts.numLines = 1 + data[1] % 16;
  opts.inFile = fuzz::ScratchPath("catxform", 0);
  opts.outFile = fuzz::ScratchPath("catxform", 1);
  fuzz::WriteBytes(opts.inFile, data + 2, size - 2);
  unlink(opts.outFile.c_str());
  const int status = Run(opts);
  struct stat st;
  const bool exists = stat(opts.outFile.c_str(), &st) == 0;
  if (status == 0 && (!exists || !ValidOutput(opts.outFile, opts.numAttrs)))
    __builtin_trap();
  if (status != 0 && exists) __builtin_trap();
  return 0;
}
