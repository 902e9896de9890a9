// Context creation refused by the driver. Mesa is told to offer nothing
// above OpenGL 4.2, so the X server answers the 4.3 core request with an
// error; it must come back as the message, not end the process. Its own
// file: the override must be set before the driver first loads.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

TEST(WindowFailureGl, RefusedCoreContextBecomesTheMessage) {
  setenv("MESA_GL_VERSION_OVERRIDE", "4.2", 1);
  // NOTE: keeps an X server started without -noreset from resetting (and
  // refusing connections) between the two attempts.
  Display* keeper = XOpenDisplay(nullptr);
  ASSERT_NE(keeper, nullptr);
  const std::string prefix = "OpenGL 4.3 core context could not be created (is a 4.3 driver available?): ";
  for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is left half made
    WindowResult result = Window::create(true);
    if (auto* window = std::get_if<Window>(&result)) {
      window->release();
      XCloseDisplay(keeper);
      GTEST_SKIP() << "the OpenGL driver ignores MESA_GL_VERSION_OVERRIDE";
    }
    const std::string& message = std::get<std::string>(result);
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_NE(message.find(" (os error "), std::string::npos) << message;
    EXPECT_EQ(message.back(), ')') << message;
  }
  EXPECT_EQ(poll_event(), EVENT_NONE);
  XCloseDisplay(keeper);
}

}  // namespace
}  // namespace kolvark
