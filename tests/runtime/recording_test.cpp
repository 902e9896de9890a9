/*
 * Tests the recording parser on byte strings built by hand, then the step that turns parsed data
 * into a Recording. A chainable builder writes little-endian fields, and a small helper passes its
 * bytes to parse_recording, whose result holds a recording or an error text. The tests cover full
 * and empty shapes, the errors in the order of the checks, the inclusive track limit and cuts at
 * each shorter length. The last test skips the bytes and calls make_recording directly.
 */
#include "runtime/recording.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvark {
namespace {

// Little-endian byte builder for recording fixtures.
struct Bytes {
  std::vector<std::uint8_t> data;

  Bytes& text(const char* s) {
    for (; *s != '\0'; ++s) data.push_back(static_cast<std::uint8_t>(*s));
    return *this;
  }
  Bytes& u8(std::uint8_t v) {
    data.push_back(v);
    return *this;
  }
  // The cast keeps the low byte and the shift brings down the high one: 0x01fd is stored as fd 01.
  // u32 and u64 write their low half first too.
  Bytes& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  Bytes& u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
  }
  Bytes& u64(std::uint64_t v) {
    return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
  }
  Bytes& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  Bytes& header(std::uint8_t level, std::uint16_t tracks) { return text("KLC1").u8(level).u16(tracks); }
  // One record takes 8 + 5 * 4 = 28 bytes: tick, x, y, z, yaw, pitch. The last four differ from
  // one another, so a parser that swaps two of them fails the comparison.
  Bytes& waypoint(std::uint64_t tick, float x) {
    return u64(tick).f32(x).f32(2.0f).f32(3.0f).f32(0.5f).f32(-0.25f);
  }
};

RecordingParseResult parse(const Bytes& b) { return parse_recording(b.data.data(), b.data.size()); }

TEST(Recording, ParsesTracksAndWaypoints) {
  Bytes b;
  // The zero-length track in the middle must keep its place as an empty vector; skipping it would
  // move the third track to index 1.
  b.header(7, 3).u32(3).u16(0x0001).u16(0x01fd).u16(0xffff).u32(0).u32(1).u16(0x8000);
  b.text("KCW1").u32(2).waypoint(180, 1.5f).waypoint(4680, -7.0f);
  b.u8(0xaa).u8(0xbb);  // trailing bytes after the last record are ignored
  const RecordingParseResult r = parse(b);
  ASSERT_TRUE(r.recording) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.recording->level, 7);
  const std::vector<std::vector<std::uint16_t>> tracks = {{0x0001, 0x01fd, 0xffff}, {}, {0x8000}};
  EXPECT_EQ(r.recording->control_tracks, tracks);
  const std::vector<CameraWaypoint> waypoints = {{180, 1.5f, 2.0f, 3.0f, 0.5f, -0.25f},
                                                 {4680, -7.0f, 2.0f, 3.0f, 0.5f, -0.25f}};
  EXPECT_EQ(r.recording->camera_waypoints, waypoints);
}

