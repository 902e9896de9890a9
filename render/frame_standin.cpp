// Stand-in for the post pass, text pass and screenshot until they land.
#include <cstdio>
#include <vector>

#include "platform/platform.hpp"
#include "render/frame_output.hpp"
#include "render/gl_enums.hpp"
#include "render/post_pass.hpp"
#include "render/renderer.hpp"
#include "render/text_pass.hpp"

namespace kolvark {
using namespace gl_enums;

// The width alone decides on halving, and both sides then follow it. The shift rounds down, so
// 1441 becomes 720, and the floor of 1 keeps a height of 1 from becoming 0.
RenderSize render_size_for_frame(std::int32_t w, std::int32_t h) {
  const bool half = w >= HALF_RESOLUTION_MIN_WIDTH;
  return {std::max(w >> (half ? 1 : 0), 1), std::max(h >> (half ? 1 : 0), 1), half};
}
void ensure_post_programs(Renderer&) {}
void run_post_pass(Renderer& renderer, float, std::int32_t w, std::int32_t h, const RenderSize& render,
                   bool explicit_size) {
  const GlFunctions& gl = GL_FUNCTIONS.get();
  GLuint out = 0;
  // An explicit size sends the image to the offscreen target, made to fit the frame; otherwise
  // framebuffer 0, the window, receives it.
  if (explicit_size) {
    renderer.offscreen_target.ensure(w, h, 1);
    out = renderer.offscreen_target.framebuffer;
  }
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer.main_target.resolve_framebuffer);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, out);
  // Stretches the resolved scene from render size to frame size; linear filtering smooths the
  // enlargement of a half-size render.
  gl.glBlitFramebuffer(0, 0, render.width, render.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Left bound on purpose for what follows: take_screenshot reads the bound framebuffer.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, out);
  gl.glViewport(0, 0, w, h);
}
void release_post_pass(Renderer&) {}
void run_text_pass(TextBatch&, const Font&, std::int32_t, std::int32_t, float, float) {}
std::optional<std::string> take_screenshot(const std::optional<std::string>& path, std::uint64_t frame_index,
                                           std::int32_t capture_frame, std::int32_t width, std::int32_t height) {
  if (!path || frame_index != static_cast<std::uint64_t>(capture_frame)) return std::nullopt;
  std::vector<std::uint8_t> rgba(4u * width * height);
  GL_FUNCTIONS->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  FILE* f = std::fopen(path->c_str(), "wb");
  if (!f) return "cannot write " + *path;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  // Walks from the last row down to 0, since GL returns the bottom row first and PPM stores the
  // top one first. Three of every four bytes are written, which drops alpha.
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) std::fwrite(&rgba[4u * (y * width + x)], 1, 3, f);
  std::fclose(f);
  std::printf("Screenshot written to %s\n", path->c_str());
  return std::nullopt;
}
void finish_frame(Window& window, bool swap) {
  if (swap) window.swap_buffers();
  else GL_FUNCTIONS->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
}  // namespace kolvark
