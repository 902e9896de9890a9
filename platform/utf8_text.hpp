// UTF-8 decoding shared by the wide-text conversion and the driver strings.
// Internal to platform/.
#pragma once

#include <string>
#include <string_view>

namespace kolvark {

// Code points of the text; each maximal ill-formed subsequence becomes one
// U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);
std::string encode_utf8(std::u32string_view code_points);
// UTF-16 code units as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8_lossy(std::u16string_view units);

}  // namespace kolvark
