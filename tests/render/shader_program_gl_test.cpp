// Building GL programs: working sources link; broken ones, and a missing uniform, stop the run
// naming the file or the uniform, with the driver's log.
#include <gtest/gtest.h>

#include "kolvark_render_test_shaders_embedded.hpp"
#include "platform/platform.hpp"
#include "render/gl_enums.hpp"
#include "render/shader_program.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// The fixtures, named by the files they come from.
const ShaderSource VERTEX{"plain_vertex.glsl", test_shaders::plain_vertex_glsl};
const ShaderSource FRAGMENT{"plain_fragment.glsl", test_shaders::plain_fragment_glsl};
const ShaderSource COMPUTE{"plain_compute.glsl", test_shaders::plain_compute_glsl};
// Fed to all three stages below, so each stage's compile check is reached with the same source and
// only the stage name in the message changes.
const ShaderSource BROKEN{"broken.glsl", test_shaders::broken_glsl};
// Passes its own compile but cannot be linked with VERTEX, so the run gets past both compile
// checks and stops at the link check, where the log must mention vMissing.
const ShaderSource UNMATCHED_FRAGMENT{"unmatched_fragment.glsl", test_shaders::unmatched_fragment_glsl};

using ShaderProgramGl = test::GlContextTest;
using ShaderProgramGlDeathTest = test::GlContextTest;

// Starting from 0 means a query that GL rejects, which writes nothing, reads as not linked.
GLint link_status(GLuint program) {
  GLint ok = 0;
  GL_FUNCTIONS->glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok;
}

TEST_F(ShaderProgramGl, WorkingSourcesLink) {
  GLuint program = build_program(VERTEX, FRAGMENT);
  EXPECT_NE(program, 0u);
  EXPECT_EQ(link_status(program), 1);
  GLuint compute = build_compute_program(COMPUTE);
  EXPECT_NE(compute, 0u);
  EXPECT_EQ(link_status(compute), 1);
  GL_FUNCTIONS->glDeleteProgram(program);
  GL_FUNCTIONS->glDeleteProgram(compute);
  // GL holds an error until it is read, so one check at the end also covers the status queries and
  // both deletes.
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

TEST_F(ShaderProgramGlDeathTest, FailuresStopTheRunNamingTheFileOrUniform) {
  // In this style each death test runs the binary again for its child process, which then sets up
  // a GL context of its own instead of inheriting a forked driver's state. It must be set before
  // the first EXPECT_DEATH.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(build_program(VERTEX, BROKEN),
               "internal error: fragment shader broken.glsl does not compile:\n.*undeclared_name");
  EXPECT_DEATH(build_program(BROKEN, FRAGMENT), "internal error: vertex shader broken.glsl does not compile:");
  EXPECT_DEATH(build_compute_program(BROKEN), "internal error: compute shader broken.glsl does not compile:");
  // A child started for a later death test runs this line too and gets its own program, so the
  // pattern below accepts whatever number the driver hands out.
  GLuint program = build_program(VERTEX, FRAGMENT);
  EXPECT_DEATH(require_uniform_location(program, "uNothing"),
               "internal error: uniform uNothing is missing from program [0-9]+");
  GL_FUNCTIONS->glDeleteProgram(program);
  EXPECT_DEATH(build_program(VERTEX, UNMATCHED_FRAGMENT),
               "internal error: program of plain_vertex.glsl and unmatched_fragment.glsl does not link:\n"
               ".*vMissing");
}

}  // namespace
}  // namespace kolvark
