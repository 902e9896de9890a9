/*
 * Plans and draws the closing blur and fade of a frame. plan_blur turns the frame width and fade
 * into a disc radius and a number of halvings; run_post_pass carries them out, taking the image
 * through the blur chain when there are halvings and then drawing one triangle into the output.
 * ensure_post_programs must have run first, since both draws use the programs, locations and
 * vertex array it stores in the Renderer.
 */
#include "render/post_pass.hpp"

#include <algorithm>
#include <cmath>

#include "kolvark_render_embedded.hpp"
#include "physics/det_math.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// Vertices of the one triangle that covers the screen.
constexpr GLsizei FULL_SCREEN_TRIANGLE = 3;

ShaderSource post_vertex_shader() { return {"render/shaders/post_vertex.glsl", shaders::post_vertex_glsl}; }

// Halves the image `levels` times into the renderer's blur chain, re-creating only the levels
// whose size changed; returns the last level.
const DownsampleLevel& downsample(Renderer& renderer, GLuint source, const RenderSize& render,
                                  std::int32_t levels) {
  const auto& gl = GL_FUNCTIONS.get();
  const auto count = static_cast<std::size_t>(levels);
  // Only grows, so levels past `count` keep their textures until release_post_pass. Growing may
  // move the elements and invalidate a reference returned earlier.
  if (renderer.downsample_levels.size() < count) renderer.downsample_levels.resize(count);
  // Every level is made before any drawing state is set, because re-creating one leaves texture 0
  // and framebuffer 0 bound.
  for (std::int32_t k = 0; k < levels; ++k) {
    renderer.downsample_levels[static_cast<std::size_t>(k)].ensure(downsample_extent(render.width, k),
                                                                   downsample_extent(render.height, k));
  }
  check_gl_error("the blur chain set-up");

  gl.glDisable(GL_DEPTH_TEST);
  gl.glUseProgram(renderer.downsample_program);
  gl.glUniform1i(renderer.downsample_image_location, 0);
  gl.glBindVertexArray(renderer.post_vao);
  gl.glActiveTexture(GL_TEXTURE0);
  for (std::size_t k = 0; k < count; ++k) {
    const DownsampleLevel& level = renderer.downsample_levels[k];
    gl.glBindFramebuffer(GL_FRAMEBUFFER, level.framebuffer);
    gl.glViewport(0, 0, level.width, level.height);
    gl.glBindTexture(GL_TEXTURE_2D, k == 0 ? source : renderer.downsample_levels[k - 1].texture);
    gl.glDrawArrays(GL_TRIANGLES, 0, FULL_SCREEN_TRIANGLE);
  }
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glBindVertexArray(0);
  // Needs at least one level, or the index would wrap; run_post_pass calls this only when
  // plan.levels is above 0.
  return renderer.downsample_levels[count - 1];
}

}  // namespace

RenderSize render_size_for_frame(std::int32_t frame_width, std::int32_t frame_height) {
  // Only the width decides: 2560 x 1440 stays as it is, while 2561 x 1441 becomes 1280 x 720, the
  // shift dropping the odd pixel.
  const bool half = frame_width >= HALF_RESOLUTION_MIN_WIDTH;
  const int shift = half ? 1 : 0;
  return {std::max(frame_width >> shift, 1), std::max(frame_height >> shift, 1), half};
}

BlurPlan plan_blur(std::int32_t frame_width, bool half_resolution, float fade) {
  BlurPlan plan;
  // Written so that a NaN fade counts as 0.
  plan.fade = fade > 0.0f ? std::min(fade, 1.0f) : 0.0f;
  // At full fade a 1920-wide frame gives 192, and a 3840-wide one gives 384 / 2 = 192 in its
  // 1920-wide half-size image, the same share of the picture.
  plan.radius = static_cast<float>(frame_width) / BLUR_WIDTH_DIVISOR / (half_resolution ? 2.0f : 1.0f) * plan.fade;
  // A radius of 192 gives log2(24), about 4.58, hence 5 halvings and a final radius of 192 / 32 =
  // 6. A radius of exactly 8 is left alone.
  if (plan.radius > DOWNSAMPLE_THRESHOLD) {
    // Each halving halves the radius too; enough of them bring it into (4, 8].
    const float halvings = std::floor(log2_f32(plan.radius * 0.125f)) + 1.0f;
    // Just above the threshold the logarithm could round to slightly below 0 and give no halving,
    // so one is forced.
    plan.levels = std::max(static_cast<std::int32_t>(halvings), 1);
    plan.radius = plan.radius / static_cast<float>(1u << plan.levels);
  }
  return plan;
}

