#include "physics/exact_fma.hpp"

#include <bit>
#include <cstdint>
#include <limits>

#include "physics/exact_fma_dispatch.hpp"

namespace kolvark {
namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t SIGN_BIT = 0x8000000000000000ull;

inline std::uint64_t to_bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

inline bool is_finite(double x) { return (to_bits(x) & 0x7ff0000000000000ull) != 0x7ff0000000000000ull; }

// s + e == a + b exactly (no overflow assumed).
inline void two_sum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// Veltkamp split: a == hi + lo, each half fits in 26 bits.
inline void split(double a, double& hi, double& lo) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  hi = t - (t - a);
  lo = a - hi;
}

// p + e == a * b exactly while neither the split nor the error term leaves
// the normal range (the caller checks the exponents).
inline void two_product(double a, double b, double& p, double& e) {
  p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// a + b rounded to odd: when the sum is inexact, the neighbour of the
// rounded sum whose last significand bit is 1. Rounding to odd first and to
// nearest afterwards equals one rounding to nearest whenever the first
// format has at least two more bits than the second.
inline double add_round_to_odd(double a, double b) {
  double s, e;
  two_sum(a, b, s, e);
  if (e != 0.0 && is_finite(s) && (to_bits(s) & 1) == 0) {
    const bool away = (e > 0.0) == (s > 0.0);
    return from_bits(away ? to_bits(s) + 1 : to_bits(s) - 1);
  }
  return s;
}

// Significand and exponent of a finite nonzero double: |x| == m * 2^e.
inline void decompose(double x, std::uint64_t& m, int& e) {
  const std::uint64_t b = to_bits(x);
  const int biased = static_cast<int>((b >> 52) & 0x7ff);
  m = b & 0x000fffffffffffffull;
  if (biased == 0) {
    e = -1074;
  } else {
    m |= 0x0010000000000000ull;
    e = biased - 1075;
  }
}

inline int msb_index(u128 v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  if (hi != 0) return 127 - std::countl_zero(hi);
  return 63 - std::countl_zero(static_cast<std::uint64_t>(v));
}

struct Format {
  int precision;   // significand bits, hidden bit included
  int min_lsb;     // exponent of the smallest subnormal
  int bias_shift;  // biased exponent = lsb exponent + bias_shift
  int max_biased;  // biased exponent of infinity
  int sign_shift;  // position of the sign bit
};
constexpr Format DOUBLE_FORMAT{53, -1074, 1075, 2047, 63};

// Rounds (-1)^negative * r * 2^e (r > 0) to nearest, ties to even, in the
// given format, subnormals and overflow included; returns the bits.
std::uint64_t round_to_format(bool negative, u128 r, int e, const Format& f) {
  const std::uint64_t sign = negative ? 1ull << f.sign_shift : 0;
  const int msb = msb_index(r);
  int lsb = msb + e - (f.precision - 1);
  if (lsb < f.min_lsb) lsb = f.min_lsb;
  const int drop = lsb - e;
  std::uint64_t mant;
  if (drop <= 0) {
    mant = static_cast<std::uint64_t>(r << -drop);
  } else if (drop >= 128) {
    return sign;  // below half the smallest subnormal: r < 2^127 <= 2^(drop-1)
  } else {
    mant = static_cast<std::uint64_t>(r >> drop);
    const u128 rem = r & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    if (rem > half || (rem == half && (mant & 1) != 0)) ++mant;
    if (mant == (1ull << f.precision)) {
      mant >>= 1;
      ++lsb;
    }
  }
  const std::uint64_t hidden = 1ull << (f.precision - 1);
  if (mant < hidden) return sign | mant;  // subnormal or zero, lsb == min_lsb
  const int biased = lsb + f.bias_shift;
  if (biased >= f.max_biased) return sign | (static_cast<std::uint64_t>(f.max_biased) << (f.precision - 1));
  return sign | (static_cast<std::uint64_t>(biased) << (f.precision - 1)) | (mant & (hidden - 1));
}

// a * b + c for finite nonzero a, b, c by exact integer arithmetic.
double fma_integer(double a, double b, double c) {
  std::uint64_t ma, mb, mc;
  int ea, eb, ec;
  decompose(a, ma, ea);
  decompose(b, mb, eb);
  decompose(c, mc, ec);
  // Both terms get their leading bit at position 125: two bits of headroom
  // for the carry, and at least 20 zero bits below the product's 106 bits,
  // so an alignment shift that loses bits leaves the sum's leading bit at
  // 124 or above and the sticky bit far below the rounding position.
  u128 p = u128{ma} * mb;
  int ep = ea + eb;
  const int sp = 125 - msb_index(p);
  p <<= sp;
  ep -= sp;
  u128 q = u128{mc};
  int eq = ec;
  const int sq = 125 - msb_index(q);
  q <<= sq;
  eq -= sq;
  const bool neg_p = ((to_bits(a) ^ to_bits(b)) & SIGN_BIT) != 0;
  const bool neg_q = (to_bits(c) & SIGN_BIT) != 0;
  u128 big = p, small = q;
  int e_big = ep, e_small = eq;
  bool neg = neg_p;
  if (eq > ep || (eq == ep && q > p)) {
    big = q;
    small = p;
    e_big = eq;
    e_small = ep;
    neg = neg_q;
  }
  const int d = e_big - e_small;
  if (d >= 127) {
    small = 1;  // sticky
  } else if (d > 0) {
    const bool lost = (small & ((u128{1} << d) - 1)) != 0;
    small = (small >> d) | (lost ? 1 : 0);
  }
  const u128 r = neg_p == neg_q ? big + small : big - small;
  if (r == 0) return 0.0;  // exact cancellation gives +0 when rounding to nearest
  return from_bits(round_to_format(neg, r, e_big, DOUBLE_FORMAT));
}

inline int biased_exponent(double x) { return static_cast<int>((to_bits(x) >> 52) & 0x7ff); }

#if KOLVARK_FMA_DISPATCH
KOLVARK_FMA_TARGET double hardware_fma(double a, double b, double c) { return HardwareFma::fma(a, b, c); }
KOLVARK_FMA_TARGET float hardware_fmaf(float a, float b, float c) { return __builtin_fmaf(a, b, c); }
#endif

}  // namespace

