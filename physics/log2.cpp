#include <bit>
#include <cstdint>

#include "physics/det_math.hpp"
#include "physics/exact_fma.hpp"

// Single-precision base-2 logarithm: x = 2^k * z with z near 1, z = c * (1 + r)
// for one of 16 table points c, log2(x) = k + log2(c) + log2(1 + r) with a
// short polynomial in r, evaluated in double with fused steps through
// exact_fma.

namespace kolvark {
namespace {

struct LogEntry {
  double invc;
  double logc;
};

// (1/c, log2 c) for 16 subintervals of [0.7, 1.4).
constexpr LogEntry LOG2_TABLE[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2}, {0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2},
    {0x1.49539f0f010bp+0, -0x1.7418b0a1fb77bp-2},  {0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2},
    {0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2}, {0x1.25e227b0b8eap+0, -0x1.97c1d1b3b7afp-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3}, {0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4},
    {0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5}, {0x1p+0, 0x0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4},  {0x1.ca4b31f026aap-1, 0x1.476a9543891bap-3},
    {0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2},
    {0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2},  {0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2},
};

constexpr double A0 = -0x1.712b6f70a7e4dp-2;
constexpr double A1 = 0x1.ecabf496832ep-2;
constexpr double A2 = -0x1.715479ffae3dep-1;
constexpr double A3 = 0x1.715475f35c8b8p+0;

constexpr std::uint32_t ONE = 0x3f800000;
constexpr std::uint32_t OFF = 0x3f330000;  // start of the table's range, 0.69921875

}  // namespace

float log2_f32(float x) {
  std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
  if (ix == ONE) return 0.0f;
  if (ix - 0x00800000u >= 0x7f000000u) {
    // Zero, subnormal, negative, infinite or NaN.
    if (ix * 2 == 0) return -std::bit_cast<float>(0x7f800000u);
    if (ix == 0x7f800000u) return x;
    if ((ix & 0x80000000u) != 0 || ix * 2 >= 0xff000000u) return (x - x) / (x - x);
    // Subnormal: scale into the normal range and take 23 off the exponent.
    ix = std::bit_cast<std::uint32_t>(x * 0x1p23f) - (23u << 23);
  }
  const std::uint32_t tmp = ix - OFF;
  const std::uint32_t i = (tmp >> 19) & 15;
  const std::int32_t k = static_cast<std::int32_t>(tmp) >> 23;
  const double z = static_cast<double>(std::bit_cast<float>(ix - (tmp & 0xff800000u)));

  const LogEntry& e = LOG2_TABLE[i];
  const double r = exact_fma(z, e.invc, -1.0);
  const double y0 = e.logc + static_cast<double>(k);
  const double r2 = r * r;
  double y = exact_fma(r, A1, A2);
  const double p = exact_fma(r, A3, y0);
  y = exact_fma(r2, A0, y);
  return static_cast<float>(exact_fma(y, r2, p));
}

}  // namespace kolvark
