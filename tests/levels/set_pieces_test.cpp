/*
 * Tests two assembled pieces: the jointed frame, returned as bodies plus joint specs, and the
 * stunt ramp, which is added straight to a World. For the frame the concern is repeatable,
 * mirrored geometry and the exact spec points; for the ramp, that its joints connect its own
 * bodies and nothing that was in the world before.
 */
#include "levels/set_pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hull_checks.hpp"
#include "levels/shapes.hpp"

namespace kolvark {
namespace {

TEST(JointedFrame, MirroredFrameLiftedAboveTheGround) {
  const BodiesAndSpecs frame = build_jointed_frame();
  const BodiesAndSpecs again = build_jointed_frame();
  ASSERT_EQ(frame.bodies.size(), again.bodies.size());
  ASSERT_EQ(frame.specs.size(), again.specs.size());
  for (std::size_t i = 0; i < frame.bodies.size(); ++i) {
    EXPECT_EQ(testing::body_bits(frame.bodies[i]), testing::body_bits(again.bodies[i]));
    EXPECT_EQ(frame.bodies[i].colour, 0xffffa030u);
    EXPECT_EQ(frame.bodies[i].kind, 2u);
    EXPECT_EQ(frame.bodies[i].is_static, 0);
    EXPECT_TRUE(testing::is_convex_outward(frame.bodies[i]));
  }
  float lowest = 1e9f;
  for (const JointSpec& spec : frame.specs) {
    EXPECT_EQ(spec.linear_cap_factor, 80.0f);
    EXPECT_EQ(spec.display_radius, 0.0f);
    EXPECT_GE(spec.point.z, 5.0f - 1e-6f);
    lowest = std::min(lowest, spec.point.z);
  }
  // Together with the lower bound in the loop, this shows that the lowest spec point sits at a
  // height of 5, not merely above it.
  EXPECT_NEAR(lowest, 5.0f, 1e-6f);

  // Every body but the x = 0 ones has a mirror image.
  std::size_t mirrored = 0;
  // The positions are compared exactly, so the mirror image must come from negating x and not from
  // a separate calculation. Looking only from the +x side counts each pair once and leaves out the
  // bodies in the middle.
  for (const RigidBody& a : frame.bodies) {
    for (const RigidBody& b : frame.bodies) {
      if (a.position.x > 0.01f && b.position.x == -a.position.x && b.position.y == a.position.y &&
          b.position.z == a.position.z) {
        ++mirrored;
      }
    }
  }
  EXPECT_GT(mirrored, 40u);

  // The side rail's inner points 2 .. 12 zigzag by 0.065, plus for odd and
  // minus for even indices; its specs stand at points 1 .. 14.
  const Vec3 rail[16] = {
      {0.475f, -3, 0},          {0.475f, -2.7450001f, 0}, {0.315f, -2.525f, 0.2f},   {0.475f, -2.305f, 0},
      {0.475f, -1.8168751f, 0}, {0.475f, -1.3287501f, 0}, {0.475f, -0.84062505f, 0}, {0.475f, -0.35250008f, 0},
      {0.475f, 0.13562489f, 0}, {0.475f, 0.62375f, 0},    {0.475f, 1.1118748f, 0},   {0.475f, 1.5999999f, 0},
      {0.315f, 1.9f, 0.2f},     {0.475f, 2.2f, 0},        {0.475f, 2.6f, 0},         {0.475f, 3, 0}};
  for (int i = 1; i <= 14; ++i) {
    // Point 3 moves from x = 0.475 to 0.54 and point 2 from 0.315 to 0.25, while points 1, 13 and
    // 14 stay where they are. The 5 added to z below is the lift of the whole frame.
    const float shift = (i < 2 || i > 12) ? 0.0f : (i % 2 ? 0.065f : -0.065f);
    const Vec3 expected{rail[i].x + shift, rail[i].y, rail[i].z + 5};
    // The search accepts the specs in any order. The bound is on the squared distance, so 1e-10
    // means a match within 1e-5.
    const bool found = std::any_of(frame.specs.begin(), frame.specs.end(), [&](const JointSpec& spec) {
      return length_squared(spec.point - expected) < 1e-10f;
    });
    EXPECT_TRUE(found) << "rail point " << i;
  }
}

TEST(StuntRamp, ElevenBodiesStiffJointsBoundOnlyToTheRamp) {
  // The floor and the intruder become bodies 0 and 1, and the ramp's eleven bodies follow as 2 to
  // 12. Both touch the place where the ramp is built, so a joint search over the whole world could
  // pick them up; the checks on body_a and body_b below would catch that.
  std::vector<RigidBody> before;
  RigidBody floor = make_box_body({40, 40, 1});
  floor.position = {0, 11, -0.5f};
  floor.is_static = 1;
  before.push_back(std::move(floor));
  RigidBody intruder = make_box_body({0.4f, 0.4f, 0.4f});  // stands on a skid's spec point
  intruder.position = {-0.5966f, 11, 0.145f};
  before.push_back(std::move(intruder));
  World world(std::move(before), {}, {});
  add_stunt_ramp(world);
  ASSERT_EQ(world.bodies.size(), 13u);
  EXPECT_GT(world.joints.size(), 20u);
  for (std::size_t b = 2; b < world.bodies.size(); ++b) {
    EXPECT_EQ(world.bodies[b].is_static, 0);
    EXPECT_TRUE(testing::is_convex_outward(world.bodies[b]));
  }
  std::vector<int> joined(13, 0);
  for (const Joint& joint : world.joints) {
    EXPECT_EQ(joint.kind, JointKind::Spec);
    EXPECT_GE(joint.body_a, 2u);
    EXPECT_GE(joint.body_b, 2u);
    EXPECT_EQ(joint.angular_error_rate, 60.0f);
    EXPECT_EQ(joint.linear_cap_factor, 960.0f);
    EXPECT_EQ(joint.plastic_limit, 0.1f);
    joined[joint.body_a] = joined[joint.body_b] = 1;
  }
  // A ramp body without a joint would simply come loose from the rest.
  for (std::size_t b = 2; b < 13; ++b) EXPECT_TRUE(joined[b]) << b;
}

}  // namespace
}  // namespace kolvark
