/*
 * Turns the raw command line into words, and the words into checked option values.
 * split_command_line builds the list that the option readers then scan, each on its own and
 * without shared state. The text parsers return nothing for bad input, and their callers decide
 * whether that means skipping the value or ending with a message. Values quoted in messages go
 * through printable_option_value, which uses the same UTF-8 decoder as the white-space trimming.
 */
#include "runtime/command_line.hpp"

#include "runtime/decimal_float.hpp"

#include <cmath>

namespace kolvark {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// These are the code points with Unicode's White_Space property, so the zero-width space U+200B is
// not among them.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at the start of `text`; returns its
// length, or 0 when the bytes there are not one (so they are never white space).
std::size_t decode_utf8(std::string_view text, char32_t& code_point) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2, value = lead & 0x1fu, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, value = lead & 0x0fu, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  // The length is checked before the continuation bytes are read, so a sequence cut off by the end
  // of the text is never read past it.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3fu);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and
  // values past 0x10ffff are refused too, and code_point stays untouched on failure.
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  code_point = value;
  return length;
}

// Length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
  // Tries ever longer endings until one is exactly one character. For E2 80 83 (U+2003) lengths 1
  // and 2 start on a continuation byte and fail, and 3 succeeds. The equality test matters for C2
  // 80 80, where a two-byte character is followed by a stray byte.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    char32_t c = 0;
    if (decode_utf8(text.substr(text.size() - length), c) == length) {
      return is_unicode_white_space(c) ? length : 0;
    }
  }
  return 0;
}

std::string invalid_viewpoint(std::string_view value, std::string_view reason) {
  std::string message = "Invalid --viewpoint '";
  message.append(printable_option_value(value)).append("': ").append(reason);
  return message;
}

