// The last image pass of a frame: the resolved scene blurred by a disc whose radius grows with
// the fade, darkened toward the corners and faded to black, drawn into the window or into the
// off-screen target. Large radii first halve the image a few times so the disc stays small.
// Main thread only, with the OpenGL context current.
#pragma once

#include <cstdint>

namespace kolvark {

struct Renderer;

// Frames at least this wide draw their 3-D passes at half width and half height.
inline constexpr std::int32_t HALF_RESOLUTION_MIN_WIDTH = 2561;
// At full fade the blur radius is the frame width divided by this.
inline constexpr float BLUR_WIDTH_DIVISOR = 10.0f;
// Radii above this many pixels are reached by halving the image first.
inline constexpr float DOWNSAMPLE_THRESHOLD = 8.0f;

// The size the 3-D passes of a frame render at.
struct RenderSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool half_resolution = false;
};

// Full size up to 2560 pixels wide; half width and half height (at least 1 x 1) above.
RenderSize render_size_for_frame(std::int32_t frame_width, std::int32_t frame_height);

// How the post pass blurs and fades: the fade clamped to [0, 1], the number of halvings, and
// the disc radius in pixels of the image the disc samples (the last halved copy, or the
// render-size image when there is none).
struct BlurPlan {
  float fade = 0.0f;
  std::int32_t levels = 0;
  float radius = 0.0f;
};

// The blur for a frame width and fade: a tenth of the frame width at full fade, in render-size
// pixels, so that it covers the same part of the frame at full and half resolution.
BlurPlan plan_blur(std::int32_t frame_width, bool half_resolution, float fade);

// Size of halved copy k of a render-size image: both sides shifted right by k + 1, at least 1.
std::int32_t downsample_extent(std::int32_t render_extent, std::int32_t level);

// Builds the post and downsample programs, their uniform locations and the empty vertex array
// on the first call; later calls do nothing.
void ensure_post_programs(Renderer& renderer);

// Blurs, vignettes and fades main_target's resolved colour into the frame: into
// offscreen_target (made frame_width x frame_height, single-sample) when the frame has an
// explicit size, else into the window's framebuffer. Leaves the output framebuffer bound with
// its viewport, vertex array 0, texture unit 0 active with no texture on units 0 and 1, and
// depth test on.
void run_post_pass(Renderer& renderer, float fade, std::int32_t frame_width, std::int32_t frame_height,
                   const RenderSize& render, bool explicit_size);

// Deletes the post pass's programs, vertex array and blur chain.
void release_post_pass(Renderer& renderer);

}  // namespace kolvark
