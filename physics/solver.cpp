// Sequential-impulse solver over joints and contacts, break detection and
// integration of one fixed step.
#include "physics/solver.hpp"

#include <cmath>

#include "physics/det_math.hpp"
#include "physics/invariant.hpp"
#include "physics/solver_math.hpp"

namespace kolvark {
namespace {

void check_body(const std::vector<RigidBody>& bodies, std::uint64_t index) {
  if (index >= bodies.size()) {
    invariant_failure("solver body index out of range");
  }
}

void warm_start_joints(std::vector<RigidBody>& bodies, std::vector<Joint>& joints) {
  for (Joint& joint : joints) {
    if (joint.warm_start == 0 || joint.enabled == 0) {
      joint.linear_impulse = {};
      joint.angular_impulse = {};
      continue;
    }
    RigidBody& a = bodies[joint.body_a];
    RigidBody& b = bodies[joint.body_b];
    apply_impulse(a, joint.linear_impulse, joint.world_anchor - a.position);
    apply_impulse(b, -joint.linear_impulse, joint.world_anchor - b.position);
    if (joint.angular_limit != 0.0f) {
      apply_angular_impulse(a, joint.angular_impulse);
      apply_angular_impulse(b, -joint.angular_impulse);
    }
  }
}

// Target impulse of one contact from its free velocity u (the relative
// velocity that would remain without the accumulated impulse).
Vec3 contact_target(const ContactPoint& contact, Vec3 u) {
  const Vec3 n = contact.normal;
  const float approach = dot(n, u);
  if (approach <= 0.0f || contact.normal_response <= 0.0f || contact.depth <= 0.0f) {
    return {};
  }
  // S stops all relative motion at the point; jn stops only the normal part.
  const Vec3 stop = contact.inverse_response * u;
  const float jn = approach * contact.normal_factor;
  const float sn = dot(n, stop);
  const Vec3 tangent = stop - n * sn;
  const float tl = vector_length(tangent);
  const float mu = contact.friction;
  if (sn >= 0.0f && mu * sn >= tl) {
    return stop;
  }
  // Sliding: where the segment from jn n to S meets the cone |t| = mu * normal.
  const float d = tl - (sn - jn) * mu;
  if (d <= 0.0f) {
    return {};
  }
  const float s = (mu * jn) / d;
  const Vec3 target = n * ((1.0f - s) * jn) + stop * s;
  if (dot(n, target) < 0.0f) {
    return {};
  }
  return target;
}

void solve_contact(std::vector<RigidBody>& bodies, ContactPoint& contact) {
  RigidBody& a = bodies[contact.body_a];
  RigidBody& b = bodies[contact.body_b];
  const Vec3 va = point_velocity(a, contact.lever_a);
  const Vec3 vb = point_velocity(b, contact.lever_b);
  const Vec3 free = contact.response * contact.impulse + (va - vb);
  const Vec3 target = contact_target(contact, free);
  // Relaxed change; the stored impulse may overshoot and transiently pull.
  const Vec3 change = (target - contact.impulse) * SOLVER_RELAXATION;
  apply_impulse(a, -change, contact.lever_a);
  apply_impulse(b, change, contact.lever_b);
  contact.impulse = contact.impulse + change;
}

// One pass over the contacts accumulating per body: the same sums, in the
// same contact order, as scanning every contact once per dynamic body.
void detect_breaks(const std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set,
                   const std::vector<ContactPoint>& contacts, std::vector<BreakSums>& sums,
                   std::vector<BreakEvent>& events) {
  if (contacts.empty()) {
    return;
  }
  sums.assign(bodies.size(), BreakSums{});
  for (const ContactPoint& contact : contacts) {
    const float squared = length_squared(contact.impulse);
    if (squared == 0.0f) {
      continue;
    }
    const float m = std::sqrt(squared);
    BreakSums& first = sums[contact.body_a];
    first.total = first.total + m;
    first.centre = first.centre + contact.point * m;
    if (contact.body_b != contact.body_a) {
      BreakSums& second = sums[contact.body_b];
      second.total = second.total + m;
      second.centre = second.centre + contact.point * m;
    }
  }
  for (const std::uint64_t k : dynamic_set) {
    const RigidBody& body = bodies[k];
    if (body.break_strength >= UNBREAKABLE_STRENGTH) {
      continue;
    }
    const BreakSums& sum = sums[k];
    if (sum.total > 0.0f && body.break_strength * body.mass < sum.total) {
      events.push_back({k, inverse_rotate_vector(body.orientation, sum.centre / sum.total - body.position)});
    }
  }
}

void push_contacts_apart(std::vector<RigidBody>& bodies, const std::vector<ContactPoint>& contacts) {
  for (const ContactPoint& contact : contacts) {
    if (!(contact.depth > 0.0f)) {
      continue;
    }
    // push_direction is K^-1 n, so this adds exactly CONTACT_PUSH_RATE x depth
    // to the separating velocity along n; it stays in the velocities.
    const Vec3 push = contact.push_direction * (contact.depth * CONTACT_PUSH_RATE);
    apply_impulse(bodies[contact.body_a], -push, contact.lever_a);
    apply_impulse(bodies[contact.body_b], push, contact.lever_b);
  }
}

void integrate(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set) {
  const float gravity_step = -(GRAVITY * FIXED_STEP_SECONDS);
  for (const std::uint64_t index : dynamic_set) {
    RigidBody& body = bodies[index];
    body.position = body.position + body.linear_velocity * FIXED_STEP_SECONDS;
    const Vec3 w = body.angular_velocity;
    const float ww = length_squared(w);
    if (ww > 0.0f) {
      const float l = std::sqrt(ww);
      const Vec3 axis = w / l;
      const float half = (l * FIXED_STEP_SECONDS) * 0.5f;
      const float s = sin_f32(half);
      const float c = cos_f32(half);
      const Quat dq{axis.x * s, axis.y * s, axis.z * s, c};
      const Quat q = quaternion_product(dq, body.orientation);
      const float norm = std::sqrt(quaternion_norm_squared(q));
      body.orientation = {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
    }
    body.linear_velocity.z = body.linear_velocity.z + gravity_step;
    // + 0.0 turns a negative zero into a positive one.
    body.linear_velocity.x = body.linear_velocity.x + 0.0f;
    body.linear_velocity.y = body.linear_velocity.y + 0.0f;
  }
}

}  // namespace

void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set, std::vector<Joint>& joints,
                std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events,
                std::vector<BreakSums>& break_sums) {
  events.clear();
  for (const Joint& joint : joints) {
    check_body(bodies, joint.body_a);
    check_body(bodies, joint.body_b);
  }
  for (const ContactPoint& contact : contacts) {
    check_body(bodies, contact.body_a);
    check_body(bodies, contact.body_b);
  }

  for (Joint& joint : joints) {
    if (joint.enabled == 1) {
      joint.prepare(bodies);
    }
  }
  warm_start_joints(bodies, joints);
  for (const ContactPoint& contact : contacts) {
    apply_impulse(bodies[contact.body_a], -contact.impulse, contact.lever_a);
    apply_impulse(bodies[contact.body_b], contact.impulse, contact.lever_b);
  }

  for (int pass = 0; pass < SOLVER_ITERATIONS; ++pass) {
    for (Joint& joint : joints) {
      if (joint.enabled == 1) {
        joint.solve(bodies);
      }
    }
    for (ContactPoint& contact : contacts) {
      solve_contact(bodies, contact);
    }
    if (pass == BREAK_CHECK_ITERATION && !dynamic_set.empty()) {
      detect_breaks(bodies, dynamic_set, contacts, break_sums, events);
    }
  }

  push_contacts_apart(bodies, contacts);
  integrate(bodies, dynamic_set);
}

void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set, std::vector<Joint>& joints,
                std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events) {
  std::vector<BreakSums> break_sums;
  solve_step(bodies, dynamic_set, joints, contacts, events, break_sums);
}

}  // namespace kolvark