namespace {

bool processor_has_fma() {
#if KOLVARK_FMA_DISPATCH
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace

constinit ProcessorFeature HARDWARE_FMA(&processor_has_fma);

// Which NaN an operation returns (payload, sign) depends on the instruction
// and on the operand order a compiler picks, so NaN results are replaced by
// one canonical quiet NaN.
double exact_fma(double a, double b, double c) {
#if KOLVARK_FMA_DISPATCH
  const double r = hardware_fma_in_use() ? hardware_fma(a, b, c) : software_fma(a, b, c);
#else
  const double r = software_fma(a, b, c);
#endif
  return r == r ? r : std::numeric_limits<double>::quiet_NaN();
}

float exact_fmaf(float a, float b, float c) {
#if KOLVARK_FMA_DISPATCH
  const float r = hardware_fma_in_use() ? hardware_fmaf(a, b, c) : software_fmaf(a, b, c);
#else
  const float r = software_fmaf(a, b, c);
#endif
  return r == r ? r : std::numeric_limits<float>::quiet_NaN();
}

double software_fma(double a, double b, double c) {
  if (!is_finite(a) || !is_finite(b)) return a * b + c;  // the product is infinite or NaN
  if (!is_finite(c)) return c;                           // a finite product leaves an infinity or NaN as is
  if (a == 0.0 || b == 0.0) return a * b + c;            // exact product: one rounding only
  if (c == 0.0) return a * b;  // a nonzero product keeps its sign even when it underflows
  const int ba = biased_exponent(a);
  const int bb = biased_exponent(b);
  const int bc = biased_exponent(c);
  // Exponent window in which the split product is exact, no partial sum
  // overflows and the result cannot be subnormal: there the error-free
  // transformations with one rounding to odd give the correctly rounded sum.
  const int ep = ba + bb - 2046;
  if (ba > 63 && ba < 1983 && bb > 63 && bb < 1983 && ep > -900 && ep < 900 && bc < 2023) {
    double uh, ul, th, tl;
    two_product(a, b, uh, ul);
    two_sum(c, uh, th, tl);
    return th + add_round_to_odd(tl, ul);
  }
  return fma_integer(a, b, c);
}

float software_fmaf(float a, float b, float c) {
  // The product of two floats is exact in double, and a double carries more
  // than two bits beyond a float: rounding the exact sum to odd in double and
  // then to nearest in float is one correct rounding, subnormal floats and
  // float overflow included.
  const double p = static_cast<double>(a) * static_cast<double>(b);
  return static_cast<float>(add_round_to_odd(p, static_cast<double>(c)));
}

}  // namespace kolvark
