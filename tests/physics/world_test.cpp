/*
 * Checks how a World is put together and extended, without ever stepping it. A world is built from
 * bodies, given joints and joint specs, and the tests then read its containers: the body list, the
 * dynamic set, the broad phase, the light space, the static grid and the joint list. Bodies and
 * joints are referred to by their index in these lists, so the tests pin both the numbering and
 * what later additions keep or discard.
 */
#include "physics/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

using test::floor_slab;
using test::placed_box;

// Only the point and the radius vary between specs; the other fields are the same throughout, so
// they cannot account for a difference in which bodies get joined.
JointSpec spec_at(Vec3 point, float radius) { return {point, radius, 0, 0.01f, 200, 0.03f, 0.01f, 8, 80}; }

TEST(World, ConstructionSetsUpBodiesAndIndexesTheDynamicOnes) {
  World world({floor_slab(), placed_box({1, 1, 1}, {0, 0, 0.5f}), placed_box({1, 1, 1}, {3, 0, 0.5f})}, {}, {});
  ASSERT_EQ(world.bodies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(world.bodies[i].index, i);
    EXPECT_GT(world.bodies[i].mass, 0.0f);
  }
  EXPECT_EQ(world.dynamic_set, (std::set<std::uint64_t>{1, 2}));
  // The broad phase holds dynamic bodies only, so its numbering departs from the body list: body 1
  // has entry 0 and body 2 has entry 1. The light space takes all three bodies, the slab included.
  ASSERT_EQ(world.broad_phase.entries.size(), 2u);
  EXPECT_EQ(world.bodies[2].sap_entry, 1u);
  // Static silhouettes are ready; dynamic bodies have none.
  EXPECT_EQ(world.bodies[0].light_contours.size(), LIGHT_SPACE_COUNT);
  EXPECT_TRUE(world.bodies[1].light_contours.empty());
  for (const SweepAndPrune& light : world.light_space) {
    EXPECT_EQ(light.entries.size(), 3u);
  }
}

