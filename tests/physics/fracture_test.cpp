#include "physics/fracture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/solver_math.hpp"
#include "physics/world.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

using test::floor_slab;
using test::placed_box;

// A breakable 2 x 1 x 1 box (index 1) above a static floor, spinning about z,
// with a weld from the floor to its left end and a hinge from a free box
// (index 2) to its right end.
struct BreakRig {
  World world;
  std::uint64_t weld = 0;
  std::uint64_t hinge = 0;

  BreakRig()
      : world({floor_slab(), placed_box({2, 1, 1}, {0, 0, 3}), placed_box({1, 1, 1}, {1.5f, 0, 3})}, {}, {}) {
    world.bodies[1].break_strength = 5.0f;
    world.bodies[1].linear_velocity = {1, 0, 0};
    world.bodies[1].angular_velocity = {0, 0, 2};
    Joint weld_joint =
        make_spec_joint(world.bodies, 0, 1, {{-0.9f, 0, 3}, 0.05f, 0, 0.01f, 200, 0.03f, 0.01f, 8, 80});
    world.joints.push_back(weld_joint);
    weld = 0;
    hinge = world.add_hinge_joint(1, 2, {1.0f, 0, 3}, {0, 1, 0});
  }
};

TEST(Fracture, SplitsIntoFivePiecesAndParksTheBody) {
  BreakRig rig;
  World& world = rig.world;
  const RigidBody before = world.bodies[1];
  std::vector<FractureRecord> records;
  fracture_body(world, {1, {0.2f, 0.1f, 0.4f}}, records);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(world.bodies.size(), 3u + 5u);
  EXPECT_EQ(records[0].pieces, (std::vector<std::uint64_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(records[0].body, 1u);

  const RigidBody& parked = world.bodies[1];
  EXPECT_EQ(parked.position, (Vec3{0, 0, PARKED_Z}));
  EXPECT_EQ(parked.linear_velocity, Vec3{});
  EXPECT_EQ(parked.angular_velocity, Vec3{});
  EXPECT_FALSE(world.dynamic_set.contains(1));

  float mass = 0.0f;
  for (std::uint64_t p = 3; p < 8; ++p) {
    const RigidBody& piece = world.bodies[p];
    EXPECT_TRUE(world.dynamic_set.contains(p));
    EXPECT_EQ(piece.index, p);
    EXPECT_EQ(piece.break_strength, UNBREAKABLE_STRENGTH);
    EXPECT_EQ(piece.orientation, before.orientation);
    EXPECT_GT(piece.mass, 0.0f);
    // The pieces carry the body's spin: v + w x (offset).
    const Vec3 expected =
        before.linear_velocity + cross(before.angular_velocity, piece.position - before.position);
    EXPECT_EQ(piece.linear_velocity, expected);
    mass += piece.mass;
  }
  EXPECT_NEAR(mass, before.mass, before.mass * 1e-5f);

  // A second event for the same body in the same step does nothing.
  fracture_body(world, {1, {0, 0, 0}}, records);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(world.bodies.size(), 8u);
}

TEST(Fracture, BreakPointOutsideIsPulledInAndStaticBodiesNeverBreak) {
  BreakRig rig;
  std::vector<FractureRecord> records;
  fracture_body(rig.world, {0, {0, 0, 0}}, records);  // the static floor
  EXPECT_TRUE(records.empty());
  fracture_body(rig.world, {1, {12.0f, 0.3f, -0.2f}}, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(rig.world.bodies[1].contains_point(records[0].seeds[0]));
}

TEST(Fracture, JointsMoveToThePieceNearestTheirAnchor) {
  BreakRig rig;
  World& world = rig.world;
  world.joints[rig.hinge].linear_impulse = {1, 2, 3};
  std::vector<FractureRecord> records;
  fracture_body(world, {1, {0, 0, 0}}, records);
  ASSERT_EQ(records.size(), 1u);
  reanchor_joints(world, records);

  struct Case {
    std::uint64_t joint;
    Vec3 world_point;
    bool body_b_broke;
  };
  for (const Case c : {Case{rig.weld, {-0.9f, 0, 3}, true}, Case{rig.hinge, {1.0f, 0, 3}, false}}) {
    const Joint& joint = world.joints[c.joint];
    const std::uint64_t end = c.body_b_broke ? joint.body_b : joint.body_a;
    const Vec3 local = c.body_b_broke ? joint.local_anchor_b : joint.local_anchor_a;
    ASSERT_GE(end, 3u);
    // The chosen piece's seed is the nearest to the anchor.
    const Vec3 anchor_local = inverse_rotate_vector(records[0].orientation, c.world_point - records[0].position);
    float best = INFINITY;
    std::uint64_t nearest = 0;
    for (std::size_t k = 0; k < records[0].seeds.size(); ++k) {
      const float d = length_squared(anchor_local - records[0].seeds[k]);
      if (d < best) {
        best = d;
        nearest = records[0].pieces[k];
      }
    }
    EXPECT_EQ(end, nearest);
    // The anchor has not moved in the world.
    const Vec3 moved = rotate_vector(world.bodies[end].orientation, local) + world.bodies[end].position;
    EXPECT_NEAR(moved.x, c.world_point.x, 1e-5f);
    EXPECT_NEAR(moved.z, c.world_point.z, 1e-5f);
    EXPECT_EQ(joint.linear_impulse, Vec3{});
  }
  // The weld's caps follow the piece's mass.
  const Joint& weld = world.joints[rig.weld];
  EXPECT_FLOAT_EQ(weld.linear_limit, (1.0f / world.bodies[weld.body_b].inverse_mass) * 80.0f);
}

TEST(Fracture, StrongImpactBreaksABodyDuringTheStep) {
  // A breakable box dropped fast onto the floor breaks; later steps treat the
  // pieces as ordinary bodies.
  World world({floor_slab(), placed_box({1, 1, 1}, {0, 0, 0.49f})}, {}, {});
  world.bodies[1].break_strength = 0.01f;
  world.bodies[1].linear_velocity = {0, 0, -20};
  DebugDraw debug;
  world.step(debug);
  ASSERT_EQ(world.bodies.size(), 7u);
  EXPECT_EQ(world.bodies[1].position.z, PARKED_Z);
  EXPECT_EQ(world.broad_phase.entries.size(), 5u);
  for (const SweepAndPrune& light : world.light_space) {
    EXPECT_EQ(light.entries.size(), 7u);
  }
  for (int s = 0; s < 180; ++s) world.step(debug);
  for (std::uint64_t p = 2; p < 7; ++p) {
    EXPECT_GT(world.bodies[p].position.z, -0.1f);
    EXPECT_TRUE(std::isfinite(world.bodies[p].linear_velocity.z));
  }
}

TEST(Fracture, FlatBodyBreaksIntoPiecesThatStayFinite) {
  // A zero-volume quad has mass 0, so any contact impulse breaks it; its
  // pieces are flat or nearly so.
  RigidBody quad = test::flat_quad(-1, -1, 1, 1);
  quad.position = {0, 0, 1};
  quad.break_strength = 0.001f;
  World world({floor_slab(), placed_box({1, 1, 1}, {0.2f, 0.1f, 1.45f}), quad}, {}, {});
  ASSERT_EQ(world.bodies[2].mass, 0.0f);
  world.bodies[1].linear_velocity = {0, 0, -5};
  DebugDraw debug;
  for (int s = 0; s < 240; ++s) world.step(debug);
  ASSERT_EQ(world.bodies.size(), 8u);
  for (const RigidBody& body : world.bodies) {
    for (const float v : {body.position.x, body.position.z, body.linear_velocity.z, body.angular_velocity.z,
                          body.orientation.w, body.mass, body.inverse_mass, body.inverse_inertia}) {
      EXPECT_TRUE(std::isfinite(v));
    }
  }
}

}  // namespace
}  // namespace kolvark
