// Checking a recording source against its part's shape, and writing its bytes
// in the layout that parse_recording reads.
#include <bit>
#include <string>

#include "levels/viewpoint.hpp"
#include "runtime/recordings/recording_source.hpp"

namespace kolvark::recordings {

namespace {

// The bits a demo recording may use: drive, brake, steering, boom and tilt.
constexpr std::uint16_t ALLOWED_MASK_BITS = 0x01fd;

// Appends values to `out` in little-endian order, whatever the host's byte order: each wider write
// splits into two halves, low half first, down to single bytes. u32(0x01020304) appends 04 03 02
// 01. It holds only a reference, so the vector must outlive it.
struct ByteWriter {
  std::vector<std::uint8_t>& out;

  // The array type admits just four-character literals; the fifth element is the terminating zero,
  // which is not written.
  void text(const char (&four)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(four[i]));
  }
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  // Stores the exact bit pattern, which read_f32 turns back into the same float.
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
};

std::string fail(std::size_t part, const std::string& what) {
  return "part " + std::to_string(part) + ": " + what;
}

// Must follow the layout of encode_recording, which reserves this many bytes. For tracks of 860
// and 348 masks and 5 waypoints: 7 + 1724 + 700 + 148 = 2579.
std::size_t encoded_size(const RecordingSource& source) {
  std::size_t size = RECORDING_HEADER_SIZE;
  for (const TrackSource& track : source.tracks) size += 4 + 2 * static_cast<std::size_t>(track_length(track));
  if (!source.waypoints.empty()) size += 8 + CAMERA_WAYPOINT_RECORD_SIZE * source.waypoints.size();
  return size;
}

}  // namespace

// Summed in 64 bits, so that a long list of 32-bit tick counts does not wrap before it is compared
// with the shape.
std::uint64_t track_length(const TrackSource& track) {
  std::uint64_t length = 0;
  for (const Segment& segment : track.segments) length += segment.ticks;
  return length;
}

// Takes the camera without looking at `present`; check_recording_source tests that flag
// beforehand.
CameraWaypoint waypoint_pose(const WaypointSource& waypoint) {
  const FlyCamera camera = viewpoint_look_at(waypoint.eye, waypoint.target).camera;
  return {waypoint.tick, camera.x, camera.y, camera.z, camera.yaw, camera.pitch};
}

std::optional<std::string> check_recording_source(std::size_t part, const RecordingSource& source,
                                                  const RecordingShape& shape) {
  if (source.level != shape.level) {
    return fail(part, "level is " + std::to_string(source.level) + ", expected " + std::to_string(shape.level));
  }
  // The loop below indexes shape.track_masks by track, so the two counts must agree before it
  // starts.
  if (source.tracks.size() != shape.track_masks.size()) {
    return fail(part, "has " + std::to_string(source.tracks.size()) + " tracks, expected " +
                          std::to_string(shape.track_masks.size()));
  }
  for (std::size_t t = 0; t < source.tracks.size(); ++t) {
    const std::string track = "track " + std::to_string(t);
    const std::uint64_t length = track_length(source.tracks[t]);
    if (length != shape.track_masks[t]) {
      return fail(part, track + " has " + std::to_string(length) + " masks, expected " +
                            std::to_string(shape.track_masks[t]));
    }
    for (const Segment& segment : source.tracks[t].segments) {
      // Keeps just the bits outside the allowed set: REVERSE (2) is not in 0x01fd, so it is
      // reported as mask bits 2.
      if ((segment.mask & ~ALLOWED_MASK_BITS) != 0) {
        return fail(part, track + " uses mask bits " + std::to_string(segment.mask & ~ALLOWED_MASK_BITS) +
                              " outside drive, brake, steering, boom and tilt");
      }
    }
  }
  const std::vector<WaypointSource>& waypoints = source.waypoints;
  if (waypoints.size() != shape.waypoints) {
    return fail(part, "has " + std::to_string(waypoints.size()) + " waypoints, expected " +
                          std::to_string(shape.waypoints));
  }
  // front() and back() need at least one element; with no waypoints the shape's two ticks are not
  // compared.
  if (!waypoints.empty()) {
    if (waypoints.front().tick != shape.first_waypoint_tick) {
      return fail(part, "first waypoint tick is " + std::to_string(waypoints.front().tick) + ", expected " +
                            std::to_string(shape.first_waypoint_tick));
    }
    if (waypoints.back().tick != shape.last_waypoint_tick) {
      return fail(part, "last waypoint tick is " + std::to_string(waypoints.back().tick) + ", expected " +
                            std::to_string(shape.last_waypoint_tick));
    }
  }
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    const std::string waypoint = "waypoint " + std::to_string(i);
    // Equal ticks are refused as well as falling ones, so make_recording has nothing to reorder or
    // drop in a recording that passed.
    if (i > 0 && waypoints[i].tick <= waypoints[i - 1].tick) {
      return fail(part,
                  waypoint + " tick " + std::to_string(waypoints[i].tick) + " does not follow the tick before it");
    }
    if (viewpoint_look_at(waypoints[i].eye, waypoints[i].target).present != 1) {
      return fail(part, waypoint + " looks from its target");
    }
  }
  // By now the track lengths and waypoint count equal the shape's, so a difference here means that
  // the shape's byte count disagrees with its other fields or with the layout.
  const std::size_t bytes = encoded_size(source);
  if (bytes != shape.bytes) {
    return fail(part, "is " + std::to_string(bytes) + " bytes, expected " + std::to_string(shape.bytes));
  }
  return std::nullopt;
}

// The track count is stored in 16 bits and each track length in 32, so the source must fit those
// widths.
std::vector<std::uint8_t> encode_recording(const RecordingSource& source) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(encoded_size(source));
  ByteWriter out{bytes};
  out.text("KLC1");
  out.u8(source.level);
  out.u16(static_cast<std::uint16_t>(source.tracks.size()));
  for (const TrackSource& track : source.tracks) {
    out.u32(static_cast<std::uint32_t>(track_length(track)));
    for (const Segment& segment : track.segments) {
      // Segments are written out tick by tick: {30, BRAKE} becomes 30 copies of the mask 4, which
      // is 60 bytes.
      for (std::uint32_t k = 0; k < segment.ticks; ++k) out.u16(segment.mask);
    }
  }
  // Without waypoints the section is left out altogether, matching encoded_size, and the parser
  // accepts the end of the data here.
  if (source.waypoints.empty()) return bytes;
  out.text("KCW1");
  out.u32(static_cast<std::uint32_t>(source.waypoints.size()));
  for (const WaypointSource& waypoint : source.waypoints) {
    const CameraWaypoint pose = waypoint_pose(waypoint);
    // Tick, position, yaw, pitch: 8 + 5 * 4 = 28 bytes, in the order in which parse_recording
    // reads them.
    out.u64(pose.tick);
    out.f32(pose.x);
    out.f32(pose.y);
    out.f32(pose.z);
    out.f32(pose.yaw);
    out.f32(pose.pitch);
  }
  return bytes;
}

}  // namespace kolvark::recordings
