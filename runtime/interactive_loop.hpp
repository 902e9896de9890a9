// The frame loop of a windowed run: wall-clock time becomes fixed ticks of
// 1/180 s (at most 18 per frame), each tick runs a tick batch and the part
// schedule, and every frame draws the scene once. Keys quit, toggle
// fullscreen, rewind while Backspace is held, restart the command line's
// level, pause, single-step and fast-forward.
//
// The frame's bookkeeping (events, time, ticks, what the GPU copy needs) is
// apart from the drawing, so that it can run without a window.
#pragma once

#include <cstdint>
#include <functional>

#include "levels/scene.hpp"
#include "platform/platform.hpp"
#include "render/renderer.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/input_state.hpp"
#include "runtime/recording.hpp"
#include "runtime/rewind.hpp"

namespace kolvark {

// One fixed step of the simulation (1/180 s) as the loop's clock counts it.
inline constexpr double TICK_SECONDS = 0.005555555555555556;
inline constexpr std::uint32_t MAX_TICKS_PER_FRAME = 18;
// After a rewind the restored moment stays on screen this long.
inline constexpr double REWIND_FREEZE_SECONDS = 1.0;

// What the loop keeps from frame to frame.
struct InteractiveLoopState {
  InputState input;
  RewindHistory history;
  double accumulator = 0.0;   // wall-clock seconds not yet simulated
  double freeze_timer = 0.0;  // seconds during which no time is accumulated
  bool rewinding = false;     // Backspace is held
  bool rewound = false;       // the current hold restored at least one snapshot
};

// What one frame's events and ticks did.
struct LoopFrame {
  bool scene_replaced = false;  // a part switch, a rewind restore or a restart
  bool tick_ran = false;
  bool quit = false;
  bool ended = false;   // the last part has played its duration
  bool frozen = false;  // a rewind freeze kept this frame's time out of the clock
  std::uint32_t fullscreen_toggles = 0;
};

// Applies one event word: the held keys and press counts, then the key's
// action. A restart rebuilds `level` from the live camera and keeps the
// recording and the schedule.
void apply_loop_event(InteractiveLoopState& state, WindowEvent event, PartScene& scene, Recording& recording,
                      unsigned level, LoopFrame& frame);

// Adds `dt` seconds of wall-clock time (none while frozen) and runs the
// ticks it pays for: at most MAX_TICKS_PER_FRAME, the rest stays for the
// next frames.
void run_loop_ticks(InteractiveLoopState& state, double dt, PartScene& scene, Recording& recording,
                    PartSequence& sequence, LoopFrame& frame);

enum class SceneCopyUpdate { None, Transforms, Upload };

// What the GPU copy needs before the frame is drawn: a new upload whenever
// the live scene was replaced (ticks or not) or its body count differs from
// the copy's; otherwise new transforms when a tick ran.
SceneCopyUpdate scene_copy_update(const LoopFrame& frame, std::uint64_t copied_body_count,
                                  std::uint64_t world_body_count);

// What a frame observer sees after each drawn frame.
struct DrawnFrame {
  std::uint64_t index = 0;
  const PartScene& scene;
  const PartSequence& sequence;
  const InteractiveLoopState& state;
  SceneCopyUpdate copy_update = SceneCopyUpdate::None;
  bool fullscreen = false;
  bool frozen = false;  // as LoopFrame::frozen
};
using FrameObserver = std::function<void(const DrawnFrame&)>;

// Everything the loop works on; all of it is owned by the run.
struct InteractiveRun {
  Window& window;
  bool& fullscreen;  // the window is fullscreen
  GLuint scene_program = 0;
  GLint camera_uniform = -1;
  unsigned level = 0;  // rebuilt by the restart key
  PartScene& scene;
  Renderer& renderer;
  Recording& recording;
  PartSequence& sequence;
  std::int32_t frame_limit = 0;  // 0 or less: no limit
  bool profile = false;
  FrameObserver observer;  // may be empty
};

// Runs frames until the viewer quits, the last part has ended or the frame
// limit is reached.
void run_interactive_loop(InteractiveRun& run);

}  // namespace kolvark
