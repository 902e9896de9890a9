// The credits line drawn with the real font: nothing before 28 s, then ink that enters from the
// right edge and moves left, fading out with the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gl_readback.hpp"
#include "quiet_font.hpp"
#include "render/font_atlas.hpp"
#include "render/render_target.hpp"
#include "render/text.hpp"
#include "render/text_pass.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

constexpr std::int32_t W = 960;
constexpr std::int32_t H = 540;
constexpr float PIXELS_PER_UNIT = static_cast<float>(H) / 1080.0f;

// The rectangle of pixels with ink, in pixels from the top-left; empty when there is none.
struct Ink {
  int left = W, top = H, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

class TextPassGl : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    GlContextTest::SetUpTestSuite();
    font_ = test::make_quiet_font();
    text_ = TextBatch::create();
    target_.ensure(W, H, 1);
  }
  static void TearDownTestSuite() {
    text_.release_gl();
    target_.destroy();
    GL_FUNCTIONS->glDeleteTextures(1, &font_.texture);
    GlContextTest::TearDownTestSuite();
  }

  // Runs the text pass over a black frame and finds the ink.
  static Ink draw(float time, float fade = 0.0f) {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    gl.glViewport(0, 0, W, H);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    run_text_pass(text_, font_, W, H, time, fade);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    const std::vector<std::uint8_t> rgba =
        test::read_texture_level<std::uint8_t>(target_.color_texture, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    Ink ink;
    for (int row = 0; row < H; ++row) {
      for (int x = 0; x < W; ++x) {
        if (rgba[4 * (static_cast<std::size_t>(row) * W + x)] < 128) continue;
        const int y = H - 1 - row;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
    return ink;
  }

  static inline Font font_;
  static inline TextBatch text_;
  static inline RenderTarget target_;
};

TEST_F(TextPassGl, CreditsAppearFrom28SecondsAndMoveLeft) {
  EXPECT_TRUE(draw(27.9f).empty());
  EXPECT_TRUE(text_.vertices.empty());

  // At 28 s the line starts at the right edge: added, but not yet on screen.
  EXPECT_TRUE(draw(28.0f).empty());
  EXPECT_FALSE(text_.vertices.empty());

  const Glyph& first = font_.glyphs[static_cast<std::size_t>(CREDITS_TEXT[0] - font_.first_char)];
  const Ink at_30 = draw(30.0f);
  ASSERT_FALSE(at_30.empty());
  const float pen = 1920.0f - 2.0f * 300.0f;
  EXPECT_NEAR(at_30.left, (pen + 0.5f * static_cast<float>(first.x_offset)) * PIXELS_PER_UNIT, 2.0f);
  EXPECT_EQ(at_30.right, W - 1);  // the rest of the line runs off the right edge
  const float y = place_credits(font_, W, H, 30.0f).y;
  EXPECT_GE(at_30.top, static_cast<int>(y * PIXELS_PER_UNIT) - 1);
  EXPECT_LE(at_30.bottom, static_cast<int>((y + 0.5f * 128.0f) * PIXELS_PER_UNIT) + 1);

  // One second later it is 300 units further left.
  const Ink at_31 = draw(31.0f);
  EXPECT_NEAR(at_30.left - at_31.left, 300.0f * PIXELS_PER_UNIT, 2.0f);
}

TEST_F(TextPassGl, CreditsFadeWithThePictureAndLeaveForGood) {
  EXPECT_FALSE(draw(30.0f, 0.0f).empty());
  EXPECT_TRUE(draw(30.0f, 1.0f).empty());

  const float width = text_width(CREDITS_TEXT, font_, CREDITS_SCALE);
  const float gone = 28.0f + (1920.0f + width) / 300.0f + 0.01f;
  EXPECT_TRUE(draw(gone).empty());
  EXPECT_TRUE(text_.vertices.empty());
}

}  // namespace
}  // namespace kolvark
