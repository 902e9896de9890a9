// Virtual keys of the 27 keys that make events.
#include "platform/win32/win32_keys.hpp"

namespace kolvark::win32 {

// Turns the key number of a Win32 message into the program's own key code, then combines that code
// with the message's flags into an event word. The table acts as the filter: a key it does not
// list yields nothing, and no event is built for it. Letters are matched by their uppercase
// character, which is also their virtual key number, and the general, left and right Ctrl keys
// share one code.
std::optional<KeyCode> key_code_from_virtual_key(std::uint32_t virtual_key) {
  switch (virtual_key) {
    case 27: return KEY_ESCAPE;    // VK_ESCAPE
    case 13: return KEY_ENTER;     // VK_RETURN
    case 8: return KEY_BACKSPACE;  // VK_BACK
    case 9: return KEY_TAB;        // VK_TAB
    case 32: return KEY_SPACE;     // VK_SPACE
    case 'W': return KEY_W;
    case 'A': return KEY_A;
    case 'S': return KEY_S;
    case 'D': return KEY_D;
    case 'E': return KEY_E;
    case 'C': return KEY_C;
    case 'R': return KEY_R;
    case 'F': return KEY_F;
    case 'T': return KEY_T;
    case 'G': return KEY_G;
    case 17:                        // VK_CONTROL
    case 162:                       // VK_LCONTROL
    case 163: return KEY_CTRL;      // VK_RCONTROL
    case 45: return KEY_INSERT;     // VK_INSERT
    case 36: return KEY_HOME;       // VK_HOME
    case 35: return KEY_END;        // VK_END
    case 46: return KEY_DELETE;     // VK_DELETE
    case 34: return KEY_PAGE_DOWN;  // VK_NEXT
    case 37: return KEY_LEFT;       // VK_LEFT
    case 39: return KEY_RIGHT;      // VK_RIGHT
    case 38: return KEY_UP;         // VK_UP
    case 40: return KEY_DOWN;       // VK_DOWN
    case 113: return KEY_F2;        // VK_F2
    case 117: return KEY_F6;        // VK_F6
    case 118: return KEY_F7;        // VK_F7
    default: return std::nullopt;
  }
}

std::optional<WindowEvent> key_event_word(std::uint32_t virtual_key, std::uint32_t key_data, bool down,
                                          bool system, bool alt_held) {
  std::optional<KeyCode> code = key_code_from_virtual_key(virtual_key);
  if (!code) return std::nullopt;
  // Bit 30 of the message data is set when the key was already down, which tells auto-repeat from
  // a first press. The shift binds tighter than the mask: 0x40000001 shifted by 30 is 1, so
  // was_down is true, while 0x00000001 gives 0.
  bool was_down = (key_data >> 30 & 1u) != 0;  // previous key state
  return make_key_event(down, was_down, system || alt_held, *code);
}

}  // namespace kolvark::win32
