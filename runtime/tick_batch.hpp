// One tick of the demo's fixed clock: the fly camera integrates once, the
// pause, single-step and fast-forward state decides how many world steps run
// (0, 1 or 4), and each step applies the recorded control inputs of its tick
// to the vehicles before the world advances.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "levels/scene.hpp"
#include "runtime/recording.hpp"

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
inline constexpr float FULL_TURN = 6.2831855f;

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

// Replaces `inputs` by one input per control track, in track order, from the
// masks of `tick`; a tick at or past a track's end reads mask 0. Camera
// fields and boost are 0. The caller keeps the list so that its storage is
// reused from step to step.
void control_inputs_for_tick(const Recording& recording, std::uint64_t tick, std::vector<ControlInput>& inputs);

// Runs one tick on the scene (timed as the "update" phase while profiling):
// the camera and step count above, then per step the recording's inputs of
// the scene's tick, vehicle control, one world step and tick + 1. With no
// step, vehicle control still runs once with the current tick's inputs, so
// steering smoothing and servo targets keep moving while paused.
void run_tick_batch(PartScene& scene, const ControlInput& live_input, const Recording& recording,
                    const StepControl& control);

}  // namespace kolvark
