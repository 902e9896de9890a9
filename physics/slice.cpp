// Cutting a body by a plane into a new body, and testing whether a point lies
// inside a body. Fracture cuts its pieces and places its seeds with these;
// shape makers cut wedges and rocks.
#include <cmath>
#include <cstddef>
#include <utility>

#include "physics/clip_hull.hpp"
#include "physics/invariant.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {

std::optional<RigidBody> RigidBody::slice(Vec3 normal, float offset) const {
  const float norm = length(normal);
  if (norm <= HULL_EPSILON) return std::nullopt;
  // Dividing (not multiplying by a reciprocal) makes a plane scaled by a power
  // of two cut exactly like the unscaled one.
  const Vec3 n{normal.x / norm, normal.y / norm, normal.z / norm};
  const float c = offset / norm;
  ClipScratch scratch;
  HullBuffer piece;
  clip_hull(hull_view(*this), n, c, piece, scratch);
  if (piece.vertices.empty() || piece.faces.empty()) return std::nullopt;
  return from_mesh(std::move(piece.vertices), std::move(piece.faces));
}

bool RigidBody::contains_point(Vec3 point) const {
  if (face_normals.size() < face_count || face_starts.size() < face_count) {
    invariant_failure("containment test on a body whose hull data is incomplete");
  }
  for (std::size_t f = 0; f < face_count; ++f) {
    const Vec3 m = face_normals[f];
    if (!(length_squared(m) > 1e-12f)) continue;
    // A face with a normal has corners (checked when the body was set up).
    const Vec3 q = vertices[static_cast<std::size_t>(faces[face_starts[f] + 1])];
    if (dot(m, point - q) > HULL_EPSILON) return false;
  }
  return true;
}

}  // namespace kolvark
