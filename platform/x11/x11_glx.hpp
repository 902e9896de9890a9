// GLX side of the X11 backend: framebuffer configuration, the 4.3 core
// context, swapping, and X error trapping. Internal to platform/x11/; GLX
// handles travel as void* so that callers need no OpenGL header.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <variant>

namespace kolvark::x11 {

// Catches the X errors of the requests made while it lives instead of letting
// Xlib's default handler end the process. Not nestable; main thread only.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to process every request so far and returns the
  // first error code caught, 0 for none.
  int sync();

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

// The system's text for an X error code, then " (os error N)".
std::string error_text(Display* display, int code);

// A framebuffer configuration with RGB 8-8-8, depth 24, stencil 8 and double
// buffering, and the visual that windows for it must use.
struct FramebufferChoice {
  void* config = nullptr;         // GLXFBConfig
  XVisualInfo* visual = nullptr;  // free with XFree
};
// Fails with "OpenGL pixel format could not be chosen: ..." or "... set: ...".
std::variant<FramebufferChoice, std::string> choose_framebuffer(Display* display, int screen);

// Creates the 4.3 core profile context for the configuration; the message on
// failure is the one that creation reports to the run.
std::variant<void*, std::string> create_core_context(Display* display, int screen, void* config);

bool make_current(Display* display, ::Window window, void* context);
void make_no_context_current(Display* display);
void destroy_context(Display* display, void* context);
// Turns on vertical sync through whichever swap-control extension exists;
// none is not an error.
void enable_vertical_sync(Display* display, int screen, ::Window window);
void swap_buffers(Display* display, ::Window window);

}  // namespace kolvark::x11
