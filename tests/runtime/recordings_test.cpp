/*
 * Checks the recordings embedded for the demo parts from two sides. The embedded bytes are parsed
 * and compared with a fixed table of sizes and ticks, and they must also equal what
 * encode_recording produces from the sources. A small handmade source then shows how segments and
 * camera poses are encoded. Finally, damaged copies of one source must each draw the matching
 * message from check_recording_source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "levels/viewpoint.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/recording.hpp"
#include "runtime/recordings/recording_source.hpp"

namespace kolvark {
namespace {

using namespace recordings;

TEST(DemoRecordings, EveryRecordingHasItsPartsShape) {
  struct Shape {
    std::size_t bytes;
    std::uint8_t level;
    std::size_t track0;
    std::size_t track1;
    std::size_t waypoints;
    std::uint64_t first_tick;
    std::uint64_t last_tick;
  };
  // Values follow the field order of Shape. A track length of 0, as in parts 0 and 3, still means
  // that a second, empty track is stored.
  const Shape shapes[DEMO_PART_COUNT] = {
      {5363, 4, 2544, 0, 9, 180, 4680},    {13651, 4, 2850, 3894, 5, 1440, 5220},
      {2579, 4, 860, 348, 5, 180, 1980},   {8421, 8, 4031, 0, 12, 180, 2880},
      {9129, 5, 2645, 1810, 7, 180, 3600}, {27777, 7, 6255, 7440, 13, 180, 7020},
  };
  for (std::size_t p = 0; p < DEMO_PART_COUNT; ++p) {
    SCOPED_TRACE("part " + std::to_string(p));
    const Shape& shape = shapes[p];
    const std::span<const std::uint8_t> bytes = DEMO_PART_SOURCES[p].source;
    EXPECT_EQ(bytes.size(), shape.bytes);
    const RecordingParseResult parsed = parse_recording(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed.recording) << parsed.error;
    const ParsedRecording& r = *parsed.recording;
    EXPECT_EQ(r.level, shape.level);
    ASSERT_EQ(r.control_tracks.size(), 2u);
    EXPECT_EQ(r.control_tracks[0].size(), shape.track0);
    EXPECT_EQ(r.control_tracks[1].size(), shape.track1);
    // Must be an ASSERT: front() and back() below need a non-empty list, and the expected counts
    // are all above zero.
    ASSERT_EQ(r.camera_waypoints.size(), shape.waypoints);
    EXPECT_EQ(r.camera_waypoints.front().tick, shape.first_tick);
    EXPECT_EQ(r.camera_waypoints.back().tick, shape.last_tick);

    // The data ends exactly after the last waypoint record.
    const std::size_t end = RECORDING_HEADER_SIZE + 8 + 2 * (shape.track0 + shape.track1) + 8 +
                            CAMERA_WAYPOINT_RECORD_SIZE * shape.waypoints;
    // The first 8 bytes are the two track lengths, the second 8 the waypoint magic and count. Part
    // 0: 7 + 8 + 2 * 2544 + 8 + 28 * 9 = 5363. The parser ignores trailing bytes, so only a size
    // check like this notices leftovers.
    EXPECT_EQ(bytes.size(), end);
    // Drive, brake, steering, boom and tilt only.
    for (const std::vector<std::uint16_t>& track : r.control_tracks) {
      // 0x01fd leaves out bit 1, which is REVERSE, and everything above bit 8. A mask of 2 would
      // leave 2 here and end the test at once.
      for (const std::uint16_t mask : track) ASSERT_EQ(mask & ~0x01fdu, 0u) << mask;
    }
    for (std::size_t i = 0; i < r.camera_waypoints.size(); ++i) {
      const CameraWaypoint& w = r.camera_waypoints[i];
      if (i > 0) {
        // Strictly greater, because make_recording keeps only the first waypoint of a tick and an
        // equal one would be lost.
        EXPECT_GT(w.tick, r.camera_waypoints[i - 1].tick) << "waypoint " << i;
      }
      EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z)) << "waypoint " << i;
      EXPECT_LE(std::fabs(w.yaw), 3.1415927f);
      EXPECT_LT(std::fabs(w.pitch), 1.5707964f);
    }
  }
}

TEST(DemoRecordings, EmbeddedBytesAreWhatTheSourcesGenerate) {
  const auto sources = demo_recording_sources();
  ASSERT_EQ(sources.size(), DEMO_PART_COUNT);
  for (std::size_t p = 0; p < DEMO_PART_COUNT; ++p) {
    EXPECT_EQ(check_recording_source(p, sources[p], demo_recording_shapes()[p]), std::nullopt);
    const std::vector<std::uint8_t> generated = encode_recording(sources[p]);
    const std::span<const std::uint8_t> embedded = DEMO_PART_SOURCES[p].source;
    // With both end iterators given, std::equal also compares the lengths, so a matching prefix is
    // not enough.
    EXPECT_TRUE(std::equal(generated.begin(), generated.end(), embedded.begin(), embedded.end()))
        << "part_" << p << ".klc is stale: build the regenerate_recordings target";
  }
}

TEST(DemoRecordings, SourcesDecodeToTheirSegmentsAndPoses) {
  RecordingSource source;
  source.level = 3;
  // A segment is a tick count and a mask, written out as one mask per tick: {2, DRIVE} gives 1, 1,
  // the segment of 0 ticks gives nothing, and 3 ticks of DRIVE with STEER_POSITIVE give 17 three
  // times.
  source.tracks = {{{{2, DRIVE}, {0, BRAKE}, {3, DRIVE | STEER_POSITIVE}}}, {}, {{{1, TILT_NEGATIVE}}}};
  source.waypoints = {{7, {0.0f, -8.0f, 2.0f}, {0.0f, 0.0f, 2.0f}}, {99, {1.0f, 2.0f, 3.0f}, {4.0f, 6.0f, 3.0f}}};
  const std::vector<std::uint8_t> bytes = encode_recording(source);
  const RecordingParseResult parsed = parse_recording(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed.recording) << parsed.error;
  EXPECT_EQ(parsed.recording->level, 3);
  const std::vector<std::vector<std::uint16_t>> tracks = {{1, 1, 17, 17, 17}, {}, {256}};
  EXPECT_EQ(parsed.recording->control_tracks, tracks);
  ASSERT_EQ(parsed.recording->camera_waypoints.size(), 2u);
  const CameraWaypoint& w = parsed.recording->camera_waypoints[0];
  EXPECT_EQ(w, (CameraWaypoint{7, 0.0f, -8.0f, 2.0f, 0.0f, 0.0f}));  // looking along +y
  // The source holds an eye and a target, the file a yaw and a pitch. Exact equality requires the
  // encoder to arrive at the same floats as viewpoint_look_at.
  const FlyCamera pose = viewpoint_look_at({1.0f, 2.0f, 3.0f}, {4.0f, 6.0f, 3.0f}).camera;
  EXPECT_EQ(parsed.recording->camera_waypoints[1], (CameraWaypoint{99, 1.0f, 2.0f, 3.0f, pose.yaw, pose.pitch}));
}

TEST(DemoRecordings, GeneratorRefusesASourceOfAnotherShape) {
  struct Case {
    const char* name;
    void (*damage)(RecordingSource&);
    const char* error;
  };
  // Each change breaks one rule and leaves the earlier checks satisfied. The reverse case replaces
  // only a mask, so the track length still fits. For the tick order, waypoints 1 and 2 both get
  // 2520, and the later one is named.
  const Case cases[] = {
      {"level", [](RecordingSource& s) { s.level = 5; }, "part 1: level is 5, expected 4"},
      {"track count", [](RecordingSource& s) { s.tracks.pop_back(); }, "part 1: has 1 tracks, expected 2"},
      {"track length", [](RecordingSource& s) { s.tracks[1].segments.back().ticks -= 1; },
       "part 1: track 1 has 3893 masks, expected 3894"},
      {"reverse bit", [](RecordingSource& s) { s.tracks[0].segments[1].mask = REVERSE; },
       "part 1: track 0 uses mask bits 2 outside drive, brake, steering, boom and tilt"},
      {"waypoint count", [](RecordingSource& s) { s.waypoints.pop_back(); },
       "part 1: has 4 waypoints, expected 5"},
      {"first tick", [](RecordingSource& s) { s.waypoints.front().tick = 1441; },
       "part 1: first waypoint tick is 1441, expected 1440"},
      {"last tick", [](RecordingSource& s) { s.waypoints.back().tick = 5200; },
       "part 1: last waypoint tick is 5200, expected 5220"},
      {"tick order", [](RecordingSource& s) { s.waypoints[1].tick = s.waypoints[2].tick = 2520; },
       "part 1: waypoint 2 tick 2520 does not follow the tick before it"},
      {"eye on target", [](RecordingSource& s) { s.waypoints[3].eye = s.waypoints[3].target; },
       "part 1: waypoint 3 looks from its target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that damage does not add up.
    RecordingSource source = demo_recording_sources()[1];
    c.damage(source);
    EXPECT_EQ(check_recording_source(1, source, demo_recording_shapes()[1]), c.error);
  }
  RecordingShape wrong_size = demo_recording_shapes()[1];
  wrong_size.bytes += 1;
  EXPECT_EQ(check_recording_source(1, demo_recording_sources()[1], wrong_size),
            "part 1: is 13651 bytes, expected 13652");
}

}  // namespace
}  // namespace kolvark
