/*
 * Checks the program's options at two levels. The first test starts the real program and compares
 * its exit code and messages, which also fixes the order of the checks: level, benchmark, font
 * refusal, then the run's own options. The others call the parsing functions directly, for results
 * that a run without a display cannot show: frame counts, capture index, viewpoint pose, escaping,
 * white space and the splitting of a Windows command line.
 */
#include "runtime/command_line.hpp"

#include "tests/runtime/program_process.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kolvark {
namespace {

// Without an X display a run that got past its options stops at the window.
const std::string NO_RUN = "X display could not be opened: DISPLAY is not set\n";
// The expected output has a newline at the end that SAVE_FONT_REFUSAL itself does not contain.
const std::string SAVE_FONT = "--save-font needs a build of kolvark with font baking enabled.\n";

// The helpers insert the value as it stands. A case with control characters therefore has to pass
// the escaped form that the program prints.
std::string level_error(const std::string& value) {
  return "Invalid --level value '" + value + "': expected a number from 0 to 8.\n";
}
// Used for a wrong number of elements as well as for an element that is not a number.
std::string six_numbers(const std::string& value) {
  return "Invalid --viewpoint '" + value + "': expected six numbers X,Y,Z,TARGET_X,TARGET_Y,TARGET_Z.\n";
}
std::string not_finite(const std::string& value) {
  return "Invalid --viewpoint '" + value + "': all coordinates must be finite.\n";
}
std::string same_point(const std::string& value) {
  return "Invalid --viewpoint '" + value + "': the position must differ from the target.\n";
}

TEST(CommandLine, ProgramExitCodesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Every invocation here ends with exit code 1 and nothing on standard
  // output: either an option's message, or, for options that pass, the
  // window that cannot be opened without a display.
  unsetenv("DISPLAY");
  // The first --level decides: in "--level=3 --level x" the x is not judged. A following word is
  // taken as the value even if it looks like an option, so "--level --benchmark" fails, while a
  // trailing "--level" counts as absent. For viewpoints the number format and count come before
  // finiteness, so "inf,2,3" reports six numbers. 1e39 is too large for single precision and is
  // reported as not finite, and points 1e-7 apart count as the same while 1e-6 is enough.
  const Case cases[] = {
      {{}, NO_RUN},
      // Level forms: the first match wins, "=" or the next word.
      {{"--level=3", "--level", "x"}, NO_RUN},
      {{"--level", "5", "--level=x"}, NO_RUN},
      {{"--level=x", "--level", "5"}, level_error("x")},
      {{"--level"}, NO_RUN},
      {{"--level", "--benchmark"}, level_error("--benchmark")},
      {{"--level="}, level_error("")},
      {{"--level", "+"}, level_error("+")},
      {{"--level", "-1"}, level_error("-1")},
      {{"--level", "-0"}, level_error("-0")},
      {{"--level", "9"}, level_error("9")},
      {{"--level", "1 2"}, level_error("1 2")},
      {{"--level", " 1"}, level_error(" 1")},
      {{"--level", "++7"}, level_error("++7")},
      {{"--level", "0x7"}, level_error("0x7")},
      {{"--level", "\xef\xbc\x97"}, level_error("\xef\xbc\x97")},  // full-width 7
      {{"--level", "18446744073709551616"}, level_error("18446744073709551616")},
      // A quoted value stays on one line and cannot drive the terminal.
      {{"--level", "1\nInvalid --level value '2'"}, level_error("1\\nInvalid --level value '2'")},
      {{"--level", "\x1b[2J\x1b]0;title\x07"}, level_error("\\x1b[2J\\x1b]0;title\\x07")},
      {{"--level", "+007"}, NO_RUN},
      {{"--level", "0000000000000000000000000000008"}, NO_RUN},
      {{"--level", "0"}, NO_RUN},
      {{"--Level", "9"}, NO_RUN},  // names are case-sensitive
      {{"--levels=9"}, NO_RUN},
      // The level is checked before anything else.
      {{"--benchmark", "--level", "9"}, level_error("9")},
      {{"--save-font", "x", "--level=10"}, level_error("10")},
      {{"--viewpoint", "bad", "--level", "9"}, level_error("9")},
      // The --save-font refusal comes before the run; the benchmark, which
      // comes before both, has tests of its own.
      {{"--benchmark=1"}, NO_RUN},
      {{"--save-font", "x"}, SAVE_FONT},
      {{"--save-font="}, SAVE_FONT},
      {{"--save-font", "--viewpoint", "bad"}, SAVE_FONT},
      {{"--save-font"}, NO_RUN},
      // Unparsable frame counts are skipped without a message.
      {{"--frames", "abc", "--frames", "12"}, NO_RUN},
      {{"--frames=-5"}, NO_RUN},
      {{"--frames", "2147483648"}, NO_RUN},
      {{"--frames"}, NO_RUN},
      // Viewpoints: trimmed elements, then count, finiteness, distinct points.
      {{"--viewpoint", " 1 , 2,\t3 ,4\n,5,6 "}, NO_RUN},
      {{"--viewpoint=\xc2\xa0"
        "1,2,3,4,5,6\xe3\x80\x80"},
       NO_RUN},  // U+00A0, U+3000
      {{"--viewpoint", "1e0,-2.5,+.5,4.,5E1,6"}, NO_RUN},
      {{"--viewpoint", "1,2,3,4,5"}, six_numbers("1,2,3,4,5")},
      {{"--viewpoint", "1,2,3,4,5,6,"}, six_numbers("1,2,3,4,5,6,")},
      {{"--viewpoint", "1,2,3,4,5,6,7"}, six_numbers("1,2,3,4,5,6,7")},
      {{"--viewpoint", "1,2,,4,5,6"}, six_numbers("1,2,,4,5,6")},
      {{"--viewpoint="}, six_numbers("")},
      {{"--viewpoint", "1;2;3;4;5;6"}, six_numbers("1;2;3;4;5;6")},
      {{"--viewpoint", "0x1p3,0,0,1,1,1"}, six_numbers("0x1p3,0,0,1,1,1")},
      {{"--viewpoint", "1,2,3,4,5,6f"}, six_numbers("1,2,3,4,5,6f")},
      {{"--viewpoint",
        "\xe2\x80\x8b"
        "1,2,3,4,5,6"},
       six_numbers("\xe2\x80\x8b"
                   "1,2,3,4,5,6")},  // U+200B
      {{"--viewpoint", "1,2,inf,4,5,6"}, not_finite("1,2,inf,4,5,6")},
      {{"--viewpoint", "NaN,2,3,4,5,6"}, not_finite("NaN,2,3,4,5,6")},
      {{"--viewpoint", "1,2,3,4,5,1e39"}, not_finite("1,2,3,4,5,1e39")},
      {{"--viewpoint", "inf,2,3"}, six_numbers("inf,2,3")},
      {{"--viewpoint", "1,2,3,1,2,3"}, same_point("1,2,3,1,2,3")},
      {{"--viewpoint", "1,2,3\r\n4,5,6"}, six_numbers("1,2,3\\r\\n4,5,6")},
      {{"--viewpoint",
        "1,2,3,\xc2\x9b"
        "31m,5,6"},
       six_numbers("1,2,3,\\u009b31m,5,6")},  // C1 CSI
      {{"--viewpoint", "\t1,2,3,1,2,3\v"}, same_point("\\t1,2,3,1,2,3\\x0b")},
      {{"--viewpoint", "1,2,inf,4,5,\xc3\xa9\xff"}, six_numbers("1,2,inf,4,5,\xc3\xa9\\xff")},
      {{"--viewpoint", "0,0,0,0,0,1e-7"}, same_point("0,0,0,0,0,1e-7")},
      {{"--viewpoint", "0,0,0,0,0,1e-6"}, NO_RUN},
      {{"--viewpoint", "1,2,3,4,5,6", "--viewpoint", "bad"}, NO_RUN},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    const ProcessResult r = run_program_process(c.args);
    // Rejected options and the missing display both end with 1, so only the message below tells
    // them apart.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(CommandLine, SaveFontRefusalIsOneLineOf62Characters) {
  // The length is that of the text without a line end.
  EXPECT_EQ(SAVE_FONT_REFUSAL.size(), 62u);
  EXPECT_EQ(SAVE_FONT_REFUSAL.find('\n'), std::string_view::npos);
}

TEST(CommandLine, RunOptionsFromWords) {
  struct Case {
    std::vector<std::string> words;
    std::int32_t frames;
    std::int32_t frame_limit;
    std::int32_t capture_index;
    bool profile;
    std::optional<std::string> screenshot;
  };
  // An unparsable frame count is passed over and the next --frames is tried, so "abc" then 12
  // gives 12. In "--frames --frames 9" the second word serves as the bad value of the first and
  // still introduces the 9. Counts must fit 32 signed bits: 2147483648 is skipped and 2147483647
  // accepted. With a screenshot, a count of zero or less becomes a limit of 31, and the captured
  // index is the limit minus one: 100 frames capture index 99. Without one, the limit is the count
  // itself.
  const Case cases[] = {
      {{"kolvark"}, 0, 0, 0, false, std::nullopt},
      {{"kolvark", "--frames", "abc", "--frames", "12"}, 12, 12, 0, false, std::nullopt},
      {{"kolvark", "--frames=-5"}, -5, -5, 0, false, std::nullopt},
      {{"kolvark", "--frames", "+7", "--frames=3"}, 7, 7, 0, false, std::nullopt},
      {{"kolvark", "--frames", "2147483648", "--frames=2147483647"},
       2147483647,
       2147483647,
       0,
       false,
       std::nullopt},
      {{"kolvark", "--frames=-2147483649", "--frames", "-2147483648"},
       INT32_MIN,
       INT32_MIN,
       0,
       false,
       std::nullopt},
      {{"kolvark", "--frames", "", "--frames", "+", "--frames", "1.5", "--frames", " 4"},
       0,
       0,
       0,
       false,
       std::nullopt},
      {{"kolvark", "--frames", "--frames", "9"}, 9, 9, 0, false, std::nullopt},
      // Capturing: 31 frames without a positive count, the last one captured.
      {{"kolvark", "--screenshot", "a.ppm"}, 0, 31, 30, false, "a.ppm"},
      {{"kolvark", "--screenshot=a.ppm", "--frames", "-3"}, -3, 31, 30, false, "a.ppm"},
      {{"kolvark", "--screenshot=", "--frames", "1"}, 1, 1, 0, false, ""},
      {{"kolvark", "--frames=100", "--screenshot", "b.ppm"}, 100, 100, 99, false, "b.ppm"},
      // --profile is a bare word; here it is also taken as the screenshot path.
      {{"kolvark", "--screenshot", "--profile"}, 0, 31, 30, true, "--profile"},
      {{"kolvark", "--profile=1"}, 0, 0, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const RunOptionsResult r = parse_run_options(c.words);
    // The options are dereferenced below, so a refused command line has to end the test here,
    // showing its message.
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->frames, c.frames);
    EXPECT_EQ(r.options->frame_limit(), c.frame_limit);
    EXPECT_EQ(r.options->capture_index(), c.capture_index);
    EXPECT_EQ(r.options->profile, c.profile);
    // Compares presence as well as text: "--screenshot=" gives an empty path, which is not the
    // same as no screenshot.
    EXPECT_EQ(r.options->screenshot, c.screenshot);
    // No case in the table asks for music or a viewpoint, so both must keep their unset state;
    // they are set in the second half of the test.
    EXPECT_FALSE(r.options->save_music);
    EXPECT_EQ(r.options->viewpoint.present, 0);
  }

  // The tab, the spaces and the carriage return around the numbers have to be trimmed for this to
  // parse.
  const std::vector<std::string> words = {"kolvark", "--save-music", "m.wav", "--viewpoint",
                                          "\t-1.5, 2 ,3e1,0,0,0.25\r"};
  const RunOptionsResult r = parse_run_options(words);
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->save_music, "m.wav");
  // The pose stands at the first three numbers and looks at the last three.
  const Viewpoint& v = r.options->viewpoint;
  // The pose is compared with a direct call using the same numbers, so the angles must match
  // exactly, without a tolerance.
  const Viewpoint expected = viewpoint_look_at({-1.5f, 2.0f, 30.0f}, {0.0f, 0.0f, 0.25f});
  ASSERT_EQ(v.present, 1);
  EXPECT_EQ(v.camera.x, -1.5f);
  EXPECT_EQ(v.camera.y, 2.0f);
  EXPECT_EQ(v.camera.z, 30.0f);
  EXPECT_EQ(v.camera.yaw, expected.camera.yaw);
  EXPECT_EQ(v.camera.pitch, expected.camera.pitch);
  // An independent check on the sign: the target is 29.75 lower and only 2.5 away horizontally,
  // which gives a pitch of about -1.49.
  EXPECT_LT(v.camera.pitch, -1.0f);  // looking steeply down
}

TEST(CommandLine, PrintableOptionValueEscapesControlCharacters) {
  struct Case {
    std::string value;
    std::string printed;
  };
  const Case cases[] = {
      {"", ""},
      {"plain 1,2,3 \\ 'quoted' \"x\"", "plain 1,2,3 \\ 'quoted' \"x\""},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1b\x1f\x7f", "\\x01\\x1b\\x1f\\x7f"},
      // UTF-8 text stays; C1 controls (U+0080 to U+009F) are escaped.
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x83 \xf0\x9f\x8e\xb2", "\xc3\xa9t\xc3\xa9 \xe2\x80\x83 \xf0\x9f\x8e\xb2"},
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0080\\u0085\\u009b\\u009f\xc2\xa0"},
      // Bytes that are not UTF-8, one escape each.
      {"\x9b"
       "1",
       "\\x9b1"},
      {"\xc2"
       "A",
       "\\xc2A"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xc0\x8a", "\\xc0\\x8a"},           // an overlong newline
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(printable_option_value(c.value), c.printed);
  }
}

TEST(CommandLine, ViewpointNumberTrimsUnicodeWhiteSpace) {
  struct Case {
    const char* element;
    std::optional<float> value;
  };
  // White space is trimmed at both ends only, so "1 2" is refused, and nothing but white space
  // counts as no number. Infinity is a valid result here; it is the viewpoint as a whole that must
  // be finite. Trimming works on whole characters: the lone byte 0xa0 is not taken for U+00A0,
  // whose encoding is c2 a0.
  const Case cases[] = {
      {"\t\n\v\f\r 1.5 \r\f\v\n\t", 1.5f},
      {"\xc2\x85"
       "2\xe1\x9a\x80",
       2.0f},  // U+0085, U+1680
      {"\xe2\x80\x80\xe2\x80\x8a"
       "3\xe2\x80\xa8\xe2\x80\xa9",
       3.0f},  // U+2000, U+200A, U+2028, U+2029
      {"\xe2\x80\xaf"
       "4\xe2\x81\x9f",
       4.0f},  // U+202F, U+205F
      {"\xe3\x80\x80-inf\xe3\x80\x80", -std::bit_cast<float>(0x7f800000u)},
      {"", std::nullopt},
      {" \xc2\xa0 ", std::nullopt},
      {"1 2", std::nullopt},
      {"\xe2\x80\x8b"
       "1",
       std::nullopt},                   // U+200B is not white space
      {"1\xef\xbb\xbf", std::nullopt},  // nor is U+FEFF
      {"\xa0"
       "1",
       std::nullopt},           // a lone continuation byte
      {"1\xc2", std::nullopt},  // a cut-off sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // Compares optionals, so a refused element and the number 0 stay distinct. NaN has no case in
    // the table, as it would not equal itself.
    EXPECT_EQ(parse_viewpoint_number(c.element), c.value);
  }
}

TEST(CommandLine, SplitsAWindowsCommandLine) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // After the program name, backslashes matter only in front of a quote. An even number is halved
  // and the quote opens or closes a quoted part: two before a quote leave one. An odd number is
  // halved too, but the quote becomes text: three leave one backslash and a quote. Elsewhere they
  // stay, as in a\b or at the end of the line. A doubled quote inside a quoted part gives one
  // quote character, and an unclosed part runs to the end.
  const Case cases[] = {
      {"", {""}},
      {"kolvark.exe", {"kolvark.exe"}},
      {"kolvark.exe   --level\t3  ", {"kolvark.exe", "--level", "3"}},
      {"\"C:\\Program Files\\kolvark.exe\" --benchmark", {"C:\\Program Files\\kolvark.exe", "--benchmark"}},
      // The name takes backslashes literally, even before a quote.
      {"C:\\demo\\\"x y\" a", {"C:\\demo\\x y", "a"}},
      {"k --viewpoint \"1, 2, 3, 4, 5, 6\"", {"k", "--viewpoint", "1, 2, 3, 4, 5, 6"}},
      {"k --screenshot=\"a b.ppm\"x", {"k", "--screenshot=a b.ppmx"}},
      {"k \"\" x", {"k", "", "x"}},
      {"k a\\b c\\\\d", {"k", "a\\b", "c\\\\d"}},
      {"k a\\\"b", {"k", "a\"b"}},
      {"k a\\\\\"b c\"", {"k", "a\\b c"}},
      {"k a\\\\\\\"b", {"k", "a\\\"b"}},
      {"k \"a\"\"b\"", {"k", "a\"b"}},
      {"k \"unterminated  x", {"k", "unterminated  x"}},
      {"k tail\\\\", {"k", "tail\\\\"}},
      {"k \xc3\xa9t\xc3\xa9 \"\xe2\x80\x83\"", {"k", "\xc3\xa9t\xc3\xa9", "\xe2\x80\x83"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The whole list is compared, so an empty word counts: "" between spaces yields one, and an
    // empty line yields a single empty name.
    EXPECT_EQ(split_command_line(c.line), c.words);
  }
}

}  // namespace
}  // namespace kolvark
