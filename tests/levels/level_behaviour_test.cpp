// Long runs of the built levels: the vehicles drive, and nothing explodes or
// falls out of the world. Slow; each level is its own test case.
#include <gtest/gtest.h>

#include <cmath>

#include "levels/level_builders.hpp"
#include "levels/vehicle_control.hpp"

namespace kolvark {
namespace {

PartScene build(std::size_t level) {
  PartScene scene;
  LEVEL_BUILDERS.at(level)(scene, Viewpoint{});
  return scene;
}

void run(PartScene& scene, const std::vector<ControlInput>& inputs, int steps) {
  for (int s = 0; s < steps; ++s) {
    apply_vehicle_controls(scene, inputs);
    scene.world.step(scene.debug_draw);
    ++scene.tick;
  }
}

class VehicleLevel : public ::testing::TestWithParam<std::size_t> {};

TEST_P(VehicleLevel, FullDriveMovesEveryChassisForward) {
  PartScene scene = build(GetParam());
  ASSERT_FALSE(scene.vehicles.empty());
  struct Start {
    std::uint64_t chassis;
    Vec3 position;
    Vec3 forward;
  };
  std::vector<Start> starts;
  for (const VehicleHandle& h : scene.vehicles) {
    const std::uint64_t chassis = scene.world.joints[h.driven_wheels.at(0).joint].body_a;
    const RigidBody& body = scene.world.bodies[chassis];
    starts.push_back({chassis, body.position, rotate_vector(body.orientation, {0, -1, 0})});
  }
  std::vector<ControlInput> inputs(scene.vehicles.size());
  for (ControlInput& c : inputs) c.drive = 1;
  run(scene, inputs, 540);  // three seconds
  for (std::size_t v = 0; v < starts.size(); ++v) {
    const Vec3 moved = scene.world.bodies[starts[v].chassis].position - starts[v].position;
    EXPECT_GT(dot(moved, starts[v].forward), 1.0f) << "vehicle " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, VehicleLevel, ::testing::Values(4, 5, 6, 7, 8));

class EveryLevelLongRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryLevelLongRun, NoBodyBecomesNanOrLeavesTheWorld) {
  PartScene scene = build(GetParam());
  // The benchmark's inputs: every vehicle idle.
  const std::vector<ControlInput> inputs(scene.vehicles.size());
  run(scene, inputs, 10000);
  for (std::size_t b = 0; b < scene.world.bodies.size(); ++b) {
    // Broken bodies are parked far below, outside the dynamic set.
    if (!scene.world.dynamic_set.contains(b)) continue;
    const RigidBody& body = scene.world.bodies[b];
    const Vec3 p = body.position;
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "body " << b;
    EXPECT_LE(std::fabs(p.x), 60.0f) << "body " << b;
    EXPECT_LE(std::fabs(p.y), 60.0f) << "body " << b;
    EXPECT_GT(p.z, -1.0f) << "body " << b;  // the ground's blocks reach down to -0.4
    EXPECT_TRUE(std::isfinite(length_squared(body.linear_velocity))) << "body " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevelLongRun, ::testing::Range<std::size_t>(0, LEVEL_COUNT));

}  // namespace
}  // namespace kolvark
