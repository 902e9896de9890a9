// The application window on Win32: DPI awareness, creation with its WGL
// context, fullscreen switching, release, the window procedure and the
// message pump.
#include "platform/win32/win32_wgl.hpp"

#include <string>

#include "platform/native.hpp"
#include "platform/platform.hpp"
#include "platform/win32/win32_keys.hpp"
#include "platform/window_placement.hpp"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace kolvark {

namespace {

// Creates the application window with its OpenGL context, switches it in and out of fullscreen and
// tears it down. Input travels from the message pump through the window procedure into the shared
// event queue, where key presses and close requests wait as event words. The window procedure
// never destroys the window, so closing is left to whoever reads the queue and calls release.
// Creation, pumping and release belong on one thread, because Win32 ties a window and its messages
// to the thread that made it.
constexpr DWORD ERROR_CLASS_EXISTS = 1410;

// Both types hold 16-bit units on Windows, so the units are copied one for one and surrogate pairs
// stay intact.
std::wstring wide(std::string_view text) {
  std::u16string units = utf8_to_wide(text);
  return std::wstring(units.begin(), units.end());
}

HWND hwnd_of(const Window& window) { return static_cast<HWND>(window.hwnd); }

// Per-monitor awareness (version 2) where the system has it, else the
// system-wide DPI awareness of older versions.
void become_dpi_aware() {
  constexpr std::string_view names[] = {"user32.dll"};
  std::optional<LibraryHandle> user32 = load_first_library(names);
  bool aware = false;
  if (user32) {
    using SetAwarenessContext = BOOL(WINAPI*)(HANDLE);
    auto set_context =
        reinterpret_cast<SetAwarenessContext>(native::library_symbol(*user32, "SetProcessDpiAwarenessContext"));
    // The entry point may be missing, or the call may be refused, for instance when awareness was
    // already set. Either way the flag stays false and the older call below is tried.
    if (set_context != nullptr) aware = set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) != FALSE;
  }
  if (!aware) SetProcessDPIAware();
  // Balances the load above. The looked-up pointer is not used after this.
  if (user32) FreeLibrary(static_cast<HMODULE>(*user32));
}

LRESULT key_message(WPARAM wparam, LPARAM lparam, bool down, bool system) {
  // The high bit of the key state means held down. GetKeyState reflects the moment of the message
  // being handled, not that of the call, so a late pump still pairs Alt with the right key.
  bool alt_held = (GetKeyState(VK_MENU) & 0x8000) != 0;
  if (auto word = win32::key_event_word(static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam),
                                        down, system, alt_held))
    event_queue().push(*word);
  // Unmapped keys stop here too: Alt+F4 and F10 must not reach the default
  // procedure, which would close the window or open the menu.
  return 0;
}

