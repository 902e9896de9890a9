// The live occlusion compute pass on the GPU against its CPU evaluation: a
// level's live pairs, lists reserved on the CPU, filled by the dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kolvark_render_embedded.hpp"
#include "levels/scene.hpp"
#include "platform/platform.hpp"
#include "render/gl_enums.hpp"
#include "render/shader_program.hpp"
#include "render/shadow_state.hpp"
#include "shadow_fixture.hpp"
#include "support/gl_context_fixture.hpp"
#include "tests/render/live_lists_reference.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

// Checks that the compute shader and the CPU helper derive the same live lists from one shadow
// state. The state is uploaded, stepped for 30 ticks and refreshed, then its contour floats,
// reserved lists, loop ranges and pairs are copied into storage buffers for a single dispatch. The
// filled list buffer is read back and compared with the CPU result slot by slot. Headers must
// agree exactly, while entries are sorted within each run first.
class LiveOcclusionGl : public test::GlContextTest {};

// The entries of every slot's run, each run sorted: the dispatch appends in
// whatever order its invocations run.
std::vector<std::vector<std::uint32_t>> sorted_runs(const std::vector<std::uint32_t>& lists, std::size_t slots) {
  std::vector<std::vector<std::uint32_t>> runs(slots);
  for (std::size_t s = 0; s < slots; ++s) {
    // A slot's header is two words, the index of its first entry and its entry count; the index
    // counts from the start of the whole vector, headers included.
    const auto first = lists.begin() + lists[2 * s];
    runs[s].assign(first, first + lists[2 * s + 1]);
    std::sort(runs[s].begin(), runs[s].end());
  }
  return runs;
}

TEST_F(LiveOcclusionGl, TheDispatchFillsTheListsAsTheCpuEvaluationDoes) {
  PartScene scene;
  LEVEL_BUILDERS[6](scene, Viewpoint{});
  DebugDraw debug_draw;
  ShadowState state;
  state.upload_shadows(scene.world);
  for (int tick = 0; tick < 30; ++tick) {
    scene.world.step(debug_draw);
    test::after_tick(state, scene.world);
  }
  // The ticks only changed or staled the state, so this refresh has to come before the buffers are
  // filled from it.
  state.refresh_shadows(scene.world, make_light_frames());
  ASSERT_GT(state.live_pairs.size(), 64u * 10u);

  const std::vector<float> floats = test::contour_floats(state);
  // The first argument is the binding point. The array order matters further down, where
  // buffers[1] is the live list buffer that gets read back.
  const GLuint buffers[] = {
      test::storage_buffer(1, floats.data(), floats.size() * sizeof(float)),
      test::storage_buffer(5, state.live_occlusion.data(), state.live_occlusion.size() * sizeof(std::uint32_t)),
      test::storage_buffer(6, state.loop_ranges.data(), state.loop_ranges.size() * sizeof(std::uint32_t)),
      test::storage_buffer(8, state.live_pairs.data(), state.live_pairs.size() * sizeof(LivePair)),
  };
  const GLuint program =
      build_compute_program({"render/shaders/live_occlusion.glsl", shaders::live_occlusion_glsl});
  const GlFunctions& gl = GL_FUNCTIONS.get();
  gl.glUseProgram(program);
  gl.glUniform1i(require_uniform_location(program, "uObjectCount"), static_cast<GLint>(state.object_count));
  gl.glUniform1i(require_uniform_location(program, "uPairCount"), static_cast<GLint>(state.live_pairs.size()));
  // Rounds up so that a last, partly filled group of 64 pairs still runs: 641 pairs give (641 +
  // 63) / 64 = 11 groups.
  gl.glDispatchCompute(static_cast<GLuint>((state.live_pairs.size() + 63) / 64), 1, 1);
  // The buffer update bit makes the shader's writes visible to the glGetBufferSubData call below.
  gl.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);

  std::vector<std::uint32_t> gpu(state.live_occlusion.size());
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[1]);
  gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(gpu.size() * sizeof(std::uint32_t)),
                        gpu.data());
  EXPECT_EQ(gl.glGetError(), 0u);
  gl.glDeleteProgram(program);
  gl.glDeleteBuffers(4, buffers);

  // The dispatch filled just the GPU's copy, so the state still holds the reserved lists and the
  // CPU evaluation starts from the same input.
  const std::vector<std::uint32_t> cpu = test::fill_live_lists(state);
  const std::size_t slots = LIGHT_COUNT * state.object_count;
  // The headers: the same runs with the same counts.
  EXPECT_TRUE(std::equal(cpu.begin(), cpu.begin() + 2 * slots, gpu.begin()));
  const auto cpu_runs = sorted_runs(cpu, slots);
  const auto gpu_runs = sorted_runs(gpu, slots);
  std::size_t entries = 0;
  for (std::size_t s = 0; s < slots; ++s) {
    EXPECT_EQ(gpu_runs[s], cpu_runs[s]) << "slot " << s;
    entries += cpu_runs[s].size();
  }
  EXPECT_GT(entries, 1000u);
}

}  // namespace
}  // namespace kolvark
