// Stopping the run when an internal invariant breaks.
//
// Such a failure means the program itself is wrong (a malformed mesh from a
// shape maker, an index out of range): there is nothing a caller could do,
// so the process ends at once with one line on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kolvark {

// Prints "internal error: <what>" on standard error and aborts.
[[noreturn]] inline void invariant_failure(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kolvark
