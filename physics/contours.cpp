/*
 * Turns a body's outline, as seen along a light direction, into flat float records appended to a
 * caller's buffer. The vertices are taken to world space, each face is marked lit or unlit, and
 * the edges between a lit and an unlit face are chained into closed loops through a successor
 * table indexed by vertex. Each loop of at least three vertices becomes one record: eight header
 * floats, then u, v and depth per vertex. The working arrays live in a scratch object that
 * successive calls can reuse.
 */
#include "physics/contours.hpp"

#include <limits>

#include "physics/invariant.hpp"
#include "physics/numeric.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {
namespace {

// The inverse of a possibly non-unit orientation: the conjugate over the
// squared length, or zero for a degenerate quaternion.
Quat inverse_orientation(Quat q) {
  const float m = (q.w * q.w + q.z * q.z) + (q.y * q.y + q.x * q.x);
  if (m <= FLOAT_EPSILON) {
    return {0.0f, 0.0f, 0.0f, 0.0f};
  }
  // Dividing by the squared length undoes the scale as well as the rotation: w = 2 alone gives 2 /
  // 4 = 0.5, and the product is 1.
  return {-q.x / m, -q.y / m, -q.z / m, q.w / m};
}

}  // namespace

// Gives a record's length from its leading count. A count of 1 selects the fixed disc size, other
// counts below 3 give 0, and 4 gives the header plus 12 floats.
std::size_t contour_record_floats(float count) {
  const std::int64_t n = saturating_to_i64(static_cast<double>(count));
  if (n == 1) {
    return CONTOUR_DISC_FLOATS;
  }
  if (n < 3) {
    return 0;
  }
  // Counts this large cannot fit in any buffer; saturate instead of wrapping.
  constexpr std::int64_t LARGEST = (std::numeric_limits<std::int64_t>::max() - 8) / 3;
  if (n > LARGEST) {
    return std::numeric_limits<std::size_t>::max();
  }
  return CONTOUR_HEADER_FLOATS + 3 * static_cast<std::size_t>(n);
}

void body_world_points(const RigidBody& body, std::vector<Vec3>& out) {
  out.clear();
  for (const Vec3& p : body.vertices) {
    out.push_back(world_point(body, p));
  }
}

void extract_contours(const RigidBody& body, std::uint64_t owner, Vec3 direction, Vec3 u_axis, Vec3 v_axis,
                      std::vector<float>& out, ContourScratch& scratch) {
  body_world_points(body, scratch.world_points);
  extract_contours(body, scratch.world_points, owner, direction, u_axis, v_axis, out, scratch);
}

// Appends to out without clearing it, so several bodies can share one buffer. The points must be
// in the order of body.vertices, because edges index both.
void extract_contours(const RigidBody& body, std::span<const Vec3> world_points, std::uint64_t owner,
                      Vec3 direction, Vec3 u_axis, Vec3 v_axis, std::vector<float>& out, ContourScratch& scratch) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::size_t vertex_count = body.vertices.size();
  if (world_points.size() != vertex_count) {
    invariant_failure("contours: world points do not match the body's vertices");
  }

  // The depth range covers every vertex, not just the outline, so it spans the body's full extent
  // along the direction.
  float depth_min = inf;
  float depth_max = -inf;
  for (const Vec3& w : world_points) {
    const float depth = dot(direction, w);
    if (depth < depth_min) depth_min = depth;
    if (depth > depth_max) depth_max = depth;
  }

  // Turning the direction into body space once avoids rotating every face normal.
  const Vec3 light = rotate_vector(inverse_orientation(body.orientation), direction);

  // Silhouette edges: those between a face turned towards the light and one
  // turned away, directed as in the lit face so that the loops come out
  // counter-clockwise seen from the light.
  scratch.next.resize(vertex_count);
  // The successor table keeps stale entries from earlier calls; this flag tells which ones were
  // written in this call.
  scratch.on_silhouette.assign(vertex_count, 0);
  scratch.visited.assign(vertex_count, 0);
  scratch.starts.clear();
  // Each face is shared by several edges: decide once per face whether it
  // faces the light.
  scratch.face_lit.resize(body.face_normals.size());
  for (std::size_t f = 0; f < body.face_normals.size(); ++f) {
    // The comparison is strict, so a face seen exactly edge-on counts as unlit.
    scratch.face_lit[f] = 0.0f < dot(body.face_normals[f], light) ? 1 : 0;
  }
  for (const HullEdge& edge : body.hull_edges) {
    if (edge.face_a >= body.face_normals.size() || edge.face_b >= body.face_normals.size() ||
        edge.from_vertex >= vertex_count || edge.to_vertex >= vertex_count) {
      invariant_failure("contours: hull edge names a face or vertex out of range");
    }
    const std::uint8_t lit_a = scratch.face_lit[edge.face_a];
    if (lit_a == scratch.face_lit[edge.face_b]) {
      continue;
    }
    // The stored edge direction follows face_a, so it is reversed when face_b is the lit one.
    const std::uint32_t from = lit_a ? edge.from_vertex : edge.to_vertex;
    const std::uint32_t to = lit_a ? edge.to_vertex : edge.from_vertex;
    scratch.next[from] = to;
    if (scratch.on_silhouette[from] == 0) {
      scratch.on_silhouette[from] = 1;
      scratch.starts.push_back(from);
    }
  }

  for (const std::uint32_t start : scratch.starts) {
    if (scratch.visited[start] != 0) {
      continue;
    }
    scratch.visited[start] = 1;
    scratch.loop.clear();
    scratch.loop.push_back(start);
    std::uint32_t at = scratch.next[start];
    bool closed = false;
    while (true) {
      if (at == start) {
        closed = true;
        break;
      }
      // Visited marks stay set after a dropped chain, so each vertex is walked at most once and
      // the loop must end.
      if (scratch.on_silhouette[at] == 0 || scratch.visited[at] != 0) {
        break;  // an open chain: dropped
      }
      scratch.visited[at] = 1;
      scratch.loop.push_back(at);
      at = scratch.next[at];
    }
    if (!closed || scratch.loop.size() <= 2) {
      continue;
    }

    // An index is kept because the appends below may reallocate the buffer.
    const std::size_t header = out.size();
    out.push_back(static_cast<float>(scratch.loop.size()));
    out.push_back(static_cast<float>(owner));
    out.push_back(depth_min);
    out.push_back(depth_max);
    out.insert(out.end(), 4, 0.0f);  // u, v bounds, filled below
    float u_min = inf, v_min = inf, u_max = -inf, v_max = -inf;
    for (const std::uint32_t vertex : scratch.loop) {
      const Vec3 w = world_points[vertex];
      const float u = dot(u_axis, w);
      const float v = dot(v_axis, w);
      out.push_back(u);
      out.push_back(v);
      out.push_back(dot(direction, w));
      if (u < u_min) u_min = u;
      if (v < v_min) v_min = v;
      if (u > u_max) u_max = u;
      if (v > v_max) v_max = v;
    }
    out[header + 4] = u_min;
    out[header + 5] = v_min;
    out[header + 6] = u_max;
    out[header + 7] = v_max;
  }
}

void extract_contours(const RigidBody& body, std::uint64_t owner, Vec3 direction, Vec3 u_axis, Vec3 v_axis,
                      std::vector<float>& out) {
  // One scratch per thread keeps its capacity between calls and needs no locking.
  thread_local ContourScratch scratch;
  extract_contours(body, owner, direction, u_axis, v_axis, out, scratch);
}

}  // namespace kolvark
