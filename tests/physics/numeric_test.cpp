/*
 * Pins the double-to-integer conversions and the wrapping 32-bit arithmetic at the edges of their
 * ranges, where a plain C++ cast or signed operation would be undefined behaviour.
 */
#include "physics/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kolvark {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(Numeric, SaturatingConversionsTruncateAndClamp) {
  struct Case {
    double x;
    std::int32_t to_i32;
    std::int64_t to_i64;
  };
  // NaN of either sign gives 0. The fraction is dropped toward zero, so -2147483648.9 lands
  // exactly on INT32_MIN, while 2147483648.0 clamps to INT32_MAX in 32 bits yet still fits in 64.
  const Case cases[] = {
      {std::nan(""), 0, 0},
      {-std::nan(""), 0, 0},
      {0.0, 0, 0},
      {-0.5, 0, 0},
      {1.9, 1, 1},
      {-1.9, -1, -1},
      {2147483647.0, INT32_MAX, 2147483647},
      {2147483647.9, INT32_MAX, 2147483647},
      {2147483648.0, INT32_MAX, 2147483648},
      {-2147483648.0, INT32_MIN, -2147483648LL},
      {-2147483648.9, INT32_MIN, -2147483648LL},
      {-2147483649.0, INT32_MIN, -2147483649LL},
      {9223372036854774784.0, INT32_MAX, 9223372036854774784LL},  // largest double below 2^63
      {9223372036854775808.0, INT32_MAX, INT64_MAX},
      {-9223372036854775808.0, INT32_MIN, INT64_MIN},
      {-1e300, INT32_MIN, INT64_MIN},
      {INF, INT32_MAX, INT64_MAX},
      {-INF, INT32_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_to_i32(c.x), c.to_i32) << c.x;
    EXPECT_EQ(saturating_to_i64(c.x), c.to_i64) << c.x;
  }
}

TEST(Numeric, WrappingArithmetic) {
  EXPECT_EQ(wrapping_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrapping_sub(INT32_MIN, 1), INT32_MAX);
  // The true difference is 161803398 + 2147483648 = 2309287046, above INT32_MAX; subtracting 2^32
  // gives -1985680250.
  EXPECT_EQ(wrapping_sub(161803398, INT32_MIN), -1985680250);
}

}  // namespace
}  // namespace kolvark
