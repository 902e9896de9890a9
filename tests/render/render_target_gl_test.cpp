// Render targets on the real driver: both kinds are complete and usable, and ensure keeps a
// target while the request is unchanged and rebuilds it once per change.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.hpp"
#include "render/gl_enums.hpp"
#include "render/render_target.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

using Rgba = std::array<std::uint8_t, 4>;

// Drives render targets and downsample levels through ensure and destroy on a live GL context,
// then checks them by drawing and reading back. The fixture's target is filled with a colour,
// resolved if it is multisampled, and compared pixel by pixel, so a target must be usable as well
// as report complete. The helpers leave framebuffer 0 bound, so no test depends on a binding left
// by another. Each test starts with an empty target, and the teardown destroys it and expects no
// GL error to be pending.
class RenderTargetGl : public test::GlContextTest {
 protected:
  void TearDown() override {
    target_.destroy();
    EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
  }

  static GLenum status_of(GLuint framebuffer) {
    GL_FUNCTIONS->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLenum status = GL_FUNCTIONS->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    GL_FUNCTIONS->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return status;
  }

  // Clears what the target draws into to one colour.
  void fill(Rgba colour) {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    gl.glViewport(0, 0, target_.width, target_.height);
    // Dividing by 255 gives the normalized value that 8-bit storage turns back into the same byte,
    // which lets holds compare exactly.
    gl.glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Every pixel of color_texture, after resolving a multisampled target. Pixels the driver
  // does not write keep a marker value.
  std::vector<Rgba> read_color() {
    const auto& gl = GL_FUNCTIONS.get();
    GLuint source = target_.framebuffer;
    // glReadPixels fails on a multisampled framebuffer, so the samples are first resolved into the
    // single-sampled framebuffer. A resolving blit needs source and destination rectangles of the
    // same size, hence the repeated extents.
    if (target_.samples > 1) {
      gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
      gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_.resolve_framebuffer);
      gl.glBlitFramebuffer(0, 0, target_.width, target_.height, 0, 0, target_.width, target_.height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
      source = target_.resolve_framebuffer;
    }
    // The marker differs from both colours the tests draw, so a pixel left unwritten makes holds
    // return false.
    std::vector<Rgba> pixels(static_cast<std::size_t>(target_.width) * target_.height, Rgba{1, 2, 3, 4});
    gl.glBindFramebuffer(GL_FRAMEBUFFER, source);
    // Four bytes per pixel keep each row a multiple of GL's default pack alignment of 4, so odd
    // widths such as 17 and 333 are read without row padding.
    gl.glReadPixels(0, 0, target_.width, target_.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }

  // Whether every pixel of color_texture holds the colour.
  bool holds(Rgba colour) {
    for (const Rgba& pixel : read_color()) {
      if (pixel != colour) return false;
    }
    return true;
  }

  // Overwrites the target's contents with its own colour, so a caller that relies on what was
  // drawn must fill the target again afterwards.
  void expect_complete(std::int32_t w, std::int32_t h, std::int32_t s) {
    EXPECT_NE(target_.framebuffer, 0u);
    EXPECT_NE(target_.color_texture, 0u);
    EXPECT_NE(target_.depth_renderbuffer, 0u);
    EXPECT_EQ(target_.width, w);
    EXPECT_EQ(target_.height, h);
    EXPECT_EQ(target_.samples, s);
    EXPECT_EQ(target_.color_format, RENDER_TARGET_COLOR_FORMAT);
    EXPECT_EQ(status_of(target_.framebuffer), GL_FRAMEBUFFER_COMPLETE);
    // A multisampled target needs a second framebuffer and a colour renderbuffer to resolve from.
    // With one sample both names must be 0, because drawing goes straight to the texture.
    if (s > 1) {
      EXPECT_NE(target_.resolve_framebuffer, 0u);
      EXPECT_NE(target_.color_renderbuffer, 0u);
      EXPECT_EQ(status_of(target_.resolve_framebuffer), GL_FRAMEBUFFER_COMPLETE);
    } else {
      EXPECT_EQ(target_.resolve_framebuffer, 0u);
      EXPECT_EQ(target_.color_renderbuffer, 0u);
    }
    // The colour reaches every pixel of the texture at this size.
    fill({40, 80, 120, 255});
    EXPECT_TRUE(holds({40, 80, 120, 255}));
    EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
  }

  RenderTarget target_;
};

TEST_F(RenderTargetGl, BothKindsAreCompleteAndHoldWhatIsDrawn) {
  // The target is not destroyed between requests, so each one after the first also replaces a
  // target of another size or sample count. The list covers the smallest size and long, narrow
  // shapes in both directions.
  const struct {
    std::uint32_t w, h, s;
  } requests[] = {{64, 48, MSAA_SAMPLES}, {64, 48, 1}, {1, 1, MSAA_SAMPLES}, {1, 1, 1}, {333, 17, 1},
                  {17, 333, MSAA_SAMPLES}};
  for (const auto& r : requests) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " samples " << r.s);
    target_.ensure(r.w, r.h, r.s);
    expect_complete(static_cast<std::int32_t>(r.w), static_cast<std::int32_t>(r.h),
                    static_cast<std::int32_t>(r.s));
  }
}

