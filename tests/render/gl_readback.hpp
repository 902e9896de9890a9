// Reading a texture level or the framebuffer back in render tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gl_functions.hpp"

namespace kolvark::test {

inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
inline constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLenum GL_RED = 0x1903;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_FLOAT = 0x1406;
inline constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
inline constexpr GLbitfield GL_ALL_BARRIER_BITS = 0xFFFFFFFF;

// The texels of one level of a colour-renderable texture, rows bottom-up,
// `channels` values of type T per texel.
template <typename T>
std::vector<T> read_texture_level(GLuint texture, GLint level, GLsizei width, GLsizei height,
                                  GLenum format, GLenum type, int channels) {
  const auto& gl = GL_FUNCTIONS.get();
  gl.glMemoryBarrier(GL_ALL_BARRIER_BITS);
  GLuint framebuffer = 0;
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
  std::vector<T> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(channels));
  if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    gl.glReadPixels(0, 0, width, height, format, type, texels.data());
  } else {
    texels.clear();
  }
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  return texels;
}

}  // namespace kolvark::test
