/*
 * Plays the demo in a window, turning real elapsed time into whole fixed ticks. A frame handles
 * pending events, runs the ticks that are due, samples the camera path, refreshes the renderer's
 * copy of the bodies and draws; each stage reads what the earlier ones changed, so the order
 * matters. InteractiveLoopState carries input, snapshots, rewind flags and leftover time across
 * frames, while a new LoopFrame gathers what happened in one. Rewind, restart and part changes all
 * report through its scene_replaced flag, which forces a full upload.
 */
#include "runtime/interactive_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runtime/camera_path.hpp"
#include "runtime/profiler.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {

namespace {

// Backspace down: one restore at once, then one every few ticks while held.
void press_rewind(InteractiveLoopState& state, PartScene& scene, LoopFrame& frame) {
  const bool restored = rewind_one_snapshot(scene, state.history);
  state.rewound = restored;
  frame.scene_replaced |= restored;
  state.rewinding = true;
  // Ends a freeze left by an earlier hold; while it lasted no ticks would run, so holding the key
  // would restore nothing more.
  state.freeze_timer = 0.0;
}

// Backspace up: a hold that restored something freezes the simulation so
// that the restored moment stays on screen.
void release_rewind(InteractiveLoopState& state) {
  // A restart or part change during the hold has already cleared the flag, so the later key-up
  // must not start a freeze.
  if (!state.rewinding) return;
  state.rewinding = false;
  if (state.rewound) {
    state.accumulator = 0.0;
    state.freeze_timer = REWIND_FREEZE_SECONDS;
  }
  state.rewound = false;
}

// F2: the command line's level again, seen from the live camera, driven by
// the playing part's recording from tick 0.
void restart_level(InteractiveLoopState& state, PartScene& scene, Recording& recording, unsigned level,
                   LoopFrame& frame) {
  // Snapshots of the old scene must not be restored into the rebuilt one.
  state.history.clear();
  Viewpoint viewpoint;
  viewpoint.present = 1;
  viewpoint.camera = scene.camera;
  PartScene rebuilt;
  LEVEL_BUILDERS[level](rebuilt, viewpoint);
  // The pause flag and the camera above are copied while the old scene still holds them; dropping
  // it comes after.
  rebuilt.paused = scene.paused;
  drop_part_scene(scene);
  scene = std::move(rebuilt);
  resize_control_tracks(recording.control_tracks, scene.vehicles.size());
  frame.scene_replaced = true;
  state.accumulator = 0.0;
  state.freeze_timer = 0.0;
  state.rewinding = false;
  state.rewound = false;
}

}  // namespace

void apply_loop_event(InteractiveLoopState& state, WindowEvent event, PartScene& scene, Recording& recording,
                      unsigned level, LoopFrame& frame) {
  const std::uint32_t kind = event_kind(event);
  if (kind == EVENT_KIND_QUIT) {
    frame.quit = true;
    return;
  }
  if (kind != EVENT_KIND_KEY_DOWN && kind != EVENT_KIND_KEY_UP) return;
  // Comes before the repeat test below, so auto-repeats still count as presses: holding F7 while
  // paused keeps stepping.
  apply_key_event(state.input, event);
  const KeyCode key = event_key(event);
  if (kind == EVENT_KIND_KEY_UP) {
    if (key == KEY_BACKSPACE) release_rewind(state);
    return;
  }
  if (key == KEY_ESCAPE) {
    frame.quit = true;  // auto-repeats too
    return;
  }
  if (event_is_repeat(event)) return;
  switch (key) {
    case KEY_ENTER:
      if (event_has_alt(event)) ++frame.fullscreen_toggles;
      break;
    case KEY_BACKSPACE: press_rewind(state, scene, frame); break;
    case KEY_F2: restart_level(state, scene, recording, level, frame); break;
    default: break;  // pause, step and camera keys act through the input state
  }
}

