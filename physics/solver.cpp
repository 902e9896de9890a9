// Sequential-impulse solver over joints and contacts, break detection and
// integration of one fixed step.
#include "physics/solver.hpp"

#include <algorithm>
#include <cmath>
#include <span>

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
// velocity that would remain without the accumulated impulse). Each kind of
// single contact row inlines its own copy into the pass loop.
[[gnu::always_inline]] inline Lanes contact_target(const ContactRow& contact, Lanes u) {
  const Lanes n = contact.normal;
  const float approach = dot(n, u);
  if (approach <= 0.0f || contact.never_pushes) {
    return zero_lanes();
  }
  // S stops all relative motion at the point; jn stops only the normal part.
  const Lanes stop = contact.inverse_response * u;
  const float jn = approach * contact.normal_factor;
  const float sn = dot(n, stop);
  const Lanes tangent = stop - n * sn;
  const float tl = sqrt_first_lane(dot_first_lane(tangent, tangent));
  const float mu = contact.friction;
  if (sn >= 0.0f && mu * sn >= tl) {
    return stop;
  }
  // Sliding: where the segment from jn n to S meets the cone |t| = mu * normal.
  const float d = tl - (sn - jn) * mu;
  if (d <= 0.0f) {
    return zero_lanes();
  }
  const float s = (mu * jn) / d;
  const Lanes target = n * ((1.0f - s) * jn) + stop * s;
  if (dot(n, target) < 0.0f) {
    return zero_lanes();
  }
  return target;
}

// v + w x r of a body that moves; zero for a static one (Moves false).
template <bool Moves>
Lanes point_velocity(Lanes linear, Lanes angular, const LeverLanes& r) {
  if constexpr (!Moves) {
    return zero_lanes();
  } else {
    return linear + cross(angular, r);
  }
}
template <bool Moves>
Lanes point_velocity(const SolverBody& body, const LeverLanes& r) {
  if constexpr (!Moves) {
    return zero_lanes();
  } else {
    return point_velocity<true>(load_padded(body.linear_velocity), load_padded(body.angular_velocity), r);
  }
}

// Constants of the single-row passes in all four lanes.
// NOTE: gcc spreads a float constant again before each use (two
// instructions); held opaque by the empty asm, each is spread once per pass
// and then read from a register or the stack.
struct PassConstants {
  __m128 relaxation;  // SOLVER_RELAXATION
  __m128 sign_bits;   // -0.0f
};

PassConstants pass_constants() {
  PassConstants k{_mm_set1_ps(SOLVER_RELAXATION), _mm_set1_ps(-0.0f)};
  asm("" : "+x"(k.relaxation), "+x"(k.sign_bits));
  return k;
}

// One pass of a contact whose bodies move as AMoves and BMoves say.
// A takes the negated change: v - c m, and w + (c x ra) I^-1, the same bits
// as v + (-c) m and w + (ra x -c) I^-1 (a product or difference with a
// negated operand is the negated one, and x - y is x + -y), so the change's
// shuffled copies serve both bodies' cross products.
template <bool AMoves, bool BMoves>
[[gnu::always_inline]] inline void solve_contact(std::span<SolverBody> bodies, ContactRow& contact,
                                                 const PassConstants& k) {
  SolverBody& a = body_at(bodies, contact.sides.body_a_at);
  SolverBody& b = body_at(bodies, contact.sides.body_b_at);
  const Lanes va = point_velocity<AMoves>(a, contact.shuffled_lever_a);
  const Lanes vb = point_velocity<BMoves>(b, contact.shuffled_lever_b);
  const Lanes held = contact.response * contact.impulse;
  Lanes free;
  if constexpr (AMoves) {
    free = held + (va - vb);
  } else {
    // held + (0 - vb) is (held + 0) - vb bit for bit: both turn a -0 held
    // against a zero vb into +0 and agree elsewhere. The + 0 waits only for
    // the row's own impulse, so the chain from body B's velocity is one
    // operation shorter.
    free = (held + zero_lanes()) - vb;
  }
  const Lanes target = contact_target(contact, free);
  // Relaxed change; the stored impulse may overshoot and transiently pull.
  const Lanes change = scaled(target - contact.impulse, k.relaxation);
  const LeverLanes shuffled_change = lever_lanes(change);
  if constexpr (AMoves) {
    store_padded(a.linear_velocity, load_padded(a.linear_velocity) - scaled(change, contact.sides.a_inverse_mass));
    store_padded(a.angular_velocity,
                 load_padded(a.angular_velocity) +
                     scaled(cross(shuffled_change, contact.shuffled_lever_a), contact.sides.a_inverse_inertia));
  }
  if constexpr (BMoves) {
    store_padded(b.linear_velocity, load_padded(b.linear_velocity) + scaled(change, contact.sides.b_inverse_mass));
    store_padded(b.angular_velocity,
                 load_padded(b.angular_velocity) +
                     scaled(cross(contact.shuffled_lever_b, shuffled_change), contact.sides.b_inverse_inertia));
  }
  contact.impulse = contact.impulse + change;
}

// Scales v down to length limit when a positive limit is exceeded.
Lanes capped(Lanes v, float limit) {
  const __m128 squared_lane = dot_first_lane(v, v);
  const float squared = _mm_cvtss_f32(squared_lane);
  if (limit > 0.0f && squared > limit * limit) {
    return v * (limit / sqrt_first_lane(squared_lane));
  }
  return v;
}

