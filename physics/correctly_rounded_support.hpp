// Building blocks of the correctly rounded single-precision functions:
// double-double arithmetic for the exact fallback, and the tests that decide
// whether a double approximation rounds to the same float as the exact value.
//
// Each function first evaluates in double with a known relative error bound;
// only when a float rounding boundary lies within that bound (rarely: about
// one input in a few million) it re-evaluates in double-double, whose error
// (about 2^-100) is far below the distance of any float input's exact result
// from a rounding boundary.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kolvark::correctly_rounded {

// Unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
};

// Knuth's error-free sum.
inline DoubleDouble two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Error-free sum for |a| >= |b| (or a == 0).
inline DoubleDouble fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's error-free product; exact while the partial products stay in the
// normal range, which holds for every argument these functions pass.
inline DoubleDouble two_product(double a, double b) {
  const double ta = 134217729.0 * a;  // 2^27 + 1
  const double ah = ta - (ta - a);
  const double al = a - ah;
  const double tb = 134217729.0 * b;
  const double bh = tb - (tb - b);
  const double bl = b - bh;
  const double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DoubleDouble operator+(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = two_sum(a.hi, b.hi);
  const DoubleDouble t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

inline DoubleDouble operator-(DoubleDouble a) { return {-a.hi, -a.lo}; }
inline DoubleDouble operator-(DoubleDouble a, DoubleDouble b) { return a + -b; }

inline DoubleDouble operator*(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = two_product(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble operator/(DoubleDouble a, DoubleDouble b) {
  const double q1 = a.hi / b.hi;
  DoubleDouble r = a - b * DoubleDouble{q1, 0.0};
  const double q2 = r.hi / b.hi;
  r = r - b * DoubleDouble{q2, 0.0};
  const double q3 = r.hi / b.hi;
  return fast_two_sum(q1, q2) + DoubleDouble{q3, 0.0};
}

// Square root of a > 0 by one Newton correction of the double root.
inline DoubleDouble sqrt_dd(DoubleDouble a) {
  const double s = std::sqrt(a.hi);
  const DoubleDouble p = two_product(s, s);
  const double e = (((a.hi - p.hi) - p.lo) + a.lo) / (s + s);
  return fast_two_sum(s, e);
}

inline DoubleDouble dd(double x) { return {x, 0.0}; }

constexpr DoubleDouble PI{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr DoubleDouble HALF_PI{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// Relative error bound of the double-precision fast paths, with a wide margin
// over the analysed bound of a few units in the last place.
constexpr double FAST_PATH_ERROR = 0x1p-46;

// The float next to r toward +infinity (upward) or -infinity; r is not NaN.
inline float next_float(float r, bool upward) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(r);
  if ((b & 0x7fffffffu) == 0) return upward ? 0x1p-149f : -0x1p-149f;
  const bool away_from_zero = upward == ((b >> 31) == 0);
  return std::bit_cast<float>(away_from_zero ? b + 1 : b - 1);
}

// Whether some float rounding boundary (a midpoint between neighbouring
// floats) lies within v +- |v| * relative_error, that is whether v might
// round to another float than the exact value it approximates.
inline bool rounding_in_doubt(double v, double relative_error) {
  const double err = std::fabs(v) * relative_error;
  const float r = static_cast<float>(v);
  const double rd = static_cast<double>(r);
  if (std::isinf(rd)) return true;
  const double up = static_cast<double>(next_float(r, true));
  const double down = static_cast<double>(next_float(r, false));
  const double mid_up = (rd + up) * 0.5;
  const double mid_down = (rd + down) * 0.5;
  return v + err >= mid_up || v - err <= mid_down;
}

// The float nearest hi + lo. Only when hi itself is a midpoint between two
// floats can lo change the choice.
inline float round_to_float(DoubleDouble v) {
  const float r = static_cast<float>(v.hi);
  const double rd = static_cast<double>(r);
  if (rd == v.hi || v.lo == 0.0) return r;
  const float n = next_float(r, v.hi > rd);
  const double nd = static_cast<double>(n);
  if ((rd + nd) * 0.5 != v.hi) return r;
  return (v.lo > 0.0) == (nd > rd) ? n : r;
}

// The one NaN the correctly rounded functions return: which NaN an operation
// on NaN operands yields depends on the instruction and operand order.
inline float quiet_nan() { return std::numeric_limits<float>::quiet_NaN(); }

// atan(z) for 0 <= z <= 1 in double, relative error below 2^-50.
double atan_unit(double z);
// atan(z) for 0 <= z <= 1 in double-double, relative error about 2^-100.
DoubleDouble atan_unit_dd(DoubleDouble z);

// The double-double evaluations behind the fallbacks, for finite arguments
// inside the domain (the special values are settled before):
DoubleDouble atan_dd(double a);                                // atan(a), a >= 0
DoubleDouble atan2_dd(double ay, double ax, bool x_negative);  // atan2(ay, +-ax), ay, ax > 0
DoubleDouble asin_dd(double a);                                // asin(a), 0 < a < 1
DoubleDouble acos_dd(double a);                                // acos(a), -1 < a < 1
DoubleDouble tan_dd(float a);                                  // tan(a), a > 0

}  // namespace kolvark::correctly_rounded
