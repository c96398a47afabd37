// Running a program under mpiexec from a test.
#ifndef MPI_RUN_H
#define MPI_RUN_H

#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

// program over `ranks` ranks (--oversubscribe: more ranks than cores),
// started by mpiexec.
inline RunResult RunUnderMpi(const std::string& mpiexec, int ranks,
                             const std::string& program,
                             const std::vector<std::string>& args) {
  // Open MPI refuses root unless told; the sanitizer build would report
  // the MPI library's own allocations at exit.
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS",
         (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
         1);
  std::vector<std::string> all = {"--oversubscribe", "-np",
                                  std::to_string(ranks), program};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(mpiexec, all);
}

#endif  // MPI_RUN_H