// One pass of a weld: the angular rows and the point rows, coupled through
// the block matrix. Mirrors Joint::solve_spec operation for operation; its
// bodies move as AMoves and BMoves say. Where the original negates a vector
// and adds it, this subtracts (the same bits, see solve_contact), and B's
// cross product with the negated linear change is the change x rb. Apart
// says that A and B are different bodies; a weld of a body to itself
// (Apart false) reads each velocity after the previous write, as the
// original does.
template <bool AMoves, bool BMoves, bool Apart = true>
[[gnu::always_inline]] inline void solve_weld(std::span<SolverBody> bodies, WeldRow& row, const PassConstants& k) {
  SolverBody& a = body_at(bodies, row.sides.body_a_at);
  SolverBody& b = body_at(bodies, row.sides.body_b_at);
  const __m128 inverse_sigma = row.spread_inverse_angular_mass;
  const Lanes p = row.linear_impulse;
  const Lanes l = row.angular_impulse;

  const Lanes angular_velocity_error = ((load_padded(a.angular_velocity) - load_padded(b.angular_velocity)) +
                                        scaled(scaled(l, row.spread_angular_mass), row.spread_angular_softness)) +
                                       row.angular_bias;
  // p stays fixed through this pass, so its softness term serves both reads.
  const Lanes soft_linear = scaled(row.point_matrix * p, row.spread_linear_softness);
  const Lanes linear_velocity_error = ((point_velocity<AMoves>(a, row.shuffled_point_lever_a) -
                                        point_velocity<BMoves>(b, row.shuffled_point_lever_b)) +
                                       soft_linear) +
                                      row.linear_bias;

  const Lanes estimate = row.inverse_block_matrix * (negated(linear_velocity_error, k.sign_bits) -
                                                     scaled(row.coupling * angular_velocity_error, inverse_sigma));
  const Lanes angular_step =
      scaled(scaled(negated(angular_velocity_error, k.sign_bits) - row.coupling * estimate, inverse_sigma),
             k.relaxation);
  const Lanes new_angular = capped(l + angular_step, row.angular_limit);
  const Lanes angular_change = new_angular - l;
  // The velocities stay in registers from here to the end of the pass: the
  // row's own stores might alias them, so a reload would wait for the store.
  Lanes a_linear;
  Lanes b_linear;
  Lanes a_angular;
  Lanes b_angular;
  if constexpr (Apart) {
    a_linear = load_padded(a.linear_velocity);
    b_linear = load_padded(b.linear_velocity);
    a_angular = load_padded(a.angular_velocity) + scaled(angular_change, row.sides.a_inverse_inertia);
    b_angular = load_padded(b.angular_velocity) - scaled(angular_change, row.sides.b_inverse_inertia);
  } else {
    a_angular = load_padded(a.angular_velocity) + scaled(angular_change, row.sides.a_inverse_inertia);
    b_angular = a_angular - scaled(angular_change, row.sides.b_inverse_inertia);
    a_angular = b_angular;
    a_linear = load_padded(a.linear_velocity);
    b_linear = a_linear;
  }
  row.angular_impulse = new_angular;

  const Lanes linear_error_now = ((point_velocity<AMoves>(a_linear, a_angular, row.shuffled_point_lever_a) -
                                   point_velocity<BMoves>(b_linear, b_angular, row.shuffled_point_lever_b)) +
                                  soft_linear) +
                                 row.linear_bias;
  // p + (-(M e)) k is p - (M e) k.
  const Lanes new_linear =
      capped(p - scaled(row.inverse_point_matrix * linear_error_now, k.relaxation), row.linear_limit);
  const Lanes linear_change = new_linear - p;
  const LeverLanes shuffled_change = lever_lanes(linear_change);
  if constexpr (AMoves) {
    a_linear = a_linear + scaled(linear_change, row.sides.a_inverse_mass);
    a_angular =
        a_angular + scaled(cross(row.shuffled_point_lever_a, shuffled_change), row.sides.a_inverse_inertia);
    store_padded(a.linear_velocity, a_linear);
    store_padded(a.angular_velocity, a_angular);
    if constexpr (!Apart) {
      b_linear = a_linear;
      b_angular = a_angular;
    }
  }
  if constexpr (BMoves) {
    store_padded(b.linear_velocity, b_linear - scaled(linear_change, row.sides.b_inverse_mass));
    store_padded(b.angular_velocity, b_angular + scaled(cross(shuffled_change, row.shuffled_point_lever_b),
                                                        row.sides.b_inverse_inertia));
  }
  row.linear_impulse = new_linear;
}

// Two welds of two moving bodies each, which share no body, statement by
// statement side by side: for each, the operations of solve_weld in its
// order, so that the processor runs the two chains at once.
[[gnu::always_inline]] inline void solve_weld_pair(std::span<SolverBody> bodies, WeldRow* const (&rows)[2],
                                                   const PassConstants& k) {
  constexpr int N = 2;
  SolverBody* a[N];
  SolverBody* b[N];
  Lanes angular_velocity_error[N];
  Lanes soft_linear[N];
  Lanes linear_velocity_error[N];
  for (int i = 0; i < N; ++i) {
    const WeldRow& row = *rows[i];
    a[i] = &body_at(bodies, row.sides.body_a_at);
    b[i] = &body_at(bodies, row.sides.body_b_at);
  }
  for (int i = 0; i < N; ++i) {
    const WeldRow& row = *rows[i];
    angular_velocity_error[i] =
        ((load_padded(a[i]->angular_velocity) - load_padded(b[i]->angular_velocity)) +
         scaled(scaled(row.angular_impulse, row.spread_angular_mass), row.spread_angular_softness)) +
        row.angular_bias;
  }
  for (int i = 0; i < N; ++i) {
    const WeldRow& row = *rows[i];
    soft_linear[i] = scaled(row.point_matrix * row.linear_impulse, row.spread_linear_softness);
    linear_velocity_error[i] = ((point_velocity<true>(*a[i], row.shuffled_point_lever_a) -
                                 point_velocity<true>(*b[i], row.shuffled_point_lever_b)) +
                                soft_linear[i]) +
                               row.linear_bias;
  }
  Lanes estimate[N];
  for (int i = 0; i < N; ++i) {
    const WeldRow& row = *rows[i];
    estimate[i] = row.inverse_block_matrix *
                  (negated(linear_velocity_error[i], k.sign_bits) -
                   scaled(row.coupling * angular_velocity_error[i], row.spread_inverse_angular_mass));
  }
  Lanes new_angular[N];
  for (int i = 0; i < N; ++i) {
    const WeldRow& row = *rows[i];
    const Lanes angular_step =
        scaled(scaled(negated(angular_velocity_error[i], k.sign_bits) - row.coupling * estimate[i],
                      row.spread_inverse_angular_mass),
               k.relaxation);
    new_angular[i] = capped(row.angular_impulse + angular_step, row.angular_limit);
  }
  Lanes a_linear[N];
  Lanes b_linear[N];
  Lanes a_angular[N];
  Lanes b_angular[N];
  for (int i = 0; i < N; ++i) {
    WeldRow& row = *rows[i];
    const Lanes angular_change = new_angular[i] - row.angular_impulse;
    a_linear[i] = load_padded(a[i]->linear_velocity);
    b_linear[i] = load_padded(b[i]->linear_velocity);
    a_angular[i] = load_padded(a[i]->angular_velocity) + scaled(angular_change, row.sides.a_inverse_inertia);
    b_angular[i] = load_padded(b[i]->angular_velocity) - scaled(angular_change, row.sides.b_inverse_inertia);
  }
  Lanes new_linear[N];
  for (int i = 0; i < N; ++i) {
    WeldRow& row = *rows[i];
    row.angular_impulse = new_angular[i];
    const Lanes linear_error_now = ((point_velocity<true>(a_linear[i], a_angular[i], row.shuffled_point_lever_a) -
                                     point_velocity<true>(b_linear[i], b_angular[i], row.shuffled_point_lever_b)) +
                                    soft_linear[i]) +
                                   row.linear_bias;
    new_linear[i] = capped(row.linear_impulse - scaled(row.inverse_point_matrix * linear_error_now, k.relaxation),
                           row.linear_limit);
  }
  for (int i = 0; i < N; ++i) {
    WeldRow& row = *rows[i];
    const Lanes linear_change = new_linear[i] - row.linear_impulse;
    const LeverLanes shuffled_change = lever_lanes(linear_change);
    a_linear[i] = a_linear[i] + scaled(linear_change, row.sides.a_inverse_mass);
    a_angular[i] =
        a_angular[i] + scaled(cross(row.shuffled_point_lever_a, shuffled_change), row.sides.a_inverse_inertia);
    b_linear[i] = b_linear[i] - scaled(linear_change, row.sides.b_inverse_mass);
    b_angular[i] =
        b_angular[i] + scaled(cross(shuffled_change, row.shuffled_point_lever_b), row.sides.b_inverse_inertia);
    row.linear_impulse = new_linear[i];
  }
  for (int i = 0; i < N; ++i) {
    store_padded(a[i]->linear_velocity, a_linear[i]);
    store_padded(a[i]->angular_velocity, a_angular[i]);
    store_padded(b[i]->linear_velocity, b_linear[i]);
    store_padded(b[i]->angular_velocity, b_angular[i]);
  }
}

