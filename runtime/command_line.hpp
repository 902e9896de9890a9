// Command-line words and the options read from them.
//
// Options are looked up by name in all words, the program's own name
// included; the first match wins. A value is the next word or follows "=" in
// the same word. Unrecognised words are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "levels/viewpoint.hpp"

namespace kolvark {

// Highest level number (the level table has nine entries).
inline constexpr unsigned MAX_LEVEL = 8;
inline constexpr unsigned DEFAULT_LEVEL = 4;
// Frames run when a screenshot is asked for without a usable frame count.
inline constexpr std::int32_t DEFAULT_CAPTURE_FRAMES = 31;

// The one line printed for --save-font (62 characters).
inline constexpr std::string_view SAVE_FONT_REFUSAL =
    "--save-font needs a build of kolvark with font baking enabled.";

// Splits a whole process command line into words the way the Windows C
// runtime does for a console program: space and tab separate words outside
// double quotes; double quotes group and are removed; backslashes are literal
// except before a double quote (2n backslashes and a quote give n backslashes
// and a grouping quote, 2n + 1 give n backslashes and a literal quote); two
// quotes inside a quoted stretch give one literal quote. The first word, the
// program's name, ends at the first space or tab outside quotes and takes
// backslashes literally. Works on UTF-8 text: every special character is ASCII.
std::vector<std::string> split_command_line(std::string_view command_line);

// The value of option `name`: the word after an exact match (whatever it
// is), or the rest of a word that starts with name + "=". Absent when no word
// matches; a name as the last word is no match.
std::optional<std::string> find_option_value(std::span<const std::string> words, std::string_view name);

// The level of --level (default 4), or the message for a value that is not
// an unsigned decimal from 0 to 8 (optional single "+", ASCII digits only).
struct LevelResult {
  unsigned level = DEFAULT_LEVEL;
  std::optional<std::string> error;
};
LevelResult parse_level_option(std::span<const std::string> words);

// A 32-bit signed decimal: optional "+" or "-", ASCII digits, no overflow.
std::optional<std::int32_t> parse_i32(std::string_view text);

// A command-line value as a message quotes it: control characters become
// visible escapes (\n, \t, \r, \x1b, \x7f, and \u0085 for C1 controls) and
// bytes that are not UTF-8 become \xNN, so the message stays one line and
// cannot drive the terminal; printable text, UTF-8 included, is kept as is.
std::string printable_option_value(std::string_view value);

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

// One comma-separated element of --viewpoint: trimmed, then parsed as a
// decimal float (inf, infinity and nan accepted).
std::optional<float> parse_viewpoint_number(std::string_view element);

// The options a non-benchmark run reads.
struct RunOptions {
  std::int32_t frames = 0;
  std::optional<std::string> screenshot;
  std::optional<std::string> save_music;
  bool profile = false;
  Viewpoint viewpoint;  // the pose of --viewpoint; present 0 without one

  bool capturing() const { return screenshot.has_value(); }
  // Frames to run: `frames`, or 31 when capturing without a positive count.
  std::int32_t frame_limit() const;
  // The frame that is captured: the last one; 0 when not capturing.
  std::int32_t capture_index() const;
};

// Either the options or the one message that ends the run.
struct RunOptionsResult {
  std::optional<RunOptions> options;
  std::string error;
};

// Reads frames, screenshot, save_music, profile and viewpoint, in that order.
// Unparsable --frames values are skipped silently; a bad --viewpoint gives
// its message.
RunOptionsResult parse_run_options(std::span<const std::string> words);

}  // namespace kolvark
