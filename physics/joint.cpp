// Joint creation, the preparation common to every kind, and the weld (JointKind::Spec) and
// Ball kinds.
#include "physics/joint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/invariant.hpp"
#include "physics/rotation.hpp"
#include "physics/solver.hpp"
#include "physics/solver_math.hpp"

namespace kolvark {
namespace {

// Used as linear_limit where the point rows have no cap: a squared length is never greater than
// infinity, so a comparison against it never clamps.
constexpr float INFINITE_IMPULSE = std::numeric_limits<float>::infinity();

const RigidBody& body_at(const std::vector<RigidBody>& bodies, std::uint64_t index) {
  if (index >= bodies.size()) {
    invariant_failure("joint body index out of range");
  }
  return bodies[index];
}

RigidBody& body_at(std::vector<RigidBody>& bodies, std::uint64_t index) {
  if (index >= bodies.size()) {
    invariant_failure("joint body index out of range");
  }
  return bodies[index];
}

// Fields every kind shares at creation.
Joint joint_between(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point) {
  const RigidBody& body_a = body_at(bodies, a);
  // Called for its range check alone. The makers below index bodies[a] and bodies[b] directly and
  // rely on both having passed here.
  body_at(bodies, b);
  Joint joint;
  joint.body_a = a;
  joint.body_b = b;
  joint.local_anchor_a = local_point(body_a, point);
  // Both axes default to A's local x. make_hinge_joint overwrites hinge_axis, while a wheel keeps
  // x, the same local axis that finish_wheel takes as B's spin axis.
  joint.hinge_axis = {1.0f, 0.0f, 0.0f};
  joint.wheel_axis = {1.0f, 0.0f, 0.0f};
  joint.linear_softness = JOINT_LINEAR_SOFTNESS;
  joint.linear_error_rate = JOINT_LINEAR_ERROR_RATE;
  joint.linear_cap_factor = JOINT_LINEAR_CAP_FACTOR;
  joint.angular_cap_factor = JOINT_ANGULAR_CAP_FACTOR;
  joint.enabled = 1;
  return joint;
}

}  // namespace

Joint make_spec_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b,
                      const JointSpec& spec) {
  Joint joint = joint_between(bodies, a, b, spec.point);
  const RigidBody& body_a = bodies[a];
  const RigidBody& body_b = bodies[b];
  joint.local_anchor_b = local_point(body_b, spec.point);
  // The relative rotation at creation becomes the rest rotation, so the weld starts with no
  // angular error however the two bodies are turned.
  joint.reference_rotation = relative_rotation_vector(body_a.orientation, body_b.orientation, body_a.orientation);
  joint.angular_softness = spec.angular_softness;
  joint.angular_error_rate = spec.angular_error_rate;
  joint.plastic_limit = spec.plastic_limit;
  joint.linear_softness = spec.linear_softness;
  joint.linear_error_rate = spec.linear_error_rate;
  joint.linear_cap_factor = spec.linear_cap_factor;
  // Must follow the copy of the spec's cap factor, which replaces the default from joint_between.
  // With inverse masses of 0.02 each and a factor of 80 the cap is 1 / 0.04 * 80 = 2000. The
  // angular factor has no counterpart in the spec and stays at the default.
  joint.linear_limit =
      impulse_cap(effective_inverse_mass(body_a), effective_inverse_mass(body_b), joint.linear_cap_factor);
  joint.angular_limit =
      impulse_cap(effective_inverse_inertia(body_a), effective_inverse_inertia(body_b), joint.angular_cap_factor);
  joint.display_radius = spec.display_radius > 0.0f ? spec.display_radius : spec.search_radius;
  joint.warm_start = 1;
  joint.kind = JointKind::Spec;
  return joint;
}

Joint make_ball_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point) {
  Joint joint = joint_between(bodies, a, b, point);
  // Both local anchors come from the same world point, so the joint starts with no position error.
  joint.local_anchor_b = local_point(bodies[b], point);
  joint.linear_limit = INFINITE_IMPULSE;
  joint.display_radius = 0.08f;
  joint.warm_start = 1;
  joint.kind = JointKind::Ball;
  return joint;
}

