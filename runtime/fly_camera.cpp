// The fly camera's integration and the pause state of one tick.
#include "runtime/fly_camera.hpp"

#include <cmath>

#include "physics/det_math.hpp"
#include "physics/solver.hpp"

namespace kolvark {

std::uint64_t update_camera_and_step_count(PartScene& scene, const ControlInput& input,
                                           const StepControl& control) {
  FlyCamera& camera = scene.camera;
  const float dt = FIXED_STEP_SECONDS;

  // Axes of the pose before this tick moves it.
  const float cp = cos_f32(camera.pitch);
  const float sp = sin_f32(camera.pitch);
  const float cy = cos_f32(camera.yaw);
  const float sy = sin_f32(camera.yaw);

  const float speed = input.boost != 0 ? FLY_BOOST_SPEED : FLY_SPEED;
  const float f = input.camera_forward * speed;
  const float r = input.camera_right * speed;
  const float u = input.camera_up * speed;

  // f * forward + r * right + u * up with forward = (-sy cp, cy cp, sp),
  // right = (cy, sy, 0), up = (sy sp, -cy sp, cp), in this grouping. The
  // 0 * r term stays: it carries a sign or a NaN of r.
  const Vec3 acceleration{
      sy * sp * u + (cy * r - cp * sy * f),
      sy * r + cp * cy * f - sp * cy * u,
      cp * u + (0.0f * r + sp * f),
  };
  camera.velocity = (acceleration * dt + camera.velocity) * FLY_VELOCITY_DAMPING;
  camera.x += camera.velocity.x * dt;
  camera.y += camera.velocity.y * dt;
  camera.z += camera.velocity.z * dt;

  camera.pitch_rate = (input.camera_pitch * FLY_TURN_ACCELERATION * dt + camera.pitch_rate) * FLY_TURN_DAMPING;
  camera.yaw_rate = (FLY_TURN_ACCELERATION * input.camera_yaw * dt + camera.yaw_rate) * FLY_TURN_DAMPING;

  camera.yaw += camera.yaw_rate * dt;
  camera.yaw = remove_whole_turns(camera.yaw);

  camera.pitch += camera.pitch_rate * dt;
  if (std::fabs(camera.pitch) > PITCH_LIMIT) {
    camera.pitch_rate = 0.0f;
    camera.pitch = camera.pitch > 0.0f ? PITCH_LIMIT : -PITCH_LIMIT;
  }

  if (control.pause_toggles > 0) scene.paused = scene.paused != 0 ? 0 : 1;
  if (scene.paused != 0) return control.single_steps > 0 ? 1 : 0;
  return control.fast_forward != 0 ? FAST_FORWARD_STEPS : 1;
}

}  // namespace kolvark
