// Costs per item of a world step on 1000 unit boxes stacked as 100 towers of
// 10 (FIXED_STEP_SECONDS, SOLVER_ITERATIONS passes): the solve phase's time
// per contact point per pass and the narrow phase's time per tested pair,
// read from the profiler's phase timers and counters. The time column is the
// time of one whole step.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "physics/solver_quads.hpp"
#include "physics/world.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/physics_scenes.hpp"

namespace kolvark {
namespace {

std::uint64_t phase_ns(Phase phase) { return PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase)].load(); }
std::uint64_t counter_total(Counter counter) {
  return BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(counter)].load();
}

// range(0): steps taken before timing; the towers sway for the first hundred
// steps or so and stand still after that. range(1): 8 lets pairs of quads
// run as eight lanes where the processor has them, 4 keeps them on
// four-lane registers.
void BM_BoxTowersPerItem(benchmark::State& state) {
  set_eight_lane_pairs_allowed(state.range(1) == 8);
  World world = test::box_towers(10, 10);
  DebugDraw debug;
  for (std::int64_t s = 0; s < state.range(0); ++s) world.step(debug);
  start_profiling();
  for (auto _ : state) {
    world.step(debug);
  }
  const auto contacts = static_cast<double>(counter_total(Counter::ContactsEmitted));
  const auto pairs = static_cast<double>(counter_total(Counter::CollisionPairsTested));
  const auto steps = static_cast<double>(state.iterations());
  state.counters["contacts/step"] = contacts / steps;
  state.counters["pairs/step"] = pairs / steps;
  state.counters["solve ns/contact/pass"] =
      static_cast<double>(phase_ns(Phase::Solve)) / (contacts * static_cast<double>(SOLVER_ITERATIONS));
  state.counters["narrow us/pair"] = static_cast<double>(phase_ns(Phase::NarrowPhase)) / 1000.0 / pairs;
  set_eight_lane_pairs_allowed(true);
}
BENCHMARK(BM_BoxTowersPerItem)->Args({10, 8})->Args({300, 8})->Args({300, 4})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvark
