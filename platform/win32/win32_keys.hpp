// Translation of Win32 key messages into event words. Internal to
// platform/win32/.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.hpp"

namespace kolvark::win32 {

// The code of a virtual key; none for keys that make no events.
std::optional<KeyCode> key_code_from_virtual_key(std::uint32_t virtual_key);

// The word for a key message: `down` for WM_KEYDOWN / WM_SYSKEYDOWN,
// `system` for the WM_SYS* forms, `alt_held` from the Alt key's state,
// `key_data` the message's lParam. None for unmapped keys.
std::optional<WindowEvent> key_event_word(std::uint32_t virtual_key, std::uint32_t key_data, bool down,
                                          bool system, bool alt_held);

}  // namespace kolvark::win32
