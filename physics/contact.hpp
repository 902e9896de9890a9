// A contact point of one step between two bodies, with the mass data the
// solver reads.
#pragma once

#include <cstdint>

#include "physics/vec_math.hpp"

namespace kolvark {

// Friction coefficient of every contact.
inline constexpr float CONTACT_FRICTION = 0.8f;

struct ContactPoint {
  std::uint64_t body_a = 0;  // the body whose hull was clipped (the lower index)
  std::uint64_t body_b = 0;  // the body whose face planes clipped it
  Vec3 point{};              // world
  Vec3 normal{};             // world, unit, from A toward B
  float friction = CONTACT_FRICTION;
  float depth = 0.0f;            // this point's share of the penetration, never negative
  Vec3 impulse{};                // accumulated; warm start and solver write it
  Mat3 response{};               // K: -P on A and +P on B raise v_B - v_A at the point by K P
  Mat3 inverse_response{};       // K^-1, all zero when K is near singular
  float normal_response = 0.0f;  // n . K n
  float normal_factor = 0.0f;    // 1 / (n . K n), 0 when that is not positive
  Vec3 push_direction{};         // K^-1 n
  Vec3 lever_a{};                // point - A's position
  Vec3 lever_b{};                // point - B's position
};

}  // namespace kolvark
