// The frame's render size and the blur plan: which frames render at half resolution, how many
// halvings a radius needs and what radius is left for the disc.
#include <gtest/gtest.h>

#include "render/post_pass.hpp"

namespace kolvark {
namespace {

// Pure arithmetic checks on tables of sizes and fades, with no GL context. A frame's size picks
// its render size, plan_blur turns frame width and fade into a number of halvings and a leftover
// radius, and downsample_extent gives the size of each halved copy. Halving rounds down, so 2561
// wide becomes 1280.
TEST(RenderSize, FramesWiderThan2560RenderAtHalfWidthAndHeight) {
  struct Case {
    std::int32_t width, height;
    RenderSize expected;
  };
  const Case cases[] = {
      {1920, 1080, {1920, 1080, false}},
      {2560, 1440, {2560, 1440, false}},
      {2561, 1440, {1280, 720, true}},
      {3840, 2160, {1920, 1080, true}},
      {2561, 1, {1280, 1, true}},  // never below 1 x 1
      {1, 1, {1, 1, false}},
  };
  for (const Case& c : cases) {
    const RenderSize size = render_size_for_frame(c.width, c.height);
    EXPECT_EQ(size.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.expected.height) << c.width << "x" << c.height;
    EXPECT_EQ(size.half_resolution, c.expected.half_resolution) << c.width << "x" << c.height;
  }
}

TEST(BlurPlan, LargeRadiiAreHalvedIntoTheDiscRange) {
  struct Case {
    const char* what;
    std::int32_t frame_width;
    bool half;
    float fade;
    BlurPlan expected;
  };
  // The radius in render pixels is a tenth of the render width times the fade, halved while it is
  // above 8. At 1920 and full fade, 192 takes five halvings: 96, 48, 24, 12, 6. A 3840 frame at
  // half resolution also starts from 192.
  const Case cases[] = {
      {"no fade, no blur", 1920, false, 0.0f, {0.0f, 0, 0.0f}},
      {"full fade at 1920", 1920, false, 1.0f, {1.0f, 5, 6.0f}},
      {"full fade at 3840, half resolution", 3840, true, 1.0f, {1.0f, 5, 6.0f}},
      {"radius exactly 8 is blurred directly", 80, false, 1.0f, {1.0f, 0, 8.0f}},
      {"radius 9.6 takes one halving", 1920, false, 0.05f, {0.05f, 1, 4.8f}},
      {"fade above 1 counts as 1", 1920, false, 3.0f, {1.0f, 5, 6.0f}},
      {"negative fade counts as 0", 1920, false, -1.0f, {0.0f, 0, 0.0f}},
  };
  for (const Case& c : cases) {
    const BlurPlan plan = plan_blur(c.frame_width, c.half, c.fade);
    EXPECT_EQ(plan.fade, c.expected.fade) << c.what;
    EXPECT_EQ(plan.levels, c.expected.levels) << c.what;
    EXPECT_FLOAT_EQ(plan.radius, c.expected.radius) << c.what;
  }
  // Whatever the width, what is left for the disc stays within 8 pixels.
  for (std::int32_t width = 1; width < 70000; width = width * 3 + 1) {
    const BlurPlan plan = plan_blur(width, false, 1.0f);
    EXPECT_LE(plan.radius, DOWNSAMPLE_THRESHOLD) << width;
    // The last halving starts from a radius above 8, so what remains must be above 4.
    if (plan.levels > 0) {
      EXPECT_GT(plan.radius, 4.0f) << width;
    }
  }
}

// Level 0 is already halved once, so level 4 divides by 32: 1080 gives 33.75, kept as 33, and 3
// would give 0 but is held at 1.
TEST(BlurPlan, HalvedCopiesShrinkToOnePixelAtLeast) {
  EXPECT_EQ(downsample_extent(1920, 0), 960);
  EXPECT_EQ(downsample_extent(1920, 4), 60);
  EXPECT_EQ(downsample_extent(1080, 4), 33);
  EXPECT_EQ(downsample_extent(3, 4), 1);
}

}  // namespace
}  // namespace kolvark