Joint make_wheel_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point,
                       float rest_length) {
  Joint joint = joint_between(bodies, a, b, point);
  const RigidBody& body_a = bodies[a];
  const RigidBody& body_b = bodies[b];
  joint.wheel_rest_length = rest_length;
  // B's position relative to the anchor, in A's frame. local_anchor_b is left at zero for a wheel,
  // so its point on B is B's local origin rather than the given point.
  const Vec3 d =
      inverse_rotate_vector(body_a.orientation, body_b.position - body_a.position) - joint.local_anchor_a;
  // Only the local z part counts, because the suspension works along A's z. prepare_wheel measures
  // the same distance each step and compares it with this one, so the spring starts unloaded when
  // suspension_offset is 0.
  joint.suspension_rest = 0.0f * d.x + 0.0f * d.y + d.z;
  joint.linear_limit = INFINITE_IMPULSE;
  joint.angular_limit = UNCAPPED_ANGULAR_LIMIT;
  joint.display_radius = 0.05f;
  // The wheel's passes add nothing to linear_impulse or angular_impulse, so there is nothing to
  // carry from one step to the next.
  joint.warm_start = 0;
  joint.kind = JointKind::Wheel;
  return joint;
}

Joint make_hinge_joint(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b, Vec3 point,
                       Vec3 axis) {
  Joint joint = joint_between(bodies, a, b, point);
  const RigidBody& body_a = bodies[a];
  const RigidBody& body_b = bodies[b];
  joint.local_anchor_b = local_point(body_b, point);
  // The axis need not have unit length, but it must not be zero, since the next line divides by
  // its length.
  const Vec3 local_axis = inverse_rotate_vector(body_a.orientation, axis);
  joint.hinge_axis = local_axis / length(local_axis);
  joint.reference_rotation = relative_rotation_vector(body_a.orientation, body_b.orientation, body_a.orientation);
  joint.linear_limit = INFINITE_IMPULSE;
  joint.angular_limit = UNCAPPED_ANGULAR_LIMIT;
  joint.display_radius = 0.05f;
  joint.warm_start = 1;
  joint.kind = JointKind::Hinge;
  return joint;
}

// Reads the bodies' current poses, whereas world_anchor holds the position found when the step was
// prepared.
Vec3 Joint::anchor_world_position(const std::vector<RigidBody>& bodies) const {
  if (enabled == 0) {
    return {0.0f, 0.0f, PARKED_Z};
  }
  const RigidBody& a = body_at(bodies, body_a);
  const RigidBody& b = body_at(bodies, body_b);
  return anchor_between(a, world_point(a, local_anchor_a), b, world_point(b, local_anchor_b));
}

Vec3 Joint::anchor_between(const RigidBody& a, Vec3 wa, const RigidBody& b, Vec3 wb) const {
  if (kind == JointKind::Wheel) {
    return wa;
  }
  const float ma = effective_inverse_mass(a);
  const float mb = effective_inverse_mass(b);
  const float s = ma + mb;
  if (s > 0.0f) {
    // Each anchor is weighted by its own body's inverse mass. With ma = 1 and mb = 3 the result
    // lies three quarters of the way from wa to wb; if A is static it is exactly wb.
    return (wb * mb + wa * ma) / s;
  }
  return (wa + wb) * 0.5f;
}

