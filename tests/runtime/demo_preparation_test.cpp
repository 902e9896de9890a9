// The six demo parts prepared as a run prepares them: on a preparation
// thread, on the process's worker pool, from the embedded recordings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "runtime/part_preparation.hpp"

namespace kolvark {
namespace {

TEST(DemoPreparation, PreparationThreadPreparesTheSixParts) {
  PreparedParts result;
  testing::internal::CaptureStdout();
  std::thread preparation(preparation_thread_body, Viewpoint{}, std::ref(result));
  preparation.join();
  const std::string lines = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(result.sequence) << result.error;
  EXPECT_EQ(lines,
            "Demo    : part 0 level 4, start 4.00s, duration 12.00s, 2 vehicle(s)\n"
            "Demo    : part 1 level 4, start 14.00s, duration 8.00s, 2 vehicle(s)\n"
            "Demo    : part 2 level 4, start 2.00s, duration 6.00s, 2 vehicle(s)\n"
            "Demo    : part 3 level 8, start 1.00s, duration 16.00s, 2 vehicle(s)\n"
            "Demo    : part 4 level 5, start 2.00s, duration 16.00s, 2 vehicle(s)\n"
            "Demo    : part 5 level 7, start 3.00s, duration 40.00s, 2 vehicle(s)\n");
  const std::uint64_t start_ticks[DEMO_PART_COUNT] = {720, 2520, 360, 180, 360, 540};
  const PartSequence& sequence = *result.sequence;
  ASSERT_EQ(sequence.parts.size(), DEMO_PART_COUNT);
  for (std::size_t p = 0; p < DEMO_PART_COUNT; ++p) {
    SCOPED_TRACE(p);
    const Part& part = sequence.parts[p];
    EXPECT_EQ(part.scene.tick, start_ticks[p]);
    EXPECT_EQ(part.scene.paused, 0);
    EXPECT_EQ(part.recording.control_tracks.size(), part.scene.vehicles.size());
    EXPECT_FALSE(part.recording.camera_waypoints.empty());
    // Nothing fell out of the world on the way to the start.
    for (const RigidBody& body : part.scene.world.bodies) {
      ASSERT_TRUE(std::isfinite(body.position.x) && std::isfinite(body.position.y) &&
                  std::isfinite(body.position.z));
    }
  }
}

}  // namespace
}  // namespace kolvark
