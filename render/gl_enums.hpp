// OpenGL enumerants of the renderer, the synthesizer and their tests, beyond those beside the
// entry points in platform/gl_functions.hpp. They live in their own namespace so that a file
// which still spells some of them out locally does not clash; a .cpp file brings them in with
// `using namespace kolvark::gl_enums;`. Values that glTexParameteri and glTexImage2D take as
// GLint are GLint here.
#pragma once

#include "platform/gl_functions.hpp"

namespace kolvark::gl_enums {

// Shaders and programs.
inline constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
inline constexpr GLenum GL_COMPUTE_SHADER = 0x91B9;
inline constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
inline constexpr GLenum GL_LINK_STATUS = 0x8B82;
inline constexpr GLenum GL_INFO_LOG_LENGTH = 0x8B84;

// Buffers, memory barriers and vertex data.
inline constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
inline constexpr GLenum GL_ELEMENT_ARRAY_BUFFER = 0x8893;
inline constexpr GLenum GL_SHADER_STORAGE_BUFFER = 0x90D2;
inline constexpr GLenum GL_STATIC_DRAW = 0x88E4;
inline constexpr GLenum GL_DYNAMIC_DRAW = 0x88E8;
inline constexpr GLbitfield GL_BUFFER_UPDATE_BARRIER_BIT = 0x200;
inline constexpr GLbitfield GL_SHADER_STORAGE_BARRIER_BIT = 0x2000;
inline constexpr GLbitfield GL_ALL_BARRIER_BITS = 0xFFFFFFFF;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_UNSIGNED_INT = 0x1405;
inline constexpr GLenum GL_FLOAT = 0x1406;
inline constexpr GLenum GL_TRIANGLES = 0x0004;

// Textures.
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
inline constexpr GLenum GL_TEXTURE0 = 0x84C0;
inline constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
inline constexpr GLenum GL_TEXTURE_BORDER_COLOR = 0x1004;
inline constexpr GLint GL_NEAREST = 0x2600;
inline constexpr GLint GL_LINEAR = 0x2601;
inline constexpr GLint GL_CLAMP_TO_BORDER = 0x812D;
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLint GL_RGBA32F = 0x8814;

// Framebuffers and renderbuffers.
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
inline constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
inline constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
inline constexpr GLenum GL_RENDERBUFFER = 0x8D41;
inline constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLenum GL_DEPTH_ATTACHMENT = 0x8D00;
inline constexpr GLenum GL_DEPTH_COMPONENT24 = 0x81A6;
inline constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
inline constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
inline constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x0100;
inline constexpr GLenum GL_DEPTH_TEST = 0x0B71;

inline constexpr GLboolean GL_FALSE = 0;
inline constexpr GLboolean GL_TRUE = 1;

// Depth and face culling of the scene passes.
inline constexpr GLenum GL_LESS = 0x0201;
inline constexpr GLenum GL_LEQUAL = 0x0203;
inline constexpr GLenum GL_CULL_FACE = 0x0B44;

// Material textures, their image units and the font atlas.
inline constexpr GLint GL_LINEAR_MIPMAP_LINEAR = 0x2703;
inline constexpr GLint GL_REPEAT = 0x2901;
inline constexpr GLint GL_CLAMP_TO_EDGE = 0x812F;
inline constexpr GLint GL_R8 = 0x8229;
inline constexpr GLenum GL_RGBA8 = 0x8058;
inline constexpr GLenum GL_RGBA16F = 0x881A;
inline constexpr GLenum GL_RED = 0x1903;
inline constexpr GLenum GL_READ_ONLY = 0x88B8;
inline constexpr GLenum GL_WRITE_ONLY = 0x88B9;
inline constexpr GLenum GL_READ_WRITE = 0x88BA;
inline constexpr GLbitfield GL_TEXTURE_FETCH_BARRIER_BIT = 0x08;
inline constexpr GLbitfield GL_SHADER_IMAGE_ACCESS_BARRIER_BIT = 0x20;

// Blending of screen text.
inline constexpr GLenum GL_BLEND = 0x0BE2;
inline constexpr GLenum GL_SRC_ALPHA = 0x0302;
inline constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;

}  // namespace kolvark::gl_enums
