/*
 * Folds a tick and a list of bodies into one 64-bit value by feeding 32-bit words through a
 * running hash. Each word changes the state that the next one meets, so the order of the `add`
 * calls is part of the result and reordering them changes every digest.
 */
#include "runtime/state_digest.hpp"

#include <bit>

namespace kolvark {

namespace {

constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325u;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3u;

struct Fnv1aWords {
  std::uint64_t h = FNV_OFFSET_BASIS;

  void add(std::uint32_t word) { h = (h ^ word) * FNV_PRIME; }
  // Hashes the bit pattern, not the numeric value, so -0 and +0 give different digests.
  void add(float value) { add(std::bit_cast<std::uint32_t>(value)); }
  void add(Vec3 v) {
    add(v.x);
    add(v.y);
    add(v.z);
  }
};

}  // namespace

std::uint64_t compute_state_digest(std::uint64_t tick, std::span<const RigidBody> bodies) {
  Fnv1aWords digest;
  digest.add(static_cast<std::uint32_t>(tick));
  digest.add(static_cast<std::uint32_t>(tick >> 32));
  digest.add(static_cast<std::uint32_t>(bodies.size()));
  for (const RigidBody& body : bodies) {
    digest.add(body.position);
    digest.add(body.orientation.x);
    digest.add(body.orientation.y);
    digest.add(body.orientation.z);
    digest.add(body.orientation.w);
    digest.add(body.linear_velocity);
    digest.add(body.angular_velocity);
  }
  return digest.h;
}

std::uint64_t compute_state_digest(const PartScene& scene) {
  return compute_state_digest(scene.tick, scene.world.bodies);
}

}  // namespace kolvark
