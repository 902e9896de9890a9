/*
 * Pins the digest of a tick and a list of bodies to fixed 64-bit constants, and checks which
 * fields feed it. The same two-body state is digested once as a plain list and once through a
 * PartScene, and both must reach the same constant, so the two overloads cannot drift apart.
 */
#include "runtime/state_digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kolvark {
namespace {

RigidBody body(Vec3 position, Quat orientation, Vec3 linear, Vec3 angular) {
  RigidBody b;
  b.position = position;
  b.orientation = orientation;
  b.linear_velocity = linear;
  b.angular_velocity = angular;
  return b;
}

// Golden values from an independent implementation of the same word
// sequence. Only the bits count: -0.0 differs from 0.0.
TEST(StateDigest, KnownStates) {
  // first and first_positive_zero differ only in the sign of the zero y velocity, which == on
  // floats cannot tell apart; the two-body cases expect different digests.
  const RigidBody first = body({1.5f, -2.0f, 0.25f}, {}, {0.0f, -0.0f, 3.0f}, {0.1f, 0.2f, -0.3f});
  const RigidBody first_positive_zero = body({1.5f, -2.0f, 0.25f}, {}, {0.0f, 0.0f, 3.0f}, {0.1f, 0.2f, -0.3f});
  // 1e-40f is subnormal (the smallest normal float is about 1.18e-38), so its bits last only where
  // nothing flushes such values to zero.
  const RigidBody second = body({-1e30f, 7.0f, 1e-40f}, {0.5f, 0.5f, 0.5f, 0.5f}, {}, {0.0f, 0.0f, -1.0f});
  struct Case {
    const char* name;
    std::uint64_t tick;
    std::vector<RigidBody> bodies;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"empty world at tick 0", 0, {}, 0xd94d12186c0f2fb7u},
      {"tick above 32 bits", 0x123456789u, {}, 0x6b386015ef546a0du},
      {"two bodies", 1800, {first, second}, 0x9af43d6f426ee09du},
      {"positive zero velocity", 1800, {first_positive_zero, second}, 0xa0ea3106c26ee09du},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compute_state_digest(c.tick, c.bodies), c.digest);
  }
}

TEST(StateDigest, OfAScene) {
  PartScene scene;
  // A default scene must digest like tick 0 without bodies in KnownStates.
  EXPECT_EQ(compute_state_digest(scene), 0xd94d12186c0f2fb7u);
  scene.tick = 1800;
  scene.world.bodies = {body({1.5f, -2.0f, 0.25f}, {}, {0.0f, -0.0f, 3.0f}, {0.1f, 0.2f, -0.3f}),
                        body({-1e30f, 7.0f, 1e-40f}, {0.5f, 0.5f, 0.5f, 0.5f}, {}, {0.0f, 0.0f, -1.0f})};
  EXPECT_EQ(compute_state_digest(scene), 0x9af43d6f426ee09du);
  // The camera and the pause flag are not simulated state.
  scene.camera.x = 5.0f;
  scene.paused = 1;
  EXPECT_EQ(compute_state_digest(scene), 0x9af43d6f426ee09du);
}

TEST(StateDigest, IgnoresWhatIsNotSimulatedState) {
  RigidBody a = body({1.0f, 2.0f, 3.0f}, {}, {}, {});
  RigidBody b = a;
  b.colour = 0xff00ff00u;
  b.kind = 2;
  b.mass = 5.0f;
  b.vertices = {{1.0f, 0.0f, 0.0f}};
  const std::vector<RigidBody> one = {a};
  const std::vector<RigidBody> other = {b};
  EXPECT_EQ(compute_state_digest(7, one), compute_state_digest(7, other));
}

}  // namespace
}  // namespace kolvark