// The mass data of a row's bodies in all four lanes; zero for a static body.
SingleRowBodies single_row_bodies(std::span<const SolverBody> bodies, std::uint32_t a, std::uint32_t b) {
  const auto spread = [&](std::uint32_t i, float SolverBody::*field) {
    return bodies[i].is_static ? _mm_setzero_ps() : _mm_set1_ps(bodies[i].*field);
  };
  return {spread(a, &SolverBody::inverse_mass),
          spread(a, &SolverBody::inverse_inertia),
          spread(b, &SolverBody::inverse_mass),
          spread(b, &SolverBody::inverse_inertia),
          body_offset(a),
          body_offset(b)};
}

ContactRow contact_row(std::span<const SolverBody> bodies, const ContactPoint& contact) {
  ContactRow row;
  row.response = mat_lanes(contact.response);
  row.inverse_response = mat_lanes(contact.inverse_response);
  row.normal = lanes(contact.normal);
  row.lever_a = lanes(contact.lever_a);
  row.lever_b = lanes(contact.lever_b);
  row.impulse = lanes(contact.impulse);
  row.shuffled_lever_a = lever_lanes(row.lever_a);
  row.shuffled_lever_b = lever_lanes(row.lever_b);
  row.friction = contact.friction;
  row.depth = contact.depth;
  row.normal_response = contact.normal_response;
  row.normal_factor = contact.normal_factor;
  row.never_pushes = contact.normal_response <= 0.0f || contact.depth <= 0.0f;
  row.body_a = static_cast<std::uint32_t>(contact.body_a);
  row.body_b = static_cast<std::uint32_t>(contact.body_b);
  row.sides = single_row_bodies(bodies, row.body_a, row.body_b);
  return row;
}

WeldRow weld_row(std::span<const SolverBody> bodies, const Joint& joint) {
  const JointWorkingData& work = joint.work;
  WeldRow row;
  row.point_matrix = mat_lanes(work.point_matrix);
  row.inverse_point_matrix = mat_lanes(work.inverse_point_matrix);
  row.coupling = mat_lanes(work.coupling);
  row.inverse_block_matrix = mat_lanes(work.inverse_block_matrix);
  row.point_lever_a = lanes(work.point_lever_a);
  row.point_lever_b = lanes(work.point_lever_b);
  row.shuffled_point_lever_a = lever_lanes(row.point_lever_a);
  row.shuffled_point_lever_b = lever_lanes(row.point_lever_b);
  row.angular_bias = lanes(joint.angular_error * joint.angular_error_rate);
  row.linear_bias = lanes(joint.position_error * joint.linear_error_rate);
  row.linear_impulse = lanes(joint.linear_impulse);
  row.angular_impulse = lanes(joint.angular_impulse);
  row.angular_limit = joint.angular_limit;
  row.linear_limit = joint.linear_limit;
  row.body_a = static_cast<std::uint32_t>(joint.body_a);
  row.body_b = static_cast<std::uint32_t>(joint.body_b);
  row.spread_angular_mass = _mm_set1_ps(work.angular_mass);
  row.spread_inverse_angular_mass = _mm_set1_ps(work.inverse_angular_mass);
  row.spread_angular_softness = _mm_set1_ps(joint.angular_softness);
  row.spread_linear_softness = _mm_set1_ps(joint.linear_softness);
  row.sides = single_row_bodies(bodies, row.body_a, row.body_b);
  return row;
}

// Applies the row's accumulated impulse, -P to A and +P to B, as
// apply_impulse does, lane by lane: v + P m and w + (r x P) i.
void warm_start_contact(std::span<SolverBody> bodies, const ContactRow& row) {
  const auto apply = [](SolverBody& body, Lanes impulse, const LeverLanes& lever, __m128 inverse_mass,
                        __m128 inverse_inertia) {
    if (body.is_static) {
      return;
    }
    store_padded(body.linear_velocity, load_padded(body.linear_velocity) + scaled(impulse, inverse_mass));
    store_padded(body.angular_velocity,
                 load_padded(body.angular_velocity) + scaled(cross(lever, impulse), inverse_inertia));
  };
  apply(bodies[row.body_a], negated(row.impulse), row.shuffled_lever_a, row.sides.a_inverse_mass,
        row.sides.a_inverse_inertia);
  apply(bodies[row.body_b], row.impulse, row.shuffled_lever_b, row.sides.b_inverse_mass,
        row.sides.b_inverse_inertia);
}

// Adds the contacts' impulse magnitudes and weighted points to the sums of
// their dynamic bodies, in the order given; the impulses are the rows'
// current ones. Only dynamic bodies break, so a static body (which contacts
// of several islands share) keeps no sums.
void add_break_sums(std::span<const SolverBody> bodies, const std::vector<ContactPoint>& contacts,
                    const std::vector<ContactRow>& rows, std::span<const std::uint32_t> order,
                    std::vector<BreakSums>& sums) {
  for (const std::uint32_t c : order) {
    const ContactPoint& contact = contacts[c];
    const Vec3 impulse = to_vec3(rows[c].impulse);
    const float squared = length_squared(impulse);
    if (squared == 0.0f) {
      continue;
    }
    const float m = std::sqrt(squared);
    const auto add = [&](std::uint64_t body) {
      if (bodies[body].is_static == 0) {
        BreakSums& sum = sums[body];
        sum.total = sum.total + m;
        sum.centre = sum.centre + contact.point * m;
      }
    };
    add(contact.body_a);
    if (contact.body_b != contact.body_a) {
      add(contact.body_b);
    }
  }
}

