// Loose rocks: cubes cut by twenty random planes, with a random orientation,
// a small random spin and a grey-brown tint. The caller seeds and passes the
// generator; the order of its draws fixes the rocks.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/rigid_body.hpp"
#include "physics/rng.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

// A direction from three draws mapped to [-1, 1), normalised; candidates of
// squared length 1e-4 or less are drawn again.
Vec3 random_unit_vector(SubtractiveRng& rng);

// 40 rocks (kind 0) stacked in two columns 1.2 apart above the base point,
// one pair per unit of height.
std::vector<RigidBody> make_rock_pile(SubtractiveRng& rng, Vec3 base);

// count rocks (kind 2) scaled by size, in rows of five centred on the origin,
// dropped from heights between 3 and 6.
std::vector<RigidBody> make_random_pile(SubtractiveRng& rng, std::uint64_t count, float size);

}  // namespace kolvark
