/*
 * Decodes a recording from raw bytes and prepares it for a scene. parse_recording walks the bytes
 * once with a running offset, and returns what it read in file order or the message of the check
 * that stopped it. make_recording then consumes that result, fits the tracks to the vehicle count
 * and puts the waypoints in tick order. The level is not carried into the Recording, so a caller
 * that needs it must read it from the ParsedRecording first.
 */
#include "runtime/recording.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace kolvark {

namespace {

// Little-endian reads; callers have checked that the bytes exist.
std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before the shift, so a top byte of 0x80 or more never lands in the sign bit
// of an int.
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t read_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(read_u32(p)) | (static_cast<std::uint64_t>(read_u32(p + 4)) << 32);
}

float read_f32(const std::uint8_t* p) { return std::bit_cast<float>(read_u32(p)); }

RecordingParseResult failure(const char* message) { return {std::nullopt, message}; }

}  // namespace

RecordingParseResult parse_recording(const std::uint8_t* bytes, std::size_t size) {
  // Offsets stay far below 2^64: every count is bounded before it is used.
  const std::uint64_t len = size;
  // The size test comes first, so memcmp is not reached when there are fewer than 7 bytes, not
  // even for a null pointer with size 0.
  if (len < RECORDING_HEADER_SIZE || std::memcmp(bytes, "KLC1", 4) != 0) {
    return failure("missing KLC1 header");
  }
  ParsedRecording parsed;
  parsed.level = bytes[4];
  const std::uint16_t track_count = read_u16(bytes + 5);
  std::uint64_t o = RECORDING_HEADER_SIZE;

  // Each track takes at least 4 bytes, so a damaged count cannot reserve more
  // than the data could hold.
  parsed.control_tracks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(track_count, (len - o) / 4)));
  for (std::uint32_t t = 0; t < track_count; ++t) {
    if (len < o + 4) return failure("truncated track header");
    const std::uint32_t n = read_u32(bytes + o);
    if (n > MAX_CONTROL_STEPS) return failure("control track is too long");
    // Here o still points at the count: a track of 3 masks needs 4 + 6 = 10 bytes from o.
    if (len < o + 4 + 2 * std::uint64_t{n}) return failure("truncated control track");
    std::vector<std::uint16_t> masks(n);
    const std::uint8_t* p = bytes + o + 4;
    for (std::uint32_t k = 0; k < n; ++k) masks[k] = read_u16(p + 2 * std::size_t{k});
    parsed.control_tracks.push_back(std::move(masks));
    o += 4 + 2 * std::uint64_t{n};
  }

  // Ending exactly after the last track means no waypoints; even one byte more must begin a full
  // waypoint section.
  if (o == len) return {std::move(parsed), {}};
  if (len < o + 4) return failure("truncated camera waypoint header");
  if (std::memcmp(bytes + o, "KCW1", 4) != 0) return failure("missing camera waypoint header");
  if (len < o + 8) return failure("truncated camera waypoint count");
  const std::uint32_t c = read_u32(bytes + o + 4);
  if (c > MAX_CAMERA_WAYPOINTS) return failure("camera waypoint list is too long");
  if (len < o + 8 + CAMERA_WAYPOINT_RECORD_SIZE * std::uint64_t{c}) {
    return failure("truncated camera waypoint list");
  }
  parsed.camera_waypoints.resize(c);
  for (std::uint32_t i = 0; i < c; ++i) {
    const std::uint8_t* p = bytes + o + 8 + CAMERA_WAYPOINT_RECORD_SIZE * std::size_t{i};
    // The tick fills bytes 0 to 7 and the five floats start at 8, 12, 16, 20 and 24, in the member
    // order of CameraWaypoint.
    parsed.camera_waypoints[i] = {read_u64(p),      read_f32(p + 8),  read_f32(p + 12),
                                  read_f32(p + 16), read_f32(p + 20), read_f32(p + 24)};
  }
  return {std::move(parsed), {}};
}

void resize_control_tracks(std::vector<ControlTrack>& tracks, std::size_t count) { tracks.resize(count); }

Recording make_recording(ParsedRecording parsed, std::size_t vehicle_count) {
  Recording recording;
  recording.control_tracks.reserve(parsed.control_tracks.size());
  for (auto& masks : parsed.control_tracks) {
    recording.control_tracks.push_back(ControlTrack{std::move(masks)});
  }
  resize_control_tracks(recording.control_tracks, vehicle_count);

  auto& waypoints = parsed.camera_waypoints;
  // std::unique only compares neighbours, so equal ticks must be brought together first. Ticks
  // 300, 100, 100 become 100, 100, 300 and then 100, 300.
  std::stable_sort(waypoints.begin(), waypoints.end(),
                   [](const CameraWaypoint& a, const CameraWaypoint& b) { return a.tick < b.tick; });
  // std::unique keeps the first element of each run of equal ticks, which
  // after the stable sort is the first of them in the file.
  waypoints.erase(std::unique(waypoints.begin(), waypoints.end(),
                              [](const CameraWaypoint& a, const CameraWaypoint& b) { return a.tick == b.tick; }),
                  waypoints.end());
  recording.camera_waypoints = std::move(waypoints);
  return recording;
}

}  // namespace kolvark
