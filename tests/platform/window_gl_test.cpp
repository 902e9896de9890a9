// The window and its context on a real X server (Xvfb with Mesa's llvmpipe
// in CI).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

Display* display_of(const Window& window) { return static_cast<Display*>(window.display); }

// Reports a failed creation and returns a default Window. ASSERT macros can't be used in a
// function that returns a value, so each caller must itself stop on a null display before using
// the window.
Window create_or_fail(bool visible) {
  WindowResult result = Window::create(visible);
  if (auto* message = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << "window creation failed: " << *message;
    return Window{};
  }
  return std::get<Window>(result);
}

// Returns an empty string when the property is missing or has another type, since count is then 0.
std::string utf8_property(Display* display, ::Window window, const char* name) {
  Atom property = XInternAtom(display, name, False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length 1024 counts 32-bit units, so up to 4096 bytes are read.
  XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data);
  std::string text = data != nullptr ? std::string(reinterpret_cast<char*>(data), count) : "";
  if (data != nullptr) XFree(data);
  return text;
}

int map_state(const Window& window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_of(window), window.xid, &attributes);
  return attributes.map_state;
}

TEST(WindowGl, VisibleWindowCarriesClassTitleAndA43CoreContext) {
  Window window = create_or_fail(true);
  ASSERT_NE(window.display, nullptr);
  Display* display = display_of(window);

  // Xlib allocates both strings of the hint, and both must go back through XFree once compared.
  XClassHint class_hint;
  ASSERT_TRUE(XGetClassHint(display, window.xid, &class_hint));
  EXPECT_STREQ(class_hint.res_class, "kolvark_window");
  XFree(class_hint.res_name);
  XFree(class_hint.res_class);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(display, window.xid, &name));
  EXPECT_STREQ(name, "kolvark - two spinning cubes");
  XFree(name);
  // XFetchName reads the older WM_NAME property, while current window managers prefer this one, so
  // the title has to be in both.
  EXPECT_EQ(utf8_property(display, window.xid, "_NET_WM_NAME"), "kolvark - two spinning cubes");
  EXPECT_EQ(map_state(window), IsViewable);
  EXPECT_FALSE(window.fullscreen);
  EXPECT_EQ(window.saved_rect, WindowRect{});
  EXPECT_EQ(client_size(window), (ClientSize{1920, 1080}));

  load_gl_functions();
  ASSERT_TRUE(GL_FUNCTIONS.published());
  // Kept so that the second load below can be shown to leave the published table where it is.
  const GlFunctions* table = &GL_FUNCTIONS.get();
  auto slots = reinterpret_cast<void* const*>(table);
  for (std::size_t i = 0; i < GL_FUNCTION_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << GL_FUNCTION_NAMES[i];
  load_gl_functions();  // a second call changes nothing
  EXPECT_EQ(&GL_FUNCTIONS.get(), table);

  std::string version = gl_get_string(GL_FUNCTIONS->glGetString, GL_VERSION);
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2) << version;
  EXPECT_TRUE(major > 4 || (major == 4 && minor >= 3)) << version;
  EXPECT_FALSE(gl_get_string(GL_FUNCTIONS->glGetString, GL_RENDERER).empty());

  // glGetIntegerv is not in the table; the profile check looks it up itself.
  using GetIntegerv = void (*)(GLenum, GLint*);
  auto get_integer = reinterpret_cast<GetIntegerv>(gl_get_proc_address("glGetIntegerv"));
  ASSERT_NE(get_integer, nullptr);
  GLint profile = 0;
  get_integer(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, GL_CONTEXT_CORE_PROFILE_BIT);

  // The context draws: clear the back buffer, present it, read a pixel.
  GL_FUNCTIONS->glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  GL_FUNCTIONS->glClear(0x00004000);  // colour buffer
  // Starts as zeros, so the 255 expected in red can only come from the read.
  unsigned char pixel[4] = {};
  // Read before the swap, because the back buffer's contents are undefined after it.
  GL_FUNCTIONS->glReadPixels(10, 10, 1, 1, 0x1908, 0x1401, pixel);  // RGBA, unsigned byte
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  window.swap_buffers();
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);

  window.release();
  EXPECT_EQ(window.display, nullptr);
  EXPECT_EQ(client_size(window), (ClientSize{0, 0}));
}

