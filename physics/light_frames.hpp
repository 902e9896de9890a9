// The four light frames: each light's unit direction (towards the light) and
// the two axes of its light space. The world's shadow geometry and the
// renderer both derive them from the same fixed seed, so they always agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "physics/vec_math.hpp"

namespace kolvark {

struct RigidBody;

inline constexpr std::size_t LIGHT_COUNT = 4;
inline constexpr std::int32_t LIGHT_FRAME_SEED = 24301;

// One light: direction, U axis and V axis, orthonormal with U x V = direction.
// A world point w has light-space coordinates u = U . w, v = V . w and depth
// direction . w.
struct LightFrame {
  Vec3 direction;
  Vec3 u_axis;
  Vec3 v_axis;
};

// The four frames as three arrays of four vectors (36 floats, in this order).
struct LightFrames {
  std::array<Vec3, LIGHT_COUNT> directions;
  std::array<Vec3, LIGHT_COUNT> u_axes;
  std::array<Vec3, LIGHT_COUNT> v_axes;

  LightFrame frame(std::size_t light) const { return {directions[light], u_axes[light], v_axes[light]}; }
};

static_assert(sizeof(LightFrames) == 36 * sizeof(float), "light frames are 36 packed floats");

// The four frames drawn from LIGHT_FRAME_SEED; every light points upwards
// (direction z between 0.05 and 1).
LightFrames make_light_frames();

// A body's box in a light's space: its bounding sphere projected on U and V.
// The third axis spans [0, 1] for every body, so only u and v separate boxes.
struct LightSpaceBox {
  Vec3 min;
  Vec3 max;
};
LightSpaceBox light_space_box(const RigidBody& body, const LightFrame& frame);

}  // namespace kolvark
