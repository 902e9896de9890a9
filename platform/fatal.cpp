// Stopping the run when an internal invariant is broken.
#include <cstdio>
#include <cstdlib>

#include "platform/native.hpp"

namespace kolvark::native {

void fatal(const std::string& what) {
  std::fprintf(stderr, "fatal: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kolvark::native
