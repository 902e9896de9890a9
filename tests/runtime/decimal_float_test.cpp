#include "runtime/decimal_float.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace kolvark {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(DecimalFloat, AcceptedForms) {
  struct Case {
    const char* text;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {"0", 0x00000000},
      {"-0", 0x80000000},
      {"+0.000e99999999999999999999", 0x00000000},
      {"1", 0x3f800000},
      {"+1", 0x3f800000},
      {"007", 0x40e00000},
      {"5.", 0x40a00000},
      {".5", 0x3f000000},
      {"-.5e-3", 0xba03126f},
      {"1E+5", 0x47c35000},
      {"1e5", 0x47c35000},
      {"0.1", 0x3dcccccd},
      {"3.14159265358979323846", 0x40490fdb},
      // 2^24 + 1 lies halfway between two floats: ties go to the even one,
      // and any nonzero digit after it rounds up.
      {"16777217", 0x4b800000},
      {"16777219", 0x4b800002},
      {"16777217.000000000000000000000000000000001", 0x4b800001},
      {"3.4028235e38", 0x7f7fffff},
      {"3.4028235677973366e38", 0x7f7fffff},  // just below the rounding edge to infinity
      {"3.4028236e38", 0x7f800000},
      {"1e39", 0x7f800000},
      {"-1e99999999999999999999", 0xff800000},
      {"1.17549435e-38", 0x00800000},  // smallest normal
      {"1.4e-45", 0x00000001},         // smallest subnormal
      {"7.006492321624086e-46", 0x00000001},
      {"7.00649232162408e-46", 0x00000000},
      {"1e-46", 0x00000000},
      {"1e-99999999999999999999", 0x00000000},
      {"inf", 0x7f800000},
      {"-INFINITY", 0xff800000},
      {"+Inf", 0x7f800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<float> f = parse_decimal_f32(c.text);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(bits(*f), c.bits);
  }
  const std::optional<float> nan = parse_decimal_f32("nAn");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(DecimalFloat, RejectedForms) {
  const char* const cases[] = {
      "",      " 1",   "1 ",    "+",       "-",    ".",      "e5",  ".e5",          "1e",
      "1e+",   "1e-x", "1.2.3", "0x1p3",   "0X10", "1.5f",   "1,5", "--1",          "+-1",
      "1 2",   "inf5", "infin", "infinit", "nana", "nan(1)", "1d5", "\xef\xbc\x91",  // full-width 1
      "1_000", "\t2",  "2\n",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_decimal_f32(text).has_value()) << '"' << text << '"';
  }
}

// Rounding agrees with the standard library's correctly rounded conversion
// on random decimals and on exact midpoints between adjacent floats (and
// values a hair beside them), normal and subnormal.
TEST(DecimalFloat, RoundsLikeTheStandardConversion) {
  std::mt19937_64 rng(20261217);
  auto check = [](const std::string& text) {
    float expected = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(end, text.data() + text.size()) << text;
    if (error == std::errc::result_out_of_range) return;  // covered by the table above
    const std::optional<float> f = parse_decimal_f32(text);
    ASSERT_TRUE(f.has_value()) << text;
    ASSERT_EQ(bits(*f), bits(expected)) << text;
  };
  char buffer[400];
  for (int i = 0; i < 3000; ++i) {
    // Random digits and exponent across the whole float range.
    std::string text = std::to_string(rng() % 1000000000u);
    text += '.';
    text += std::to_string(rng());
    text += 'e';
    text += std::to_string(static_cast<int>(rng() % 86) - 50);
    check(text);

    // The exact midpoint above a random positive finite float.
    const std::uint32_t b = static_cast<std::uint32_t>(rng() % 0x7f7fffffu);
    const double low = static_cast<double>(std::bit_cast<float>(b));
    const double high = static_cast<double>(std::bit_cast<float>(b + 1));
    const double mid = low + (high - low) / 2;  // exact in double
    std::snprintf(buffer, sizeof buffer, "%.150e", mid);
    std::string exact = buffer;
    check(exact);
    // Strip the exponent, append a nonzero digit to the mantissa, put it back.
    const std::size_t e = exact.find('e');
    check(exact.substr(0, e) + "1" + exact.substr(e));
  }
}

}  // namespace
}  // namespace kolvark
