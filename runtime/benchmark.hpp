// The headless benchmark: one level, a fixed number of steps, no window.
#pragma once

#include <optional>
#include <string>

namespace kolvark {

// Runs the benchmark on `level` (0 to 8) and prints its report lines.
// Returns a message when the benchmark cannot run.
std::optional<std::string> run_benchmark(unsigned level);

}  // namespace kolvark
