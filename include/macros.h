// The one assertion of the toolkit. A failed check writes
//   <source>:<line>: failed assertion `<expression>'
// on standard error and aborts. <source> is the module label given by the
// caller (for example "set/Set"), so reports stay stable when files move.
#ifndef MACROS_H
#define MACROS_H

#include <cstdio>
#include <cstdlib>

inline void AssertionFailed(const char* source, int line, const char* expr) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: failed assertion `%s'\n", source, line, expr);
  std::fflush(stderr);
  std::abort();
}

#define CHECK_AT(source, expr) \
  ((expr) ? (void)0 : AssertionFailed(source, __LINE__, #expr))

#endif  // MACROS_H
