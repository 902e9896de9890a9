// The synthesizer's shared GLSL helpers, run on the GPU through a small probe program and
// compared with the values the song's formulas fix.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "audio/synth_gpu.hpp"
#include "kolvark_audio_embedded.hpp"
#include "kolvark_render_embedded.hpp"
#include "platform/platform.hpp"
#include "render/gl_enums.hpp"
#include "render/shader_program.hpp"
#include "support/gl_context_fixture.hpp"
#include "synth_reference.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// Each probe line stores one result as raw bits in slot i.
const char* const PROBE_MAIN = R"(
layout(std430, binding = 0) buffer Results { uint results[]; };
void put_i(int i, int v) { results[i] = uint(v); }
void put_f(int i, float v) { results[i] = floatBitsToUint(v); }
void main() {
  if (gl_GlobalInvocationID.x != 0u) return;
  results[0] = mix_hash(0u);
  results[1] = mix_hash(1u);
  results[2] = mix_hash(0xdeadbeefu);
  put_f(3, rand1(12345));
  put_f(4, noise(4704000, 901));
  put_f(5, note_frequency(0));
  put_f(6, note_frequency(12));
  put_f(7, note_frequency(-5));
  vec2 centre = pan_gains(0.0);
  vec2 left = pan_gains(-1.0);
  vec2 right = pan_gains(1.0);
  put_f(8, centre.x); put_f(9, centre.y);
  put_f(10, left.x); put_f(11, left.y);
  put_f(12, right.x); put_f(13, right.y);
  put_i(14, string_line_length(note_frequency(-5)));
  put_i(15, string_line_length(20000.0));
  put_i(16, string_line_length(40.0));
  put_i(17, accumulator_units(2.5 / 32768.0));
  put_i(18, accumulator_units(3.5 / 32768.0));
  put_i(19, accumulator_units(-2.5 / 32768.0));
  put_i(20, accumulator_units(100.0));
  put_i(21, accumulator_units(-100.0));
  put_i(22, accumulator_units(1.5 / 32768.0));
  put_f(23, release_env(0.30, 0.30));
  put_f(24, release_env(0.2, 0.30));
  put_i(25, song_bar(0));
  put_i(26, song_bar(13));
  put_i(27, song_bar(45));
  put_i(28, song_bar(46));
  put_i(29, song_bar(99));
  put_f(30, soft_tanh(1000.0));
  put_f(31, soft_tanh(-1000.0));
}
)";
// Must cover slots 0 to 31 of the probe; it sizes both the GPU buffer and the vector read back, at
// four bytes a slot.
constexpr int RESULT_COUNT = 32;

class SynthHelpersGl : public test::GlContextTest {
 protected:
  // Assembles the probe's source, runs it once and returns the raw 32-bit slots. The caller
  // decides which slots are floats and which are signed integers.
  static std::vector<std::uint32_t> run_probe() {
    // GLSL requires the version directive ahead of all other code. A group has 64 invocations, but
    // the probe's main returns in all except the first, so each slot has a single writer.
    std::string source = "#version 430\nlayout(local_size_x = 64) in;\n";
    source += shaders::mix_hash_glsl;
    source += shaders::synth_song_glsl;
    // The probe goes last because GLSL functions must be declared before they are called.
    source += PROBE_MAIN;
    const auto& gl = GL_FUNCTIONS.get();
    GLuint program = build_compute_program({"audio/synth_song.glsl with a probe", source});
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // The null pointer allocates storage without filling it. The std430 layout packs the uint
    // array at four bytes per element, matching the vector below.
    gl.glBufferData(GL_SHADER_STORAGE_BUFFER, RESULT_COUNT * 4, nullptr, GL_DYNAMIC_DRAW);
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    gl.glUseProgram(program);
    gl.glDispatchCompute(1, 1, 1);
    // Shader writes are not guaranteed to be visible to a buffer read until a barrier has been
    // issued, so it must stand between the dispatch and the readback.
    gl.glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<std::uint32_t> results(RESULT_COUNT);
    gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, RESULT_COUNT * 4, results.data());
    gl.glDeleteBuffers(1, &buffer);
    gl.glDeleteProgram(program);
    // OpenGL keeps an error flag set until it is queried, so one check at the end covers the calls
    // above, the deletions included.
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    return results;
  }
};

