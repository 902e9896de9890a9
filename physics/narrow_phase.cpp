// The narrow phase: A's hull clipped by every face plane of B, all in A's
// frame, then a normal, a depth and merged outline points from the
// intersection polyhedron.
#include "physics/narrow_phase.hpp"

#include <emmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "physics/invariant.hpp"
#include "physics/lanes.hpp"
#include "physics/solver_math.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

// Largest (or smallest) value of n . x over the corners of a box.
float box_extreme(Vec3 n, Vec3 lo, Vec3 hi, bool largest) {
  const Vec3 corner{(n.x >= 0.0f) == largest ? hi.x : lo.x, (n.y >= 0.0f) == largest ? hi.y : lo.y,
                    (n.z >= 0.0f) == largest ? hi.z : lo.z};
  return dot(n, corner);
}

// Calls f(face_position, count, corners) for every face of a hull.
template <typename F>
void for_each_face(const HullView& hull, F&& f) {
  std::size_t at = 0;
  std::uint64_t face = 0;
  while (at < hull.faces.size()) {
    const std::int32_t n = hull.faces[at];
    f(face, n, &hull.faces[at + 1]);
    at += static_cast<std::size_t>(n) + 1;
    ++face;
  }
}

// Sorts by s ascending, then t ascending, then d descending; full ties keep
// their order (stable insertion sort: the lists are short).
void sort_projected(std::vector<ProjectedVertex>& records) {
  const auto before = [](const ProjectedVertex& a, const ProjectedVertex& b) {
    if (a.s != b.s) {
      return a.s < b.s;
    }
    if (a.t != b.t) {
      return a.t < b.t;
    }
    return a.d > b.d;
  };
  for (std::size_t i = 1; i < records.size(); ++i) {
    const ProjectedVertex moving = records[i];
    std::size_t j = i;
    while (j > 0 && before(moving, records[j - 1])) {
      records[j] = records[j - 1];
      --j;
    }
    records[j] = moving;
  }
}

float turn(const ProjectedGroup& a, const ProjectedGroup& b, const ProjectedGroup& p) {
  return (b.s - a.s) * (p.t - a.t) - (b.t - a.t) * (p.s - a.s);
}

// Convex outline of the groups by the monotone chain; collinear points go.
void build_outline(const std::vector<ProjectedGroup>& groups, std::vector<std::uint64_t>& outline) {
  outline.clear();
  const std::size_t count = groups.size();
  if (count == 1) {
    outline.push_back(0);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    while (outline.size() >= 2 &&
           turn(groups[outline[outline.size() - 2]], groups[outline.back()], groups[i]) <= 0.0f) {
      outline.pop_back();
    }
    outline.push_back(i);
  }
  const std::size_t lower_size = outline.size();
  for (std::size_t i = count - 1; i-- > 0;) {
    while (outline.size() > lower_size &&
           turn(groups[outline[outline.size() - 2]], groups[outline.back()], groups[i]) <= 0.0f) {
      outline.pop_back();
    }
    outline.push_back(i);
  }
  outline.pop_back();  // the closing repeat of the first group
}

std::int32_t find_root(std::vector<std::int32_t>& parents, std::int32_t x) {
  while (parents[x] != x) {
    parents[x] = parents[parents[x]];
    x = parents[x];
  }
  return x;
}

// Merges candidates closer than r into their means, in ascending order of
// each set's root.
void merge_candidates(ContactScratch& scratch, float r) {
  const std::vector<Vec3>& candidates = scratch.candidates;
  std::vector<Vec3>& points = scratch.points;
  points.clear();
  const std::size_t count = candidates.size();
  // Only a tolerance of 0 or less keeps every candidate as it is; a NaN one
  // goes through the sets (none link), whose sums turn -0 into +0.
  if (r <= 0.0f || count < 2) {
    points.assign(candidates.begin(), candidates.end());
    return;
  }
  std::vector<std::int32_t>& parents = scratch.parents;
  parents.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    parents[i] = static_cast<std::int32_t>(i);
  }
  const float r2 = r * r;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (length_squared(candidates[j] - candidates[i]) < r2) {
        const std::int32_t root_j = find_root(parents, static_cast<std::int32_t>(j));
        const std::int32_t root_i = find_root(parents, static_cast<std::int32_t>(i));
        if (root_j != root_i) {
          parents[root_j] = root_i;
        }
      }
    }
  }
  scratch.cluster_sums.assign(count, Vec3{});
  scratch.cluster_counts.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t root = find_root(parents, static_cast<std::int32_t>(i));
    scratch.cluster_sums[root] += candidates[i];
    scratch.cluster_counts[root] += 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (scratch.cluster_counts[i] > 0) {
      points.push_back(scratch.cluster_sums[i] / static_cast<float>(scratch.cluster_counts[i]));
    }
  }
}

// True when every vertex of A lies clearly outside one of the planes, so that
// clipping by B's planes in turn is bound to end with nothing.
//
// Why the margin makes this safe: every vertex of a clipped hull is one of
// A's own vertices (whose plane distance clip_hull computes exactly as here)
// or a crossing point; a crossing point lies, up to a few float roundings per
// clip, on a segment between vertices of the hull before, so its distance
// from a later plane is within a small multiple of 2^-24 times the pair's
// size (A's radius plus B's) of a value at least the smallest vertex
// distance. The margin, 1e-3 of that size, is far larger, so every vertex
// met at that plane is still outside HULL_EPSILON: either an earlier plane
// emptied or separated the hull, or that plane's clip empties it. Nothing
// that is not finite (the threshold, an offset, a distance) passes the test.
//
// The planes are tested four at a time, one per lane of mask (all bits set
// for a plane to test); each lane takes dot(v, n) - offset in that order,
// and the vertices stop coming once no lane can pass.
bool clearly_outside_some_plane(std::span<const Vec3> vertices, const __m128 n[3], __m128 offset, __m128 mask,
                                float threshold) {
  if (vertices.empty() || !(threshold < std::numeric_limits<float>::infinity())) {
    return false;
  }
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), offset);
  __m128 alive = _mm_and_ps(mask, _mm_cmplt_ps(magnitude, infinity));
  const __m128 limit = _mm_set1_ps(threshold);
  for (const Vec3& v : vertices) {
    if (_mm_movemask_ps(alive) == 0) {
      return false;
    }
    const __m128 distance =
        _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.x), n[0]), _mm_mul_ps(_mm_set1_ps(v.y), n[1])),
                              _mm_mul_ps(_mm_set1_ps(v.z), n[2])),
                   offset);
    alive = _mm_and_ps(alive, _mm_and_ps(_mm_cmpgt_ps(distance, limit), _mm_cmplt_ps(distance, infinity)));
  }
  return _mm_movemask_ps(alive) != 0;
}

