/*
 * Feeds key events into an InputState and checks the two things read from it: camera input, which
 * depends on the keys held at that moment, and step controls, which depend on how many key-downs
 * are still unspent. A key-down, auto-repeat included, raises a per-key count that step_control
 * reads and decay_press_counts lowers by one at the end of a tick. Presses between two ticks are
 * therefore not lost, and several in one frame are spread over consecutive ticks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/input_state.hpp"

namespace kolvark {
namespace {

// The flags of make_key_event are, in order: pressed, auto-repeat, Alt held.
WindowEvent down(KeyCode code, bool repeat = false) { return make_key_event(true, repeat, false, code); }
WindowEvent up(KeyCode code) { return make_key_event(false, false, false, code); }

// Applies the events without any decay between them, as when they arrive within one frame.
InputState after(const std::vector<WindowEvent>& events) {
  InputState state;
  for (WindowEvent event : events) apply_key_event(state, event);
  return state;
}

TEST(InputState, HeldKeysDriveTheLiveCameraInput) {
  struct Case {
    const char* name;
    std::vector<WindowEvent> events;
    float forward, right, up, yaw, pitch;
    std::uint8_t boost;
  };
  // Opposite keys add up to zero instead of the later one winning, and releasing one leaves the
  // other in effect: E with C pressed and released still gives up = 1. In the Ctrl case W arrives
  // only as an auto-repeat, which is enough to count as held.
  const Case cases[] = {
      {"nothing held", {}, 0, 0, 0, 0, 0, 0},
      {"W", {down(KEY_W)}, 1, 0, 0, 0, 0, 0},
      {"S", {down(KEY_S)}, -1, 0, 0, 0, 0, 0},
      {"W and S cancel", {down(KEY_W), down(KEY_S)}, 0, 0, 0, 0, 0, 0},
      {"D right, A left", {down(KEY_D)}, 0, 1, 0, 0, 0, 0},
      {"A", {down(KEY_A)}, 0, -1, 0, 0, 0, 0},
      {"E up, C down", {down(KEY_E), down(KEY_C), up(KEY_C)}, 0, 0, 1, 0, 0, 0},
      {"C", {down(KEY_C)}, 0, 0, -1, 0, 0, 0},
      {"Left turns counter-clockwise", {down(KEY_LEFT)}, 0, 0, 0, 1, 0, 0},
      {"Right", {down(KEY_RIGHT)}, 0, 0, 0, -1, 0, 0},
      {"Up pitches down", {down(KEY_UP)}, 0, 0, 0, 0, -1, 0},
      {"Down", {down(KEY_DOWN)}, 0, 0, 0, 0, 1, 0},
      {"Ctrl boosts", {down(KEY_CTRL), down(KEY_W, true)}, 1, 0, 0, 0, 0, 1},
      {"released keys stop", {down(KEY_W), down(KEY_CTRL), up(KEY_W), up(KEY_CTRL)}, 0, 0, 0, 0, 0, 0},
      {"a release without a press", {up(KEY_W), up(KEY_LEFT)}, 0, 0, 0, 0, 0, 0},
      {"quit and unrelated keys change nothing", {EVENT_QUIT, down(KEY_F2), down(KEY_R)}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ControlInput input = live_control_input(after(c.events));
    EXPECT_EQ(input.camera_forward, c.forward) << c.name;
    EXPECT_EQ(input.camera_right, c.right) << c.name;
    EXPECT_EQ(input.camera_up, c.up) << c.name;
    EXPECT_EQ(input.camera_yaw, c.yaw) << c.name;
    EXPECT_EQ(input.camera_pitch, c.pitch) << c.name;
    EXPECT_EQ(input.boost, c.boost) << c.name;
    // None of these keys may reach the vehicle controls, which share the struct with the camera
    // axes.
    EXPECT_EQ(input.drive, 0.0f) << c.name;
    EXPECT_EQ(input.steer, 0.0f) << c.name;
  }
}

// The step controls of consecutive ticks, each tick ending with the decay.
std::vector<StepControl> ticks(InputState& state, int count) {
  std::vector<StepControl> out;
  for (int i = 0; i < count; ++i) {
    // Reading comes before the decay; the other way round, a single press would drop to 0 before
    // any tick saw it.
    out.push_back(step_control(state));
    decay_press_counts(state);
  }
  return out;
}

TEST(InputState, EveryKeyDownActsOnceOnTheFixedClock) {
  struct Case {
    const char* name;
    std::vector<WindowEvent> events;
    std::vector<std::int32_t> pause_toggles, single_steps;
    std::vector<std::uint8_t> fast_forward;
  };
  // The values are the counts left at each tick, not a flag: three downs read 3, 2, 1, 0, so three
  // ticks in a row see a nonzero count. Fast-forward follows the held state of F7 instead and
  // stays 1 after the count has run out.
  const Case cases[] = {
      {"one F6 press toggles in the next tick only", {down(KEY_F6), up(KEY_F6)}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"three F6 downs in one frame: three ticks in a row",
       {down(KEY_F6), up(KEY_F6), down(KEY_F6), up(KEY_F6), down(KEY_F6), up(KEY_F6)},
       {3, 2, 1, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
      {"F7 held with two auto-repeats: three single steps, fast-forward while held",
       {down(KEY_F7), down(KEY_F7, true), down(KEY_F7, true)},
       {0, 0, 0, 0},
       {3, 2, 1, 0},
       {1, 1, 1, 1}},
      {"F7 tapped: its press survives the release", {down(KEY_F7), up(KEY_F7)}, {0, 0}, {1, 0}, {0, 0}},
      {"Alt does not change what a key does", {make_key_event(true, false, true, KEY_F6)}, {1, 0}, {0, 0}, {0, 0}},
      {"presses of other keys are counted apart", {down(KEY_SPACE), down(KEY_F6)}, {1, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    InputState state = after(c.events);
    // The length of pause_toggles sets the number of ticks, so the other two lists of a case need
    // at least as many entries.
    std::vector<StepControl> controls = ticks(state, static_cast<int>(c.pause_toggles.size()));
    for (std::size_t t = 0; t < controls.size(); ++t) {
      EXPECT_EQ(controls[t].pause_toggles, c.pause_toggles[t]) << c.name << ", tick " << t;
      EXPECT_EQ(controls[t].single_steps, c.single_steps[t]) << c.name << ", tick " << t;
      EXPECT_EQ(controls[t].fast_forward, c.fast_forward[t]) << c.name << ", tick " << t;
    }
  }
}

TEST(InputState, PressesWaitForTheFirstTickThatRuns) {
  // Frames without ticks (the freeze after a rewind) do not decay counts.
  InputState state;
  apply_key_event(state, down(KEY_F6));
  apply_key_event(state, up(KEY_F6));
  apply_key_event(state, down(KEY_F6));
  // Two downs with a release between them count 2; the release takes nothing away.
  EXPECT_EQ(step_control(state).pause_toggles, 2);
  decay_press_counts(state);
  apply_key_event(state, down(KEY_F6, true));  // held into the next frame
  // One was spent by the decay and one added by the auto-repeat: 2 - 1 + 1 = 2.
  EXPECT_EQ(step_control(state).pause_toggles, 2);
  decay_press_counts(state);
  decay_press_counts(state);
  // The third decay meets a count of 0 and must leave it there rather than go negative.
  decay_press_counts(state);
  EXPECT_EQ(state.press_count(KEY_F6), 0);
  // Held state and count are independent: decay never releases a key.
  EXPECT_TRUE(state.is_held(KEY_F6));
}

TEST(InputState, AStuckKeyNeverOverflowsItsCount) {
  InputState state;
  // Set directly, since reaching this count through events would take about two billion of them.
  state.press_counts[KEY_F7] = INT32_MAX - 1;
  state.key_down(KEY_F7);
  // The first down reaches INT32_MAX; the second has to saturate, as signed overflow is undefined
  // behaviour.
  state.key_down(KEY_F7);
  EXPECT_EQ(state.press_count(KEY_F7), INT32_MAX);
  decay_press_counts(state);
  EXPECT_EQ(state.press_count(KEY_F7), INT32_MAX - 1);
}

}  // namespace
}  // namespace kolvark
