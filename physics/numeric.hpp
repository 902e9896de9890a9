// Integer conversions and wrap-around arithmetic without undefined behaviour.
#pragma once

#include <cstdint>

namespace kolvark {

// Truncates toward zero, saturating at the type's range; NaN gives 0.
std::int32_t saturating_to_i32(double x);
std::int64_t saturating_to_i64(double x);

// Two's-complement wrap-around on signed 32-bit values.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace kolvark
