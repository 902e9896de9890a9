#include "runtime/decimal_float.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvark {

namespace {

// Unsigned integer of any size, little-endian 32-bit limbs, no leading zero
// limbs. Just enough arithmetic for exact decimal-to-binary rounding.
struct BigUint {
  std::vector<std::uint32_t> limbs;

  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }

  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t v = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }

  std::uint64_t bit_length() const {
    if (limbs.empty()) return 0;
    return 32 * (limbs.size() - 1) + static_cast<std::uint64_t>(std::bit_width(limbs.back()));
  }

  BigUint shifted_left(std::uint64_t bits) const {
    BigUint out;
    if (limbs.empty()) return out;
    const std::size_t whole = static_cast<std::size_t>(bits / 32);
    const unsigned part = static_cast<unsigned>(bits % 32);
    out.limbs.assign(whole, 0);
    std::uint32_t carry = 0;
    for (const std::uint32_t limb : limbs) {
      out.limbs.push_back(part == 0 ? limb : (limb << part) | carry);
      carry = part == 0 ? 0 : limb >> (32 - part);
    }
    if (carry != 0) out.limbs.push_back(carry);
    return out;
  }

  // Requires *this >= other.
  void subtract(const BigUint& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      std::int64_t v =
          std::int64_t{limbs[i]} - borrow - (i < other.limbs.size() ? std::int64_t{other.limbs[i]} : 0);
      borrow = v < 0 ? 1 : 0;
      if (v < 0) v += std::int64_t{1} << 32;
      limbs[i] = static_cast<std::uint32_t>(v);
    }
    trim();
  }
};

int compare(const BigUint& a, const BigUint& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (std::size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

BigUint power_of_ten(std::int64_t exponent) {
  BigUint p;
  p.limbs = {1};
  for (std::int64_t i = 0; i < exponent; ++i) p.multiply_add(10, 0);
  return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

constexpr std::uint32_t SIGN_BIT = 0x80000000u;
constexpr std::uint32_t INFINITY_BITS = 0x7f800000u;

// More significant digits than any float's halfway point needs (at most 112);
// digits beyond them only matter as "something nonzero follows".
constexpr std::size_t KEPT_DIGITS = 768;

// The float nearest to digits x 10^exponent, where `digits` has no leading
// zero and at least one digit. Ties go to the even significand.
std::uint32_t round_to_float_bits(std::string_view digits, std::int64_t exponent) {
  // Value range of digits x 10^exponent is [10^scientific, 10^(scientific+1)).
  const std::int64_t scientific = exponent + static_cast<std::int64_t>(digits.size()) - 1;
  if (scientific > 38) return INFINITY_BITS;  // >= 1e39, past the largest float
  if (scientific < -46) return 0;             // < 1e-46, below half of 2^-149

  BigUint numerator;
  numerator.limbs.reserve(KEPT_DIGITS / 9 + 2);
  const std::size_t kept = std::min(digits.size(), KEPT_DIGITS);
  for (std::size_t i = 0; i < kept; ++i) {
    numerator.multiply_add(10, static_cast<std::uint32_t>(digits[i] - '0'));
  }
  exponent += static_cast<std::int64_t>(digits.size() - kept);
  if (digits.size() > kept && digits.substr(kept).find_first_not_of('0') != std::string_view::npos) {
    // A trailing nonzero digit keeps the value strictly between the same two
    // neighbours as the full text.
    numerator.multiply_add(10, 1);
    exponent -= 1;
  }

  BigUint denominator;
  denominator.limbs = {1};
  if (exponent >= 0) {
    // At most 38 here: the range test above bounds it.
    for (std::int64_t e = 0; e < exponent; ++e) numerator.multiply_add(10, 0);
  } else {
    denominator = power_of_ten(-exponent);
  }

  // k = floor(log2(numerator / denominator)).
  std::int64_t k =
      static_cast<std::int64_t>(numerator.bit_length()) - static_cast<std::int64_t>(denominator.bit_length());
  {
    const bool below = k >= 0 ? compare(numerator, denominator.shifted_left(static_cast<std::uint64_t>(k))) < 0
                              : compare(numerator.shifted_left(static_cast<std::uint64_t>(-k)), denominator) < 0;
    if (below) k -= 1;
  }
  if (k > 127) return INFINITY_BITS;

  // q = floor(value x 2^shift) has 24 bits for a normal result and fewer
  // for a subnormal one, whose scale is fixed at 2^149.
  const bool subnormal = k < -126;
  const std::int64_t shift = subnormal ? 149 : 23 - k;
  BigUint remainder = shift > 0 ? numerator.shifted_left(static_cast<std::uint64_t>(shift)) : numerator;
  const BigUint divisor = shift < 0 ? denominator.shifted_left(static_cast<std::uint64_t>(-shift)) : denominator;
  std::uint32_t q = 0;
  for (int bit = 24; bit >= 0; --bit) {
    const BigUint step = divisor.shifted_left(static_cast<std::uint64_t>(bit));
    if (compare(remainder, step) >= 0) {
      remainder.subtract(step);
      q |= std::uint32_t{1} << bit;
    }
  }
  const int half = compare(remainder.shifted_left(1), divisor);
  if (half > 0 || (half == 0 && (q & 1u) != 0)) q += 1;

  // A significand that rounds up to 2^24 carries into the exponent field,
  // and a subnormal one that reaches 2^23 becomes the smallest normal.
  const std::uint64_t bits =
      subnormal ? q : (static_cast<std::uint64_t>(k + 127) << 23) + (q - (std::uint32_t{1} << 23));
  return bits >= INFINITY_BITS ? INFINITY_BITS : static_cast<std::uint32_t>(bits);
}

}  // namespace

std::optional<float> parse_decimal_f32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::uint32_t sign = negative ? SIGN_BIT : 0;
  const std::string_view rest = text.substr(i);
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
    return std::bit_cast<float>(sign | INFINITY_BITS);
  }
  if (equals_ignoring_case(rest, "nan")) {
    return std::bit_cast<float>(sign | 0x7fc00000u);
  }

  const std::size_t integer_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const std::string_view integer_digits = text.substr(integer_start, i - integer_start);
  std::string_view fraction_digits;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction_digits = text.substr(fraction_start, i - fraction_start);
  }
  if (integer_digits.empty() && fraction_digits.empty()) return std::nullopt;

  // The written exponent saturates far outside the float range, where the
  // result no longer depends on its exact value.
  constexpr std::int64_t EXPONENT_LIMIT = 1000000000;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), EXPONENT_LIMIT);
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  // digits x 10^exponent with the fraction folded into the exponent; leading
  // zeros do not change the value.
  std::string digits;
  digits.reserve(integer_digits.size() + fraction_digits.size());
  digits.append(integer_digits).append(fraction_digits);
  exponent -= static_cast<std::int64_t>(fraction_digits.size());
  const std::size_t first_nonzero = digits.find_first_not_of('0');
  if (first_nonzero == std::string::npos) return std::bit_cast<float>(sign);
  const std::uint32_t magnitude = round_to_float_bits(std::string_view(digits).substr(first_nonzero), exponent);
  return std::bit_cast<float>(sign | magnitude);
}

}  // namespace kolvark