TEST(WindowGl, FullscreenCoversTheScreenAndRestoresTheWindow) {
  Window window = create_or_fail(true);
  ASSERT_NE(window.display, nullptr);
  Display* display = display_of(window);
  int screen_width = DisplayWidth(display, DefaultScreen(display));
  int screen_height = DisplayHeight(display, DefaultScreen(display));

  // Start from a window smaller than the screen so that every switch shows.
  XMoveResizeWindow(display, window.xid, 40, 30, 800, 600);
  // Waits until the server has handled the resize; otherwise the size query could still see the
  // old size.
  XSync(display, False);
  ASSERT_EQ(client_size(window), (ClientSize{800, 600}));

  EXPECT_EQ(window.set_fullscreen(false), std::nullopt);  // already windowed: nothing saved
  EXPECT_EQ(window.saved_rect, WindowRect{});

  // The second round shows that a restored window can be saved and switched again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(window.set_fullscreen(true), std::nullopt);
    EXPECT_TRUE(window.fullscreen);
    EXPECT_EQ(client_size(window), (ClientSize{screen_width, screen_height}));
    // The saved rectangle holds edges, not a size: 40 + 800 = 840 and 30 + 600 = 630.
    EXPECT_EQ(window.saved_rect, (WindowRect{40, 30, 840, 630}));

    // Saving again here would replace the windowed rectangle with the screen's, and the way back
    // would be lost.
    EXPECT_EQ(window.set_fullscreen(true), std::nullopt);  // already fullscreen: no change
    EXPECT_EQ(window.saved_rect, (WindowRect{40, 30, 840, 630}));

    EXPECT_EQ(window.set_fullscreen(false), std::nullopt);
    EXPECT_FALSE(window.fullscreen);
    EXPECT_EQ(client_size(window), (ClientSize{800, 600}));
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window.xid, &attributes);
    // X reports the position relative to the parent, so 40 and 30 hold as long as no window
    // manager puts the window inside a frame.
    EXPECT_EQ(attributes.x, 40);
    EXPECT_EQ(attributes.y, 30);
  }
  window.release();
}

TEST(WindowGl, CaptureWindowIsNeverShownButRenders) {
  Window window = create_or_fail(false);
  ASSERT_NE(window.display, nullptr);
  EXPECT_EQ(map_state(window), IsUnmapped);
  EXPECT_FALSE(window.fullscreen);
  EXPECT_EQ(client_size(window), (ClientSize{1920, 1080}));
  // Changes nothing if an earlier test has loaded the table, but is needed when this test runs
  // alone.
  load_gl_functions();
  std::string version = gl_get_string(GL_FUNCTIONS->glGetString, GL_VERSION);
  // Relies on the driver naming the profile in its version string, as Mesa does.
  EXPECT_NE(version.find("Core Profile"), std::string::npos) << version;
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
  window.release();
}

TEST(WindowGl, AWindowCanBeCreatedAgainAfterRelease) {
  // NOTE: an X server started without -noreset resets when its last client
  // leaves and refuses connections meanwhile; a connection of our own keeps
  // it from resetting between the two windows.
  Display* keeper = XOpenDisplay(nullptr);
  ASSERT_NE(keeper, nullptr);
  for (int i = 0; i < 2; ++i) {
    // The first window is visible and the second hidden, so both kinds of creation are covered.
    Window window = create_or_fail(i == 0);
    ASSERT_NE(window.display, nullptr);
    window.release();
  }
  XCloseDisplay(keeper);
}

TEST(WindowGl, CloseRequestBecomesTheQuitWord) {
  Window window = create_or_fail(true);
  ASSERT_NE(window.display, nullptr);
  // Discards the events caused by showing the window, so the first word read later belongs to the
  // close request.
  while (poll_event() != EVENT_NONE) {
  }
  // What a window manager sends when the close button is pressed.
  Display* other = XOpenDisplay(nullptr);
  // The request comes over a second connection, as it would from a window manager, which is a
  // separate client.
  ASSERT_NE(other, nullptr);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.xid;
  event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // Format 32 data is passed as longs in Xlib, whatever the width of a long.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever events it has selected.
  XSendEvent(other, window.xid, False, NoEventMask, &event);
  XSync(other, False);
  XCloseDisplay(other);

  WindowEvent word = EVENT_NONE;
  // Delivery takes time, so this polls at most 2000 times and stops at the first word. The False
  // given to XSync matters: True would discard queued events, the close request among them.
  for (int i = 0; i < 2000 && word == EVENT_NONE; ++i) {
    XSync(display_of(window), False);
    word = poll_event();
  }
  EXPECT_EQ(word, EVENT_QUIT);
  // One request must give exactly one quit word.
  EXPECT_EQ(poll_event(), EVENT_NONE);
  // The window survives the request.
  EXPECT_EQ(client_size(window), (ClientSize{1920, 1080}));
  window.release();
}

}  // namespace
}  // namespace kolvark
