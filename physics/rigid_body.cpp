// Construction of a body from a mesh and its mass set-up.
//
// Mass is the absolute volume (density 1). The centre of mass and the inertia
// are those of the surface sampled as a thin shell carrying the whole mass:
// every triangle is cut into 64 sub-triangles whose centroids each carry an
// equal share of the triangle's part of the mass. The order of every sum is
// fixed, because the world's digest depends on each bit of the results.
#include "physics/rigid_body.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "physics/invariant.hpp"

namespace kolvark {
namespace {

// Walks the count-prefixed runs of a face list, stopping the run unless every
// run fits and names existing vertices; calls at_run(position) for each run.
template <typename AtRun>
void walk_face_list(const std::vector<std::int32_t>& faces, std::size_t vertex_count, AtRun&& at_run) {
  std::size_t at = 0;
  while (at < faces.size()) {
    const std::int32_t n = faces[at];
    if (n < 0) invariant_failure("face list has a negative vertex count");
    if (static_cast<std::size_t>(n) > faces.size() - at - 1) {
      invariant_failure("face list has a run past its end");
    }
    for (std::size_t k = at + 1; k <= at + static_cast<std::size_t>(n); ++k) {
      if (faces[k] < 0 || static_cast<std::size_t>(faces[k]) >= vertex_count) {
        invariant_failure("face names a vertex out of range");
      }
    }
    at_run(at);
    at += static_cast<std::size_t>(n) + 1;
  }
}

// Stops the run unless face_starts still describes the face list and every
// face names existing vertices.
void check_body_faces(const RigidBody& body) {
  std::size_t run = 0;
  walk_face_list(body.faces, body.vertices.size(), [&](std::size_t at) {
    if (run >= body.face_starts.size() || body.face_starts[run] != at) {
      invariant_failure("face starts do not match the face list");
    }
    ++run;
  });
  if (run != body.face_starts.size()) invariant_failure("face starts do not match the face list");
}

// Calls visit(P0, P1, P2, area) for every fan triangle of positive area, faces
// in order and each face fanned from its first corner.
template <typename Visit>
void for_each_kept_triangle(const RigidBody& body, Visit&& visit) {
  for (const std::uint64_t start : body.face_starts) {
    const std::int32_t n = body.faces[start];
    if (n < 3) continue;
    const std::int32_t* corner = &body.faces[start + 1];
    const Vec3 p0 = body.vertices[static_cast<std::size_t>(corner[0])];
    for (std::int32_t k = 1; k + 1 < n; ++k) {
      const Vec3 p1 = body.vertices[static_cast<std::size_t>(corner[k])];
      const Vec3 p2 = body.vertices[static_cast<std::size_t>(corner[k + 1])];
      const Vec3 normal = cross(p1 - p0, p2 - p0);
      const float area = length(normal) * 0.5f;
      if (!(area > 0.0f)) continue;
      visit(p0, p1, p2, area);
    }
  }
}

// Second moments of the sampled shell, accumulated about the body origin.
struct ShellMoments {
  Vec3 first{};
  float xx = 0.0f, yy = 0.0f, zz = 0.0f;
  float xy = 0.0f, xz = 0.0f, yz = 0.0f;

