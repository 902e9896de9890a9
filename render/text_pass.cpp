#include "render/text_pass.hpp"

#include <algorithm>

#include "physics/det_math.hpp"
#include "render/font_atlas.hpp"
#include "render/text.hpp"

namespace kolvark {
namespace {

// Text units of the frame height.
constexpr float TEXT_UNITS_HIGH = 1080.0f;
// The line bobs between these heights (text units from the top) this many times a second.
constexpr float CREDITS_TOP = 64.0f;
constexpr float CREDITS_SWING = 18.0f;
constexpr float CREDITS_BOB_HZ = 0.7f;
constexpr float TWO_PI = 6.2831855f;
constexpr TextColor CREDITS_COLOR = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

CreditsPlacement place_credits(const Font& font, std::int32_t frame_width, std::int32_t frame_height, float time) {
  if (!(time >= CREDITS_START)) return {};
  const float ui_scale = static_cast<float>(frame_height) / TEXT_UNITS_HIGH;
  const float since = std::max(time - CREDITS_START, 0.0f);
  CreditsPlacement placement;
  // The line enters at the right edge and leaves past the left one.
  placement.x = static_cast<float>(frame_width) / ui_scale - CREDITS_SPEED * since;
  placement.visible = placement.x + text_width(CREDITS_TEXT, font, CREDITS_SCALE) >= 0.0f;
  placement.y = std::abs(sin_f32(since * TWO_PI * CREDITS_BOB_HZ)) * CREDITS_SWING + CREDITS_TOP;
  return placement;
}

void run_text_pass(TextBatch& text, const Font& font, std::int32_t frame_width, std::int32_t frame_height,
                   float time, float fade) {
  text.vertices.clear();
  const float ui_scale = static_cast<float>(frame_height) / TEXT_UNITS_HIGH;
  const CreditsPlacement credits = place_credits(font, frame_width, frame_height, time);
  if (credits.visible) {
    // The line fades out with the picture.
    text.add_text(CREDITS_TEXT, CREDITS_COLOR, credits.x, credits.y, CREDITS_SCALE, TEXT_ALIGN_LEFT, font,
                  frame_width, frame_height, fade, ui_scale);
  }
  text.flush(font.texture);
}

}  // namespace kolvark
