// The velocity solver and integrator of one fixed step.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "physics/contact.hpp"
#include "physics/joint.hpp"
#include "physics/rigid_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

inline constexpr float FIXED_STEP_SECONDS = 1.0f / 180.0f;
inline constexpr int SOLVER_ITERATIONS = 100;
inline constexpr float SOLVER_RELAXATION = 1.25f;
inline constexpr int BREAK_CHECK_ITERATION = 94;
inline constexpr float CONTACT_PUSH_RATE = 36.0f;
inline constexpr float GRAVITY = 9.81f;

// A body whose summed contact impulse exceeded its strength in one step.
struct BreakEvent {
  std::uint64_t body = 0;
  Vec3 point{};  // impulse-weighted centre of its contacts, body frame
};

// Per-body sums of contact impulse magnitudes and impulse-weighted points,
// the working data of break detection.
struct BreakSums {
  float total = 0.0f;
  Vec3 centre{};
};

// Prepares and warm-starts the joints and contacts, runs the solver passes
// (break detection once, after pass BREAK_CHECK_ITERATION), pushes
// penetrating contacts apart and integrates the dynamic bodies with gravity.
// The events list is emptied first.
void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set, std::vector<Joint>& joints,
                std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events);
// The same with the break-detection sums kept by the caller, so that a warm
// step allocates nothing.
void solve_step(std::vector<RigidBody>& bodies, const std::set<std::uint64_t>& dynamic_set, std::vector<Joint>& joints,
                std::vector<ContactPoint>& contacts, std::vector<BreakEvent>& events,
                std::vector<BreakSums>& break_sums);

}  // namespace kolvark
