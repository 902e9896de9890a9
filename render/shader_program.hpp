// Compiling and linking the GL programs. Every program of the system is built through these
// functions; they need the 4.3 core context current on the calling thread. All shader sources
// are built in, so a shader that does not compile or a program that does not link is an
// internal fault: the run stops with the driver's log and the file the source came from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kolvark_render_embedded.hpp"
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

// The location of a uniform the program must have; a missing one (or one the compiler removed
// as unused) is an internal fault that stops the run, naming the uniform.
GLint require_uniform_location(GLuint program, const char* name);

// Getters of a shader's or a program's integer parameters and info log.
using GlGetObjectParameter = void(KOLVARK_GL_API*)(GLuint object, GLenum name, GLint* value);
using GlGetObjectInfoLog = void(KOLVARK_GL_API*)(GLuint object, GLsizei size, GLsizei* length, GLchar* log);
// The object's info log as UTF-8 text (invalid sequences become U+FFFD, trailing NULs go);
// empty when the driver reports no log.
std::string read_info_log(GLuint object, GlGetObjectParameter get_parameter, GlGetObjectInfoLog get_log);

// Entries of the light arrays of the lighting shaders.
inline constexpr int MAX_LIGHTS = 64;

// GLSL of the analytic soft shadows: the light uniforms, the occluder buffers (bindings 1, 4
// and 5) and light_visibility. It has no version line of its own.
inline const std::string_view& LIGHTING_HEADER = shaders::lighting_glsl;

// Where the first line of a GLSL source that begins, after any Unicode white space, with
// "#version" ends: the index of its line feed, or the source's size when it is the last line.
// Empty when there is no such line.
std::optional<std::size_t> version_line_end(std::string_view source);

// The source with LIGHTING_HEADER spliced in after its first "#version" line (leading white
// space allowed), or in front of it when it has none.
std::string insert_lighting_header(std::string_view source);

// The shaders of the scene program, which draws every rigid body; the fragment shader needs
// the lighting header inserted.
inline ShaderSource scene_vertex_shader() {
  return {"render/shaders/scene_vertex.glsl", shaders::scene_vertex_glsl};
}
inline ShaderSource scene_fragment_shader() {
  return {"render/shaders/scene_fragment.glsl", shaders::scene_fragment_glsl};
}
// Builds the scene program from its shaders.
GLuint build_scene_program();
// The location of the scene program's "uCamera"; negative when the program has none.
GLint get_camera_uniform_location(GLuint program);

}  // namespace kolvark
