/*
 * Fills a 55-word table from the seed, then makes each draw the difference of two entries and
 * stores it over the first, so the sequence follows from the seed alone.
 */
#include "physics/rng.hpp"

#include "physics/numeric.hpp"

namespace kolvark {
namespace {

constexpr std::int32_t MODULUS = 2147483647;  // 2^31 - 1
// The double nearest 1 / (2^31 - 1).
constexpr double INV_MODULUS = 0x1p-31 + 0x1p-62;
// Doubles at or above this would round to 1.0f.
constexpr double UNIT_LIMIT = 1.0 - 0x1p-25;

}  // namespace

SubtractiveRng::SubtractiveRng(std::int32_t seed) : seed_array{}, inext(0), inextp(21) {
  std::int32_t mj = wrapping_sub(161803398, seed);
  seed_array[55] = mj;
  std::int32_t mk = 1;
  for (int i = 1; i < 55; ++i) {
    // 21 and 55 share no factor, so i = 1 to 54 reaches each slot from 1 to 54 once: 21, 42, 8 and
    // so on.
    const int ii = (21 * i) % 55;
    seed_array[ii] = mk;
    mk = wrapping_sub(mj, mk);
    if (mk < 0) mk = wrapping_add(mk, MODULUS);
    mj = seed_array[ii];
  }
  for (int pass = 0; pass < 4; ++pass) {
    for (int i = 1; i < 56; ++i) {
      std::int32_t v = wrapping_sub(seed_array[i], seed_array[1 + (i + 30) % 55]);
      if (v < 0) v = wrapping_add(v, MODULUS);
      seed_array[i] = v;
    }
  }
}

std::int32_t SubtractiveRng::draw() {
  // Both cursors wrap from 55 to 1, which keeps them 21 slots apart around the table.
  if (++inext >= 56) inext = 1;
  if (++inextp >= 56) inextp = 1;
  std::int32_t v = wrapping_sub(seed_array[inext], seed_array[inextp]);
  if (v == MODULUS) v = MODULUS - 1;
  if (v < 0) v = wrapping_add(v, MODULUS);
  seed_array[inext] = v;
  return v;
}

float SubtractiveRng::next_unit() {
  for (;;) {
    const double u = static_cast<double>(draw()) * INV_MODULUS;
    // A rejected draw, such as 2^31 - 2, has still advanced the table.
    if (u < UNIT_LIMIT) return static_cast<float>(u);
  }
}

}  // namespace kolvark
