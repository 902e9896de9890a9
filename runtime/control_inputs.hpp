// Recorded control masks decoded into per-vehicle control inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/scene.hpp"
#include "runtime/recording.hpp"

namespace kolvark {

// Replaces `inputs` by one input per control track, in track order, from the
// masks of `tick`; a tick at or past a track's end reads mask 0. Camera
// fields and boost are 0. The caller keeps the list so that its storage is
// reused from step to step.
void control_inputs_for_tick(const Recording& recording, std::uint64_t tick, std::vector<ControlInput>& inputs);

}  // namespace kolvark
