// Held keys and per-tick press counting for the interactive loop.
#include "runtime/input_state.hpp"

#include <cstdint>

namespace kolvark {

void InputState::key_down(KeyCode code) {
  held.set(code);
  std::int32_t& count = press_counts[code];
  if (count < INT32_MAX) count += 1;  // a stuck key must not overflow its count
}

// Keeping the count lets a key pressed and released between two ticks still act on the next one.
void InputState::key_up(KeyCode code) { held.reset(code); }

void apply_key_event(InputState& state, WindowEvent event) {
  switch (event_kind(event)) {
    case EVENT_KIND_KEY_DOWN: state.key_down(event_key(event)); break;
    case EVENT_KIND_KEY_UP: state.key_up(event_key(event)); break;
    default: break;
  }
}

// Both keys held cancel out to 0.
float key_axis(const InputState& state, std::size_t i, std::size_t j) {
  float positive = state.is_held(CAMERA_AXIS_KEYS[i]) ? 1.0f : 0.0f;
  float negative = state.is_held(CAMERA_AXIS_KEYS[j]) ? 1.0f : 0.0f;
  return positive - negative;
}

ControlInput live_control_input(const InputState& state) {
  ControlInput input;
  input.camera_forward = key_axis(state, 0, 1);  // W - S
  // The table lists A before D, so the indices are swapped to make D the positive direction; the
  // same holds for Up and Down below.
  input.camera_right = key_axis(state, 3, 2);    // D - A
  input.camera_up = key_axis(state, 4, 5);       // E - C
  input.camera_yaw = key_axis(state, 6, 7);      // Left - Right
  input.camera_pitch = key_axis(state, 9, 8);    // Down - Up
  input.boost = state.is_held(KEY_CTRL) ? 1 : 0;
  return input;
}

// F7 feeds two fields; update_camera_and_step_count uses the presses while paused and the held
// state otherwise.
StepControl step_control(const InputState& state) {
  StepControl control;
  control.pause_toggles = state.press_count(KEY_F6);
  control.single_steps = state.press_count(KEY_F7);
  control.fast_forward = state.is_held(KEY_F7) ? 1 : 0;
  return control;
}

// Three F7 presses waiting while paused give one step on each of the next three ticks. Presses are
// used up whether or not the tick acted on them.
void decay_press_counts(InputState& state) {
  for (std::int32_t& count : state.press_counts) {
    if (count > 0) count -= 1;
  }
}

}  // namespace kolvark
