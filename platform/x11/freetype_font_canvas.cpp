// The font canvas on Linux: fontconfig picks the installed face that best
// matches the request, FreeType renders its characters with antialiasing.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/font_canvas.hpp"

namespace kolvark {

struct FontCanvas::Backend {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t ascent = 0;   // pixels from the top of a layout box to the baseline
  std::int32_t descent = 0;  // pixels from the baseline to the bottom of a layout box
  std::vector<std::uint8_t> pixels;

  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  ~Backend() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

namespace {

std::string describe(const FontRequest& request) {
  return "\"" + std::string(request.family) + "\"" + (request.fixed_pitch ? " (monospace)" : "") + " at " +
         std::to_string(request.pixel_height) + "px";
}

// 26.6 fixed point to whole pixels, rounding to nearest.
std::int32_t whole_pixels(FT_Pos value) { return static_cast<std::int32_t>((value + 32) >> 6); }

// The monospaced face taken when the requested one is missing.
constexpr const char* FIXED_PITCH_STAND_IN = "DejaVu Sans Mono";

struct MatchedFile {
  std::string path;
  int index = 0;
};

// The file of fontconfig's best match for the request, or absent when no
// installed face matches at all.
std::optional<MatchedFile> match_font_file(const FontRequest& request) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  std::string family(request.family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // The requested face is rarely installed here. Name the stand-in that fits
  // the atlas cells next, so that the match does not depend on which other
  // monospaced faces happen to be installed (some are taller than a cell).
  if (request.fixed_pitch) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(FIXED_PITCH_STAND_IN));
  }
  if (request.fixed_pitch) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, static_cast<double>(request.pixel_height));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::optional<MatchedFile> file;
  FcChar8* path = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = MatchedFile{reinterpret_cast<const char*>(path), 0};
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) file->index = index;
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return file;
}

}  // namespace

FontCanvasResult FontCanvas::open(const FontRequest& request, std::int32_t width, std::int32_t height) {
  std::optional<MatchedFile> file = match_font_file(request);
  if (!file) return "no font found: fontconfig has no match for " + describe(request);

  auto backend = std::make_unique<Backend>();
  if (FT_Error error = FT_Init_FreeType(&backend->library); error != 0) {
    backend->library = nullptr;
    return "cannot start FreeType (error " + std::to_string(error) + ")";
  }
  if (FT_Error error = FT_New_Face(backend->library, file->path.c_str(), file->index, &backend->face);
      error != 0) {
    backend->face = nullptr;
    return "cannot open font file " + file->path + " for " + describe(request) + " (FreeType error " +
           std::to_string(error) + ")";
  }
  if (FT_Error error = FT_Set_Pixel_Sizes(backend->face, 0, static_cast<FT_UInt>(request.pixel_height));
      error != 0) {
    return "font file " + file->path + " has no size " + std::to_string(request.pixel_height) +
           "px (FreeType error " + std::to_string(error) + ")";
  }
  const FT_Size_Metrics& metrics = backend->face->size->metrics;
  backend->ascent = whole_pixels(metrics.ascender);
  backend->descent = -whole_pixels(metrics.descender);
  backend->width = width;
  backend->height = height;
  backend->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return FontCanvas(std::move(backend));
}

FontCanvas::FontCanvas(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
FontCanvas::FontCanvas(FontCanvas&&) noexcept = default;
FontCanvas& FontCanvas::operator=(FontCanvas&&) noexcept = default;
FontCanvas::~FontCanvas() = default;

std::optional<std::string> FontCanvas::face_name() const {
  const char* family = backend_->face->family_name;
  if (family == nullptr || *family == '\0') return std::nullopt;
  return std::string(family);
}

std::optional<CharExtent> FontCanvas::measure(char32_t ch) {
  if (FT_Load_Char(backend_->face, ch, FT_LOAD_DEFAULT) != 0) return std::nullopt;
  return CharExtent{whole_pixels(backend_->face->glyph->advance.x), backend_->ascent + backend_->descent};
}

void FontCanvas::draw(char32_t ch, std::int32_t x, std::int32_t y) {
  Backend& b = *backend_;
  if (FT_Load_Char(b.face, ch, FT_LOAD_RENDER) != 0) return;
  const FT_GlyphSlot slot = b.face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return;
  const std::int32_t left = x + slot->bitmap_left;
  const std::int32_t top = y + b.ascent - slot->bitmap_top;
  const auto rows = static_cast<std::int32_t>(bitmap.rows);
  const auto columns = static_cast<std::int32_t>(bitmap.width);
  const std::int32_t pitch = bitmap.pitch;
  for (std::int32_t r = 0; r < rows; ++r) {
    const std::int32_t py = top + r;
    if (py < 0 || py >= b.height) continue;
    // A negative pitch stores the rows bottom-up from the start of the buffer.
    const unsigned char* row = pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(r) * pitch
                                          : bitmap.buffer + static_cast<std::ptrdiff_t>(rows - 1 - r) * -pitch;
    for (std::int32_t c = 0; c < columns; ++c) {
      const std::int32_t px = left + c;
      if (px < 0 || px >= b.width) continue;
      std::uint8_t& pixel = b.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(b.width) +
                                     static_cast<std::size_t>(px)];
      pixel = std::max(pixel, static_cast<std::uint8_t>(row[c]));
    }
  }
}

std::vector<std::uint8_t> FontCanvas::coverage() { return backend_->pixels; }

}  // namespace kolvark
