// Building each level from scratch (terrain, bodies, world set-up, joints and
// vehicles); the nine together must stay well under a second on one core.
#include <benchmark/benchmark.h>

#include "levels/level_builders.hpp"
#include "levels/scene.hpp"

namespace {

void build_level(benchmark::State& state) {
  const auto level = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    kolvark::PartScene scene;
    kolvark::LEVEL_BUILDERS[level](scene, kolvark::Viewpoint{});
    benchmark::DoNotOptimize(scene.world.bodies.data());
  }
}

void build_all_levels(benchmark::State& state) {
  for (auto _ : state) {
    for (const kolvark::LevelBuilder builder : kolvark::LEVEL_BUILDERS) {
      kolvark::PartScene scene;
      builder(scene, kolvark::Viewpoint{});
      benchmark::DoNotOptimize(scene.world.bodies.data());
    }
  }
}

}  // namespace

BENCHMARK(build_level)->DenseRange(0, kolvark::LEVEL_COUNT - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(build_all_levels)->Unit(benchmark::kMillisecond);
