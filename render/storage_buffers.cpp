/*
 * Allocates, fills and grows storage buffers through the shared GL_SHADER_STORAGE_BUFFER target,
 * which stays bound to the last buffer handled. Sizes are 64-bit and pass one range check on their
 * way to GL. Growing keeps the buffer's name and binding point, but the caller must upload its
 * data again.
 */
#include "render/storage_buffers.hpp"

#include <bit>
#include <limits>

#include "physics/invariant.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {

using namespace gl_enums;

namespace {

// GLsizeiptr is signed, so a larger value would turn negative in the cast.
GLsizeiptr byte_size(std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max())) {
    invariant_failure("storage buffer size exceeds the address space");
  }
  return static_cast<GLsizeiptr>(bytes);
}

}  // namespace

GLuint create_storage_buffer(GLuint binding, std::uint64_t bytes) {
  GLuint buffer = 0;
  GL_FUNCTIONS->glGenBuffers(1, &buffer);
  respecify_storage_buffer(buffer, binding, bytes, nullptr);
  return buffer;
}

void respecify_storage_buffer(GLuint buffer, GLuint binding, std::uint64_t bytes, const void* data) {
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  gl.glBufferData(GL_SHADER_STORAGE_BUFFER, byte_size(bytes), data, GL_DYNAMIC_DRAW);
  gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
}

void upload_storage_buffer(GLuint buffer, std::uint64_t offset, std::uint64_t bytes, const void* data) {
  if (bytes == 0) return;
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  gl.glBufferSubData(GL_SHADER_STORAGE_BUFFER, byte_size(offset), byte_size(bytes), data);
}

bool grow_storage_buffer(GLuint buffer, std::uint64_t needed, std::uint64_t& allocated) {
  if (allocated >= needed) return false;
  // With 1024 bytes allocated and 1500 needed, the buffer becomes 2048. Rounding up spares a
  // reallocation for each small increase.
  allocated = std::bit_ceil(needed);
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  gl.glBufferData(GL_SHADER_STORAGE_BUFFER, byte_size(allocated), nullptr, GL_DYNAMIC_DRAW);
  return true;
}

}  // namespace kolvark
