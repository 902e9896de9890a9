// Drawn text: the ink of a flushed string lands where add_text placed it,
// and fading darkens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gl_readback.hpp"
#include "quiet_font.hpp"
#include "render/font_atlas.hpp"
#include "render/text.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// Half of 1920 x 1080, so PIXEL_SCALE is 0.5 and a position in virtual units never equals its
// pixel position, except at 0; text drawn without the scale would miss its expected box.
constexpr GLsizei WIDTH = 960;
constexpr GLsizei HEIGHT = 540;
constexpr float PIXEL_SCALE = static_cast<float>(HEIGHT) / 1080.0f;

// A box of pixels, top-down rows.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
};

// The font, batch, target texture and framebuffer are static, made once for the suite and shared
// by its tests. A test clears the batch's vertices, adds text, then calls draw(), which clears the
// target but leaves the vertices in place. Text from an earlier draw therefore shows up again
// unless the vertices are cleared first.
class TextDrawingTest : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    // The base set-up comes first because the GL calls after it need its context; the teardown
    // runs in the opposite order for the same reason.
    GlContextTest::SetUpTestSuite();
    font_ = test::make_quiet_font();
    batch_ = TextBatch::create();
    const auto& gl = GL_FUNCTIONS.get();
    gl.glGenTextures(1, &target_);
    gl.glBindTexture(GL_TEXTURE_2D, target_);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA8), WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    // Only the name is made here; draw() binds it and attaches the target.
    gl.glGenFramebuffers(1, &framebuffer_);
  }
  static void TearDownTestSuite() {
    batch_.release_gl();
    GL_FUNCTIONS->glDeleteTextures(1, &font_.texture);
    GL_FUNCTIONS->glDeleteTextures(1, &target_);
    GL_FUNCTIONS->glDeleteFramebuffers(1, &framebuffer_);
    GlContextTest::TearDownTestSuite();
  }

  // Flushes the batch `times` times into a cleared black target and returns
  // the red channel, top-down rows.
  static std::vector<std::uint8_t> draw(int times = 1) {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    gl.glViewport(0, 0, WIDTH, HEIGHT);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // Nothing is cleared between flushes, so each one blends over the result of the last.
    for (int i = 0; i < times; ++i) batch_.flush(font_.texture);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> rgba =
        test::read_texture_level<std::uint8_t>(target_, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    std::vector<std::uint8_t> red(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        // GL returns the bottom row first, so output row 0 is read from row 539. The factor 4
        // steps over whole RGBA pixels to their red byte, which is enough because add() draws in
        // white.
        red[static_cast<std::size_t>(y) * WIDTH + x] =
            rgba[4 * (static_cast<std::size_t>(HEIGHT - 1 - y) * WIDTH + x)];
      }
    }
    return red;
  }

  static void add(std::string_view text, float x, float y, float scale, std::uint8_t align, float fade = 0.0f) {
    batch_.add_text(text, {1.0f, 1.0f, 1.0f, 1.0f}, x, y, scale, align, font_, WIDTH, HEIGHT, fade, PIXEL_SCALE);
  }

  static inline Font font_;
  static inline TextBatch batch_;
  static inline GLuint target_ = 0;
  static inline GLuint framebuffer_ = 0;
};

