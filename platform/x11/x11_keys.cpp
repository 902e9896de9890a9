// X keysyms of the 27 keys that make events.
#include "platform/x11/x11_keys.hpp"

#include <X11/keysym.h>

namespace kolvark::x11 {

// The switch compares exact keysyms, so each accepted form needs its own case. translate_key looks
// up column 0, the unshifted one, whatever Shift is doing; the capital letters cover layouts or
// callers that supply them.
std::optional<KeyCode> key_code_from_keysym(unsigned long keysym) {
  switch (keysym) {
    case XK_Escape: return KEY_ESCAPE;
    case XK_Return:
    case XK_KP_Enter: return KEY_ENTER;
    case XK_BackSpace: return KEY_BACKSPACE;
    case XK_Tab: return KEY_TAB;
    case XK_space: return KEY_SPACE;
    case XK_w:
    case XK_W: return KEY_W;
    case XK_a:
    case XK_A: return KEY_A;
    case XK_s:
    case XK_S: return KEY_S;
    case XK_d:
    case XK_D: return KEY_D;
    case XK_e:
    case XK_E: return KEY_E;
    case XK_c:
    case XK_C: return KEY_C;
    case XK_r:
    case XK_R: return KEY_R;
    case XK_f:
    case XK_F: return KEY_F;
    case XK_t:
    case XK_T: return KEY_T;
    case XK_g:
    case XK_G: return KEY_G;
    // Both Control keys give one code, so an event word does not tell left from right.
    case XK_Control_L:
    case XK_Control_R: return KEY_CTRL;
    case XK_Insert:
    case XK_KP_Insert: return KEY_INSERT;
    case XK_Home:
    case XK_KP_Home: return KEY_HOME;
    case XK_End:
    case XK_KP_End: return KEY_END;
    case XK_Delete:
    case XK_KP_Delete: return KEY_DELETE;
    case XK_Page_Down:
    case XK_KP_Page_Down: return KEY_PAGE_DOWN;
    case XK_Left:
    case XK_KP_Left: return KEY_LEFT;
    case XK_Right:
    case XK_KP_Right: return KEY_RIGHT;
    case XK_Up:
    case XK_KP_Up: return KEY_UP;
    case XK_Down:
    case XK_KP_Down: return KEY_DOWN;
    case XK_F2: return KEY_F2;
    case XK_F6: return KEY_F6;
    case XK_F7: return KEY_F7;
    default: return std::nullopt;
  }
}

// Unmapped keys stop here, before a word is built. Note the argument order: make_key_event takes
// press and already_down first, and swapped bools would still compile. translate_key reads
// already_down before it updates its key table, so the release of a held key also carries true.
std::optional<WindowEvent> key_event_word(unsigned long keysym, bool alt, bool already_down, bool press) {
  std::optional<KeyCode> code = key_code_from_keysym(keysym);
  if (!code) return std::nullopt;
  return make_key_event(press, already_down, alt, *code);
}

}  // namespace kolvark::x11
