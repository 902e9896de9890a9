// Screen text from the baked bitmap font: strings are added to a batch of
// quads in a 1080-unit-high virtual screen and drawn all at once.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gl_functions.hpp"

namespace kolvark {

struct Font;

// One corner of a glyph quad: 32 bytes in the vertex buffer.
struct TextVertex {
  float x = 0.0f;  // clip space
  float y = 0.0f;
  float u = 0.0f;  // atlas texture coordinate
  float v = 0.0f;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
};
static_assert(sizeof(TextVertex) == 32);

inline constexpr std::uint8_t TEXT_ALIGN_LEFT = 0;
inline constexpr std::uint8_t TEXT_ALIGN_CENTRE = 1;
inline constexpr std::uint8_t TEXT_ALIGN_RIGHT = 2;

using TextColor = std::array<float, 4>;

// The advance of a string's drawable bytes times scale, in text units; bytes the font does not
// hold add nothing.
float text_width(std::string_view text, const Font& font, float scale);

// Text drawing state: this frame's quads and the program that draws them.
struct TextBatch {
  std::vector<TextVertex> vertices;  // six per inked glyph
  GLuint program = 0;
  GLint font_location = -1;
  GLuint vao = 0;
  GLuint vbo = 0;
  std::uint8_t released = 0;

  // Builds the text program, its vertex array and buffer; a GL error or a
  // missing uniform stops the run.
  static TextBatch create();

  // Appends the quads of the string's inked glyphs. Positions are virtual
  // units (pixel_scale pixels each) from the viewport's top-left, y down; x
  // is the left end for align 0, the centring offset for 1, and the margin
  // from the right edge otherwise. Bytes outside the font are skipped. Fade
  // 0 keeps the colour's alpha, 1 or more makes the text invisible.
  void add_text(std::string_view text, const TextColor& color, float x, float y, float scale, std::uint8_t align,
                const Font& font, std::int32_t viewport_width, std::int32_t viewport_height, float fade,
                float pixel_scale);

  // Draws every vertex of the batch with the font texture, blended over the
  // framebuffer without depth test. The list stays as it is.
  void flush(GLuint font_texture);

  // Deletes the program, buffer and vertex array, once.
  void release_gl();
};

}  // namespace kolvark
