#include "physics/rotation.hpp"

#include <cmath>

#include "physics/det_math.hpp"

namespace kolvark {

Vec3 relative_rotation_vector(Quat q2, Quat q3, Quat frame) {
  const float n = quaternion_norm_squared(q3);
  Quat inverse{0.0f, 0.0f, 0.0f, 0.0f};
  // Only a norm at or below 2^-23 has no inverse; a NaN norm divides and
  // carries the NaN through instead of passing for a zero rotation.
  if (!(n <= FLOAT_EPSILON)) inverse = Quat{-q3.x / n, -q3.y / n, -q3.z / n, q3.w / n};
  Quat r = quaternion_product(q2, inverse);
  // q and -q are the same rotation; the positive-w one turns the short way.
  if (r.w < 0.0f) r = Quat{-r.x, -r.y, -r.z, -r.w};
  const Vec3 axis{r.x, r.y, r.z};
  const float s = length(axis);
  float factor = 2.0f;
  if (!(s < 1e-6f)) {
    const float angle = atan2_f32(s, r.w);
    factor = (angle + angle) / s;
  }
  return inverse_rotate_vector(frame, axis * factor);
}

}  // namespace kolvark
