/*
 * Draws the characters into a grid of fixed cells, finds the ink in each cell and turns the
 * coverage into a GL texture. make_font drives the steps: bake_font_atlas draws, copies the
 * coverage out and passes it to scan_glyph_cells, then upload_font_texture sends the same coverage
 * to GL. The image stays top-down until the upload flips it, yet the scan already writes v
 * coordinates for the flipped texture, so the two must change together. Cell positions come from
 * cell_of in both drawing and scanning, which keeps a glyph's index and its place in the grid in
 * step.
 */
#include "render/font_atlas.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/font_canvas.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

struct Cell {
  std::int32_t x;  // top-left pixel of the cell in the atlas
  std::int32_t y;
};

// Cells fill the grid row by row. 'A' is character 65, so index 33: column 33 % 16 = 1 and row 33
// / 16 = 2 give the pixel (72, 256).
Cell cell_of(std::int32_t glyph) {
  return {glyph % FONT_COLUMNS * CELL_WIDTH, glyph / FONT_COLUMNS * CELL_HEIGHT};
}

}  // namespace

std::variant<FontAtlas, std::string> bake_font_atlas() {
  FontCanvasResult opened =
      FontCanvas::open(FontRequest{FONT_FACE, FONT_PIXEL_HEIGHT, true}, FONT_ATLAS_WIDTH, FONT_ATLAS_HEIGHT);
  if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
  FontCanvas& canvas = std::get<FontCanvas>(opened);

  if (std::optional<std::string> face = canvas.face_name()) {
    std::printf("Font face: %s %dpx\n", face->c_str(), FONT_PIXEL_HEIGHT);
  }
  FontAtlas atlas;
  for (std::int32_t i = 0; i < FONT_GLYPH_COUNT; ++i) {
    const auto ch = static_cast<char32_t>(FONT_FIRST_CHAR + i);
    std::optional<CharExtent> extent = canvas.measure(ch);
    // A character that cannot be measured is not drawn, but the index still moves on, so later
    // characters keep their cells.
    if (!extent) continue;
    // Index 0 is the space. Its width becomes the advance of the whole font; if it is unmeasured
    // or below 1, DEFAULT_FONT_ADVANCE stays.
    if (i == 0 && extent->width >= 1) {
      atlas.advance = extent->width;
      std::printf("Font advance: %dpx\n", atlas.advance);
    }
    if (extent->width > CELL_WIDTH || extent->height > CELL_HEIGHT) {
      std::fprintf(stderr, "warning: font glyph %c extent %dx%d exceeds cell %dx%d\n", static_cast<char>(ch),
                   extent->width, extent->height, CELL_WIDTH, CELL_HEIGHT);
    }
    // Centred in its cell; a character wider or taller than the cell starts
    // at the cell's edge instead (clamped only at the atlas's own edge).
    const Cell cell = cell_of(i);
    // An extent of 58 x 96 in the cell at (72, 256) is drawn at x = 7 + 72 = 79 and y = 16 + 256 =
    // 272.
    canvas.draw(ch, std::max(0, (CELL_WIDTH - extent->width) / 2 + cell.x),
                std::max(0, (CELL_HEIGHT - extent->height) / 2 + cell.y));
  }
  std::fflush(stdout);
  atlas.coverage = canvas.coverage();
  atlas.glyphs = scan_glyph_cells(atlas.coverage, atlas.advance);
  return atlas;
}

