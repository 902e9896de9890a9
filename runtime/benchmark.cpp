#include "runtime/benchmark.hpp"

namespace kolvark {

// TODO: build the level, step it, and print the timing, contact, digest and
// profile lines once the level builders and the world step are in this build.
std::optional<std::string> run_benchmark(unsigned /*level*/) {
  return "The benchmark is not built into this build yet.";
}

}  // namespace kolvark
