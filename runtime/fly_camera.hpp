// The fly camera's integration and the pause, single-step and fast-forward
// state of one tick, which decide how many world steps the tick runs.
#pragma once

#include <cmath>
#include <cstdint>

#include "levels/scene.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

// Fly-camera tuning, all per second.
inline constexpr float FLY_SPEED = 60.0f;
inline constexpr float FLY_BOOST_SPEED = 180.0f;
// exp(-5/180) and exp(-8/180), rounded to single precision: the per-step
// decay of the camera's velocity and turn rates.
inline constexpr float FLY_VELOCITY_DAMPING = 0.97260445f;
inline constexpr float FLY_TURN_ACCELERATION = 15.0f;
inline constexpr float FLY_TURN_DAMPING = 0.9565287f;
// pi/2 - 0.01: the view never reaches straight up or down.
inline constexpr float PITCH_LIMIT = 1.5607964f;

// The angle less its nearest whole number of turns (ties to even): a yaw
// within [-pi, pi].
inline float remove_whole_turns(float angle) { return angle - std::rint(angle / FULL_TURN) * FULL_TURN; }

// World steps of one tick while fast-forwarding.
inline constexpr std::uint64_t FAST_FORWARD_STEPS = 4;

// What the keyboard asks of one tick; all zero without a keyboard.
struct StepControl {
  std::int32_t pause_toggles = 0;  // > 0: the pause flag flips this tick
  std::int32_t single_steps = 0;   // > 0 while paused: one step runs
  std::uint8_t fast_forward = 0;   // 1 while not paused: FAST_FORWARD_STEPS steps run
};

// Integrates the scene's fly camera by one tick from the camera fields of
// `input`, applies the pause toggle, and returns how many world steps this
// tick runs: while paused 1 for a single step else 0; otherwise 4 when
// fast-forwarding else 1.
std::uint64_t update_camera_and_step_count(PartScene& scene, const ControlInput& input,
                                           const StepControl& control);

}  // namespace kolvark