// Reads the full atlas area without a bounds check, so coverage must hold FONT_ATLAS_WIDTH x
// FONT_ATLAS_HEIGHT bytes.
std::vector<Glyph> scan_glyph_cells(std::span<const std::uint8_t> coverage, std::int32_t advance) {
  std::vector<Glyph> glyphs(FONT_GLYPH_COUNT);
  for (std::int32_t i = 0; i < FONT_GLYPH_COUNT; ++i) {
    const Cell cell = cell_of(i);
    // The limits start inside out, so the first ink pixel sets all four, and a max_x still at -1
    // marks a cell without ink.
    std::int32_t min_x = CELL_WIDTH, min_y = CELL_HEIGHT, max_x = -1, max_y = -1;
    for (std::int32_t y = 0; y < CELL_HEIGHT; ++y) {
      const std::size_t row = static_cast<std::size_t>(cell.y + y) * FONT_ATLAS_WIDTH;
      for (std::int32_t x = 0; x < CELL_WIDTH; ++x) {
        if (coverage[row + static_cast<std::size_t>(cell.x + x)] < INK_THRESHOLD) continue;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
    }
    Glyph& glyph = glyphs[static_cast<std::size_t>(i)];
    // Set before the blank test, so that a space still moves the pen.
    glyph.advance = advance;
    if (max_x < 0) continue;
    if (min_x == 0 || min_y == 0 || max_x == CELL_WIDTH - 1 || max_y == CELL_HEIGHT - 1) {
      std::fprintf(stderr, "warning: font glyph %c touches its cell edge; increase CELL_WIDTH/CELL_HEIGHT\n",
                   static_cast<char>(FONT_FIRST_CHAR + i));
    }
    const auto atlas_width = static_cast<float>(FONT_ATLAS_WIDTH);
    const auto atlas_height = static_cast<float>(FONT_ATLAS_HEIGHT);
    // max_x and max_y are inclusive, hence the + 1 for the far edges. Ink rows 32 to 95 in a cell
    // at y = 256 give v_max = 1 - 288 / 768 = 0.625, v_min = 1 - 352 / 768 = 0.5417 and a height
    // of 64.
    glyph.u_min = static_cast<float>(cell.x + min_x) / atlas_width;
    glyph.u_max = static_cast<float>(cell.x + max_x + 1) / atlas_width;
    glyph.v_min = 1.0f - static_cast<float>(cell.y + max_y + 1) / atlas_height;
    glyph.v_max = 1.0f - static_cast<float>(cell.y + min_y) / atlas_height;
    glyph.width = max_x - min_x + 1;
    glyph.height = max_y - min_y + 1;
    glyph.x_offset = min_x;
    glyph.y_offset = min_y;
  }
  return glyphs;
}

GLuint upload_font_texture(std::span<const std::uint8_t> coverage) {
  const auto& gl = GL_FUNCTIONS.get();
  std::vector<std::uint8_t> flipped(coverage.size());
  const auto row_bytes = static_cast<std::size_t>(FONT_ATLAS_WIDTH);
  for (std::size_t r = 0; r < static_cast<std::size_t>(FONT_ATLAS_HEIGHT); ++r) {
    // Row 0 lands in row 767: GL takes the first row of the upload as the bottom of the texture.
    std::copy_n(coverage.begin() + static_cast<std::ptrdiff_t>(r * row_bytes), row_bytes,
                flipped.begin() + static_cast<std::ptrdiff_t>((FONT_ATLAS_HEIGHT - 1 - r) * row_bytes));
  }
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  // Rows of 1152 bytes keep the default 4-byte unpack alignment.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FONT_ATLAS_WIDTH, FONT_ATLAS_HEIGHT, 0, GL_RED, GL_UNSIGNED_BYTE,
                  flipped.data());
  // The default minifying filter expects mipmaps; with a single level the texture would be
  // incomplete and could not be sampled properly.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  check_gl_error("the font atlas upload");
  return texture;
}

Font make_font() {
  std::variant<FontAtlas, std::string> baked = bake_font_atlas();
  if (auto* message = std::get_if<std::string>(&baked)) {
    // Not a fault of the program: the system has no font to draw with.
    std::fprintf(stderr, "%s\n", message->c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  FontAtlas& atlas = std::get<FontAtlas>(baked);
  Font font;
  font.glyphs = std::move(atlas.glyphs);
  font.texture = upload_font_texture(atlas.coverage);
  return font;
}

}  // namespace kolvark
