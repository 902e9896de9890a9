// Keyboard input of the interactive loop: which keys are held (the fly
// camera, Ctrl, fast-forward) and how many key-down events of each key are
// still to be consumed, one per tick, so that every press and auto-repeat
// acts exactly once on the fixed clock.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "levels/scene.hpp"
#include "platform/platform.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {

// The fly-camera keys: W, S, A, D, E, C, Left, Right, Up, Down.
inline constexpr std::array<KeyCode, 10> CAMERA_AXIS_KEYS = {
    KEY_W, KEY_S, KEY_A, KEY_D, KEY_E, KEY_C, KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN,
};

// Held keys and unconsumed press counts, indexed by key code. A key has a
// count only while it is positive; a fixed table keeps presses free of
// allocation and of any dependence on iteration order.
struct InputState {
  std::bitset<256> held;
  std::array<std::int32_t, 256> press_counts{};

  // Every key-down event, auto-repeats included: held, and one more press.
  void key_down(KeyCode code);
  // The key is no longer held; its unconsumed presses stay.
  void key_up(KeyCode code);
  bool is_held(KeyCode code) const { return held.test(code); }
  // Unconsumed presses of the key, 0 when it has none.
  std::int32_t press_count(KeyCode code) const { return press_counts[code]; }
};

// Applies a key-down or key-up event word; other words change nothing.
void apply_key_event(InputState& state, WindowEvent event);

// (1 if axis key i is held else 0) - (1 if axis key j is held else 0).
float key_axis(const InputState& state, std::size_t i, std::size_t j);

// The camera fields and boost from the held keys; vehicle fields are 0.
ControlInput live_control_input(const InputState& state);

// This tick's pause toggles (F6 presses), single steps (F7 presses) and
// fast-forward (F7 held).
StepControl step_control(const InputState& state);

// Consumes one press of every key, once per tick after the tick's work.
void decay_press_counts(InputState& state);

}  // namespace kolvark
