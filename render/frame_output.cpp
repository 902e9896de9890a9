/*
 * Ends a frame by saving it as an image when it is the capture frame, then presenting it or
 * rebinding the default framebuffer. take_screenshot reads whichever framebuffer is bound and
 * passes the pixels through encode_ppm, so it must run before finish_frame, which changes the
 * binding or swaps the buffers.
 */
#include "render/frame_output.hpp"

#include <algorithm>

#include "platform/file_output.hpp"
#include "platform/platform.hpp"
#include "platform/process_io.hpp"
#include "render/gl_enums.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

constexpr std::size_t RGBA_BYTES = 4;
constexpr std::size_t RGB_BYTES = 3;

}  // namespace

std::vector<std::uint8_t> encode_ppm(std::span<const std::uint8_t> bottom_up_rgba, std::int32_t width,
                                     std::int32_t height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Sized exactly up front, as the loop writes through a raw pointer: a 2 x 2 frame takes 11
  // header bytes and 12 colour bytes, 23 in all.
  std::vector<std::uint8_t> file(header.size() + RGB_BYTES * w * h);
  std::copy(header.begin(), header.end(), file.begin());
  std::uint8_t* out = file.data() + header.size();
  // OpenGL hands the bottom row first; the file starts with the top one.
  for (std::size_t row = h; row-- > 0;) {
    const std::uint8_t* pixel = bottom_up_rgba.data() + row * w * RGBA_BYTES;
    for (std::size_t x = 0; x < w; ++x, pixel += RGBA_BYTES, out += RGB_BYTES) {
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
    }
  }
  return file;
}

std::optional<std::string> take_screenshot(const std::optional<std::string>& path, std::uint64_t frame_index,
                                           std::int32_t capture_frame, std::int32_t width, std::int32_t height) {
  // Negative values are rejected before the cast, which would turn -1 into the largest 64-bit
  // number.
  if (!path || capture_frame < 0 || frame_index != static_cast<std::uint64_t>(capture_frame)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> pixels(RGBA_BYTES * static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height));
  // RGBA rows are multiples of 4 bytes, so the default pack alignment adds no padding.
  GL_FUNCTIONS->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const std::vector<std::uint8_t> file = encode_ppm(pixels, width, height);
  if (std::optional<FileError> error = write_whole_file(*path, file)) {
    return "screenshot " + *path + " could not be written: " + describe_file_error(*error);
  }
  return write_standard_output("Screenshot written to " + *path + "\n");
}

void finish_frame(Window& window, bool swap) {
  if (swap) {
    ScopedPhase timer(Phase::SwapBuffers);
    window.swap_buffers();
  } else {
    GL_FUNCTIONS->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

}  // namespace kolvark
