// The part of a body the solver passes read and write, gathered into a
// compact array once per step and written back once after the passes.
#pragma once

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
};

inline SolverBody solver_body(const RigidBody& body) {
  return {body.linear_velocity, 0.0f,          body.angular_velocity, 0.0f, body.inverse_mass,
          body.inverse_inertia, body.is_static};
}

// One SolverBody per body, in body order (the buffer is reused).
inline void gather_solver_bodies(const std::vector<RigidBody>& bodies, std::vector<SolverBody>& out) {
  out.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    out[i] = solver_body(bodies[i]);
  }
}

}  // namespace kolvark
