#include "levels/vehicle_control.hpp"

#include <algorithm>
#include <cmath>

#include "physics/det_math.hpp"

namespace kolvark {
namespace {

// Share of the gap to the commanded steering angle closed each step.
constexpr float STEER_SMOOTHING = 0.01f;
// Servo target change per step at full raise input (boom and bed, radians)
// and at full tilt input (bucket).
constexpr float RAISE_RATE = 0.01f;
constexpr float TILT_RATE = 0.012f;
// Servo target ranges, radians.
constexpr float BOOM_TARGET_MIN = -0.45f;
constexpr float BOOM_TARGET_MAX = 1.4f;
constexpr float BUCKET_TARGET_LIMIT = 0.55f;  // symmetric about 0
constexpr float BED_TARGET_MIN = 0.0f;
constexpr float BED_TARGET_MAX = 1.15f;
// Forward speed (units per second) beyond which the vehicle counts as moving
// for the brake and reverse decisions.
constexpr float MOVING_SPEED = 0.3f;
// Brake limit of each driven wheel joint at full braking.
constexpr float BRAKE_LIMIT = 0.02f;
// Drive impulse per unit of spin short of the vehicle's top wheel spin.
constexpr float DRIVE_GAIN = 0.00039999999f;
// Below these the steering counts as straight and the turning centre as at
// the wheel (no Ackermann angle).
constexpr float STRAIGHT_TANGENT = 1e-6f;
constexpr float CENTRE_AT_WHEEL = 1e-6f;
// A wheel axis shorter than this (squared) gives no spin reading.
constexpr float DEGENERATE_AXIS_SQUARED = 1e-12f;

// Forward speed: the wheels' mean velocity along their carrier's local -y
// (the working end of every vehicle).
float forward_speed(const World& world, const VehicleHandle& handle) {
  const std::uint64_t joint_count = world.joints.size();
  const std::uint64_t body_count = world.bodies.size();
  float sum = 0.0f;
  std::uint64_t counted = 0;
  for (const DrivenWheel& wheel : handle.driven_wheels) {
    if (wheel.joint >= joint_count || wheel.wheel_body >= body_count) continue;
    const Joint& joint = world.joints[wheel.joint];
    if (joint.body_a >= body_count) continue;
    const Vec3 forward = rotate_vector(world.bodies[joint.body_a].orientation, {0.0f, -1.0f, 0.0f});
    sum = sum + dot(world.bodies[wheel.wheel_body].linear_velocity, forward);
    ++counted;
  }
  return counted > 0 ? sum / static_cast<float>(counted) : 0.0f;
}

void set_servos(World& world, const std::vector<std::uint64_t>& joints, float target) {
  for (const std::uint64_t j : joints) {
    if (j >= world.joints.size()) continue;
    world.joints[j].servo_enabled = 1;
    world.joints[j].servo_target = target;
  }
}

void control_vehicle(World& world, VehicleHandle& h, const ControlInput& c) {
  h.steer_angle = ((-c.steer * h.max_steer_angle) - h.steer_angle) * STEER_SMOOTHING + h.steer_angle;

  const float r = c.raise * RAISE_RATE;
  h.boom_target = std::fmin(BOOM_TARGET_MAX, std::fmax(BOOM_TARGET_MIN, h.boom_target + r));
  set_servos(world, h.boom_joints, h.boom_target);
  h.bucket_target =
      std::fmin(BUCKET_TARGET_LIMIT, std::fmax(-BUCKET_TARGET_LIMIT, c.tilt * TILT_RATE + h.bucket_target));
  set_servos(world, h.bucket_joints, h.bucket_target);
  h.bed_target = std::fmin(BED_TARGET_MAX, std::fmax(BED_TARGET_MIN, r + h.bed_target));
  set_servos(world, h.bed_joints, h.bed_target);

  // Driving against the motion or braking with it brakes; braking at rest
  // reverses; any braking cancels drive and reverse for this step.
  const float speed = forward_speed(world, h);
  const float d = c.drive;
  float rv = c.reverse;
  const float b = c.brake;
  const bool against = d > 0.0f && speed < -MOVING_SPEED;
  float hold = against ? d : 0.0f;
  if (b > 0.0f) {
    if (speed > MOVING_SPEED) {
      hold = std::fmax(hold, b);
    } else {
      rv = rv + b;
    }
  }
  const float f = ((hold > 0.0f || against) ? 0.0f : d) - (hold > 0.0f ? 0.0f : rv);
  const float brake = std::fmin(1.0f, hold) * BRAKE_LIMIT;

  const float t = tan_f32(h.steer_angle);
  for (const DrivenWheel& wheel : h.driven_wheels) {
    if (wheel.joint >= world.joints.size()) continue;
    Joint& joint = world.joints[wheel.joint];
    const RigidBody& a = world.bodies.at(joint.body_a);
    const RigidBody& b_body = world.bodies.at(joint.body_b);

    // Ackermann: the steered wheel aims its rolling plane at the turning
    // centre on the carrier's local x axis.
    float co = 1.0f;
    float si = 0.0f;
    if (std::fabs(t) > STRAIGHT_TANGENT && wheel.steer_wheelbase > 0.0f) {
      const float lateral = inverse_rotate_vector(a.orientation, b_body.position - a.position).x;
      const float offset = (wheel.steer_wheelbase / t) - lateral;
      const float angle = std::fabs(offset) <= CENTRE_AT_WHEEL
                              ? 0.0f
                              : std::copysign(1.0f, offset) * atan_f32(wheel.steer_wheelbase / std::fabs(offset));
      co = cos_f32(angle);
      si = sin_f32(angle);
    }

    const Vec3 axis = rotate_vector(a.orientation, {co, si, 0.0f});
    const float axis_length_squared = length_squared(axis);
    float spin = 0.0f;
    if (axis_length_squared > DEGENERATE_AXIS_SQUARED) {
      spin = dot(axis / std::sqrt(axis_length_squared), b_body.angular_velocity - a.angular_velocity);
    }
    float impulse = 0.0f;
    if (f > 0.0f) {
      impulse = std::fmax((h.max_wheel_spin - spin) * DRIVE_GAIN, 0.0f) * f;
    } else if (f < 0.0f) {
      impulse = std::fmin((-h.max_wheel_spin - spin) * DRIVE_GAIN, 0.0f) * -f;
    }
    joint.drive_impulse = impulse;
    joint.brake_limit = brake;
    joint.wheel_axis = {co, si, 0.0f};
  }

  if (h.steering_joint && *h.steering_joint < world.joints.size()) {
    Joint& steering = world.joints[*h.steering_joint];
    steering.servo_enabled = 1;
    steering.servo_target = -h.steer_angle;
  }
}

}  // namespace

void apply_vehicle_controls(PartScene& scene, std::span<const ControlInput> inputs) {
  const std::size_t n = std::min(scene.vehicles.size(), inputs.size());
  for (std::size_t i = 0; i < n; ++i) control_vehicle(scene.world, scene.vehicles[i], inputs[i]);
}

}  // namespace kolvark
