/*
 * Feeds X keysyms with their Alt, already-down and press flags to key_event_word and compares the
 * optional event word that comes back. The rows fix the word's layout: the key's code in bits 24
 * to 31, Alt in bit 16, repeat in bit 8 and press in bit 0. All inputs are plain values, so no
 * display connection is opened here.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/x11/x11_keys.hpp"

namespace kolvark {
namespace {

TEST(X11KeyTranslation, TurnsKeyTransitionsIntoWords) {
  struct Case {
    unsigned long keysym;
    // already_down sets the repeat bit only together with press; a release of a key that was down
    // gives the same word as any release.
    bool alt, already_down, press;
    // Empty means the key makes no event. Zero could not say that, because Escape has code 0 and
    // its release without Alt is the word 0.
    std::optional<WindowEvent> word;
  };
  // Alt+Return pressed is code 1 in the top byte, plus 0x00010000 for Alt, plus 1 for press:
  // 0x01010001. Several keysyms share a code, such as Return with keypad Enter, w with W, and left
  // with right Ctrl.
  const Case cases[] = {
      {XK_F7, false, false, true, 0x1C000001},
      {XK_F7, false, true, true, 0x1C000101},   // auto-repeat
      {XK_F7, false, true, false, 0x1C000000},  // release never repeats
      {XK_Return, true, false, true, 0x01010001},
      {XK_KP_Enter, true, false, true, 0x01010001},
      {XK_Escape, false, false, true, 0x00000001},
      {XK_Escape, false, true, true, 0x00000101},
      {XK_BackSpace, false, false, true, 0x03000001},
      {XK_Tab, false, false, false, 0x04000000},
      {XK_space, false, false, true, 0x05000001},
      {XK_w, false, false, true, 0x06000001},
      {XK_W, false, false, true, 0x06000001},
      {XK_a, false, false, true, 0x07000001},
      {XK_s, false, false, true, 0x08000001},
      {XK_d, true, false, true, 0x09010001},
      {XK_e, false, false, true, 0x0A000001},
      {XK_c, false, false, true, 0x0B000001},
      {XK_r, false, false, true, 0x0C000001},
      {XK_f, false, false, true, 0x0D000001},
      {XK_t, false, false, true, 0x0E000001},
      {XK_g, false, false, true, 0x0F000001},
      {XK_Control_L, false, false, true, 0x10000001},
      {XK_Control_R, false, false, false, 0x10000000},
      {XK_Insert, false, false, true, 0x11000001},
      {XK_KP_Insert, false, false, true, 0x11000001},
      {XK_Home, false, false, true, 0x12000001},
      {XK_KP_Home, false, false, true, 0x12000001},
      {XK_End, false, false, true, 0x13000001},
      {XK_KP_End, false, false, true, 0x13000001},
      {XK_Delete, false, false, true, 0x14000001},
      {XK_KP_Delete, false, false, true, 0x14000001},
      {XK_Page_Down, false, false, true, 0x15000001},
      {XK_KP_Page_Down, false, false, true, 0x15000001},
      {XK_Left, false, false, true, 0x16000001},
      {XK_KP_Left, false, false, true, 0x16000001},
      {XK_Right, false, false, true, 0x17000001},
      {XK_KP_Right, false, false, true, 0x17000001},
      {XK_Up, false, false, true, 0x18000001},
      {XK_KP_Up, false, false, true, 0x18000001},
      {XK_Down, false, false, true, 0x19000001},
      {XK_KP_Down, false, false, true, 0x19000001},
      {XK_F2, false, false, true, 0x1A000001},
      {XK_F6, false, false, true, 0x1B000001},
      // Keys that make no event, with or without Alt.
      {XK_F4, true, false, true, std::nullopt},
      {XK_F10, false, false, true, std::nullopt},
      {XK_F1, false, false, true, std::nullopt},
      {XK_F8, false, false, true, std::nullopt},
      {XK_Alt_L, false, false, true, std::nullopt},
      {XK_Shift_L, false, false, true, std::nullopt},
      {XK_q, false, false, true, std::nullopt},
      {XK_1, false, false, true, std::nullopt},
      {XK_KP_7, false, false, true, std::nullopt},
      {XK_Page_Up, false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty optional equals only another empty one, so a swallowed key cannot pass as a zero
    // word.
    EXPECT_EQ(x11::key_event_word(c.keysym, c.alt, c.already_down, c.press), c.word)
        << std::hex << "keysym 0x" << c.keysym;
  }
}

}  // namespace
}  // namespace kolvark
