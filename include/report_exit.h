// How a program ends on a failure that library code handed back to it:
// standard output flushed, the message and a line end on standard error,
// exit status 1. Only programs' main functions call it; library code hands
// its failures back to its caller instead.
#ifndef REPORT_EXIT_H
#define REPORT_EXIT_H

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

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

// Runs a program's body; memory running out in the library ends the
// program with status 1: a GrowthFailure's line on standard output, any
// other exhaustion named on standard error.
inline int RunProgram(int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const GrowthFailure& failure) {
    std::cout << failure.what() << "\n";
    std::cout.flush();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::fprintf(stderr, "%s: out of memory\n", argv[0]);
  }
  return 1;
}

#endif  // REPORT_EXIT_H
