// Decimal text to the nearest 32-bit float, independent of the C library's
// locale and of its extensions (hexadecimal floats, "nan(...)").
#pragma once

#include <optional>
#include <string_view>

namespace kolvark {

// Parses the whole of `text` as an optional sign followed by either
//   digits [ "." digits ] [ exponent ],  or  "." digits [ exponent ]
// (at least one digit; exponent = "e" or "E", optional sign, digits), or one
// of the words inf, infinity, nan in any letter case. The result is the
// nearest float, ties to even; magnitudes beyond the float range give
// infinity, those below half the smallest subnormal give zero. Anything else,
// white space included, gives no value.
std::optional<float> parse_decimal_f32(std::string_view text);

}  // namespace kolvark
