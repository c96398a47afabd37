// streamminer for the crash tests: with STREAMMINER_KILL_AT=n in the
// environment it ends itself with SIGKILL at the n-th point where it changes
// a store's files (StoreHooks::changePoint); otherwise it is streamminer.
// Built only with the tests: the program streamminer holds no such point.
#include <csignal>
#include <cstdlib>

#include "report_exit.h"
#include "store.h"
#include "streamminer.h"

namespace {

int KillableMain(int argc, char** argv) {
  const char* at = std::getenv("STREAMMINER_KILL_AT");
  const long killAt = at != nullptr ? std::atol(at) : 0;
  long passed = 0;
  StoreHooks hooks;
  if (killAt > 0)
    hooks.changePoint = [&passed, killAt] {
      if (++passed == killAt) std::raise(SIGKILL);
    };
  return StreamminerMain(argc, argv, hooks);
}

}  // namespace

int main(int argc, char** argv) { return RunProgram(KillableMain, argc, argv); }
