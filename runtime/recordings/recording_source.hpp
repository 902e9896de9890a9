// The readable source of an embedded recording, and the writer that turns it
// into the recording's bytes.
//
// A source names the level, gives each vehicle's controls as timed segments
// (hold this mask for this many ticks, one after the other from tick 0), and
// lists the camera waypoints, each built from an eye and the point it looks
// at. The generator (generate_recordings.cpp) checks every source against the
// shape the demo expects of its part and writes the bytes that the program
// embeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "physics/vec_math.hpp"
#include "runtime/recording.hpp"

namespace kolvark::recordings {

// Control mask bits, one 16-bit mask per vehicle per tick.
inline constexpr std::uint16_t DRIVE = 1u << 0;
inline constexpr std::uint16_t REVERSE = 1u << 1;
inline constexpr std::uint16_t BRAKE = 1u << 2;
inline constexpr std::uint16_t STEER_NEGATIVE = 1u << 3;
inline constexpr std::uint16_t STEER_POSITIVE = 1u << 4;
inline constexpr std::uint16_t RAISE = 1u << 5;          // loader boom up
inline constexpr std::uint16_t LOWER = 1u << 6;          // loader boom down
inline constexpr std::uint16_t TILT_POSITIVE = 1u << 7;  // bucket or bed
inline constexpr std::uint16_t TILT_NEGATIVE = 1u << 8;
inline constexpr std::uint16_t IDLE = 0;

// Hold `mask` for `ticks` consecutive ticks.
struct Segment {
  std::uint32_t ticks = 0;
  std::uint16_t mask = IDLE;
};

// One vehicle's controls: the segments follow each other from tick 0; the
// track's length is the sum of their ticks.
struct TrackSource {
  std::vector<Segment> segments;
};

// A camera waypoint at an absolute tick of the part's scene, looking from
// `eye` at `target`.
struct WaypointSource {
  std::uint64_t tick = 0;
  Vec3 eye{};
  Vec3 target{};
};

struct RecordingSource {
  std::uint8_t level = 0;
  std::vector<TrackSource> tracks;        // track i drives vehicle i
  std::vector<WaypointSource> waypoints;  // ascending ticks
};

// What the demo expects of one part's recording.
struct RecordingShape {
  std::size_t bytes = 0;
  std::uint8_t level = 0;
  std::vector<std::uint32_t> track_masks;  // masks per track, in track order
  std::size_t waypoints = 0;
  std::uint64_t first_waypoint_tick = 0;
  std::uint64_t last_waypoint_tick = 0;
};

// The sources of the six demo parts, in part order (demo_choreography.cpp).
std::span<const RecordingSource> demo_recording_sources();

// The shapes of the six demo parts, in part order.
std::span<const RecordingShape> demo_recording_shapes();

// The number of masks a track holds.
std::uint64_t track_length(const TrackSource& track);

// A waypoint's camera pose; the eye and target must differ.
CameraWaypoint waypoint_pose(const WaypointSource& waypoint);

// Nothing when the source has the shape, else one line naming the part and
// the first field that differs, e.g. "part 1: track 0 has 2849 masks, expected 2850".
std::optional<std::string> check_recording_source(std::size_t part, const RecordingSource& source,
                                                  const RecordingShape& shape);

// The bytes of the recording (unchecked; see check_recording_source).
std::vector<std::uint8_t> encode_recording(const RecordingSource& source);

}  // namespace kolvark::recordings
