// Compiling and linking the GL programs. Every program of the system is built through these
// functions; they need the 4.3 core context current on the calling thread. All shader sources
// are built in, so a shader that does not compile or a program that does not link is an
// internal fault: the run stops with the driver's log and the file the source came from.
#pragma once

#include <string>
#include <string_view>

#include "platform/gl_functions.hpp"

namespace kolvark {

// A shader's text and the file it was embedded from, which failure messages name.
struct ShaderSource {
  std::string_view file;
  std::string_view text;
};

// Compiles the vertex and the fragment shader and links them into a program.
GLuint build_program(const ShaderSource& vertex, const ShaderSource& fragment);
// Compiles one compute shader and links it into a program.
GLuint build_compute_program(const ShaderSource& compute);

// Getters of a shader's or a program's integer parameters and info log.
using GlGetObjectParameter = void(KOLVARK_GL_API*)(GLuint object, GLenum name, GLint* value);
using GlGetObjectInfoLog = void(KOLVARK_GL_API*)(GLuint object, GLsizei size, GLsizei* length,
                                                  GLchar* log);
// The object's info log as UTF-8 text (invalid sequences become U+FFFD, trailing NULs go);
// empty when the driver reports no log.
std::string read_info_log(GLuint object, GlGetObjectParameter get_parameter,
                          GlGetObjectInfoLog get_log);

}  // namespace kolvark
