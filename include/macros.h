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

// Defined in builds with AddressSanitizer (GCC's and Clang's ways of
// saying so): pools and reused buffers hand out fresh allocations there,
// so that a view into a released block is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#endif  // MACROS_H
