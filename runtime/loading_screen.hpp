// The screen shown while the demo parts are prepared: the demo's background
// colour, the title and a "Loading" line whose dots advance twice a second.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "render/renderer.hpp"

namespace kolvark {

// The shortest time between two loading frames: about 60 frames per second.
// A swap paced by vertical sync already takes this long; without it the
// loading loop would otherwise draw as fast as it can and take processor
// time from the preparation workers.
inline constexpr double LOADING_FRAME_SECONDS = 1.0 / 60.0;

// "Loading" and one to three dots: one more every half second of `t`,
// starting again after three.
std::string loading_line(float t);

// Draws one loading frame on the default framebuffer at the window's client
// size and presents it; a zero-sized client area gets nothing.
void draw_loading_screen(Renderer& renderer, Window& window, float t);

}  // namespace kolvark
