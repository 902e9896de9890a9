/*
 * Draws one frame of the waiting screen: a cleared background, a title and a progress line
 * computed from the time passed in. No animation state is kept here, so the caller decides the
 * pace.
 */
#include "runtime/loading_screen.hpp"

#include <cmath>

#include "physics/numeric.hpp"
#include "render/font_atlas.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {

using namespace gl_enums;

namespace {

constexpr TextColor WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

std::string loading_line(float t) {
  const std::uint64_t half_seconds = saturating_to_u64(std::floor(2.0f * t));
  // At t = 1.2 the floor of 2.4 is 2, giving three dots; at t = 1.5 it is 3, and 3 % 3 = 0 starts
  // again with one.
  return "Loading" + std::string(1 + half_seconds % 3, '.');
}

void draw_loading_screen(Renderer& renderer, Window& window, float t) {
  const ClientSize size = client_size(window);
  // A zero height would make ui_scale 0 and the division below 0 / 0.
  if (size.width <= 0 || size.height <= 0) return;

  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glViewport(0, 0, size.width, size.height);
  gl.glClearColor(0.055f, 0.06f, 0.08f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // Text is laid out in a virtual screen 1080 units high.
  const float ui_scale = static_cast<float>(size.height) / 1080.0f;
  // Comes to 1080 at any window height, up to rounding, so the title sits at 324.
  const float virtual_height = static_cast<float>(size.height) / ui_scale;
  const Font& font = *renderer.font;
  TextBatch& text = renderer.text;
  text.vertices.clear();
  text.add_text("Kolvark Demo", WHITE, 0.0f, virtual_height * 0.3f, 0.9f, TEXT_ALIGN_CENTRE, font, size.width,
                size.height, 0.0f, ui_scale);
  text.add_text(loading_line(t), WHITE, 0.0f, virtual_height * 0.5f + 20.0f, 0.45f, TEXT_ALIGN_CENTRE, font,
                size.width, size.height, 0.0f, ui_scale);
  text.flush(font.texture);
  window.swap_buffers();
}

}  // namespace kolvark
