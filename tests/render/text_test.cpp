// Laying out text: the quads add_text appends for a small hand-made font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/font_atlas.hpp"
#include "render/text.hpp"

namespace kolvark {
namespace {

constexpr std::int32_t VIEWPORT_WIDTH = 1280;
constexpr std::int32_t VIEWPORT_HEIGHT = 720;
// Two thirds of a pixel per virtual unit, so the 1280 x 720 viewport spans 1920 x 1080 virtual
// units.
constexpr float PIXEL_SCALE = 720.0f / 1080.0f;
const TextColor WHITE = {1.0f, 0.5f, 0.25f, 0.8f};

// A font of 95 empty glyphs with advance 10, where 'A' and 'B' have ink.
Font test_font() {
  // The nine glyph values are two texture corners, ink width and height, ink offset from the pen,
  // and advance. Index 0 is the space (32), so 95 glyphs end at '~' (126).
  Font font;
  font.glyphs.assign(95, Glyph{});
  for (Glyph& g : font.glyphs) g.advance = 10;
  font.glyphs['A' - 32] = Glyph{0.25f, 0.5f, 0.375f, 0.75f, 6, 12, 2, 3, 10};
  font.glyphs['B' - 32] = Glyph{0.5f, 0.0f, 0.625f, 0.25f, 4, 8, 1, 5, 10};
  return font;
}

// Virtual units to pixels, then to -1..1. The y form is flipped because clip space points up while
// text positions grow downwards.
float clip_x(float units) { return 2.0f * (units * PIXEL_SCALE / VIEWPORT_WIDTH) - 1.0f; }
float clip_y(float units) { return 1.0f - 2.0f * (units * PIXEL_SCALE / VIEWPORT_HEIGHT); }

std::vector<TextVertex> layout(std::string_view text, float x, float y, float scale, std::uint8_t align,
                               float fade = 0.0f) {
  // A new batch for each call, so the returned vertices belong to this string alone.
  TextBatch batch;
  batch.add_text(text, WHITE, x, y, scale, align, test_font(), VIEWPORT_WIDTH, VIEWPORT_HEIGHT, fade, PIXEL_SCALE);
  return batch.vertices;
}

TEST(TextLayout, AGlyphIsTwoTrianglesOverItsInkRectangle) {
  std::vector<TextVertex> v = layout("A", 100.0f, 50.0f, 2.0f, TEXT_ALIGN_LEFT);
  ASSERT_EQ(v.size(), 6u);
  // The pen at 100 plus offset 2 * 2 puts the left edge at 104, and ink width 6 * 2 puts the right
  // edge at 116. Vertically, 50 + 3 * 2 = 56 is the top and 80 the bottom.
  const float l = clip_x(100.0f + 2.0f * 2.0f), r = clip_x(100.0f + 2.0f * 2.0f + 6.0f * 2.0f);
  const float t = clip_y(50.0f + 3.0f * 2.0f), b = clip_y(50.0f + 3.0f * 2.0f + 12.0f * 2.0f);
  // The top edge takes the larger v, 0.75, and the bottom edge 0.5. The order is part of the
  // check: both triangles start at the top left and share the diagonal to the bottom right.
  const float corners[6][4] = {{l, t, 0.25f, 0.75f}, {l, b, 0.25f, 0.5f},  {r, b, 0.375f, 0.5f},
                               {l, t, 0.25f, 0.75f}, {r, b, 0.375f, 0.5f}, {r, t, 0.375f, 0.75f}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, corners[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, corners[i][1]) << i;
    EXPECT_EQ(v[i].u, corners[i][2]) << i;
    EXPECT_EQ(v[i].v, corners[i][3]) << i;
    EXPECT_EQ(v[i].r, 1.0f);
    EXPECT_EQ(v[i].g, 0.5f);
    EXPECT_EQ(v[i].b, 0.25f);
    EXPECT_EQ(v[i].a, 0.8f);
  }
}

// The left clip edge of the first quad, back in virtual units.
float first_left(const std::vector<TextVertex>& v) {
  return (v.at(0).x + 1.0f) / 2.0f * VIEWPORT_WIDTH / PIXEL_SCALE;
}

TEST(TextLayout, PenMovesOverSpacesButNotOverBytesOutsideTheFont) {
  struct Case {
    std::string text;
    std::size_t vertices;
    float second_left;  // left of the second inked glyph, virtual units
  };
  // A space adds its advance of 10 but no vertices, so B moves from 31 to 41. The bytes 0x01, 0x7f
  // and 0xff add neither, and B stays at 31.
  const Case cases[] = {
      {"", 0, 0.0f},
      {" ", 0, 0.0f},
      {"AB", 12, 20.0f + 10.0f + 1.0f},
      {"A B", 12, 20.0f + 20.0f + 1.0f},
      {std::string("A\x01\x7f\xff"
                   "B",
                   5),
       12, 20.0f + 10.0f + 1.0f},
  };
  for (const Case& c : cases) {
    std::vector<TextVertex> v = layout(c.text, 20.0f, 0.0f, 1.0f, TEXT_ALIGN_LEFT);
    EXPECT_EQ(v.size(), c.vertices) << c.text;
    // Vertex 6 is the top left of the second quad and exists only when two glyphs were drawn.
    if (v.size() == 12) {
      EXPECT_NEAR((v[6].x + 1.0f) / 2.0f * VIEWPORT_WIDTH / PIXEL_SCALE, c.second_left, 1e-3f) << c.text;
    }
  }
}

TEST(TextLayout, AlignmentMeasuresOnlyTheDrawableBytes) {
  const float screen = VIEWPORT_WIDTH / PIXEL_SCALE;   // 1920 virtual units
  const std::string text = std::string("AB \x05", 4);  // three advances of 10 at scale 1.5
  const float width = 3.0f * 10.0f * 1.5f;
  struct Case {
    std::uint8_t align;
    float x;
    float pen;
  };
  // The width is 45 of 1920 units: centred text starts at 30 + 937.5 = 967.5, and right-aligned
  // text at 1865, where x is the distance from the right edge. The unlisted value 7 acts as right
  // alignment.
  const Case cases[] = {
      {TEXT_ALIGN_LEFT, 30.0f, 30.0f},
      {TEXT_ALIGN_CENTRE, 30.0f, 30.0f + (screen - width) / 2.0f},
      {TEXT_ALIGN_RIGHT, 10.0f, screen - width - 10.0f},
      {7, 10.0f, screen - width - 10.0f},
  };
  for (const Case& c : cases) {
    std::vector<TextVertex> v = layout(text, c.x, 0.0f, 1.5f, c.align);
    ASSERT_EQ(v.size(), 12u);
    // A's ink begins 2 units right of the pen, 3 at this scale.
    EXPECT_NEAR(first_left(v), c.pen + 2.0f * 1.5f, 1e-3f) << int(c.align);
  }
}

TEST(TextLayout, FadeScalesTheAlphaAndStillAddsTheQuads) {
  struct Case {
    float fade;
    float alpha;
  };
  // Alpha is multiplied by 1 - fade, with fade held to 0..1: 0.25 gives 0.6, -2 acts as 0 and 3 as
  // 1.
  const Case cases[] = {{-2.0f, 0.8f}, {0.0f, 0.8f}, {0.25f, 0.8f * 0.75f}, {1.0f, 0.0f}, {3.0f, 0.0f}};
  for (const Case& c : cases) {
    std::vector<TextVertex> v = layout("A", 0.0f, 0.0f, 1.0f, TEXT_ALIGN_LEFT, c.fade);
    ASSERT_EQ(v.size(), 6u);
    for (const TextVertex& vertex : v) EXPECT_EQ(vertex.a, c.alpha) << c.fade;
  }
}

TEST(TextLayout, StringsAccumulateUntilTheCallerEmptiesTheList) {
  TextBatch batch;
  const Font font = test_font();
  batch.add_text("A", WHITE, 0.0f, 0.0f, 1.0f, 0, font, VIEWPORT_WIDTH, VIEWPORT_HEIGHT, 0.0f, PIXEL_SCALE);
  batch.add_text("BA", WHITE, 0.0f, 0.0f, 1.0f, 0, font, VIEWPORT_WIDTH, VIEWPORT_HEIGHT, 0.0f, PIXEL_SCALE);
  // One glyph and then two, at six vertices each: 6 + 12.
  EXPECT_EQ(batch.vertices.size(), 18u);
}

}  // namespace
}  // namespace kolvark
