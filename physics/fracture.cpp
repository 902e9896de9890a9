// Fracture: Voronoi cells of five seeds inside a body become its pieces.
#include "physics/fracture.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "physics/det_math.hpp"
#include "physics/exact_fma.hpp"
#include "physics/solver_math.hpp"
#include "physics/world.hpp"

namespace kolvark {
namespace {

// The four tetrahedron corners come first and, with the first seed, make up five seeds when none
// is rejected. The six axis directions are spares for candidates that land too close to an earlier
// seed.
constexpr Vec3 FRACTURE_SEED_DIRECTIONS[10] = {
    {1.0f, 1.0f, 1.0f},  {1.0f, -1.0f, -1.0f}, {-1.0f, 1.0f, -1.0f}, {-1.0f, -1.0f, 1.0f}, {1.0f, 0.0f, 0.0f},
    {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},   {0.0f, -1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},   {0.0f, 0.0f, -1.0f},
};

// p * 0.5 by a fused multiply-add with 0, which also turns -0 into +0.
Vec3 halved(Vec3 p) {
  return {exact_fmaf(p.x, 0.5f, 0.0f), exact_fmaf(p.y, 0.5f, 0.0f), exact_fmaf(p.z, 0.5f, 0.0f)};
}

// The first seed: the break point, pulled toward the centre of mass by
// halving until it lies inside (at most 8 tests, then p / 256 untested).
Vec3 first_seed(const RigidBody& body, Vec3 point) {
  Vec3 p = point;
  for (int test = 0; test < 8; ++test) {
    if (body.contains_point(p)) {
      return p;
    }
    p = halved(p);
  }
  return p;
}

// The first probe d * s (s = r, r/2, ...) inside the body, or the last probe
// before s would drop to 1e-5 or less.
Vec3 probe_along(const RigidBody& body, Vec3 direction, float r) {
  float s = r;
  for (;;) {
    const Vec3 candidate = direction * s;
    if (body.contains_point(candidate)) {
      return candidate;
    }
    // The step limit ends the search even if no probe is inside. With r = 1 the last probe is at s
    // = 2^-16, about 1.5e-5, because the next half, about 7.6e-6, is under the limit.
    const float next = s * 0.5f;
    if (next <= 1e-5f) {
      return candidate;
    }
    s = next;
  }
}

// Returns exactly FRACTURE_PIECES seeds in the body's frame: the pulled-in break point, then
// probes along the table, then a small ring if those run short. Their order matters, since pieces
// are later matched to seeds by index.
std::vector<Vec3> fracture_seeds(const RigidBody& body, Vec3 break_point) {
  std::vector<Vec3> seeds;
  seeds.push_back(first_seed(body, break_point));
  // The floor keeps the spacing above zero and starts the probes above their 1e-5 cutoff, even for
  // a tiny body.
  const float r = std::max(body.bounding_radius, 1e-4f);
  const float spacing = 0.001f * r;
  for (const Vec3& raw : FRACTURE_SEED_DIRECTIONS) {
    if (seeds.size() >= static_cast<std::size_t>(FRACTURE_PIECES)) {
      break;
    }
    const Vec3 direction = raw / length(raw);
    const Vec3 candidate = probe_along(body, direction, r);
    // Nearly coincident seeds would have no usable plane between them, so a candidate must be more
    // than a thousandth of r from each seed so far.
    const bool apart = std::all_of(seeds.begin(), seeds.end(), [&](Vec3 seed) {
      return length_squared(candidate - seed) > spacing * spacing;
    });
    if (apart) {
      seeds.push_back(candidate);
    }
  }
  while (seeds.size() < static_cast<std::size_t>(FRACTURE_PIECES)) {
    // The seed count sets the angle, so each added seed gets its own: with three seeds present, a
    // is three fifths of FULL_TURN.
    const float a = (static_cast<float>(seeds.size()) * FULL_TURN) / 5.0f;
    seeds.push_back({cos_f32(a) * 0.001f * r, sin_f32(a) * 0.001f * r, 0.0f});
  }
  return seeds;
}

// Seed i's Voronoi cell cut out of the body, or nothing when it is empty.
std::optional<RigidBody> voronoi_cell(const RigidBody& body, const std::vector<Vec3>& seeds, std::size_t i) {
  // Cuts a copy, because the other seeds' cells still need the whole body.
  RigidBody cell = body;
  for (std::size_t j = 0; j < seeds.size(); ++j) {
    if (j == i) {
      continue;
    }
    // The plane dot(e, x) = dot(e, middle) is the perpendicular bisector of the two seeds. For
    // seeds at x = 0 and x = 2, e is (2, 0, 0) and the offset is 2, which puts the plane at x = 1.
    // The offset is scaled by e just as the normal is, so e needs no normalising.
    const Vec3 e = seeds[j] - seeds[i];
    if (length_squared(e) <= 1e-12f) {
      continue;
    }
    const Vec3 middle = (seeds[i] + seeds[j]) * 0.5f;
    std::optional<RigidBody> sliced = cell.slice(e, dot(e, middle));
    if (!sliced) {
      return std::nullopt;
    }
    cell = std::move(*sliced);
  }
  if (cell.vertices.empty()) {
    return std::nullopt;
  }
  return cell;
}

// Moves one joint end from a broken body to its nearest piece; true when moved.
bool reanchor_end(const std::vector<RigidBody>& bodies, const std::vector<FractureRecord>& fractures,
                  std::uint64_t& body, Vec3& local_anchor) {
  for (const FractureRecord& record : fractures) {
    if (record.body != body) {
      continue;
    }
    std::size_t nearest = 0;
    for (std::size_t k = 1; k < record.seeds.size(); ++k) {
      // The strict comparison gives a tie to the lower seed index. Anchor and seeds are both in
      // the broken body's frame.
      if (length_squared(local_anchor - record.seeds[k]) < length_squared(local_anchor - record.seeds[nearest])) {
        nearest = k;
      }
    }
    // Uses the recorded pose, because the broken body itself has already been parked elsewhere.
    const Vec3 world = rotate_vector(record.orientation, local_anchor) + record.position;
    const RigidBody& piece = bodies[record.pieces[nearest]];
    body = record.pieces[nearest];
    local_anchor = local_point(piece, world);
    return true;
  }
  return false;
}

}  // namespace

void fracture_body(World& world, const BreakEvent& event, std::vector<FractureRecord>& fractures) {
  const std::uint64_t index = event.body;
  // A fractured body leaves this set below, so a repeated event for it in the same step stops
  // here.
  if (!world.dynamic_set.contains(index)) {
    return;
  }
  const std::vector<Vec3> seeds = fracture_seeds(world.bodies[index], event.point);
  std::vector<RigidBody> pieces;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    if (std::optional<RigidBody> cell = voronoi_cell(world.bodies[index], seeds, i)) {
      pieces.push_back(std::move(*cell));
    }
  }
  // Nothing in the world has changed yet, so returning here leaves the body whole. A full count
  // also guarantees that piece k belongs to seed k, which re-anchoring relies on.
  if (pieces.size() != static_cast<std::size_t>(FRACTURE_PIECES)) {
    return;
  }

