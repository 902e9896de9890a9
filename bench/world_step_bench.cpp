// World::step on a settling pile of unit boxes on a static floor: the time
// column is the time of one step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "physics/world.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/physics_scenes.hpp"

namespace kolvark {
namespace {

// side x side boxes per layer; the pile keeps moving for the first few
// hundred steps, so every iteration steps a slightly different world.
void BM_WorldStepBoxPile(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int layers = static_cast<int>(state.range(1));
  World world = test::box_pile(side, layers);
  DebugDraw debug;
  for (int s = 0; s < 60; ++s) world.step(debug);  // warm the buffers
  const std::uint64_t contacts_before = CONTACT_POINTS_TOTAL.load();
  for (auto _ : state) {
    world.step(debug);
  }
  const double steps = static_cast<double>(state.iterations());
  state.counters["bodies"] = static_cast<double>(world.bodies.size());
  state.counters["contacts/step"] = static_cast<double>(CONTACT_POINTS_TOTAL.load() - contacts_before) / steps;
}
BENCHMARK(BM_WorldStepBoxPile)->Args({6, 3})->Args({8, 5})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kolvark
