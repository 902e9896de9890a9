// Prints a 64-bit digest of every maths function over a fixed set of
// inputs, so that builds on different platforms and compilers can be
// compared: equal digests mean equal bits.
//
//   math_digest [--software-fma]
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "physics/det_math.hpp"
#include "physics/exact_fma.hpp"
#include "physics/exact_fma_dispatch.hpp"
#include "physics/rng.hpp"

namespace {

// Running hash over the exact bits of the results. Each value goes in as eight bytes, lowest
// first, taken by shifting, so the byte order of the machine has no influence. The hash depends on
// the order of the calls, and it tells +0 from -0 and one NaN pattern from another.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  }
  // The widening cast selects the integer overload; a plain 32-bit value would be ambiguous
  // between the three.
  void add(float f) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f))); }
  void add(double d) { add(std::bit_cast<std::uint64_t>(d)); }
};

}  // namespace

int main(int argc, char** argv) {
  // Set before the first function is evaluated, so that the choice covers the whole run. Only the
  // first argument is looked at.
  if (argc > 1 && std::strcmp(argv[1], "--software-fma") == 0) kolvark::set_hardware_fma_allowed(false);
  using Unary = float (*)(float);
  const struct {
    const char* name;
    Unary f;
  } unary[] = {{"sin", kolvark::sin_f32},   {"cos", kolvark::cos_f32},   {"log2", kolvark::log2_f32},
               {"atan", kolvark::atan_f32}, {"asin", kolvark::asin_f32}, {"acos", kolvark::acos_f32},
               {"tan", kolvark::tan_f32}};
  Digest all;
  for (const auto& u : unary) {
    // A fresh digest per function lets a difference be traced to its own line. The 64-bit counter
    // can reach the 2^32 limit, which a 32-bit one would wrap past; each function gets 17,111,424
    // inputs.
    Digest d;
    // Every 251st bit pattern: all exponents, both signs, NaNs and infinities.
    for (std::uint64_t i = 0; i < (1ull << 32); i += 251)
      d.add(u.f(std::bit_cast<float>(static_cast<std::uint32_t>(i))));
    std::printf("%-6s %016llx\n", u.name, static_cast<unsigned long long>(d.h));
    // Takes in the finished digest, not the single results, so reordering the table changes the
    // total.
    all.add(d.h);
  }
  Digest a2, fma, fmaf;
  kolvark::SubtractiveRng rng(1);
  for (int i = 0; i < 4000000; ++i) {
    const auto b1 = static_cast<std::uint32_t>(rng.draw()) << 1 ^ static_cast<std::uint32_t>(rng.draw());
    const auto b2 = static_cast<std::uint32_t>(rng.draw()) << 1 ^ static_cast<std::uint32_t>(rng.draw());
    const auto b3 = static_cast<std::uint32_t>(rng.draw()) << 1 ^ static_cast<std::uint32_t>(rng.draw());
    const float x = std::bit_cast<float>(b1), y = std::bit_cast<float>(b2), z = std::bit_cast<float>(b3);
    a2.add(kolvark::atan2_f32(y, x));
    fmaf.add(kolvark::exact_fmaf(x, y, z));
    // Pairs the same three words into doubles, the first word supplying sign, exponent and upper
    // fraction bits: 0x3ff00000 followed by 0 gives 1.0.
    const double dx = std::bit_cast<double>(static_cast<std::uint64_t>(b1) << 32 | b2);
    const double dy = std::bit_cast<double>(static_cast<std::uint64_t>(b2) << 32 | b3);
    const double dz = std::bit_cast<double>(static_cast<std::uint64_t>(b3) << 32 | b1);
    fma.add(kolvark::exact_fma(dx, dy, dz));
  }
  std::printf("%-6s %016llx\n%-6s %016llx\n%-6s %016llx\n", "atan2", static_cast<unsigned long long>(a2.h), "fma",
              static_cast<unsigned long long>(fma.h), "fmaf", static_cast<unsigned long long>(fmaf.h));
  all.add(a2.h);
  all.add(fma.h);
  all.add(fmaf.h);
  std::printf("all    %016llx\n", static_cast<unsigned long long>(all.h));
  return 0;
}
