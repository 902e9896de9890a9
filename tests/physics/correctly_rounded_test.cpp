/*
 * Compares the float arctangent, arcsine, arccosine, tangent and atan2 with MPFR and demands the
 * correctly rounded result bit for bit. The reference helpers compute the expected float through
 * mpfr_float, and same decides whether two results agree. Fixed special values come first, then
 * hard inputs and large random samples through the public functions. The double-double fallback is
 * then called directly, because ordinary inputs seldom reach it, and last come the two decisions
 * around it: whether a fast result is in doubt, and how a double-double is rounded to float.
 */
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "physics/correctly_rounded_support.hpp"
#include "physics/det_math.hpp"

namespace kolvark {
namespace {

using correctly_rounded::DoubleDouble;

constexpr float INF = std::numeric_limits<float>::infinity();
const float NAN_F = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
// Comparing bits keeps 0 and -0 apart, which == would not. Two NaNs count as equal whatever their
// bits.
bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// ---- MPFR references ------------------------------------------------------

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// Runs f at float precision with the float exponent range, so that the
// result is the correctly rounded float, subnormals included.
template <typename F>
float mpfr_float(F f) {
  // MPFR significands lie in [0.5, 1), so the exponents are one higher than in the usual float
  // notation: the smallest subnormal 2^-149 is 0.5 * 2^-148, and the largest float lies just below
  // 2^128.
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t r;
  mpfr_init2(r, 24);
  int t = f(r);
  // t tells which way f already rounded. Without it a subnormal result would be rounded twice and
  // could land on the wrong neighbour.
  t = mpfr_subnormalize(r, t, MPFR_RNDN);
  const float v = mpfr_get_flt(r, MPFR_RNDN);
  mpfr_clear(r);
  // The exponent range is MPFR state that outlives this call, so it is widened again for the
  // 250-bit work in relative_error.
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  return v;
}

float reference(MpfrUnary f, float x) {
  return mpfr_float([&](mpfr_ptr r) {
    mpfr_t a;
    // A precision of 24 bits holds any finite float exactly, so the only rounding is the one made
    // by f, whose direction is passed back to mpfr_float.
    mpfr_init2(a, 24);
    mpfr_set_flt(a, x, MPFR_RNDN);
    const int t = f(r, a, MPFR_RNDN);
    mpfr_clear(a);
    return t;
  });
}

float reference_atan2(float y, float x) {
  return mpfr_float([&](mpfr_ptr r) {
    mpfr_t a, b;
    mpfr_init2(a, 24);
    mpfr_init2(b, 24);
    // As in the C function, y comes before x.
    mpfr_set_flt(a, y, MPFR_RNDN);
    mpfr_set_flt(b, x, MPFR_RNDN);
    const int t = mpfr_atan2(r, a, b, MPFR_RNDN);
    mpfr_clear(a);
    mpfr_clear(b);
    return t;
  });
}

// Relative error of a double-double against f(x) computed with 250 bits.
double relative_error(DoubleDouble v, MpfrUnary f, double x) {
  mpfr_t a, exact, approx;
  // The typed null pointer marks the end of the variadic argument list, here and in mpfr_clears.
  mpfr_inits2(250, a, exact, approx, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, x, MPFR_RNDN);
  f(exact, a, MPFR_RNDN);
  mpfr_set_d(approx, v.hi, MPFR_RNDN);
  // Adding lo at 250 bits keeps the part that lies beyond the precision of hi, so the error of the
  // pair is measured and not that of hi alone.
  mpfr_add_d(approx, approx, v.lo, MPFR_RNDN);
  mpfr_sub(approx, approx, exact, MPFR_RNDN);
  // The exact value must not be zero, so callers leave out arguments where the function vanishes.
  mpfr_div(approx, approx, exact, MPFR_RNDN);
  const double e = std::fabs(mpfr_get_d(approx, MPFR_RNDN));
  mpfr_clears(a, exact, approx, static_cast<mpfr_ptr>(nullptr));
  return e;
}

struct Unary {
  const char* name;
  float (*mine)(float);
  MpfrUnary exact;
};
const Unary ATAN{"atan", atan_f32, mpfr_atan};
const Unary ASIN{"asin", asin_f32, mpfr_asin};
const Unary ACOS{"acos", acos_f32, mpfr_acos};
const Unary TAN{"tan", tan_f32, mpfr_tan};

// Compares f with MPFR on every x; reports the first few differences.
void expect_correctly_rounded(const Unary& f, const std::vector<float>& xs) {
  int mismatches = 0;
  for (float x : xs) {
    const float r = f.mine(x);
    const float expected = reference(f.exact, x);
    // The counter rises only on a mismatch, because && stops early. Reports end after ten, but the
    // final check still sees the full number.
    if (!same(r, expected) && ++mismatches <= 10) {
      ADD_FAILURE() << f.name << "(" << std::hexfloat << x << ") = " << r << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0) << f.name;
}

// Random floats: half arbitrary bit patterns, half with exponents in
// [2^-lo_exp, 2^hi_exp) where the function is busiest.
std::vector<float> random_floats(std::uint32_t seed, int count, int lo_exp, int hi_exp) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failing input
  // comes up again on the next run.
  std::mt19937 rng(seed);
  std::vector<float> xs;
  xs.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Left as it is for even i, this can be any float, including NaNs, infinities and subnormals.
    std::uint32_t b = rng();
    if (i % 2 == 1) {
      // Biased exponent from 127 - lo_exp to 126 + hi_exp. With 30 and 1 that is 97 to 127, so
      // magnitudes run from 2^-30 up to just under 2.
      const auto e = static_cast<std::uint32_t>(
          127 - lo_exp + static_cast<int>(rng() % static_cast<std::uint32_t>(lo_exp + hi_exp)));
      // The mask keeps the sign and the mantissa and clears the exponent for the new one.
      b = (b & 0x807fffffu) | (e << 23);
    }
    xs.push_back(from_bits(b));
  }
  return xs;
}

// ---- special values ---------------------------------------------------------

TEST(CorrectlyRounded, SpecialValues) {
  const float pi = from_bits(0x40490fdb);
  const float half_pi = 1.5707964f;
  const float quarter_pi = 0.78539819f;
  const float three_quarter_pi = 2.3561945f;
  struct Binary {
    float y, x, expected;
  };
  // With y zero, the sign of x chooses between 0 and pi, even when x is itself a zero, and the
  // sign of y carries over to the result. Extreme ratios are included too: 1e-45 over 3e38 is far
  // below the smallest subnormal and must give 0.
  const Binary atan2_cases[] = {
      {0.0f, 0.0f, 0.0f},
      {-0.0f, 0.0f, -0.0f},
      {0.0f, -0.0f, pi},
      {-0.0f, -0.0f, -pi},
      {0.0f, 3.0f, 0.0f},
      {-0.0f, 3.0f, -0.0f},
      {0.0f, -3.0f, pi},
      {-0.0f, -3.0f, -pi},
      {2.0f, 0.0f, half_pi},
      {-2.0f, -0.0f, -half_pi},
      {INF, INF, quarter_pi},
      {-INF, INF, -quarter_pi},
      {INF, -INF, three_quarter_pi},
      {-INF, -INF, -three_quarter_pi},
      {INF, 5.0f, half_pi},
      {-INF, -5.0f, -half_pi},
      {5.0f, INF, 0.0f},
      {-5.0f, INF, -0.0f},
      {5.0f, -INF, pi},
      {-5.0f, -INF, -pi},
      {NAN_F, 1.0f, NAN_F},
      {1.0f, NAN_F, NAN_F},
      {NAN_F, INF, NAN_F},
      {1e-45f, 3e38f, 0.0f},
      {-1e-45f, -3e38f, -pi},
      {3e38f, 1e-45f, half_pi},
      {1.0f, 1.0f, quarter_pi},
  };
  for (const Binary& c : atan2_cases) {
    const float r = atan2_f32(c.y, c.x);
    EXPECT_TRUE(same(r, c.expected)) << "atan2(" << c.y << ", " << c.x << ") = " << r << ", expected "
                                     << c.expected;
  }
  struct Single {
    const char* name;
    float (*f)(float);
    float x, expected;
  };
  // The arguments just past 1 check that the domain ends exactly there. The smallest subnormal
  // must come back unchanged from asin, atan and tan, and a negative zero must keep its sign.
  const Single cases[] = {
      {"acos", acos_f32, 1.0f, 0.0f},
      {"acos", acos_f32, -1.0f, pi},
      {"acos", acos_f32, 1.0000001f, NAN_F},
      {"acos", acos_f32, -INF, NAN_F},
      {"acos", acos_f32, NAN_F, NAN_F},
      {"acos", acos_f32, 0.0f, half_pi},
      {"acos", acos_f32, -0.0f, half_pi},
      {"asin", asin_f32, 0.0f, 0.0f},
      {"asin", asin_f32, -0.0f, -0.0f},
      {"asin", asin_f32, -1.0f, -half_pi},
      {"asin", asin_f32, 1.0000001f, NAN_F},
      {"asin", asin_f32, INF, NAN_F},
      {"asin", asin_f32, NAN_F, NAN_F},
      {"asin", asin_f32, -0x1p-149f, -0x1p-149f},
      {"atan", atan_f32, INF, half_pi},
      {"atan", atan_f32, -INF, -half_pi},
      {"atan", atan_f32, 0.0f, 0.0f},
      {"atan", atan_f32, -0.0f, -0.0f},
      {"atan", atan_f32, NAN_F, NAN_F},
      {"atan", atan_f32, 0x1p-149f, 0x1p-149f},
      {"atan", atan_f32, 3.4028235e38f, half_pi},
      {"tan", tan_f32, 0.0f, 0.0f},
      {"tan", tan_f32, -0.0f, -0.0f},
      {"tan", tan_f32, INF, NAN_F},
      {"tan", tan_f32, -INF, NAN_F},
      {"tan", tan_f32, NAN_F, NAN_F},
      {"tan", tan_f32, -0x1p-149f, -0x1p-149f},
  };
  for (const Single& c : cases) {
    const float r = c.f(c.x);
    EXPECT_TRUE(same(r, c.expected)) << c.name << "(" << c.x << ") = " << r << ", expected " << c.expected;
  }
  // Every NaN result is the one canonical quiet NaN, whatever NaN came in.
  const float payload = from_bits(0xffa00123u);
  for (float r : {atan_f32(payload), asin_f32(payload), acos_f32(payload), tan_f32(payload), tan_f32(-INF),
                  asin_f32(2.0f), acos_f32(-2.0f), atan2_f32(payload, 1.0f), atan2_f32(1.0f, payload)}) {
    // same would accept any NaN, so the bits are compared directly. The payload has its sign set
    // and extra mantissa bits, none of which may reach the result.
    EXPECT_EQ(bits(r), bits(NAN_F));
  }
}

// ---- agreement with MPFR ------------------------------------------------------

TEST(CorrectlyRounded, HardCasesAndPathBoundaries) {
  // Inputs whose exact results lie closest to a float rounding boundary
  // (found by the exhaustive checker), the floats nearest the multiples of
  // pi/2 that the tangent's reduction must resolve, and the neighbourhoods
  // of every switch of path: the table points i/16 of the arctangent, 1, pi/4.
  std::vector<float> xs = {0x1.1ad646p-4f,
                           0x1.f83792p-9f,
                           0x1.ac6ff4p-10f,
                           0x1.e00a3p+25f,
                           0x1.e00a2ep+25f,
                           0x1.6afe3ap+1f,
                           0x1.921fb6p+0f,
                           0x1.921fb6p+1f,
                           0x1.2d97c8p+2f,
                           0x1.5fdbbep+6f,
                           0x1.1cf09cp+86f,
                           0x1.b7a3f6p+105f,
                           0x1.87f8b2p+45f,
                           0x1.1d0cd6p+13f,
                           1.0f,
                           0.5f};
  for (int i = 1; i <= 16; ++i) xs.push_back(static_cast<float>(i) / 16.0f);
  xs.push_back(0x1.921fb4p-1f);
  // The count is taken before the loop because the loop appends to xs. Indexing is needed as well,
  // since growth would invalidate iterators.
  const std::size_t anchors = xs.size();
  for (std::size_t k = 0; k < anchors; ++k) {
    for (int d = -3; d <= 3; ++d) {
      // Adding to the bits of a positive float steps through its neighbours, and a negative d
      // wraps to a subtraction. From 1.0, 0x3f800000, one step down is 0x3f7fffff, or 1 - 2^-24.
      const float x = from_bits(bits(xs[k]) + static_cast<std::uint32_t>(d));
      xs.push_back(x);
      xs.push_back(-x);
    }
  }
  for (const Unary& f : {ATAN, ASIN, ACOS, TAN}) expect_correctly_rounded(f, xs);
}

TEST(CorrectlyRounded, AtanMatchesMpfr) { expect_correctly_rounded(ATAN, random_floats(1, 1000000, 30, 30)); }
// The upper exponent lets magnitudes reach just under 2, so arguments outside [-1, 1], which must
// give NaN, are sampled along with valid ones.
TEST(CorrectlyRounded, AsinMatchesMpfr) { expect_correctly_rounded(ASIN, random_floats(2, 1000000, 30, 1)); }
TEST(CorrectlyRounded, AcosMatchesMpfr) { expect_correctly_rounded(ACOS, random_floats(3, 1000000, 30, 1)); }
// Magnitudes up to 2^30 make the reduction remove very many multiples of pi/2.
TEST(CorrectlyRounded, TanMatchesMpfr) { expect_correctly_rounded(TAN, random_floats(4, 600000, 20, 30)); }

TEST(CorrectlyRounded, Atan2MatchesMpfr) {
  // Pairs of every relative size: equal exponents (angles near pi/4 and
  // 3pi/4), ratios spanning the whole float range, and both signs.
  std::mt19937 rng(5);
  int mismatches = 0;
  for (int i = 0; i < 1000000; ++i) {
    float y = from_bits(rng());
    float x = from_bits(rng());
    // Every third pair keeps its raw bits. In the others y has the exponent of x plus 0 or 1, or
    // plus 0 to 39; the largest is 149 + 39 = 188, so both stay finite.
    if (i % 3 != 0) {
      const int spread = i % 3 == 1 ? 2 : 40;
      const auto e = static_cast<std::uint32_t>(100 + static_cast<int>(rng() % 50));
      const auto ey = e + static_cast<std::uint32_t>(static_cast<int>(rng() % static_cast<std::uint32_t>(spread)));
      y = from_bits((bits(y) & 0x807fffffu) | (ey << 23));
      x = from_bits((bits(x) & 0x807fffffu) | (e << 23));
    }
    const float r = atan2_f32(y, x);
    const float expected = reference_atan2(y, x);
    if (!same(r, expected) && ++mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << "atan2(" << y << ", " << x << ") = " << r << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---- the exact fallback ---------------------------------------------------------

// The fallback runs only for inputs close to a rounding boundary, so random
// inputs rarely reach it: here it is evaluated on every input and must be
// both accurate to about 2^-100 and correctly rounded on its own.
TEST(CorrectlyRounded, FallbackIsAccurateEverywhere) {
  namespace cr = correctly_rounded;
  std::mt19937 rng(6);
  constexpr double TOLERANCE = 0x1p-98;
  int failures = 0;
  auto check = [&](const char* name, float x, DoubleDouble v, MpfrUnary f, float mine_rounded) {
    // The error bound and the rounding are both needed: a close approximation can still round to
    // the wrong side of a midpoint, and a correct float says little about the remaining bits.
    const double e = relative_error(v, f, static_cast<double>(x));
    const float expected = reference(f, x);
    if ((e > TOLERANCE || !same(mine_rounded, expected)) && ++failures <= 10) {
      ADD_FAILURE() << name << "(" << std::hexfloat << x << "): relative error " << e << ", rounded "
                    << mine_rounded << ", expected " << expected;
    }
  };
  for (int i = 0; i < 100000; ++i) {
    // An integer below 2^24 converts to float exactly, and scaling by a power of two adds no
    // error.
    const float unit = static_cast<float>(rng() % 0x1000000u) * 0x1p-24f;             // [0, 1)
    const float wide = from_bits((rng() & 0x7fffffu) | ((90u + rng() % 70u) << 23));  // 2^-37 .. 2^32
    // Zero is left out because asin(0) is 0 and the relative error would divide by it.
    if (unit > 0.0f) {
      const double a = static_cast<double>(unit);
      check("asin", unit, cr::asin_dd(a), mpfr_asin, cr::round_to_float(cr::asin_dd(a)));
      check("acos", unit, cr::acos_dd(a), mpfr_acos, cr::round_to_float(cr::acos_dd(a)));
      // Negative arguments are checked separately because their results lie between pi/2 and pi.
      check("acos", -unit, cr::acos_dd(-a), mpfr_acos, cr::round_to_float(cr::acos_dd(-a)));
    }
    const double w = static_cast<double>(wide);
    check("atan", wide, cr::atan_dd(w), mpfr_atan, cr::round_to_float(cr::atan_dd(w)));
    check("tan", wide, cr::tan_dd(wide), mpfr_tan, cr::round_to_float(cr::tan_dd(wide)));
  }
  // tan of the largest floats, reduced through the last words of 2/pi.
  for (int i = 0; i < 2000; ++i) {
    // Biased exponents 230 to 253 cover magnitudes from 2^103 to just under 2^127.
    const float huge = from_bits((rng() & 0x7fffffu) | ((230u + rng() % 24u) << 23));
    check("tan", huge, cr::tan_dd(huge), mpfr_tan, cr::round_to_float(cr::tan_dd(huge)));
  }
  EXPECT_EQ(failures, 0);
}

TEST(CorrectlyRounded, Atan2FallbackIsCorrectlyRounded) {
  namespace cr = correctly_rounded;
  std::mt19937 rng(8);
  int failures = 0;
  for (int i = 0; i < 100000; ++i) {
    const float y = from_bits((rng() & 0x7fffffu) | ((60u + rng() % 140u) << 23));
    const float x = from_bits((rng() & 0x7fffffu) | ((60u + rng() % 140u) << 23));
    const bool x_negative = (i & 1) != 0;
    // The fallback takes both magnitudes as positive and the sign of x as a flag, so the reference
    // must be given the negated x when the flag is set. Only the rounded result is checked here.
    const float r = cr::round_to_float(cr::atan2_dd(static_cast<double>(y), static_cast<double>(x), x_negative));
    const float expected = reference_atan2(y, x_negative ? -x : x);
    if (!same(r, expected) && ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << "atan2(" << y << ", " << (x_negative ? -x : x) << ") = " << r
                    << ", expected " << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---- the rounding decision --------------------------------------------------------

TEST(CorrectlyRounded, RoundingDecision) {
  namespace cr = correctly_rounded;
  struct Doubt {
    double v;
    bool in_doubt;
  };
  // A value is in doubt when a float midpoint lies within the error bound around it. Above 1 the
  // next float is 1 + 2^-23, so the midpoint is 1 + 2^-24; 2^-60 away from it is too close to call
  // and 2^-40 is far enough. Negative values follow the same rule.
  const Doubt doubts[] = {
      {1.0, false},                      // a float: far from both midpoints
      {1.0 + 0x1p-24, true},             // the midpoint above 1
      {1.0 - 0x1p-25, true},             // below 1 the spacing halves
      {1.0 - 0x1p-24, false},            // a float just below 1
      {1.0 + 0x1p-24 + 0x1p-60, true},   // within the error bound of the midpoint
      {1.0 + 0x1p-24 + 0x1p-40, false},  // outside it
      {0x1.8p-149, true},                // midpoint between subnormals
      {0x1p-150, true},                  // midpoint between zero and the smallest subnormal
      {0x1p-149, false},
      {-(1.0 + 0x1p-24), true},
      {0x1.fffffeffffffp+127, false},
  };
  for (const Doubt& d : doubts) {
    EXPECT_EQ(cr::rounding_in_doubt(d.v, cr::FAST_PATH_ERROR), d.in_doubt) << std::hexfloat << d.v;
  }
  struct Rounding {
    DoubleDouble v;
    float expected;
  };
  // Rounding hi alone would settle a midpoint by ties-to-even, so 1 + 2^-24 would always become 1.
  // A positive lo shows that the true value lies above the midpoint and must give 1 + 2^-23, while
  // a negative lo leaves 1.
  const Rounding roundings[] = {
      {{1.0 + 0x1p-24, 0x1p-80}, 1.0000001f},  // a midpoint hi: lo decides
      {{1.0 + 0x1p-24, -0x1p-80}, 1.0f},        {{1.0 - 0x1p-25, 0x1p-90}, 1.0f},
      {{1.0 - 0x1p-25, -0x1p-90}, 0.99999994f}, {{-1.0 - 0x1p-24, -0x1p-80}, -1.0000001f},
      {{0x1p-150, 0x1p-200}, 0x1p-149f},        {{0x1p-150, -0x1p-200}, 0.0f},
      {{1.0 + 0x1p-25, 0x1p-60}, 1.0f},  // not a midpoint: hi alone decides
  };
  for (const Rounding& r : roundings) {
    EXPECT_TRUE(same(cr::round_to_float(r.v), r.expected)) << std::hexfloat << r.v.hi << " + " << r.v.lo;
  }
}

}  // namespace
}  // namespace kolvark
