// Camera poses: the free camera of a scene and the optional pose handed to a
// level builder.
//
// Camera convention: the world is z-up; forward = (-sin yaw cos pitch,
// cos yaw cos pitch, sin pitch), right = (cos yaw, sin yaw, 0),
// up = right x forward. Yaw 0 looks along +y, positive yaw turns
// counter-clockwise seen from above, positive pitch looks up.
#pragma once

#include <cstdint>

#include "physics/vec_math.hpp"

namespace kolvark {

struct FlyCamera {
  float x = 0.0f;  // position, world units
  float y = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;  // radians
  float pitch = 0.0f;
  Vec3 velocity{};        // world units per second
  float yaw_rate = 0.0f;  // radians per second
  float pitch_rate = 0.0f;
};

// An optional camera pose for a level builder.
struct Viewpoint {
  std::int32_t present = 0;  // 1 when camera holds a pose
  FlyCamera camera;
};

// The pose at eye looking at target (velocity and rates 0), or one with
// present 0 when the two points (nearly) coincide. Any two finite points
// further apart than 1e-6 give finite angles, however far apart.
Viewpoint viewpoint_look_at(Vec3 eye, Vec3 target);

}  // namespace kolvark
