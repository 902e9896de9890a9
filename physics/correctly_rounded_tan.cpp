#include <bit>
#include <cmath>
#include <cstdint>

#include "physics/correctly_rounded_support.hpp"
#include "physics/det_math.hpp"

// Correctly rounded tangent: x = q * pi/2 + r with |r| <= pi/4 (an exact
// integer reduction against 224 bits of 2/pi, so even the floats closest to
// a multiple of pi/2 keep about 100 correct bits of r), then
// tan(x) = sin(r) / cos(r) for even q and -cos(r) / sin(r) for odd q, with
// the Taylor series of sine and cosine.

namespace kolvark {
namespace correctly_rounded {
namespace {

// Binary expansion of 2/pi, 32 bits per word, most significant first.
constexpr std::uint32_t TWO_OVER_PI[10] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599,
    0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0,
};
constexpr int WINDOW_WORDS = 7;

// 1/n!, n = 0..30, as double-double.
constexpr DoubleDouble INV_FACTORIAL[31] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107},
    {0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124},
    {0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd16540p-143},
    {0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {0x1.3932c5047d60ep-108, 0x1.832b7b530a627p-162},
};

// Floats below this (the float just under pi/4) need no reduction.
constexpr float QUARTER_PI_FLOAT_BELOW = 0x1.921fb4p-1f;

// Below this the fast path reduces with a three-part pi/2: n < 2^20, so n
// times each 30-bit part is exact and a - n*P1 is exact; the absolute error
// of r is below 2^-52 |r| + 2^-90.
constexpr float SHORT_REDUCTION_LIMIT = 0x1p20f;
constexpr double INV_HALF_PI = 0x1.45f306dc9c883p-1;
constexpr double HALF_PI_1 = 0x1.921fb54p+0;
constexpr double HALF_PI_2 = 0x1.10b46118p-30;
constexpr double HALF_PI_3 = 0x1.313198a2e037p-61;

struct Reduced {
  DoubleDouble r;
  std::uint32_t quadrant;  // q mod 4
};

// Reduces a finite a >= pi/4 (as a float) modulo pi/2 exactly enough:
// a = m * 2^e with a 24-bit m, so a * 2/pi = m * 2^e * sum(word_j * 2^(-32(j+1))).
// Words before j0 contribute multiples of 4 (whole turns) and are skipped;
// the next 7 words leave a truncation error below 2^-167 quarter turns.
Reduced reduce_quarter_turns(float a) {
  const std::uint32_t ia = std::bit_cast<std::uint32_t>(a);
  const int e = static_cast<int>(ia >> 23) - 150;
  const std::uint64_t m = (ia & 0x7fffffu) | 0x800000u;
  const int j0 = e < 2 ? 0 : (e - 2) / 32;

  // limbs: m times the window, little-endian 32-bit limbs (at most 248 bits).
  std::uint32_t limbs[WINDOW_WORDS + 1];
  std::uint64_t carry = 0;
  for (int k = 0; k < WINDOW_WORDS; ++k) {
    const std::uint64_t t = m * TWO_OVER_PI[j0 + WINDOW_WORDS - 1 - k] + carry;
    limbs[k] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  limbs[WINDOW_WORDS] = static_cast<std::uint32_t>(carry);

  // The binary point lies above bit `point` - 1 of the limbs.
  const int point = 32 * (j0 + WINDOW_WORDS) - e;
  auto bit = [&](int i) { return (limbs[i / 32] >> (i % 32)) & 1u; };
  std::uint32_t quadrant = bit(point) | (bit(point + 1) << 1);
  // Keep the fraction only.
  for (int k = 0; k <= WINDOW_WORDS; ++k) {
    const int lo = 32 * k;
    if (lo >= point) {
      limbs[k] = 0;
    } else if (lo + 32 > point) {
      limbs[k] &= (1u << (point - lo)) - 1u;
    }
  }
  // Round to the nearest quarter turn: a fraction of one half or more
  // becomes the negative remainder 1 - fraction.
  bool negative = false;
  if (bit(point - 1) != 0) {
    negative = true;
    quadrant = (quadrant + 1) & 3;
    std::uint64_t borrow = 0;
    for (int k = 0; k <= WINDOW_WORDS; ++k) {
      const std::uint64_t t = 0 - static_cast<std::uint64_t>(limbs[k]) - borrow;
      limbs[k] = static_cast<std::uint32_t>(t);
      borrow = (t >> 32) != 0 ? 1 : 0;
    }
    for (int k = 0; k <= WINDOW_WORDS; ++k) {
      const int lo = 32 * k;
      if (lo >= point) {
        limbs[k] = 0;
      } else if (lo + 32 > point) {
        limbs[k] &= (1u << (point - lo)) - 1u;
      }
    }
  }
  // Each limb times its power of two (2^-248 .. 2^0, normal doubles) is exact.
  DoubleDouble f{};
  for (int k = WINDOW_WORDS; k >= 0; --k) {
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + 32 * k - point) << 52);
    f = f + dd(static_cast<double>(limbs[k]) * scale);
  }
  DoubleDouble r = f * HALF_PI;
  if (negative) r = -r;
  return {r, quadrant};
}

