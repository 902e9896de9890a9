// Turning an eye and a target into a camera pose.
#include "levels/viewpoint.hpp"

#include <algorithm>
#include <cmath>

#include "physics/det_math.hpp"

namespace kolvark {

Viewpoint viewpoint_look_at(Vec3 eye, Vec3 target) {
  const Vec3 d = target - eye;
  const float q = length_squared(d);
  Viewpoint result;
  if (q < 1e-12f) {
    return result;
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