  void add_sample(Vec3 p, float w) {
    const float r2w = length_squared(p) * w;
    first.x += p.x * w;
    first.y += p.y * w;
    first.z += p.z * w;
    xx += r2w - w * (p.x * p.x);
    yy += r2w - (p.y * p.y) * w;
    zz += r2w - (p.z * p.z) * w;
    xy -= (p.x * p.y) * w;
    xz -= (p.x * p.z) * w;
    yz -= (p.y * p.z) * w;
  }
};

// The 64 centroids of an 8 by 8 split of the triangle, row by row: the
// upright sub-triangles of row k at (k + 1/3, j + 1/3) / 8, then the inverted
// ones at (k + 2/3, j + 2/3) / 8.
void sample_triangle(ShellMoments& moments, Vec3 p0, Vec3 e1, Vec3 e2, float w) {
  for (int k = 0; k < 8; ++k) {
    const float s_up = (static_cast<float>(k) + 0.33333334f) * 0.125f;
    for (int j = 0; j <= 7 - k; ++j) {
      const float t = (static_cast<float>(j) + 0.33333334f) * 0.125f;
      moments.add_sample((p0 + e1 * s_up) + e2 * t, w);
    }
    if (k == 7) break;
    const float s_down = (static_cast<float>(k) + 0.6666667f) * 0.125f;
    for (int j = 0; j <= 6 - k; ++j) {
      const float t = (static_cast<float>(j) + 0.6666667f) * 0.125f;
      moments.add_sample((p0 + e1 * s_down) + e2 * t, w);
    }
  }
}

// Largest eigenvalue magnitude of a symmetric matrix by 32 steps of power
// iteration from one start vector; 0 when an iterate vanishes.
float power_iteration_estimate(const Mat3& m, Vec3 v) {
  for (int step = 0; step < 32; ++step) {
    const Vec3 next = m * v;
    const float q = length_squared(next);
    if (q == 0.0f) return 0.0f;
    v = next / std::sqrt(q);
  }
  return length(m * v);
}

}  // namespace

RigidBody RigidBody::from_mesh(std::vector<Vec3> vertices, std::vector<std::int32_t> faces) {
  std::vector<std::uint64_t> starts;
  walk_face_list(faces, vertices.size(), [&](std::size_t at) { starts.push_back(at); });
  RigidBody body;
  body.vertices = std::move(vertices);
  body.faces = std::move(faces);
  body.face_starts = std::move(starts);
  return body;
}

void RigidBody::compute_mass_properties() {
  check_body_faces(*this);
  face_count = face_starts.size();

  float total_area = 0.0f;
  float volume = 0.0f;
  for_each_kept_triangle(*this, [&](Vec3 p0, Vec3 p1, Vec3 p2, float area) {
    total_area += area;
    volume += dot(p0, cross(p1, p2)) / 6.0f;
  });

  mass = std::fabs(volume);
  inverse_mass = volume != 0.0f ? 1.0f / mass : 0.0f;

  if (volume != 0.0f) {  // a NaN volume takes this path as well
    ShellMoments moments;
    for_each_kept_triangle(*this, [&](Vec3 p0, Vec3 p1, Vec3 p2, float) {
      const Vec3 e1 = p1 - p0;
      const Vec3 e2 = p2 - p0;
      const Vec3 k = cross(e1, e2);
      const float w = (((length(k) * 0.5f) * mass) / total_area) * 0.015625f;
      sample_triangle(moments, p0, e1, e2, w);
    });

    // Shift the tensor from the origin to the centre of mass.
    const Vec3 c{moments.first.x / mass, moments.first.y / mass, moments.first.z / mass};
    const float m2 = length_squared(c) * mass;
    moments.xx -= m2 - mass * (c.x * c.x);
    moments.yy -= m2 - (c.y * c.y) * mass;
    moments.zz -= m2 - (c.z * c.z) * mass;
    moments.xy += (c.x * c.y) * mass;
    moments.xz += (c.x * c.z) * mass;
    moments.yz += (c.y * c.z) * mass;

    Mat3 tensor;
    tensor.m[0][0] = moments.xx;
    tensor.m[0][1] = moments.xy;
    tensor.m[0][2] = moments.xz;
    tensor.m[1][0] = moments.xy;
    tensor.m[1][1] = moments.yy;
    tensor.m[1][2] = moments.yz;
    tensor.m[2][0] = moments.xz;
    tensor.m[2][1] = moments.yz;
    tensor.m[2][2] = moments.zz;
    // The solver treats the body as a sphere-like rotor: the scalar inertia is
    // the largest principal moment. NaN estimates are ignored.
    inertia = 0.0f;
    const Vec3 starts[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (const Vec3 start : starts) {
      const float estimate = power_iteration_estimate(tensor, start);
      if (estimate > inertia) inertia = estimate;
    }
    inverse_inertia = (is_static == 0 && inertia > 0.0f) ? 1.0f / inertia : 0.0f;

    centre_offset = c;
    recentre_vertices(c);
    centre_offset = Vec3{};
  } else {
    inertia = 0.0f;
    inverse_inertia = 0.0f;
    if (total_area > 0.0f) {
      // A flat or empty shell has no volume to weigh; centre it on its area.
      Vec3 weighted{};
      for_each_kept_triangle(*this, [&](Vec3 p0, Vec3 p1, Vec3 p2, float area) {
        weighted.x += ((p0.x + p1.x) + p2.x) / 3.0f * area;
        weighted.y += ((p0.y + p1.y) + p2.y) / 3.0f * area;
        weighted.z += ((p0.z + p1.z) + p2.z) / 3.0f * area;
      });
      const Vec3 c = weighted / total_area;
      centre_offset = c;
      recentre_vertices(c);
    }
    centre_offset = Vec3{};
  }

  const Aabb box = vertex_bounds(vertices);
  local_box_min = box.min;
  local_box_max = box.max;
  float largest = 0.0f;
  for (const Vec3 v : vertices) {
    const float r2 = length_squared(v);
    if (r2 > largest) largest = r2;
  }
  bounding_radius = std::sqrt(largest);

  build_hull_features();
}

void RigidBody::recentre_vertices(Vec3 c) {
  if (c.x == 0.0f && c.y == 0.0f && c.z == 0.0f) return;
  for (Vec3& v : vertices) v -= c;
  position += rotate_vector(orientation, c);
}

RigidBody::Aabb vertex_bounds(std::span<const Vec3> vertices) {
  if (vertices.empty()) return {};
  RigidBody::Aabb box{vertices[0], vertices[0]};
  for (const Vec3 v : vertices) {
    if (v.x < box.min.x) box.min.x = v.x;
    if (v.y < box.min.y) box.min.y = v.y;
    if (v.z < box.min.z) box.min.z = v.z;
    if (v.x > box.max.x) box.max.x = v.x;
    if (v.y > box.max.y) box.max.y = v.y;
    if (v.z > box.max.z) box.max.z = v.z;
  }
  return box;
}

RigidBody::Aabb RigidBody::world_aabb() const {
  const Vec3 c = (local_box_min + local_box_max) * 0.5f;
  const Vec3 h = (local_box_max - local_box_min) * 0.5f;
  const Vec3 centre = rotate_vector(orientation, c) + position;
  const Mat3 r = rotation_matrix(orientation);
  const auto half_extent = [&](int i) {
    return (std::fabs(r.m[i][0]) * h.x + std::fabs(r.m[i][1]) * h.y) + std::fabs(r.m[i][2]) * h.z;
  };
  const Vec3 e{half_extent(0), half_extent(1), half_extent(2)};
  return {centre - e, e + centre};
}

}  // namespace kolvark
