// The demo runtime's costs: preparing the six parts in parallel against the
// longest part alone (the longest part should bound the preparation), the
// camera path that runs every frame, and rewind snapshots of the biggest
// level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runtime/camera_path.hpp"
#include "runtime/part_preparation.hpp"
#include "runtime/rewind.hpp"
#include "runtime/tick_batch.hpp"

namespace {

using namespace kolvark;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each part alone on one worker (the others idle), then all six together
// on the whole pool. Reported: the preparation's wall time, the longest
// part's time alone, and their ratio.
void prepare_demo_parts_against_longest_part(benchmark::State& state) {
  ThreadPool& pool = THREAD_POOL.get();
  std::FILE* sink = std::tmpfile();
  for (auto _ : state) {
    double longest = 0.0;
    for (std::size_t p = 0; p < DEMO_PART_COUNT; ++p) {
      const Clock::time_point start = Clock::now();
      PreparationResult result = prepare_part(p, DEMO_PART_SOURCES[p], LEVEL_BUILDERS, Viewpoint{});
      longest = std::max(longest, seconds_since(start));
      benchmark::DoNotOptimize(result.level);
    }
    const Clock::time_point start = Clock::now();
    PreparedParts parts = prepare_parts(pool, DEMO_PART_SOURCES, Viewpoint{}, sink);
    const double wall = seconds_since(start);
    if (!parts.sequence) state.SkipWithError(parts.error.c_str());
    state.SetIterationTime(wall);
    state.counters["wall_s"] = wall;
    state.counters["longest_part_s"] = longest;
    state.counters["ratio"] = wall / longest;
    state.counters["workers"] = static_cast<double>(pool.worker_count);
    if (parts.sequence) drop_part_list(parts.sequence->parts);
  }
  std::fclose(sink);
}

// Part 5's waypoints, the longest path, at every tick of its window.
void sample_camera_path_361(benchmark::State& state) {
  const PartSource& source = DEMO_PART_SOURCES[5];
  RecordingParseResult parsed = parse_recording(source.source.data(), source.source.size());
  const Recording recording = make_recording(std::move(*parsed.recording), 2);
  std::uint64_t tick = 540;
  for (auto _ : state) {
    const CameraPathSample sample = sample_camera_path(recording.camera_waypoints, tick);
    benchmark::DoNotOptimize(sample);
    tick = tick < 7740 ? tick + 1 : 540;
  }
}

// Level 7 after 180 simulated ticks, so that contacts and warm-start data
// are in place.
PartScene simulated_level_7() {
  PartScene scene;
  LEVEL_BUILDERS[7](scene, Viewpoint{});
  const Recording recording;
  while (scene.tick < 180) run_tick_batch(scene, ControlInput{}, recording, StepControl{});
  return scene;
}

void record_snapshot_level_7(benchmark::State& state) {
  PartScene scene = simulated_level_7();
  RewindHistory history;
  for (auto _ : state) {
    record_snapshot(history, scene);
    scene.tick += SNAPSHOT_INTERVAL_TICKS;
    // Once full, every snapshot also drops the oldest: the steady state.
  }
  state.counters["held"] = static_cast<double>(history.count);
}

// Holding Backspace: restores from a full history, newest first.
void rewind_one_snapshot_level_7(benchmark::State& state) {
  PartScene scene = simulated_level_7();
  RewindHistory history;
  for (auto _ : state) {
    if (history.count == 0) {
      state.PauseTiming();
      for (std::size_t i = 0; i < REWIND_HISTORY_CAPACITY; ++i) {
        scene.tick += SNAPSHOT_INTERVAL_TICKS;
        record_snapshot(history, scene);
      }
      state.ResumeTiming();
    }
    history.cooldown = 0;
    benchmark::DoNotOptimize(rewind_one_snapshot(scene, history));
  }
}

}  // namespace

BENCHMARK(prepare_demo_parts_against_longest_part)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sample_camera_path_361)->Unit(benchmark::kMicrosecond);
BENCHMARK(record_snapshot_level_7)->Unit(benchmark::kMicrosecond);
BENCHMARK(rewind_one_snapshot_level_7)->Unit(benchmark::kMicrosecond);
