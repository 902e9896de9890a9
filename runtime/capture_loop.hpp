// The frame loop of a --screenshot run: a fixed number of frames rendered
// off screen at 1920x1080, one simulation tick per frame whatever the clock
// says, the last of them written to the screenshot file. No keyboard, no
// audio, no rewind, no pacing: the picture depends only on the frame count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "levels/scene.hpp"
#include "platform/platform.hpp"
#include "render/renderer.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/recording.hpp"

namespace kolvark {

inline constexpr std::int32_t CAPTURE_WIDTH = 1920;
inline constexpr std::int32_t CAPTURE_HEIGHT = 1080;

// Everything the loop works on; all of it is owned by the run.
struct CaptureRun {
  Window& window;
  GLuint scene_program = 0;
  GLint camera_uniform = -1;
  PartScene& scene;
  Renderer& renderer;
  Recording& recording;
  PartSequence& sequence;
  std::string screenshot_path;
  std::int32_t capture_index = 0;  // the frame written; negative: no frame at all
  bool profile = false;
};

// Draws frames 0 to the capture index, or up to the frame in which the last
// part ends when that comes first (then that frame is written). Returns the
// message of a screenshot that could not be written.
std::optional<std::string> run_capture_loop(CaptureRun& run);

}  // namespace kolvark
