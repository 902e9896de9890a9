#include <bit>
#include <cmath>
#include <cstdint>

#include "physics/correctly_rounded_support.hpp"
#include "physics/det_math.hpp"

// Correctly rounded arctangent family. Every function maps its argument to
// atan(z) with 0 <= z <= 1 and a few multiples of pi/4:
//   atan(z), z = t / 16 + u: atan(t/16) + atan((z - t/16) / (1 + z t/16)),
//   the second term a short odd series in |u'| <= 1/32;
//   atan2(y, x) from |y|/|x| or |x|/|y| and the quadrant;
//   asin(x) = atan(x / sqrt(1 - x^2)), acos(x) = 2 atan(sqrt((1 - x) / (1 + x))).

namespace kolvark {
namespace correctly_rounded {
namespace {

// atan(i/16), i = 0..16, as double-double.
constexpr DoubleDouble ATAN_SIXTEENTHS[17] = {
    {0x0.0p+0, 0x0.0p+0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// (-1)^k / (2k + 1), k = 0..12, as double-double.
constexpr DoubleDouble ATAN_SERIES[13] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {-0x1.5555555555555p-2, -0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.2492492492492p-3, -0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {-0x1.745d1745d1746p-4, 0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {-0x1.1111111111111p-4, -0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {-0x1.af286bca1af28p-5, -0x1.af286bca1af28p-59},
    {0x1.8618618618618p-5, 0x1.8618618618618p-59},
    {-0x1.642c8590b2164p-5, -0x1.642c8590b2164p-60},
    {0x1.47ae147ae147bp-5, -0x1.eb851eb851eb8p-61},
};

inline int sixteenth_index(double z) { return static_cast<int>(z * 16.0 + 0.5); }

inline float with_sign(float v, bool negative) { return negative ? -v : v; }

// The float nearest the value approximated by `fast`, settled by `exact`
// when the fast value is too close to a rounding boundary.
template <typename Exact>
inline float settle(double fast, Exact exact) {
  if (!rounding_in_doubt(fast, FAST_PATH_ERROR)) return static_cast<float>(fast);
  return round_to_float(exact());
}

// atan(z) for any z >= 0, in double.
inline double atan_positive(double z) {
  if (z <= 1.0) return atan_unit(z);
  return (HALF_PI.hi - atan_unit(1.0 / z)) + HALF_PI.lo;
}

inline DoubleDouble atan_positive_dd(DoubleDouble z) {
  if (z.hi <= 1.0) return atan_unit_dd(z);
  return HALF_PI - atan_unit_dd(dd(1.0) / z);
}

}  // namespace

double atan_unit(double z) {
  const int i = sixteenth_index(z);
  const double c = static_cast<double>(i) * 0.0625;
  // z - c is exact (Sterbenz) for i >= 1; |u| <= 1/32.
  const double u = (z - c) / (1.0 + z * c);
  const double u2 = u * u;
  const double series = u2 * (ATAN_SERIES[1].hi +
                              u2 * (ATAN_SERIES[2].hi +
                                    u2 * (ATAN_SERIES[3].hi + u2 * (ATAN_SERIES[4].hi + u2 * ATAN_SERIES[5].hi))));
  return ATAN_SIXTEENTHS[i].hi + (u + (u * series + ATAN_SIXTEENTHS[i].lo));
}

DoubleDouble atan_unit_dd(DoubleDouble z) {
  const int i = sixteenth_index(z.hi);
  const double c = static_cast<double>(i) * 0.0625;
  const DoubleDouble u = (z - dd(c)) / (dd(1.0) + z * dd(c));
  const DoubleDouble u2 = u * u;
  DoubleDouble p = ATAN_SERIES[12];
  for (int k = 11; k >= 0; --k) p = p * u2 + ATAN_SERIES[k];
  return ATAN_SIXTEENTHS[i] + p * u;
}

DoubleDouble atan_dd(double a) { return atan_positive_dd(dd(a)); }

DoubleDouble atan2_dd(double ay, double ax, bool x_negative) {
  DoubleDouble angle = ay <= ax ? atan_unit_dd(dd(ay) / dd(ax)) : HALF_PI - atan_unit_dd(dd(ax) / dd(ay));
  if (x_negative) angle = PI - angle;
  return angle;
}

DoubleDouble asin_dd(double a) {
  const DoubleDouble one_minus_square = two_sum(1.0, -(a * a));  // a*a is exact for a float a
  return atan_positive_dd(dd(a) / sqrt_dd(one_minus_square));
}

DoubleDouble acos_dd(double a) {
  const DoubleDouble half = atan_positive_dd(sqrt_dd(two_sum(1.0, -a) / two_sum(1.0, a)));
  return half + half;
}

}  // namespace correctly_rounded

using namespace correctly_rounded;

float atan_f32(float x) {
  if (std::isnan(x)) return quiet_nan();
  if (x == 0.0f) return x;
  const bool negative = std::signbit(x);
  const double a = std::fabs(static_cast<double>(x));
  if (std::isinf(a)) return with_sign(0x1.921fb6p+0f, negative);
  const float r = settle(atan_positive(a), [&] { return atan_dd(a); });
  return with_sign(r, negative);
}

float atan2_f32(float y, float x) {
  if (std::isnan(x) || std::isnan(y)) return quiet_nan();
  const bool negative = std::signbit(y);
  const bool x_negative = std::signbit(x);
  const double ay = std::fabs(static_cast<double>(y));
  const double ax = std::fabs(static_cast<double>(x));
  if (ay == 0.0) return with_sign(x_negative ? 0x1.921fb6p+1f : 0.0f, negative);
  if (ax == 0.0) return with_sign(0x1.921fb6p+0f, negative);
  if (std::isinf(ay)) {
    if (std::isinf(ax)) return with_sign(x_negative ? 0x1.2d97c8p+1f : 0x1.921fb6p-1f, negative);
    return with_sign(0x1.921fb6p+0f, negative);
  }
  if (std::isinf(ax)) return with_sign(x_negative ? 0x1.921fb6p+1f : 0.0f, negative);

  // angle = atan(ay / ax) in [0, pi/2], then pi - angle when x < 0.
  double fast;
  if (ay <= ax) {
    fast = atan_unit(ay / ax);
  } else {
    fast = (HALF_PI.hi - atan_unit(ax / ay)) + HALF_PI.lo;
  }
  if (x_negative) fast = (PI.hi - fast) + PI.lo;
  const float r = settle(fast, [&] { return atan2_dd(ay, ax, x_negative); });
  return with_sign(r, negative);
}

float asin_f32(float x) {
  if (std::isnan(x)) return quiet_nan();
  if (x == 0.0f) return x;
  const bool negative = std::signbit(x);
  const double a = std::fabs(static_cast<double>(x));
  if (a > 1.0) return quiet_nan();
  if (a == 1.0) return with_sign(0x1.921fb6p+0f, negative);
  // asin(a) = atan(a / sqrt((1 - a)(1 + a))).
  const double fast = atan_positive(a / std::sqrt((1.0 - a) * (1.0 + a)));
  const float r = settle(fast, [&] { return asin_dd(a); });
  return with_sign(r, negative);
}

float acos_f32(float x) {
  if (std::isnan(x)) return quiet_nan();
  const double a = static_cast<double>(x);
  if (std::fabs(a) > 1.0) return quiet_nan();
  if (a == 1.0) return 0.0f;
  if (a == -1.0) return 0x1.921fb6p+1f;
  // acos(a) = 2 atan(sqrt((1 - a) / (1 + a))).
  const double fast = 2.0 * atan_positive(std::sqrt((1.0 - a) / (1.0 + a)));
  return settle(fast, [&] { return acos_dd(a); });
}

}  // namespace kolvark
