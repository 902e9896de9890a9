// A 64-bit fingerprint of a simulation state, equal across builds exactly
// when every simulated bit is.
#pragma once

#include <cstdint>
#include <span>

#include "levels/scene.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {

// FNV-1a 64 taken over 32-bit words instead of bytes: the tick (low word,
// then high), the low word of the body count, then per body in index order
// the float bits of position, orientation (x, y, z, w), linear velocity and
// angular velocity.
std::uint64_t compute_state_digest(std::uint64_t tick, std::span<const RigidBody> bodies);

// The digest of a scene: its tick and its world's bodies.
std::uint64_t compute_state_digest(const PartScene& scene);

}  // namespace kolvark
