// The renderer's state kept between frames: the light frames, the four
// materials with their painted textures, the bitmap font and the text batch.
// Made once after the context exists; its GL objects are deleted by
// `release_gl` while the context is still current, its memory by
// `drop_renderer`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "physics/light_frames.hpp"
#include "platform/gl_functions.hpp"
#include "render/font_atlas.hpp"
#include "render/materials.hpp"
#include "render/render_target.hpp"
#include "render/text.hpp"

namespace kolvark {

struct Renderer {
  std::vector<Material> materials;  // exactly four after construction; index = body kind
  std::vector<GLuint> generator_programs;
  std::optional<Font> font;  // present from construction until release_gl
  GLuint bump_program = 0;
  GLint bump_strength_location = -1;
  std::uint8_t textures_released = 0;  // materials, font and generator programs deleted
  TextBatch text;

  RenderTarget main_target;       // 4-sample scene target, resolved into its colour texture
  RenderTarget offscreen_target;  // single-sample final image of a frame with an explicit size
  std::vector<DownsampleLevel> downsample_levels;  // blur chain; only grows
  GLuint post_program = 0;        // built on the first frame, like everything below
  GLuint downsample_program = 0;
  GLuint post_vao = 0;            // empty: the post vertex shader builds its triangle
  GLint post_image_location = -1;
  GLint post_image_size_location = -1;
  GLint post_blur_radius_location = -1;
  GLint post_fade_location = -1;
  GLint downsample_image_location = -1;

  std::array<Vec3, LIGHT_COUNT> light_directions{};
  std::array<Vec3, LIGHT_COUNT> light_u{};
  std::array<Vec3, LIGHT_COUNT> light_v{};

  std::uint8_t light_sap_built = 0;
  std::uint8_t occlusion_dirty = 1;
  std::uint8_t contours_dirty = 1;
  std::uint8_t released = 0;

  // Computes the light frames, paints the materials, bakes the font (a
  // missing font stops the run with a message) and creates the text batch;
  // prints the font and texture lines. Needs the current 4.3 context.
  static Renderer create();

  // Deletes every GL object of the renderer, once.
  void release_gl();
};

// Frees the renderer's memory; makes no GL call.
void drop_renderer(Renderer& renderer);

}  // namespace kolvark