void run_loop_ticks(InteractiveLoopState& state, double dt, PartScene& scene, Recording& recording,
                    PartSequence& sequence, LoopFrame& frame) {
  const ControlInput live_input = live_control_input(state.input);
  // The frame in which the freeze runs out still accumulates nothing.
  if (state.freeze_timer > 0.0) {
    frame.frozen = true;
    state.accumulator = 0.0;
    // Time beyond the freeze is discarded: with 0.1 s left and a 0.25 s frame the timer stops at 0
    // and the other 0.15 s is never simulated.
    state.freeze_timer = std::max(state.freeze_timer - dt, 0.0);
  } else {
    state.accumulator += dt;
  }
  // Time not used up stays in the accumulator: 2.5 ticks' worth runs two ticks, if the cap allows,
  // and leaves half a tick for the next frame.
  for (std::uint32_t tick = 0; tick < MAX_TICKS_PER_FRAME && state.accumulator >= TICK_SECONDS; ++tick) {
    if (state.rewinding) {
      const bool restored = rewind_one_snapshot(scene, state.history);
      frame.scene_replaced |= restored;
      state.rewound |= restored;
    }
    run_tick_batch(scene, live_input, recording, step_control(state.input));
    const PartAdvance advance = advance_parts(sequence, scene, recording);
    if (advance == PartAdvance::Switched) {
      // Cleared before the snapshot below is taken, so the history restarts with the new part's
      // scene.
      state.history.clear();
      frame.scene_replaced = true;
      state.freeze_timer = 0.0;
      state.rewinding = false;
      state.rewound = false;
    } else if (advance == PartAdvance::Ended) {
      frame.ended = true;
    }
    record_snapshot(state.history, scene);
    // Presses are used up per tick, not per frame: two F6 presses in one frame flip the pause on
    // two successive ticks, and a frame without ticks keeps them.
    decay_press_counts(state.input);
    state.accumulator -= TICK_SECONDS;
    frame.tick_ran = true;
    if (frame.ended) break;
  }
}

SceneCopyUpdate scene_copy_update(const LoopFrame& frame, std::uint64_t copied_body_count,
                                  std::uint64_t world_body_count) {
  // A rewind restore may come in a frame without a tick: the copy must
  // follow the replaced scene all the same, or the frame would be drawn
  // from another scene's bodies.
  if (frame.scene_replaced || copied_body_count != world_body_count) return SceneCopyUpdate::Upload;
  return frame.tick_ran ? SceneCopyUpdate::Transforms : SceneCopyUpdate::None;
}

void run_interactive_loop(InteractiveRun& run) {
  if (run.profile) start_profiling();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto seconds_since_start = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };

  InteractiveLoopState state;
  double previous = seconds_since_start();
  std::uint64_t frame_index = 0;
  for (;;) {
    LoopFrame frame;
    for (WindowEvent event = poll_event(); event != EVENT_NONE; event = poll_event()) {
      apply_loop_event(state, event, run.scene, run.recording, run.level, frame);
    }
    for (std::uint32_t i = 0; i < frame.fullscreen_toggles; ++i) {
      // The flag flips only on success, so a failed switch leaves it matching the window and the
      // run goes on.
      if (PlatformStatus failure = run.window.set_fullscreen(!run.fullscreen)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", failure->c_str());
      } else {
        run.fullscreen = !run.fullscreen;
      }
    }
    const double now = seconds_since_start();
    const double dt = now - previous;
    previous = now;
    run_loop_ticks(state, dt, run.scene, run.recording, run.sequence, frame);

    // Uses the tick and waypoints left by the tick loop, which may already belong to the next
    // part.
    const CameraPathSample sample = sample_camera_path(run.recording.camera_waypoints, run.scene.tick);
    apply_camera_path_sample(run.scene.camera, sample);

    const SceneCopyUpdate copy_update =
        scene_copy_update(frame, run.renderer.body_count, run.scene.world.bodies.size());
    if (copy_update == SceneCopyUpdate::Upload) run.renderer.upload_scene(run.scene.world);
    if (copy_update == SceneCopyUpdate::Transforms) run.renderer.update_transforms(run.scene.world);

    const FlyCamera& camera = run.scene.camera;
    run.renderer.render_frame(run.window, run.scene_program, run.camera_uniform, view_matrix_from_camera(camera),
                              Vec3{camera.x, camera.y, camera.z}, demo_time(run.sequence), part_fade(run.sequence),
                              run.scene, std::nullopt, frame_index, 0, std::nullopt, true);
    if (run.observer)
      run.observer(
          DrawnFrame{frame_index, run.scene, run.sequence, state, copy_update, run.fullscreen, frame.frozen});
    ++frame_index;
    // Tested after drawing, so the frame that quits or ends the demo is still shown.
    if (frame.quit || frame.ended) break;
    // The index has already advanced: a limit of 3 draws frames 0, 1 and 2. Zero or a negative
    // limit means no limit.
    if (run.frame_limit > 0 && frame_index >= static_cast<std::uint64_t>(run.frame_limit)) break;
  }
  if (run.profile) print_profile_report(frame_index);
}

}  // namespace kolvark
