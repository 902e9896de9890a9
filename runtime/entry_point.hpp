// What the process does with its command-line words.
#pragma once

#include <span>
#include <string>

namespace kolvark {

// Validates --level first, then runs the benchmark (--benchmark), refuses
// --save-font, or runs the demo. A failure, output that could not be written
// included, prints its message and a newline on standard error. Returns the
// exit code: 0 or 1.
int run_program(std::span<const std::string> words);

}  // namespace kolvark
