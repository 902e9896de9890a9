/*
 * Draws orthonormal light frames from one fixed-seed random stream, and projects a body's bounding
 * sphere onto a frame's U and V axes to get its light-space box.
 */
#include "physics/light_frames.hpp"

#include <cmath>

#include "physics/det_math.hpp"
#include "physics/rigid_body.hpp"
#include "physics/rng.hpp"

namespace kolvark {

LightFrames make_light_frames() {
  SubtractiveRng rng(LIGHT_FRAME_SEED);
  LightFrames frames{};
  for (std::size_t i = 0; i < LIGHT_COUNT; ++i) {
    // The draw order is part of the result: an extra or swapped draw changes this frame and the
    // later ones.
    const float u1 = rng.next_unit();
    const float u2 = rng.next_unit();
    const float z = u1 * 0.95f + 0.05f;
    const float phi = u2 * FULL_TURN;
    const float s = std::sqrt(1.0f - z * z);
    const Vec3 direction{cos_f32(phi) * s, sin_f32(phi) * s, z};
    // Any axis far from the direction serves as the reference for U.
    const Vec3 reference = std::fabs(z) < 0.9f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Vec3 u_unnormalised = cross(reference, direction);
    // The divisor stays well above zero: z = 0.8 gives length 0.6, and from 0.9 up the Y reference
    // gives at least 0.9.
    const Vec3 u_axis = u_unnormalised / length(u_unnormalised);
    frames.directions[i] = direction;
    frames.u_axes[i] = u_axis;
    frames.v_axes[i] = cross(direction, u_axis);
  }
  return frames;
}

LightSpaceBox light_space_box(const RigidBody& body, const LightFrame& frame) {
  const float r = body.bounding_radius;
  const float u = dot(frame.u_axis, body.position);
  const float v = dot(frame.v_axis, body.position);
  // Unit axes let r apply unscaled: u = 2, r = 0.5 spans 1.5 to 2.5.
  return {{u - r, v - r, 0.0f}, {r + u, v + r, 1.0f}};
}

}  // namespace kolvark
