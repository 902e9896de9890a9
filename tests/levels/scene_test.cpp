/*
 * Checks that copying a PartScene copies its data in depth but never its GL object names, which
 * belong to one scene, and that drop_part_scene empties the data while keeping those names. Each
 * test starts from small_scene, whose names 7, 8 and 9 are plain numbers chosen to be non-zero and
 * distinct.
 */
#include "levels/scene.hpp"

#include <gtest/gtest.h>

#include "tests/physics/physics_scenes.hpp"

namespace kolvark {
namespace {

PartScene small_scene() {
  PartScene scene;
  scene.world = test::box_pile(2, 1);
  VehicleHandle vehicle;
  vehicle.driven_wheels.push_back({0, 1, 2.5f});
  vehicle.boom_joints = {3};
  scene.vehicles.push_back(vehicle);
  scene.camera.x = 4.0f;
  scene.debug_draw.lines.push_back({1, 2, 3, 1, 0, 0});
  scene.debug_draw.program = 7;
  scene.debug_draw.vertex_buffer = 8;
  scene.debug_draw.vertex_array = 9;
  return scene;
}

TEST(PartScene, CopyIsDeepAndLeavesTheGlObjectsWithTheOriginal) {
  PartScene original = small_scene();
  PartScene copy = original;
  EXPECT_EQ(copy.debug_draw.program, 0u);
  EXPECT_EQ(copy.debug_draw.vertex_buffer, 0u);
  EXPECT_EQ(copy.debug_draw.vertex_array, 0u);
  EXPECT_EQ(copy.debug_draw.lines.size(), 1u);
  // Stepping and changing the copy leaves the original alone.
  copy.world.step(copy.debug_draw);
  copy.tick += 1;
  copy.vehicles[0].steer_angle = 0.3f;
  // The step empties the line list it is given, so the original still having one line proves that
  // the lists are separate.
  EXPECT_TRUE(copy.debug_draw.lines.empty());
  EXPECT_EQ(original.debug_draw.lines.size(), 1u);
  EXPECT_NE(copy.world.bodies[1].linear_velocity, original.world.bodies[1].linear_velocity);
  EXPECT_EQ(original.vehicles[0].steer_angle, 0.0f);
  EXPECT_EQ(original.tick, 0u);
  // Copy assignment over a scene keeps that scene's own GL objects.
  PartScene live = small_scene();
  // The value 11 differs from both the 7 of small_scene and the 0 held by copy, so the check can
  // tell a kept name from an overwritten one.
  live.debug_draw.program = 11;
  live = copy;
  EXPECT_EQ(live.debug_draw.program, 11u);
  EXPECT_EQ(live.tick, 1u);
}

TEST(PartScene, DropReleasesEverythingButTheGlObjects) {
  PartScene scene = small_scene();
  drop_part_scene(scene);
  EXPECT_TRUE(scene.world.bodies.empty());
  EXPECT_TRUE(scene.world.joints.empty());
  EXPECT_TRUE(scene.world.dynamic_set.empty());
  EXPECT_TRUE(scene.world.broad_phase.entries.empty());
  EXPECT_TRUE(scene.vehicles.empty());
  EXPECT_TRUE(scene.debug_draw.lines.empty());
  EXPECT_EQ(scene.debug_draw.program, 7u);
  EXPECT_EQ(scene.debug_draw.vertex_array, 9u);
}

}  // namespace
}  // namespace kolvark
