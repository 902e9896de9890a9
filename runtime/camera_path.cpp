#include "runtime/camera_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/det_math.hpp"
#include "physics/exact_fma.hpp"
#include "physics/exact_fma_dispatch.hpp"
#include "physics/vec_math.hpp"
#include "runtime/fly_camera.hpp"

namespace kolvark {

namespace {

// 1/360 in single precision: the total weight of the window's samples.
constexpr float INVERSE_WINDOW_WEIGHT = 0.0027777778f;

// The interpolation's fused multiply-adds: the correctly rounded helper, or
// the processor's instruction (the same bits) inlined into the window loop.
struct PortableFmaf {
  static float fmaf(float a, float b, float c) { return exact_fmaf(a, b, c); }
};
#if KOLVARK_FMA_DISPATCH
struct HardwareFmaf {
  KOLVARK_ALWAYS_INLINE static float fmaf(float a, float b, float c) {
    const float r = __builtin_fmaf(a, b, c);
    return r == r ? r : std::numeric_limits<float>::quiet_NaN();
  }
};
#endif

struct Pose {
  float x;
  float y;
  float z;
  float yaw;
  float pitch;
};

Pose waypoint_pose(const CameraWaypoint& w) { return {w.x, w.y, w.z, w.yaw, w.pitch}; }

// The last waypoint at or before `at`, for first tick <= at < last tick.
// The window's samples come in increasing order and mostly fall into the
// segment of the sample before, so `hint` is tried first and the bisection
// runs only when a sample has left that segment.
std::size_t segment_start(std::span<const CameraWaypoint> waypoints, std::uint64_t at, std::size_t hint) {
  if (hint + 1 < waypoints.size() && waypoints[hint].tick <= at && at < waypoints[hint + 1].tick) return hint;
  std::size_t lo = 0;
  std::size_t hi = waypoints.size() - 1;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (waypoints[mid].tick <= at) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The piecewise-linear pose at tick s; the ends hold the first and last
// waypoint's pose. `segment` carries the segment found from one sample to
// the next.
template <typename Fma>
KOLVARK_ALWAYS_INLINE Pose pose_at(std::span<const CameraWaypoint> waypoints, std::int64_t s,
                                   std::size_t& segment) {
  const CameraWaypoint& first = waypoints.front();
  const CameraWaypoint& last = waypoints.back();
  if (s < 0 || static_cast<std::uint64_t>(s) <= first.tick) return waypoint_pose(first);
  const std::uint64_t at = static_cast<std::uint64_t>(s);
  if (at >= last.tick) return waypoint_pose(last);

  segment = segment_start(waypoints, at, segment);
  const CameraWaypoint& w0 = waypoints[segment];
  const CameraWaypoint& w1 = waypoints[segment + 1];
  const float f =
      static_cast<float>(s - static_cast<std::int64_t>(w0.tick)) / static_cast<float>(w1.tick - w0.tick);
  const float g = 1.0f - f;
  return {
      Fma::fmaf(w0.x, g, w1.x * f),         Fma::fmaf(w0.y, g, w1.y * f),
      Fma::fmaf(w0.z, g, w1.z * f),         wrap_angle(w1.yaw - w0.yaw) * f + w0.yaw,
      (w1.pitch - w0.pitch) * f + w0.pitch,
  };
}

// Dividing by the length, summed z first: the one order both axes of the
// view matrix are normalised in.
Vec3 normalised(Vec3 v) {
  const float length = std::sqrt(v.z * v.z + (v.y * v.y + v.x * v.x));
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

float wrap_angle(float angle) {
  const float shifted = angle + PI;
  // fmod returns its argument unchanged within [0, one turn): the common
  // case of an angle already within [-pi, pi) needs no division.
  if (shifted >= 0.0f && shifted < FULL_TURN) return shifted - PI;
  float m = std::fmod(shifted, FULL_TURN);
  if (m < 0.0f) m += FULL_TURN;
  return m - PI;
}

namespace {

// The average pose of the 361 ticks centred on `tick`, the two ends at half
// weight, summed in sample order.
template <typename Fma>
KOLVARK_ALWAYS_INLINE CameraPathSample sample_window(std::span<const CameraWaypoint> waypoints,
                                                     std::uint64_t tick) {
  CameraPathSample sample;
  const std::int64_t centre = static_cast<std::int64_t>(tick);
  Pose sum{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float previous_yaw = 0.0f;
  std::size_t segment = 0;
  for (std::int64_t k = -CAMERA_PATH_HALF_WINDOW; k <= CAMERA_PATH_HALF_WINDOW; ++k) {
    Pose pose = pose_at<Fma>(waypoints, centre + k, segment);
    // Each yaw continues from the one before, so the average sees no jump
    // of a whole turn.
    if (k > -CAMERA_PATH_HALF_WINDOW) pose.yaw = wrap_angle(pose.yaw - previous_yaw) + previous_yaw;
    previous_yaw = pose.yaw;
    const float weight = (k == -CAMERA_PATH_HALF_WINDOW || k == CAMERA_PATH_HALF_WINDOW) ? 0.5f : 1.0f;
    sum.x += weight * pose.x;
    sum.y += weight * pose.y;
    sum.z += weight * pose.z;
    sum.yaw += weight * pose.yaw;
    sum.pitch += weight * pose.pitch;
  }
  sample.active = 1;
  sample.tick = tick;
  sample.x = sum.x * INVERSE_WINDOW_WEIGHT;
  sample.y = sum.y * INVERSE_WINDOW_WEIGHT;
  sample.z = sum.z * INVERSE_WINDOW_WEIGHT;
  sample.yaw = remove_whole_turns(sum.yaw * INVERSE_WINDOW_WEIGHT);
  sample.pitch = sum.pitch * INVERSE_WINDOW_WEIGHT;
  return sample;
}

#if KOLVARK_FMA_DISPATCH
KOLVARK_FMA_TARGET CameraPathSample sample_window_hardware(std::span<const CameraWaypoint> waypoints,
                                                           std::uint64_t tick) {
  return sample_window<HardwareFmaf>(waypoints, tick);
}
#endif

}  // namespace

CameraPathSample sample_camera_path(std::span<const CameraWaypoint> waypoints, std::uint64_t tick) {
  if (waypoints.empty()) return CameraPathSample{};
#if KOLVARK_FMA_DISPATCH
  if (hardware_fma_in_use()) return sample_window_hardware(waypoints, tick);
#endif
  return sample_window<PortableFmaf>(waypoints, tick);
}

void apply_camera_path_sample(FlyCamera& camera, const CameraPathSample& sample) {
  if (sample.active == 0) return;
  camera.x = sample.x;
  camera.y = sample.y;
  camera.z = sample.z;
  camera.yaw = remove_whole_turns(sample.yaw);
  camera.pitch = std::clamp(sample.pitch, -PITCH_LIMIT, PITCH_LIMIT);
  camera.velocity = Vec3{};
  camera.yaw_rate = 0.0f;
  camera.pitch_rate = 0.0f;
}

std::array<float, 16> view_matrix_from_camera(const FlyCamera& camera) {
  const float cp = cos_f32(camera.pitch);
  const float sp = sin_f32(camera.pitch);
  const float cy = cos_f32(camera.yaw);
  const float sy = sin_f32(camera.yaw);
  const Vec3 eye{camera.x, camera.y, camera.z};
  const Vec3 target = eye + Vec3{-sy * cp, cy * cp, sp};
  const Vec3 f = normalised(target - eye);
  const Vec3 up{sy * sp, -cy * sp, cp};
  const Vec3 s = normalised(cross(f, up));
  const Vec3 v = cross(s, f);
  return {
      s.x,
      v.x,
      -f.x,
      0.0f,
      s.y,
      v.y,
      -f.y,
      0.0f,
      s.z,
      v.z,
      -f.z,
      0.0f,
      -(s.z * eye.z + (s.y * eye.y + s.x * eye.x)),
      -(v.z * eye.z + (v.y * eye.y + v.x * eye.x)),
      f.z * eye.z + (f.y * eye.y + f.x * eye.x),
      1.0f,
  };
}

}  // namespace kolvark
