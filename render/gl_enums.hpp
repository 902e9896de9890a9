// OpenGL enumerants used by the renderer's textures, images, buffers and
// blending, and by its tests' read-backs.
#pragma once

#include "platform/gl_functions.hpp"

namespace kolvark::gl_enum {

inline constexpr GLboolean GL_FALSE = 0;

// Textures and their formats.
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
inline constexpr GLenum GL_TEXTURE0 = 0x84C0;
inline constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
inline constexpr GLint GL_LINEAR = 0x2601;
inline constexpr GLint GL_LINEAR_MIPMAP_LINEAR = 0x2703;
inline constexpr GLint GL_REPEAT = 0x2901;
inline constexpr GLint GL_CLAMP_TO_EDGE = 0x812F;
inline constexpr GLenum GL_R8 = 0x8229;
inline constexpr GLenum GL_RGBA8 = 0x8058;
inline constexpr GLenum GL_RGBA16F = 0x881A;
inline constexpr GLenum GL_RED = 0x1903;
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_FLOAT = 0x1406;

// Image units and memory barriers.
inline constexpr GLenum GL_READ_ONLY = 0x88B8;
inline constexpr GLenum GL_WRITE_ONLY = 0x88B9;
inline constexpr GLenum GL_READ_WRITE = 0x88BA;
inline constexpr GLbitfield GL_TEXTURE_FETCH_BARRIER_BIT = 0x08;
inline constexpr GLbitfield GL_SHADER_IMAGE_ACCESS_BARRIER_BIT = 0x20;
inline constexpr GLbitfield GL_ALL_BARRIER_BITS = 0xFFFFFFFF;

// Vertex buffers, drawing and blending.
inline constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
inline constexpr GLenum GL_DYNAMIC_DRAW = 0x88E8;
inline constexpr GLenum GL_TRIANGLES = 0x0004;
inline constexpr GLenum GL_DEPTH_TEST = 0x0B71;
inline constexpr GLenum GL_BLEND = 0x0BE2;
inline constexpr GLenum GL_SRC_ALPHA = 0x0302;
inline constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;

// Framebuffers.
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
inline constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
inline constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;

}  // namespace kolvark::gl_enum
