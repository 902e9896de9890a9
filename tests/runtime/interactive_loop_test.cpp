#include "runtime/interactive_loop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/state_digest.hpp"

namespace kolvark {
namespace {

// Frame times are written as multiples of this, so each test reads in ticks.
constexpr double TICK = TICK_SECONDS;

WindowEvent key_down(KeyCode key, bool alt = false) { return make_key_event(true, false, alt, key); }
WindowEvent key_repeat(KeyCode key, bool alt = false) { return make_key_event(true, true, alt, key); }
WindowEvent key_up(KeyCode key) { return make_key_event(false, false, false, key); }

// A live scene of level 0 playing one long part, driven by the loop's
// bookkeeping alone.
struct LoopFixture {
  PartScene scene;
  Recording recording;
  PartSequence sequence;
  InteractiveLoopState state;

  explicit LoopFixture(std::uint64_t duration_ticks = 1000000) {
    LEVEL_BUILDERS[0](scene, Viewpoint{});
    Part part;
    part.duration_ticks = duration_ticks;
    // The live scene is built directly above, so the entry holds only a duration and is marked as
    // already handed out.
    part.taken = true;
    sequence.parts.push_back(std::move(part));
  }

  // One frame: the events, then `dt` seconds of ticks.
  LoopFrame frame(double dt, const std::vector<WindowEvent>& events = {}) {
    // A new LoopFrame for each frame, because its flags describe that frame alone, while `state`
    // persists.
    LoopFrame f;
    for (const WindowEvent event : events) apply_loop_event(state, event, scene, recording, 0, f);
    run_loop_ticks(state, dt, scene, recording, sequence, f);
    return f;
  }
};

TEST(InteractiveLoop, SceneCopyFollowsTheLiveScene) {
  struct Case {
    const char* name;
    bool replaced;
    bool tick_ran;
    std::uint64_t copied;
    std::uint64_t bodies;
    SceneCopyUpdate expected;
  };
  // Transforms suffice only while the copy still describes the same bodies. A changed count forces
  // an upload, and so does a replaced scene with an equal count, since 40 bodies before and after
  // need not be the same 40.
  const Case cases[] = {
      {"no tick, nothing changed", false, false, 40, 40, SceneCopyUpdate::None},
      {"a tick moves the bodies", false, true, 40, 40, SceneCopyUpdate::Transforms},
      {"a body broke into pieces", false, true, 40, 43, SceneCopyUpdate::Upload},
      {"a part switch", true, true, 40, 40, SceneCopyUpdate::Upload},
      {"a rewind restore in a frame without a tick", true, false, 43, 40, SceneCopyUpdate::Upload},
      {"a rewind restore of as many bodies, no tick", true, false, 40, 40, SceneCopyUpdate::Upload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopFrame frame;
    frame.scene_replaced = c.replaced;
    frame.tick_ran = c.tick_ran;
    EXPECT_EQ(scene_copy_update(frame, c.copied, c.bodies), c.expected);
  }
}

TEST(InteractiveLoop, WallClockTimeBecomesAtMost18TicksPerFrame) {
  LoopFixture loop;
  const std::uint64_t start = loop.scene.tick;
  // Shorter than one tick: nothing runs, the time is kept.
  LoopFrame f = loop.frame(TICK / 2);
  EXPECT_FALSE(f.tick_ran);
  EXPECT_EQ(loop.scene.tick, start);
  // The two halves add up to one tick; the extra nanosecond keeps rounding from leaving the sum
  // just short of it.
  f = loop.frame(TICK / 2 + 1e-9);
  EXPECT_TRUE(f.tick_ran);
  EXPECT_EQ(loop.scene.tick, start + 1);
  // A one-second stall is paid off 18 ticks per frame.
  const std::uint64_t before_stall = loop.scene.tick;
  std::vector<std::uint64_t> ticks_per_frame;
  // One second is 180 ticks, and at 18 per frame that takes ten frames. The following frames add
  // no time of their own and only work off the remainder, so the eleventh entry is 0.
  loop.frame(1.0);
  ticks_per_frame.push_back(loop.scene.tick - before_stall);
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t before = loop.scene.tick;
    loop.frame(0.0);
    ticks_per_frame.push_back(loop.scene.tick - before);
  }
  EXPECT_EQ(ticks_per_frame, (std::vector<std::uint64_t>{18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 0}));
  // One tick from the two half frames plus the 180 of the stall: paying off late still counts each
  // tick towards the part.
  EXPECT_EQ(loop.sequence.part_tick, 181u);
}

TEST(InteractiveLoop, RewindInAFrameWithoutATickReplacesTheScene) {
  LoopFixture loop;
  for (int i = 0; i < 10; ++i) loop.frame(18 * TICK);  // 180 ticks, ten snapshots
  loop.frame(5 * TICK + 1e-9);                         // past the newest one
  ASSERT_GE(loop.state.history.count, 2u);
  const std::uint64_t tick_before = loop.scene.tick;

  // The press restores at once, with no time to simulate in this frame.
  LoopFrame f = loop.frame(0.0, {key_down(KEY_BACKSPACE)});
  EXPECT_TRUE(f.scene_replaced);
  EXPECT_FALSE(f.tick_ran);
  EXPECT_LT(loop.scene.tick, tick_before);
  EXPECT_EQ(scene_copy_update(f, loop.scene.world.bodies.size(), loop.scene.world.bodies.size()),
            SceneCopyUpdate::Upload);

  // Held: ticks go on restoring, one snapshot once the cooldown of four ticks has passed.
  const std::size_t held = loop.state.history.count;
  f = loop.frame(5 * TICK + 1e-9);
  EXPECT_TRUE(f.scene_replaced);
  EXPECT_EQ(loop.state.history.count, held - 1);

  // Released: the restored moment stays for one second; the frame in which
  // the freeze runs out still simulates nothing.
  const std::uint64_t restored_tick = loop.scene.tick;
  f = loop.frame(0.0, {key_up(KEY_BACKSPACE)});
  EXPECT_DOUBLE_EQ(loop.state.freeze_timer, REWIND_FREEZE_SECONDS);
  for (int i = 0; i < 2; ++i) {
    f = loop.frame(0.5);
    EXPECT_TRUE(f.frozen);
    EXPECT_FALSE(f.tick_ran);
    EXPECT_EQ(loop.scene.tick, restored_tick);
  }
  f = loop.frame(TICK);
  EXPECT_FALSE(f.frozen);
  EXPECT_TRUE(f.tick_ran);
}

// A frame longer than the whole freeze is still held by it, however slow
// the drawing, and the restored moment is on screen for that frame.
TEST(InteractiveLoop, AFrameLongerThanTheFreezeIsHeldByIt) {
  LoopFixture loop;
  for (int i = 0; i < 10; ++i) loop.frame(18 * TICK);
  loop.frame(0.0, {key_down(KEY_BACKSPACE)});
  loop.frame(0.0, {key_up(KEY_BACKSPACE)});
  const std::uint64_t restored_tick = loop.scene.tick;
  LoopFrame f = loop.frame(5.0);
  EXPECT_TRUE(f.frozen);
  EXPECT_FALSE(f.tick_ran);
  EXPECT_EQ(loop.scene.tick, restored_tick);
  EXPECT_EQ(loop.state.freeze_timer, 0.0);
  f = loop.frame(TICK);
  EXPECT_FALSE(f.frozen);
  EXPECT_TRUE(f.tick_ran);
}

TEST(InteractiveLoop, RewindWithAnEmptyHistoryNeitherRestoresNorFreezes) {
  LoopFixture loop;
  loop.frame(TICK);
  // The tick before this may have stored a snapshot; clearing makes sure there is nothing to go
  // back to.
  loop.state.history.clear();
  const std::uint64_t digest = compute_state_digest(loop.scene);
  LoopFrame f = loop.frame(0.0, {key_down(KEY_BACKSPACE)});
  EXPECT_FALSE(f.scene_replaced);
  EXPECT_EQ(compute_state_digest(loop.scene), digest);
  loop.frame(0.0, {key_up(KEY_BACKSPACE)});
  // The freeze belongs to a restore, not to the key: releasing Backspace after a rewind that found
  // nothing must not halt the simulation.
  EXPECT_EQ(loop.state.freeze_timer, 0.0);
}

TEST(InteractiveLoop, KeyActions) {
  struct Case {
    const char* name;
    std::vector<WindowEvent> events;
    bool quit;
    std::uint32_t toggles;
  };
  // Fullscreen toggles are counted, not flagged, so two presses in one frame are both reported.
  // Auto-repeats are left out, or holding Alt+Enter would keep flipping the mode; for Escape a
  // repeat does no harm and quits as well.
  const Case cases[] = {
      {"Escape", {key_down(KEY_ESCAPE)}, true, 0},
      {"Escape auto-repeat", {key_repeat(KEY_ESCAPE)}, true, 0},
      {"window closed", {EVENT_QUIT}, true, 0},
      {"Alt+Enter", {key_down(KEY_ENTER, true)}, false, 1},
      {"Alt+Enter twice", {key_down(KEY_ENTER, true), key_up(KEY_ENTER), key_down(KEY_ENTER, true)}, false, 2},
      {"Alt+Enter auto-repeat", {key_repeat(KEY_ENTER, true)}, false, 0},
      {"Enter without Alt", {key_down(KEY_ENTER)}, false, 0},
      {"keys without an action", {key_down(KEY_TAB), key_down(KEY_R), key_up(KEY_R)}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh loop per case, so that keys still held at the end of one do not leak into the next.
    LoopFixture loop;
    const LoopFrame f = loop.frame(0.0, c.events);
    EXPECT_EQ(f.quit, c.quit);
    EXPECT_EQ(f.fullscreen_toggles, c.toggles);
  }
}

TEST(InteractiveLoop, PauseStepAndRestart) {
  LoopFixture loop;
  // Only 18 of these 36 ticks run now; the rest carry over into the next frame. The F6 press must
  // therefore be spent by that frame's first tick, or a later one would toggle the pause off
  // again.
  loop.frame(36 * TICK);
  // F6: the next tick pauses, and the state stops changing.
  loop.frame(TICK, {key_down(KEY_F6), key_up(KEY_F6)});
  ASSERT_EQ(loop.scene.paused, 1);
  const std::uint64_t paused_tick = loop.scene.tick;
  const std::uint64_t paused_digest = compute_state_digest(loop.scene);
  loop.frame(18 * TICK);
  EXPECT_EQ(compute_state_digest(loop.scene), paused_digest);
  // F7 while paused: exactly one step.
  loop.frame(3 * TICK, {key_down(KEY_F7), key_up(KEY_F7)});
  // The frame has time for at least three ticks, but the single press is used up by the first, and
  // the scene's tick stands still in the others.
  EXPECT_EQ(loop.scene.tick, paused_tick + 1);

  // F2: the level again from tick 0, still paused, with no history left.
  ASSERT_GT(loop.state.history.count, 0u);
  LoopFrame f = loop.frame(0.0, {key_down(KEY_F2)});
  EXPECT_TRUE(f.scene_replaced);
  EXPECT_EQ(loop.scene.tick, 0u);
  EXPECT_EQ(loop.scene.paused, 1);
  EXPECT_EQ(loop.state.history.count, 0u);
  // Backspace finds no snapshot from before the restart, so a rewind cannot bring the old run
  // back.
  f = loop.frame(0.0, {key_up(KEY_F2), key_down(KEY_BACKSPACE)});
  EXPECT_FALSE(f.scene_replaced);
}

TEST(InteractiveLoop, TheFrameInWhichTheLastPartEndsRunsNoFurtherTick) {
  LoopFixture loop(10);
  // Time for 18 ticks is available, but the part lasts 10; the loop has to stop there and leave
  // the other 8 unplayed.
  const LoopFrame f = loop.frame(18 * TICK);
  EXPECT_TRUE(f.ended);
  EXPECT_EQ(loop.sequence.demo_tick, 10u);
}

}  // namespace
}  // namespace kolvark
