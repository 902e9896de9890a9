// Knuth's subtractive random generator (55-word table, modulus 2^31 - 1).
//
// Every random choice of the light frames, level builders and props comes
// from one of these with a fixed seed, so a scene is built identically on any
// thread. One generator per user, owned by value, never shared.
#pragma once

#include <cstdint>

namespace kolvark {

struct SubtractiveRng {
  std::int32_t seed_array[56];  // entry 0 is never used
  std::uint64_t inext;
  std::uint64_t inextp;

  explicit SubtractiveRng(std::int32_t seed);

  // The next raw draw in [0, 2^31 - 2].
  std::int32_t draw();
  // The next float in [0, 1); draws that would round to 1 are skipped.
  float next_unit();
};

}  // namespace kolvark