template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Four quaternions, one per lane.
struct FourQuat {
  __m128 x;
  __m128 y;
  __m128 z;
  __m128 w;
};

__m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
__m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
__m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }

FourQuat broadcast(Quat q) { return {_mm_set1_ps(q.x), _mm_set1_ps(q.y), _mm_set1_ps(q.z), _mm_set1_ps(q.w)}; }

// rotate_vector of four vectors by one quaternion, lane by lane, each sum of
// its quaternion products in their order. The pure vector's w of 1
// multiplies exactly, so its products are the conjugate's components
// themselves; r's w is not needed.
inline Quad3 rotate_vector(Quat q, const Quad3& v) {
  const FourQuat c = broadcast(conjugate(q));
  const FourQuat t{sub(add(add(c.x, mul(v.x, c.w)), mul(v.y, c.z)), mul(v.z, c.y)),
                   add(add(sub(c.y, mul(v.x, c.z)), mul(v.y, c.w)), mul(v.z, c.x)),
                   add(sub(add(c.z, mul(v.x, c.y)), mul(v.y, c.x)), mul(v.z, c.w)),
                   sub(sub(sub(c.w, mul(v.x, c.x)), mul(v.y, c.y)), mul(v.z, c.z))};
  const FourQuat a = broadcast(q);
  return {sub(add(add(mul(a.w, t.x), mul(a.x, t.w)), mul(a.y, t.z)), mul(a.z, t.y)),
          add(add(sub(mul(a.w, t.y), mul(a.x, t.z)), mul(a.y, t.w)), mul(a.z, t.x)),
          add(sub(add(mul(a.w, t.z), mul(a.x, t.y)), mul(a.y, t.x)), mul(a.z, t.w))};
}

// Vec3s at four positions of a list, one per lane.
Quad3 gather(const std::vector<Vec3>& list, const std::size_t at[4]) {
  return {_mm_setr_ps(list[at[0]].x, list[at[1]].x, list[at[2]].x, list[at[3]].x),
          _mm_setr_ps(list[at[0]].y, list[at[1]].y, list[at[2]].y, list[at[3]].y),
          _mm_setr_ps(list[at[0]].z, list[at[1]].z, list[at[2]].z, list[at[3]].z)};
}

// B's usable faces in world space, taken once per step and pose: every pair
// with B reuses them. The rotations go four faces at a time, each lane doing
// rotate_vector's operations in their order.
const WorldFaces& world_faces(const RigidBody& body, std::uint64_t index, NarrowPhaseScratch& scratch) {
  if (index >= scratch.world_faces.size()) {
    scratch.world_faces.resize(static_cast<std::size_t>(index) + 1);
  }
  WorldFaces& faces = scratch.world_faces[index];
  // The pose is compared as bits: a zero of the other sign may round alike
  // in every product, but need not.
  if (faces.step == scratch.step && same_bits(faces.orientation, body.orientation) &&
      same_bits(faces.position, body.position)) {
    return faces;
  }
  faces.step = scratch.step;
  faces.orientation = body.orientation;
  faces.position = body.position;
  std::vector<std::size_t>& usable = scratch.usable_faces;
  usable.clear();
  for (std::uint64_t f = 0; f < body.face_starts.size(); ++f) {
    const std::int32_t corners = body.faces[body.face_starts[f]];
    if (corners < 3 || f >= body.face_normals.size() || length_squared(body.face_normals[f]) <= 1e-12f) {
      continue;
    }
    usable.push_back(f);
  }
  faces.count = usable.size();
  faces.blocks.resize((usable.size() + 3) / 4);
  const Quad3 position{_mm_set1_ps(body.position.x), _mm_set1_ps(body.position.y), _mm_set1_ps(body.position.z)};
  for (std::size_t first = 0; first < usable.size(); first += 4) {
    const std::size_t last = usable.size() - 1;
    const std::size_t at[4] = {std::min(first, last), std::min(first + 1, last), std::min(first + 2, last),
                               std::min(first + 3, last)};
    const std::size_t face_at[4] = {usable[at[0]], usable[at[1]], usable[at[2]], usable[at[3]]};
    std::size_t corner_at[4];
    for (std::size_t k = 0; k < 4; ++k) {
      corner_at[k] = static_cast<std::size_t>(body.faces[body.face_starts[face_at[k]] + 1]);
    }
    FourWorldFaces& block = faces.blocks[first / 4];
    block.normal = rotate_vector(body.orientation, gather(body.face_normals, face_at));
    block.corner = rotate_vector(body.orientation, gather(body.vertices, corner_at)) + position;
  }
  return faces;
}

// The planes of four of B's usable faces (the last face standing in for
// those past the end) in A's frame: with na the world normal nw turned
// by A's inverse orientation, n = na / |na| and offset = nw . (first corner -
// A's position) / |na|. Every lane does the scalar operations in their
// order, so the planes have the bits of one face at a time. Lane k of length
// is 0 where its face gives no plane.
struct FourPlanes {
  alignas(16) float nx[4];
  alignas(16) float ny[4];
  alignas(16) float nz[4];
  alignas(16) float offset[4];
  alignas(16) float length[4];
};

void take_four_planes(const RigidBody& body_a, const FourWorldFaces& faces_b, Quat qa_inverse, FourPlanes& out) {
  const Quad3& nw = faces_b.normal;
  const Quad3& corner = faces_b.corner;
  const Quad3 na = rotate_vector(qa_inverse, nw);
  const __m128 na_length = _mm_sqrt_ps(dot(na, na));
  const Quad3 from_a = corner - Quad3{_mm_set1_ps(body_a.position.x), _mm_set1_ps(body_a.position.y),
                                      _mm_set1_ps(body_a.position.z)};
  _mm_store_ps(out.nx, _mm_div_ps(na.x, na_length));
  _mm_store_ps(out.ny, _mm_div_ps(na.y, na_length));
  _mm_store_ps(out.nz, _mm_div_ps(na.z, na_length));
  _mm_store_ps(out.offset, _mm_div_ps(dot(nw, from_a), na_length));
  _mm_store_ps(out.length, na_length);
}

