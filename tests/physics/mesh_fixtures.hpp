// Small convex meshes for physics tests: boxes, regular prisms (cylinder-like
// bodies) and a flat quad, as bodies fresh from RigidBody::from_mesh (not set
// up). Faces run counter-clockwise seen from outside.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/rigid_body.hpp"

namespace kolvark::test {

// Axis-aligned box from lo to hi. Vertex i has x = hi.x when bit 0 of i is
// set, y = hi.y for bit 1 and z = hi.z for bit 2 (lo otherwise). Faces in the
// order -x, +x, -y, +y, -z, +z.
inline RigidBody box_mesh(Vec3 lo, Vec3 hi) {
  std::vector<Vec3> vertices;
  for (int i = 0; i < 8; ++i) {
    vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  }
  std::vector<std::int32_t> faces = {4, 0, 4, 6, 2, 4, 1, 3, 7, 5, 4, 0, 1, 5, 4,
                                     4, 2, 6, 7, 3, 4, 0, 2, 3, 1, 4, 4, 5, 7, 6};
  return RigidBody::from_mesh(std::move(vertices), std::move(faces));
}

// Box of the given full extents centred on the origin.
inline RigidBody centred_box(float x, float y, float z) {
  return box_mesh({-x * 0.5f, -y * 0.5f, -z * 0.5f}, {x * 0.5f, y * 0.5f, z * 0.5f});
}

// Regular prism along z, centred on the origin: `sides` corners on a circle of
// the given radius (corner 0 on +x), bottom ring 0 .. sides-1, top ring after
// it. Faces: bottom, top, then the side quads.
inline RigidBody prism_mesh(int sides, float radius, float height) {
  std::vector<Vec3> vertices;
  for (int ring = 0; ring < 2; ++ring) {
    const float z = ring == 0 ? -height * 0.5f : height * 0.5f;
    for (int i = 0; i < sides; ++i) {
      const double angle = 2.0 * 3.14159265358979323846 * i / sides;
      vertices.push_back({static_cast<float>(static_cast<double>(radius) * std::cos(angle)),
                          static_cast<float>(static_cast<double>(radius) * std::sin(angle)), z});
    }
  }
  std::vector<std::int32_t> faces;
  faces.push_back(sides);
  for (int i = sides - 1; i >= 0; --i) faces.push_back(i);
  faces.push_back(sides);
  for (int i = 0; i < sides; ++i) faces.push_back(sides + i);
  for (int i = 0; i < sides; ++i) {
    const int next = (i + 1) % sides;
    faces.insert(faces.end(), {4, i, next, sides + next, sides + i});
  }
  return RigidBody::from_mesh(std::move(vertices), std::move(faces));
}

// One quad in the plane z = 0 from lo to hi (x, y), facing +z.
inline RigidBody flat_quad(float lo_x, float lo_y, float hi_x, float hi_y) {
  return RigidBody::from_mesh({{lo_x, lo_y, 0.0f}, {hi_x, lo_y, 0.0f}, {hi_x, hi_y, 0.0f}, {lo_x, hi_y, 0.0f}},
                              {4, 0, 1, 2, 3});
}

// The body after RigidBody::compute_mass_properties.
inline RigidBody set_up(RigidBody body) {
  body.compute_mass_properties();
  return body;
}

}  // namespace kolvark::test