// (-1)^(n/2) / n!: the coefficient of r^n in the sine (n odd) or cosine (n even) series.
inline DoubleDouble taylor_coefficient(int n) {
  return ((n >> 1) & 1) != 0 ? -INV_FACTORIAL[n] : INV_FACTORIAL[n];
}

// Sine and cosine of |r| <= pi/4 by Taylor series through r^17 and r^18:
// the first omitted terms are below 2^-60 relative.
inline void sin_cos_fast(double r, double& s, double& c) {
  const double r2 = r * r;
  double ps = taylor_coefficient(17).hi;
  for (int n = 15; n >= 1; n -= 2) ps = ps * r2 + taylor_coefficient(n).hi;
  double pc = taylor_coefficient(18).hi;
  for (int n = 16; n >= 0; n -= 2) pc = pc * r2 + taylor_coefficient(n).hi;
  s = ps * r;
  c = pc;
}

// The same through r^29 and r^30 in double-double: omitted terms below 2^-113.
inline void sin_cos_dd(DoubleDouble r, DoubleDouble& s, DoubleDouble& c) {
  const DoubleDouble r2 = r * r;
  DoubleDouble ps = taylor_coefficient(29);
  for (int n = 27; n >= 1; n -= 2) ps = ps * r2 + taylor_coefficient(n);
  DoubleDouble pc = taylor_coefficient(30);
  for (int n = 28; n >= 0; n -= 2) pc = pc * r2 + taylor_coefficient(n);
  s = ps * r;
  c = pc;
}

inline Reduced reduce(float a) {
  if (a < QUARTER_PI_FLOAT_BELOW) return {dd(static_cast<double>(a)), 0};
  return reduce_quarter_turns(a);
}

inline DoubleDouble tan_of_reduced_dd(const Reduced& red) {
  DoubleDouble s, c;
  sin_cos_dd(red.r, s, c);
  return (red.quadrant & 1) != 0 ? -(c / s) : s / c;
}

}  // namespace

DoubleDouble tan_dd(float a) { return tan_of_reduced_dd(reduce(a)); }

}  // namespace correctly_rounded

using namespace correctly_rounded;

float tan_f32(float x) {
  if (!std::isfinite(x)) return quiet_nan();
  if (x == 0.0f) return x;
  const bool negative = std::signbit(x);
  const float a = std::fabs(x);
  double r;
  std::uint32_t quadrant;
  double relative_error = FAST_PATH_ERROR;
  if (a < QUARTER_PI_FLOAT_BELOW) {
    r = static_cast<double>(a);
    quadrant = 0;
  } else if (a < SHORT_REDUCTION_LIMIT) {
    const double ad = static_cast<double>(a);
    const auto n = static_cast<std::int32_t>(ad * INV_HALF_PI + 0.5);
    const double nd = static_cast<double>(n);
    r = ((ad - nd * HALF_PI_1) - nd * HALF_PI_2) - nd * HALF_PI_3;
    quadrant = static_cast<std::uint32_t>(n) & 3;
    // The reduction's absolute error weighs more as r nears a multiple of
    // pi/2; tan's relative error is at most pi/2 times r's.
    relative_error += 0x1p-87 / std::fabs(r);
  } else {
    const Reduced red = reduce_quarter_turns(a);
    r = red.r.hi;
    quadrant = red.quadrant;
  }
  double s, c;
  sin_cos_fast(r, s, c);
  const double fast = (quadrant & 1) != 0 ? -c / s : s / c;
  const float result = rounding_in_doubt(fast, relative_error) ? round_to_float(tan_dd(a))
                                                               : static_cast<float>(fast);
  return negative ? -result : result;
}

}  // namespace kolvark