// B's face planes in A's frame, in face order, skipping faces with fewer
// than three corners or a degenerate normal. A plane depends on the two poses
// only, not on the hull being clipped, so all are taken before clipping
// starts, four at a time. Returns false, leaving the list unfinished, as soon
// as one of four planes has all of A clearly outside (beyond threshold): the
// pair has no contact then.
bool take_face_planes(const RigidBody& body_a, const WorldFaces& faces_b, Quat qa_inverse, float threshold,
                      std::vector<ClipPlane>& planes) {
  planes.clear();
  FourPlanes four;
  for (std::size_t first = 0; first < faces_b.count; first += 4) {
    take_four_planes(body_a, faces_b.blocks[first / 4], qa_inverse, four);
    const std::size_t count = std::min<std::size_t>(4, faces_b.count - first);
    alignas(16) std::int32_t mask[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < count; ++k) {
      if (four.length[k] == 0.0f) {
        continue;
      }
      planes.push_back({{four.nx[k], four.ny[k], four.nz[k]}, four.offset[k]});
      mask[k] = -1;
    }
    const __m128 n[3] = {_mm_load_ps(four.nx), _mm_load_ps(four.ny), _mm_load_ps(four.nz)};
    if (clearly_outside_some_plane(body_a.vertices, n, _mm_load_ps(four.offset),
                                   _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(mask))),
                                   threshold)) {
      return false;
    }
  }
  return true;
}

// B's vertices in A's frame, four at a time (the last one standing in for
// those past the end). This test's own rounding only moves which of A's
// faces and which of B's planes are tried.
void b_vertices_in_a_frame(const RigidBody& body_a, const RigidBody& body_b, std::vector<Quad3>& out) {
  const Mat3 turn_a = rotation_matrix(body_a.orientation);
  const Mat3 turn_b = rotation_matrix(body_b.orientation);
  __m128 b_to_a[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      b_to_a[j][k] = _mm_set1_ps((turn_a.m[0][j] * turn_b.m[0][k] + turn_a.m[1][j] * turn_b.m[1][k]) +
                                 turn_a.m[2][j] * turn_b.m[2][k]);
    }
  }
  const Vec3 d = body_b.position - body_a.position;
  __m128 shift[3];
  for (int j = 0; j < 3; ++j) {
    shift[j] = _mm_set1_ps((turn_a.m[0][j] * d.x + turn_a.m[1][j] * d.y) + turn_a.m[2][j] * d.z);
  }
  const std::size_t count = body_b.vertices.size();
  out.resize((count + 3) / 4);
  for (std::size_t first = 0; first < count; first += 4) {
    const std::size_t at[4] = {first, std::min(first + 1, count - 1), std::min(first + 2, count - 1),
                               std::min(first + 3, count - 1)};
    const Quad3 v = gather(body_b.vertices, at);
    __m128 turned[3];
    for (int j = 0; j < 3; ++j) {
      turned[j] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b_to_a[j][0], v.x), _mm_mul_ps(b_to_a[j][1], v.y)),
                                        _mm_mul_ps(b_to_a[j][2], v.z)),
                             shift[j]);
    }
    out[first / 4] = {turned[0], turned[1], turned[2]};
  }
}

// A's face plane m . x <= c, with reach the largest |x|_1 over A's vertices.
struct FacePlane {
  Vec3 m;
  float c;
  float reach;
};

// Whether three of B's planes (among those through one vertex) rule out
// every point within tol of their inner sides and of A's face plane. For
// any weights l_i >= 0, with r = sum l_i n_i + m, such a point x has
//   m . x = r . x - sum l_i n_i . x >= -sum l_i (o_i + tol) - |r|_inf |x|_1,
// so none exists once -sum l_i o_i - c exceeds tol (1 + sum l_i) +
// |r|_inf |x|_1. The weights solve sum l_i n_i = -m for one triple, clamped
// at zero; they need not be exact, as the residual r pays for them. The
// threshold stands in for tol and for this test's rounding. Nothing that is
// not finite passes.
bool planes_rule_out(std::span<const ClipPlane> planes, const std::size_t* through, std::size_t count,
                     const FacePlane& face, float threshold) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const Vec3 m = face.m;
  const Vec3 y = -m;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      for (std::size_t k = j + 1; k < count; ++k) {
        const ClipPlane& p = planes[through[i]];
        const ClipPlane& q = planes[through[j]];
        const ClipPlane& s = planes[through[k]];
        const Vec3 qs = cross(q.n, s.n);
        const float det = dot(p.n, qs);
        if (!(det > 1e-6f || det < -1e-6f)) continue;
        const float lp = std::max(0.0f, dot(y, qs) / det);
        const float lq = std::max(0.0f, dot(y, cross(s.n, p.n)) / det);
        const float ls = std::max(0.0f, dot(y, cross(p.n, q.n)) / det);
        const Vec3 r = ((p.n * lp + q.n * lq) + s.n * ls) + m;
        const float r_size = std::max(std::max(std::fabs(r.x), std::fabs(r.y)), std::fabs(r.z));
        const float gap = -((p.offset * lp + q.offset * lq) + s.offset * ls) - face.c;
        const float need = threshold * (1.0f + ((lp + lq) + ls)) + r_size * face.reach;
        if (gap > need && gap < infinity && need < infinity) return true;
      }
    }
  }
  return false;
}

// The body's shape facts, taken at its first meeting.
const BodyShape& body_shape(const RigidBody& body, std::uint64_t index, NarrowPhaseScratch& scratch) {
  if (scratch.body_shapes.size() <= index) scratch.body_shapes.resize(static_cast<std::size_t>(index) + 1);
  BodyShape& shape = scratch.body_shapes[index];
  if (shape.taken) return shape;
  // A face that gives no plane leaves the planes' region larger than the
  // hull, which the inradius cannot bound: such a body gets none.
  float inradius = body.face_normals.size() < body.face_starts.size() ? -1.0f
                                                                      : std::numeric_limits<float>::infinity();
  for (std::uint64_t f = 0; f < body.face_starts.size() && inradius > 0.0f; ++f) {
    const std::uint64_t start = body.face_starts[f];
    if (body.faces[start] < 3 || length_squared(body.face_normals[f]) <= 1e-12f) {
      inradius = -1.0f;
    } else {
      inradius = std::min(inradius, dot(body.face_normals[f], body.vertices[body.faces[start + 1]]));
    }
  }
  shape.inradius = inradius;
  shape.vertices_on_faces = every_vertex_on_a_face(hull_view(body), scratch.clip);
  shape.taken = true;
  return shape;
}

// The body's world box and spread for its pose, taken when the pose changes
// (as bits). The spread is the largest distance from the body's position to
// a side of its box over its inradius: the box of the body scaled about its
// centre by 1 + t / inradius holds every point within t of the inner side of
// all its face planes, and it reaches t * spread beyond the body's box at
// most. A centre on or outside a face plane, a face without a plane, or
// anything not finite, gives an infinite spread. The boxes must have room
// for the index.
const BodyBox& body_box(const RigidBody& body, std::uint64_t index, NarrowPhaseScratch& scratch) {
  BodyBox& box = scratch.body_boxes[index];
  if (box.taken && same_bits(box.orientation, body.orientation) && same_bits(box.position, body.position)) {
    return box;
  }
  box.orientation = body.orientation;
  box.position = body.position;
  box.taken = true;
  const RigidBody::Aabb world = body.world_aabb();
  box.min = world.min;
  box.max = world.max;
  const Vec3 above = world.max - body.position;
  const Vec3 below = body.position - world.min;
  const float reach = std::max({above.x, above.y, above.z, below.x, below.y, below.z});
  const float inradius = body_shape(body, index, scratch).inradius;
  box.spread = inradius > 0.0f && inradius < std::numeric_limits<float>::infinity() && reach >= 0.0f
                   ? reach / inradius
                   : std::numeric_limits<float>::infinity();
  return box;
}

