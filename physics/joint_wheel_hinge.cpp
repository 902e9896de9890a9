// The Wheel and Hinge kinds: suspension, drive, brake and servo.
#include <algorithm>

#include "physics/invariant.hpp"
#include "physics/joint.hpp"
#include "physics/rotation.hpp"
#include "physics/solver_math.hpp"

namespace kolvark {
namespace {

// The direction divided by its length (no guard: callers pass non-zero axes).
Vec3 normalised(Vec3 v) { return v / length(v); }

template <typename Body>
Vec3 spin(const Body& body) {
  return body.is_static ? Vec3{} : body.angular_velocity;
}

// w_A -= t I_A^-1 and w_B += t I_B^-1: an angular impulse -t on A, +t on B.
template <typename Body>
void turn_apart(Body& a, Body& b, Vec3 t) {
  apply_angular_impulse(a, -t);
  apply_angular_impulse(b, t);
}

// The passes' twins of the helpers above and of solver_math.hpp's, on SSE
// registers: the same operations lane by lane.
Lanes spin(const SolverBody& body) { return body.is_static ? zero_lanes() : load_padded(body.angular_velocity); }

Lanes point_velocity(const SolverBody& body, const LeverLanes& r) {
  if (body.is_static) {
    return zero_lanes();
  }
  return load_padded(body.linear_velocity) + cross(load_padded(body.angular_velocity), r);
}

void apply_impulse(SolverBody& body, Lanes impulse, const LeverLanes& lever) {
  if (body.is_static) {
    return;
  }
  store_padded(body.linear_velocity, load_padded(body.linear_velocity) + impulse * body.inverse_mass);
  store_padded(body.angular_velocity,
               load_padded(body.angular_velocity) + cross(lever, impulse) * body.inverse_inertia);
}

void apply_angular_impulse(SolverBody& body, Lanes impulse) {
  if (body.is_static) {
    return;
  }
  store_padded(body.angular_velocity, load_padded(body.angular_velocity) + impulse * body.inverse_inertia);
}

void turn_apart(SolverBody& a, SolverBody& b, Lanes t) {
  apply_angular_impulse(a, negated(t));
  apply_angular_impulse(b, t);
}

// Each lane divided by s (a true division).
Lanes divided(Lanes v, float s) { return {_mm_div_ps(v.v, _mm_set1_ps(s))}; }

}  // namespace

std::optional<Vec3> Joint::world_axis(const std::vector<RigidBody>& bodies) const {
  Vec3 local;
  if (kind == JointKind::Wheel) {
    local = wheel_axis;
  } else if (kind == JointKind::Hinge) {
    local = hinge_axis;
  } else {
    return std::nullopt;
  }
  if (body_a >= bodies.size()) {
    invariant_failure("joint body index out of range");
  }
  const Vec3 axis = rotate_vector(bodies[body_a].orientation, local);
  if (length_squared(axis) <= 1e-12f) {
    return std::nullopt;
  }
  return normalised(axis);
}

void Joint::apply_drive(std::vector<RigidBody>& bodies) const {
  if (drive_impulse == 0.0f) {
    return;
  }
  const std::optional<Vec3> axis = world_axis(bodies);
  if (!axis) {
    return;
  }
  turn_apart(bodies[body_a], bodies[body_b], *axis * drive_impulse);
}

void Joint::solve_brake(std::span<SolverBody> bodies) {
  const float sigma = work.angular_mass;
  if (brake_limit <= 0.0f || sigma <= 0.0f || work.axis_valid == 0) {
    return;
  }
  SolverBody& a = bodies[body_a];
  SolverBody& b = bodies[body_b];
  const Lanes axis = work.lanes.joint_axis;
  // The target comes from the current relative spin alone, not from the
  // impulse applied so far: with the wheel's own rows in between, passes
  // alternate between stopping the spin and giving the last correction back.
  float target = -dot(spin(b) - spin(a), axis) / sigma;
  target = std::max(target, -brake_limit);
  target = std::min(target, brake_limit);
  const float change = target - brake_impulse;
  brake_impulse = target;
  turn_apart(a, b, axis * change);
}

void Joint::prepare_wheel(std::vector<RigidBody>& bodies, Vec3 wa, Vec3 wb) {
  RigidBody& a = bodies[body_a];
  RigidBody& b = bodies[body_b];
  angular_error = {};
  brake_impulse = 0.0f;

  // Suspension spring and damper along A's local z, once per step.
  const Vec3 n = normalised(rotate_vector(a.orientation, {0.0f, 0.0f, 1.0f}));
  const Vec3 ra = wb - a.position;
  const Vec3 rb = wb - b.position;
  const float kn = directional_response(a, ra, b, rb, n);
  // When nothing responds along n (kn is 0: both ends immovable along it) an
  // impulse cannot change anything; skipping it keeps an infinite or NaN
  // factor out of the velocities of a body with zero mass.
  if (kn > 0.0f) {
    const Vec3 relative = point_velocity(b, rb) - point_velocity(a, ra);
    const float lambda = (dot(relative, n) * angular_softness +
                          ((dot(wb - wa, n) + suspension_offset) - suspension_rest) * angular_error_rate) *
                         (1.0f / kn);
    if (lambda != 0.0f) {
      apply_impulse(a, n * lambda, ra);
      apply_impulse(b, -(n * lambda), rb);
    }
  }
  apply_drive(bodies);
}

void Joint::prepare_hinge(std::vector<RigidBody>& bodies) {
  RigidBody& a = bodies[body_a];
  RigidBody& b = bodies[body_b];
  const Vec3 rv = relative_rotation_vector(a.orientation, b.orientation, a.orientation);
  angular_error = rotate_vector(a.orientation, rv - reference_rotation);
  Vec3 h = rotate_vector(a.orientation, hinge_axis);
  if (length_squared(h) > 1e-12f) {
    h = normalised(h);
    // The hinge leaves the spin about its axis free: drop that part of the
    // warm-start impulse.
    angular_impulse -= h * dot(h, angular_impulse);
  }
  brake_impulse = 0.0f;

  const float sigma = effective_inverse_inertia(a) + effective_inverse_inertia(b);
  if (servo_enabled == 1 && sigma > 0.0f) {
    if (const std::optional<Vec3> axis = world_axis(bodies)) {
      const float lambda = ((servo_target - dot(angular_error, *axis)) * angular_error_rate -
                            dot(spin(a) - spin(b), *axis) * angular_softness) *
                           (1.0f / sigma);
      if (lambda != 0.0f) {
        turn_apart(a, b, -(*axis * lambda));
      }
    }
  }
  apply_drive(bodies);
}

void Joint::finish_wheel(const std::vector<RigidBody>& bodies) {
  const RigidBody& a = bodies[body_a];
  const RigidBody& b = bodies[body_b];
  const float g = length(work.anchor_offset);
  if (g > 1e-6f) {
    work.wheel_distance = g;
    work.wheel_direction = work.anchor_offset / g;
    work.wheel_distance_mass =
        directional_response(a, work.anchor_lever_a, b, work.anchor_lever_b, work.wheel_direction);
  }
  const Vec3 axis = rotate_vector(a.orientation, wheel_axis);
  if (length_squared(axis) > 1e-12f) {
    work.wheel_axis_world = normalised(axis);
    work.joint_axis = work.wheel_axis_world;
    work.axis_valid = 1;
  }
  work.forward_axis = normalised(rotate_vector(a.orientation, {0.0f, 1.0f, 0.0f}));
  work.forward_offset = dot(work.forward_axis, work.anchor_offset);
  // B's anchor seen from A: the fore-aft row pushes A there.
  work.forward_lever_a = work.anchor_b_world - a.position;
  work.forward_mass = directional_response(a, work.forward_lever_a, b, work.anchor_lever_b, work.forward_axis);
  work.wheel_body_axis = normalised(rotate_vector(b.orientation, {1.0f, 0.0f, 0.0f}));

  JointLanes& l = work.lanes;
  l.lever_a = lever_lanes(lanes(work.anchor_lever_a));
  l.lever_b = lever_lanes(lanes(work.anchor_lever_b));
  l.forward_lever_a = lever_lanes(lanes(work.forward_lever_a));
  l.wheel_direction = lanes(work.wheel_direction);
  l.forward_axis = lanes(work.forward_axis);
  l.forward_spin_lever = lanes(cross(work.anchor_offset, work.forward_axis));
  l.wheel_axis = lanes(work.wheel_axis_world);
  l.alignment_target = lanes(cross(work.wheel_body_axis, work.wheel_axis_world) * WHEEL_ALIGNMENT_ERROR_RATE);
  l.joint_axis = lanes(work.joint_axis);
}

void Joint::finish_hinge(const std::vector<RigidBody>& bodies) {
  const RigidBody& a = bodies[body_a];
  const RigidBody& b = bodies[body_b];
  work.point_matrix = point_response(a, work.point_lever_a, b, work.point_lever_b);
  work.inverse_point_matrix = invert_3x3(work.point_matrix);
  Vec3 h = rotate_vector(a.orientation, hinge_axis);
  if (length_squared(h) > 1e-12f) {
    h = normalised(h);
    work.joint_axis = h;
    work.axis_valid = 1;
  }
  // P = I - h h^T keeps the two angular directions across the axis. A
  // too-short h is left as it is: the passes skip such a hinge and never
  // read P or S.
  const float hv[3] = {h.x, h.y, h.z};
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      work.hinge_projector.m[j][k] = (j == k ? 1.0f : 0.0f) - hv[j] * hv[k];
    }
  }
  work.linear_bias = position_error * HINGE_LINEAR_ERROR_RATE;
  work.angular_bias = angular_error * HINGE_ANGULAR_ERROR_RATE;
  const Vec3 c =
      work.point_lever_a * effective_inverse_inertia(a) + work.point_lever_b * effective_inverse_inertia(b);
  work.coupling = cross_matrix(c);
  // S = K + ((C P) C) / sigma. Here sigma divides; only the passes multiply
  // by 1 / sigma.
  Mat3 block = work.point_matrix;
  if (work.angular_mass > 0.0f) {
    block = block + divided((work.coupling * work.hinge_projector) * work.coupling, work.angular_mass);
  }
  work.inverse_block_matrix = invert_3x3(block);

  JointLanes& l = work.lanes;
  l.lever_a = lever_lanes(lanes(work.point_lever_a));
  l.lever_b = lever_lanes(lanes(work.point_lever_b));
  l.joint_axis = lanes(work.joint_axis);
  l.linear_bias = lanes(work.linear_bias);
  l.angular_bias = lanes(work.angular_bias);
  l.projector = mat_lanes(work.hinge_projector);
  l.inverse_block = mat_lanes(work.inverse_block_matrix);
  l.coupling = mat_lanes(work.coupling);
  l.inverse_point = mat_lanes(work.inverse_point_matrix);
}

