// The one body type of the physics world: a convex polyhedron with its pose,
// velocities, mass properties and the derived hull data that the narrow
// phase, the shadow geometry and the renderer read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "physics/vec_math.hpp"
#include "physics/warm_start.hpp"

namespace kolvark {

// Break threshold of a body that never breaks (bits 0x7149f2ca).
inline constexpr float UNBREAKABLE_STRENGTH = 1e30f;

// A manifold edge of a hull: it runs from_vertex -> to_vertex in face_a and
// the other way in face_b.
struct HullEdge {
  std::uint64_t face_a = 0;
  std::uint64_t face_b = 0;
  std::uint32_t from_vertex = 0;
  std::uint32_t to_vertex = 0;

  friend constexpr bool operator==(const HullEdge&, const HullEdge&) = default;
};

struct RigidBody {
  std::vector<Vec3> vertices;              // body frame; centre of mass at the origin after set-up
  std::vector<std::int32_t> faces;         // count-prefixed runs, counter-clockwise from outside
  std::vector<std::uint64_t> face_starts;  // position of each run's count entry
  std::vector<Vec2> corner_uvs;            // one per entry of faces (count entries hold 0, 0)
  std::vector<Vec3> corner_tangents;       // one per entry of faces, body frame
  std::vector<HullEdge> hull_edges;
  std::vector<Vec3> face_normals;                  // unit outward, (0, 0, 0) when degenerate
  std::vector<std::vector<float>> light_contours;  // contour records per light (static bodies)
  std::uint64_t face_count = 0;
  std::uint64_t index = 0;      // position in the world's bodies
  std::uint64_t sap_entry = 0;  // entry in the world's dynamic sweep and prune
  WarmStartMap warm_start_pairs;
  Quat orientation{};
  Vec3 position{};
  std::uint32_t colour = 0xffffffffu;  // 0xAARRGGBB
  std::uint32_t kind = 1;              // renderer material
  float break_strength = UNBREAKABLE_STRENGTH;
  Vec3 linear_velocity{};
  Vec3 angular_velocity{};  // world frame
  float bounding_radius = 0.0f;
  float mass = 0.0f;  // absolute volume (density 1)
  float inverse_mass = 0.0f;
  float inertia = 0.0f;  // scalar, about the centre of mass
  float inverse_inertia = 0.0f;
  Vec3 centre_offset{};
  Vec3 local_box_min{};
  Vec3 local_box_max{};
  std::uint8_t is_static = 0;

  // Takes the mesh over; every other field gets its default. A malformed face
  // list stops the run.
  static RigidBody from_mesh(std::vector<Vec3> vertices, std::vector<std::int32_t> faces);

  // Mass, centre, inertia, recentring, local box, radius and hull features.
  void compute_mass_properties();
  // Moves the vertices by -c and the position by the rotated c.
  void recentre_vertices(Vec3 c);
  // Face normals, hull edges, corner texture coordinates and tangents.
  void build_hull_features();

  struct Aabb {
    Vec3 min;
    Vec3 max;
  };
  Aabb world_aabb() const;

  // The part of the body on the inner side of the plane (normal need not be
  // unit) as a new body, or nothing.
  std::optional<RigidBody> slice(Vec3 normal, float offset) const;
  // True when a body-frame point lies inside or on the surface.
  bool contains_point(Vec3 point) const;
};

// Component-wise minimum and maximum of the vertices; both corners are
// (0, 0, 0) when there are none.
RigidBody::Aabb vertex_bounds(std::span<const Vec3> vertices);

// Mass properties the solver uses: a static body counts as immovable whatever
// its stored mass, so every user reads its inverse mass through this.
inline float effective_inverse_mass(const RigidBody& body) { return body.is_static ? 0.0f : body.inverse_mass; }

// A body-frame point in world space: rotated by the orientation, then moved
// to the position.
inline Vec3 world_point(const RigidBody& body, Vec3 local) {
  return rotate_vector(body.orientation, local) + body.position;
}
// A world point in the body's frame: the inverse of world_point.
inline Vec3 local_point(const RigidBody& body, Vec3 world) {
  return inverse_rotate_vector(body.orientation, world - body.position);
}

}  // namespace kolvark
