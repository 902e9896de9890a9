// Joints between two bodies: the record, the builders' joint spec, and the
// per-step preparation and per-pass solve of each kind.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "physics/lanes.hpp"
#include "physics/rigid_body.hpp"
#include "physics/solver_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

// Height at which broken bodies and disabled joints are parked.
inline constexpr float PARKED_Z = -10000.0f;

// Fixed joint tuning (the solver's over-relaxation, SOLVER_RELAXATION, sits in
// solver.hpp). An error rate (1/s) is the velocity a row asks for per unit of
// position or angle error; a softness is the share of the velocity its own
// accumulated impulse produces that a row counts as error (0: rigid).
//
// Gains every joint starts with; a weld takes its linear ones from its spec.
inline constexpr float JOINT_LINEAR_SOFTNESS = 0.01f;
inline constexpr float JOINT_LINEAR_ERROR_RATE = 8.0f;
// Accumulated impulse caps of a weld: these factors times the pair's reduced
// mass (linear) or reduced inertia (angular), see impulse_cap.
inline constexpr float JOINT_LINEAR_CAP_FACTOR = 80.0f;
inline constexpr float JOINT_ANGULAR_CAP_FACTOR = 30.0f;
// A weld whose anchors are further apart than this (metres) when a step
// starts breaks for good.
inline constexpr float JOINT_BREAK_DISTANCE = 0.1f;
// Angular cap of Wheel and Hinge joints: one no impulse reaches. Being
// non-zero, it also makes the warm start apply their angular impulse.
inline constexpr float UNCAPPED_ANGULAR_LIMIT = 1e30f;
// The point rows of a Ball joint: softness and position error rate.
inline constexpr float BALL_LINEAR_SOFTNESS = 0.01f;
inline constexpr float BALL_LINEAR_ERROR_RATE = 50.0f;
// The rigid rows of a Hinge: anchors together, and the two angles across its
// axis back to the rest rotation.
inline constexpr float HINGE_LINEAR_ERROR_RATE = 50.0f;
inline constexpr float HINGE_ANGULAR_ERROR_RATE = 40.0f;
// A Wheel's distance and fore-aft rows hold its carrier to the rest length
// and place; the alignment rows turn its spin axis toward the carrier's.
inline constexpr float WHEEL_LINEAR_ERROR_RATE = 50.0f;
inline constexpr float WHEEL_ALIGNMENT_ERROR_RATE = 40.0f;

enum class JointKind : std::uint8_t {
  Spec = 0,   // soft weld made from a JointSpec
  Ball = 1,   // point joint with cone-limit rows
  Wheel = 2,  // wheel on a sprung carrier, with drive and brake
  Hinge = 3,  // point joint turning about one axis, with servo, drive and brake
};

// One cone-limit row of a Ball joint: keeps the angle between axis_a (A's
// frame) and axis_b (B's frame) below asin(max_sine).
struct JointAngularRow {
  std::int32_t active = 0;  // written each step
  Vec3 world_axis{};        // written each step
  Vec3 axis_a{};
  Vec3 axis_b{};
  float max_sine = 0.0f;
  Vec3 impulse{};  // accumulated
};

// A Wheel's or Hinge's per-step vectors and matrices as its passes read
// them, in SSE registers; the products below are taken once per step.
struct JointLanes {
  LeverLanes lever_a;          // Wheel: anchor_lever_a; Hinge: point_lever_a
  LeverLanes lever_b;          // Wheel: anchor_lever_b; Hinge: point_lever_b
  LeverLanes forward_lever_a;  // Wheel
  Lanes wheel_direction;       // Wheel
  Lanes forward_axis;          // Wheel
  Lanes forward_spin_lever;    // Wheel: anchor_offset x forward_axis
  Lanes wheel_axis;            // Wheel: wheel_axis_world
  Lanes alignment_target;      // Wheel: (wheel_body_axis x wheel_axis_world) * WHEEL_ALIGNMENT_ERROR_RATE
  Lanes joint_axis;
  Lanes linear_bias;  // Hinge
  Lanes angular_bias;
  MatLanes projector;  // Hinge
  MatLanes inverse_block;
  MatLanes coupling;
  MatLanes inverse_point;
};

// Quantities the preparation computes once per step and the passes read.
// Rewritten by every preparation; zero when a joint is made.
struct JointWorkingData {
  std::uint8_t axis_valid = 0;
  Vec3 joint_axis{};
  Vec3 anchor_b_world{};
  Vec3 anchor_offset{};  // B's world anchor minus A's
  Vec3 anchor_lever_a{};
  Vec3 anchor_lever_b{};
  Vec3 point_lever_a{};  // world_anchor minus A's position
  Vec3 point_lever_b{};
  float angular_mass = 0.0f;  // sum of the inverse inertias
  float inverse_angular_mass = 0.0f;
  Mat3 point_matrix{};
  Mat3 inverse_point_matrix{};
  Mat3 coupling{};
  Mat3 inverse_block_matrix{};
  Mat3 hinge_projector{};
  Vec3 linear_bias{};
  Vec3 angular_bias{};
  float wheel_distance = 0.0f;
  Vec3 wheel_direction{};
  float wheel_distance_mass = 0.0f;
  Vec3 forward_axis{};
  float forward_offset = 0.0f;
  float forward_mass = 0.0f;
  Vec3 forward_lever_a{};  // B's world anchor minus A's position
  Vec3 wheel_axis_world{};
  Vec3 wheel_body_axis{};
  JointLanes lanes{};  // Wheel and Hinge
};