// The break events of the dynamic bodies, ascending, from the finished sums.
void collect_breaks(const std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set,
                    const std::vector<BreakSums>& sums, std::vector<BreakEvent>& events) {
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

void push_contacts_apart(std::span<SolverBody> bodies, const std::vector<ContactPoint>& contacts) {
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

constexpr std::uint32_t NO_ISLAND = 0xffffffffu;
constexpr std::uint32_t NO_ROW = 0xffffffffu;

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// The island key of a row: the root of its dynamic body, or the body count
// for a row between two static bodies (such rows change no body, so they
// share one island of their own).
std::uint32_t row_root(const std::vector<RigidBody>& bodies, std::vector<std::uint32_t>& parent, std::uint64_t a,
                       std::uint64_t b) {
  if (!bodies[a].is_static) {
    return find_root(parent, static_cast<std::uint32_t>(a));
  }
  if (!bodies[b].is_static) {
    return find_root(parent, static_cast<std::uint32_t>(b));
  }
  return static_cast<std::uint32_t>(bodies.size());
}

// Groups the enabled joints, the contacts and the dynamic bodies they reach
// into islands, keeping array and list order of the rows within each island.
// Only the bodies the rows reach are visited (a scene may hold thousands of
// bodies no row touches).
void build_islands(const std::vector<RigidBody>& bodies, const std::vector<Joint>& joints,
                   const std::vector<ContactPoint>& contacts, SolverScratch& scratch) {
  const auto body_count = static_cast<std::uint32_t>(bodies.size());
  std::vector<std::uint32_t>& parent = scratch.parent;
  std::vector<std::uint32_t>& reached = scratch.reached_bodies;
  // NO_ISLAND marks a body no row has reached yet; a reached dynamic body
  // starts as its own root. Between calls every entry of parent and
  // island_of is NO_ISLAND: only the reached bodies' entries (and the
  // static rows' key) are written, and they are reset at the end, so a step
  // costs nothing for the bodies no row touches.
  if (parent.size() < body_count) {
    parent.resize(body_count, NO_ISLAND);
  }
  reached.clear();
  const auto reach = [&](std::uint64_t index) {
    const auto i = static_cast<std::uint32_t>(index);
    if (bodies[i].is_static == 0 && parent[i] == NO_ISLAND) {
      parent[i] = i;
      reached.push_back(i);
    }
  };
  const auto link = [&](std::uint64_t a, std::uint64_t b) {
    reach(a);
    reach(b);
    if (bodies[a].is_static || bodies[b].is_static) {
      return;
    }
    const std::uint32_t ra = find_root(parent, static_cast<std::uint32_t>(a));
    const std::uint32_t rb = find_root(parent, static_cast<std::uint32_t>(b));
    if (ra != rb) {
      parent[rb] = ra;
    }
  };
  for (const Joint& joint : joints) {
    if (joint.enabled == 1) {
      link(joint.body_a, joint.body_b);
    }
  }
  for (const ContactPoint& contact : contacts) {
    link(contact.body_a, contact.body_b);
  }

  // Island numbers in order of first appearance; count each island's rows.
  if (scratch.island_of.size() < static_cast<std::size_t>(body_count) + 1) {
    scratch.island_of.resize(static_cast<std::size_t>(body_count) + 1, NO_ISLAND);
  }
  scratch.islands.clear();
  scratch.row_island.clear();
  const auto island_for = [&](std::uint32_t root) {
    std::uint32_t& id = scratch.island_of[root];
    if (id == NO_ISLAND) {
      id = static_cast<std::uint32_t>(scratch.islands.size());
      scratch.islands.emplace_back();
    }
    return id;
  };
  for (const Joint& joint : joints) {
    if (joint.enabled == 1) {
      const std::uint32_t id = island_for(row_root(bodies, parent, joint.body_a, joint.body_b));
      scratch.row_island.push_back(id);
      ++scratch.islands[id].joint_end;
    }
  }
  for (const ContactPoint& contact : contacts) {
    const std::uint32_t id = island_for(row_root(bodies, parent, contact.body_a, contact.body_b));
    scratch.row_island.push_back(id);
    ++scratch.islands[id].contact_end;
  }
  // Every reached body's root is the root of a row, so it has an island.
  for (const std::uint32_t i : reached) {
    ++scratch.islands[scratch.island_of[find_root(parent, i)]].body_end;
  }

  // Counts to ranges, then fill the ranges in order.
  std::uint32_t bodies_at = 0;
  std::uint32_t joints_at = 0;
  std::uint32_t contacts_at = 0;
  for (SolverIsland& island : scratch.islands) {
    island.body_begin = bodies_at;
    bodies_at += island.body_end;
    island.body_end = island.body_begin;
    island.joint_begin = joints_at;
    joints_at += island.joint_end;
    island.joint_end = island.joint_begin;
    island.contact_begin = contacts_at;
    contacts_at += island.contact_end;
    island.contact_end = island.contact_begin;
  }
  scratch.island_bodies.resize(bodies_at);
  scratch.island_joints.resize(joints_at);
  scratch.island_contacts.resize(contacts_at);
  std::size_t row = 0;
  for (std::uint32_t j = 0; j < joints.size(); ++j) {
    if (joints[j].enabled == 1) {
      SolverIsland& island = scratch.islands[scratch.row_island[row++]];
      scratch.island_joints[island.joint_end++] = j;
    }
  }
  for (std::uint32_t c = 0; c < contacts.size(); ++c) {
    SolverIsland& island = scratch.islands[scratch.row_island[row++]];
    scratch.island_contacts[island.contact_end++] = c;
  }
  for (const std::uint32_t i : reached) {
    SolverIsland& island = scratch.islands[scratch.island_of[find_root(parent, i)]];
    scratch.island_bodies[island.body_end++] = i;
  }
  // Every root is a reached body or the static rows' key.
  for (const std::uint32_t i : reached) {
    parent[i] = NO_ISLAND;
    scratch.island_of[i] = NO_ISLAND;
  }
  scratch.island_of[body_count] = NO_ISLAND;
}

// The depth of each of the island's rows within a pass, met in pass order
// (joints, then contacts); returns the deepest. A row's depth is one more
// than that of the last earlier row reaching one of its dynamic bodies.
std::uint32_t measure_depths(const SolverIsland& island, const std::vector<Joint>& joints,
                             const std::vector<ContactPoint>& contacts, SolverScratch& scratch) {
  std::uint32_t deepest = 0;
  const auto depth_of = [&](std::uint64_t a, std::uint64_t b) {
    const bool a_moves = scratch.bodies[a].is_static == 0;
    const bool b_moves = scratch.bodies[b].is_static == 0;
    std::uint32_t depth = 0;
    if (a_moves) {
      depth = scratch.body_depth[a];
    }
    if (b_moves) {
      depth = std::max(depth, scratch.body_depth[b]);
    }
    ++depth;
    if (a_moves) {
      scratch.body_depth[a] = depth;
    }
    if (b_moves) {
      scratch.body_depth[b] = depth;
    }
    deepest = std::max(deepest, depth);
    return depth;
  };
  for (std::uint32_t k = island.joint_begin; k < island.joint_end; ++k) {
    const Joint& joint = joints[scratch.island_joints[k]];
    scratch.joint_depth[k] = depth_of(joint.body_a, joint.body_b);
  }
  for (std::uint32_t k = island.contact_begin; k < island.contact_end; ++k) {
    const ContactPoint& contact = contacts[scratch.island_contacts[k]];
    scratch.contact_depth[k] = depth_of(contact.body_a, contact.body_b);
  }
  return deepest;
}

// Writes the impulses the quads hold back to their rows.
void store_quad_impulses(SolverScratch& scratch, const BatchScratch& lane) {
  Lanes impulse[QUAD_ROWS];
  for (const ContactQuad& quad : lane.contact_quads) {
    unpack(quad.impulse, impulse);
    for (int k = 0; k < QUAD_ROWS; ++k) {
      scratch.contact_rows[quad.row[k]].impulse = impulse[k];
    }
  }
  Lanes linear[QUAD_ROWS];
  for (const WeldQuad& quad : lane.weld_quads) {
    unpack(quad.linear_impulse, linear);
    unpack(quad.angular_impulse, impulse);
    for (int k = 0; k < QUAD_ROWS; ++k) {
      scratch.weld_rows[quad.row[k]].linear_impulse = linear[k];
      scratch.weld_rows[quad.row[k]].angular_impulse = impulse[k];
    }
  }
}

// The two bodies of a single row of a kind quads are made of.
template <typename Row>
bool one_body(const Row& row) {
  return row.body_a == row.body_b;
}

// A single row as a pass item: a contact or weld with a static side takes
// the kind that leaves that side out.
PassRow single_item(const SolverScratch& scratch, PassRow row) {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  PassRowKind static_a = PassRowKind::Contact;
  switch (row.kind) {
    case PassRowKind::Contact:
      a = scratch.contact_rows[row.index].body_a;
      b = scratch.contact_rows[row.index].body_b;
      static_a = PassRowKind::ContactStaticA;
      break;
    case PassRowKind::Weld:
      a = scratch.weld_rows[row.index].body_a;
      b = scratch.weld_rows[row.index].body_b;
      static_a = PassRowKind::WeldStaticA;
      break;
    default: return row;
  }
  const bool a_static = scratch.bodies[a].is_static != 0;
  const bool b_static = scratch.bodies[b].is_static != 0;
  if (!a_static && !b_static) {
    return row;
  }
  // StaticA, StaticB and StaticAB follow each other.
  const int offset = a_static ? (b_static ? 2 : 0) : 1;
  row.kind = static_cast<PassRowKind>(static_cast<int>(static_a) + offset);
  return row;
}

// The shortest run of welds made a quad: three welds run faster as a quad
// with a spare lane than one after the other, three contacts do not.
constexpr int MIN_WELD_QUAD_RUN = 3;

// Two quads of one kind and depth that follow each other in the pass order
// become one item, solved side by side; the quads were made in pass order,
// so the second is the next of its kind. Pairs are taken from the front.
void pair_quads(std::vector<PassRow>& items) {
  const auto pair_kind = [](PassRowKind kind) {
    return kind == PassRowKind::WeldQuad ? PassRowKind::WeldQuadPair : PassRowKind::ContactQuadPair;
  };
  std::size_t kept = 0;
  for (std::size_t at = 0; at < items.size(); ++at) {
    PassRow item = items[at];
    const bool quad = item.kind == PassRowKind::WeldQuad || item.kind == PassRowKind::ContactQuad;
    if (quad && at + 1 < items.size() && items[at + 1].kind == item.kind && items[at + 1].depth == item.depth) {
      item.kind = pair_kind(item.kind);
      ++at;
    }
    items[kept++] = item;
  }
  items.resize(kept);
}

// Turns each run of four rows of one depth and kind (contacts or welds, each
// between two different bodies) in the pass order into a quad, and each run
// of MIN_WELD_QUAD_RUN welds or more short of four.

void pack_quads(const SolverScratch& scratch, BatchScratch& lane) {
  const std::span<const SolverBody> bodies(scratch.bodies);
  lane.pass_items.clear();
  lane.contact_quads.clear();
  lane.weld_quads.clear();
  const std::vector<PassRow>& rows = lane.pass_rows;
  const auto packable = [&](const PassRow& row) {
    switch (row.kind) {
      case PassRowKind::Contact: return !one_body(scratch.contact_rows[row.index]);
      case PassRowKind::Weld: return !one_body(scratch.weld_rows[row.index]);
      default: return false;
    }
  };
  std::uint32_t run[QUAD_ROWS];
  for (std::size_t at = 0; at < rows.size();) {
    const PassRow& first = rows[at];
    int count = 0;
    if (packable(first)) {
      for (std::size_t k = at; k < rows.size() && count < QUAD_ROWS; ++k) {
        if (rows[k].kind != first.kind || rows[k].depth != first.depth || !packable(rows[k])) {
          break;
        }
        run[count++] = rows[k].index;
      }
    }
    if (count < (first.kind == PassRowKind::Weld ? MIN_WELD_QUAD_RUN : QUAD_ROWS)) {
      lane.pass_items.push_back(single_item(scratch, first));
      ++at;
      continue;
    }
    // A shorter run fills its spare lanes with its own rows again: a quad
    // gathers every lane's velocities before it computes and writes them
    // back after, so a repeated row computes and writes exactly what its
    // first copy does.
    for (int k = count; k < QUAD_ROWS; ++k) {
      run[k] = run[k - count];
    }
    if (first.kind == PassRowKind::Contact) {
      lane.pass_items.push_back(
          {static_cast<std::uint32_t>(lane.contact_quads.size()), first.depth, PassRowKind::ContactQuad});
      lane.contact_quads.push_back(contact_quad(bodies, scratch.contact_rows, run));
    } else {
      lane.pass_items.push_back(
          {static_cast<std::uint32_t>(lane.weld_quads.size()), first.depth, PassRowKind::WeldQuad});
      lane.weld_quads.push_back(weld_quad(bodies, scratch.weld_rows, run));
    }
    at += static_cast<std::size_t>(count);
  }
  pair_quads(lane.pass_items);
}

// The deepest row of the batch's islands.
std::uint32_t batch_depth(const SolverScratch& scratch, const BatchScratch& lane) {
  std::uint32_t deepest = 0;
  for (const std::uint32_t id : lane.batch) {
    deepest = std::max(deepest, scratch.island_depth[id]);
  }
  return deepest;
}

// The pass order of the batch's rows: by depth, then kind, then batch slot
// and list position (a counting sort, stable in the last two), with runs of
// four made quads. The rows' impulses must be current.
void order_batch(const SolverScratch& scratch, BatchScratch& lane) {
  if (!scratch.quads) {
    lane.pass_items.clear();
    lane.contact_quads.clear();
    lane.weld_quads.clear();
    for (const std::uint32_t id : lane.batch) {
      const SolverIsland& island = scratch.islands[id];
      for (std::uint32_t k = island.joint_begin; k < island.joint_end; ++k) {
        const std::uint32_t j = scratch.island_joints[k];
        const std::uint32_t weld = scratch.weld_of[j];
        lane.pass_items.push_back(single_item(scratch, weld != NO_ROW ? PassRow{weld, 0, PassRowKind::Weld}
                                                                      : PassRow{j, 0, PassRowKind::Joint}));
      }
      for (std::uint32_t k = island.contact_begin; k < island.contact_end; ++k) {
        lane.pass_items.push_back(single_item(scratch, {scratch.island_contacts[k], 0, PassRowKind::Contact}));
      }
    }
    return;
  }
  const std::uint32_t deepest = batch_depth(scratch, lane);
  std::vector<std::uint32_t>& counts = lane.depth_counts;
  counts.assign((static_cast<std::size_t>(deepest) + 1) * PASS_ROW_KINDS + 1, 0);
  const auto joint_kind = [&](std::uint32_t j) {
    return scratch.weld_of[j] != NO_ROW ? PassRowKind::Weld : PassRowKind::Joint;
  };
  const auto key = [](std::uint32_t depth, PassRowKind kind) {
    return static_cast<std::size_t>(depth) * PASS_ROW_KINDS + static_cast<std::uint32_t>(kind);
  };
  for (const std::uint32_t id : lane.batch) {
    const SolverIsland& island = scratch.islands[id];
    for (std::uint32_t k = island.joint_begin; k < island.joint_end; ++k) {
      ++counts[key(scratch.joint_depth[k], joint_kind(scratch.island_joints[k])) + 1];
    }
    for (std::uint32_t k = island.contact_begin; k < island.contact_end; ++k) {
      ++counts[key(scratch.contact_depth[k], PassRowKind::Contact) + 1];
    }
  }
  for (std::size_t i = 1; i < counts.size(); ++i) {
    counts[i] += counts[i - 1];
  }
  lane.pass_rows.resize(counts.back());
  for (const std::uint32_t id : lane.batch) {
    const SolverIsland& island = scratch.islands[id];
    for (std::uint32_t k = island.joint_begin; k < island.joint_end; ++k) {
      const std::uint32_t j = scratch.island_joints[k];
      const PassRowKind kind = joint_kind(j);
      const std::uint32_t index = kind == PassRowKind::Weld ? scratch.weld_of[j] : j;
      lane.pass_rows[counts[key(scratch.joint_depth[k], kind)]++] = {index, scratch.joint_depth[k], kind};
    }
    for (std::uint32_t k = island.contact_begin; k < island.contact_end; ++k) {
      lane.pass_rows[counts[key(scratch.contact_depth[k], PassRowKind::Contact)]++] = {scratch.island_contacts[k],
                                                                                       scratch.contact_depth[k],
                                                                                       PassRowKind::Contact};
    }
  }
  pack_quads(scratch, lane);
}

// The dynamic bodies an item of the pass order reaches, given to visit one
// by one (a quad's repeated lanes more than once).
template <typename Visit>
void visit_item_bodies(const SolverScratch& scratch, const BatchScratch& lane, const std::vector<Joint>& joints,
                       const PassRow& item, Visit&& visit) {
  const auto two = [&](std::uint64_t a, std::uint64_t b) {
    if (scratch.bodies[a].is_static == 0) visit(a);
    if (scratch.bodies[b].is_static == 0) visit(b);
  };
  const auto weld_quad = [&](std::uint32_t quad) {
    for (const std::uint32_t row : lane.weld_quads[quad].row) {
      two(scratch.weld_rows[row].body_a, scratch.weld_rows[row].body_b);
    }
  };
  const auto contact_quad = [&](std::uint32_t quad) {
    for (const std::uint32_t row : lane.contact_quads[quad].row) {
      two(scratch.contact_rows[row].body_a, scratch.contact_rows[row].body_b);
    }
  };
  switch (item.kind) {
    case PassRowKind::WeldQuadPair: weld_quad(item.index + 1); [[fallthrough]];
    case PassRowKind::WeldQuad: weld_quad(item.index); break;
    case PassRowKind::ContactQuadPair: contact_quad(item.index + 1); [[fallthrough]];
    case PassRowKind::ContactQuad: contact_quad(item.index); break;
    case PassRowKind::Weld:
    case PassRowKind::WeldStaticA:
    case PassRowKind::WeldStaticB:
    case PassRowKind::WeldStaticAB:
      two(scratch.weld_rows[item.index].body_a, scratch.weld_rows[item.index].body_b);
      break;
    case PassRowKind::WeldPair:
      for (const std::uint32_t row : lane.weld_pairs[item.index]) {
        two(scratch.weld_rows[row].body_a, scratch.weld_rows[row].body_b);
      }
      break;
    case PassRowKind::Joint: two(joints[item.index].body_a, joints[item.index].body_b); break;
    default: two(scratch.contact_rows[item.index].body_a, scratch.contact_rows[item.index].body_b); break;
  }
}

// How many passes run as one order of their items where nothing reads the
// state between them: more of them give the processor more independent
// items per depth to overlap (a stack of boxes solves faster with three
// than with two). Five divide the passes up to the break check and those
// after it, so every pass runs merged.
constexpr int MERGED_PASSES = 5;
static_assert((BREAK_CHECK_ITERATION + 1) % MERGED_PASSES == 0 && SOLVER_ITERATIONS % MERGED_PASSES == 0);

// MERGED_PASSES passes of the batch as one item order: each later pass's
// items are given depths that continue from the earlier passes' (an item
// waits for the last item of any pass before it that reaches one of its
// bodies, and for its own copy in the pass before), and all passes' items
// are merged by depth. Items of one depth share no dynamic body, so any
// order among them gives the bits of the passes one after the other; the
// merge lets the processor start a later pass's items while an earlier
// pass's long chains still run. Quads were paired before, so every pass
// solves the same pairs.
//
// The first pass's depths are the items' own, and the body depths that
// measure_depths left are those after it: the later passes continue from a
// copy of them.
void merge_passes(SolverScratch& scratch, BatchScratch& lane, const std::vector<Joint>& joints) {
  const std::vector<PassRow>& items = lane.pass_items;
  std::vector<std::uint32_t>& depth_after = scratch.later_pass_depth;
  for (const std::uint32_t id : lane.batch) {
    const SolverIsland& island = scratch.islands[id];
    for (std::uint32_t k = island.body_begin; k < island.body_end; ++k) {
      const std::uint32_t body = scratch.island_bodies[k];
      depth_after[body] = scratch.body_depth[body];
    }
  }
  const std::size_t count = items.size();
  lane.merged_items.resize(MERGED_PASSES * count);
  PassRow* const merged = lane.merged_items.data();
  std::copy(items.begin(), items.end(), merged);
  // Every pass's copy of an item reaches the same bodies: they are listed
  // once.
  std::vector<std::uint32_t>& reach = lane.item_bodies;
  std::vector<std::uint32_t>& reach_end = lane.item_bodies_end;
  reach.clear();
  reach_end.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    visit_item_bodies(scratch, lane, joints, items[i],
                      [&](std::uint64_t body) { reach.push_back(static_cast<std::uint32_t>(body)); });
    reach_end[i] = static_cast<std::uint32_t>(reach.size());
  }
  // Each later pass's items lie deeper than the first's.
  std::uint32_t deepest = 0;
  for (std::size_t pass = 1; pass < MERGED_PASSES; ++pass) {
    std::uint32_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const PassRow& item = items[i];
      std::uint32_t depth = merged[(pass - 1) * count + i].depth;
      for (std::uint32_t k = from; k < reach_end[i]; ++k) depth = std::max(depth, depth_after[reach[k]]);
      ++depth;
      for (std::uint32_t k = from; k < reach_end[i]; ++k) depth_after[reach[k]] = depth;
      from = reach_end[i];
      deepest = std::max(deepest, depth);
      merged[pass * count + i] = {item.index, depth, item.kind};
    }
  }
  // A stable counting sort by depth: at one depth the first pass's items
  // come first.
  std::vector<std::uint32_t>& counts = lane.depth_counts;
  counts.assign(static_cast<std::size_t>(deepest) + 2, 0);
  for (const PassRow& item : lane.merged_items) ++counts[item.depth + 1];
  for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
  lane.pass_rows.resize(lane.merged_items.size());
  for (const PassRow& item : lane.merged_items) lane.pass_rows[counts[item.depth]++] = item;
  lane.merged_items.swap(lane.pass_rows);
}

