// The font bake: the platform's font drawn into the 16 x 6 cell grid and the
// scan of the cells for each glyph's ink.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/font_atlas.hpp"

namespace kolvark {
namespace {

// Bakes with both output streams captured and hands the text to callers that ask for it. A failed
// bake is recorded without stopping, since a function returning a value cannot use the fatal
// assertions; the caller then gets an empty atlas.
FontAtlas bake_or_fail(std::string* out = nullptr, std::string* err = nullptr) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::variant<FontAtlas, std::string> baked = bake_font_atlas();
  std::string printed = testing::internal::GetCapturedStdout();
  std::string warnings = testing::internal::GetCapturedStderr();
  if (out != nullptr) *out = printed;
  if (err != nullptr) *err = warnings;
  if (auto* message = std::get_if<std::string>(&baked)) {
    ADD_FAILURE() << *message;
    return {};
  }
  return std::get<FontAtlas>(std::move(baked));
}

TEST(FontBake, EveryPrintableCharacterGetsItsInkInsideItsCell) {
  std::string printed, warnings;
  FontAtlas atlas = bake_or_fail(&printed, &warnings);
  // Character codes 32 to 126, one glyph each, with the space at index 0.
  ASSERT_EQ(atlas.glyphs.size(), 95u);
  // Sixteen columns of 72 pixels by six rows of 128, one byte per pixel.
  ASSERT_EQ(atlas.coverage.size(), std::size_t{1152} * 768);
  // A monospaced face at 96 pixels advances a little over half its height.
  EXPECT_GE(atlas.advance, 40);
  EXPECT_LE(atlas.advance, 72);
  // A face whose line box is taller than the cell may warn about its extent
  // (its ink still fits), but no glyph's ink may touch its cell's border.
  for (std::size_t begin = 0; begin < warnings.size();) {
    // Without a further newline, find returns npos; substr then clamps the length to the rest of
    // the text, and the loop ends below.
    const std::size_t end = warnings.find('\n', begin);
    const std::string line = warnings.substr(begin, end - begin);
    EXPECT_TRUE(line.starts_with("warning: font glyph ") && line.ends_with(" exceeds cell 72x128")) << line;
    begin = end == std::string::npos ? warnings.size() : end + 1;
  }

  // The space has no ink, so its rectangle and texture coordinates stay zero, but it must still
  // move the pen by the common advance.
  const Glyph& space = atlas.glyphs[0];
  EXPECT_EQ(space.width, 0);
  EXPECT_EQ(space.height, 0);
  EXPECT_EQ(space.u_min, 0.0f);
  EXPECT_EQ(space.v_max, 0.0f);
  EXPECT_EQ(space.advance, atlas.advance);

  for (std::size_t i = 1; i < atlas.glyphs.size(); ++i) {
    const Glyph& g = atlas.glyphs[i];
    const char ch = static_cast<char>(32 + i);
    EXPECT_GT(g.width, 0) << ch;
    EXPECT_GT(g.height, 0) << ch;
    EXPECT_EQ(g.advance, atlas.advance) << ch;
    // Together these four bounds keep at least one blank pixel on each side: offset plus size is
    // one past the last ink pixel, so staying below 72 leaves column 71 empty.
    EXPECT_GT(g.x_offset, 0) << ch;
    EXPECT_GT(g.y_offset, 0) << ch;
    EXPECT_LT(g.x_offset + g.width, CELL_WIDTH) << ch;
    EXPECT_LT(g.y_offset + g.height, CELL_HEIGHT) << ch;
    // The texture rectangle is the ink rectangle in the flipped atlas.
    const int cx = static_cast<int>(i % 16) * CELL_WIDTH;
    // For 'H', code 72 and index 40, the cell is column 8, row 2, with its corner at pixel (576,
    // 256).
    const int cy = static_cast<int>(i / 16) * CELL_HEIGHT;
    EXPECT_EQ(g.u_min, static_cast<float>(cx + g.x_offset) / 1152.0f) << ch;
    EXPECT_EQ(g.u_max, static_cast<float>(cx + g.x_offset + g.width) / 1152.0f) << ch;
    // Pixel rows count downwards while v counts upwards, so the top of the ink gives v_max and its
    // bottom gives v_min.
    EXPECT_EQ(g.v_max, 1.0f - static_cast<float>(cy + g.y_offset) / 768.0f) << ch;
    EXPECT_EQ(g.v_min, 1.0f - static_cast<float>(cy + g.y_offset + g.height) / 768.0f) << ch;
  }
  // Characters that share a shape size agree: a full-height capital is taller than a dot.
  EXPECT_GT(atlas.glyphs['H' - 32].height, 4 * atlas.glyphs['.' - 32].height);
  EXPECT_LT(atlas.glyphs['_' - 32].y_offset + atlas.glyphs['_' - 32].height, CELL_HEIGHT);
  // The underscore must begin below the middle of the capital H, which holds only if glyphs keep
  // their vertical place in the cell.
  EXPECT_GT(atlas.glyphs['_' - 32].y_offset, atlas.glyphs['H' - 32].y_offset + atlas.glyphs['H' - 32].height / 2);
}

TEST(FontBake, PrintsTheFaceReallyUsedAndTheAdvanceAndBakesTheSameAtlasTwice) {
  std::string printed;
  FontAtlas first = bake_or_fail(&printed);
  const std::string advance_line = "Font advance: " + std::to_string(first.advance) + "px\n";
  ASSERT_TRUE(printed.starts_with("Font face: ")) << printed;
  const std::size_t face_end = printed.find('\n');
  const std::string face_line = printed.substr(0, face_end + 1);
  EXPECT_TRUE(face_line.ends_with(" 96px\n")) << face_line;
  // The compared text is the line with an empty name, so a longer line must contain one.
  EXPECT_GT(face_line.size(), std::string("Font face:  96px\n").size()) << "the face has a name";
  // Comparing the whole remainder also proves that nothing is printed after the advance.
  EXPECT_EQ(printed.substr(face_end + 1), advance_line);

  FontAtlas second = bake_or_fail();
  EXPECT_EQ(first.coverage, second.coverage);
  EXPECT_EQ(first.advance, second.advance);
}

// A blank atlas with one rectangle of the given coverage in glyph `index`'s
// cell, at cell pixels [x0, x1] x [y0, y1].
std::vector<std::uint8_t> atlas_with_ink(int index, int x0, int y0, int x1, int y1, std::uint8_t value) {
  std::vector<std::uint8_t> coverage(std::size_t{1152} * 768, 0);
  // Operators group from the left: the remainder or quotient is taken first and then scaled to
  // pixels.
  const int cx = index % 16 * CELL_WIDTH;
  const int cy = index / 16 * CELL_HEIGHT;
  // Both ends are inclusive, so x0 = 60 and x1 = 71 inks 12 columns, up to the cell's last.
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) coverage[static_cast<std::size_t>((cy + y) * 1152 + cx + x)] = value;
  }
  return coverage;
}

