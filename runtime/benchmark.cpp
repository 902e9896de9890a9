#include "runtime/benchmark.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "levels/scene.hpp"
#include "platform/process_io.hpp"
#include "runtime/profiler.hpp"
#include "runtime/recording.hpp"
#include "runtime/state_digest.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {

std::optional<std::string> run_benchmark(unsigned level) {
  // The level's own camera: no viewpoint, whatever the command line says.
  PartScene scene;
  LEVEL_BUILDERS[level](scene, Viewpoint{});

  CONTACT_POINTS_TOTAL.store(0);
  start_profiling();

  // No keyboard and no recorded controls: the camera rests, and one empty
  // control track gives vehicle 0 (if any) an all-zero input every step.
  const ControlInput no_input{};
  const StepControl no_control{};
  Recording recording;
  recording.control_tracks.resize(1);

  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t frame = 0; frame < BENCHMARK_FRAMES; ++frame) {
    run_tick_batch(scene, no_input, recording, no_control);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto nanoseconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  const double seconds = static_cast<double>(nanoseconds / 1000000000u) +
                         static_cast<double>(nanoseconds % 1000000000u) / 1000000000.0;
  const double frames = static_cast<double>(BENCHMARK_FRAMES);

  // The whole report goes out in one write, so that a failure is reported
  // once. The clock's 64-bit nanoseconds bound every number: the three lines
  // stay far below the buffer's size.
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "Benchmark: %" PRIu64
                " frames in %.3fs (%.3f ms/frame, %.1f frames/s)\n"
                "Benchmark: %" PRIu64
                " contact points processed\n"
                "Benchmark: state digest 0x%016" PRIx64 "\n",
                BENCHMARK_FRAMES, seconds, 1000.0 * seconds / frames, frames / seconds,
                CONTACT_POINTS_TOTAL.load(), compute_state_digest(scene));
  const std::string report = lines + format_profile_report(BENCHMARK_FRAMES);

  drop_part_scene(scene);
  return write_standard_output(report);
}

}  // namespace kolvark