// Two single welds of one depth (between two different bodies each) become
// one item, solved side by side: items of one depth share no dynamic body,
// so the second may move up to the first. Pairs are taken from the front of
// each depth.
void pair_welds(const SolverScratch& scratch, BatchScratch& lane, std::vector<PassRow>& items) {
  const auto pairable = [&](const PassRow& item) {
    return item.kind == PassRowKind::Weld && !one_body(scratch.weld_rows[item.index]);
  };
  std::size_t kept = 0;
  std::size_t open = 0;  // where the depth's unpaired weld went, if waiting
  bool waiting = false;
  for (std::size_t at = 0; at < items.size(); ++at) {
    const PassRow item = items[at];
    waiting = waiting && items[open].depth == item.depth;
    if (!pairable(item)) {
      items[kept++] = item;
    } else if (!waiting) {
      open = kept;
      items[kept++] = item;
      waiting = true;
    } else {
      lane.weld_pairs.push_back({items[open].index, item.index});
      items[open] = {static_cast<std::uint32_t>(lane.weld_pairs.size() - 1), item.depth, PassRowKind::WeldPair};
      waiting = false;
    }
  }
  items.resize(kept);
}

std::span<const std::uint32_t> contact_order(const SolverScratch& scratch, const SolverIsland& island) {
  return {scratch.island_contacts.data() + island.contact_begin, island.contact_end - island.contact_begin};
}

