// Single-body shape makers: each returns or appends one body built from a
// vertex list and a count-prefixed face list. The bodies are not set up yet:
// the world computes their mass properties when it takes them over.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "physics/rigid_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

// Colour and break strength of thin slabs and side panels (the buggy finds
// its panels by this colour).
inline constexpr std::uint32_t PANEL_COLOUR = 0xffff33b3u;
inline constexpr float PANEL_BREAK_STRENGTH = 20.0f;

// Faces of an extruded quad whose vertices 0..3 are the base and 4..7 the
// same corners moved along the extrusion.
std::vector<std::int32_t> slab_faces();

// Box of the given full extents centred at the origin.
RigidBody make_box_body(Vec3 extents);

// Box of the given full extents at a position, with a colour and a material
// kind.
RigidBody make_placed_box(Vec3 extents, Vec3 position, std::uint32_t colour, std::uint32_t kind);

// Quad extruded 0.2 along the unit normal (the quad is reversed first when it
// winds against the normal); orange, kind 2.
void push_slab_body(std::vector<RigidBody>& bodies, const std::array<Vec3, 4>& quad, Vec3 normal);

// As push_slab_body with a thickness of 0.05; panel colour, breakable.
void push_thin_slab_body(std::vector<RigidBody>& bodies, const std::array<Vec3, 4>& quad, Vec3 normal);

// Panel 0.05 thick in x at x = 1.2049999 from a quad of (y, z) corners, which
// must wind counter-clockwise seen from +x; centred on the quad's mean.
void push_side_panel_body(std::vector<RigidBody>& bodies, const std::array<Vec2, 4>& quad);

// Frame half of the wheel loader: a box bevelled on the side that faces the
// other half, at (0, y, 1.05). Returns its index in the list.
std::uint64_t push_wedge_body(std::vector<RigidBody>& bodies, float y);

// Prism of n sides around the x axis (a wheel before its builder turns it).
RigidBody make_cylinder_body(float radius, float width, std::uint64_t sides);

// Rotation turning unit vector a onto unit vector b; the identity for equal or
// opposite vectors.
Quat rotation_between_vectors(Vec3 a, Vec3 b);

}  // namespace kolvark
