/*
 * Open, the writes to Stream and one Finish run in that order; an object destroyed before Finish
 * drops its scratch copy, so an early return leaves a path not written directly as it was.
 */
#include "output_file.h"

#include <cstdio>

#include "fd_io.h"

OutputFile::OutputFile(const std::string& path)
    : path_(path), written_(ReplacementPath(path)) {
  direct_ = written_ == path_;
}

OutputFile::~OutputFile() {
  if (finished_ || !out_.is_open()) return;
  out_.close();
  if (!direct_) std::remove(written_.c_str());
}

bool OutputFile::Open() {
  out_.open(written_, std::ios::trunc);
  return static_cast<bool>(out_);
}

bool OutputFile::Finish() {
  finished_ = true;
  // A failed write leaves its mark on the stream, so the tests after closing cover earlier writes
  // too.
  out_.close();
  if (direct_) return static_cast<bool>(out_);
  if (!out_) {
    std::remove(written_.c_str());
    return false;
  }
  return ReplaceByRename(written_, path_);
}

bool WriteOutputFile(const std::string& path, const std::string& text,
                     std::string* error) {
  OutputFile file(path);
  if (!file.Open()) {
    *error = "cannot create " + path;
    return false;
  }
  file.Stream() << text;
  if (!file.Finish()) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}
