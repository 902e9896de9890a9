/*
 * Builds levels through LEVEL_BUILDERS and holds the scenes against fixed expectations: repeatable
 * output, starting camera, body counts, vehicle order, and the joints of levels 1 and 2. For
 * repeatability, scene_bits flattens a scene into 32-bit words with the help of joint_bits and
 * body_bits, and two builds match only if their word lists are equal. The remaining tests read the
 * built PartScene directly, mostly through build(), and work out body indices from the end of the
 * body list because a level's own bodies follow the terrain.
 */
#include "levels/level_builders.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "hull_checks.hpp"
#include "levels/buggy.hpp"
#include "levels/set_pieces.hpp"
#include "levels/terrain.hpp"

namespace kolvark {
namespace {

// Floats go in as bit patterns, so the comparison is stricter than ==: 0.0 and -0.0 count as
// different, and a NaN matches an identical NaN.
std::vector<std::uint32_t> joint_bits(const Joint& j) {
  using testing::bits;
  std::vector<std::uint32_t> out{static_cast<std::uint32_t>(j.kind),
                                 static_cast<std::uint32_t>(j.body_a),
                                 static_cast<std::uint32_t>(j.body_b),
                                 bits(j.linear_limit),
                                 bits(j.angular_limit),
                                 bits(j.angular_softness),
                                 bits(j.angular_error_rate),
                                 bits(j.plastic_limit),
                                 bits(j.display_radius),
                                 bits(j.suspension_rest),
                                 static_cast<std::uint32_t>(j.servo_enabled),
                                 j.enabled};
  for (const Vec3 v : {j.local_anchor_a, j.local_anchor_b, j.hinge_axis, j.reference_rotation}) {
    testing::append_bits(out, v);
  }
  return out;
}

// Every value a build decides: bodies, joints and vehicle handles, as bits.
std::vector<std::uint32_t> scene_bits(const PartScene& scene) {
  std::vector<std::uint32_t> out;
  for (const RigidBody& body : scene.world.bodies) {
    const auto b = testing::body_bits(body);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const Joint& joint : scene.world.joints) {
    const auto j = joint_bits(joint);
    out.insert(out.end(), j.begin(), j.end());
  }
  for (const VehicleHandle& h : scene.vehicles) {
    for (const DrivenWheel& w : h.driven_wheels) {
      out.insert(out.end(), {static_cast<std::uint32_t>(w.joint), static_cast<std::uint32_t>(w.wheel_body),
                             testing::bits(w.steer_wheelbase)});
    }
    for (const auto* list : {&h.boom_joints, &h.bucket_joints, &h.bed_joints}) {
      // The length goes in front of the indices so that the same joint in another list gives other
      // words: joint 3 as a boom joint yields 1, 3, 0, 0, and as a bucket joint 0, 1, 3, 0.
      out.push_back(static_cast<std::uint32_t>(list->size()));
      for (const std::uint64_t j : *list) out.push_back(static_cast<std::uint32_t>(j));
    }
    // Joint 0 is a valid index, so a missing steering joint needs a marker of its own.
    out.push_back(h.steering_joint ? static_cast<std::uint32_t>(*h.steering_joint) : 0xffffffffu);
  }
  return out;
}

// The at() call throws for a level outside the table instead of reading past it. With the default
// viewpoint the level chooses its own camera, which DefaultCameras depends on.
PartScene build(std::size_t level, const Viewpoint& viewpoint = {}) {
  PartScene scene;
  LEVEL_BUILDERS.at(level)(scene, viewpoint);
  return scene;
}

class EveryLevel : public ::testing::TestWithParam<std::size_t> {};

// A second build on the same thread exposes state left behind by the first one, and a build on a
// fresh thread exposes dependence on thread-local state.
TEST_P(EveryLevel, BuildsIdenticallyTwiceAndOnAnotherThread) {
  const std::size_t level = GetParam();
  const std::vector<std::uint32_t> first = scene_bits(build(level));
  const std::vector<std::uint32_t> second = scene_bits(build(level));
  std::vector<std::uint32_t> threaded;
  std::thread worker([&] { threaded = scene_bits(build(level)); });
  // The join has to come before threaded is read: it makes the worker's writes visible here, and
  // destroying a thread that is still joinable would end the process.
  worker.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, threaded);
}

TEST_P(EveryLevel, TakesTheCameraFromAViewpoint) {
  Viewpoint viewpoint;
  viewpoint.present = 1;
  // All ten numbers differ, so a builder that mixed up two fields or dropped one would fail the
  // comparison below.
  viewpoint.camera = {1, 2, 3, 0.4f, -0.5f, {6, 7, 8}, 0.9f, -1.0f};
  // A previous scene's state does not leak into the new one.
  PartScene scene;
  scene.tick = 77;
  scene.paused = 1;
  scene.debug_draw.lines.push_back({});
  LEVEL_BUILDERS.at(GetParam())(scene, viewpoint);
  const FlyCamera& c = scene.camera;
  // The comparison is exact because the values should be copied over without any arithmetic.
  EXPECT_EQ((std::array{c.x, c.y, c.z, c.yaw, c.pitch, c.velocity.x, c.velocity.y, c.velocity.z, c.yaw_rate,
                        c.pitch_rate}),
            (std::array{1.0f, 2.0f, 3.0f, 0.4f, -0.5f, 6.0f, 7.0f, 8.0f, 0.9f, -1.0f}));
  EXPECT_EQ(scene.tick, 0u);
  EXPECT_EQ(scene.paused, 0);
  EXPECT_TRUE(scene.debug_draw.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel, ::testing::Range<std::size_t>(0, LEVEL_COUNT));

TEST(LevelBuilders, DefaultCameras) {
  struct Case {
    std::size_t level;
    FlyCamera camera;
  };
  // Sets only the position and the two angles; velocity and turn rates keep their FlyCamera
  // defaults.
  const auto pose = [](float x, float y, float z, float yaw, float pitch) {
    FlyCamera c;
    c.x = x, c.y = y, c.z = z, c.yaw = yaw, c.pitch = pitch;
    return c;
  };
  // Levels 7 and 8 get their expected pose from viewpoint_look_at, so those rows check that the
  // builder arrives at the same floats, not that the function itself is right.
  const Case cases[] = {
      {0, pose(0, -8, 2, 0, 0)},
      {1, pose(0, -8, 2, 0, 0)},
      {2, pose(0, -9, 4, 0, -0.1f)},
      {3, pose(5.5f, -8, 6, 0.6f, -0.3f)},
      {4, pose(6.5f, -8, 5, 0.68f, -0.3f)},
      {5, pose(7, -9, 5, 0.62f, -0.3f)},
      {6, pose(7.5f, -9, 5.2f, 0.62f, -0.3f)},
      {7, viewpoint_look_at({42, 42, 8}, {52, 53, 1}).camera},
      {8, viewpoint_look_at({18.5f, 0, 9}, {0, 0, 1}).camera},
  };
  for (const Case& c : cases) {
    const FlyCamera got = build(c.level).camera;
    EXPECT_EQ((std::array{got.x, got.y, got.z, got.yaw, got.pitch, got.velocity.x, got.yaw_rate}),
              (std::array{c.camera.x, c.camera.y, c.camera.z, c.camera.yaw, c.camera.pitch, 0.0f, 0.0f}))
        << "level " << c.level;
  }
}

enum class Machine { Loader, Truck, Buggy };

// The order of the tests decides the answer: a handle with a steering joint is a Loader even if it
// also has bed joints, and Buggy is what remains when neither is present.
Machine machine_of(const VehicleHandle& h) {
  if (h.steering_joint) return Machine::Loader;
  if (!h.bed_joints.empty()) return Machine::Truck;
  return Machine::Buggy;
}

TEST(LevelBuilders, ContentAndVehicleOrder) {
  // These three sizes are measured, so changing the terrain, buggy or frame does not upset the
  // table; the other counts are literal and must be edited along with the levels.
  const std::size_t terrain = build_terrain().size();
  const std::size_t buggy = build_vehicle_buggy().bodies.size();
  const std::size_t frame = build_jointed_frame().bodies.size();
  struct Case {
    std::size_t level;
    std::size_t bodies;
    std::vector<Machine> vehicles;
  };
  // In these rows 47 appears once per Loader and 54 once per Truck. Level 7, for example, expects
  // terrain + 2 * 47 + 40 = terrain + 134 bodies and two Loaders.
  const Case cases[] = {
      {0, 16 + 13, {}},
      {1, terrain + 12, {}},
      {2, terrain + 20 + 10, {}},
      {3, terrain + frame, {}},
      {4, terrain + 2 * buggy + 1 + 4 + 40, {Machine::Buggy, Machine::Buggy}},
      {5, terrain + 47 + 40 + 54, {Machine::Loader, Machine::Truck}},
      {6, terrain + 54, {Machine::Truck}},
      {7, terrain + 2 * 47 + 40, {Machine::Loader, Machine::Loader}},
      {8, terrain + buggy + 47 + 11, {Machine::Loader, Machine::Buggy}},
  };
  for (const Case& c : cases) {
    const PartScene scene = build(c.level);
    EXPECT_EQ(scene.world.bodies.size(), c.bodies) << "level " << c.level;
    std::vector<Machine> machines;
    for (const VehicleHandle& h : scene.vehicles) machines.push_back(machine_of(h));
    // Comparing whole vectors checks the order as well as the number of vehicles; control inputs
    // are matched to vehicles by index.
    EXPECT_EQ(machines, c.vehicles) << "level " << c.level;
  }
}

TEST(LevelBuilders, CubeChainJoinsNeighboursOnly) {
  const PartScene scene = build(1);
  // The chain is appended after the terrain, so its twelve cubes are the last twelve bodies.
  const std::size_t first = scene.world.bodies.size() - 12;
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(scene.world.bodies[first + i].linear_velocity, (Vec3{static_cast<float>(i), 0, 0}));
  }
  // Twelve cubes in a row have eleven neighbouring pairs.
  ASSERT_EQ(scene.world.joints.size(), 11u);
  for (const Joint& joint : scene.world.joints) {
    // Sorting the two indices makes the check independent of which cube is body_a. std::minmax
    // returns references into joint, which stay valid for the whole loop body.
    const auto [a, b] = std::minmax(joint.body_a, joint.body_b);
    EXPECT_GE(a, first);
    EXPECT_EQ(b, a + 1);
  }
}

TEST(LevelBuilders, HingedRigJoints) {
  const PartScene scene = build(2);
  ASSERT_EQ(scene.world.joints.size(), 6u);
  // The joints are matched by index, so adding one anywhere but in the same order breaks this
  // list.
  const std::vector<JointKind> kinds{JointKind::Ball,  JointKind::Wheel, JointKind::Wheel,
                                     JointKind::Wheel, JointKind::Wheel, JointKind::Hinge};
  for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(scene.world.joints[j].kind, kinds[j]) << j;
  const Joint& ball = scene.world.joints[0];
  ASSERT_EQ(ball.angular_rows.size(), 1u);
  // The limit is stored as a sine, not an angle; this value is about sin(20 degrees).
  EXPECT_EQ(ball.angular_rows[0].max_sine, 0.34202015f);
  const std::size_t n = scene.world.bodies.size();
  EXPECT_EQ(scene.world.bodies[n - 1].break_strength, 4.0f);
  EXPECT_EQ(scene.world.bodies[ball.body_a].is_static, 1);
  // Both ball anchors name the same world point.
  for (const auto& [body, anchor] :
       {std::pair{ball.body_a, ball.local_anchor_a}, std::pair{ball.body_b, ball.local_anchor_b}}) {
    // Each anchor is stored in its own body's frame. Mapped to the world, both must land on (0, 8,
    // 6), otherwise the ball joint would start out already pulled apart.
    const RigidBody& b = scene.world.bodies[body];
    const Vec3 w = world_point(b, anchor);
    EXPECT_NEAR(w.x, 0.0f, 1e-5f);
    EXPECT_NEAR(w.y, 8.0f, 1e-5f);
    EXPECT_NEAR(w.z, 6.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace kolvark
