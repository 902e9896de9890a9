// UTF-8 decoding with replacement of invalid sequences, and the texts built
// on it: UTF-16 for wide system calls and OpenGL's driver strings.
#include <cstring>

#include "platform/platform.hpp"
#include "platform/utf8_text.hpp"

namespace kolvark {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the longest prefix of bytes[0..n) that starts a well-formed
// sequence, and the code point when the sequence is complete. An invalid
// prefix of length k (k >= 1) is replaced by one U+FFFD and decoding resumes
// after it, so every maximal ill-formed subpart costs one replacement.
struct Step {
  std::size_t length;
  bool valid;
  char32_t code_point;
};

Step decode_one(const unsigned char* bytes, std::size_t n) {
  unsigned char b0 = bytes[0];
  if (b0 < 0x80) return {1, true, b0};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, 0};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= n) return {i, false, 0};
    unsigned char b = bytes[i];
    unsigned char min = i == 1 ? lo : 0x80;
    unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {i, false, 0};
    cp = cp << 6 | (b & 0x3Fu);
  }
  return {need, true, cp};
}

}  // namespace

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    Step step = decode_one(bytes + i, text.size() - i);
    out.push_back(step.valid ? step.code_point : REPLACEMENT);
    i += step.length;
  }
  return out;
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string utf8_to_wide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t cp : decode_utf8_lossy(text)) {
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string wide_to_utf8_lossy(std::u16string_view units) {
  std::u32string code_points;
  code_points.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t unit = units[i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      code_points.push_back(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else {
      code_points.push_back(high || low ? REPLACEMENT : char32_t{unit});
    }
  }
  return encode_utf8(code_points);
}

std::string gl_get_string(GlGetStringFunction get_string, GLenum name) {
  const GLubyte* bytes = get_string(name);
  if (bytes == nullptr) return "<null>";
  const char* text = reinterpret_cast<const char*>(bytes);
  return encode_utf8(decode_utf8_lossy(std::string_view(text, std::strlen(text))));
}

}  // namespace kolvark
