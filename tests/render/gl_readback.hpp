// Reading a texture level or the framebuffer back in render tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gl_functions.hpp"
#include "render/gl_enums.hpp"

namespace kolvark::test {

// The texels of one level of a colour-renderable texture, rows bottom-up,
// `channels` values of type T per texel.
template <typename T>
std::vector<T> read_texture_level(GLuint texture, GLint level, GLsizei width, GLsizei height, GLenum format,
                                  GLenum type, int channels) {
  const auto& gl = GL_FUNCTIONS.get();
  gl.glMemoryBarrier(gl_enums::GL_ALL_BARRIER_BITS);
  GLuint framebuffer = 0;
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(gl_enums::GL_FRAMEBUFFER, framebuffer);
  gl.glFramebufferTexture2D(gl_enums::GL_FRAMEBUFFER, gl_enums::GL_COLOR_ATTACHMENT0, gl_enums::GL_TEXTURE_2D,
                            texture, level);
  std::vector<T> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(channels));
  if (gl.glCheckFramebufferStatus(gl_enums::GL_FRAMEBUFFER) == gl_enums::GL_FRAMEBUFFER_COMPLETE) {
    gl.glReadPixels(0, 0, width, height, format, type, texels.data());
  } else {
    texels.clear();
  }
  gl.glBindFramebuffer(gl_enums::GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  return texels;
}

}  // namespace kolvark::test
