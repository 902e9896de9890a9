// Building GL programs: working sources link, broken ones stop the run with the driver's log
// and the file's name.
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "render/shader_program.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

constexpr GLenum GL_LINK_STATUS = 0x8B82;

constexpr std::string_view VERTEX = R"(#version 430 core
layout(location = 0) in vec3 aPosition;
void main() { gl_Position = vec4(aPosition, 1.0); }
)";
constexpr std::string_view FRAGMENT = R"(#version 430 core
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";
constexpr std::string_view COMPUTE = R"(#version 430 core
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Out { uint values[]; };
void main() { values[0] = 7u; }
)";
constexpr std::string_view BROKEN = R"(#version 430 core
void main() { undeclared_name = 1.0; }
)";
// Compiles, but its input has no matching output in VERTEX.
constexpr std::string_view UNMATCHED_FRAGMENT = R"(#version 430 core
in vec3 vMissing;
out vec4 fragColor;
void main() { fragColor = vec4(vMissing, 1.0); }
)";

using ShaderProgramGl = test::GlContextTest;
using ShaderProgramGlDeathTest = test::GlContextTest;

GLint link_status(GLuint program) {
  GLint ok = 0;
  GL_FUNCTIONS->glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok;
}

TEST_F(ShaderProgramGl, WorkingSourcesLink) {
  GLuint program = build_program({"a.vert.glsl", VERTEX}, {"a.frag.glsl", FRAGMENT});
  EXPECT_NE(program, 0u);
  EXPECT_EQ(link_status(program), 1);
  GLuint compute = build_compute_program({"a.comp.glsl", COMPUTE});
  EXPECT_NE(compute, 0u);
  EXPECT_EQ(link_status(compute), 1);
  GL_FUNCTIONS->glDeleteProgram(program);
  GL_FUNCTIONS->glDeleteProgram(compute);
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

TEST_F(ShaderProgramGlDeathTest, FailuresStopTheRunNamingTheFileWithTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(build_program({"good.vert.glsl", VERTEX}, {"broken.frag.glsl", BROKEN}),
               "fatal: fragment shader broken.frag.glsl does not compile:\n.*undeclared_name");
  EXPECT_DEATH(build_program({"broken.vert.glsl", BROKEN}, {"good.frag.glsl", FRAGMENT}),
               "fatal: vertex shader broken.vert.glsl does not compile:");
  EXPECT_DEATH(build_compute_program({"broken.comp.glsl", BROKEN}),
               "fatal: compute shader broken.comp.glsl does not compile:");
  EXPECT_DEATH(build_program({"v.glsl", VERTEX}, {"unmatched.frag.glsl", UNMATCHED_FRAGMENT}),
               "fatal: program of v.glsl and unmatched.frag.glsl does not link:\n.*vMissing");
}

}  // namespace
}  // namespace kolvark