std::int32_t downsample_extent(std::int32_t render_extent, std::int32_t level) {
  // Level 0 is already a halving: 1080 gives 540, 270, 135, then 67.
  return std::max(render_extent >> (level + 1), 1);
}

void ensure_post_programs(Renderer& renderer) {
  // post_program stands for the whole set-up; release_post_pass zeroes it, so a call after that
  // builds everything again.
  if (renderer.post_program != 0) return;
  renderer.post_program =
      build_program(post_vertex_shader(), {"render/shaders/post_fragment.glsl", shaders::post_fragment_glsl});
  renderer.post_image_location = require_uniform_location(renderer.post_program, "uImage");
  renderer.post_image_size_location = require_uniform_location(renderer.post_program, "uImageSize");
  renderer.post_blur_radius_location = require_uniform_location(renderer.post_program, "uBlurRadius");
  renderer.post_fade_location = require_uniform_location(renderer.post_program, "uFade");
  renderer.downsample_program = build_program(post_vertex_shader(), {"render/shaders/downsample_fragment.glsl",
                                                                     shaders::downsample_fragment_glsl});
  renderer.downsample_image_location = require_uniform_location(renderer.downsample_program, "uImage");
  GL_FUNCTIONS->glGenVertexArrays(1, &renderer.post_vao);
  check_gl_error("the post pass set-up");
}

void run_post_pass(Renderer& renderer, float fade, std::int32_t frame_width, std::int32_t frame_height,
                   const RenderSize& render, bool explicit_size) {
  const auto& gl = GL_FUNCTIONS.get();
  BlurPlan plan = plan_blur(frame_width, render.half_resolution, fade);
  GLuint source = renderer.main_target.color_texture;
  std::int32_t source_width = render.width;
  std::int32_t source_height = render.height;
  if (plan.levels > 0) {
    const DownsampleLevel& last = downsample(renderer, source, render, plan.levels);
    // The radius is counted in pixels of the image sampled, so the size given to the shader must
    // be that of the last level.
    source = last.texture;
    source_width = last.width;
    source_height = last.height;
  }

  if (explicit_size) {
    RenderTarget& target = renderer.offscreen_target;
    target.ensure(static_cast<std::uint32_t>(frame_width), static_cast<std::uint32_t>(frame_height), 1);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.glViewport(0, 0, target.width, target.height);
  } else {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, frame_width, frame_height);
  }

  // Repeated here because downsample runs only when there are halvings; the off-screen target
  // carries depth that could otherwise reject the triangle.
  gl.glDisable(GL_DEPTH_TEST);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, source);
  gl.glUseProgram(renderer.post_program);
  gl.glUniform1i(renderer.post_image_location, 0);
  gl.glUniform2f(renderer.post_image_size_location, static_cast<float>(source_width),
                 static_cast<float>(source_height));
  gl.glUniform1f(renderer.post_blur_radius_location, plan.radius);
  gl.glUniform1f(renderer.post_fade_location, plan.fade);
  gl.glBindVertexArray(renderer.post_vao);
  gl.glDrawArrays(GL_TRIANGLES, 0, FULL_SCREEN_TRIANGLE);

  gl.glEnable(GL_DEPTH_TEST);
  gl.glBindVertexArray(0);
  gl.glActiveTexture(GL_TEXTURE0 + 1);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  check_gl_error("the post pass");
}

void release_post_pass(Renderer& renderer) {
  const auto& gl = GL_FUNCTIONS.get();
  // The levels stay in the vector with zeroed ids, so a later ensure makes them anew.
  for (DownsampleLevel& level : renderer.downsample_levels) level.destroy();
  if (renderer.post_program != 0) gl.glDeleteProgram(renderer.post_program);
  if (renderer.downsample_program != 0) gl.glDeleteProgram(renderer.downsample_program);
  if (renderer.post_vao != 0) gl.glDeleteVertexArrays(1, &renderer.post_vao);
  renderer.post_program = 0;
  renderer.downsample_program = 0;
  renderer.post_vao = 0;
}

}  // namespace kolvark
