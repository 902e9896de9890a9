#include "runtime/benchmark.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <span>

#include "levels/scene.hpp"
#include "levels/vehicle_control.hpp"
#include "runtime/profiler.hpp"
#include "runtime/state_digest.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {

void run_benchmark(unsigned level) {
  // The level's own camera: no viewpoint, whatever the command line says.
  PartScene scene;
  LEVEL_BUILDERS[level](scene, Viewpoint{});

  CONTACT_POINTS_TOTAL.store(0);
  start_profiling();

  // No keyboard: the camera rests, and vehicle 0 (if any) gets a zero input.
  const ControlInput input{};
  const StepControl control{};
  const std::span<const ControlInput> inputs(&input, 1);

  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t frame = 0; frame < BENCHMARK_FRAMES; ++frame) {
    const ScopedPhase timer(Phase::Update);
    const std::uint64_t steps = update_camera_and_step_count(scene, input, control);
    if (steps == 0) {
      apply_vehicle_controls(scene, inputs);
      continue;
    }
    for (std::uint64_t k = 0; k < steps; ++k) {
      apply_vehicle_controls(scene, inputs);
      scene.world.step(scene.debug_draw);
      ++scene.tick;
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto nanoseconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  const double seconds = static_cast<double>(nanoseconds / 1000000000u) +
                         static_cast<double>(nanoseconds % 1000000000u) / 1000000000.0;
  const double frames = static_cast<double>(BENCHMARK_FRAMES);

  std::printf("Benchmark: %" PRIu64 " frames in %.3fs (%.3f ms/frame, %.1f frames/s)\n", BENCHMARK_FRAMES,
              seconds, 1000.0 * seconds / frames, frames / seconds);
  std::printf("Benchmark: %" PRIu64 " contact points processed\n", CONTACT_POINTS_TOTAL.load());
  std::printf("Benchmark: state digest 0x%016" PRIx64 "\n", compute_state_digest(scene));
  std::fflush(stdout);
  print_profile_report(BENCHMARK_FRAMES);

  drop_part_scene(scene);
}

}  // namespace kolvark
