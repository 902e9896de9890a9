// The platform's font baked for a GL test without its lines on the test's
// output.
#pragma once

#include <gtest/gtest.h>

#include "render/font_atlas.hpp"

namespace kolvark::test {

// Bakes the font into a texture of the current context; what the bake
// prints to standard output and standard error is captured and dropped.
inline Font make_quiet_font() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Font font = make_font();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return font;
}

}  // namespace kolvark::test