TEST_F(RenderTargetGl, AnUnchangedRequestKeepsTheTargetAndEachChangeRebuildsItOnce) {
  // A kept target keeps its names and what was drawn into it; a rebuilt one has new storage of
  // the new size (checked by expect_complete, which fills and reads every pixel).
  struct Step {
    std::uint32_t w, h, s;
    bool rebuilds;
  };
  // After the first step, which starts from an empty target, each rebuilding step changes one
  // thing: width, then samples, then height, then samples again. This shows that each of the three
  // is compared on its own.
  const Step steps[] = {
      {32, 24, MSAA_SAMPLES, true},
      {32, 24, MSAA_SAMPLES, false},
      {32, 24, MSAA_SAMPLES, false},
      {48, 24, MSAA_SAMPLES, true},
      {48, 24, MSAA_SAMPLES, false},
      {48, 24, 1, true},
      {48, 24, 1, false},
      {48, 30, 1, true},
      {48, 30, MSAA_SAMPLES, true},
      {48, 30, MSAA_SAMPLES, false},
  };
  const Rgba marker{200, 10, 30, 255};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.w << "x" << step.h << " samples " << step.s);
    // A copy of the names and sizes as they were before ensure, used only for comparison.
    RenderTarget before = target_;
    target_.ensure(step.w, step.h, step.s);
    if (step.rebuilds) {
      expect_complete(static_cast<std::int32_t>(step.w), static_cast<std::int32_t>(step.h),
                      static_cast<std::int32_t>(step.s));
    } else {
      EXPECT_EQ(target_.framebuffer, before.framebuffer);
      EXPECT_EQ(target_.resolve_framebuffer, before.resolve_framebuffer);
      EXPECT_EQ(target_.color_texture, before.color_texture);
      EXPECT_EQ(target_.color_renderbuffer, before.color_renderbuffer);
      EXPECT_EQ(target_.depth_renderbuffer, before.depth_renderbuffer);
      // Equal names alone do not prove the target was kept, since GL may hand out a deleted name
      // again. The colour drawn at the end of the previous step must still be there too.
      EXPECT_TRUE(holds(marker)) << "the target was rebuilt";
    }
    // Runs after every step, because expect_complete leaves another colour behind and the next
    // step may be one that keeps the target.
    fill(marker);
  }
}

TEST_F(RenderTargetGl, ADestroyedTargetIsCreatedAgainAtTheSameSize) {
  target_.ensure(20, 10, MSAA_SAMPLES);
  target_.destroy();
  EXPECT_EQ(target_.framebuffer, 0u);
  EXPECT_EQ(target_.resolve_framebuffer, 0u);
  EXPECT_EQ(target_.color_texture, 0u);
  EXPECT_EQ(target_.color_renderbuffer, 0u);
  EXPECT_EQ(target_.depth_renderbuffer, 0u);
  // The stored size and sample count must be cleared along with the names. Otherwise the same
  // request below could look unchanged and leave the target without storage.
  EXPECT_EQ(target_.width, 0);
  EXPECT_EQ(target_.samples, 0);
  target_.ensure(20, 10, MSAA_SAMPLES);
  expect_complete(20, 10, MSAA_SAMPLES);
}

TEST_F(RenderTargetGl, DownsampleLevelsAreCompleteAndRebuiltOnlyOnASizeChange) {
  DownsampleLevel level;
  level.ensure(7, 5);
  ASSERT_NE(level.texture, 0u);
  EXPECT_EQ(status_of(level.framebuffer), GL_FRAMEBUFFER_COMPLETE);
  const GLuint names[2] = {level.framebuffer, level.texture};
  level.ensure(7, 5);
  EXPECT_EQ(level.framebuffer, names[0]);
  EXPECT_EQ(level.texture, names[1]);
  // After a size change only the size and completeness are checked, not that the names differ,
  // because GL may reuse the ones just deleted.
  level.ensure(3, 2);
  EXPECT_EQ(level.width, 3);
  EXPECT_EQ(level.height, 2);
  EXPECT_EQ(status_of(level.framebuffer), GL_FRAMEBUFFER_COMPLETE);
  // This level is a local, not the fixture's target, so the teardown does not release it.
  level.destroy();
  EXPECT_EQ(level.framebuffer, 0u);
  EXPECT_EQ(level.texture, 0u);
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

using RenderTargetGlDeathTest = test::GlContextTest;

TEST_F(RenderTargetGlDeathTest, AnIncompleteTargetStopsTheRun) {
  // In this style the child process runs the test binary again from the start and makes its own GL
  // context, instead of carrying on from a fork of a process that already has one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RenderTarget target;
  // The statement runs in the child, so the parent's target stays empty for the second check.
  // Either cause is accepted, since drivers may differ in which one they report for a zero size.
  EXPECT_DEATH(target.ensure(0, 0, 1),
               "internal error: render target 0x0 with 1 samples: (framebuffer incomplete|OpenGL error)");
  // 1u << 31 is one more than the largest signed 32-bit value, so the message shows 2147483648
  // only if the width is printed as unsigned.
  EXPECT_DEATH(target.ensure(1u << 31, 4, 1), "internal error: render target 2147483648x4 with 1 samples");
}

}  // namespace
}  // namespace kolvark