// True when the pair's world boxes lie apart along an axis by enough to
// prove that clipping A by B's planes ends with nothing.
//
// Why this is safe: every vertex that clipping keeps or makes lies, up to a
// small multiple of 2^-24 times the pair's size, within A's hull, so within
// A's box, and within tol of the inner side of every plane of B, so within
// tol * spread of B's box (body_box): tol is HULL_EPSILON, plus the snap of
// a crossing to its edge's end (at most HULL_EPSILON times the edge, which
// is at most twice A's radius), plus rounding. With the boxes farther apart
// than the threshold (1e-3 of the pair's size, far above the rounding of the
// boxes and of B's planes in A's frame) plus that reach, no vertex is left,
// and the pair has no contact, as clipping would have found. Nothing that is
// not finite passes.
bool boxes_apart(const RigidBody& body_a, std::uint64_t a, const RigidBody& body_b, std::uint64_t b,
                 float threshold, NarrowPhaseScratch& scratch) {
  const std::uint64_t last = std::max(a, b);
  if (scratch.body_boxes.size() <= last) scratch.body_boxes.resize(static_cast<std::size_t>(last) + 1);
  const BodyBox& box_a = body_box(body_a, a, scratch);
  const BodyBox& box_b = body_box(body_b, b, scratch);
  const float tolerance = HULL_EPSILON * (1.0f + 2.0f * body_a.bounding_radius);
  const float gap = threshold + tolerance * box_b.spread;
  const float sum = ((box_a.min.x + box_a.min.y) + (box_a.min.z + box_a.max.x)) + (box_a.max.y + box_a.max.z) +
                    (((box_b.min.x + box_b.min.y) + (box_b.min.z + box_b.max.x)) + (box_b.max.y + box_b.max.z));
  constexpr float infinity = std::numeric_limits<float>::infinity();
  if (!(gap < infinity && sum > -infinity && sum < infinity)) return false;
  return box_b.min.x - box_a.max.x > gap || box_a.min.x - box_b.max.x > gap || box_b.min.y - box_a.max.y > gap ||
         box_a.min.y - box_b.max.y > gap || box_b.min.z - box_a.max.z > gap || box_a.min.z - box_b.max.z > gap;
}

// True when one of A's face planes proves that clipping A by B's planes
// ends with nothing. take_face_planes finds B's planes that leave all of A
// outside; a pair can as well lie apart along a normal of A's own faces,
// which clipping finds only after several clips.
//
// Why this is safe: every vertex that clipping keeps or makes lies, up to a
// small multiple of 2^-24 times the pair's size, within A's hull, and
// within tol of the inner side of every plane of B: tol is HULL_EPSILON,
// plus the snap of a crossing to its edge's end (at most HULL_EPSILON times
// the edge), plus rounding, all far below the threshold (1e-3 of the
// pair's size). So when B's planes through its vertex nearest A's face rule
// out every point within tol of them and of the face plane
// (planes_rule_out), no vertex is left, and the pair has no contact, as
// clipping would have found.
bool apart_along_a_face(const RigidBody& body_a, const RigidBody& body_b, std::span<const ClipPlane> planes,
                        float threshold, NarrowPhaseScratch& scratch) {
  if (body_b.vertices.empty()) return false;
  // B's centre, inside B, is beyond the face wherever all of B is: most of
  // A's faces fail on it, before B's vertices are turned.
  const Vec3 centre = inverse_rotate_vector(body_a.orientation, body_b.position - body_a.position);
  std::vector<Quad3>& b_points = scratch.apart_points;
  bool turned = false;
  const __m128 limit = _mm_set1_ps(threshold);
  for (std::size_t f = 0; f < body_a.face_normals.size() && f < body_a.face_starts.size(); ++f) {
    const Vec3 m = body_a.face_normals[f];
    const std::int32_t* const corners = body_a.faces.data() + body_a.face_starts[f];
    if (!(length_squared(m) > 0.5f) || corners[0] < 3) continue;
    // All of B clearly beyond the plane through the face's first corner.
    const float corner_distance = dot(m, body_a.vertices[static_cast<std::size_t>(corners[1])]);
    if (!(dot(m, centre) - corner_distance > threshold)) continue;
    if (!turned) {
      b_vertices_in_a_frame(body_a, body_b, b_points);
      turned = true;
    }
    const Quad3 spread_m{_mm_set1_ps(m.x), _mm_set1_ps(m.y), _mm_set1_ps(m.z)};
    const __m128 corner = _mm_set1_ps(corner_distance);
    bool beyond = true;
    for (std::size_t block = 0; beyond && block < b_points.size(); ++block) {
      const __m128 distance = _mm_sub_ps(dot(spread_m, b_points[block]), corner);
      beyond = _mm_movemask_ps(_mm_cmpgt_ps(distance, limit)) == 0xf;
    }
    if (!beyond) continue;
    FacePlane face{m, -std::numeric_limits<float>::infinity(), 0.0f};
    for (const Vec3& v : body_a.vertices) {
      face.c = std::max(face.c, dot(m, v));
      face.reach = std::max(face.reach, (std::fabs(v.x) + std::fabs(v.y)) + std::fabs(v.z));
    }
    face.reach = face.reach + threshold;
    // B's vertex nearest the face, and the planes through it.
    Vec3 x{};
    float nearest = std::numeric_limits<float>::infinity();
    for (const Quad3& block : b_points) {
      alignas(16) float px[4], py[4], pz[4];
      _mm_store_ps(px, block.x);
      _mm_store_ps(py, block.y);
      _mm_store_ps(pz, block.z);
      for (int k = 0; k < 4; ++k) {
        const Vec3 point{px[k], py[k], pz[k]};
        const float distance = dot(m, point);
        if (distance < nearest) {
          nearest = distance;
          x = point;
        }
      }
    }
    const float on = threshold + 1e-3f * body_b.bounding_radius;
    constexpr std::size_t MOST_PLANES = 6;
    std::size_t through[MOST_PLANES];
    std::size_t count = 0;
    for (std::size_t i = 0; i < planes.size() && count <= MOST_PLANES; ++i) {
      const float distance = dot(planes[i].n, x) - planes[i].offset;
      if (distance <= on && distance >= -on) {
        if (count < MOST_PLANES) through[count] = i;
        ++count;
      }
    }
    if (count >= 3 && count <= MOST_PLANES && planes_rule_out(planes, through, count, face, threshold)) {
      return true;
    }
  }
  return false;
}

