// Recorded control masks decoded into per-vehicle control inputs.
#include "runtime/control_inputs.hpp"

namespace kolvark {

namespace {

// Mask bits: 0 drive, 1 reverse, 2 brake, 3 steer -, 4 steer +, 5 raise +,
// 6 raise -, 7 tilt +, 8 tilt -; bits 9 to 15 are unused.
float bit(std::uint16_t mask, unsigned index) { return (mask >> index) & 1u ? 1.0f : 0.0f; }

}  // namespace

void control_inputs_for_tick(const Recording& recording, std::uint64_t tick, std::vector<ControlInput>& inputs) {
  inputs.clear();
  for (const ControlTrack& track : recording.control_tracks) {
    const std::uint16_t mask = tick < track.masks.size() ? track.masks[static_cast<std::size_t>(tick)] : 0;
    ControlInput input;
    input.drive = bit(mask, 0);
    input.reverse = bit(mask, 1);
    input.brake = bit(mask, 2);
    input.steer = bit(mask, 4) - bit(mask, 3);
    input.raise = bit(mask, 5) - bit(mask, 6);
    input.tilt = bit(mask, 7) - bit(mask, 8);
    inputs.push_back(input);
  }
}

}  // namespace kolvark
