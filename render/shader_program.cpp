/*
 * Turns GLSL text into linked GL programs: each source becomes a shader object, the shaders are
 * attached and linked, and only the program name goes back to the caller, who then owns it. The
 * text helpers run before compilation; they place the shared lighting code behind the version
 * line, because GLSL wants #version ahead of other code. Failures read the driver's log while the
 * object still exists, delete the object and end in invariant_failure. Nothing is cached here, so
 * a second build call makes a second program.
 */
#include "render/shader_program.hpp"
#include "physics/invariant.hpp"

#include <initializer_list>
#include <vector>

#include "platform/native.hpp"
#include "platform/utf8_text.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// Unicode's White_Space property.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A compiled shader of the given kind; a compile failure stops the run.
GLuint compile_shader(GLenum kind, const char* kind_name, const ShaderSource& source) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint shader = gl.glCreateShader(kind);
  const GLchar* text = source.text.data();
  auto length = static_cast<GLint>(source.text.size());
  // The length is passed because a string_view need not end in a NUL. GL copies the text during
  // this call, so the source may go away afterwards.
  gl.glShaderSource(shader, 1, &text, &length);
  gl.glCompileShader(shader);
  GLint ok = 0;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    std::string log = read_info_log(shader, gl.glGetShaderiv, gl.glGetShaderInfoLog);
    gl.glDeleteShader(shader);
    invariant_failure(std::string(kind_name) + " shader " + std::string(source.file) + " does not compile:\n" +
                      log);
  }
  return shader;
}

// Links the compiled shaders into a program and deletes them; a link failure stops the run.
GLuint link_program(std::initializer_list<GLuint> shaders, const std::string& files) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint program = gl.glCreateProgram();
  for (GLuint shader : shaders) gl.glAttachShader(program, shader);
  gl.glLinkProgram(program);
  // Deleting an attached shader only marks it; GL frees it once the program it is attached to is
  // deleted. This therefore runs before the link check and covers both outcomes.
  for (GLuint shader : shaders) gl.glDeleteShader(shader);
  GLint ok = 0;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == 0) {
    std::string log = read_info_log(program, gl.glGetProgramiv, gl.glGetProgramInfoLog);
    gl.glDeleteProgram(program);
    invariant_failure("program of " + files + " does not link:\n" + log);
  }
  return program;
}

}  // namespace

GLuint build_program(const ShaderSource& vertex, const ShaderSource& fragment) {
  GLuint vertex_shader = compile_shader(GL_VERTEX_SHADER, "vertex", vertex);
  GLuint fragment_shader = compile_shader(GL_FRAGMENT_SHADER, "fragment", fragment);
  return link_program({vertex_shader, fragment_shader},
                      std::string(vertex.file) + " and " + std::string(fragment.file));
}

GLuint build_compute_program(const ShaderSource& compute) {
  GLuint shader = compile_shader(GL_COMPUTE_SHADER, "compute", compute);
  return link_program({shader}, std::string(compute.file));
}

GLint require_uniform_location(GLuint program, const char* name) {
  GLint location = GL_FUNCTIONS->glGetUniformLocation(program, name);
  if (location < 0) {
    invariant_failure("uniform " + std::string(name) + " is missing from program " + std::to_string(program));
  }
  return location;
}

std::string read_info_log(GLuint object, GlGetObjectParameter get_parameter, GlGetObjectInfoLog get_log) {
  GLint length = 0;
  // The reported length counts the terminating NUL, so a log of 10 characters gives 11 bytes and
  // the last one is stripped at the end.
  get_parameter(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return {};
  std::vector<GLchar> bytes(static_cast<std::size_t>(length), '\0');
  get_log(object, length, nullptr, bytes.data());
  std::string text = encode_utf8(decode_utf8_lossy(std::string_view(bytes.data(), bytes.size())));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::size_t> version_line_end(std::string_view source) {
  std::size_t begin = 0;
  // The comparison includes the size so that an empty last line is visited too. An empty source
  // gets one pass over an empty line, then begin becomes 1 and the loop ends.
  while (begin <= source.size()) {
    std::size_t end = source.find('\n', begin);
    if (end == std::string_view::npos) end = source.size();
    // Decoding changes the indices: positions in the decoded line count code points, while begin
    // and end count bytes of the source. Only end is returned, so callers can cut the original
    // text with it.
    std::u32string line = decode_utf8_lossy(source.substr(begin, end - begin));
    std::size_t first = 0;
    while (first < line.size() && is_unicode_white_space(line[first])) ++first;
    // For a line feed followed by "#version 430" and another line feed, the first pass sees an
    // empty line and the second returns 13.
    if (std::u32string_view(line).substr(first).starts_with(U"#version")) return end;
    begin = end + 1;
  }
  return std::nullopt;
}

std::string insert_lighting_header(std::string_view source) {
  std::optional<std::size_t> line_end = version_line_end(source);
  if (!line_end) {
    std::string spliced(LIGHTING_HEADER);
    spliced += '\n';
    spliced += source;
    return spliced;
  }
  std::string_view head = source.substr(0, *line_end);
  // The version line's own line feed is skipped here and written again below. When that line is
  // the last one, line_end equals the size, and substr at size + 1 would throw, so the rest is
  // empty.
  std::string_view rest = *line_end < source.size() ? source.substr(*line_end + 1) : "";
  std::string spliced(head);
  spliced += "\n\n";
  spliced += LIGHTING_HEADER;
  spliced += '\n';
  spliced += rest;
  return spliced;
}

GLuint build_scene_program() {
  // ShaderSource holds only views, so the spliced text needs a named string that lives until
  // build_program returns.
  std::string fragment = insert_lighting_header(scene_fragment_shader().text);
  return build_program(scene_vertex_shader(), {scene_fragment_shader().file, fragment});
}

GLint get_camera_uniform_location(GLuint program) {
  return GL_FUNCTIONS->glGetUniformLocation(program, "uCamera");
}

}  // namespace kolvark