TEST(GlyphScan, FindsTheInkRectangleAtTheCoverageThreshold) {
  struct Case {
    const char* what;
    int index, x0, y0, x1, y1;
    std::uint8_t value;
    bool inked;
    const char* warning;
  };
  // Coverage 9 counts as ink and 8 does not. Warnings name the character 32 + index, so 34 is B, 1
  // is ! and 80 is p. Ink on a border is warned about but still measured in full.
  const Case cases[] = {
      {"inside the cell", 33, 10, 20, 30, 100, 255, true, ""},
      {"at the threshold", 94, 5, 6, 7, 8, 9, true, ""},
      {"fainter than the threshold", 40, 5, 6, 7, 8, 8, false, ""},
      {"reaching the right column", 34, 60, 10, 71, 20, 200, true,
       "warning: font glyph B touches its cell edge; increase CELL_WIDTH/CELL_HEIGHT\n"},
      {"reaching the top row", 1, 3, 0, 9, 5, 200, true,
       "warning: font glyph ! touches its cell edge; increase CELL_WIDTH/CELL_HEIGHT\n"},
      {"reaching the bottom row", 80, 3, 100, 9, 127, 200, true,
       "warning: font glyph p touches its cell edge; increase CELL_WIDTH/CELL_HEIGHT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> coverage = atlas_with_ink(c.index, c.x0, c.y0, c.x1, c.y1, c.value);
    testing::internal::CaptureStderr();
    // The advance is simply passed in, and every glyph must carry it, inked or not.
    std::vector<Glyph> glyphs = scan_glyph_cells(coverage, 61);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    ASSERT_EQ(glyphs.size(), 95u);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(glyphs[i].advance, 61);
      // Ink in one cell must not leak into another glyph, and ink below the threshold must leave
      // its own glyph empty.
      if (static_cast<int>(i) != c.index || !c.inked) {
        EXPECT_EQ(glyphs[i].width, 0) << i;
      }
    }
    if (!c.inked) continue;
    const Glyph& g = glyphs[static_cast<std::size_t>(c.index)];
    const int cx = c.index % 16 * CELL_WIDTH;
    const int cy = c.index / 16 * CELL_HEIGHT;
    EXPECT_EQ(g.x_offset, c.x0);
    EXPECT_EQ(g.y_offset, c.y0);
    // Inclusive ends need the extra 1. The first case spans x 10 to 30, giving width 21; its cell
    // starts at x = 72, so u runs from 82/1152 to 103/1152.
    EXPECT_EQ(g.width, c.x1 - c.x0 + 1);
    EXPECT_EQ(g.height, c.y1 - c.y0 + 1);
    EXPECT_EQ(g.u_min, static_cast<float>(cx + c.x0) / 1152.0f);
    EXPECT_EQ(g.u_max, static_cast<float>(cx + c.x1 + 1) / 1152.0f);
    EXPECT_EQ(g.v_min, 1.0f - static_cast<float>(cy + c.y1 + 1) / 768.0f);
    EXPECT_EQ(g.v_max, 1.0f - static_cast<float>(cy + c.y0) / 768.0f);
  }
}

