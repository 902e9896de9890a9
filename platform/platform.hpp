// The platform layer: the application window with its OpenGL 4.3 core
// context, the keyboard event queue, fullscreen switching, and the OpenGL
// entry-point table (platform/gl_functions.hpp).
//
// One interface, two backends chosen at compile time: Win32 + WGL on Windows
// (platform/win32/), Xlib + GLX elsewhere (platform/x11/). Nothing outside
// platform/ sees a system header of either.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/gl_functions.hpp"

namespace kolvark {

// Window and context ---------------------------------------------------------

inline constexpr const char* WINDOW_CLASS_NAME = "kolvark_window";
inline constexpr const char* WINDOW_TITLE = "kolvark - two spinning cubes";
inline constexpr int WINDOW_CLIENT_WIDTH = 1920;
inline constexpr int WINDOW_CLIENT_HEIGHT = 1080;

struct Window;
// A created window, or the message that says why it could not be created.
using WindowResult = std::variant<Window, std::string>;
// Nothing on success, else the message of the failure.
using PlatformStatus = std::optional<std::string>;

// A saved window rectangle: left, top, right, bottom in screen pixels.
struct WindowRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

// The one application window with its current 4.3 core context. A plain
// record owned by the run; `release` gives everything back explicitly.
struct Window {
#if defined(_WIN32)
  void* hwnd = nullptr;           // HWND
  void* hdc = nullptr;            // HDC from GetDC, kept for the whole run
  void* hglrc = nullptr;          // HGLRC of the 4.3 core context
  std::uint32_t saved_style = 0;  // GWL_STYLE before entering fullscreen
#else
  void* display = nullptr;      // Display* of the connection that owns the window
  unsigned long xid = 0;        // the X window
  unsigned long colormap = 0;   // colormap made for the window's visual
  void* context = nullptr;      // GLXContext of the 4.3 core context
  bool window_manager = false;  // a window manager answers _NET_WM_STATE requests
#endif
  WindowRect saved_rect;  // window rectangle before entering fullscreen
  bool fullscreen = false;

  // Opens the window (shown when `visible`, never mapped otherwise) with a
  // 1920x1080 client area and makes a 4.3 core context current on the calling
  // thread; a visible window also gets vertical sync. On failure everything
  // made so far is released and the message is returned.
  static WindowResult create(bool visible);

  // Switches between windowed and borderless fullscreen over the whole
  // monitor; asking for the current state does nothing.
  PlatformStatus set_fullscreen(bool on);

  // Presents the back buffer.
  void swap_buffers();

  // Makes no context current, then destroys the context and the window.
  void release();
};

// Client width and height in pixels; (0, 0) when they cannot be read.
struct ClientSize {
  int width = 0;
  int height = 0;
  bool operator==(const ClientSize&) const = default;
};
ClientSize client_size(const Window& window);

// The text as UTF-16 code units (invalid UTF-8 becomes U+FFFD); c_str() holds
// the terminating 0 unit that wide system calls expect.
std::u16string utf8_to_wide(std::string_view text);

// Window events ---------------------------------------------------------------

// One keyboard or window event as a 32-bit word: bits 0-7 kind, bit 8
// auto-repeat (key downs only), bit 16 Alt held, bits 24-31 key code.
using WindowEvent = std::uint32_t;
using KeyCode = std::uint8_t;

inline constexpr std::uint32_t EVENT_KIND_KEY_UP = 0;
inline constexpr std::uint32_t EVENT_KIND_KEY_DOWN = 1;
inline constexpr std::uint32_t EVENT_KIND_QUIT = 2;
inline constexpr WindowEvent EVENT_QUIT = 2;
// Returned by poll_event when nothing is waiting; never queued.
inline constexpr WindowEvent EVENT_NONE = 255;

// The 27 keys that produce events (both Ctrl keys share one code).
inline constexpr KeyCode KEY_ESCAPE = 0;
inline constexpr KeyCode KEY_ENTER = 1;
inline constexpr KeyCode KEY_BACKSPACE = 3;
inline constexpr KeyCode KEY_TAB = 4;
inline constexpr KeyCode KEY_SPACE = 5;
inline constexpr KeyCode KEY_W = 6;
inline constexpr KeyCode KEY_A = 7;
inline constexpr KeyCode KEY_S = 8;
inline constexpr KeyCode KEY_D = 9;
inline constexpr KeyCode KEY_E = 10;
inline constexpr KeyCode KEY_C = 11;
inline constexpr KeyCode KEY_R = 12;
inline constexpr KeyCode KEY_F = 13;
inline constexpr KeyCode KEY_T = 14;
inline constexpr KeyCode KEY_G = 15;
inline constexpr KeyCode KEY_CTRL = 16;
inline constexpr KeyCode KEY_INSERT = 17;
inline constexpr KeyCode KEY_HOME = 18;
inline constexpr KeyCode KEY_END = 19;
inline constexpr KeyCode KEY_DELETE = 20;
inline constexpr KeyCode KEY_PAGE_DOWN = 21;
inline constexpr KeyCode KEY_LEFT = 22;
inline constexpr KeyCode KEY_RIGHT = 23;
inline constexpr KeyCode KEY_UP = 24;
inline constexpr KeyCode KEY_DOWN = 25;
inline constexpr KeyCode KEY_F2 = 26;
inline constexpr KeyCode KEY_F6 = 27;
inline constexpr KeyCode KEY_F7 = 28;

// The word of a key event; `repeat` counts only for key downs.
constexpr WindowEvent make_key_event(bool down, bool repeat, bool alt, KeyCode code) {
  return (down ? EVENT_KIND_KEY_DOWN : EVENT_KIND_KEY_UP) | static_cast<std::uint32_t>(down && repeat) << 8 |
         static_cast<std::uint32_t>(alt) << 16 | static_cast<std::uint32_t>(code) << 24;
}
constexpr std::uint32_t event_kind(WindowEvent event) { return event & 0xFFu; }
constexpr bool event_is_repeat(WindowEvent event) { return (event >> 8 & 1u) != 0; }
constexpr bool event_has_alt(WindowEvent event) { return (event >> 16 & 1u) != 0; }
constexpr KeyCode event_key(WindowEvent event) { return static_cast<KeyCode>(event >> 24); }

// First-in-first-out queue of event words, unbounded, every access under its
// lock. One process-wide instance (`event_queue`) lives for the whole run.
class EventQueue {
 public:
  void push(WindowEvent event);
  std::optional<WindowEvent> pop();

 private:
  std::mutex lock_;
  std::deque<WindowEvent> words_;
};
EventQueue& event_queue();

// Translates every message waiting for the window's thread into event words,
// then hands out the oldest word, or EVENT_NONE when there is none. Callers
// repeat until EVENT_NONE so that events come out in arrival order.
WindowEvent poll_event();

}  // namespace kolvark
