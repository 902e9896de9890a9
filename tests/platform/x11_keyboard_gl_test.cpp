// Real key presses through the X server's test extension, read back as event
// words. All cases run in one test so that only one process moves the
// keyboard focus at a time.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

struct KeyAction {
  unsigned long keysym;
  bool press;
};

std::vector<WindowEvent> drain(Display* display, std::size_t expected) {
  std::vector<WindowEvent> words;
  // Key events travel through the server asynchronously; wait until the
  // expected number arrived (bounded), then take whatever else is queued.
  for (int i = 0; i < 1000 && words.size() < expected; ++i) {
    XSync(display, False);
    for (WindowEvent w = poll_event(); w != EVENT_NONE; w = poll_event()) words.push_back(w);
    if (words.size() < expected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (WindowEvent w = poll_event(); w != EVENT_NONE; w = poll_event()) words.push_back(w);
  return words;
}

TEST(X11Keyboard, KeyPressesThroughTheServerArriveAsWords) {
  WindowResult result = Window::create(true);
  ASSERT_TRUE(std::holds_alternative<Window>(result)) << std::get<std::string>(result);
  Window window = std::get<Window>(result);
  Display* tester = XOpenDisplay(nullptr);
  ASSERT_NE(tester, nullptr);
  int event_base, error_base, major, minor;
  ASSERT_TRUE(XTestQueryExtension(tester, &event_base, &error_base, &major, &minor));
  XSetInputFocus(tester, window.xid, RevertToPointerRoot, CurrentTime);
  XSync(tester, False);
  drain(tester, 0);

  struct Case {
    const char* name;
    std::vector<KeyAction> actions;
    std::vector<WindowEvent> words;
  };
  const Case cases[] = {
      {"Escape tap", {{XK_Escape, true}, {XK_Escape, false}}, {0x00000001, 0x00000000}},
      {"Alt+Enter carries Alt, Alt itself makes nothing",
       {{XK_Alt_L, true}, {XK_Return, true}, {XK_Return, false}, {XK_Alt_L, false}},
       {0x01010001, 0x01010000}},
      {"both Ctrl keys share one code",
       {{XK_Control_L, true}, {XK_Control_L, false}, {XK_Control_R, true}, {XK_Control_R, false}},
       {0x10000001, 0x10000000, 0x10000001, 0x10000000}},
      {"keypad Home acts as Home", {{XK_KP_Home, true}, {XK_KP_Home, false}}, {0x12000001, 0x12000000}},
      {"unmapped keys are swallowed",
       {{XK_q, true},
        {XK_q, false},
        {XK_F10, true},
        {XK_F10, false},
        {XK_Alt_L, true},
        {XK_F4, true},
        {XK_F4, false},
        {XK_Alt_L, false}},
       {}},
      {"Shift does not change the letter",
       {{XK_Shift_L, true}, {XK_w, true}, {XK_w, false}, {XK_Shift_L, false}},
       {0x06000001, 0x06000000}},
  };
  for (const Case& c : cases) {
    for (const KeyAction& action : c.actions) {
      KeyCode code = XKeysymToKeycode(tester, action.keysym);
      ASSERT_NE(code, 0) << c.name << ": keysym 0x" << std::hex << action.keysym << " has no key";
      XTestFakeKeyEvent(tester, code, action.press ? True : False, CurrentTime);
    }
    XSync(tester, False);
    EXPECT_EQ(drain(tester, c.words.size()), c.words) << c.name;
  }
  // A held key: the server's own auto-repeat gives repeated downs and no
  // release until the key is let go.
  KeyCode f7 = XKeysymToKeycode(tester, XK_F7);
  XTestFakeKeyEvent(tester, f7, True, CurrentTime);
  XSync(tester, False);
  std::vector<WindowEvent> held = drain(tester, 3);
  XTestFakeKeyEvent(tester, f7, False, CurrentTime);
  XSync(tester, False);
  std::vector<WindowEvent> released = drain(tester, 1);
  held.insert(held.end(), released.begin(), released.end());
  ASSERT_GE(held.size(), 4u);
  EXPECT_EQ(held.front(), 0x1C000001u);
  for (std::size_t i = 1; i + 1 < held.size(); ++i) EXPECT_EQ(held[i], 0x1C000101u) << i;
  EXPECT_EQ(held.back(), 0x1C000000u);

  // Nothing waits behind the last case, and Alt+F4 did not close the window.
  EXPECT_EQ(poll_event(), EVENT_NONE);
  EXPECT_EQ(client_size(window), (ClientSize{1920, 1080}));

  XCloseDisplay(tester);
  window.release();
}

}  // namespace
}  // namespace kolvark
