// The bitmap font: 95 printable ASCII characters drawn once by the system's
// font renderer into a 16 x 6 grid of 72 x 128 pixel cells, scanned for the
// rectangle of ink in every cell, and uploaded as a one-channel texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gl_functions.hpp"

namespace kolvark {

inline constexpr std::int32_t CELL_WIDTH = 72;
inline constexpr std::int32_t CELL_HEIGHT = 128;
inline constexpr std::int32_t FONT_COLUMNS = 16;
inline constexpr std::int32_t FONT_ROWS = 6;
inline constexpr std::int32_t FONT_ATLAS_WIDTH = FONT_COLUMNS * CELL_WIDTH;  // 1152
inline constexpr std::int32_t FONT_ATLAS_HEIGHT = FONT_ROWS * CELL_HEIGHT;   // 768
inline constexpr std::int32_t FONT_FIRST_CHAR = 32;
inline constexpr std::int32_t FONT_GLYPH_COUNT = 95;  // characters 32 to 126
inline constexpr std::int32_t FONT_PIXEL_HEIGHT = 96;
inline constexpr std::string_view FONT_FACE = "Lucida Console";
// The advance of every glyph when the space cannot be measured.
inline constexpr std::int32_t DEFAULT_FONT_ADVANCE = 58;
// Coverage from which a pixel counts as ink; fainter antialiasing fringes
// are left outside the glyph rectangle.
inline constexpr std::uint8_t INK_THRESHOLD = 9;

// One character's ink in the atlas. A glyph without ink has everything 0
// except the advance.
struct Glyph {
  // Texture rectangle of the ink: left, bottom, right, top in the atlas's
  // bottom-up texture space.
  float u_min = 0.0f;
  float v_min = 0.0f;
  float u_max = 0.0f;
  float v_max = 0.0f;
  std::int32_t width = 0;  // ink size in pixels
  std::int32_t height = 0;
  std::int32_t x_offset = 0;  // ink's left and top, pixels from the cell's top-left
  std::int32_t y_offset = 0;
  std::int32_t advance = 0;  // pen advance in pixels, the same for every glyph
};

// The baked font with its atlas texture (one 8-bit channel).
struct Font {
  std::vector<Glyph> glyphs;  // characters FONT_FIRST_CHAR onwards, in order
  GLuint texture = 0;
  std::int32_t atlas_width = FONT_ATLAS_WIDTH;
  std::int32_t atlas_height = FONT_ATLAS_HEIGHT;
  std::int32_t cell_width = CELL_WIDTH;
  std::int32_t cell_height = CELL_HEIGHT;
  std::int32_t columns = FONT_COLUMNS;
  std::int32_t rows = FONT_ROWS;
  std::int32_t first_char = FONT_FIRST_CHAR;
};

// The atlas before upload: coverage rows top-down, atlas width x height bytes.
struct FontAtlas {
  std::vector<std::uint8_t> coverage;
  std::vector<Glyph> glyphs;
  std::int32_t advance = DEFAULT_FONT_ADVANCE;
};

// Draws the characters into their cells through the platform's font canvas
// and scans them. Prints the face and advance lines on standard output and
// the warnings of oversized or edge-touching glyphs on standard error. The
// message tells why no font could be opened.
std::variant<FontAtlas, std::string> bake_font_atlas();

// The ink rectangle of every cell of a top-down coverage image, each glyph
// with the given advance; warns on standard error about ink that touches its
// cell's border.
std::vector<Glyph> scan_glyph_cells(std::span<const std::uint8_t> coverage, std::int32_t advance);

// Uploads the coverage, flipped to bottom-up rows, as a linear-filtered,
// edge-clamped R8 texture of one level. A GL error stops the run.
GLuint upload_font_texture(std::span<const std::uint8_t> coverage);

// Bakes and uploads the font; a missing font stops the run with a message
// naming what was looked for.
Font make_font();

}  // namespace kolvark
