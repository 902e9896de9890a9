// Placed boxes shared by the dynamics tests and the step benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/rigid_body.hpp"
#include "tests/physics/mesh_fixtures.hpp"

namespace kolvark::test {

// A box of full extents (x, y, z) at a position, not yet set up.
inline RigidBody placed_box(Vec3 extents, Vec3 position, bool is_static = false) {
  RigidBody body = centred_box(extents.x, extents.y, extents.z);
  body.position = position;
  body.is_static = is_static ? 1 : 0;
  return body;
}

// The same, set up (for code that runs without a world).
inline RigidBody set_up_box(Vec3 extents, Vec3 position, bool is_static = false) {
  RigidBody body = placed_box(extents, position, is_static);
  body.compute_mass_properties();
  return body;
}

// A static slab 20 x 20 x 1 whose top face is z = 0.
inline RigidBody floor_slab() { return placed_box({20.0f, 20.0f, 1.0f}, {0.0f, 0.0f, -0.5f}, true); }

}  // namespace kolvark::test
