/*
 * Lays strings out as textured triangles in a CPU list and draws the list with one call. Text is
 * converted to clip space when it is added, so the vertices fit only the viewport passed at that
 * moment. Drawing follows the order of adding, with later text blended over earlier text. The list
 * is not emptied by drawing, so whoever starts a new frame has to clear it.
 */
#include "render/text.hpp"

#include <algorithm>

#include "kolvark_render_embedded.hpp"
#include "render/font_atlas.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/shader_program.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

constexpr GLsizei STRIDE = sizeof(TextVertex);

// The glyph of a byte, or null for a byte the font does not hold.
const Glyph* glyph_of(const Font& font, char byte) {
  // The cast to unsigned char comes first because char may be signed: byte 0xE9 would otherwise
  // count as -23 instead of 233. With a first_char of 32, the letter A (65) gets index 33.
  const auto index = static_cast<std::int32_t>(static_cast<unsigned char>(byte)) - font.first_char;
  if (index < 0 || index >= static_cast<std::int32_t>(font.glyphs.size())) return nullptr;
  return &font.glyphs[static_cast<std::size_t>(index)];
}

}  // namespace

// Sums pen advances, not inked widths, and skips the same bytes as add_text, so alignment agrees
// with what is drawn.
float text_width(std::string_view text, const Font& font, float scale) {
  float width = 0.0f;
  for (char byte : text) {
    if (const Glyph* glyph = glyph_of(font, byte)) width += static_cast<float>(glyph->advance) * scale;
  }
  return width;
}

TextBatch TextBatch::create() {
  const auto& gl = GL_FUNCTIONS.get();
  TextBatch batch;
  batch.program = build_program(ShaderSource{"render/shaders/text_vertex.glsl", shaders::text_vertex_glsl},
                                ShaderSource{"render/shaders/text_fragment.glsl", shaders::text_fragment_glsl});
  batch.font_location = require_uniform_location(batch.program, "uFont");
  gl.glGenVertexArrays(1, &batch.vao);
  gl.glGenBuffers(1, &batch.vbo);
  gl.glBindVertexArray(batch.vao);
  // The buffer must be bound before the pointer calls, since each of them records the current
  // GL_ARRAY_BUFFER in the vertex array.
  gl.glBindBuffer(GL_ARRAY_BUFFER, batch.vbo);
  // The byte offsets follow TextVertex: position at 0, texture coordinate at 8, colour at 16. A
  // change to that struct has to be repeated here.
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<const void*>(0));
  gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<const void*>(8));
  gl.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<const void*>(16));
  gl.glEnableVertexAttribArray(0);
  gl.glEnableVertexAttribArray(1);
  gl.glEnableVertexAttribArray(2);
  gl.glBindVertexArray(0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  check_gl_error("the text batch set-up");
  return batch;
}

void TextBatch::add_text(std::string_view text, const TextColor& color, float x, float y, float scale,
                         std::uint8_t align, const Font& font, std::int32_t viewport_width,
                         std::int32_t viewport_height, float fade, float pixel_scale) {
  if (align != TEXT_ALIGN_LEFT) {
    const float width = text_width(text, font, scale);
    // Dividing by pixel_scale brings the viewport into virtual units. At 1920 pixels and a scale
    // of 2 it is 960 wide; a text of 200 leaves 760 free, so centring with x = 0 starts at 380 and
    // a right margin of 20 starts at 740.
    const float free = static_cast<float>(viewport_width) / pixel_scale - width;
    x = align == TEXT_ALIGN_CENTRE ? x + free / 2.0f : free - x;
  }
  // Fade is clamped to 0..1 first, so alpha cannot turn negative or grow. A fade of 0.25 takes an
  // alpha of 0.8 to 0.6.
  const float alpha = color[3] * (1.0f - std::min(1.0f, std::max(0.0f, fade)));
  const auto clip_x = [&](float value) {
    return 2.0f * (value * pixel_scale / static_cast<float>(viewport_width)) - 1.0f;
  };
  // The sign is flipped against clip_x because y runs down on the virtual screen and up in clip
  // space: 0 maps to 1, the bottom edge to -1.
  const auto clip_y = [&](float value) {
    return 1.0f - 2.0f * (value * pixel_scale / static_cast<float>(viewport_height));
  };
  for (char byte : text) {
    const Glyph* glyph = glyph_of(font, byte);
    if (glyph == nullptr) continue;
    // Glyphs without ink, such as a space, add no quad but still move the pen below.
    if (glyph->width > 0 && glyph->height > 0) {
      const float left = x + static_cast<float>(glyph->x_offset) * scale;
      const float top = y + static_cast<float>(glyph->y_offset) * scale;
      const float right = left + static_cast<float>(glyph->width) * scale;
      const float bottom = top + static_cast<float>(glyph->height) * scale;
      const float l = clip_x(left), r = clip_x(right), t = clip_y(top), b = clip_y(bottom);
      const auto corner = [&](float cx, float cy, float u, float v) {
        return TextVertex{cx, cy, u, v, color[0], color[1], color[2], alpha};
      };
      // The top edge takes v_max and the bottom edge v_min. Both triangles share the diagonal from
      // top left to bottom right and run counter-clockwise for a positive scale.
      vertices.push_back(corner(l, t, glyph->u_min, glyph->v_max));
      vertices.push_back(corner(l, b, glyph->u_min, glyph->v_min));
      vertices.push_back(corner(r, b, glyph->u_max, glyph->v_min));
      vertices.push_back(corner(l, t, glyph->u_min, glyph->v_max));
      vertices.push_back(corner(r, b, glyph->u_max, glyph->v_min));
      vertices.push_back(corner(r, t, glyph->u_max, glyph->v_max));
    }
    x += static_cast<float>(glyph->advance) * scale;
  }
}

void TextBatch::flush(GLuint font_texture) {
  if (vertices.empty()) return;
  const auto& gl = GL_FUNCTIONS.get();
  gl.glUseProgram(program);
  gl.glUniform1i(font_location, 0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, font_texture);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glBindVertexArray(vao);
  gl.glBindBuffer(GL_ARRAY_BUFFER, vbo);
  // Respecifying the whole buffer on each flush lets the list have a different length every time.
  gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(TextVertex)), vertices.data(),
                  GL_DYNAMIC_DRAW);
  gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glBindVertexArray(0);
  // Blending is left off and depth testing on whatever they were before, so later passes can count
  // on that state.
  gl.glDisable(GL_BLEND);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  check_gl_error("drawing the text batch");
}

// TextBatch has no destructor, so its owner must call this while the GL context is current. The
// flag belongs to one object: a copy holds the same GL names with its own flag, so only one of
// them may be released.
void TextBatch::release_gl() {
  if (released != 0) return;
  released = 1;
  const auto& gl = GL_FUNCTIONS.get();
  gl.glDeleteProgram(program);
  gl.glDeleteBuffers(1, &vbo);
  gl.glDeleteVertexArrays(1, &vao);
  program = 0;
  vbo = 0;
  vao = 0;
}

}  // namespace kolvark
