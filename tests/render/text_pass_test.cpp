// Where the credits line sits: absent before 28 s, entering at the right edge, moving left at
// 300 units a second while it bobs between 64 and 82, and dropped once it has left the screen.
#include <gtest/gtest.h>

#include "render/font_atlas.hpp"
#include "render/text_pass.hpp"

namespace kolvark {
namespace {

// Every printable character with ink and one common advance.
Font test_font(std::int32_t advance) {
  Font font;
  font.glyphs.assign(95, Glyph{0.0f, 0.0f, 0.1f, 0.1f, 40, 60, 4, 30, advance});
  return font;
}

TEST(CreditsPlacement, EntersAtTheRightEdgeAt28SecondsAndMovesLeft) {
  const Font font = test_font(58);
  struct Case {
    const char* what;
    std::int32_t width, height;
    float time;
    bool visible;
    float x;
  };
  // 1080 text units to the frame height: a 1920 x 1080 frame is 1920 units wide, and so is a
  // 960 x 540 one.
  const Case cases[] = {
      {"before the start", 1920, 1080, 27.99f, false, 0.0f},
      {"at the start", 1920, 1080, 28.0f, true, 1920.0f},
      {"at the start, half-size frame", 960, 540, 28.0f, true, 1920.0f},
      {"at the start, wide frame", 2560, 1080, 28.0f, true, 2560.0f},
      {"one second in", 1920, 1080, 29.0f, true, 1620.0f},
      {"ten seconds in", 1920, 1080, 38.0f, true, -1080.0f},
  };
  for (const Case& c : cases) {
    const CreditsPlacement placement = place_credits(font, c.width, c.height, c.time);
    EXPECT_EQ(placement.visible, c.visible) << c.what;
    if (c.visible) {
      EXPECT_FLOAT_EQ(placement.x, c.x) << c.what;
    }
  }
}

TEST(CreditsPlacement, BobsBetween64And82) {
  const Font font = test_font(58);
  EXPECT_FLOAT_EQ(place_credits(font, 1920, 1080, 28.0f).y, 64.0f);
  // A quarter period of the 0.7 Hz swing after the start the line is at its lowest.
  EXPECT_NEAR(place_credits(font, 1920, 1080, 28.0f + 1.0f / 2.8f).y, 82.0f, 1e-3f);
  for (float time = 28.0f; time < 40.0f; time += 0.0625f) {
    const float y = place_credits(font, 1920, 1080, time).y;
    EXPECT_GE(y, 64.0f) << time;
    EXPECT_LE(y, 82.0f) << time;
  }
}

TEST(CreditsPlacement, IsDroppedOnceItsRightEndPassesTheLeftEdge) {
  for (const std::int32_t advance : {58, 40}) {
    const Font font = test_font(advance);
    // Half-scale glyphs: the line is 151 half advances long.
    const float width = 0.5f * 151.0f * static_cast<float>(advance);
    const float gone = 28.0f + (1920.0f + width) / 300.0f;
    EXPECT_TRUE(place_credits(font, 1920, 1080, gone - 0.01f).visible) << advance;
    EXPECT_FALSE(place_credits(font, 1920, 1080, gone + 0.01f).visible) << advance;
  }
}

}  // namespace
}  // namespace kolvark