// Whether the batch has fewer than two and a half items per depth of its
// deepest island: with more, a single pass already holds enough independent
// items for the processor to overlap, and merged passes were measured a
// little slower.
bool few_items_per_depth(const SolverScratch& scratch, const BatchScratch& lane) {
  return 2 * lane.pass_items.size() < 5 * std::uint64_t{batch_depth(scratch, lane)};
}

// All passes of the batch's islands, which start together. With break_sums
// non-null, each island's contacts add to them as they stand after pass
// BREAK_CHECK_ITERATION.
void solve_batch(std::vector<Joint>& joints, const std::vector<ContactPoint>& contacts, SolverScratch& scratch,
                 BatchScratch& lane, std::vector<BreakSums>* break_sums) {
  const std::span<SolverBody> bodies(scratch.bodies);
  order_batch(scratch, lane);
  const bool merged = scratch.quads && scratch.merged_passes && few_items_per_depth(scratch, lane);
  if (merged) merge_passes(scratch, lane, joints);
  // Every run of passes takes one order: MERGED_PASSES merged, or one.
  std::vector<PassRow>& run_order = merged ? lane.merged_items : lane.pass_items;
  const int run_passes = merged ? MERGED_PASSES : 1;
  lane.weld_pairs.clear();
  if (scratch.quads) pair_welds(scratch, lane, run_order);
  // pass: the last pass of the run; the break check falls at the end of one.
  for (int pass = run_passes - 1; pass < SOLVER_ITERATIONS; pass += run_passes) {
    // The passes store velocities and impulses as SSE registers, which may
    // alias anything, so the buffers' starts and sizes are read once here
    // rather than after every row (no buffer changes size during a pass).
    const PassRow* const items = run_order.data();
    const PassRow* const items_end = items + run_order.size();
    WeldQuad* const weld_quads = lane.weld_quads.data();
    ContactQuad* const contact_quads = lane.contact_quads.data();
    WeldRow* const weld_rows = scratch.weld_rows.data();
    const std::array<std::uint32_t, 2>* const weld_pairs = lane.weld_pairs.data();
    ContactRow* const contact_rows = scratch.contact_rows.data();
    Joint* const joint_rows = joints.data();
    const PassConstants constants = pass_constants();
    for (const PassRow* at = items; at < items_end; ++at) {
      const PassRow& row = *at;
      switch (row.kind) {
        case PassRowKind::WeldQuad: solve_weld_quad(bodies, weld_quads[row.index]); break;
        case PassRowKind::WeldQuadPair:
          solve_weld_quad_pair(bodies, weld_quads[row.index], weld_quads[row.index + 1]);
          break;
        case PassRowKind::ContactQuad: solve_contact_quad(bodies, contact_quads[row.index]); break;
        case PassRowKind::ContactQuadPair:
          solve_contact_quad_pair(bodies, contact_quads[row.index], contact_quads[row.index + 1]);
          break;
        case PassRowKind::Weld: {
          WeldRow& weld = weld_rows[row.index];
          if (weld.body_a != weld.body_b) {
            solve_weld<true, true>(bodies, weld, constants);
          } else {
            solve_weld<true, true, false>(bodies, weld, constants);
          }
          break;
        }
        case PassRowKind::WeldPair: {
          const std::array<std::uint32_t, 2>& pair = weld_pairs[row.index];
          WeldRow* const rows[2] = {&weld_rows[pair[0]], &weld_rows[pair[1]]};
          solve_weld_pair(bodies, rows, constants);
          break;
        }
        case PassRowKind::WeldStaticA: solve_weld<false, true>(bodies, weld_rows[row.index], constants); break;
        case PassRowKind::WeldStaticB: solve_weld<true, false>(bodies, weld_rows[row.index], constants); break;
        case PassRowKind::WeldStaticAB: solve_weld<false, false>(bodies, weld_rows[row.index], constants); break;
        case PassRowKind::Joint: joint_rows[row.index].solve(bodies); break;
        case PassRowKind::Contact: solve_contact<true, true>(bodies, contact_rows[row.index], constants); break;
        case PassRowKind::ContactStaticA:
          solve_contact<false, true>(bodies, contact_rows[row.index], constants);
          break;
        case PassRowKind::ContactStaticB:
          solve_contact<true, false>(bodies, contact_rows[row.index], constants);
          break;
        case PassRowKind::ContactStaticAB:
          solve_contact<false, false>(bodies, contact_rows[row.index], constants);
          break;
        // Every pass item has one of the kinds above: no range check.
        default: __builtin_unreachable();
      }
    }
    if (pass == BREAK_CHECK_ITERATION && break_sums != nullptr) {
      store_quad_impulses(scratch, lane);
      for (const std::uint32_t id : lane.batch) {
        add_break_sums(bodies, contacts, scratch.contact_rows, contact_order(scratch, scratch.islands[id]),
                       *break_sums);
      }
    }
  }
  store_quad_impulses(scratch, lane);
}