// A fontconfig set-up that knows no font at all, for the scope of a test.
class NoFontsInstalled {
 public:
  // Writes a configuration that lists no font directories and points FONTCONFIG_FILE at it. The
  // old value is copied first, because setenv may invalidate the pointer that getenv returned.
  NoFontsInstalled() {
    const char* previous = std::getenv("FONTCONFIG_FILE");
    if (previous != nullptr) previous_ = previous;
    path_ = testing::TempDir() + "kolvark-no-fonts.conf";
    std::FILE* file = std::fopen(path_.c_str(), "w");
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
    // Closing flushes the text to disk before fontconfig is pointed at the file.
    std::fclose(file);
    setenv("FONTCONFIG_FILE", path_.c_str(), 1);
  }
  ~NoFontsInstalled() {
    // The optional separates a variable that was unset from one that was set but empty, so either
    // state comes back exactly.
    if (previous_) {
      setenv("FONTCONFIG_FILE", previous_->c_str(), 1);
    } else {
      unsetenv("FONTCONFIG_FILE");
    }
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
  std::optional<std::string> previous_;
};

TEST(FontBake, WithoutAnyFontTheRunStopsNamingWhatWasLookedFor) {
  const std::string message = "no font found: fontconfig has no match for \"Lucida Console\" (monospace) at 96px";
  {
    // The scope ends before the exit check below, restoring the environment and removing the file
    // first.
    NoFontsInstalled no_fonts;
    testing::internal::CaptureStdout();
    std::variant<FontAtlas, std::string> baked = bake_font_atlas();
    // A failed bake must print neither the face line nor the advance line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(std::holds_alternative<std::string>(baked));
    EXPECT_EQ(std::get<std::string>(baked), message);
  }
  // The block runs in a child process, so the exit and the changed environment do not reach this
  // one. The pattern is matched against the child's stderr.
  EXPECT_EXIT(
      {
        NoFontsInstalled no_fonts;
        make_font();
      },
      testing::ExitedWithCode(1), "no font found: fontconfig has no match for \"Lucida Console\"");
}

}  // namespace
}  // namespace kolvark
