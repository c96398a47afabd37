// Lets a fuzz target run code that ends the process on bad input.
//
// The xact program's converters report a bad input and call exit(1);
// libFuzzer would take any exit during a run for a crash. A target that
// includes this header is linked with
// -Wl,--wrap=exit, so the calls to exit made by the code under test land in
// __wrap_exit below: while a guarded call is running, the exit becomes a
// longjmp back to the guard, which records the status. Outside a guard the
// real exit runs. An abort, a sanitizer report or a signal is still a crash.
//
// The jump skips destructors, so the targets keep their streams and objects
// in static storage and the runs go with -detect_leaks=0 (the process would
// end at that point anyway).
#ifndef FUZZ_EXIT_GUARD_H
#define FUZZ_EXIT_GUARD_H

#include <csetjmp>
#include <cstdio>
#include <string>

#include "fuzz_util.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace fuzz {

inline jmp_buf gJump;
inline volatile bool gArmed = false;
inline volatile int gStatus = 0;

// Runs body(); returns -1 when it returned, else the status it exited with.
template <typename Body>
int RunGuarded(Body body) {
  if (setjmp(gJump) == 0) {
    gArmed = true;
    body();
    gArmed = false;
    return -1;
  }
  gArmed = false;
  std::fflush(stdout);
  std::fflush(stderr);
  return gStatus;
}

}  // namespace fuzz

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (fuzz::gArmed) {
    fuzz::gStatus = status;
    longjmp(fuzz::gJump, 1);
  }
  __real_exit(status);
}

#endif  // FUZZ_EXIT_GUARD_H
