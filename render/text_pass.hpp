// The credits line drawn over the finished picture: from 28 s of demo time it enters at the
// right edge, moves left and bobs up and down until it has left the screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kolvark {

struct Font;
struct TextBatch;

// The one-line credits text, 151 bytes.
inline constexpr std::string_view CREDITS_TEXT =
    "kolvark - bodies that fall, roll and break under four soft-shadowed lights, music made on the "
    "GPU - physics, levels, shaders, synth by the kolvark crew";
static_assert(CREDITS_TEXT.size() == 151);
// Demo time at which the credits line enters, seconds.
inline constexpr float CREDITS_START = 28.0f;
// Leftward speed of the line, text units per second.
inline constexpr float CREDITS_SPEED = 300.0f;
inline constexpr float CREDITS_SCALE = 0.5f;

// Where the credits line's left end sits in a frame, in text units (1080 to the frame height,
// y down from the top), and whether any of it is on screen at all.
struct CreditsPlacement {
  bool visible = false;
  float x = 0.0f;
  float y = 0.0f;
};

// The credits line at demo time t (seconds) in a frame of the given size.
CreditsPlacement place_credits(const Font& font, std::int32_t frame_width, std::int32_t frame_height, float time);

// Empties the batch, adds the credits line when it is on screen (faded with the picture) and
// flushes the batch into the bound framebuffer.
void run_text_pass(TextBatch& text, const Font& font, std::int32_t frame_width, std::int32_t frame_height,
                   float time, float fade);

}  // namespace kolvark