struct Joint {
  std::vector<JointAngularRow> angular_rows;  // Ball only
  std::int32_t servo_enabled = 0;
  float servo_target = 0.0f;
  std::uint64_t body_a = 0;
  std::uint64_t body_b = 0;
  JointWorkingData work;
  Vec3 local_anchor_a{};
  Vec3 local_anchor_b{};
  float wheel_rest_length = 0.0f;
  float suspension_rest = 0.0f;
  float suspension_offset = 0.0f;
  Vec3 hinge_axis{};  // A's frame
  Vec3 wheel_axis{};  // A's frame; steering rewrites it
  Vec3 world_anchor{};
  Vec3 position_error{};
  Vec3 angular_error{};
  Vec3 reference_rotation{};
  Vec3 linear_impulse{};
  Vec3 angular_impulse{};
  float linear_limit = 0.0f;
  float angular_limit = 0.0f;
  float angular_softness = 0.0f;
  float angular_error_rate = 0.0f;
  float linear_softness = 0.0f;
  float linear_error_rate = 0.0f;
  float linear_cap_factor = 0.0f;
  float angular_cap_factor = 0.0f;
  float drive_impulse = 0.0f;
  float brake_limit = 0.0f;
  float brake_impulse = 0.0f;
  float plastic_limit = 0.0f;
  float display_radius = 0.0f;
  std::uint8_t warm_start = 0;
  std::uint8_t enabled = 0;
  JointKind kind = JointKind::Spec;

  // Where the renderer draws the joint: (0, 0, PARKED_Z) when disabled; a
  // Wheel's anchor on A; otherwise the two anchors weighted by the other
  // body's inverse mass (static bodies count 0), the midpoint when both are 0.
  Vec3 anchor_world_position(const std::vector<RigidBody>& bodies) const;

  // Per-step quantities; may apply the step's spring, servo, drive and
  // cone-row warm-start impulses, and may disable a Spec joint.
  void prepare(std::vector<RigidBody>& bodies);
  // One solver pass over the joint's rows, on the step's solver bodies.
  void solve(std::span<SolverBody> bodies);

  // Unit spin axis in world space of a Wheel or Hinge joint; none for other
  // kinds or when the axis has (nearly) zero length.
  std::optional<Vec3> world_axis(const std::vector<RigidBody>& bodies) const;
  // Spins B by drive_impulse about world_axis and turns A the other way.
  void apply_drive(std::vector<RigidBody>& bodies) const;
  // One brake correction of the relative spin about joint_axis.
  void solve_brake(std::span<SolverBody> bodies);

 private:
  // anchor_world_position of an enabled joint from its two world anchors.
  Vec3 anchor_between(const RigidBody& a, Vec3 wa, const RigidBody& b, Vec3 wb) const;
  void prepare_spec(std::vector<RigidBody>& bodies);
  void prepare_ball(std::vector<RigidBody>& bodies);
  // wa, wb: the two anchors in world space.
  void prepare_wheel(std::vector<RigidBody>& bodies, Vec3 wa, Vec3 wb);
  void prepare_hinge(std::vector<RigidBody>& bodies);
  void finish_wheel(const std::vector<RigidBody>& bodies);
  void finish_hinge(const std::vector<RigidBody>& bodies);
  void solve_spec(std::span<SolverBody> bodies);
  void solve_ball(std::span<SolverBody> bodies);
  void solve_wheel(std::span<SolverBody> bodies);
  void solve_hinge(std::span<SolverBody> bodies);
};

// A builder's request to weld whatever bodies lie at a point.
struct JointSpec {
  Vec3 point{};  // world
  float search_radius = 0.0f;
  float display_radius = 0.0f;  // 0 or less: use search_radius
  float angular_softness = 0.0f;
  float angular_error_rate = 0.0f;
  float plastic_limit = 0.0f;
  float linear_softness = 0.0f;
  float linear_error_rate = 0.0f;
  float linear_cap_factor = 0.0f;
};

// A Spec joint from A to B at a world point with the joint spec's gains.
Joint make_spec_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b,
                      const JointSpec& spec);
// A Ball joint holding B's point to A's at the world point, with no angular
// rows: the caller adds any cone rows.
Joint make_ball_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point);
// A Wheel joint: B held at rest_length from the point on A.
Joint make_wheel_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point,
                       float rest_length);
// A Hinge joint at the world point turning about the world axis.
Joint make_hinge_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point,
                       Vec3 axis);

// 1 / (a + b) * factor, or +infinity when a + b is not positive: the cap of
// an accumulated joint impulse.
inline float impulse_cap(float a, float b, float factor) {
  const float sum = a + b;
  const float reciprocal = sum > 0.0f ? 1.0f / sum : std::numeric_limits<float>::infinity();
  return reciprocal * factor;
}

}  // namespace kolvark
