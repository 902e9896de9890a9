/*
 * Runs the capture as one repeated cycle: simulate, advance the parts, place the camera, send the
 * scene to the renderer, draw. The steps share the run's scene, and their order matters: the
 * camera path is sampled after the advance, with the tick and waypoints that it leaves behind.
 */
#include "runtime/capture_loop.hpp"

#include "runtime/camera_path.hpp"
#include "runtime/profiler.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {

std::optional<std::string> run_capture_loop(CaptureRun& run) {
  if (run.profile) start_profiling();
  const ControlInput no_input;
  const StepControl no_control;
  std::uint64_t frames = 0;
  std::optional<std::string> failure;
  // A negative index skips the loop, so the result is no failure and a profile covers zero frames.
  if (run.capture_index >= 0) {
    std::int32_t last_frame = run.capture_index;
    for (std::int32_t i = 0;; ++i) {
      // Nothing pauses the scene here, so a tick is exactly one world step.
      run_tick_batch(run.scene, no_input, run.recording, no_control);
      const PartAdvance advance = advance_parts(run.sequence, run.scene, run.recording);
      // The frame in which the demo ends is the last one, and the one written.
      if (advance == PartAdvance::Ended && i < last_frame) last_frame = i;
      apply_camera_path_sample(run.scene.camera,
                               sample_camera_path(run.recording.camera_waypoints, run.scene.tick));

      // A switch forces the full upload even when the body count happens to match the renderer's;
      // the cheaper transform update relies on an unchanged set of bodies.
      if (advance == PartAdvance::Switched || run.renderer.body_count != run.scene.world.bodies.size()) {
        run.renderer.upload_scene(run.scene.world);
      } else {
        run.renderer.update_transforms(run.scene.world);
      }
      const FlyCamera& camera = run.scene.camera;
      failure = run.renderer.render_frame(run.window, run.scene_program, run.camera_uniform,
                                          view_matrix_from_camera(camera), Vec3{camera.x, camera.y, camera.z},
                                          demo_time(run.sequence), part_fade(run.sequence), run.scene,
                                          run.screenshot_path, static_cast<std::uint64_t>(i), last_frame,
                                          FrameSize{CAPTURE_WIDTH, CAPTURE_HEIGHT}, false);
      ++frames;
      // Tested after drawing, so index 0 still renders one frame and index 30 renders 31.
      if (failure || i >= last_frame) break;
    }
  }
  if (run.profile) print_profile_report(frames);
  return failure;
}

}  // namespace kolvark