// The inverse of A's orientation: the conjugate over the squared norm, or
// zero when the norm is too small to divide by.
Quat inverse_orientation(Quat q) {
  const float norm = quaternion_norm_squared(q);
  return norm <= FLOAT_EPSILON ? Quat{0.0f, 0.0f, 0.0f, 0.0f}
                               : Quat{-q.x / norm, -q.y / norm, -q.z / norm, q.w / norm};
}

// Where a hull's vertices lie against a plane: all of them at or behind it
// (within HULL_EPSILON), or all beyond it.
struct PlaneSides {
  bool all_inside = true;
  bool all_outside = true;
};

// dot(v, n) - offset of every vertex into distances, four vertices at a
// time, each lane in the scalar order.
PlaneSides plane_distances(std::span<const Vec3> vertices, Vec3 n, float offset, float* distances) {
  static_assert(sizeof(Vec3) == 3 * sizeof(float), "vertices are read as a packed float array");
  const float* const xyz = reinterpret_cast<const float*>(vertices.data());
  const std::size_t count = vertices.size();
  const __m128 nx = _mm_set1_ps(n.x);
  const __m128 ny = _mm_set1_ps(n.y);
  const __m128 nz = _mm_set1_ps(n.z);
  const __m128 spread_offset = _mm_set1_ps(offset);
  const __m128 epsilon = _mm_set1_ps(HULL_EPSILON);
  int inside_all = 0xf;
  int inside_any = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3 into x, y and z of the four.
    const __m128 p = _mm_loadu_ps(xyz + 3 * i);
    const __m128 q = _mm_loadu_ps(xyz + 3 * i + 4);
    const __m128 r = _mm_loadu_ps(xyz + 3 * i + 8);
    const __m128 x = _mm_shuffle_ps(p, _mm_shuffle_ps(q, r, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    const __m128 y = _mm_shuffle_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(0, 0, 1, 1)),
                                    _mm_shuffle_ps(q, r, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z = _mm_shuffle_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(1, 1, 2, 2)),
                                    _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 distance =
        _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, nx), _mm_mul_ps(y, ny)), _mm_mul_ps(z, nz)), spread_offset);
    _mm_storeu_ps(distances + i, distance);
    const int inside = _mm_movemask_ps(_mm_cmple_ps(distance, epsilon));
    inside_all &= inside;
    inside_any |= inside;
  }
  PlaneSides sides{inside_all == 0xf, inside_any == 0};
  for (; i < count; ++i) {
    const float distance = dot(vertices[i], n) - offset;
    distances[i] = distance;
    sides.all_outside = sides.all_outside && !(distance <= HULL_EPSILON);
    sides.all_inside = sides.all_inside && distance <= HULL_EPSILON;
  }
  return sides;
}

// Clips A's hull by B's face planes in turn, leaving the intersection in
// current. Returns false when the pair has no contact: the hull's box or
// every vertex lies outside a plane, or a clip leaves nothing.
bool clip_by_face_planes(const RigidBody& body_a, std::uint64_t a, NarrowPhaseScratch& scratch,
                         HullView& current) {
  current = hull_view(body_a);
  current.vertices_on_faces = body_shape(body_a, a, scratch).vertices_on_faces;
  bool clipped = false;  // current is a HullBuffer, not A's own hull
  int next = 0;
  for (const ClipPlane& plane : scratch.planes) {
    const Vec3 n = plane.n;
    const float offset = plane.offset;
    if (box_extreme(n, current.box_min, current.box_max, true) - offset <= 1e-5f) {
      continue;  // the whole hull lies behind this plane
    }
    if (box_extreme(n, current.box_min, current.box_max, false) - offset > 1e-5f) {
      return false;  // separated
    }
    // Where clip_hull would keep every vertex or none, its result is known:
    // nothing left, or (for a hull it wrote itself, whose vertices are all
    // used and whose box is their bounds) the same hull again. The distances
    // are clip_hull's own expression, so they are handed on to it.
    const std::size_t vertex_count = current.vertices.size();
    if (scratch.distances.size() < vertex_count) {
      scratch.distances.resize(vertex_count);
    }
    float* const distances = scratch.distances.data();
    const PlaneSides sides = plane_distances(current.vertices, n, offset, distances);
    const bool all_inside = sides.all_inside;
    const bool all_outside = sides.all_outside;
    if (all_outside) {
      return false;
    }
    if (all_inside && clipped) {
      continue;
    }
    HullBuffer& output = scratch.hulls[next];
    clip_hull(current, n, offset, std::span<const float>(distances, vertex_count), output, scratch.clip);
    current = hull_view(output);
    clipped = true;
    next ^= 1;
    if (current.vertices.empty()) {
      return false;
    }
  }
  return !current.vertices.empty();
}

// What the contact points of one pair are built from, in A's frame.
struct Intersection {
  HullView hull;              // the intersection polyhedron
  Vec3 normal{};              // unit, from A toward B
  float area_measure = 0.0f;  // length of the summed Newell vectors
  Vec3 centroid{};
  float total_depth = 0.0f;  // |volume| over area_measure
};

// Normal: the summed Newell vectors of A's own faces inside B (the counted
// faces; the caps that clipping added are left out), pointing from A toward
// B. Returns false when that sum is too short to give a direction.
bool take_normal(Intersection& cut) {
  const HullView& hull = cut.hull;
  Vec3 sum{};
  for_each_face(hull, [&](std::uint64_t face, std::int32_t n, const std::int32_t* ids) {
    if (face >= hull.counted_faces || n < 3) {
      return;
    }
    // Each corner is read once: it is the next corner of one edge and the
    // first of the following one.
    const Vec3* const vertices = hull.vertices.data();
    const Vec3 first = vertices[ids[0]];
    Vec3 u = first;
    Vec3 newell{};
    for (std::int32_t i = 1; i < n; ++i) {
      const Vec3 u_next = vertices[ids[i]];
      newell += cross(u, u_next);
      u = u_next;
    }
    newell += cross(u, first);
    sum += newell;
  });
  cut.area_measure = length(sum);
  if (cut.area_measure <= 1e-12f) {
    return false;
  }
  cut.normal = sum / cut.area_measure;
  return true;
}