// Runs in three stages: the anchors and the break test, then the kind's own preparation, which may
// change velocities, then the working data that the passes read. Must run before solve in each
// step.
void Joint::prepare(std::vector<RigidBody>& bodies) {
  const RigidBody& a = body_at(bodies, body_a);
  const RigidBody& b = body_at(bodies, body_b);
  // The kinds' preparations below change velocities only, never poses, so
  // the anchors taken here serve the whole preparation.
  const Vec3 wa = world_point(a, local_anchor_a);
  const Vec3 wb = world_point(b, local_anchor_b);
  position_error = wa - wb;
  if (kind == JointKind::Spec && length_squared(position_error) > JOINT_BREAK_DISTANCE * JOINT_BREAK_DISTANCE) {
    // The accumulated impulses are cleared with the flag, so none remains to be applied later. The
    // return leaves work as the previous step wrote it, and solve does not test enabled itself.
    enabled = 0;
    linear_impulse = {};
    angular_impulse = {};
    world_anchor = {0.0f, 0.0f, PARKED_Z};
    return;
  }
  world_anchor = anchor_between(a, wa, b, wb);

  switch (kind) {
    case JointKind::Spec: prepare_spec(bodies); break;
    case JointKind::Ball: prepare_ball(bodies); break;
    case JointKind::Wheel: prepare_wheel(bodies, wa, wb); break;
    case JointKind::Hinge: prepare_hinge(bodies); break;
  }

  // Common end, from the same poses (the kind's per-step impulses changed
  // velocities only).
  const float sigma = effective_inverse_inertia(a) + effective_inverse_inertia(b);
  // Clears everything, so the kind preparations above cannot pass results through work. The zeros
  // also matter to the wheel and hinge: a degenerate axis or distance leaves axis_valid or
  // wheel_distance at 0, and the passes then skip those rows.
  work = JointWorkingData{};
  work.anchor_b_world = wb;
  work.anchor_offset = wb - wa;
  work.anchor_lever_a = wa - a.position;
  work.anchor_lever_b = wb - b.position;
  // Unlike the anchor levers, these two reach the same world point. Equal and opposite impulses
  // applied there add no net angular momentum, even while the anchors are apart.
  work.point_lever_a = world_anchor - a.position;
  work.point_lever_b = world_anchor - b.position;
  work.angular_mass = sigma;
  // Zero when neither body can turn, so the angular terms multiplied by it vanish instead of
  // becoming infinite.
  work.inverse_angular_mass = sigma > 0.0f ? 1.0f / sigma : 0.0f;

  switch (kind) {
    case JointKind::Spec: {
      // The matrices stay in registers from one product to the next and
      // are stored once each.
      const MatRows k = point_response_rows(a, work.point_lever_a, b, work.point_lever_b);
      store_rows(work.point_matrix, k);
      store_rows(work.inverse_point_matrix, inverted(k));
      // The levers weighted by inverse inertia. The cross matrix of this sum links the point rows
      // to the angular rows: it is zero when the two weighted levers cancel, and the two sets of
      // rows are then independent.
      const Vec3 c =
          work.point_lever_a * effective_inverse_inertia(a) + work.point_lever_b * effective_inverse_inertia(b);
      const MatRows coupling = cross_matrix_rows(c);
      store_rows(work.coupling, coupling);
      // S = K + (C C) / sigma: the point block after eliminating the angular
      // rows. Here sigma divides; only the passes multiply by 1 / sigma.
      MatRows block = k;
      if (sigma > 0.0f) {
        // The square of a cross matrix is never positive along any direction, so this sum lowers
        // the point response: the angular rows take back part of the motion. Without angular
        // response the block is K alone.
        block = block + divided(coupling * coupling, sigma);
      }
      store_rows(work.inverse_block_matrix, inverted(block));
      break;
    }
    case JointKind::Ball: {
      const MatRows k = point_response_rows(a, work.point_lever_a, b, work.point_lever_b);
      store_rows(work.point_matrix, k);
      store_rows(work.inverse_point_matrix, inverted(k));
      break;
    }
    // Both finish methods read the levers and angular_mass stored above, so they must come after
    // them.
    case JointKind::Wheel: finish_wheel(bodies); break;
    case JointKind::Hinge: finish_hinge(bodies); break;
  }
}

