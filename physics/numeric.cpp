#include "physics/numeric.hpp"

namespace kolvark {

// The comparisons are written so that NaN fails every one of them; the bounds
// are exact powers of two, so no value near a limit is misjudged by rounding.
std::int32_t saturating_to_i32(double x) {
  if (x >= 2147483648.0) return INT32_MAX;
  if (x > -2147483649.0) return static_cast<std::int32_t>(x);
  if (x <= -2147483649.0) return INT32_MIN;
  return 0;  // NaN
}

std::int64_t saturating_to_i64(double x) {
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x >= -9223372036854775808.0) return static_cast<std::int64_t>(x);
  if (x < -9223372036854775808.0) return INT64_MIN;
  return 0;  // NaN
}

}  // namespace kolvark
