// A test fixture whose suite shares one hidden window with a current OpenGL
// 4.3 core context and loaded entry points.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/platform.hpp"

namespace kolvark::test {

class GlContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WindowResult result = Window::create(false);
    ASSERT_TRUE(std::holds_alternative<Window>(result)) << std::get<std::string>(result);
    window_ = std::get<Window>(result);
    load_gl_functions();
  }
  static void TearDownTestSuite() { window_.release(); }

  static inline Window window_;
};

}  // namespace kolvark::test
