// Off-screen colour-and-depth surfaces the frame renderer draws into, and the halved copies of
// the blur chain. Main thread only, with the OpenGL context current.
#pragma once

#include <cstdint>

#include "platform/gl_functions.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {

// Samples per pixel of the multisampled scene target.
inline constexpr std::uint32_t MSAA_SAMPLES = 4;
// The colour format of every target.
inline constexpr GLenum RENDER_TARGET_COLOR_FORMAT = gl_enums::GL_RGBA8;

// A framebuffer with colour and depth. A multisampled target draws into renderbuffers and is
// resolved by a blit into color_texture through resolve_framebuffer; a single-sample target
// draws into color_texture directly. Every id is 0 while the target is not created.
struct RenderTarget {
  GLuint framebuffer = 0;
  GLuint resolve_framebuffer = 0;  // multisampled only
  GLuint color_texture = 0;        // one level, width x height, sampled by later passes
  GLuint color_renderbuffer = 0;   // multisampled only
  GLuint depth_renderbuffer = 0;   // multisampled when the target is
  std::int32_t width = 0;
  std::int32_t height = 0;
  GLenum color_format = 0;
  std::int32_t samples = 0;  // as last requested; 1 or less is single-sample
  bool released = false;     // set once teardown has deleted the target; ensure ignores it

  // Makes the target width x height with the given samples, re-creating every object only
  // when the size or the sample count differs from the last request or the target is not
  // created. An incomplete framebuffer or a GL error afterwards stops the run.
  void ensure(std::uint32_t width, std::uint32_t height, std::uint32_t samples);
  // Deletes every object that exists and zeroes the ids and the size.
  void destroy();
};

// One level of the blur chain: a single-sample colour texture, made like a single-sample
// target's, as colour attachment 0 of its framebuffer, without depth.
struct DownsampleLevel {
  GLuint framebuffer = 0;
  GLuint texture = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  // Re-creates the level when it does not exist or its size differs. An incomplete
  // framebuffer or a GL error afterwards stops the run.
  void ensure(std::int32_t width, std::int32_t height);
  // Deletes the framebuffer and the texture that exist and zeroes their ids.
  void destroy();
};

}  // namespace kolvark