// The box of pixels at least half covered.
Box ink_box(const std::vector<std::uint8_t>& red) {
  // Starts inside out, so the first inked pixel sets all four edges; a picture without ink keeps
  // right and bottom at -1.
  Box box{WIDTH, HEIGHT, -1, -1};
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (red[static_cast<std::size_t>(y) * WIDTH + x] < 128) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

std::uint8_t brightest(const std::vector<std::uint8_t>& red) { return *std::max_element(red.begin(), red.end()); }

TEST_F(TextDrawingTest, InkLandsWhereTheTextIsPlaced) {
  const std::string text = "H_H";
  // The glyph table starts at the space, code 32, so a character's index is its code minus 32.
  const Glyph& h = font_.glyphs['H' - 32];
  const Glyph& underscore = font_.glyphs['_' - 32];
  // Used for all three characters, so the expected edges hold only while _ advances as far as H.
  const float advance = static_cast<float>(h.advance);
  struct Case {
    const char* what;
    float x, y, scale;
    std::uint8_t align;
    float pen;  // expected pen start, virtual units
  };
  const float screen = WIDTH / PIXEL_SCALE;
  // x means something different for each alignment: the pen start for left, a shift from the
  // centred position for centred, and a margin from the right edge for right. With a screen of 960
  // / 0.5 = 1920 units, the right-aligned line starts at 1920 - 3 advances - 30.
  const Case cases[] = {
      {"left", 120.0f, 200.0f, 1.0f, TEXT_ALIGN_LEFT, 120.0f},
      {"left, scaled", 120.0f, 200.0f, 2.5f, TEXT_ALIGN_LEFT, 120.0f},
      {"centred", 40.0f, 600.0f, 1.5f, TEXT_ALIGN_CENTRE, 40.0f + (screen - 3.0f * advance * 1.5f) / 2.0f},
      {"right", 30.0f, 900.0f, 1.0f, TEXT_ALIGN_RIGHT, screen - 3.0f * advance - 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch_.vertices.clear();
    add(text, c.x, c.y, c.scale, c.align);
    const Box box = ink_box(draw());
    // Expected: from the first H's ink to the last H's ink, top of the H to
    // the bottom of whichever of H and _ reaches lower; in pixels.
    const float left = (c.pen + static_cast<float>(h.x_offset) * c.scale) * PIXEL_SCALE;
    // The last H starts two advances after the pen, and its ink ends at its offset plus its width.
    const float right =
        (c.pen + (2.0f * advance + static_cast<float>(h.x_offset + h.width)) * c.scale) * PIXEL_SCALE;
    const float top =
        (c.y + static_cast<float>(std::min(h.y_offset, underscore.y_offset)) * c.scale) * PIXEL_SCALE;
    const float bottom =
        (c.y +
         static_cast<float>(std::max(h.y_offset + h.height, underscore.y_offset + underscore.height)) * c.scale) *
        PIXEL_SCALE;
    EXPECT_NEAR(box.left, left, 2.0f);
    // The box holds the last inked pixel, while the expected edge lies just past it, hence the + 1
    // here and for the bottom.
    EXPECT_NEAR(box.right + 1, right, 2.0f);
    EXPECT_NEAR(box.top, top, 2.0f);
    EXPECT_NEAR(box.bottom + 1, bottom, 2.0f);
  }
}

TEST_F(TextDrawingTest, FadeDarkensAndASecondFlushDrawsAgain) {
  batch_.vertices.clear();
  add("H", 100.0f, 100.0f, 3.0f, TEXT_ALIGN_LEFT);
  EXPECT_GE(brightest(draw()), 250);

  batch_.vertices.clear();
  add("H", 100.0f, 100.0f, 3.0f, TEXT_ALIGN_LEFT, 0.5f);
  const std::vector<std::uint8_t> half = draw();
  // White at half fade is 255 * 0.5 = 127.5. The double draw below starts from black again and
  // reuses the same vertices: 127.5 plus half of the remaining 127.5 gives about 191.
  EXPECT_NEAR(brightest(half), 128, 3);
  // Blended over itself: half of the remaining half again.
  EXPECT_NEAR(brightest(draw(2)), 191, 3);

  batch_.vertices.clear();
  add("H", 100.0f, 100.0f, 3.0f, TEXT_ALIGN_LEFT, 1.0f);
  // Fully faded text still adds its quad, two triangles of three vertices, so the black picture
  // below comes from the fade and not from an empty batch.
  EXPECT_EQ(batch_.vertices.size(), 6u);
  EXPECT_EQ(brightest(draw()), 0);
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace kolvark
