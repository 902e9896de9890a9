// The font canvas on Windows: GDI draws into a 32-bit DIB section through a
// memory device context.
#include "platform/win32/win32_system.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/font_canvas.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_text.hpp"
#include "platform/win32/win32_wgl.hpp"

namespace kolvark {

// Renders text into an off-screen 32-bit bitmap and hands back one coverage byte per pixel.
// Opening builds the whole GDI chain (memory context, zeroed bitmap, font) and selects bitmap and
// font into the context, so that measuring and drawing need only the context. Drawing puts white
// text on the black pixels, and the coverage read then turns brightness into coverage. The backend
// owns each handle and is held by pointer, so moving a canvas moves no handles.
struct FontCanvas::Backend {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ previous_bitmap = nullptr;
  HGDIOBJ previous_font = nullptr;
  void* bits = nullptr;  // top-down rows of 32-bit BGRX pixels, owned by `bitmap`
  std::int32_t width = 0;
  std::int32_t height = 0;

  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  // GDI does not delete a bitmap or font properly while it is selected into a context, so the
  // previous objects go back in first. The null checks also let this clean up a backend that open
  // left half built on an early return.
  ~Backend() {
    if (dc != nullptr) {
      if (previous_font != nullptr) SelectObject(dc, previous_font);
      if (previous_bitmap != nullptr) SelectObject(dc, previous_bitmap);
    }
    if (font != nullptr) DeleteObject(font);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
};

FontCanvasResult FontCanvas::open(const FontRequest& request, std::int32_t width, std::int32_t height) {
  auto backend = std::make_unique<Backend>();
  backend->width = width;
  backend->height = height;
  backend->dc = CreateCompatibleDC(nullptr);
  if (backend->dc == nullptr) {
    return "cannot create a memory device context for the font: " + win32::error_text(GetLastError());
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows run top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  backend->bitmap = CreateDIBSection(backend->dc, &info, DIB_RGB_COLORS, &backend->bits, nullptr, 0);
  if (backend->bitmap == nullptr || backend->bits == nullptr) {
    return "cannot create the font bitmap: " + win32::error_text(GetLastError());
  }
  // At 32 bits per pixel the rows carry no padding, so a 256 by 128 canvas is exactly 131072
  // bytes. Zero means black, which coverage reads as empty.
  std::memset(backend->bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::u16string family = utf8_to_wide(request.family);
  // A negative height asks for the character height rather than the cell height, so a request for
  // 16 passes -16. Antialiased quality gives grey edges, which become partial coverage.
  backend->font = CreateFontW(-request.pixel_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                              (request.fixed_pitch ? FIXED_PITCH : DEFAULT_PITCH) | FF_MODERN,
                              reinterpret_cast<const wchar_t*>(family.c_str()));
  if (backend->font == nullptr) {
    return "no font found: cannot create \"" + std::string(request.family) + "\" at " +
           std::to_string(request.pixel_height) + "px: " + win32::error_text(GetLastError());
  }
  // The objects that came with the context are kept, because the destructor has to select them
  // back.
  backend->previous_bitmap = SelectObject(backend->dc, backend->bitmap);
  backend->previous_font = SelectObject(backend->dc, backend->font);
  // With a transparent background a glyph leaves the pixels around its strokes alone, so cells
  // that overlap do not wipe each other.
  SetBkMode(backend->dc, TRANSPARENT);
  SetTextColor(backend->dc, RGB(255, 255, 255));
  return FontCanvas(std::move(backend));
}

FontCanvas::FontCanvas(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
// The moves and the destructor are defaulted here, where Backend is complete, because unique_ptr
// needs the full type to delete it. A moved-from canvas has a null backend and may only be
// assigned to or destroyed.
FontCanvas::FontCanvas(FontCanvas&&) noexcept = default;
FontCanvas& FontCanvas::operator=(FontCanvas&&) noexcept = default;
FontCanvas::~FontCanvas() = default;

// Asks the context which face is really selected. GDI substitutes a near match for a family it
// lacks, so the name can differ from the one requested.
std::optional<std::string> FontCanvas::face_name() const {
  wchar_t name[64] = {};
  int count = GetTextFaceW(backend_->dc, 64, name);
  if (count < 1) return std::nullopt;
  // The count includes the terminating NUL.
  return wide_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(name), static_cast<std::size_t>(count - 1)));
}

std::optional<CharExtent> FontCanvas::measure(char32_t ch) {
  wchar_t unit = static_cast<wchar_t>(ch);
  SIZE size = {};
  if (!GetTextExtentPoint32W(backend_->dc, &unit, 1, &size)) return std::nullopt;
  return CharExtent{size.cx, size.cy};
}

void FontCanvas::draw(char32_t ch, std::int32_t x, std::int32_t y) {
  wchar_t unit = static_cast<wchar_t>(ch);
  TextOutW(backend_->dc, x, y, &unit, 1);
}

// GDI may batch drawing calls, so the flush has to come before the bitmap memory is read directly.
std::vector<std::uint8_t> FontCanvas::coverage() {
  GdiFlush();
  const std::size_t count = static_cast<std::size_t>(backend_->width) * static_cast<std::size_t>(backend_->height);
  const auto* pixels = static_cast<const std::uint8_t*>(backend_->bits);
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Pixel i starts at byte 4 * i, and its fourth byte is unused. Bytes 10, 200, 90 give a
    // coverage of 200, whatever the order of the colour channels.
    out[i] = std::max({pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]});
  }
  return out;
}

}  // namespace kolvark