  RigidBody& broken = world.bodies[index];
  // Copied out because the pose and velocities are overwritten below, and because appending pieces
  // to world.bodies may reallocate it and invalidate this reference.
  const Quat orientation = broken.orientation;
  const Vec3 position = broken.position;
  const Vec3 velocity = broken.linear_velocity;
  const Vec3 spin = broken.angular_velocity;
  const std::uint32_t colour = broken.colour;
  const std::uint32_t kind = broken.kind;
  broken.position = {0.0f, 0.0f, PARKED_Z};
  broken.linear_velocity = {};
  broken.angular_velocity = {};
  broken.warm_start_pairs.clear();
  world.dynamic_set.erase(index);

  FractureRecord record;
  record.seeds = seeds;
  record.body = index;
  record.orientation = orientation;
  record.position = position;
  for (RigidBody& piece : pieces) {
    // Taken before the append, so it is the slot the piece will occupy.
    const std::uint64_t piece_index = world.bodies.size();
    piece.is_static = 0;
    piece.colour = colour;
    piece.kind = kind;
    piece.break_strength = UNBREAKABLE_STRENGTH;
    piece.orientation = orientation;
    piece.position = position;
    piece.warm_start_pairs.clear();
    piece.light_contours.clear();
    piece.compute_mass_properties();
    // Velocity of the rigid motion at the piece's own position, read after the mass properties are
    // computed so that any shift they make to it counts. A spin of (0, 0, 2) and an offset of (1,
    // 0, 0) add (0, 2, 0).
    piece.linear_velocity = velocity + cross(spin, piece.position - position);
    piece.angular_velocity = spin;
    piece.index = piece_index;
    world.dynamic_set.insert(piece_index);
    world.bodies.push_back(std::move(piece));
    record.pieces.push_back(piece_index);
  }
  fractures.push_back(std::move(record));
}

// Run this after the step's fractures, when the pieces are already in world.bodies.
void reanchor_joints(World& world, const std::vector<FractureRecord>& fractures) {
  for (Joint& joint : world.joints) {
    if (joint.enabled != 1) {
      continue;
    }
    const bool moved_a = reanchor_end(world.bodies, fractures, joint.body_a, joint.local_anchor_a);
    // Evaluated even if the first end moved, since both joined bodies may have broken in the same
    // step.
    const bool moved_b = reanchor_end(world.bodies, fractures, joint.body_b, joint.local_anchor_b);
    if (!moved_a && !moved_b) {
      continue;
    }
    // The accumulated impulses belonged to the former pair of bodies, so they start again from
    // zero.
    joint.linear_impulse = {};
    joint.angular_impulse = {};
    joint.brake_impulse = 0.0f;
    if (joint.kind == JointKind::Spec) {
      const RigidBody& a = world.bodies[joint.body_a];
      const RigidBody& b = world.bodies[joint.body_b];
      // These caps depend on the inverse mass and inertia of the bodies held, which changed with
      // the swap to a piece.
      joint.linear_limit =
          impulse_cap(effective_inverse_mass(a), effective_inverse_mass(b), joint.linear_cap_factor);
      joint.angular_limit =
          impulse_cap(effective_inverse_inertia(a), effective_inverse_inertia(b), joint.angular_cap_factor);
    }
    joint.world_anchor = joint.anchor_world_position(world.bodies);
  }
}

}  // namespace kolvark
