// Turning an eye and a target into a camera pose.
#include "levels/viewpoint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/det_math.hpp"

namespace kolvark {

namespace {

// 2^-66: takes any difference of two finite floats (below 2^129) under 2^63,
// so the three squares sum to less than 2^128 and stay finite.
constexpr float FAR_SCALE = 0x1p-66f;

}  // namespace

Viewpoint viewpoint_look_at(Vec3 eye, Vec3 target) {
  Vec3 d = target - eye;
  float q = length_squared(d);
  Viewpoint result;
  if (q < 1e-12f) {
    return result;
  }
  // From about 1.8e19 apart the squared length (or the difference itself)
  // overflows and the angles would come out NaN. Both points are then scaled
  // by a power of two first: exact for everything but values far below the
  // difference, so the direction is unchanged. Ordinary distances never take
  // this path and keep every bit. (Points closer than 1e-6 never have a pose,
  // so the squares never need scaling up.)
  if (!(q <= std::numeric_limits<float>::max())) {
    d = target * FAR_SCALE - eye * FAR_SCALE;
    q = length_squared(d);
  }
  const float l = std::sqrt(q);
  result.present = 1;
  result.camera.x = eye.x;
  result.camera.y = eye.y;
  result.camera.z = eye.z;
  result.camera.pitch = asin_f32(std::clamp(d.z / l, -1.0f, 1.0f));
  // Dividing both arguments by the length leaves the angle but is part of
  // the computation's rounding.
  result.camera.yaw = atan2_f32(-d.x / l, d.y / l);
  return result;
}

}  // namespace kolvark