// Volume and centroid of the intersection, by tetrahedra from the vertex
// mean over every face (caps included); the depth is the volume spread over
// the area measure.
void take_centroid_and_depth(Intersection& cut) {
  const HullView& hull = cut.hull;
  Vec3 mean{};
  for (const Vec3& v : hull.vertices) {
    mean += v;
  }
  mean = mean / static_cast<float>(hull.vertices.size());
  float volume = 0.0f;
  Vec3 moment{};
  for_each_face(hull, [&](std::uint64_t, std::int32_t n, const std::int32_t* ids) {
    if (n < 3) {
      return;
    }
    const Vec3 u0 = hull.vertices[ids[0]] - mean;
    for (std::int32_t k = 1; k + 1 < n; ++k) {
      const Vec3 uk = hull.vertices[ids[k]] - mean;
      const Vec3 uk1 = hull.vertices[ids[k + 1]] - mean;
      const float vt = dot(u0, cross(uk, uk1)) / 6.0f;
      volume += vt;
      moment += (((uk + u0) + uk1) * vt) / 4.0f;
    }
  });
  cut.centroid = std::fabs(volume) > 1e-12f ? mean + moment / volume : mean;
  cut.total_depth = std::fabs(volume) / cut.area_measure;
}

// Projects every vertex on the contact frame (t1, t2, normal), sorts the
// records and groups those that share an (s, t) spot within the tolerance,
// so that vertices stacked along the normal count once in the outline.
void group_projected_vertices(const HullView& hull, Vec3 normal, Vec3 t1, Vec3 t2, float extent,
                              ContactScratch& cs) {
  cs.projected.resize(hull.vertices.size());
  ProjectedVertex* const projected = cs.projected.data();
  for (std::size_t k = 0; k < hull.vertices.size(); ++k) {
    const Vec3 v = hull.vertices[k];
    projected[k] = {k, dot(v, t1), dot(v, t2), dot(v, normal)};
  }
  sort_projected(cs.projected);
  const float tolerance = std::max(1e-6f * extent, 1e-7f);
  cs.groups.clear();
  for (std::size_t i = 0; i < cs.projected.size();) {
    const ProjectedVertex& head = cs.projected[i];
    std::size_t j = i + 1;
    while (j < cs.projected.size() && std::fabs(cs.projected[j].s - head.s) <= tolerance &&
           std::fabs(cs.projected[j].t - head.t) <= tolerance) {
      ++j;
    }
    cs.groups.push_back({i, j, head.s, head.t});
    i = j;
  }
}

// Contact points in A's frame, left in cs.points: the vertices on the
// outline of the intersection seen along the normal, merged where they lie
// within 5% of the intersection's extent.
void reduce_to_outline(const Intersection& cut, ContactScratch& cs) {
  const HullView& hull = cut.hull;
  const Vec3 normal = cut.normal;
  const Vec3 reference = std::fabs(normal.x) < 0.9f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 t1_raw = cross(normal, reference);
  const Vec3 t1 = t1_raw / length(t1_raw);
  const Vec3 t2 = cross(normal, t1);

  const Vec3 extents = hull.box_max - hull.box_min;
  const float extent = std::max({extents.x, extents.y, extents.z});
  // Only an extent of 0 or less means the vertices coincide; a NaN extent
  // takes the outline path like any other.
  if (extent <= 0.0f) {
    cs.points.assign(1, hull.vertices[0]);
    return;
  }
  group_projected_vertices(hull, normal, t1, t2, extent, cs);
  build_outline(cs.groups, cs.outline);
  // The outline names a group at most twice (once per chain, should a NaN
  // keep it in both), so its groups hold at most twice the vertices.
  cs.candidates.resize(2 * hull.vertices.size());
  Vec3* const candidates = cs.candidates.data();
  std::size_t candidate_count = 0;
  for (const std::uint64_t g : cs.outline) {
    const ProjectedGroup& group = cs.groups[g];
    for (std::uint64_t k = group.first; k < group.end; ++k) {
      candidates[candidate_count++] = hull.vertices[cs.projected[k].vertex];
    }
  }
  cs.candidates.resize(candidate_count);
  merge_candidates(cs, 0.05f * extent);
}

// Each point's share of the total depth, left in cs.depths: points near the
// line through the centroid along the normal weigh most.
void share_depth(const Intersection& cut, ContactScratch& cs) {
  const std::size_t count = cs.points.size();
  cs.depths.assign(count, 0.0f);
  if (cut.total_depth == 0.0f || count == 0) {
    return;
  }
  cs.weights.resize(count);
  float weight_sum = 0.0f;
  for (std::size_t k = 0; k < count; ++k) {
    const Vec3 h = cs.points[k] - cut.centroid;
    const float along = dot(cut.normal, h);
    const float q = std::max(length_squared(h - cut.normal * along), 1e-8f);
    cs.weights[k] = 1.0f / (std::sqrt(q) * q);
    weight_sum += cs.weights[k];
  }
  for (std::size_t k = 0; k < count; ++k) {
    cs.depths[k] = weight_sum > 0.0f ? cs.weights[k] * cut.total_depth / weight_sum
                                     : cut.total_depth / static_cast<float>(count);
  }
}

// One body's share of four points' response matrices (body_response, lane
// by lane), as its six distinct entries: j k and k j are the same product.
struct FourResponse {
  __m128 xx, yy, zz, xy, xz, yz;
};

FourResponse body_response(float inverse_mass, float inverse_inertia, const Quad3& r) {
  const __m128 m = _mm_set1_ps(inverse_mass);
  const __m128 i = _mm_set1_ps(inverse_inertia);
  const __m128 zero = _mm_setzero_ps();
  const __m128 rr = dot(r, r);
  return {add(m, mul(i, sub(rr, mul(r.x, r.x)))),      add(m, mul(i, sub(rr, mul(r.y, r.y)))),
          add(m, mul(i, sub(rr, mul(r.z, r.z)))),      add(zero, mul(i, sub(zero, mul(r.x, r.y)))),
          add(zero, mul(i, sub(zero, mul(r.x, r.z)))), add(zero, mul(i, sub(zero, mul(r.y, r.z))))};
}

FourResponse operator+(const FourResponse& a, const FourResponse& b) {
  return {add(a.xx, b.xx), add(a.yy, b.yy), add(a.zz, b.zz), add(a.xy, b.xy), add(a.xz, b.xz), add(a.yz, b.yz)};
}

// Four matrices times four vectors, each row summed as
// (m0*x + m1*y) + m2*z like the scalar product.
Quad3 operator*(const __m128 (&m)[3][3], const Quad3& v) {
  __m128 row[3];
  for (int j = 0; j < 3; ++j) {
    row[j] = add(add(mul(m[j][0], v.x), mul(m[j][1], v.y)), mul(m[j][2], v.z));
  }
  return {row[0], row[1], row[2]};
}

