// A non-benchmark invocation: from the options to the last released handle.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "runtime/demo_parts.hpp"
#include "runtime/interactive_loop.hpp"

namespace kolvark {

// What a test driver may put in place of the built-in demo: other part
// sources (a damaged recording, say) and an observer of the interactive
// loop's frames. The program itself runs with the defaults.
struct RunSeams {
  std::span<const PartSource> part_sources = DEMO_PART_SOURCES;
  FrameObserver frame_observer;
};

// Runs the demo with the command-line words on `level` (0 to 8). Returns no
// value on success, or the one message that ended the run. Options are read
// and checked before anything else is created.
std::optional<std::string> run(std::span<const std::string> words, unsigned level, const RunSeams& seams = {});

}  // namespace kolvark
