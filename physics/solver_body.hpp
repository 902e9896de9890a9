// The part of a body the solver passes read and write, gathered into a
// compact array once per step and written back once after the passes.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <span>
#include <vector>

#include "physics/rigid_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

// Velocities and mass data of one body; the field names match RigidBody's,
// so the impulse helpers serve both.
// Each velocity is followed by a padding float so that the solver loads and
// stores it as one aligned four-float register.
struct alignas(16) SolverBody {
  Vec3 linear_velocity{};
  float linear_padding = 0.0f;
  Vec3 angular_velocity{};  // world frame
  float angular_padding = 0.0f;
  float inverse_mass = 0.0f;
  float inverse_inertia = 0.0f;
  std::uint8_t is_static = 0;
  // The two above in all four lanes, for the single-row passes: a product
  // with a value from memory costs one instruction, spreading a float two
  // more. solver_body() sets both forms.
  __m128 inverse_mass_lanes = _mm_setzero_ps();
  __m128 inverse_inertia_lanes = _mm_setzero_ps();
};

inline SolverBody solver_body(const RigidBody& body) {
  SolverBody out;
  out.linear_velocity = body.linear_velocity;
  out.angular_velocity = body.angular_velocity;
  out.inverse_mass = body.inverse_mass;
  out.inverse_inertia = body.inverse_inertia;
  out.is_static = body.is_static;
  out.inverse_mass_lanes = _mm_set1_ps(body.inverse_mass);
  out.inverse_inertia_lanes = _mm_set1_ps(body.inverse_inertia);
  return out;
}

// One SolverBody per body, in body order (the buffer is reused).
inline void gather_solver_bodies(const std::vector<RigidBody>& bodies, std::vector<SolverBody>& out) {
  out.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    out[i] = solver_body(bodies[i]);
  }
}

}  // namespace kolvark