// Returning 0 from a case swallows the message, and breaking out of the switch passes it on to the
// default procedure.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Puts WM_QUIT in the thread's queue, which pump_messages turns into a quit event.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE: return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Nothing is drawn, but the pair marks the area as valid. Without it Windows would keep
      // sending WM_PAINT.
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    // Only reports the request. The default procedure would destroy the window while its context
    // is still in use.
    case WM_CLOSE: event_queue().push(EVENT_QUIT); return 0;
    // Nonzero claims that the background is erased, which avoids a flash before the next frame.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: return key_message(wparam, lparam, true, false);
    case WM_SYSKEYDOWN: return key_message(wparam, lparam, true, true);
    case WM_KEYUP: return key_message(wparam, lparam, false, false);
    case WM_SYSKEYUP: return key_message(wparam, lparam, false, true);
    // The default procedure would beep for an Alt combination that matches no menu.
    case WM_SYSCHAR: return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before the
      // comparison: 0xF103 becomes 0xF100.
      if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    // The message carries a rectangle already scaled for the new DPI. Taking it over keeps the
    // window's apparent size on the new monitor.
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// Goes from process-wide setup to window, device context and OpenGL context. Each later failure
// undoes the earlier steps in reverse and returns a message. DPI awareness comes first, because
// screen metrics and window sizes depend on it.
WindowResult Window::create(bool visible) {
  become_dpi_aware();
  std::wstring class_name = wide(WINDOW_CLASS_NAME);
  std::wstring title = wide(WINDOW_TITLE);

  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return std::string("Win32 module handle could not be obtained");

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = module;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.lpszClassName = class_name.c_str();
  if (RegisterClassW(&window_class) == 0) {
    DWORD error = GetLastError();
    // Nothing here unregisters the class, so a second window in the same process finds it present
    // and simply uses it.
    if (error != ERROR_CLASS_EXISTS) return "Win32 window class registration failed: " + win32::error_text(error);
  }

  RECT rect = {0, 0, WINDOW_CLIENT_WIDTH, WINDOW_CLIENT_HEIGHT};
  // Grows the wanted client area by the borders and title bar, since CreateWindowExW takes the
  // outer size.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // An outer width of 1300 on a 1920 pixel screen leaves 620 spare, so x is 310.
  int x = centred_origin(GetSystemMetrics(SM_CXSCREEN), width, CW_USEDEFAULT);
  int y = centred_origin(GetSystemMetrics(SM_CYSCREEN), height, CW_USEDEFAULT);

  DWORD style = WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0);
  HWND hwnd = CreateWindowExW(0, class_name.c_str(), title.c_str(), style, x, y, width, height, nullptr, nullptr,
                              module, nullptr);
  if (hwnd == nullptr) return "Win32 window creation failed: " + win32::error_text(GetLastError());
  if (visible) ShowWindow(hwnd, SW_SHOW);

  HDC hdc = GetDC(hwnd);
  if (hdc == nullptr) {
    DestroyWindow(hwnd);
    return std::string("Win32 device context could not be obtained");
  }
  auto context = win32::create_core_context(hdc);
  if (auto* message = std::get_if<std::string>(&context)) {
    ReleaseDC(hwnd, hdc);
    DestroyWindow(hwnd);
    return *message;
  }
  if (visible) win32::enable_vertical_sync();

  Window window;
  window.hwnd = hwnd;
  window.hdc = hdc;
  window.hglrc = std::get<HGLRC>(context);
  return window;
}

PlatformStatus Window::set_fullscreen(bool on) {
  // Beyond saving work, this keeps a repeated switch to fullscreen from overwriting the saved
  // windowed style and position with the fullscreen ones.
  if (on == fullscreen) return std::nullopt;
  HWND window = hwnd_of(*this);
  // A style change shows only once the frame is recalculated, which SWP_FRAMECHANGED asks for.
  constexpr UINT flags = SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW;
  if (on) {
    saved_style = static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE));
    RECT rect = {};
    GetWindowRect(window, &rect);
    saved_rect = WindowRect{rect.left, rect.top, rect.right, rect.bottom};
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(MONITORINFO);
    // Checked before the style is touched, so on failure the window is still an ordinary one and
    // the fullscreen flag is unchanged.
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info))
      return std::string("monitor information could not be obtained");
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
    // The full monitor rectangle, taskbar included. Its origin need not be zero on a second
    // monitor: one to the right of a 1920 pixel screen may start at 1920.
    const RECT& area = info.rcMonitor;
    SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top, flags);
  } else {
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(saved_style));
    SetWindowPos(window, nullptr, saved_rect.left, saved_rect.top, saved_rect.right - saved_rect.left,
                 saved_rect.bottom - saved_rect.top, flags);
  }
  fullscreen = on;
  return std::nullopt;
}

void Window::swap_buffers() { SwapBuffers(static_cast<HDC>(hdc)); }

// Undoes creation in reverse: the context is unbound and deleted, then the device context is
// released while its window still exists, then the window goes. The fields are cleared, so a
// second call releases nothing twice.
void Window::release() {
  wglMakeCurrent(nullptr, nullptr);
  if (hglrc != nullptr) wglDeleteContext(static_cast<HGLRC>(hglrc));
  if (hdc != nullptr && hwnd != nullptr) ReleaseDC(hwnd_of(*this), static_cast<HDC>(hdc));
  if (hwnd != nullptr) DestroyWindow(hwnd_of(*this));
  hglrc = nullptr;
  hdc = nullptr;
  hwnd = nullptr;
  fullscreen = false;
}

// Gives an empty size for a released window or a failed query.
ClientSize client_size(const Window& window) {
  RECT rect = {};
  if (window.hwnd == nullptr || !GetClientRect(hwnd_of(window), &rect)) return {};
  return {rect.right - rect.left, rect.bottom - rect.top};
}

namespace native {

// Empties the thread's queue without waiting, so it can run once per frame. TranslateMessage comes
// before dispatch because it derives character messages from key messages. WM_QUIT belongs to no
// window and would reach no window procedure, so it is handled here.
void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      event_queue().push(EVENT_QUIT);
    } else {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace native

}  // namespace kolvark