void Joint::solve_wheel(std::span<SolverBody> bodies) {
  SolverBody& a = bodies[body_a];
  SolverBody& b = bodies[body_b];
  const JointLanes& l = work.lanes;

  // Distance row: B's anchor held at wheel_rest_length from A's.
  if (work.wheel_distance > 1e-6f && work.wheel_distance_mass > 0.0f) {
    const Lanes n = l.wheel_direction;
    const float lambda = ((work.wheel_distance - wheel_rest_length) * -WHEEL_LINEAR_ERROR_RATE -
                          dot(point_velocity(b, l.lever_b) - point_velocity(a, l.lever_a), n)) /
                         work.wheel_distance_mass;
    apply_impulse(a, negated(n * lambda), l.lever_a);
    apply_impulse(b, n * lambda, l.lever_b);
  }

  // Fore-aft row: B's anchor against A's material point at the same place.
  if (work.forward_mass > 0.0f) {
    const Lanes u = l.forward_axis;
    const float error =
        dot(point_velocity(b, l.lever_b) - point_velocity(a, l.lever_a), u) - dot(spin(a), l.forward_spin_lever);
    const float lambda = (work.forward_offset * -WHEEL_LINEAR_ERROR_RATE - error) / work.forward_mass;
    apply_impulse(a, negated(u * lambda), l.forward_lever_a);
    apply_impulse(b, u * lambda, l.lever_b);
  }

  // Alignment rows: turn the wheel's spin axis toward A's wheel axis, leaving
  // the spin about it free.
  const float sigma = work.angular_mass;
  if (sigma > 0.0f) {
    const Lanes axis = l.wheel_axis;
    const Lanes relative = spin(b) - spin(a);
    const Lanes across = relative - axis * dot(axis, relative);
    turn_apart(a, b, divided(l.alignment_target - across, sigma));
  }

  solve_brake(bodies);
}