void Joint::prepare_spec(std::vector<RigidBody>& bodies) {
  const RigidBody& a = bodies[body_a];
  const RigidBody& b = bodies[body_b];
  const Vec3 rv = relative_rotation_vector(a.orientation, b.orientation, a.orientation);
  const Vec3 d = rv - reference_rotation;
  const float error = length(d);
  // With plastic_limit 0.1 and an error of 0.25 the factor is 1 - 0.4 = 0.6: the rest rotation
  // moves by 0.15 and 0.1 of error remains. A limit of 0 lets the rest rotation follow the whole
  // drift.
  if (plastic_limit < error) {
    // The rest rotation yields so that exactly plastic_limit of error remains;
    // the excess is taken through world space and turned back into A's frame.
    const Vec3 excess = rotate_vector(a.orientation, d) * (1.0f - plastic_limit / error);
    reference_rotation += inverse_rotate_vector(a.orientation, excess);
  }
  // Taken again from rv, because the rest rotation may just have moved.
  angular_error = rotate_vector(a.orientation, rv - reference_rotation);
}

void Joint::prepare_ball(std::vector<RigidBody>& bodies) {
  RigidBody& a = bodies[body_a];
  RigidBody& b = bodies[body_b];
  angular_error = {};
  for (JointAngularRow& row : angular_rows) {
    row.active = 0;
    Vec3 ua = rotate_vector(a.orientation, row.axis_a);
    Vec3 ub = rotate_vector(b.orientation, row.axis_b);
    const float la = length(ua);
    const float lb = length(ub);
    // A skipped row stays inactive, and the second loop then drops its impulse.
    if (la <= 1e-6f || lb <= 1e-6f) {
      continue;
    }
    ua = ua / la;
    ub = ub / lb;
    const Vec3 c = cross(ua, ub);
    const float sine = length(c);
    // Parallel or opposite axes give no direction to turn about, so the row stays off.
    if (sine <= 1e-6f) {
      continue;
    }
    const float limit = std::clamp(row.max_sine, 0.0f, 1.0f);
    // The sine alone cannot tell 60 degrees from 120, so a negative dot product activates the row
    // whatever the limit; a cone therefore never opens beyond 90 degrees. With max_sine 0.5, axes
    // 40 degrees apart (sine 0.64) activate the row and 20 degrees (0.34) do not.
    if (dot(ua, ub) < 0.0f || limit <= sine) {
      row.active = 1;
      // Unit axis about which a positive turn of A carries its axis toward B's.
      row.world_axis = c / sine;
    }
  }
  for (JointAngularRow& row : angular_rows) {
    if (row.active == 0) {
      row.impulse = {};
      continue;
    }
    // Warm start with the impulse of the last step, which still points along that step's axis;
    // solve_ball keeps only its part along the new one. An inactive row was cleared above and
    // starts from zero when it becomes active again.
    apply_angular_impulse(a, row.impulse);
    apply_angular_impulse(b, -row.impulse);
  }
}

// The body indices are used unchecked here: prepare has tested them against the rigid bodies, so
// the span must hold the solver bodies under the same indices.
void Joint::solve(std::span<SolverBody> bodies) {
  switch (kind) {
    case JointKind::Spec: solve_spec(bodies); break;
    case JointKind::Ball: solve_ball(bodies); break;
    case JointKind::Wheel: solve_wheel(bodies); break;
    case JointKind::Hinge: solve_hinge(bodies); break;
  }
}

