#include "levels/viewpoint.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace kolvark {
namespace {

TEST(ViewpointLookAt, YawAndPitchFollowTheCameraConvention) {
  struct Case {
    const char* name;
    Vec3 target;
    std::uint32_t yaw_bits;
    std::uint32_t pitch_bits;
  };
  const Case cases[] = {
      {"along +y", {0, 1, 0}, 0x80000000u, 0x00000000u},          // yaw -0: atan2(-0, 1)
      {"along +x turns clockwise", {1, 0, 0}, 0xbfc90fdbu, 0x00000000u},  // -pi/2
      {"along -x", {-1, 0, 0}, 0x3fc90fdbu, 0x00000000u},          // pi/2
      {"straight up", {0, 0, 1}, 0x80000000u, 0x3fc90fdbu},        // pitch 1.5707964
      {"straight down", {0, 0, -1}, 0x80000000u, 0xbfc90fdbu},     // pitch -1.5707964
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Viewpoint v = viewpoint_look_at({0, 0, 0}, c.target);
    ASSERT_EQ(v.present, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.camera.yaw), c.yaw_bits);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.camera.pitch), c.pitch_bits);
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
  for (const Vec3 target : {Vec3{1, 1, 1}, Vec3{1.0000005f, 1, 1}}) {
    EXPECT_EQ(viewpoint_look_at({1, 1, 1}, target).present, 0);
  }
  EXPECT_EQ(viewpoint_look_at({1, 1, 1}, {1.00001f, 1, 1}).present, 1);
}

}  // namespace
}  // namespace kolvark
