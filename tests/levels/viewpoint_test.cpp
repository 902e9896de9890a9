/*
 * Checks the camera pose that viewpoint_look_at computes from an eye and a target: the sign and
 * zero of its angles, distances whose difference or square overflows a float, and points too close
 * to give a direction. Angles are compared as bit patterns, because ordinary float equality would
 * treat -0 and 0 as the same.
 */
#include "levels/viewpoint.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kolvark {
namespace {

// Yaw is zero along +y and grows counter-clockwise seen from above, as atan2(-dx, dy): a target at
// +x gives atan2(-1, 0), or -pi/2. Straight up or down, both arguments are zeros and yaw comes out
// as -0.
TEST(ViewpointLookAt, YawAndPitchFollowTheCameraConvention) {
  struct Case {
    const char* name;
    Vec3 target;
    std::uint32_t yaw_bits;
    std::uint32_t pitch_bits;
  };
  const Case cases[] = {
      {"along +y", {0, 1, 0}, 0x80000000u, 0x00000000u},                  // yaw -0: atan2(-0, 1)
      {"along +x turns clockwise", {1, 0, 0}, 0xbfc90fdbu, 0x00000000u},  // -pi/2
      {"along -x", {-1, 0, 0}, 0x3fc90fdbu, 0x00000000u},                 // pi/2
      {"straight up", {0, 0, 1}, 0x80000000u, 0x3fc90fdbu},               // pitch 1.5707964
      {"straight down", {0, 0, -1}, 0x80000000u, 0xbfc90fdbu},            // pitch -1.5707964
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Viewpoint v = viewpoint_look_at({0, 0, 0}, c.target);
    ASSERT_EQ(v.present, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.camera.yaw), c.yaw_bits);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.camera.pitch), c.pitch_bits);
  }
}

constexpr std::uint32_t MINUS_ZERO = 0x80000000u;
constexpr std::uint32_t HALF_PI = 0x3fc90fdbu;  // 1.5707964
constexpr std::uint32_t MINUS_HALF_PI = 0xbfc90fdbu;

TEST(ViewpointLookAt, FarApartPointsGiveTheAnglesOfTheirDirection) {
  const float max = std::numeric_limits<float>::max();
  // This is 2^64 - 2^40, whose square still fits in a float, whereas 2^64 squared is 2^128 and
  // overflows.
  const float below_2_64 = std::nextafter(0x1p64f, 0.0f);  // the largest distance whose square is finite
  struct Case {
    const char* name;
    Vec3 eye;
    Vec3 target;
    std::uint32_t yaw_bits;
    std::uint32_t pitch_bits;
  };
  // A plain difference or squared length would become infinite in these rows and spoil the angles.
  // In the diagonal row each square is 2.25e38, which fits, but their sum of 4.5e38 does not.
  const Case cases[] = {
      // The difference itself overflows.
      {"-3e38 to 3e38 along x", {-3e38f, 0, 0}, {3e38f, 0, 0}, MINUS_HALF_PI, 0},
      {"-max to max along -x", {max, 0, 0}, {-max, 0, 0}, HALF_PI, 0},
      {"-max to max along y", {0, -max, 0}, {0, max, 0}, MINUS_ZERO, 0},
      {"max to -max along -z", {0, 0, max}, {0, 0, -max}, MINUS_ZERO, MINUS_HALF_PI},
      // The square overflows.
      {"1e20 along x", {0, 0, 0}, {1e20f, 0, 0}, MINUS_HALF_PI, 0},
      {"1e20 straight up", {0, 0, 0}, {0, 0, 1e20f}, MINUS_ZERO, HALF_PI},
      {"2^64 along x", {0, 0, 0}, {0x1p64f, 0, 0}, MINUS_HALF_PI, 0},
      {"just below 2^64 along x", {0, 0, 0}, {below_2_64, 0, 0}, MINUS_HALF_PI, 0},
      // Three squares that are finite alone but not in sum.
      {"diagonal of 1.5e19", {0, 0, 0}, {-1.5e19f, 1.5e19f, 0}, 0x3f490fdbu, 0},  // pi/4
      // Far from the origin, close to each other.
      {"1e30 away, 1e25 apart", {1e30f, 0, 0}, {1e30f, 1e25f, 0}, MINUS_ZERO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Viewpoint v = viewpoint_look_at(c.eye, c.target);
    ASSERT_EQ(v.present, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.camera.yaw), c.yaw_bits) << v.camera.yaw;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.camera.pitch), c.pitch_bits) << v.camera.pitch;
    // Any scaling done for the angles must not leak into the stored eye position.
    EXPECT_EQ(v.camera.x, c.eye.x);
  }
}

