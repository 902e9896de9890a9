// A non-benchmark invocation: from the options to the last released handle.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace kolvark {

// Runs the demo with the command-line words on `level` (0 to 8). Returns no
// value on success, or the one message that ended the run. Options are read
// and checked before anything else is created.
std::optional<std::string> run(std::span<const std::string> words, unsigned level);

}  // namespace kolvark