// Islands are solved in batches of about this many rows: a batch's rows of
// one depth are independent, so more of them give the processor more to
// overlap, while the batch's data should stay in cache.
constexpr std::uint64_t BATCH_ROWS = 1024;

// Runs the batch of islands [first, end) through its passes on a lane's
// buffers.
void solve_islands(std::vector<Joint>& joints, const std::vector<ContactPoint>& contacts, SolverScratch& scratch,
                   BatchScratch& lane, std::uint32_t first, std::uint32_t end,
                   std::vector<BreakSums>* break_sums) {
  lane.batch.clear();
  for (std::uint32_t id = first; id < end; ++id) {
    lane.batch.push_back(id);
  }
  solve_batch(joints, contacts, scratch, lane, break_sums);
}

// The batches of a step, one per item. Islands share no dynamic body, and
// break sums are kept for dynamic bodies only, so batches on different lanes
// write disjoint data.
class BatchSolves final : public StepTask {
 public:
  BatchSolves(std::vector<Joint>& joints, const std::vector<ContactPoint>& contacts, SolverScratch& scratch,
              std::vector<BreakSums>* break_sums)
      : joints_(joints), contacts_(contacts), scratch_(scratch), break_sums_(break_sums) {}

  void run_item(std::uint64_t item, std::uint64_t lane) override {
    const std::uint32_t first = item == 0 ? 0 : scratch_.batch_ends[item - 1];
    solve_islands(joints_, contacts_, scratch_, scratch_.lanes[lane], first, scratch_.batch_ends[item],
                  break_sums_);
  }

