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

// Writes the body's fields into out one by one: a whole SolverBody built
// apart and copied in would be stored in pieces and read back as wider words,
// which the processor cannot forward from its store buffer.
inline void gather_solver_body(SolverBody& out, const RigidBody& body) {
  out.linear_velocity = body.linear_velocity;
  out.linear_padding = 0.0f;
  out.angular_velocity = body.angular_velocity;
  out.angular_padding = 0.0f;
  out.inverse_mass = body.inverse_mass;
  out.inverse_inertia = body.inverse_inertia;
  out.is_static = body.is_static;
}

// One SolverBody per body, in body order (the buffer is reused).
inline void gather_solver_bodies(const std::vector<RigidBody>& bodies, std::vector<SolverBody>& out) {
  out.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    gather_solver_body(out[i], bodies[i]);
  }
}

}  // namespace kolvark