TEST(ViewpointLookAt, ScalingBothPointsByAPowerOfTwoKeepsEveryBit) {
  // Short directions, at every scale from the smallest distance that has a
  // pose up to the largest finite coordinates, and from points on both sides
  // of the origin (whose difference overflows at the top).
  const Vec3 directions[] = {{3, -2, 1}, {-1, 1, 0.5f}, {0, 1, -3}, {1, 0, 0}, {-0.75f, -2.5f, 2}};
  // Multiplying by a power of two changes only the exponent, so the ratios between components, and
  // with them the angles, must stay identical to the last bit.
  for (const Vec3 direction : directions) {
    const Viewpoint unit = viewpoint_look_at({0, 0, 0}, direction);
    // The smallest scale, 2^-18, puts the target of the unit direction about 3.8e-6 from the eye,
    // which must still give a pose.
    for (int exponent = -18; exponent <= 127; ++exponent) {
      const float scale = std::ldexp(1.0f, exponent);
      const Vec3 far = direction * scale;
      // Larger scales would overflow too, so the loop can stop here. A component of 3 is still
      // finite at 2^126 but not at 2^127, while the direction (1, 0, 0) reaches 2^127.
      if (!(std::isfinite(far.x) && std::isfinite(far.y) && std::isfinite(far.z))) break;
      SCOPED_TRACE("direction (" + std::to_string(direction.x) + ", " + std::to_string(direction.y) + ", " +
                   std::to_string(direction.z) + ") scaled by 2^" + std::to_string(exponent));
      // The second pose looks from -far to far, which doubles the distance without changing the
      // direction.
      for (const Viewpoint v : {viewpoint_look_at({0, 0, 0}, far), viewpoint_look_at(-far, far)}) {
        ASSERT_EQ(v.present, 1);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(v.camera.yaw), std::bit_cast<std::uint32_t>(unit.camera.yaw));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(v.camera.pitch), std::bit_cast<std::uint32_t>(unit.camera.pitch));
      }
    }
  }
}

TEST(ViewpointLookAt, KeepsTheEyeAndStartsAtRest) {
  const Viewpoint v = viewpoint_look_at({1, 2, 3}, {4, -2, 3});
  ASSERT_EQ(v.present, 1);
  EXPECT_EQ(v.camera.x, 1.0f);
  EXPECT_EQ(v.camera.y, 2.0f);
  EXPECT_EQ(v.camera.z, 3.0f);
  EXPECT_EQ(v.camera.velocity, Vec3{});
  EXPECT_EQ(v.camera.yaw_rate, 0.0f);
  EXPECT_EQ(v.camera.pitch_rate, 0.0f);
}

TEST(ViewpointLookAt, NoPoseWhenEyeAndTargetCoincide) {
  // The second target is about 4.8e-7 away, distinct from the eye as a float but too near for a
  // pose; the 1e-5 below is enough.
  for (const Vec3 target : {Vec3{1, 1, 1}, Vec3{1.0000005f, 1, 1}}) {
    EXPECT_EQ(viewpoint_look_at({1, 1, 1}, target).present, 0);
  }
  EXPECT_EQ(viewpoint_look_at({1, 1, 1}, {1.00001f, 1, 1}).present, 1);
}

}  // namespace
}  // namespace kolvark