 private:
  std::vector<Joint>& joints_;
  const std::vector<ContactPoint>& contacts_;
  SolverScratch& scratch_;
  std::vector<BreakSums>* break_sums_;
};

// Measures every island's depths and splits the islands, in order, into
// batches of about batch_rows rows.
void plan_batches(const std::vector<Joint>& joints, const std::vector<ContactPoint>& contacts,
                  SolverScratch& scratch, std::uint64_t batch_rows) {
  scratch.island_depth.resize(scratch.islands.size());
  scratch.batch_ends.clear();
  std::uint64_t rows = 0;
  for (std::uint32_t id = 0; id < scratch.islands.size(); ++id) {
    const SolverIsland& island = scratch.islands[id];
    scratch.island_depth[id] = measure_depths(island, joints, contacts, scratch);
    rows += (island.joint_end - island.joint_begin) + (island.contact_end - island.contact_begin);
    if (rows >= batch_rows) {
      scratch.batch_ends.push_back(id + 1);
      rows = 0;
    }
  }
  if (rows > 0) {
    scratch.batch_ends.push_back(static_cast<std::uint32_t>(scratch.islands.size()));
  }
}

}  // namespace

void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set,
                std::vector<Joint>& joints, std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events,
                SolverScratch& scratch) {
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

  // Only the bodies the rows reach are gathered (a scene may hold thousands
  // of static ones no row touches); the other entries are never read.
  scratch.bodies.resize(bodies.size());
  for (const Joint& joint : joints) {
    if (joint.enabled == 1) {
      gather_solver_body(scratch.bodies[joint.body_a], bodies[joint.body_a]);
      gather_solver_body(scratch.bodies[joint.body_b], bodies[joint.body_b]);
    }
  }
  for (const ContactPoint& contact : contacts) {
    gather_solver_body(scratch.bodies[contact.body_a], bodies[contact.body_a]);
    gather_solver_body(scratch.bodies[contact.body_b], bodies[contact.body_b]);
  }
  const std::span<SolverBody> solver_bodies(scratch.bodies);
  scratch.contact_rows.clear();
  for (const ContactPoint& contact : contacts) {
    const ContactRow& row = scratch.contact_rows.emplace_back(contact_row(solver_bodies, contact));
    warm_start_contact(solver_bodies, row);
  }
  scratch.weld_rows.clear();
  scratch.weld_of.assign(joints.size(), NO_ROW);
  for (std::size_t j = 0; j < joints.size(); ++j) {
    if (joints[j].enabled == 1 && joints[j].kind == JointKind::Spec) {
      scratch.weld_of[j] = static_cast<std::uint32_t>(scratch.weld_rows.size());
      scratch.weld_rows.push_back(weld_row(solver_bodies, joints[j]));
    }
  }

  build_islands(bodies, joints, contacts, scratch);
  const bool check_breaks = !dynamic_set.empty() && !contacts.empty();
  // Between calls every entry of break_sums is zero: only dynamic bodies
  // that contacts reach gather sums, and theirs are cleared after the breaks
  // are collected.
  if (check_breaks && scratch.break_sums.size() < bodies.size()) {
    scratch.break_sums.resize(bodies.size());
  }
  // measure_depths reads and writes the depths of reached bodies only.
  scratch.body_depth.resize(bodies.size());
  scratch.later_pass_depth.resize(bodies.size());
  for (const std::uint32_t i : scratch.reached_bodies) {
    scratch.body_depth[i] = 0;
  }
  scratch.joint_depth.resize(scratch.island_joints.size());
  scratch.contact_depth.resize(scratch.island_contacts.size());
  std::vector<BreakSums>* break_sums = check_breaks ? &scratch.break_sums : nullptr;
  const std::uint64_t rows = scratch.island_joints.size() + scratch.island_contacts.size();
  const std::uint64_t lane_count = scratch.workers != nullptr ? scratch.workers->lane_count() : 1;
  const bool shared = lane_count > 1 && rows >= scratch.min_parallel_rows && scratch.islands.size() > 1;
  plan_batches(joints, contacts, scratch,
               shared ? std::max(std::min(rows / lane_count, BATCH_ROWS), scratch.min_shared_batch_rows)
                      : BATCH_ROWS);
  if (scratch.lanes.size() < lane_count) {
    scratch.lanes.resize(static_cast<std::size_t>(lane_count));
  }
  if (shared && scratch.batch_ends.size() > 1) {
    BatchSolves solves(joints, contacts, scratch, break_sums);
    scratch.workers->run(solves, scratch.batch_ends.size());
  } else {
    std::uint32_t first = 0;
    for (const std::uint32_t end : scratch.batch_ends) {
      solve_islands(joints, contacts, scratch, scratch.lanes[0], first, end, break_sums);
      first = end;
    }
  }
  if (check_breaks) {
    collect_breaks(bodies, dynamic_set, scratch.break_sums, events);
    for (const std::uint32_t index : scratch.island_bodies) {
      scratch.break_sums[index] = BreakSums{};
    }
  }

  for (std::size_t c = 0; c < contacts.size(); ++c) {
    contacts[c].impulse = to_vec3(scratch.contact_rows[c].impulse);
  }
  for (std::size_t j = 0; j < joints.size(); ++j) {
    if (scratch.weld_of[j] != NO_ROW) {
      const WeldRow& row = scratch.weld_rows[scratch.weld_of[j]];
      joints[j].linear_impulse = to_vec3(row.linear_impulse);
      joints[j].angular_impulse = to_vec3(row.angular_impulse);
    }
  }
  push_contacts_apart(solver_bodies, contacts);
  // Every dynamic body a row reached belongs to an island.
  for (const std::uint32_t index : scratch.island_bodies) {
    bodies[index].linear_velocity = solver_bodies[index].linear_velocity;
    bodies[index].angular_velocity = solver_bodies[index].angular_velocity;
  }
  integrate(bodies, dynamic_set);
}

void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set,
                std::vector<Joint>& joints, std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events) {
  SolverScratch scratch;
  solve_step(bodies, dynamic_set, joints, contacts, events, scratch);
}

}  // namespace kolvark
