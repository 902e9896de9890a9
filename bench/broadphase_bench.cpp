// Sweep-and-prune update cost with thousands of boxes that drift a little
// every step, as the dynamic bodies of a busy level do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "physics/sweep_and_prune.hpp"

namespace kolvark {
namespace {

struct DriftingBoxes {
  SweepAndPrune sap;
  std::vector<Vec3> velocity;
  float world = 0.0f;
};

// Boxes of 0.5 to 2.5 units scattered in a cube whose volume grows with the
// count (about the density of a pile of debris), each with a slow drift.
DriftingBoxes make_boxes(std::size_t count, float speed) {
  DriftingBoxes boxes;
  boxes.world = 4.0f * static_cast<float>(count) / 100.0f + 20.0f;
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto unit = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>((state >> 40) & 0xffffffu) / 16777216.0f;
  };
  for (std::size_t i = 0; i < count; ++i) {
    SapEntry e;
    e.id = i;
    const Vec3 corner{unit() * boxes.world, unit() * boxes.world, unit() * 8.0f};
    const float size = 0.5f + unit() * 2.0f;
    e.min = corner;
    e.max = corner + Vec3{size, size, size};
    boxes.sap.entries.push_back(e);
    boxes.velocity.push_back({(unit() - 0.5f) * speed, (unit() - 0.5f) * speed, (unit() - 0.5f) * speed});
  }
  boxes.sap.rebuild();
  return boxes;
}

void drift(DriftingBoxes& boxes) {
  for (std::size_t i = 0; i < boxes.sap.entries.size(); ++i) {
    SapEntry& e = boxes.sap.entries[i];
    Vec3& v = boxes.velocity[i];
    e.min += v;
    e.max += v;
    // Bounce off the walls so that the density stays constant.
    if (e.min.x < 0.0f || e.max.x > boxes.world) v.x = -v.x;
    if (e.min.y < 0.0f || e.max.y > boxes.world) v.y = -v.y;
    if (e.min.z < 0.0f || e.max.z > 8.0f) v.z = -v.z;
  }
}

// Arguments: box count, drift per step in thousandths of a unit.
void BM_SweepAndPruneUpdate(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const float speed = static_cast<float>(state.range(1)) / 1000.0f;
  DriftingBoxes boxes = make_boxes(count, speed);
  for (int warm = 0; warm < 50; ++warm) {
    drift(boxes);
    boxes.sap.update();
  }
  SapUpdateCounts total;
  std::uint64_t pairs = 0;
  for (auto _ : state) {
    drift(boxes);
    const SapUpdateCounts c = boxes.sap.update();
    total.endpoint_swaps += c.endpoint_swaps;
    total.bubble_passes += c.bubble_passes;
    benchmark::DoNotOptimize(boxes.sap.entries.data());
  }
  for (const SapEntry& e : boxes.sap.entries) {
    pairs += e.overlaps.size();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["swaps/update"] = static_cast<double>(total.endpoint_swaps) / iterations;
  state.counters["passes/update"] = static_cast<double>(total.bubble_passes) / iterations;
  state.counters["pairs"] = static_cast<double>(pairs);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_SweepAndPruneUpdate)
    ->ArgNames({"boxes", "drift_milli"})
    ->Args({1000, 10})
    ->Args({3000, 10})
    ->Args({3000, 50})
    ->Args({6000, 10})
    ->Unit(benchmark::kMicrosecond);

void BM_SweepAndPruneRebuild(benchmark::State& state) {
  DriftingBoxes boxes = make_boxes(static_cast<std::size_t>(state.range(0)), 0.0f);
  for (auto _ : state) {
    boxes.sap.rebuild();
    benchmark::DoNotOptimize(boxes.sap.entries.data());
  }
}
BENCHMARK(BM_SweepAndPruneRebuild)->ArgName("boxes")->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kolvark
