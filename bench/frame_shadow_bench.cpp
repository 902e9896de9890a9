// The CPU phases of a frame after a tick, on a built level: the dynamic
// contours, the live pair preparation and the live list reservation. The
// world steps between iterations (untimed), so every frame sees a scene that
// moved. The time column is the three phases together; the counters split
// it per phase (milliseconds of this thread's CPU time per frame, which a
// busy machine disturbs less than wall time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

#include "levels/scene.hpp"
#include "render/dynamic_contours.hpp"
#include "render/live_occlusion.hpp"
#include "runtime/profiler.hpp"
#include "tests/render/shadow_state.hpp"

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
  test::SceneShadowState shadows;
  shadows.upload(world);
  DebugDraw debug;
  for (int tick = 0; tick < 60; ++tick) {
    world.step(debug);
    shadows.after_tick(world);
    shadows.frame(world);
  }
  std::uint64_t contours = 0, pairs = 0, lists = 0;
  // The profiler splits the pair preparation into its phases.
  set_profile_clock(thread_cpu_now);
  start_profiling();
  for (auto _ : state) {
    state.PauseTiming();
    world.step(debug);
    shadows.after_tick(world);
    state.ResumeTiming();
    const std::uint64_t t0 = thread_cpu_now();
    shadows.contour_float_count = update_dynamic_contours(world, shadows.lights, shadows.static_contours.size(),
                                                          shadows.dynamic_contours, shadows.loop_ranges,
                                                          shadows.record_counts);
    const std::uint64_t t1 = thread_cpu_now();
    prepare_live_pairs(world, shadows.lights, shadows.light_sap, shadows.light_sap_built,
                       shadows.joint_sap_entries, shadows.occlusion_grid, shadows.grid_candidates,
                       shadows.joint_spheres, shadows.live_pairs);
    const std::uint64_t t2 = thread_cpu_now();
    reserve_live_lists(shadows.live_pairs, shadows.record_counts, shadows.object_count, shadows.live_occlusion,
                       shadows.touched_slots, shadows.stale_slots, shadows.slot_reservations);
    const std::uint64_t t3 = thread_cpu_now();
    contours += t1 - t0;
    pairs += t2 - t1;
    lists += t3 - t2;
    benchmark::DoNotOptimize(shadows.live_occlusion.data());
  }
  const double frames = static_cast<double>(state.iterations());
  const auto ms = [&](std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) * 1e-6 / frames; };
  state.counters["contours_ms"] = ms(contours);
  state.counters["pairs_ms"] = ms(pairs);
  state.counters["lists_ms"] = ms(lists);
  state.counters["cpu_ms"] = ms(contours + pairs + lists);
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
