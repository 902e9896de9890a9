// What leaves the renderer at the end of a frame: the screenshot file of a capture run and
// the presented back buffer of an interactive one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kolvark {

struct Window;

// The PPM file of a frame: "P6\n<width> <height>\n255\n", then the RGB bytes of every pixel, top
// row first, rows left to right. `bottom_up_rgba` holds width x height RGBA pixels with the
// bottom row first, as glReadPixels returns them; alpha is dropped.
std::vector<std::uint8_t> encode_ppm(std::span<const std::uint8_t> bottom_up_rgba, std::int32_t width,
                                     std::int32_t height);

// When a path is given and frame_index equals capture_frame: reads the bound framebuffer's
// width x height pixels back, writes them as a PPM file at the path (taken as a file name as it
// stands; an existing file is truncated) and prints "Screenshot written to <path>". Returns the
// message naming the path and the system's error when any step of the writing fails, closing
// included; nothing is printed then and no partial file is left behind. A success line that
// cannot reach standard output is that stream's failure message.
std::optional<std::string> take_screenshot(const std::optional<std::string>& path, std::uint64_t frame_index,
                                           std::int32_t capture_frame, std::int32_t width, std::int32_t height);

// Presents the frame when `swap` is set, timed as the swap phase; otherwise binds the default
// framebuffer again and presents nothing.
void finish_frame(Window& window, bool swap);

}  // namespace kolvark
