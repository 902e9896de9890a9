// Shader storage buffers of the frame renderer: created at a size, grown to
// powers of two, written from the CPU and attached to their binding points.
#pragma once

#include <cstdint>

#include "platform/gl_functions.hpp"

namespace kolvark {

// A new buffer of `bytes` (no data) attached to `binding`.
GLuint create_storage_buffer(GLuint binding, std::uint64_t bytes);

// Re-specifies the buffer at `bytes` with the given data (or none) and
// attaches it to `binding`.
void respecify_storage_buffer(GLuint buffer, GLuint binding, std::uint64_t bytes, const void* data);

// Writes `bytes` of data at `offset`; nothing for zero bytes.
void upload_storage_buffer(GLuint buffer, std::uint64_t offset, std::uint64_t bytes, const void* data);

// Makes the buffer hold at least `needed` bytes: when `allocated` is
// smaller it is re-specified without data at the smallest power of two not
// below `needed`, and `allocated` becomes that size. True when it grew (the
// old contents are then gone).
bool grow_storage_buffer(GLuint buffer, std::uint64_t needed, std::uint64_t& allocated);

}  // namespace kolvark
