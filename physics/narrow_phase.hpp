// Contact points of one pair of convex bodies, from their intersection
// polyhedron.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/clip_hull.hpp"
#include "physics/contact.hpp"
#include "physics/lanes.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {

// A vertex of the intersection projected on the contact frame.
struct ProjectedVertex {
  std::uint64_t vertex = 0;
  float s = 0.0f;  // along tangent 1
  float t = 0.0f;  // along tangent 2
  float d = 0.0f;  // along the normal
};

// Projected vertices that share one (s, t) spot: records [first, end) of the
// sorted list.
struct ProjectedGroup {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  float s = 0.0f;
  float t = 0.0f;
};

// Working arrays of the contact reduction, reused from pair to pair.
struct ContactScratch {
  std::vector<ProjectedVertex> projected;
  std::vector<ProjectedGroup> groups;
  std::vector<std::uint64_t> outline;  // group positions
  std::vector<Vec3> candidates;
  std::vector<std::int32_t> parents;
  std::vector<Vec3> cluster_sums;
  std::vector<std::int32_t> cluster_counts;
  std::vector<Vec3> points;  // A's frame
  std::vector<float> weights;
  std::vector<float> depths;
};

// A face plane of B in A's frame: n . p = offset, n unit.
struct ClipPlane {
  Vec3 n{};
  float offset = 0.0f;
};

// Four usable faces of a body in world space, one per lane: the rotated
// normals and the world positions of the first corners. Lanes past the last
// usable face repeat it.
struct FourWorldFaces {
  Quad3 normal;
  Quad3 corner;
};

// A body's usable face planes in world space for one pose: per usable face
// (three or more corners, a non-degenerate normal), the rotated normal and
// the world position of its first corner, four faces to a block.
struct WorldFaces {
  std::uint64_t step = 0;  // NarrowPhaseScratch::step when taken; 0: never
  Quat orientation{};
  Vec3 position{};
  std::size_t count = 0;  // usable faces
  std::vector<FourWorldFaces> blocks;
};

// What the narrow phase reads of a body's shape, taken once: its shape
// never changes once it is in a world.
struct BodyShape {
  bool taken = false;
  float inradius = 0.0f;           // the least distance from the centre to a face plane; -1: none
  bool vertices_on_faces = false;  // as in HullView
};

// A body's world box (RigidBody::world_aabb) for one pose, and how far its
// face planes, each moved out by a tolerance t, can reach beyond the box: at
// most t times spread.
struct BodyBox {
  Quat orientation{};
  Vec3 position{};
  bool taken = false;  // for the pose above
  Vec3 min{};
  Vec3 max{};
  float spread = 0.0f;
};

// What a pair's contacts depend on that may change over a body's life: its
// pose and mass data (its shape never changes once it is in a world).
struct PairBodyKey {
  Quat orientation{};
  Vec3 position{};
  float inverse_mass = 0.0f;
  float inverse_inertia = 0.0f;
  std::uint8_t is_static = 0;
};

// A body's keys when it was last met in a pair, and whether they were then
// the same as in the step before.
struct BodyKeyMemo {
  PairBodyKey key;
  std::uint64_t step = 0;  // NarrowPhaseScratch::step when last met; 0: never
  bool held = false;       // the keys then were those of the step before
};

// The keys of a pair's two bodies the last time it was tested, and the
// contacts it gave then once it was tested twice with the same keys (a pair
// whose bodies move would only copy contacts it never gets back).
struct PairMemo {
  std::uint64_t partner = 0;  // the pair's other body
  std::uint64_t step = 0;     // NarrowPhaseScratch::step when last tested
  PairBodyKey key_a;
  PairBodyKey key_b;
  bool has_contacts = false;
  std::vector<ContactPoint> contacts;
};

// Buffers collide_hulls reuses across the pairs of a step.
struct NarrowPhaseScratch {
  // Begins a step: every body's world faces are taken afresh when first met.
  void new_step() { ++step; }

  std::uint64_t step = 1;
  std::vector<WorldFaces> world_faces;    // by body index
  std::vector<std::size_t> usable_faces;  // of the body whose world faces are being taken
  std::vector<ClipPlane> planes;          // B's usable face planes, in face order
  std::vector<float> distances;           // the current hull's vertices from the plane clipping it
  std::vector<Quad3> apart_points;        // B's vertices in A's frame, four at a time
  // Pairs found apart by their world boxes, and along one of A's face
  // normals, before any clip; tests turn the tests off to compare with
  // clipping alone.
  bool test_boxes = true;
  std::uint64_t apart_boxes = 0;
  bool test_a_faces = true;
  std::uint64_t apart_along_a_face = 0;
  std::vector<BodyShape> body_shapes;  // by body index
  std::vector<BodyBox> body_boxes;     // by body index
  HullBuffer hulls[2];
  ClipScratch clip;
  ContactScratch contact;
  // The contacts are a function of the two bodies alone, so a pair whose
  // bodies have the same keys as when it was last tested (bodies at rest,
  // whose poses no longer change a bit) gives the contacts it gave then.
  // By owner, A unless A is static, then B: a dynamic body meets few
  // others, where a terrain tile or a floor may meet many. Valid while the
  // scratch serves one world's bodies. A pair tested in neither this step
  // nor the last gives up its place to another of the same owner, so the
  // lists stay as long as a step's pairs.
  std::vector<std::vector<PairMemo>> pairs_by_owner;
  // By body index. Only a pair whose two bodies both kept their keys from
  // the step before looks for its memory: most pairs have a body that
  // moves, and a body's keys are compared once per step, not once per pair.
  std::vector<BodyKeyMemo> body_keys;

  // Drops every remembered pair: the bodies the indices name are others now.
  void forget_pairs() {
    for (std::vector<PairMemo>& memos : pairs_by_owner) memos.clear();
    body_keys.clear();
    body_shapes.clear();
    body_boxes.clear();
  }
};

// Appends the contacts of bodies a (the lower index, whose hull is clipped)
// and b to contacts. Counts the pair as tested while profiling.
void collide_hulls(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b,
                   NarrowPhaseScratch& scratch, std::vector<ContactPoint>& contacts);

}  // namespace kolvark