void Joint::solve_spec(std::span<SolverBody> bodies) {
  SolverBody& a = bodies[body_a];
  SolverBody& b = bodies[body_b];
  const float sigma = work.angular_mass;
  const float inverse_sigma = work.inverse_angular_mass;
  // The impulses as they stood before this pass. Both updates below apply only the difference from
  // them.
  const Vec3 p = linear_impulse;
  const Vec3 l = angular_impulse;

  const Vec3 angular_velocity_error =
      ((a.angular_velocity - b.angular_velocity) + (l * sigma) * angular_softness) +
      angular_error * angular_error_rate;
  const Vec3 linear_velocity_error =
      ((point_velocity(a, work.point_lever_a) - point_velocity(b, work.point_lever_b)) +
       (work.point_matrix * p) * linear_softness) +
      position_error * linear_error_rate;

  // Point impulse estimated from the coupled block, then the angular step.
  const Vec3 estimate = work.inverse_block_matrix *
                        (-linear_velocity_error - (work.coupling * angular_velocity_error) * inverse_sigma);
  const Vec3 angular_step =
      ((-angular_velocity_error - work.coupling * estimate) * inverse_sigma) * SOLVER_RELAXATION;
  Vec3 new_angular = l + angular_step;
  // The cap holds for the accumulated impulse, not for the step: with a limit of 10, an
  // accumulated 8 and a step of 5 the same way, 13 is scaled to 10 and only 2 is applied. A limit
  // of 0 means no cap.
  if (angular_limit > 0.0f && length_squared(new_angular) > angular_limit * angular_limit) {
    new_angular = new_angular * (angular_limit / length(new_angular));
  }
  apply_angular_impulse(a, new_angular - l);
  apply_angular_impulse(b, -(new_angular - l));
  angular_impulse = new_angular;

  // The point rows see the angular velocities just changed.
  const Vec3 linear_error_now = ((point_velocity(a, work.point_lever_a) - point_velocity(b, work.point_lever_b)) +
                                 (work.point_matrix * p) * linear_softness) +
                                position_error * linear_error_rate;
  const Vec3 linear_step = -(work.inverse_point_matrix * linear_error_now) * SOLVER_RELAXATION;
  Vec3 new_linear = p + linear_step;
  if (linear_limit > 0.0f && length_squared(new_linear) > linear_limit * linear_limit) {
    new_linear = new_linear * (linear_limit / length(new_linear));
  }
  apply_impulse(a, new_linear - p, work.point_lever_a);
  apply_impulse(b, -(new_linear - p), work.point_lever_b);
  linear_impulse = new_linear;
}

void Joint::solve_ball(std::span<SolverBody> bodies) {
  SolverBody& a = bodies[body_a];
  SolverBody& b = bodies[body_b];
  // Uses the Ball constants; the joint's own linear_softness and linear_error_rate are not read
  // here.
  const Vec3 velocity_error = ((point_velocity(a, work.point_lever_a) - point_velocity(b, work.point_lever_b)) +
                               (work.point_matrix * linear_impulse) * BALL_LINEAR_SOFTNESS) +
                              position_error * BALL_LINEAR_ERROR_RATE;
  const Vec3 step = -(work.inverse_point_matrix * velocity_error) * SOLVER_RELAXATION;
  apply_impulse(a, step, work.point_lever_a);
  apply_impulse(b, -step, work.point_lever_b);
  linear_impulse += step;

  const float sigma = work.angular_mass;
  // Returns before the division by sigma below. Written as a negation so that a NaN returns as
  // well.
  if (!(sigma > 0.0f)) {
    return;
  }
  // One-sided: a row only pushes the two axes back inside the cone.
  for (JointAngularRow& row : angular_rows) {
    if (row.active != 1) {
      continue;
    }
    const Vec3 x = row.world_axis;
    // Solves for the accumulated impulse that brings the relative spin along x to zero. With sigma
    // 2, no impulse yet and a relative spin of -3 (opening), s is 1.5. With an impulse of 1 and a
    // spin of +4 (closing), the target is -2, s becomes 0 and the old impulse is taken back.
    const float target = dot(x, row.impulse) * sigma - dot(a.angular_velocity - b.angular_velocity, x);
    const float s = std::max(target, 0.0f) / sigma;
    // Rebuilt along x, so any part of the warm-start impulse off the current axis is removed by
    // the difference applied next.
    const Vec3 new_impulse = x * s;
    apply_angular_impulse(a, new_impulse - row.impulse);
    apply_angular_impulse(b, -(new_impulse - row.impulse));
    row.impulse = new_impulse;
  }
}

}  // namespace kolvark
