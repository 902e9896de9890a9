/*
 * Creates, re-creates and deletes the GL objects behind the render targets and blur levels. Both
 * ensure methods return early when the existing objects already fit, and otherwise destroy, build,
 * check and unbind, which leaves framebuffer 0 bound and no 2-D texture on the active unit. A
 * failed check deletes what was made before stopping the run. An id of 0 means the object does not
 * exist, which the deleting helpers rely on and restore.
 */
#include "render/render_target.hpp"
#include "physics/invariant.hpp"

#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>

#include "platform/native.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// Four digits at least, as GL constants are usually written: 36054 becomes 0x8CD6.
std::string hex(GLenum value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// A one-level RGBA8 texture that samples linearly and reads black outside its edges.
GLuint make_color_texture(GLsizei width, GLsizei height) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  // Immutable storage cannot be resized, which is why a new size needs a new texture.
  gl.glTexStorage2D(GL_TEXTURE_2D, 1, RENDER_TARGET_COLOR_FORMAT, width, height);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The default wrap would bring in the opposite edge when a sample falls outside.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gl.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

GLuint make_renderbuffer(GLsizei samples, GLenum format, GLsizei width, GLsizei height) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint renderbuffer = 0;
  gl.glGenRenderbuffers(1, &renderbuffer);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  if (samples > 1) {
    gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
  } else {
    gl.glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  }
  gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return renderbuffer;
}

// A new framebuffer, left bound, with the texture as its colour attachment 0.
GLuint make_texture_framebuffer(GLuint texture) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint framebuffer = 0;
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return framebuffer;
}

// The first failure among the framebuffer statuses and the GL error flag, or empty text.
std::string creation_failure(std::initializer_list<GLenum> statuses) {
  for (GLenum status : statuses) {
    // glCheckFramebufferStatus returns 0 when the query itself fails, which is caught here too.
    if (status != GL_FRAMEBUFFER_COMPLETE) return "framebuffer incomplete, status " + hex(status);
  }
  // The flag holds until read, so one check covers all the creation calls, along with any error
  // left unread before them.
  if (GLenum error = GL_FUNCTIONS->glGetError(); error != GL_NO_ERROR) {
    return "OpenGL error " + hex(error) + " after creating it";
  }
  return {};
}

// Zeroing the caller's id makes a second delete a no-op.
void delete_framebuffer(GLuint& name) {
  if (name != 0) GL_FUNCTIONS->glDeleteFramebuffers(1, &name);
  name = 0;
}
void delete_renderbuffer(GLuint& name) {
  if (name != 0) GL_FUNCTIONS->glDeleteRenderbuffers(1, &name);
  name = 0;
}
void delete_texture(GLuint& name) {
  if (name != 0) GL_FUNCTIONS->glDeleteTextures(1, &name);
  name = 0;
}

// 64-bit parameters take both the unsigned requests and the signed sizes without wrapping.
std::string describe_size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

void RenderTarget::ensure(std::uint32_t w, std::uint32_t h, std::uint32_t s) {
  if (framebuffer != 0 && static_cast<std::uint32_t>(width) == w && static_cast<std::uint32_t>(height) == h &&
      color_format == RENDER_TARGET_COLOR_FORMAT && static_cast<std::uint32_t>(samples) == s) {
    return;
  }
  constexpr std::uint32_t most = std::numeric_limits<std::int32_t>::max();
  // Checked before the casts below: GLsizei is signed, so 0x80000000 would turn negative.
  if (w > most || h > most || s > most) {
    invariant_failure("render target " + describe_size(w, h) + " with " + std::to_string(s) +
                      " samples is beyond OpenGL's sizes");
  }
  // Must come before the new values are stored, since it zeroes them.
  destroy();
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  color_format = RENDER_TARGET_COLOR_FORMAT;
  samples = static_cast<std::int32_t>(s);

  const auto& gl = GL_FUNCTIONS.get();
  color_texture = make_color_texture(width, height);
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  GLenum draw_status = 0;
  // Stays complete for a single-sample target, which has no resolve framebuffer to check.
  GLenum resolve_status = GL_FRAMEBUFFER_COMPLETE;
  if (samples > 1) {
    // Colour and depth must share one sample count, or the framebuffer is incomplete.
    color_renderbuffer = make_renderbuffer(samples, RENDER_TARGET_COLOR_FORMAT, width, height);
    depth_renderbuffer = make_renderbuffer(samples, GL_DEPTH_COMPONENT24, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_renderbuffer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_renderbuffer);
    draw_status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // This binds the resolve framebuffer in place of the drawing one, so the draw status had to be
    // read first.
    resolve_framebuffer = make_texture_framebuffer(color_texture);
    resolve_status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  } else {
    depth_renderbuffer = make_renderbuffer(1, GL_DEPTH_COMPONENT24, width, height);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_texture, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_renderbuffer);
    draw_status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // The message uses w, h and s because destroy has zeroed the members by then.
  if (std::string failure = creation_failure({draw_status, resolve_status}); !failure.empty()) {
    destroy();
    invariant_failure("render target " + describe_size(w, h) + " with " + std::to_string(s) +
                      " samples: " + failure);
  }
}

void RenderTarget::destroy() {
  // Framebuffers go before their attachments, so none is left referring to a deleted object.
  // `released` is not touched.
  delete_framebuffer(resolve_framebuffer);
  delete_framebuffer(framebuffer);
  delete_renderbuffer(color_renderbuffer);
  delete_renderbuffer(depth_renderbuffer);
  delete_texture(color_texture);
  width = 0;
  height = 0;
  color_format = 0;
  samples = 0;
}

void DownsampleLevel::ensure(std::int32_t w, std::int32_t h) {
  // The texture id is tested as well because destroy keeps the old width and height.
  if (texture != 0 && width == w && height == h) return;
  destroy();
  width = w;
  height = h;
  texture = make_color_texture(width, height);
  // Comes back bound, which the status query on the next line depends on.
  framebuffer = make_texture_framebuffer(texture);
  GLenum status = GL_FUNCTIONS->glCheckFramebufferStatus(GL_FRAMEBUFFER);
  GL_FUNCTIONS->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (std::string failure = creation_failure({status}); !failure.empty()) {
    destroy();
    invariant_failure("blur level " + describe_size(w, h) + ": " + failure);
  }
}

void DownsampleLevel::destroy() {
  delete_framebuffer(framebuffer);
  delete_texture(texture);
}

}  // namespace kolvark
