#include "physics/light_frames.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "physics/rigid_body.hpp"

namespace kolvark {
namespace {

std::vector<std::uint32_t> bits_of(const LightFrames& frames) {
  std::vector<std::uint32_t> bits(36);
  std::memcpy(bits.data(), &frames, sizeof(frames));
  return bits;
}

TEST(LightFrames, FramesAreOrthonormalRightHandedAndPointUp) {
  const LightFrames frames = make_light_frames();
  for (std::size_t k = 0; k < LIGHT_COUNT; ++k) {
    SCOPED_TRACE(k);
    const LightFrame f = frames.frame(k);
    EXPECT_NEAR(length_squared(f.direction), 1.0f, 1e-6f);
    EXPECT_NEAR(length_squared(f.u_axis), 1.0f, 1e-6f);
    EXPECT_NEAR(length_squared(f.v_axis), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(f.direction, f.u_axis), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(f.direction, f.v_axis), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(f.u_axis, f.v_axis), 0.0f, 1e-6f);
    // U x V = direction: seen from the light, u runs right and v up.
    const Vec3 w = cross(f.u_axis, f.v_axis);
    EXPECT_NEAR(w.x, f.direction.x, 1e-6f);
    EXPECT_NEAR(w.y, f.direction.y, 1e-6f);
    EXPECT_NEAR(w.z, f.direction.z, 1e-6f);
    EXPECT_GE(f.direction.z, 0.05f);
    EXPECT_LE(f.direction.z, 1.0f);
    // Below z = 0.9 the U axis is built from the vertical and stays horizontal.
    if (std::fabs(f.direction.z) < 0.9f) {
      EXPECT_EQ(f.u_axis.z, 0.0f);
    }
  }
}

TEST(LightFrames, BitsArePinnedOnEveryThread) {
  // The world's light-space data and the renderer's lights must agree bit for
  // bit, on any thread and platform: these are the frames of the fixed seed.
  const std::vector<std::uint32_t> expected{
      0x3ecb72e7, 0x3f63c696, 0x3e660101,  // directions
      0xbeddd591, 0x3e4098e8, 0x3f61a4c3,  //
      0x3ebfca98, 0x3f03184d, 0x3f45dfc1,  //
      0x3f320d03, 0xbf32629c, 0x3e337301,  //
      0xbf69bf9b, 0x3ed0c89f, 0x00000000,  // u axes
      0xbecbe0fb, 0xbf6ad40f, 0x00000000,  //
      0xbf4e9ed0, 0x3f172475, 0x00000000,  //
      0x3f353067, 0x3f34d975, 0x80000000,  //
      0xbdbb9510, 0xbe520310, 0x3f79756d,  // v axes
      0x3f4efb84, 0xbeb3b3f4, 0x3ef1d599,  //
      0xbee9a651, 0xbf1fb4ce, 0x3f226cca,  //
      0xbdfd8a96, 0x3dfe047b, 0x3f7c09d7,  //
  };
  EXPECT_EQ(bits_of(make_light_frames()), expected);
  std::vector<std::vector<std::uint32_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&r] { r = bits_of(make_light_frames()); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& r : results) {
    EXPECT_EQ(r, expected);
  }
}

TEST(LightFrames, LightSpaceBoxBoundsTheProjectedSphere) {
  const LightFrames frames = make_light_frames();
  RigidBody body;
  body.position = {3.0f, -7.0f, 12.5f};
  body.bounding_radius = 0.75f;
  for (std::size_t k = 0; k < LIGHT_COUNT; ++k) {
    SCOPED_TRACE(k);
    const LightFrame f = frames.frame(k);
    const LightSpaceBox box = light_space_box(body, f);
    const float u = dot(f.u_axis, body.position);
    const float v = dot(f.v_axis, body.position);
    EXPECT_EQ(box.min.x, u - 0.75f);
    EXPECT_EQ(box.max.x, u + 0.75f);
    EXPECT_EQ(box.min.y, v - 0.75f);
    EXPECT_EQ(box.max.y, v + 0.75f);
    EXPECT_EQ(box.min.z, 0.0f);
    EXPECT_EQ(box.max.z, 1.0f);
  }
}

}  // namespace
}  // namespace kolvark
