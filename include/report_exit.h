// How a program ends on a failure that library code handed back to it:
// standard output flushed, the message and a line end on standard error,
// exit status 1. Only programs' main functions call it; library code hands
// its failures back to its caller instead.
#ifndef REPORT_EXIT_H
#define REPORT_EXIT_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ReportAndExit(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

#endif  // REPORT_EXIT_H
