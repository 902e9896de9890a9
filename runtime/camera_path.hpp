// The camera of a demo part: a smooth glide along the recording's camera
// waypoints, and the view matrix the renderer receives every frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "levels/viewpoint.hpp"
#include "runtime/recording.hpp"

namespace kolvark {

// The pose is averaged over the ticks from tick - 180 to tick + 180.
inline constexpr std::int64_t CAMERA_PATH_HALF_WINDOW = 180;

// A pose on the path; the other fields are unset while `active` is 0 (the
// recording has no waypoints and the fly camera keeps control).
struct CameraPathSample {
  std::uint8_t active = 0;
  std::uint64_t tick = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;  // within [-pi, pi]
  float pitch = 0.0f;
};

// The angle brought into [-pi, pi).
float wrap_angle(float angle);

// The path's pose at `tick` from waypoints sorted by tick with unique ticks:
// the piecewise-linear pose (yaw along the shorter arc) averaged over 361
// ticks centred on `tick`, the two ends at half weight.
CameraPathSample sample_camera_path(std::span<const CameraWaypoint> waypoints, std::uint64_t tick);

// Puts an active sample's pose on the camera (pitch within the fly camera's
// limit) and stops the camera's motion; an inactive sample changes nothing.
void apply_camera_path_sample(FlyCamera& camera, const CameraPathSample& sample);

// The right-handed look-at matrix of the camera, column-major: the camera
// looks down its local -z axis, with its right as x and its up as y.
std::array<float, 16> view_matrix_from_camera(const FlyCamera& camera);

}  // namespace kolvark
