// The headless benchmark: one level, a fixed number of steps, no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kolvark {

inline constexpr std::uint64_t BENCHMARK_FRAMES = 1800;

// Builds `level` (0 to 8) with its own camera, runs BENCHMARK_FRAMES ticks
// with no input while profiling, and prints the timing, contact-count and
// state-digest lines and the profile report on standard output. Returns the
// message when the report could not be written.
std::optional<std::string> run_benchmark(unsigned level);

}  // namespace kolvark
