// The CPU shadow work of a frame after a tick, on a built level: the
// dynamic contours, then the live pairs with their list layout. The world
// steps between iterations (untimed), so every frame sees a scene that
// moved. The time column is both steps together; the counters split it per
// step and the pair preparation further by its profiler phases
// (milliseconds of this thread's CPU time per frame, which a busy machine
// disturbs less than wall time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

#include "levels/scene.hpp"
#include "render/shadow_state.hpp"
#include "runtime/profiler.hpp"
#include "tests/render/live_lists_reference.hpp"

namespace kolvark {
namespace {

// Nanoseconds of CPU time of the calling thread.
std::uint64_t thread_cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

void BM_FrameShadowPhases(benchmark::State& state) {
  PartScene scene;
  LEVEL_BUILDERS[static_cast<std::size_t>(state.range(0))](scene, Viewpoint{});
  World& world = scene.world;
  const LightFrames lights = make_light_frames();
  ShadowState shadows;
  shadows.upload_shadows(world);
  DebugDraw debug;
  for (int tick = 0; tick < 60; ++tick) {
    world.step(debug);
    test::after_tick(shadows, world);
    shadows.refresh_shadows(world, lights);
  }
  std::uint64_t contours = 0, occlusion = 0;
  // The profiler splits the pair preparation into its phases.
  set_profile_clock(thread_cpu_now);
  start_profiling();
  for (auto _ : state) {
    state.PauseTiming();
    world.step(debug);
    test::after_tick(shadows, world);
    state.ResumeTiming();
    const std::uint64_t t0 = thread_cpu_now();
    shadows.refresh_contours(world, lights);
    const std::uint64_t t1 = thread_cpu_now();
    shadows.refresh_live_pairs(world, lights);
    const std::uint64_t t2 = thread_cpu_now();
    contours += t1 - t0;
    occlusion += t2 - t1;
    benchmark::DoNotOptimize(shadows.live_occlusion.data());
  }
  const double frames = static_cast<double>(state.iterations());
  const auto ms = [&](std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) * 1e-6 / frames; };
  state.counters["contours_ms"] = ms(contours);
  state.counters["occlusion_ms"] = ms(occlusion);
  state.counters["cpu_ms"] = ms(contours + occlusion);
  const auto phase_ms = [&](Phase phase) {
    return ms(PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase)].load());
  };
  state.counters["boxes_ms"] = phase_ms(Phase::LightSpaceBoxes);
  state.counters["sap_ms"] = phase_ms(Phase::BroadPhase);
  state.counters["pack_ms"] = phase_ms(Phase::PackLivePairIndices);
  set_profile_clock(nullptr);
  state.counters["live_pairs"] = static_cast<double>(shadows.live_pairs.size());
  state.counters["dynamic_floats"] = static_cast<double>(shadows.dynamic_contours.size());
}
BENCHMARK(BM_FrameShadowPhases)->DenseRange(0, LEVEL_COUNT - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvark
