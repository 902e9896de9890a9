// Embedded recordings: the level to build, one 16-bit control mask per tick
// for each vehicle, and optional camera waypoints.
//
// Byte layout, little-endian, no padding:
//   "KLC1", level (u8), track count T (u16),
//   T tracks of { mask count n (u32), n masks (u16) },
//   then either the end of the data or
//   "KCW1", waypoint count c (u32), c records of
//   { tick (u64), x, y, z, yaw, pitch (f32) }; bytes after them are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvark {

inline constexpr std::size_t RECORDING_HEADER_SIZE = 7;
inline constexpr std::size_t CAMERA_WAYPOINT_RECORD_SIZE = 28;
inline constexpr std::uint32_t MAX_CONTROL_STEPS = 10000000;
inline constexpr std::uint32_t MAX_CAMERA_WAYPOINTS = 1000000;

// A camera pose at an absolute tick of the part's scene.
struct CameraWaypoint {
  std::uint64_t tick = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;

  friend bool operator==(const CameraWaypoint&, const CameraWaypoint&) = default;
};

// One vehicle's control masks; index = tick.
struct ControlTrack {
  std::vector<std::uint16_t> masks;
};

// What a part plays: track i drives vehicle i; waypoints sorted by tick,
// no two with the same tick.
struct Recording {
  std::vector<ControlTrack> control_tracks;
  std::vector<CameraWaypoint> camera_waypoints;
};

// The recording as read, in file order.
struct ParsedRecording {
  std::uint8_t level = 0;
  std::vector<std::vector<std::uint16_t>> control_tracks;
  std::vector<CameraWaypoint> camera_waypoints;
};

// Either the parsed recording or the text of the first check that failed.
struct RecordingParseResult {
  std::optional<ParsedRecording> recording;
  std::string error;
};

// Reads one recording. Every length is checked before bytes are read, so no
// input makes the reader look outside `bytes`.
RecordingParseResult parse_recording(const std::uint8_t* bytes, std::size_t size);

// Makes the track list exactly `count` long: missing tracks are empty (mask
// 0 at every tick), surplus tracks are dropped.
void resize_control_tracks(std::vector<ControlTrack>& tracks, std::size_t count);

// The recording for a built scene with `vehicle_count` vehicles: tracks in
// file order resized to the vehicle count; waypoints stable-sorted by tick,
// and of several with one tick only the first in the file kept.
Recording make_recording(ParsedRecording parsed, std::size_t vehicle_count);

}  // namespace kolvark
