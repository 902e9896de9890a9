// Stopping the run when an internal invariant breaks: the one way every
// subsystem ends the process on a fault of the program itself.
//
// Such a failure means the program itself is wrong (a malformed mesh from a
// shape maker, an index out of range, a shader that does not compile): there
// is nothing a caller could do, so the process ends at once with one line on
// standard error (the text may carry a driver's log after it).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kolvark {

// Prints "internal error: <what>" on standard error and aborts.
[[noreturn]] inline void invariant_failure(std::string_view what) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kolvark
