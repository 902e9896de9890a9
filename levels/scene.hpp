// The scene record that levels are built into and the loops run: the world
// with its vehicles, camera, step counter and pause flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "levels/viewpoint.hpp"
#include "physics/debug_draw.hpp"
#include "physics/world.hpp"

namespace kolvark {

// A wheel that vehicle control drives and brakes.
struct DrivenWheel {
  std::uint64_t joint = 0;       // the wheel joint
  std::uint64_t wheel_body = 0;  // the wheel body
  float steer_wheelbase = 0.0f;  // > 0: steered by Ackermann geometry with this wheelbase; 0: not steered
};

// A built vehicle's joints and the state of its control.
struct VehicleHandle {
  std::optional<std::uint64_t> steering_joint;  // articulated steering hinge
  std::vector<DrivenWheel> driven_wheels;
  std::vector<std::uint64_t> boom_joints;
  std::vector<std::uint64_t> bucket_joints;
  std::vector<std::uint64_t> bed_joints;
  float max_wheel_spin = 0.0f;  // radians per second
  float steer_angle = 0.0f;     // smoothed, state of vehicle control
  float max_steer_angle = 0.0f;
  float boom_target = 0.0f;
  float bucket_target = 0.0f;
  float bed_target = 0.0f;
};

// One step's control values for one vehicle, plus the fly-camera axes.
struct ControlInput {
  float camera_forward = 0.0f;
  float camera_right = 0.0f;
  float camera_up = 0.0f;
  float camera_yaw = 0.0f;
  float camera_pitch = 0.0f;
  float drive = 0.0f;
  float reverse = 0.0f;
  float brake = 0.0f;
  float steer = 0.0f;
  float raise = 0.0f;
  float tilt = 0.0f;
  std::uint8_t boost = 0;
};

// Everything that runs one level. Copies are deep and share nothing with
// their source (the debug pass's GL objects stay with the original).
struct PartScene {
  World world;
  DebugDraw debug_draw;
  std::vector<VehicleHandle> vehicles;  // ControlInput i drives vehicle i
  FlyCamera camera;
  std::uint64_t tick = 0;  // fixed steps since the scene was built
  std::uint8_t paused = 0;
};

// Builds one level into the scene: the camera comes from the viewpoint when
// it has a pose, else the level's own default; tick and paused stay 0.
using LevelBuilder = void (*)(PartScene& scene, const Viewpoint& viewpoint);

inline constexpr std::size_t LEVEL_COUNT = 9;

// The nine level builders, indexed by level number. Callers check the level
// number against LEVEL_COUNT first.
extern const std::array<LevelBuilder, LEVEL_COUNT> LEVEL_BUILDERS;

// Releases everything the scene holds (no GL calls: the debug pass's GL
// objects are released apart) and leaves it empty.
void drop_part_scene(PartScene& scene);

}  // namespace kolvark
