// Replays a demo part's recording on its level over the part's played
// window and keeps, tick by tick, what the choreography is judged by: each
// vehicle's chassis and working tool, and the camera path's eye and view.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "levels/scene.hpp"
#include "levels/terrain.hpp"
#include "render/frame_passes.hpp"
#include "runtime/camera_path.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/recording.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark::test {

inline std::array<float, 4> transform_point(const Matrix4& m, Vec3 p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
  return out;
}

// Angle of the rotation that takes orientation a to orientation b.
inline float relative_angle(Quat a, Quat b) {
  const Quat r = quaternion_product(conjugate(a), b);
  const float w = std::fmin(1.0f, std::fabs(r.w));
  return 2.0f * std::acos(w);
}

// The body that carries a vehicle: the rear half of an articulated loader,
// else the carrier of its first driven wheel.
inline std::uint64_t chassis_body(const World& world, const VehicleHandle& vehicle) {
  if (vehicle.steering_joint) return world.joints[*vehicle.steering_joint].body_a;
  return world.joints[vehicle.driven_wheels.front().joint].body_a;
}

struct VehicleTick {
  Vec3 chassis{};
  float up_z = 0.0f;        // z of the chassis's up vector
  float tool_angle = 0.0f;  // bucket or bed hinge angle; 0 without either
};

struct CameraTick {
  Vec3 eye{};
  Matrix4 view_projection{};  // the renderer's projection at 16:9 times the view
};

struct PartReplay {
  std::uint64_t start_tick = 0;
  std::vector<bool> driven;                     // per vehicle: its track holds a non-zero mask
  std::vector<std::vector<VehicleTick>> ticks;  // [tick of the window][vehicle]
  std::vector<CameraTick> camera;               // [tick of the window]
};

inline float hinge_angle(const World& world, const std::vector<std::uint64_t>& joints) {
  if (joints.empty()) return 0.0f;
  const Joint& joint = world.joints[joints.front()];
  return relative_angle(world.bodies[joint.body_a].orientation, world.bodies[joint.body_b].orientation);
}

// Builds the part's level, runs its recording to the part's start and then
// through the window, sampling every tick from the start to the end; nothing
// when the recording does not parse.
inline PartReplay replay_part(const PartSource& source) {
  PartReplay replay;
  RecordingParseResult parsed = parse_recording(source.source.data(), source.source.size());
  if (!parsed.recording) return replay;
  PartScene scene;
  LEVEL_BUILDERS[parsed.recording->level](scene, Viewpoint{});
  const Recording recording = make_recording(std::move(*parsed.recording), scene.vehicles.size());

  replay.start_tick = seconds_to_ticks(source.start_seconds);
  const std::uint64_t end_tick = replay.start_tick + seconds_to_ticks(source.duration_seconds);
  for (const ControlTrack& track : recording.control_tracks) {
    bool any = false;
    for (const std::uint16_t mask : track.masks) any = any || mask != 0;
    replay.driven.push_back(any);
  }
  const ControlInput no_input{};
  const StepControl no_control{};
  while (scene.tick < replay.start_tick) run_tick_batch(scene, no_input, recording, no_control);
  const Matrix4 projection = projection_matrix(16.0f / 9.0f);
  for (;;) {
    std::vector<VehicleTick> vehicles;
    for (const VehicleHandle& handle : scene.vehicles) {
      const RigidBody& chassis = scene.world.bodies[chassis_body(scene.world, handle)];
      VehicleTick tick;
      tick.chassis = chassis.position;
      tick.up_z = rotate_vector(chassis.orientation, {0.0f, 0.0f, 1.0f}).z;
      tick.tool_angle = handle.bucket_joints.empty() ? hinge_angle(scene.world, handle.bed_joints)
                                                     : hinge_angle(scene.world, handle.bucket_joints);
      vehicles.push_back(tick);
    }
    replay.ticks.push_back(std::move(vehicles));
    FlyCamera camera = scene.camera;
    apply_camera_path_sample(camera, sample_camera_path(recording.camera_waypoints, scene.tick));
    replay.camera.push_back(
        {{camera.x, camera.y, camera.z}, multiply(projection, view_matrix_from_camera(camera))});
    if (scene.tick >= end_tick) break;
    run_tick_batch(scene, no_input, recording, no_control);
  }
  return replay;
}

// Terrain height under a point, from the heightfield the terrain is built of.
inline float terrain_height(float x, float y) {
  static const Heightfield field = generate_heightfield(TERRAIN_CELLS, TERRAIN_SIZE);
  return sample_height(field.heights, field.cell_count, field.size, x, y);
}

// Whether the camera frames the point: inside the view and 3 to 60 units
// from the eye.
inline bool frames(const CameraTick& camera, Vec3 point) {
  const std::array<float, 4> clip = transform_point(camera.view_projection, point);
  const float distance = std::sqrt(length_squared(point - camera.eye));
  return clip[3] > 0.0f && std::fabs(clip[0]) <= clip[3] && std::fabs(clip[1]) <= clip[3] && distance >= 3.0f &&
         distance <= 60.0f;
}

}  // namespace kolvark::test