TEST_F(SynthHelpersGl, HelpersGiveTheValuesOfTheirFormulas) {
  std::vector<std::uint32_t> r = run_probe();
  // The probe stored floats as bit patterns, so they are reinterpreted rather than converted. The
  // integer helper below undoes the probe's uint conversion by casting back to signed.
  auto f = [&](int i) { return std::bit_cast<float>(r[static_cast<std::size_t>(i)]); };
  auto i = [&](int k) { return static_cast<std::int32_t>(r[static_cast<std::size_t>(k)]); };

  // Integer hash and the uniform randoms built on it are exact.
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0x688990c0u);
  EXPECT_EQ(r[2], 0xe628c683u);
  // The divisor 4294967295 is not representable as a float and becomes 2 to the 32nd, on the CPU
  // as in the helper, so the quotient can be compared exactly.
  EXPECT_EQ(f(3), static_cast<float>(0x912efcf7u) / 4294967295.0f) << std::hex << r[3];
  EXPECT_EQ(f(4), reference::noise(4704000, 901));

  struct Close {
    const char* what;
    float got;
    float want;
    float tolerance;
  };
  // Each row has its own tolerance. The release rows use zero because the curve is clamped: with a
  // length of 0.30 s the fade starts at 0.275 s, so 0.2 s gives exactly 1 and 0.30 s exactly 0.
  const Close close[] = {
      {"C2", f(5), 65.406391f, 1e-4f},
      {"C3", f(6), 130.812782f, 2e-4f},
      {"G1", f(7), 48.999429f, 1e-4f},
      {"centre pan left", f(8), 1.0f, 1e-6f},
      {"centre pan right", f(9), 1.0f, 1e-6f},
      {"hard left, left", f(10), 1.41421356f, 1e-6f},
      {"hard left, right", f(11), 0.0f, 1e-6f},
      {"hard right, left", f(12), 0.0f, 1e-6f},
      {"hard right, right", f(13), 1.41421356f, 1e-6f},
      {"release at the note's end", f(23), 0.0f, 0.0f},
      {"release before the last 25 ms", f(24), 1.0f, 0.0f},
      {"tanh of a huge value", f(30), 1.0f, 1e-6f},
      {"tanh of a huge negative value", f(31), -1.0f, 1e-6f},
  };
  for (const Close& c : close) EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;

  struct Exact {
    const char* what;
    std::int32_t got;
    std::int32_t want;
  };
  // For G1, 48000 / 48.9994 - 0.5 is about 979.1, whose floor is 979. An input of 100 is divided
  // by 8 to 12.5, clamped to 3.5 and scaled by 262144 to 917504.
  const Exact exact[] = {
      {"delay line of G1", i(14), 979},
      {"delay line clamped high", i(15), 4},
      {"delay line clamped low", i(16), 1022},
      {"2.5 units round to even", i(17), 2},
      {"3.5 units round to even", i(18), 4},
      {"-2.5 units round to even", i(19), -2},
      {"clamped at +3.5 before scaling", i(20), 917504},
      {"clamped at -3.5 before scaling", i(21), -917504},
      {"1.5 units round to even", i(22), 2},
      {"first played bar", i(25), 4},
      {"bar 13", i(26), 41},
      {"bar 45", i(27), 79},
      {"ending", i(28), 89},
      {"index past the end is clamped", i(29), 89},
  };
  for (const Exact& e : exact) EXPECT_EQ(e.got, e.want) << e.what;
}

}  // namespace
}  // namespace kolvark
