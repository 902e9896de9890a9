// The demo parts' choreography on the real simulation: every part's recording
// is replayed on its level through the window that is played, and the
// vehicles and the camera path are held to what makes the part watchable.
// Each case replays one part once and checks everything of that part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "runtime/demo_part_replay.hpp"

namespace kolvark {
namespace {

using test::CameraTick;
using test::PartReplay;
using test::VehicleTick;

// What a driven vehicle has to do within the window, and how much of the
// window the camera has to frame all driven vehicles.
constexpr float MIN_TRAVEL = 3.0f;
constexpr float MIN_UP_Z = 0.5f;
constexpr float TERRAIN_HALF_SIZE = 60.0f;
constexpr float MIN_FRAMED_SHARE = 0.9f;
constexpr float MIN_EYE_CLEARANCE = 0.5f;
constexpr float MAX_EYE_SPEED = 30.0f;  // units per second
// A working tool (bucket or bed hinge) counts as moving when its hinge angle
// spans at least this much in the window.
constexpr float MIN_TOOL_SWING = 0.3f;
// Two vehicles meet when their chassis come this close.
constexpr float MEETING_DISTANCE = 6.0f;

// Replays the part and checks its driven vehicles, the tools of the vehicles
// in `tool_vehicle_mask` (bit v: vehicle v) and the camera; with `meet`,
// vehicles 0 and 1 must come together somewhere in the window.
void check_part(std::size_t part, std::size_t tool_vehicle_mask, bool meet = false) {
  const PartReplay replay = test::replay_part(DEMO_PART_SOURCES[part]);
  ASSERT_FALSE(replay.ticks.empty());
  const std::size_t tick_count = replay.ticks.size();
  const std::size_t vehicle_count = replay.ticks.front().size();

  bool any_driven = false;
  for (std::size_t v = 0; v < vehicle_count; ++v) {
    SCOPED_TRACE("vehicle " + std::to_string(v));
    if (((tool_vehicle_mask >> v) & 1u) != 0) {
      float lowest = replay.ticks.front()[v].tool_angle;
      float highest = lowest;
      for (const auto& tick : replay.ticks) {
        lowest = std::fmin(lowest, tick[v].tool_angle);
        highest = std::fmax(highest, tick[v].tool_angle);
      }
      EXPECT_GE(highest - lowest, MIN_TOOL_SWING) << "its bucket or bed hardly moves";
    }
    if (v >= replay.driven.size() || !replay.driven[v]) continue;
    any_driven = true;
    const Vec3 first = replay.ticks.front()[v].chassis;
    float travel = 0.0f;
    for (const auto& tick : replay.ticks) {
      travel = std::fmax(travel, std::sqrt(length_squared(tick[v].chassis - first)));
    }
    EXPECT_GE(travel, MIN_TRAVEL) << "the vehicle hardly moves";
    const VehicleTick& last = replay.ticks.back()[v];
    EXPECT_GT(last.up_z, MIN_UP_Z) << "the vehicle ends on its side or roof";
    EXPECT_LE(std::fabs(last.chassis.x), TERRAIN_HALF_SIZE);
    EXPECT_LE(std::fabs(last.chassis.y), TERRAIN_HALF_SIZE);
    EXPECT_GT(last.chassis.z, test::terrain_height(last.chassis.x, last.chassis.y) - 1.0f)
        << "the vehicle ends below the terrain";
  }
  EXPECT_TRUE(any_driven);
  if (meet) {
    float closest = INFINITY;
    for (const auto& tick : replay.ticks) {
      closest = std::fmin(closest, std::sqrt(length_squared(tick[0].chassis - tick[1].chassis)));
    }
    EXPECT_LE(closest, MEETING_DISTANCE) << "the two vehicles never meet";
  }

  std::size_t framed = 0;
  for (std::size_t i = 0; i < tick_count; ++i) {
    const CameraTick& camera = replay.camera[i];
    bool all = true;
    for (std::size_t v = 0; v < vehicle_count; ++v) {
      if (replay.driven[v]) all = all && test::frames(camera, replay.ticks[i][v].chassis);
    }
    if (all) ++framed;
    const Vec3 eye = camera.eye;
    EXPECT_GE(eye.z, test::terrain_height(eye.x, eye.y) + MIN_EYE_CLEARANCE)
        << "eye below the terrain at tick " << replay.start_tick + i;
    if (i > 0) {
      const float speed = std::sqrt(length_squared(eye - replay.camera[i - 1].eye)) * 180.0f;
      EXPECT_LE(speed, MAX_EYE_SPEED) << "eye too fast at tick " << replay.start_tick + i;
    }
  }
  EXPECT_GE(static_cast<float>(framed), MIN_FRAMED_SHARE * static_cast<float>(tick_count))
      << "the driven vehicles are framed in " << framed << " of " << tick_count << " ticks";
}

// Parts 0 to 2: the buggies of level 4, which meet in part 1; no tools.
TEST(DemoChoreography, Part0OneBuggy) { check_part(0, 0); }
TEST(DemoChoreography, Part1TwoBuggiesMeet) { check_part(1, 0, true); }
TEST(DemoChoreography, Part2OneBuggy) { check_part(2, 0); }
// Part 3: the loader of level 8 works its bucket.
TEST(DemoChoreography, Part3LoaderBucket) { check_part(3, 0b01); }
// Part 4: the loader's bucket and the truck's bed.
TEST(DemoChoreography, Part4LoaderBucketAndTruckBed) { check_part(4, 0b11); }
// Part 5: both loaders of level 7 dig.
TEST(DemoChoreography, Part5TwoLoaderBuckets) { check_part(5, 0b11); }

}  // namespace
}  // namespace kolvark
