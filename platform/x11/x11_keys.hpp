// Translation of X key events into event words. Internal to platform/x11/.
#pragma once

#include <optional>

#include "platform/platform.hpp"

namespace kolvark::x11 {

// The code of the key whose unshifted keysym this is (keypad forms of the
// navigation keys and Enter included); none for keys that make no events.
std::optional<KeyCode> key_code_from_keysym(unsigned long keysym);

// The word for a press or release of the key; `already_down` marks a press
// of a key that is still held (auto-repeat). None for unmapped keys.
std::optional<WindowEvent> key_event_word(unsigned long keysym, bool alt, bool already_down, bool press);

}  // namespace kolvark::x11
