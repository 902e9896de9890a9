// Stopping the run when the renderer's own GL work goes wrong: every source,
// size and format is built in, so a GL error here is a fault of the program.
#pragma once

namespace kolvark {

// Stops the run, naming the step and the GL error code, when the GL error
// flag is set.
void check_gl_error(const char* step);

}  // namespace kolvark