// The solver's data of four contacts, by component and lane.
struct FourContacts {
  alignas(16) float point[3][4];
  alignas(16) float lever_a[3][4];
  alignas(16) float lever_b[3][4];
  alignas(16) float response[3][3][4];
  alignas(16) float inverse_response[3][3][4];
  alignas(16) float normal_response[4];
  alignas(16) float normal_factor[4];
  alignas(16) float push_direction[3][4];
};

void store(float (&out)[3][4], const Quad3& v) {
  _mm_store_ps(out[0], v.x);
  _mm_store_ps(out[1], v.y);
  _mm_store_ps(out[2], v.z);
}
void store(float (&out)[3][3][4], const __m128 (&m)[3][3]) {
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      _mm_store_ps(out[j][i], m[j][i]);
    }
  }
}
Vec3 lane(const float (&v)[3][4], std::size_t l) { return {v[0][l], v[1][l], v[2][l]}; }
Mat3 lane(const float (&m)[3][3][4], std::size_t l) {
  Mat3 r;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      r.m[j][i] = m[j][i][l];
    }
  }
  return r;
}

// Appends one ContactPoint per point, in world space, with the mass data the
// solver reads: the pair's response matrix at the point, its inverse, and
// the response along the normal. Four points go at a time (the last one
// standing in for those past the end), each lane doing point_response's,
// invert_3x3's and the products' scalar operations in their order.
void append_contacts(const RigidBody& body_a, std::uint64_t a, const RigidBody& body_b, std::uint64_t b,
                     Vec3 normal, const ContactScratch& cs, std::vector<ContactPoint>& contacts) {
  const Quat qa = body_a.orientation;
  const Vec3 world_normal = rotate_vector(qa, normal);
  const Quad3 n{_mm_set1_ps(world_normal.x), _mm_set1_ps(world_normal.y), _mm_set1_ps(world_normal.z)};
  const Quad3 position_a{_mm_set1_ps(body_a.position.x), _mm_set1_ps(body_a.position.y),
                         _mm_set1_ps(body_a.position.z)};
  const Quad3 position_b{_mm_set1_ps(body_b.position.x), _mm_set1_ps(body_b.position.y),
                         _mm_set1_ps(body_b.position.z)};
  const __m128 zero = _mm_setzero_ps();
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  const std::size_t count = cs.points.size();
  const std::size_t first_contact = contacts.size();
  contacts.resize(first_contact + count);
  for (std::size_t first = 0; first < count; first += 4) {
    const std::size_t last = count - 1;
    const std::size_t at[4] = {first, std::min(first + 1, last), std::min(first + 2, last),
                               std::min(first + 3, last)};
    const Quad3 point = rotate_vector(qa, gather(cs.points, at)) + position_a;
    const Quad3 lever_a = point - position_a;
    const Quad3 lever_b = point - position_b;
    FourResponse k{zero, zero, zero, zero, zero, zero};
    if (!body_a.is_static) {
      k = body_response(body_a.inverse_mass, body_a.inverse_inertia, lever_a);
    }
    if (!body_b.is_static) {
      k = k + body_response(body_b.inverse_mass, body_b.inverse_inertia, lever_b);
    }
    // invert_3x3: the cofactors, the determinant, and the inverse where the
    // matrix holds no NaN, is not zero and is not near singular; zero
    // elsewhere. Its largest entry is among the six distinct ones.
    const __m128 m[3][3] = {{k.xx, k.xy, k.xz}, {k.xy, k.yy, k.yz}, {k.xz, k.yz, k.zz}};
    // Row j of the cofactors is the cross product of the next two rows in
    // cyclic order, as `inverted` takes them: the same products and
    // differences as invert_3x3's cofactors.
    const Quad3 rows[3] = {{k.xx, k.xy, k.xz}, {k.xy, k.yy, k.yz}, {k.xz, k.yz, k.zz}};
    const Quad3 c[3] = {cross(rows[1], rows[2]), cross(rows[2], rows[0]), cross(rows[0], rows[1])};
    const __m128 det = add(add(mul(rows[0].x, c[0].x), mul(rows[1].x, c[1].x)), mul(rows[2].x, c[2].x));
    __m128 largest = zero;
    __m128 has_nan = zero;
    for (const __m128 entry : {k.xx, k.yy, k.zz, k.xy, k.xz, k.yz}) {
      const __m128 size = _mm_andnot_ps(sign, entry);
      largest = _mm_max_ps(size, largest);
      has_nan = _mm_or_ps(has_nan, _mm_cmpunord_ps(size, size));
    }
    const __m128 bound = mul(mul(mul(largest, _mm_set1_ps(1e-6f)), largest), largest);
    const __m128 invertible = _mm_andnot_ps(has_nan, _mm_and_ps(_mm_cmpneq_ps(largest, zero),
                                                                _mm_cmpgt_ps(_mm_andnot_ps(sign, det), bound)));
    const __m128 reciprocal = _mm_div_ps(one, det);
    // The adjugate is the transposed cofactors.
    const auto entry = [&](const Quad3& cofactors, __m128 Quad3::*column) {
      return _mm_and_ps(invertible, mul(cofactors.*column, reciprocal));
    };
    __m128 inverse[3][3];
    for (int j = 0; j < 3; ++j) {
      inverse[0][j] = entry(c[j], &Quad3::x);
      inverse[1][j] = entry(c[j], &Quad3::y);
      inverse[2][j] = entry(c[j], &Quad3::z);
    }
    const Quad3 k_n = m * n;
    const __m128 normal_response = dot(n, k_n);
    const __m128 normal_factor = _mm_and_ps(_mm_cmpgt_ps(normal_response, zero), _mm_div_ps(one, normal_response));
    const Quad3 push = inverse * n;

    FourContacts out;
    store(out.point, point);
    store(out.lever_a, lever_a);
    store(out.lever_b, lever_b);
    store(out.response, m);
    store(out.inverse_response, inverse);
    _mm_store_ps(out.normal_response, normal_response);
    _mm_store_ps(out.normal_factor, normal_factor);
    store(out.push_direction, push);
    const std::size_t end = std::min<std::size_t>(4, count - first);
    for (std::size_t l = 0; l < end; ++l) {
      ContactPoint& contact = contacts[first_contact + first + l];
      contact.body_a = a;
      contact.body_b = b;
      contact.point = lane(out.point, l);
      contact.normal = world_normal;
      contact.friction = CONTACT_FRICTION;
      contact.depth = cs.depths[first + l];
      contact.lever_a = lane(out.lever_a, l);
      contact.lever_b = lane(out.lever_b, l);
      contact.response = lane(out.response, l);
      contact.inverse_response = lane(out.inverse_response, l);
      contact.normal_response = out.normal_response[l];
      contact.normal_factor = out.normal_factor[l];
      contact.push_direction = lane(out.push_direction, l);
    }
  }
}

