// The application window on X11: creation with its GLX context, fullscreen
// switching, release, and the translation of X events into event words.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bitset>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/native.hpp"
#include "platform/platform.hpp"
#include "platform/window_placement.hpp"
#include "platform/x11/x11_glx.hpp"
#include "platform/x11/x11_keys.hpp"

namespace kolvark {

namespace {

// Where poll_event reads X events from: the connection of the window
// created last, while it lives.
struct EventSource {
  Display* display = nullptr;
  ::Window window = 0;
  Atom wm_protocols = 0;
  Atom wm_delete_window = 0;
  bool detectable_repeat = false;
  std::bitset<256> keys_down;  // by X keycode; a press of a held key is a repeat
};
EventSource source;

Display* display_of(const Window& window) { return static_cast<Display*>(window.display); }

bool has_window_manager(Display* display, ::Window root) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  int status =
      XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
  bool present = status == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return present;
}

void set_identity(Display* display, ::Window window) {
  // Instance and class name alike: window managers and tools match on either.
  std::string class_name = WINDOW_CLASS_NAME;
  XClassHint class_hint;
  class_hint.res_name = class_name.data();
  class_hint.res_class = class_name.data();
  XSetClassHint(display, window, &class_hint);

  XStoreName(display, window, WINDOW_TITLE);
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  std::string title = WINDOW_TITLE;
  XChangeProperty(display, window, net_wm_name, utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

// Waits, a bounded time, until `done` holds; window managers act
// asynchronously and may never answer.
template <typename Predicate>
void wait_for(Predicate done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool is_viewable(Display* display, ::Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

void send_fullscreen_state(Display* display, ::Window window, bool on) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1;  // request from a normal application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
}

// Releases what creation made so far, in reverse order.
struct Partial {
  Display* display = nullptr;
  Colormap colormap = 0;
  ::Window window = 0;
  void* context = nullptr;

  void release() {
    if (context != nullptr) {
      x11::make_no_context_current(display);
      x11::destroy_context(display, context);
    }
    if (window != 0) XDestroyWindow(display, window);
    if (colormap != 0) XFreeColormap(display, colormap);
    XCloseDisplay(display);
  }
};

// The message when the display cannot be opened.
std::string display_failure() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "X display could not be opened: DISPLAY is not set";
  return "X display could not be opened: DISPLAY=" + std::string(name);
}

// Where the window goes: centred on the screen where it fits, else at the
// screen's edge.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
};

Placement centred_placement(Display* display, int screen) {
  Placement p;
  p.width = WINDOW_CLIENT_WIDTH;
  p.height = WINDOW_CLIENT_HEIGHT;
  p.x = centred_origin(DisplayWidth(display, screen), p.width, 0);
  p.y = centred_origin(DisplayHeight(display, screen), p.height, 0);
  return p;
}

// Creates the colormap and the unmapped window for the chosen visual, which
// is freed here; on failure `made` keeps what exists for its release.
PlatformStatus create_x_window(Partial& made, ::Window root, const x11::FramebufferChoice& choice,
                               const Placement& p) {
  Display* display = made.display;
  x11::ErrorTrap trap(display);
  made.colormap = XCreateColormap(display, root, choice.visual->visual, AllocNone);
  XSetWindowAttributes attributes = {};
  attributes.colormap = made.colormap;
  attributes.background_pixmap = None;  // nothing is ever erased
  attributes.border_pixel = 0;
  attributes.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  made.window = XCreateWindow(display, root, p.x, p.y, static_cast<unsigned>(p.width),
                              static_cast<unsigned>(p.height), 0, choice.visual->depth, InputOutput,
                              choice.visual->visual, CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask,
                              &attributes);
  XFree(choice.visual);
  if (int error = trap.sync()) return "X11 window creation failed: " + x11::error_text(display, error);
  return std::nullopt;
}

// Names the window, asks for the close message and hints the placement.
// Returns the WM_PROTOCOLS and WM_DELETE_WINDOW atoms.
std::pair<Atom, Atom> set_window_manager_hints(Display* display, ::Window xid, const Placement& p) {
  set_identity(display, xid);
  Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, xid, &wm_delete_window, 1);
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PPosition | PSize;
    hints->x = p.x;
    hints->y = p.y;
    hints->width = p.width;
    hints->height = p.height;
    XSetWMNormalHints(display, xid, hints);
    XFree(hints);
  }
  return {wm_protocols, wm_delete_window};
}

// Creates the core context and makes it current on the window; on failure
// `made` keeps what exists for its release.
PlatformStatus attach_context(Partial& made, int screen, void* config) {
  auto context = x11::create_core_context(made.display, screen, config);
  if (auto* message = std::get_if<std::string>(&context)) return *message;
  made.context = std::get<void*>(context);
  if (!x11::make_current(made.display, made.window, made.context))
    return std::string("OpenGL 4.3 context could not be made current");
  return std::nullopt;
}

}  // namespace

