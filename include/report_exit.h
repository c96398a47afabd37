// How a program ends on a failure that library code handed back to it:
// standard output flushed, the message and a line end on standard error,
// exit status 1. Only programs' main functions call it; library code hands
// its failures back to its caller instead.
#ifndef REPORT_EXIT_H
#define REPORT_EXIT_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

[[noreturn]] inline void ReportAndExit(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

// Memory that a growing structure needed and could not get. The library
// throws it where it used to end the process; what() is the line the
// programs print on standard output before they end with status 1.
class GrowthFailure : public std::bad_alloc {
 public:
  explicit GrowthFailure(const char* message) : message_(message) {}
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;  // a string literal
};

// Flushes and closes the standard output: false, with the message naming
// it and the reason in *error, when anything written to it was lost (a
// full disk, a closed pipe, a closed descriptor).
inline bool CloseStandardOutput(std::string* error) {
  std::cout.flush();
  const bool streamFailed = std::cout.fail();
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout) && !streamFailed;
  int reason = errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok) return true;
  *error = "cannot write the standard output";
  if (reason != 0) *error += std::string(": ") + std::strerror(reason);
  return false;
}

// Runs a program's body; memory running out in the library ends the
// program with status 1: a GrowthFailure's line on standard output, any
// other exhaustion named on standard error. A write to a closed pipe fails
// with an error instead of ending the program by SIGPIPE, and output that
// could not be written (a full disk, a closed pipe) ends it with the
// message and status 1 whatever the body returned.
inline int RunProgram(int (*body)(int, char**), int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  int status = 1;
  try {
    status = body(argc, argv);
  } catch (const GrowthFailure& failure) {
    std::cout << failure.what() << "\n";
    std::cout.flush();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::fprintf(stderr, "%s: out of memory\n", argv[0]);
  }
  std::string error;
  if (!CloseStandardOutput(&error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return status;
}

#endif  // REPORT_EXIT_H
