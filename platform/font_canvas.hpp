// A bitmap on which the system's font renderer draws single characters, white
// on black, for the bitmap font atlas. One backend per platform: GDI on
// Windows (platform/win32/), FreeType with fontconfig elsewhere
// (platform/x11/). The layout of the characters on the canvas is the
// caller's; the canvas only measures, draws and hands back the coverage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kolvark {

// Width and height in pixels of one character as the font lays it out: its
// advance, and the font's ascent plus descent.
struct CharExtent {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the font was asked for.
struct FontRequest {
  std::string_view family;    // the face name to ask for
  std::int32_t pixel_height;  // character height (em size) in pixels
  bool fixed_pitch;           // a monospaced face is wanted
};

class FontCanvas;
// A canvas, or the message that says why none could be made (no font found,
// no memory for the bitmap).
using FontCanvasResult = std::variant<FontCanvas, std::string>;

class FontCanvas {
 public:
  // A width x height canvas cleared to 0 with the best match for the request
  // selected, antialiased, normal weight.
  static FontCanvasResult open(const FontRequest& request, std::int32_t width, std::int32_t height);

  FontCanvas(FontCanvas&&) noexcept;
  FontCanvas& operator=(FontCanvas&&) noexcept;
  ~FontCanvas();  // gives the system objects back

  // The name of the face that really draws, in UTF-8; absent when the system
  // does not report one.
  std::optional<std::string> face_name() const;
  // The extent of one character; absent when it cannot be measured.
  std::optional<CharExtent> measure(char32_t ch);
  // Draws one character with the top-left corner of its layout box at (x, y),
  // pixels from the canvas's top-left; ink outside the canvas is cut off.
  void draw(char32_t ch, std::int32_t x, std::int32_t y);
  // Coverage per pixel, 0 to 255, rows top-down, width x height bytes.
  std::vector<std::uint8_t> coverage();

  struct Backend;

 private:
  explicit FontCanvas(std::unique_ptr<Backend> backend);
  std::unique_ptr<Backend> backend_;
};

}  // namespace kolvark