void Joint::solve_hinge(std::span<SolverBody> bodies) {
  if (work.axis_valid == 0) {
    return;
  }
  SolverBody& a = bodies[body_a];
  SolverBody& b = bodies[body_b];
  const JointLanes& j = work.lanes;
  const Lanes l = (point_velocity(a, j.lever_a) - point_velocity(b, j.lever_b)) + j.linear_bias;
  const Lanes w = (spin(a) - spin(b)) + j.angular_bias;
  if (work.angular_mass > 0.0f) {
    const Lanes linear =
        j.inverse_block * (negated(l) - (j.coupling * (j.projector * w)) * work.inverse_angular_mass);
    const Lanes angular = (j.projector * (negated(w) - j.coupling * linear)) * work.inverse_angular_mass;
    apply_impulse(a, linear, j.lever_a);
    apply_impulse(b, negated(linear), j.lever_b);
    apply_angular_impulse(a, angular);
    apply_angular_impulse(b, negated(angular));
    linear_impulse = to_vec3(lanes(linear_impulse) + linear);
    angular_impulse = to_vec3(lanes(angular_impulse) + angular);
  } else if (work.angular_mass <= 0.0f) {
    // Without angular response only the point rows act: no angular impulse
    // is applied or accumulated (adding a zero one would still turn a
    // negative zero positive).
    const Lanes linear = negated(j.inverse_point * l);
    apply_impulse(a, linear, j.lever_a);
    apply_impulse(b, negated(linear), j.lever_b);
    linear_impulse = to_vec3(lanes(linear_impulse) + linear);
  }

  solve_brake(bodies);
}

}  // namespace kolvark
