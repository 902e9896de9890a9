#include "physics/exact_fma.hpp"
#include "physics/exact_fma_dispatch.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kolvark {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// Same bits, or both NaN.
bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}
bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// exact_fma uses the processor's instruction where there is one; the
// software implementation must give the same bits everywhere, so every check
// runs on both.
struct DoubleImpl {
  const char* name;
  double (*f)(double, double, double);
};
const DoubleImpl DOUBLE_IMPLS[] = {{"exact_fma", exact_fma}, {"software_fma", software_fma}};
struct FloatImpl {
  const char* name;
  float (*f)(float, float, float);
};
const FloatImpl FLOAT_IMPLS[] = {{"exact_fmaf", exact_fmaf}, {"software_fmaf", software_fmaf}};

struct DoubleCase {
  double a, b, c, expected;
};

TEST(ExactFma, DoubleHardCases) {
  // Each case defeats a naive evaluation: rounding the product first, double
  // rounding at ties, subnormal and overflowing results, signed zeros, and
  // infinities that a rounded product would create.
  const DoubleCase cases[] = {
      {0x1.0000002p+0, 0x1.0000002p+0, -0x1p+0, 0x1.0000001p-26},                   // product's low bits survive
      {0x1.0000000000001p+0, 0x1.0000000000001p+0, 0x1p-53, 0x1.0000000000003p+0},  // tie broken by 2^-104
      {0x1.0000000000001p+0, 0x1.fffffffffffffp-1, -0x1p+0, 0x1.ffffffffffffep-54},
      {0x1.999999999999ap-4, 0x1.999999999999ap-4, -0x1.47ae147ae147cp-7, -0x1.eb851eb851eb8p-61},
      {0x1.5555555555555p-1, 0x1.8p+1, -0x1p+1, -0x1p-53},
      // c + rounded product is a tie that the product's error (-2^-110) must
      // break downward; a double sum of the two small error terms loses it.
      {0x1.0000000000001p-3, 0x1.ffffffffffffep-4, 0x1.f800000000003p-1, 0x1.0000000000001p+0},
      {-0x1.0000000000001p-3, 0x1.ffffffffffffep-4, -0x1.f800000000003p-1, -0x1.0000000000001p+0},
      {0x1.0000000000001p+500, 0x1.8p-1000, -0x1.8p-500, 0x1.8p-552},
      {0x1p-600, 0x1.8p-480, -0x0.0000000000001p-1022, -0x0.0000000000001p-1022},  // subnormal result
      {0x1p-537, 0x1.8p-537, 0x0.0000000000001p-1022, 0x0.0000000000002p-1022},    // subnormal tie to even
      {0x1.0000000000001p-537, 0x1.0000000000001p-537, 0.0, 0x0.0000000000001p-1022},
      {0x1.fffffffffffffp-540, 0x1p-535, -0x0.0000000000001p-1022, -0.0},  // underflow keeps the sign
      {0x0.0000000000001p-1022, 0x1.8p+0, 0.0, 0x0.0000000000002p-1022},
      {0x0.0000000000001p-1022, 0x1.4p+1, 0.0, 0x0.0000000000002p-1022},
      {0x1p-600, -0x1p-600, 0.0, -0.0},
      {DBL_MAX, 2.0, -DBL_MAX, DBL_MAX},  // the product alone would overflow
      {DBL_MAX, 0x1.0000000000001p+0, 0x1p+970, INF},
      {-0x1.fffffffffffffp+511, 0x1.fffffffffffffp+511, 0x1p+1023, -0x1.ffffffffffffcp+1022},
      {DBL_MAX, DBL_MAX, -INF, -INF},  // finite product plus infinity, not NaN
      {1.0, -0.0, 0.0, 0.0},
      {0.0, -1.0, -0.0, -0.0},
      {-1.0, 1.0, 1.0, 0.0},  // exact cancellation is +0
      {INF, 0.0, 1.0, std::nan("")},
      {INF, 1.0, -INF, std::nan("")},
      {1.0, 1.0, std::nan(""), std::nan("")},
      {INF, -2.0, 1.0, -INF},
  };
  for (const DoubleImpl& impl : DOUBLE_IMPLS) {
    for (const DoubleCase& c : cases) {
      const double r = impl.f(c.a, c.b, c.c);
      EXPECT_TRUE(same(r, c.expected)) << impl.name << ": " << std::hexfloat << c.a << " * " << c.b << " + " << c.c
                                       << " = " << r << ", expected " << c.expected;
    }
  }
}

struct FloatCase {
  float a, b, c, expected;
};

