// The renderer's construction and end of life: its printed lines, the
// materials, font and text batch it holds, and the one-time release.
#include <gtest/gtest.h>

#include <string>

#include "physics/light_frames.hpp"
#include "render/renderer.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

class RendererTest : public test::GlContextTest {};

TEST_F(RendererTest, CreationPrintsItsLinesAndFillsTheRecordAndReleaseEndsItOnce) {
  // Both streams are captured, but only stdout is kept; stderr is read back and dropped, so
  // messages there cannot affect the comparison.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Renderer renderer = Renderer::create();
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);

  // Asserted, not expected, because the next line dereferences the optional.
  ASSERT_TRUE(renderer.font.has_value());
  // The face is not fixed by the test, so the advance is read from the loaded font and the
  // expected text is built around it.
  const std::int32_t advance = renderer.font->glyphs.at(0).advance;
  const std::size_t face_end = printed.find('\n');
  ASSERT_NE(face_end, std::string::npos);
  const std::string face_line = printed.substr(0, face_end + 1);
  EXPECT_TRUE(face_line.starts_with("Font face: ") && face_line.ends_with(" 96px\n")) << printed;
  // Everything after the first line must match exactly, so one extra printed line fails. The
  // numbers agree with each other: 1152/72 by 768/128 is 16 x 6 = 96 cells for 95 glyphs, and 2048
  // halves down to 1 in 12 levels.
  EXPECT_EQ(printed.substr(face_end + 1), "Font advance: " + std::to_string(advance) + "px\n" +
                                              "Font    : 1152x768, 72x128 cells, 95 glyphs, advance " +
                                              std::to_string(advance) + "px\n" +
                                              "Textures: 4 at 2048x2048, 12 mip levels\n");

  const LightFrames frames = make_light_frames();
  EXPECT_EQ(renderer.light_directions, frames.directions);
  EXPECT_EQ(renderer.light_u, frames.u_axes);
  EXPECT_EQ(renderer.light_v, frames.v_axes);
  EXPECT_EQ(renderer.materials.size(), 4u);
  EXPECT_EQ(renderer.generator_programs.size(), 4u);
  EXPECT_NE(renderer.bump_program, 0u);
  EXPECT_NE(renderer.font->texture, 0u);
  EXPECT_EQ(renderer.font->glyphs.size(), 95u);
  EXPECT_NE(renderer.text.program, 0u);
  // Zero is a valid uniform location; only a negative one means not found.
  EXPECT_GE(renderer.text.font_location, 0);
  EXPECT_NE(renderer.text.vao, 0u);
  EXPECT_NE(renderer.text.vbo, 0u);
  EXPECT_TRUE(renderer.text.vertices.empty());
  EXPECT_EQ(renderer.occlusion_dirty, 1);
  EXPECT_EQ(renderer.contours_dirty, 1);
  EXPECT_EQ(renderer.light_sap_built, 0);
  EXPECT_EQ(renderer.released, 0);
  EXPECT_EQ(renderer.textures_released, 0);

  renderer.release_gl();
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
  EXPECT_FALSE(renderer.font.has_value());
  EXPECT_TRUE(renderer.materials.empty());
  EXPECT_TRUE(renderer.generator_programs.empty());
  EXPECT_EQ(renderer.bump_program, 0u);
  EXPECT_EQ(renderer.text.program, 0u);
  EXPECT_EQ(renderer.released, 1);
  EXPECT_EQ(renderer.textures_released, 1);
  EXPECT_EQ(renderer.text.released, 1);
  renderer.release_gl();  // a second call does nothing
  // glGetError cleared its flag at the check above, so an error here could only come from the
  // second release.
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
  drop_renderer(renderer);
}

}  // namespace
}  // namespace kolvark