WindowResult Window::create(bool visible) {
  Partial made;
  made.display = XOpenDisplay(nullptr);
  if (made.display == nullptr) return display_failure();
  Display* display = made.display;
  int screen = DefaultScreen(display);
  ::Window root = RootWindow(display, screen);

  auto framebuffer = x11::choose_framebuffer(display, screen);
  if (auto* message = std::get_if<std::string>(&framebuffer)) {
    made.release();
    return *message;
  }
  const x11::FramebufferChoice choice = std::get<x11::FramebufferChoice>(framebuffer);
  const Placement placement = centred_placement(display, screen);
  if (PlatformStatus failure = create_x_window(made, root, choice, placement)) {
    made.release();
    return *failure;
  }
  ::Window xid = made.window;
  const auto [wm_protocols, wm_delete_window] = set_window_manager_hints(display, xid, placement);
  if (PlatformStatus failure = attach_context(made, screen, choice.config)) {
    made.release();
    return *failure;
  }

  if (visible) {
    x11::enable_vertical_sync(display, screen, xid);
    XMapWindow(display, xid);
    XSync(display, False);
    wait_for([&] { return is_viewable(display, xid); });
  }

  // A held key must arrive as repeated presses, not as release/press pairs.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);

  source = EventSource{};
  source.display = display;
  source.window = xid;
  source.wm_protocols = wm_protocols;
  source.wm_delete_window = wm_delete_window;
  source.detectable_repeat = detectable != False;

  Window window;
  window.display = display;
  window.xid = xid;
  window.colormap = made.colormap;
  window.context = made.context;
  window.window_manager = has_window_manager(display, root);
  return window;
}

PlatformStatus Window::set_fullscreen(bool on) {
  if (on == fullscreen) return std::nullopt;
  Display* d = display_of(*this);
  if (d == nullptr) return std::string("monitor information could not be obtained");
  ::Window w = xid;
  int target_width = 0, target_height = 0;
  if (on) {
    XWindowAttributes attributes;
    x11::ErrorTrap trap(d);
    int x = 0, y = 0;
    ::Window child = 0;
    bool read = XGetWindowAttributes(d, w, &attributes) &&
                XTranslateCoordinates(d, w, attributes.root, 0, 0, &x, &y, &child);
    if (trap.sync() != 0 || !read || attributes.screen == nullptr)
      return std::string("monitor information could not be obtained");
    saved_rect = WindowRect{x, y, x + attributes.width, y + attributes.height};
    target_width = WidthOfScreen(attributes.screen);
    target_height = HeightOfScreen(attributes.screen);
    if (window_manager) {
      send_fullscreen_state(d, w, true);
    } else {
      // Without a window manager nothing decorates the window: covering the
      // screen is all that borderless fullscreen takes.
      XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(target_width), static_cast<unsigned>(target_height));
      XRaiseWindow(d, w);
    }
  } else {
    target_width = saved_rect.right - saved_rect.left;
    target_height = saved_rect.bottom - saved_rect.top;
    if (window_manager) {
      send_fullscreen_state(d, w, false);
    } else {
      XMoveResizeWindow(d, w, saved_rect.left, saved_rect.top, static_cast<unsigned>(target_width),
                        static_cast<unsigned>(target_height));
    }
  }
  XSync(d, False);
  if (window_manager) {
    wait_for([&] {
      ClientSize size = client_size(*this);
      return size.width == target_width && size.height == target_height;
    });
  }
  fullscreen = on;
  return std::nullopt;
}

void Window::swap_buffers() { x11::swap_buffers(display_of(*this), xid); }

void Window::release() {
  Display* d = display_of(*this);
  if (d == nullptr) return;
  Partial made{d, static_cast<Colormap>(colormap), static_cast<::Window>(xid), context};
  made.release();
  if (source.display == d) source = EventSource{};
  display = nullptr;
  xid = 0;
  colormap = 0;
  context = nullptr;
  fullscreen = false;
}

ClientSize client_size(const Window& window) {
  Display* d = display_of(window);
  if (d == nullptr || window.xid == 0) return {};
  x11::ErrorTrap trap(d);
  XWindowAttributes attributes;
  bool read = XGetWindowAttributes(d, static_cast<::Window>(window.xid), &attributes);
  if (trap.sync() != 0 || !read) return {};
  return {attributes.width, attributes.height};
}

namespace {

// With no detectable auto-repeat, the server reports a held key as a release
// immediately followed by a press with the same time stamp.
bool is_repeat_release(Display* display, const XKeyEvent& release) {
  if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(display, &next);
  return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
}

void translate_key(XKeyEvent& event, bool press) {
  unsigned keycode = event.keycode & 0xFFu;
  bool already_down = source.keys_down.test(keycode);
  if (press) {
    source.keys_down.set(keycode);
  } else {
    if (!source.detectable_repeat && is_repeat_release(source.display, event)) return;
    source.keys_down.reset(keycode);
  }
  KeySym keysym = XLookupKeysym(&event, 0);
  bool alt = (event.state & Mod1Mask) != 0;
  if (auto word = x11::key_event_word(keysym, alt, already_down, press)) event_queue().push(*word);
}

}  // namespace

namespace native {

void pump_messages() {
  Display* display = source.display;
  if (display == nullptr) return;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.xany.window != source.window) continue;
    switch (event.type) {
      case KeyPress: translate_key(event.xkey, true); break;
      case KeyRelease: translate_key(event.xkey, false); break;
      case FocusOut: source.keys_down.reset(); break;  // releases go elsewhere now
      case ClientMessage:
        if (event.xclient.message_type == source.wm_protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == source.wm_delete_window)
          event_queue().push(EVENT_QUIT);
        break;
      default: break;
    }
  }
}

}  // namespace native

}  // namespace kolvark