TEST(ExactFma, FloatHardCases) {
  const FloatCase cases[] = {
      // The exact product is a float tie; the addend breaks it, but a sum
      // rounded to double first would lose the addend and round to even.
      {0x1.001p+0f, 0x1.001p+0f, 0x1p-80f, 0x1.002002p+0f},
      {0x1.001p+0f, 0x1.001p+0f, -0x1p-80f, 0x1.002p+0f},
      {0x1.000002p+0f, 0x1.000002p+0f, 0x1p-24f, 0x1.000006p+0f},
      {0x1p-100f, 0x1.8p-49f, -0x1p-149f, 0.0f},  // subnormal tie to even
      {0x1.fffffep-75f, 0x1p-75f, 0x1p-149f, 0x1p-148f},
      {0x1.000002p-75f, 0x1.8p-75f, -0x1p-149f, -0.0f},
      {0x1p-75f, -0x1p-75f, 0.0f, -0.0f},
      {FLT_MAX, 2.0f, -FLT_MAX, FLT_MAX},
      {FLT_MAX, 0x1.000002p+0f, 0x1p+103f, INF_F},
      {FLT_MAX, FLT_MAX, -INF_F, -INF_F},
      {1.0f, -0.0f, 0.0f, 0.0f},
      {-0.0f, 1.0f, -0.0f, -0.0f},
      {INF_F, 0.0f, 1.0f, std::nanf("")},
  };
  for (const FloatImpl& impl : FLOAT_IMPLS) {
    for (const FloatCase& c : cases) {
      const float r = impl.f(c.a, c.b, c.c);
      EXPECT_TRUE(same(r, c.expected)) << impl.name << ": " << std::hexfloat << c.a << " * " << c.b << " + " << c.c
                                       << " = " << r << ", expected " << c.expected;
    }
  }
}

TEST(ExactFma, NaNResultsAreCanonical) {
  // Which NaN an instruction returns depends on operand order and payload;
  // the result must not, or two builds could disagree on a NaN's bits.
  const double payload = std::bit_cast<double>(0xfff4000000000123ull);
  const float payload_f = std::bit_cast<float>(0xffa00123u);
  const std::uint64_t canonical = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  const std::uint32_t canonical_f = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(exact_fma(payload, 1.0, 1.0)), canonical);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(exact_fma(1.0, 1.0, payload)), canonical);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(exact_fma(INF, 0.0, 1.0)), canonical);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(exact_fmaf(payload_f, 1.0f, 1.0f)), canonical_f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(exact_fmaf(INF_F, -INF_F, INF_F)), canonical_f);
}

#if defined(__linux__) && defined(__x86_64__)
// glibc's fma and fmaf are correctly rounded on x86-64 Linux, with or without
// the FMA instructions, so they serve as the reference there.

// Random operands from several families: arbitrary bit patterns (every
// exponent, subnormals, infinities, NaN), near-cancellation c ~ -a*b,
// products near the subnormal range and sums near overflow.
double random_double(std::mt19937_64& rng, int family, int which) {
  const std::uint64_t bits = rng();
  switch (family) {
    case 0: return std::bit_cast<double>(bits);
    case 1: {  // exponent within +-60 around 1
      const std::uint64_t e = 1023 - 60 + rng() % 121;
      return std::bit_cast<double>((bits & 0x800fffffffffffffull) | (e << 52));
    }
    case 2: {  // tiny: products and sums fall into the subnormal range
      const std::uint64_t e = which == 2 ? rng() % 60 : 1023 - 560 + rng() % 80;
      return std::bit_cast<double>((bits & 0x800fffffffffffffull) | (e << 52));
    }
    default: {  // huge
      const std::uint64_t e = which == 2 ? 2046 - rng() % 4 : 1023 + 500 + rng() % 30;
      return std::bit_cast<double>((bits & 0x800fffffffffffffull) | (e << 52));
    }
  }
}

TEST(ExactFma, DoubleMatchesReferenceOnRandomOperands) {
  std::mt19937_64 rng(20261217);
  int mismatches = 0;
  for (int i = 0; i < 4000000; ++i) {
    const int family = i % 4;
    const double a = random_double(rng, family, 0);
    const double b = random_double(rng, family, 1);
    double c = random_double(rng, family, 2);
    if (i % 3 == 0 && std::isfinite(a * b)) {
      // c cancels most of the product: perturb a*b by a few units.
      c = -std::bit_cast<double>(std::bit_cast<std::uint64_t>(a * b) + rng() % 16 - 8);
    }
    const double expected = std::fma(a, b, c);
    for (const DoubleImpl& impl : DOUBLE_IMPLS) {
      const double r = impl.f(a, b, c);
      if (!same(r, expected) && ++mismatches <= 10) {
        ADD_FAILURE() << impl.name << ": " << std::hexfloat << a << " * " << b << " + " << c << " = " << r
                      << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ExactFma, FloatMatchesReferenceOnRandomOperands) {
  std::mt19937_64 rng(7);
  int mismatches = 0;
  for (int i = 0; i < 4000000; ++i) {
    float a = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    float b = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    float c = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (i % 2 == 1) {
      // Moderate exponents, and c near -a*b so that the low product bits matter.
      const auto moderate = [&](float v, std::uint32_t spread) {
        const std::uint32_t e = 127 - spread / 2 + static_cast<std::uint32_t>(rng() % spread);
        return std::bit_cast<float>((std::bit_cast<std::uint32_t>(v) & 0x807fffffu) | (e << 23));
      };
      a = moderate(a, i % 4 == 1 ? 40 : 240);
      b = moderate(b, i % 4 == 1 ? 40 : 240);
      const double p = static_cast<double>(a) * static_cast<double>(b);
      c = -static_cast<float>(p * (1.0 + std::ldexp(static_cast<double>(rng() % 64) - 32.0, -30)));
    }
    const float expected = std::fmaf(a, b, c);
    for (const FloatImpl& impl : FLOAT_IMPLS) {
      const float r = impl.f(a, b, c);
      if (!same(r, expected) && ++mismatches <= 10) {
        ADD_FAILURE() << impl.name << ": " << std::hexfloat << a << " * " << b << " + " << c << " = " << r
                      << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
}  // namespace kolvark
