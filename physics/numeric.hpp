// Integer conversions and wrap-around arithmetic without undefined behaviour.
#pragma once

#include <cstdint>

namespace kolvark {

// Truncates toward zero, saturating at the type's range; NaN gives 0. The
// comparisons are written so that NaN fails each of them; the bounds are
// exact in double, so no value near a limit is misjudged.
constexpr std::int32_t saturating_to_i32(double x) {
  if (x >= 2147483648.0) return INT32_MAX;
  if (x > -2147483649.0) return static_cast<std::int32_t>(x);
  if (x <= -2147483649.0) return INT32_MIN;
  return 0;  // NaN
}
constexpr std::int64_t saturating_to_i64(double x) {
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x >= -9223372036854775808.0) return static_cast<std::int64_t>(x);
  if (x < -9223372036854775808.0) return INT64_MIN;
  return 0;  // NaN
}
constexpr std::uint64_t saturating_to_u64(double x) {
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  if (x > -1.0) return static_cast<std::uint64_t>(x);
  return 0;  // negative or NaN
}

// Two's-complement wrap-around on signed 32-bit values.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace kolvark