TEST(World, JointSpecJoinsTheHeavierBodyToTheOthersNearThePoint) {
  struct Case {
    const char* name;
    std::vector<RigidBody> bodies;
    JointSpec spec;
    std::vector<std::uint64_t> excluded;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> joints;  // (A, B) in order
  };
  // Boxes are given by full side lengths. In the first case the wide box ends at x = 1 and the
  // light one starts at 1.52 - 0.5 = 1.02, so the point at 0.99 is 0.01 and 0.03 from their faces,
  // both within the radius of 0.05. In the equal-mass case the faces are at 0.5 and 0.52, so the
  // point at 0.53 is nearer body 1, which becomes A.
  const Case cases[] = {
      {"point inside the heavy box, near the light one",
       {placed_box({2, 1, 1}, {0, 0, 0}), placed_box({1, 1, 1}, {1.52f, 0, 0})},
       spec_at({0.99f, 0, 0}, 0.05f),
       {},
       {{0, 1}}},
      {"the lighter body first in index order still ends up as B",
       {placed_box({1, 1, 1}, {1.52f, 0, 0}), placed_box({2, 1, 1}, {0, 0, 0})},
       spec_at({0.99f, 0, 0}, 0.05f),
       {},
       {{1, 0}}},
      {"equal masses: the body whose surface is nearer the point is A",
       {placed_box({1, 1, 1}, {0, 0, 0}), placed_box({1, 1, 1}, {1.02f, 0, 0})},
       spec_at({0.53f, 0, 0}, 0.05f),
       {},
       {{1, 0}}},
      {"deep inside one body, far from the other",
       {placed_box({1, 1, 1}, {0, 0, 0}), placed_box({1, 1, 1}, {1.5f, 0, 0})},
       spec_at({0, 0, 0}, 0.05f),
       {},
       {}},
      {"an excluded body is never joined",
       {placed_box({2, 1, 1}, {0, 0, 0}), placed_box({1, 1, 1}, {1.52f, 0, 0})},
       spec_at({0.99f, 0, 0}, 0.05f),
       {1},
       {}},
      {"only static bodies",
       {placed_box({1, 1, 1}, {0, 0, 0}, true), placed_box({1, 1, 1}, {1.02f, 0, 0}, true)},
       spec_at({0.51f, 0, 0}, 0.05f),
       {},
       {}},
      {"three bodies at a corner: the first of equal bodies is A",
       {placed_box({1, 1, 1}, {0, 0, 0}, true), placed_box({1, 1, 1}, {1.0f, 0, 0}),
        placed_box({1, 1, 1}, {0, 1.0f, 0})},
       spec_at({0.5f, 0.5f, 0}, 0.05f),
       {},
       {{0, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world(c.bodies, {}, {});
    // The world was built without joints or specs, so every joint counted below comes from this
    // call.
    world.attach_joint_spec(c.spec, c.excluded);
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves the whole
    // test, so the cases after it do not run.
    ASSERT_EQ(world.joints.size(), c.joints.size());
    for (std::size_t j = 0; j < c.joints.size(); ++j) {
      EXPECT_EQ(world.joints[j].body_a, c.joints[j].first);
      EXPECT_EQ(world.joints[j].body_b, c.joints[j].second);
      EXPECT_EQ(world.joints[j].kind, JointKind::Spec);
    }
  }
}

TEST(World, SpecJointsFollowTheGivenJointsAndKeepTheirIndices) {
  std::vector<RigidBody> bodies = {placed_box({2, 1, 1}, {0, 0, 0}), placed_box({1, 1, 1}, {1.52f, 0, 0})};
  Joint given;
  given.kind = JointKind::Ball;
  given.body_a = 0;
  given.body_b = 1;
  given.enabled = 1;
  World world(bodies, {given}, {spec_at({0.99f, 0, 0}, 0.05f)});
  // The ball joint already connects bodies 0 and 1, yet the spec still adds its own joint for the
  // same pair.
  ASSERT_EQ(world.joints.size(), 2u);
  EXPECT_EQ(world.joints[0].kind, JointKind::Ball);
  EXPECT_EQ(world.joints[1].kind, JointKind::Spec);
  // Makers return indices that stay valid after further appends.
  const std::size_t wheel = world.add_wheel_joint(0, 1, {1, 0, 0}, 0.5f);
  const std::size_t hinge = world.add_hinge_joint(0, 1, {1, 0, 0}, {0, 0, 2});
  EXPECT_EQ(wheel, 2u);
  EXPECT_EQ(hinge, 3u);
  EXPECT_EQ(world.joints[wheel].kind, JointKind::Wheel);
  // The axis was passed with length 2 and comes back with length 1.
  EXPECT_EQ(world.joints[hinge].hinge_axis, (Vec3{0, 0, 1}));
}

TEST(World, AddedDynamicBodiesKeepTheGridAndStaticOnesRebuildTheLightSpace) {
  World world({floor_slab(), placed_box({1, 1, 1}, {0, 0, 0.5f})}, {}, {});
  std::vector<std::uint64_t> candidates;
  world.static_grid.query(world.bodies, {0, 0, 0.5f}, 1.0f, candidates);
  const auto level_made = [&] {
    for (const auto& level : world.static_grid.levels) {
      if (level) return true;
    }
    return false;
  };
  // At least one level has to exist before bodies are added, or the later check that a static body
  // discards the levels would pass without proving anything.
  ASSERT_TRUE(level_made());

  world.add_bodies({placed_box({1, 1, 1}, {3, 0, 0.5f})});
  EXPECT_TRUE(level_made());
  EXPECT_EQ(world.bodies[2].index, 2u);
  EXPECT_TRUE(world.dynamic_set.contains(2));
  EXPECT_EQ(world.broad_phase.entries.size(), 2u);
  for (const SweepAndPrune& light : world.light_space) {
    ASSERT_EQ(light.entries.size(), 3u);
    EXPECT_TRUE(light.entries[2].overlaps.empty());
  }

  // A static body changes what the grid must cover, so no level may survive this call, unlike the
  // dynamic addition above.
  world.add_bodies({placed_box({1, 1, 1}, {0, 0, 3}, true)});
  EXPECT_FALSE(level_made());
  EXPECT_FALSE(world.dynamic_set.contains(3));
  EXPECT_EQ(world.bodies[3].light_contours.size(), LIGHT_SPACE_COUNT);
  for (const SweepAndPrune& light : world.light_space) {
    EXPECT_EQ(light.entries.size(), 4u);
  }
}

// Both anchors start at x = 0.5. Moving B alone parts them to 0.5 and 0.8, and the weighted mean
// is (0.8 * 0.5 + 0.5 * 1) / 1.5 = 0.6; an unweighted mean would give 0.65.
TEST(Joint, AnchorPositionWeighsByTheOtherBodysInverseMass) {
  World world({placed_box({1, 1, 1}, {0, 0, 0}), placed_box({2, 1, 1}, {1.5f, 0, 0})}, {}, {});
  const std::size_t index = world.add_hinge_joint(0, 1, {0.5f, 0, 0}, {0, 0, 1});
  Joint& joint = world.joints[index];
  world.bodies[1].position.x += 0.3f;  // B's anchor moves to 0.8
  // (wb * mb + wa * ma) / (ma + mb) with ma = 1, mb = 0.5: nearer the lighter A.
  EXPECT_NEAR(joint.anchor_world_position(world.bodies).x, 0.6f, 1e-6f);
  joint.enabled = 0;
  EXPECT_EQ(joint.anchor_world_position(world.bodies), (Vec3{0, 0, PARKED_Z}));
}

}  // namespace
}  // namespace kolvark
