// An output file a program writes whole or not at all (the check of the
// standard output is in report_exit.h).
#ifndef OUTPUT_FILE_H
#define OUTPUT_FILE_H

#include <fstream>
#include <string>

// The file at a path, through a stream, replaced as ReplacementPath and
// ReplaceByRename (fd_io.h) replace a file: written to a scratch copy
// beside it ("<path>.tmp") and renamed over it once whole and closed, so
// that a full disk or a crash leaves the old file (or none) rather than a
// cut one; written in place when a device or a link is already at the path
// (renaming over it would replace the device node or the link).
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Whether the path itself is written.
  bool Direct() const { return direct_; }
  // False when the file cannot be created.
  bool Open();
  std::ostream& Stream() { return out_; }
  // Closes the file and puts it in place; false when something could not
  // be written (the scratch copy is then removed and the path left as it
  // was).
  bool Finish();

 private:
  std::string path_;
  std::string written_;
  bool direct_ = false;
  bool finished_ = false;
  std::ofstream out_;
};

// Writes text to path through an OutputFile; false with "cannot write
// <path>" (or "cannot create <path>") in *error.
bool WriteOutputFile(const std::string& path, const std::string& text,
                     std::string* error);

#endif  // OUTPUT_FILE_H
