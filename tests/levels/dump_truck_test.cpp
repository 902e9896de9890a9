// The dump truck holds together while it stands and breaks when it is hit:
// each of its welds settles under the solver's passes, the parked truck keeps
// every weld and body for 20 s, and a heavy body dropped on the cab breaks it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "levels/dump_truck.hpp"
#include "levels/level_builders.hpp"
#include "levels/shapes.hpp"
#include "levels/vehicle_control.hpp"
#include "physics/solver.hpp"
#include "physics/solver_body.hpp"

namespace kolvark {
namespace {

// Blueprint order: 10 rail boxes, 8 cross members, 6 axle and wheel bodies,
// 4 cab boxes, 2 side walls, 12 post boxes, 6 roof-frame boxes, the roof and
// the 5 bed boxes.
constexpr std::uint64_t TRUCK_BODIES = 54;
constexpr std::uint64_t CAB_MEMBER = 13;  // the cross member at y = -0.7, under the cab
constexpr std::uint64_t FIRST_CAB_BODY = 24;
constexpr std::uint64_t FIRST_POST = 30;
constexpr std::uint64_t POST_BOXES = 12;
constexpr std::uint64_t ROOF = 48;

// Runs the level's idle vehicles (the benchmark's inputs) for the given steps.
void run_idle(PartScene& scene, int steps) {
  const std::vector<ControlInput> inputs(scene.vehicles.size());
  for (int s = 0; s < steps; ++s) {
    apply_vehicle_controls(scene, inputs);
    scene.world.step(scene.debug_draw);
    ++scene.tick;
  }
}

// A body's position in the frame of the cab's cross member.
Vec3 in_chassis_frame(const World& world, std::uint64_t first, std::uint64_t body) {
  const RigidBody& member = world.bodies[first + CAB_MEMBER];
  return inverse_rotate_vector(member.orientation, world.bodies[first + body].position - member.position);
}

TEST(DumpTruckWelds, EveryWeldSettlesWhenSolvedAlone) {
  // One weld and its two bodies, with its caps lifted so that the passes
  // themselves are seen: from a small motion of body A, a full step of
  // passes must leave both bodies with a motion of the same size, whatever
  // the weld's lever and the masses it joins.
  World world;
  build_vehicle_dump_truck(world, {0.0f, 0.0f, 0.0f});
  std::size_t welds = 0;
  std::vector<SolverBody> solver_bodies;
  for (std::size_t j = 0; j < world.joints.size(); ++j) {
    if (world.joints[j].kind != JointKind::Spec) continue;
    ++welds;
    std::vector<RigidBody> bodies = world.bodies;
    Joint joint = world.joints[j];
    joint.linear_limit = std::numeric_limits<float>::infinity();
    joint.angular_limit = std::numeric_limits<float>::infinity();
    joint.prepare(bodies);
    bodies[joint.body_a].linear_velocity = {0.1f, 0.2f, -0.1f};
    bodies[joint.body_a].angular_velocity = {0.3f, -0.2f, 0.1f};
    gather_solver_bodies(bodies, solver_bodies);
    for (int pass = 0; pass < SOLVER_ITERATIONS; ++pass) joint.solve(solver_bodies);
    for (const std::uint64_t b : {joint.body_a, joint.body_b}) {
      EXPECT_LT(length(solver_bodies[b].linear_velocity), 1.0f)
          << "weld " << j << " between truck bodies " << joint.body_a << " and " << joint.body_b;
      EXPECT_LT(length(solver_bodies[b].angular_velocity), 5.0f)
          << "weld " << j << " between truck bodies " << joint.body_a << " and " << joint.body_b;
    }
  }
  EXPECT_EQ(welds, world.joints.size() - 5);  // all but the 4 wheel joints and the bed hinge
}

class ParkedTruck : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ParkedTruck, StaysWholeAndAtRestFor20Seconds) {
  PartScene scene;
  LEVEL_BUILDERS.at(GetParam())(scene, Viewpoint{});
  World& world = scene.world;
  const std::uint64_t end = world.bodies.size();
  const std::uint64_t first = end - TRUCK_BODIES;  // the truck is the level's last build
  std::vector<Vec3> cab_start;
  for (std::uint64_t b = FIRST_CAB_BODY; b <= ROOF; ++b) cab_start.push_back(in_chassis_frame(world, first, b));

  // The suspension settles the truck with a small jolt; a weld that amplifies
  // it would throw the light post boxes at several metres per second at once.
  run_idle(scene, 2);
  for (std::uint64_t p = FIRST_POST; p < FIRST_POST + POST_BOXES; ++p) {
    EXPECT_LT(length(world.bodies[first + p].linear_velocity), 2.0f) << "post box " << p;
  }

  run_idle(scene, 20 * 180 - 2);
  for (std::size_t j = 0; j < world.joints.size(); ++j) {
    const Joint& joint = world.joints[j];
    if (joint.body_a < first || joint.body_a >= end) continue;
    EXPECT_EQ(joint.enabled, 1) << "truck joint " << j;
  }
  for (std::uint64_t b = first; b < end; ++b) {
    EXPECT_TRUE(world.dynamic_set.contains(b)) << "truck body " << b - first << " broke";
  }
  const RigidBody& member = world.bodies[first + CAB_MEMBER];
  for (std::uint64_t p = FIRST_POST; p < FIRST_POST + POST_BOXES; ++p) {
    const RigidBody& post = world.bodies[first + p];
    EXPECT_LT(length(post.linear_velocity - member.linear_velocity), 0.1f) << "post box " << p;
    EXPECT_LT(length(post.angular_velocity - member.angular_velocity), 0.5f) << "post box " << p;
  }
  for (std::uint64_t b = FIRST_CAB_BODY; b <= ROOF; ++b) {
    const Vec3 moved = in_chassis_frame(world, first, b) - cab_start[b - FIRST_CAB_BODY];
    EXPECT_LT(length(moved), 0.05f) << "cab body " << b << " left its place";
  }
}

// Level 6 is the truck alone; in level 5 it stands beside a loader, with its
// right wheels starting partly in a rise of the ground.
INSTANTIATE_TEST_SUITE_P(Levels, ParkedTruck, ::testing::Values(5, 6));

TEST(TruckUnderImpact, HeavyBoxDroppedOnTheCabBreaksIt) {
  PartScene scene;
  LEVEL_BUILDERS.at(6)(scene, Viewpoint{});
  World& world = scene.world;
  const std::uint64_t end = world.bodies.size();
  const std::uint64_t first = end - TRUCK_BODIES;
  // A 1.5 m cube (mass 3.4) released 3.3 m above the cab roof.
  RigidBody box = make_box_body({1.5f, 1.5f, 1.5f});
  box.position = {0.0f, -1.35f, 6.0f};
  box.kind = 2;
  std::vector<RigidBody> extra;
  extra.push_back(std::move(box));
  world.add_bodies(std::move(extra));

  run_idle(scene, 2 * 180);
  std::size_t broken_bodies = 0;
  for (std::uint64_t b = first; b < end; ++b) broken_bodies += world.dynamic_set.contains(b) ? 0 : 1;
  std::size_t broken_welds = 0;
  for (const Joint& joint : world.joints) {
    if (joint.kind == JointKind::Spec && joint.body_a >= first && joint.body_a < end) {
      broken_welds += joint.enabled == 0 ? 1 : 0;
    }
  }
  EXPECT_GT(broken_bodies, 0u);
  EXPECT_GT(broken_welds, 0u);
}

}  // namespace
}  // namespace kolvark