PairBodyKey pair_body_key(const RigidBody& body) {
  return {body.orientation, body.position, body.inverse_mass, body.inverse_inertia, body.is_static};
}

bool same_key(const PairBodyKey& x, const PairBodyKey& y) {
  return same_bits(x.orientation, y.orientation) && same_bits(x.position, y.position) &&
         same_bits(x.inverse_mass, y.inverse_mass) && same_bits(x.inverse_inertia, y.inverse_inertia) &&
         x.is_static == y.is_static;
}

// Whether the body, met now with key, has the keys it had when met in the
// step before; compared at its first meeting of each step.
bool keys_held(NarrowPhaseScratch& scratch, std::uint64_t body, const PairBodyKey& key) {
  if (body >= scratch.body_keys.size()) scratch.body_keys.resize(static_cast<std::size_t>(body) + 1);
  BodyKeyMemo& seen = scratch.body_keys[body];
  if (seen.step != scratch.step) {
    seen.held = seen.step + 1 == scratch.step && same_key(seen.key, key);
    seen.key = key;
    seen.step = scratch.step;
  }
  return seen.held;
}

// The body a pair is kept under, its memory here and its warm start in the
// step: A unless A is static, then B.
struct PairOwner {
  std::uint64_t owner;
  std::uint64_t partner;
};
PairOwner pair_owner(const RigidBody& body_a, std::uint64_t a, std::uint64_t b) {
  return body_a.is_static ? PairOwner{b, a} : PairOwner{a, b};
}

// The pair's remembered keys and contacts, or nullptr when none are kept.
PairMemo* find_memo(NarrowPhaseScratch& scratch, std::uint64_t owner, std::uint64_t partner) {
  if (owner >= scratch.pairs_by_owner.size()) return nullptr;
  for (PairMemo& memo : scratch.pairs_by_owner[owner]) {
    if (memo.partner == partner) return &memo;
  }
  return nullptr;
}

// A place for the pair's memory: one left by a pair of the owner's not
// tested in this step or the last, or a new one.
PairMemo& new_memo(NarrowPhaseScratch& scratch, std::uint64_t owner, std::uint64_t partner) {
  if (owner >= scratch.pairs_by_owner.size()) scratch.pairs_by_owner.resize(static_cast<std::size_t>(owner) + 1);
  std::vector<PairMemo>& memos = scratch.pairs_by_owner[owner];
  PairMemo* place = nullptr;
  for (PairMemo& memo : memos) {
    if (memo.step + 1 < scratch.step) {
      place = &memo;
      break;
    }
  }
  if (place == nullptr) place = &memos.emplace_back();
  place->partner = partner;
  return *place;
}

// Tests the pair afresh, appending its contacts.
void collide_afresh(const RigidBody& body_a, std::uint64_t a, const RigidBody& body_b, std::uint64_t b,
                    NarrowPhaseScratch& scratch, std::vector<ContactPoint>& contacts) {
  // Everything up to the output works in A's frame.
  const Quat qa_inverse = inverse_orientation(body_a.orientation);
  // The margin of the early exits: 1e-3 of the pair's size.
  const float threshold = HULL_EPSILON + 1e-3f * (body_a.bounding_radius + body_b.bounding_radius);
  if (scratch.test_boxes && boxes_apart(body_a, a, body_b, b, threshold, scratch)) {
    ++scratch.apart_boxes;
    return;
  }
  if (!take_face_planes(body_a, world_faces(body_b, b, scratch), qa_inverse, threshold, scratch.planes)) {
    return;
  }
  // A pair that met in the step before mostly meets again: the test of A's
  // faces is kept for the others, where it mostly pays.
  const PairOwner kept = pair_owner(body_a, a, b);
  const bool met_before = (kept.owner == a ? body_a : body_b).warm_start_pairs.find(kept.partner) != nullptr;
  if (scratch.test_a_faces && !met_before &&
      apart_along_a_face(body_a, body_b, scratch.planes, threshold, scratch)) {
    ++scratch.apart_along_a_face;
    return;
  }
  Intersection cut;
  if (!clip_by_face_planes(body_a, a, scratch, cut.hull) || !take_normal(cut)) {
    return;
  }
  take_centroid_and_depth(cut);
  reduce_to_outline(cut, scratch.contact);
  share_depth(cut, scratch.contact);
  append_contacts(body_a, a, body_b, b, cut.normal, scratch.contact, contacts);
}

}  // namespace

void collide_hulls(const std::vector<RigidBody>& bodies, std::uint64_t a, std::uint64_t b,
                   NarrowPhaseScratch& scratch, std::vector<ContactPoint>& contacts) {
  add_counter(Counter::CollisionPairsTested, 1);
  if (a >= bodies.size() || b >= bodies.size()) {
    invariant_failure("narrow phase body index out of range");
  }
  const RigidBody& body_a = bodies[a];
  const RigidBody& body_b = bodies[b];
  if (body_a.is_static && body_b.is_static) {
    return;
  }
  // Bounding spheres apart: no contact. Touching spheres go on.
  const Vec3 between = body_b.position - body_a.position;
  const float reach = body_a.bounding_radius + body_b.bounding_radius;
  if (length_squared(between) > reach * reach) {
    return;
  }

  const PairBodyKey key_a = pair_body_key(body_a);
  const PairBodyKey key_b = pair_body_key(body_b);
  // Either body moved since the step before: the pair's memory cannot
  // match, and is left to fall stale.
  const bool held_a = keys_held(scratch, a, key_a);
  if (!keys_held(scratch, b, key_b) || !held_a) {
    collide_afresh(body_a, a, body_b, b, scratch, contacts);
    return;
  }
  const PairOwner kept = pair_owner(body_a, a, b);
  PairMemo* memo = find_memo(scratch, kept.owner, kept.partner);
  const bool same = memo != nullptr && same_key(memo->key_a, key_a) && same_key(memo->key_b, key_b);
  if (same && memo->has_contacts) {
    memo->step = scratch.step;
    contacts.insert(contacts.end(), memo->contacts.begin(), memo->contacts.end());
    return;
  }
  const std::size_t first = contacts.size();
  collide_afresh(body_a, a, body_b, b, scratch, contacts);
  if (memo == nullptr) memo = &new_memo(scratch, kept.owner, kept.partner);
  memo->step = scratch.step;
  memo->key_a = key_a;
  memo->key_b = key_b;
  memo->has_contacts = same;
  if (same) memo->contacts.assign(contacts.begin() + static_cast<std::ptrdiff_t>(first), contacts.end());
}

}  // namespace kolvark
