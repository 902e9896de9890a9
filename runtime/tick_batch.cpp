#include "runtime/tick_batch.hpp"

#include "levels/vehicle_control.hpp"
#include "runtime/pool_step_workers.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {

void run_tick_batch(PartScene& scene, const ControlInput& live_input, const Recording& recording,
                    const StepControl& control) {
  const ScopedPhase timer(Phase::Update);
  // Kept per thread (parts are prepared on pool workers) so that a warm tick
  // allocates nothing.
  thread_local std::vector<ControlInput> inputs;

  // Every caller (benchmark, part preparation, live loops) steps its world
  // on the process's pool; the results do not depend on it.
  scene.world.scratch.workers = &thread_pool_step_workers();
  const std::uint64_t steps = update_camera_and_step_count(scene, live_input, control);
  if (steps == 0) {
    // Paused: no step, but vehicle control still follows the inputs.
    control_inputs_for_tick(recording, scene.tick, inputs);
    apply_vehicle_controls(scene, inputs);
    return;
  }
  for (std::uint64_t k = 0; k < steps; ++k) {
    // Step k of the batch reads the masks of the tick before it runs.
    control_inputs_for_tick(recording, scene.tick, inputs);
    apply_vehicle_controls(scene, inputs);
    scene.world.step(scene.debug_draw);
    ++scene.tick;
  }
}

}  // namespace kolvark
