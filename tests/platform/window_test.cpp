/*
 * Checks two window calls without a usable X display: creation with DISPLAY unset, empty or naming
 * an unreachable display must return one exact message, and the size of a default-made window must
 * read as zero by zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

TEST(WindowCreate, WithoutDisplayReturnsOneMessage) {
  struct Case {
    const char* display;  // null: unset
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "X display could not be opened: DISPLAY is not set"},
      {"", "X display could not be opened: DISPLAY is not set"},
      {":9731", "X display could not be opened: DISPLAY=:9731"},
  };
  for (const Case& c : cases) {
    if (c.display == nullptr) {
      unsetenv("DISPLAY");
    } else {
      // The final 1 overwrites the value left by the case before.
      setenv("DISPLAY", c.display, 1);
    }
    WindowResult result = Window::create(true);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.message);
  }
}

TEST(ClientSize, OfAWindowThatIsNotThereIsZero) { EXPECT_EQ(client_size(Window{}), (ClientSize{0, 0})); }

}  // namespace
}  // namespace kolvark
