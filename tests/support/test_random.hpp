// A small linear congruential generator for test inputs: the same sequence on
// every platform and compiler.
#pragma once

#include <cstdint>

namespace kolvark::test {

struct TestRandom {
  std::uint64_t state;
  explicit TestRandom(std::uint64_t seed) : state(seed) {}

  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Uniform in [lo, hi).
  float uniform(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next() & 0xffffffu) / 16777216.0f;
  }
};

}  // namespace kolvark::test
