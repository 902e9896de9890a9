// The renderer's state kept between frames: the light frames, the four
// materials with their painted textures, the bitmap font and the text batch,
// the GPU copy of the current scene with its shadow data, the render targets
// and the frame's lazily built programs. Made once after the context exists;
// its GL objects are deleted by `release_gl` while the context is still
// current, its memory by `drop_renderer`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "physics/light_frames.hpp"
#include "platform/gl_functions.hpp"
#include "render/font_atlas.hpp"
#include "render/materials.hpp"
#include "render/render_target.hpp"
#include "render/scene_copy.hpp"
#include "render/shadow_state.hpp"
#include "render/text.hpp"

namespace kolvark {

struct PartScene;
struct Window;

// Width and height of a frame in pixels.
struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Locations of the scene program's uniforms, looked up once per program id.
struct SceneUniforms {
  GLint light_count = -1;
  GLint light_directions = -1;  // element 0; element i is at + i
  GLint light_u = -1;
  GLint light_v = -1;
  GLint light_colors = -1;
  GLint contour_float_count = -1;
  GLint object_count = -1;
  GLint bump_texture = -1;
  GLint diffuse_texture = -1;
  GLint camera_pos = -1;
};

// Locations of the sphere impostor program's uniforms.
struct SphereUniforms {
  GLint camera = -1;
  GLint camera_pos = -1;
  GLint light_count = -1;
  GLint light_directions = -1;
  GLint light_u = -1;
  GLint light_v = -1;
  GLint light_colors = -1;
  GLint contour_float_count = -1;
  GLint object_count = -1;
  GLint sphere_start = -1;
};

// Locations of the background program's uniforms.
struct BackgroundUniforms {
  GLint background_texture = -1;
  GLint light_count = -1;
  GLint light_directions = -1;
  GLint light_colors = -1;
  GLint light_disk_radius = -1;
  GLint camera_right = -1;
  GLint camera_up = -1;
  GLint camera_forward = -1;
  GLint tan_half_fov = -1;
  GLint aspect = -1;
};

// The renderer's state. Its base holds the scene's CPU shadow state, so
// those lists, counts and flags are fields of the renderer itself; the
// renderer adds their GPU copies.
struct Renderer : ShadowState {
  std::vector<SceneVertex> scene_vertices;
  std::vector<std::uint32_t> scene_indices;
  std::vector<DownsampleLevel> downsample_levels;  // blur chain; only grows
  std::vector<Material> materials;                 // exactly four after construction; index = body kind
  std::vector<GLuint> generator_programs;
  std::optional<Font> font;  // present from construction until release_gl
  GLuint bump_program = 0;
  GLint bump_strength_location = -1;
  std::uint8_t textures_released = 0;  // materials, font and generator programs deleted
  TextBatch text;
  std::vector<float> sphere_data;           // four floats per joint (binding 7)
  std::vector<ModelMatrix> model_matrices;  // binding 0
  std::vector<DrawItem> draw_items;
  RenderTarget main_target;       // multisampled scene target
  RenderTarget offscreen_target;  // single-sample target of frames with an explicit size
  std::array<Vec3, LIGHT_COUNT> light_directions{};
  std::array<Vec3, LIGHT_COUNT> light_u{};
  std::array<Vec3, LIGHT_COUNT> light_v{};

  std::uint64_t contour_buffer_bytes = 0;
  std::uint64_t body_count = 0;
  std::uint64_t static_occlusion_bytes = 0;
  std::uint64_t live_occlusion_bytes = 0;
  std::uint64_t live_pairs_bytes = 0;

  GLuint contour_buffer = 0;           // binding 1
  GLuint sphere_buffer = 0;            // binding 7
  GLuint static_occlusion_buffer = 0;  // binding 4
  GLuint live_occlusion_buffer = 0;    // binding 5
  GLuint live_pairs_buffer = 0;        // binding 8
  GLuint loop_range_buffer = 0;        // binding 6
  GLuint scene_vbo = 0;
  GLuint scene_ibo = 0;
  GLuint scene_vao = 0;
  GLuint model_buffer = 0;  // binding 0

  // Built by the first frame (the occlusion program by the first rebuild).
  GLuint post_program = 0;
  GLuint downsample_program = 0;
  GLuint post_vao = 0;  // empty: the post vertex shader builds its triangle
  GLint post_image_location = -1;
  GLint post_image_size_location = -1;
  GLint post_blur_radius_location = -1;
  GLint post_fade_location = -1;
  GLint downsample_image_location = -1;
  GLuint scene_uniform_program = 0;  // the scene program the cache below belongs to
  SceneUniforms scene_uniforms;
  GLuint sphere_program = 0;
  GLuint sphere_vao = 0;
  SphereUniforms sphere_uniforms;
  GLuint background_program = 0;
  GLuint background_vao = 0;
  BackgroundUniforms background_uniforms;
  GLuint occlusion_program = 0;
  GLint occlusion_object_count_location = -1;
  GLint occlusion_pair_count_location = -1;

  std::uint8_t released = 0;

  // Computes the light frames, paints the materials, bakes the font (a
  // missing font stops the run with a message) and creates the text batch;
  // prints the font and texture lines. Needs the current 4.3 context.
  static Renderer create();

  // The four light frames as the shadow code takes them.
  LightFrames light_frames() const { return {light_directions, light_u, light_v}; }

  // Rebuilds the GPU copy of the world: geometry, draw list, the static
  // bodies' contours and occlusion lists, and empty per-frame shadow state;
  // then the transforms.
  void upload_scene(const World& world);
  // Refreshes the model matrices and joint spheres after a tick and marks
  // the shadow data stale. The world must have as many bodies as at the
  // last upload.
  void update_transforms(const World& world);
  // Deletes the scene's GL buffers and empties its lists.
  void reset_scene();

  // Draws one frame of the scene (see frame.cpp): into the window, or, with
  // an explicit size, into the off-screen target. With a screenshot path the
  // frame whose index equals `capture_frame` is written as a PPM file; the
  // result is the message of a failed write. `window` gives the client size
  // when there is no explicit size and presents the frame when `swap` is set.
  std::optional<std::string> render_frame(Window& window, GLuint scene_program, GLint camera_uniform,
                                          const std::array<float, 16>& view, Vec3 camera_position, float time,
                                          float fade, const PartScene& scene,
                                          const std::optional<std::string>& screenshot_path,
                                          std::uint64_t frame_index, std::int32_t capture_frame,
                                          std::optional<FrameSize> explicit_size, bool swap);

  // Deletes every GL object of the renderer, once.
  void release_gl();
};

// Frees the renderer's memory; makes no GL call.
void drop_renderer(Renderer& renderer);

}  // namespace kolvark
