// Per-step vehicle control: turns one step's control inputs into joint
// settings (smoothed steering, servo targets, wheel drive and brake) of the
// scene's vehicles. Runs once per fixed step, just before the world step.
#pragma once

#include <span>

#include "levels/scene.hpp"

namespace kolvark {

// Vehicle i is driven by inputs[i] for i below both counts; other vehicles
// keep their settings for this step and extra inputs are ignored.
void apply_vehicle_controls(PartScene& scene, std::span<const ControlInput> inputs);

}  // namespace kolvark