TEST(Recording, AcceptsEmptyShapes) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t tracks;
  };
  const Case cases[] = {
      {"no tracks, no waypoint block", Bytes{}.header(0, 0), 0},
      {"tracks end exactly at the end", Bytes{}.header(4, 2).u32(0).u32(1).u16(5), 2},
      {"empty waypoint block", Bytes{}.header(4, 1).u32(0).text("KCW1").u32(0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingParseResult r = parse(c.bytes);
    ASSERT_TRUE(r.recording) << r.error;
    EXPECT_EQ(r.recording->control_tracks.size(), c.tracks);
    EXPECT_TRUE(r.recording->camera_waypoints.empty());
  }
}

TEST(Recording, EveryCheckInOrder) {
  // Each fixture fails exactly one check, listed in the order the reader
  // applies them; a bad tail behind a bad track still reports the track.
  const Bytes track = Bytes{}.header(4, 1).u32(2).u16(1).u16(2);
  struct Case {
    Bytes bytes;
    const char* error;
  };
  // The length limit comes before the byte count, so MAX_CONTROL_STEPS + 1 with no masks behind it
  // is "too long", not "truncated". The track of 5 masks needs 10 bytes, but its 4 mask bytes and
  // the "KCW1" text give only 8, so the error is the track's. In the last case two waypoints need
  // 56 bytes and 28 + 4 are there.
  const Case cases[] = {
      {Bytes{}, "missing KLC1 header"},
      {Bytes{}.text("KLC1").u8(4).u8(0), "missing KLC1 header"},  // 6 bytes
      {Bytes{}.text("KLC2").u8(4).u16(0), "missing KLC1 header"},
      {Bytes{}.header(4, 1).u8(0).u8(0).u8(0), "truncated track header"},
      {Bytes{}.header(4, 2).u32(0).u16(0), "truncated track header"},
      {Bytes{}.header(4, 1).u32(MAX_CONTROL_STEPS + 1), "control track is too long"},
      {Bytes{}.header(4, 1).u32(0xffffffff), "control track is too long"},
      {Bytes{}.header(4, 1).u32(3).u16(1).u16(2), "truncated control track"},
      {Bytes{}.header(9, 1).u32(5).u16(1).u16(2).text("KCW1"), "truncated control track"},
      {Bytes{track}.u8('K'), "truncated camera waypoint header"},
      {Bytes{track}.text("KCW"), "truncated camera waypoint header"},
      {Bytes{track}.text("KCW2"), "missing camera waypoint header"},
      {Bytes{track}.text("KCW1"), "truncated camera waypoint count"},
      {Bytes{track}.text("KCW1").u16(1).u8(0), "truncated camera waypoint count"},
      {Bytes{track}.text("KCW1").u32(MAX_CAMERA_WAYPOINTS + 1), "camera waypoint list is too long"},
      {Bytes{track}.text("KCW1").u32(0xffffffff), "camera waypoint list is too long"},
      {Bytes{track}.text("KCW1").u32(1), "truncated camera waypoint list"},
      {Bytes{track}.text("KCW1").u32(2).waypoint(1, 0.0f).u32(0), "truncated camera waypoint list"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const RecordingParseResult r = parse(cases[i].bytes);
    EXPECT_FALSE(r.recording);
    EXPECT_EQ(r.error, cases[i].error);
  }
}

TEST(Recording, TrackLengthLimitIsInclusive) {
  Bytes b;
  b.header(4, 1).u32(MAX_CONTROL_STEPS);
  b.data.resize(b.data.size() + 2 * std::size_t{MAX_CONTROL_STEPS}, 0);
  // The last mask is stored as 34 12, so reading back 0x1234 shows that the parser reached the
  // final two bytes and took them in the right order.
  b.data[b.data.size() - 2] = 0x34;
  b.data[b.data.size() - 1] = 0x12;
  const RecordingParseResult r = parse(b);
  ASSERT_TRUE(r.recording) << r.error;
  ASSERT_EQ(r.recording->control_tracks.size(), 1u);
  EXPECT_EQ(r.recording->control_tracks[0].size(), MAX_CONTROL_STEPS);
  EXPECT_EQ(r.recording->control_tracks[0].back(), 0x1234);
}

TEST(Recording, EveryTruncationOfAValidRecordingFails) {
  // Cutting a valid recording anywhere must give an error (or, cut exactly
  // after the tracks, a recording without waypoints), never a read past the
  // end. Copying each prefix into its own buffer lets sanitizers see overruns.
  Bytes b;
  b.header(4, 2).u32(2).u16(1).u16(2).u32(1).u16(3).text("KCW1").u32(2).waypoint(10, 1.0f).waypoint(20, 2.0f);
  // Header 7, first track 4 + 2 * 2, second track 4 + 2: a cut at byte 21 leaves both tracks whole
  // and no waypoint block.
  const std::size_t tracks_end = 7 + 4 + 4 + 4 + 2;
  // Stops one byte short of the full 85; the uncut recording is parsed after the loop.
  for (std::size_t n = 0; n < b.data.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> prefix(b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(n));
    const RecordingParseResult r = parse_recording(prefix.data(), prefix.size());
    EXPECT_EQ(r.recording.has_value(), n == tracks_end) << r.error;
  }
  EXPECT_TRUE(parse(b).recording);
}

TEST(Recording, ConversionSortsWaypointsAndSizesTracks) {
  ParsedRecording parsed;
  parsed.level = 4;
  parsed.control_tracks = {{1, 2}, {3}, {4}};
  // Ticks 30, 10, 10, 20 in the file: the first of the two 10s stays.
  parsed.camera_waypoints = {{30, 3.0f}, {10, 1.0f}, {10, 9.0f}, {20, 2.0f}};
  // The second argument fixes the number of tracks: 2 drops the third parsed track, and 5 below
  // fills up with empty ones. The x values tell which waypoint survived: 1.0, not 9.0, for tick
  // 10.
  const Recording two = make_recording(parsed, 2);
  ASSERT_EQ(two.control_tracks.size(), 2u);
  EXPECT_EQ(two.control_tracks[0].masks, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(two.control_tracks[1].masks, (std::vector<std::uint16_t>{3}));
  const std::vector<CameraWaypoint> sorted = {{10, 1.0f}, {20, 2.0f}, {30, 3.0f}};
  EXPECT_EQ(two.camera_waypoints, sorted);

  const Recording five = make_recording(parsed, 5);
  ASSERT_EQ(five.control_tracks.size(), 5u);
  EXPECT_EQ(five.control_tracks[2].masks, (std::vector<std::uint16_t>{4}));
  EXPECT_TRUE(five.control_tracks[3].masks.empty());
  EXPECT_TRUE(five.control_tracks[4].masks.empty());

  // Longer runs of one tick, stability among equal ticks beyond the first.
  parsed.camera_waypoints = {{5, 1.0f}, {5, 2.0f}, {1, 3.0f}, {5, 4.0f}, {1, 5.0f}, {0, 6.0f}};
  // Tick 5 occurs with x 1, 2 and 4 and keeps 1; tick 1 occurs with 3 and 5 and keeps 3. Sorting
  // without preserving file order among equal ticks could keep another.
  const std::vector<CameraWaypoint> deduplicated = {{0, 6.0f}, {1, 3.0f}, {5, 1.0f}};
  EXPECT_EQ(make_recording(parsed, 0).camera_waypoints, deduplicated);
}

}  // namespace
}  // namespace kolvark
