// One tick of the demo's fixed clock: the fly camera integrates once, the
// pause, single-step and fast-forward state decides how many world steps run
// (0, 1 or 4), and each step applies the recorded control inputs of its tick
// to the vehicles before the world advances.
#pragma once

#include "levels/scene.hpp"
#include "runtime/control_inputs.hpp"
#include "runtime/fly_camera.hpp"
#include "runtime/recording.hpp"

namespace kolvark {

// Runs one tick on the scene (timed as the "update" phase while profiling):
// update_camera_and_step_count, then per step the recording's inputs of
// the scene's tick, vehicle control, one world step and tick + 1. With no
// step, vehicle control still runs once with the current tick's inputs, so
// steering smoothing and servo targets keep moving while paused.
void run_tick_batch(PartScene& scene, const ControlInput& live_input, const Recording& recording,
                    const StepControl& control);

}  // namespace kolvark