void append_hex_escape(std::string& out, const char* prefix, char32_t value, int digits) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  out += prefix;
  // Highest digit first: 0x85 with four digits uses shifts 12, 8, 4 and 0 and gives 0085.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX_DIGITS[(value >> shift) & 0xfu];
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  // Reads past the end give a null character, which lets the look-ahead below go without bounds
  // checks.
  const auto at = [&](std::size_t k) { return k < line.size() ? line[k] : '\0'; };

  // The program's name: quotes group, nothing is escaped.
  {
    std::string name;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        name += c;
      }
    }
    words.push_back(std::move(name));
  }

  for (;;) {
    while (at(i) == ' ' || at(i) == '\t') ++i;
    // Blanks at the end of the line add no word, whereas an empty pair of quotes does add an empty
    // one.
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size()) {
      std::size_t backslashes = 0;
      while (at(i) == '\\') ++backslashes, ++i;
      if (at(i) == '"') {
        // Each pair before a quote gives one backslash, and an odd one left over escapes the
        // quote: three backslashes and a quote become one backslash and a literal quote.
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word += '"';
        } else if (quoted && at(i + 1) == '"') {
          word += '"';
          // Skips the first quote of the pair, and the shared step below skips the second; the
          // quoted stretch stays open.
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      // No quote follows, so the backslashes are literal. They are added before the end-of-word
      // test, or a word ending in a backslash would lose it.
      word.append(backslashes, '\\');
      if (i >= line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t'))) break;
      word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> find_option_value(std::span<const std::string> words, std::string_view name) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == name && i + 1 < words.size()) return words[i + 1];
    // The size test guards the index, and the "=" test keeps --levels=3 from matching --level. A
    // word that ends at the "=" is a match with an empty value.
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
      return std::string(word.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

LevelResult parse_level_option(std::span<const std::string> words) {
  LevelResult result;
  const std::optional<std::string> value = find_option_value(words, "--level");
  if (!value) return result;

  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // An empty value and a lone "+" both end up here without digits and are invalid.
  bool valid = !digits.empty();
  std::uint64_t level = 0;
  for (const char c : digits) {
    if (!is_ascii_digit(c)) {
      valid = false;
      break;
    }
    // Leading zeros never overflow; anything above 8 is rejected anyway, so
    // stop accumulating once past it.
    level = level * 10 + static_cast<std::uint64_t>(c - '0');
    if (level > MAX_LEVEL) {
      valid = false;
      break;
    }
  }
  if (!valid) {
    result.error = "Invalid --level value '" + printable_option_value(*value) + "': expected a number from 0 to " +
                   std::to_string(MAX_LEVEL) + ".";
    return result;
  }
  result.level = static_cast<unsigned>(level);
  return result;
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitude up to 2^31 for a negative value, 2^31 - 1 otherwise.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checking after each digit keeps the next product within 64 bits. 2147483648 is rejected
    // without a sign but accepted after a minus.
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string printable_option_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    char32_t c = 0;
    std::size_t length = decode_utf8(value, c);
    if (length == 0) {
      // Only one byte is consumed, so decoding resumes at the very next one: C3 41 prints as
      // \xc3A.
      append_hex_escape(out, "\\x", static_cast<unsigned char>(value[0]), 2);
      length = 1;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      append_hex_escape(out, "\\x", c, 2);
    } else if (c >= 0x80 && c <= 0x9f) {
      append_hex_escape(out, "\\u", c, 4);
    } else {
      out.append(value.substr(0, length));
    }
    value.remove_prefix(length);
  }
  return out;
}

// The result is a view into the caller's text and must not outlive it. Malformed bytes stop the
// trimming at either end; text of white space alone becomes empty.
std::string_view trim_unicode_white_space(std::string_view text) {
  for (;;) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, c);
    if (length == 0 || !is_unicode_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (const std::size_t length = trailing_white_space_length(text)) text.remove_suffix(length);
  return text;
}

std::optional<float> parse_viewpoint_number(std::string_view element) {
  return parse_decimal_f32(trim_unicode_white_space(element));
}

// Without a screenshot the count is passed on unchanged, even when it is zero or negative.
std::int32_t RunOptions::frame_limit() const {
  if (!capturing()) return frames;
  return frames > 0 ? frames : DEFAULT_CAPTURE_FRAMES;
}

// The limit is at least 1 when capturing, so the index is never negative: 60 frames give 59, and
// no count gives 30.
std::int32_t RunOptions::capture_index() const { return capturing() ? frame_limit() - 1 : 0; }

RunOptionsResult parse_run_options(std::span<const std::string> words) {
  RunOptions options;

  // Searched here rather than with find_option_value, because a bad value must not end the search:
  // --frames x --frames=5 gives 5.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    std::optional<std::int32_t> frames;
    if (word == "--frames" && i + 1 < words.size()) {
      frames = parse_i32(words[i + 1]);
    } else if (word.starts_with("--frames=")) {
      frames = parse_i32(word.substr(9));
    }
    if (frames) {
      options.frames = *frames;
      break;
    }
  }

  options.screenshot = find_option_value(words, "--screenshot");
  options.save_music = find_option_value(words, "--save-music");
  // Every word is compared, so --profile also counts when it is the value of another option.
  for (const std::string& word : words) options.profile = options.profile || word == "--profile";

  if (const std::optional<std::string> value = find_option_value(words, "--viewpoint")) {
    float numbers[6] = {};
    std::size_t count = 0;
    bool parsed = true;
    std::string_view rest = *value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::optional<float> number = parse_viewpoint_number(rest.substr(0, comma));
      if (!number) {
        parsed = false;
        break;
      }
      // Counting goes on past six while storing stops, so a seventh number is reported as an error
      // instead of being dropped or written past the array.
      if (count < 6) numbers[count] = *number;
      ++count;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (!parsed || count != 6) {
      return {std::nullopt, invalid_viewpoint(*value, "expected six numbers X,Y,Z,TARGET_X,TARGET_Y,TARGET_Z.")};
    }
    for (const float n : numbers) {
      // The number parser lets inf and nan through, so they are caught here and get a message of
      // their own.
      if (!std::isfinite(n)) return {std::nullopt, invalid_viewpoint(*value, "all coordinates must be finite.")};
    }
    const Vec3 eye{numbers[0], numbers[1], numbers[2]};
    const Vec3 target{numbers[3], numbers[4], numbers[5]};
    options.viewpoint = viewpoint_look_at(eye, target);
    // A viewpoint with present 0 means that none was given, so passing it on would silently ignore
    // the option.
    if (options.viewpoint.present == 0) {
      return {std::nullopt, invalid_viewpoint(*value, "the position must differ from the target.")};
    }
  }
  return {std::move(options), {}};
}

}  // namespace kolvark
