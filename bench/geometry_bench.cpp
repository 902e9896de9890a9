// Convex geometry costs: clipping one hull by another body's face planes (the
// narrow phase's inner loop) and the mass set-up that every body and fracture
// piece goes through.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "physics/clip_hull.hpp"
#include "physics/rigid_body.hpp"
#include "tests/physics/mesh_fixtures.hpp"

namespace kolvark {
namespace {

struct Plane {
  Vec3 normal;
  float offset;
};

// B's face planes in A's frame, as the narrow phase derives them.
std::vector<Plane> face_planes_in_frame_of(const RigidBody& a, const RigidBody& b) {
  std::vector<Plane> planes;
  const Quat a_inverse = conjugate(a.orientation);
  for (std::size_t f = 0; f < b.face_count; ++f) {
    const Vec3 world_normal = rotate_vector(b.orientation, b.face_normals[f]);
    const Vec3 n = rotate_vector(a_inverse, world_normal);
    const Vec3 corner = b.vertices[static_cast<std::size_t>(b.faces[b.face_starts[f] + 1])];
    const Vec3 world_corner = world_point(b, corner);
    planes.push_back({n, dot(world_normal, world_corner - a.position)});
  }
  return planes;
}

RigidBody placed(RigidBody body, Vec3 position, Quat orientation) {
  body.compute_mass_properties();
  body.position = position;
  body.orientation = orientation;
  return body;
}

// Clips A's hull by every face plane of B, alternating two buffers, the way
// two overlapping bodies build their intersection.
void clip_against(benchmark::State& state, const RigidBody& a, const RigidBody& b) {
  const std::vector<Plane> planes = face_planes_in_frame_of(a, b);
  HullBuffer buffers[2];
  ClipScratch scratch;
  std::size_t clips = 0;
  for (auto _ : state) {
    HullView current = hull_view(a);
    int next = 0;
    for (const Plane& p : planes) {
      clip_hull(current, p.normal, p.offset, buffers[next], scratch);
      current = hull_view(buffers[next]);
      next ^= 1;
      ++clips;
    }
    benchmark::DoNotOptimize(current.vertices.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(clips));
  state.counters["result_vertices"] = static_cast<double>(buffers[(planes.size() + 1) % 2].vertices.size());
}

const Quat TILTED{0.18257418f, 0.36514837f, 0.54772256f, 0.73029674f};

void BM_ClipBoxAgainstBox(benchmark::State& state) {
  const RigidBody a = placed(test::centred_box(1.0f, 1.0f, 1.0f), {0, 0, 0}, Quat{});
  const RigidBody b = placed(test::centred_box(1.0f, 1.0f, 1.0f), {0.6f, 0.3f, 0.5f}, TILTED);
  clip_against(state, a, b);
}
BENCHMARK(BM_ClipBoxAgainstBox);

void BM_ClipBoxRestingOnBox(benchmark::State& state) {
  // A box sunk slightly into a larger one, face down: the common contact case.
  const RigidBody a = placed(test::centred_box(1.0f, 1.0f, 1.0f), {0, 0, 0.49f}, Quat{});
  const RigidBody b = placed(test::centred_box(4.0f, 4.0f, 1.0f), {0, 0, -0.5f}, Quat{});
  clip_against(state, a, b);
}
BENCHMARK(BM_ClipBoxRestingOnBox);

void BM_ClipCylinderAgainstBox(benchmark::State& state) {
  const RigidBody a = placed(test::prism_mesh(24, 0.5f, 2.0f), {0, 0, 0}, Quat{});
  const RigidBody b = placed(test::centred_box(1.0f, 1.0f, 1.0f), {0.5f, 0.2f, 0.8f}, TILTED);
  clip_against(state, a, b);
}
BENCHMARK(BM_ClipCylinderAgainstBox);

// Mass properties of a fresh copy of the mesh, over and over.
void set_up_copies(benchmark::State& state, const RigidBody& mesh) {
  for (auto _ : state) {
    RigidBody body = mesh;
    body.compute_mass_properties();
    benchmark::DoNotOptimize(body.inertia);
  }
}

void BM_SetUpBox(benchmark::State& state) { set_up_copies(state, test::centred_box(1.0f, 2.0f, 3.0f)); }
BENCHMARK(BM_SetUpBox);

void BM_SetUpCylinder(benchmark::State& state) { set_up_copies(state, test::prism_mesh(24, 0.5f, 2.0f)); }
BENCHMARK(BM_SetUpCylinder);

void BM_SliceBox(benchmark::State& state) {
  RigidBody box = test::centred_box(1.0f, 1.0f, 1.0f);
  box.compute_mass_properties();
  for (auto _ : state) {
    std::optional<RigidBody> piece = box.slice({0.3f, -0.5f, 0.8f}, 0.1f);
    benchmark::DoNotOptimize(piece);
  }
}
BENCHMARK(BM_SliceBox);

}  // namespace
}  // namespace kolvark
