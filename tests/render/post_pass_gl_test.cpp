// The post pass on the real driver, fed a synthetic scene image: full fade is black, no fade is
// the scene itself under the vignette, the blur covers the same part of the frame at full and
// half resolution, and the blur chain is kept between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "post_fixture.hpp"
#include "support/test_random.hpp"

namespace kolvark {
namespace {

using test::Picture;

// The vignette factor at a pixel centre of a width x height output.
float vignette_at(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) - 0.5f;
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) - 0.5f;
  const float t = std::clamp((std::sqrt(u * u + v * v) - 0.45f) / (0.90f - 0.45f), 0.0f, 1.0f);
  return 1.0f - 0.35f * t * t * (3.0f - 2.0f * t);
}

std::array<std::uint8_t, 3> white(std::int32_t, std::int32_t) { return {255, 255, 255}; }

class PostPassGl : public test::PostPassFixture {};

TEST_F(PostPassGl, FullFadeIsBlackWhateverTheBlur) {
  struct Case {
    std::int32_t width, height;
  };
  // Blurred directly, through three halvings, through five, and at half resolution.
  const Case cases[] = {{80, 45}, {320, 180}, {1920, 1080}, {2800, 1575}};
  for (const Case& c : cases) {
    const RenderSize render = render_size_for_frame(c.width, c.height);
    set_scene(render.width, render.height, white);
    const Picture picture = post(c.width, c.height, 1.0f);
    EXPECT_LE(picture.brightest(), 8) << c.width << "x" << c.height;
  }
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

TEST_F(PostPassGl, NoFadeKeepsEveryPixelSharpUnderTheVignette) {
  constexpr std::int32_t W = 320, H = 180;
  // Independent random colours per pixel: any mixing of neighbours shows.
  std::vector<std::array<std::uint8_t, 3>> scene;
  test::TestRandom random(13);
  for (std::int32_t i = 0; i < W * H; ++i) {
    scene.push_back({static_cast<std::uint8_t>(random.next() & 255u),
                     static_cast<std::uint8_t>(random.next() & 255u),
                     static_cast<std::uint8_t>(random.next() & 255u)});
  }
  set_scene(W, H, [&](std::int32_t x, std::int32_t y) { return scene[y * W + x]; });
  const Picture picture = post(W, H, 0.0f);
  int off = 0;
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      const float v = vignette_at(x, y, W, H);
      for (int channel = 0; channel < 3; ++channel) {
        const float expected = static_cast<float>(scene[y * W + x][channel]) * v;
        if (std::abs(static_cast<float>(picture.at(x, y)[channel]) - expected) > 1.01f) ++off;
      }
    }
  }
  EXPECT_EQ(off, 0);

  // On a white scene the centre keeps full brightness and the corners lose about a fifth.
  set_scene(W, H, white);
  const Picture flat = post(W, H, 0.0f);
  EXPECT_EQ(flat.at(W / 2, H / 2)[0], 255);
  for (const auto& [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}}) {
    EXPECT_LT(flat.at(x, y)[0], 210) << x << "," << y;
    EXPECT_GT(flat.at(x, y)[0], 190) << x << "," << y;
  }
}

// Width in frame pixels over which a black-to-white edge at the middle of the scene rises from
// 10% to 90% along the middle row.
float edge_width(const Picture& picture) {
  const std::int32_t row = picture.height / 2;
  const float high = static_cast<float>(picture.at(picture.width * 3 / 4, row)[0]);
  std::int32_t low_end = -1, high_start = -1;
  for (std::int32_t x = 0; x < picture.width; ++x) {
    const float value = static_cast<float>(picture.at(x, row)[0]);
    if (value <= 0.1f * high) low_end = x;
    if (high_start < 0 && value >= 0.9f * high) high_start = x;
  }
  return static_cast<float>(high_start - low_end);
}

TEST_F(PostPassGl, BlurCoversTheSamePartOfTheFrameAtFullAndHalfResolution) {
  struct Case {
    std::int32_t full_width, full_height, half_width, half_height;
  };
  // 2560 is the widest frame drawn at full size, 2561 the narrowest at half size.
  const Case cases[] = {{1920, 1080, 3840, 2160}, {2560, 1440, 2561, 1440}};
  for (const Case& c : cases) {
    float widths[2] = {};
    const std::int32_t sizes[2][2] = {{c.full_width, c.full_height}, {c.half_width, c.half_height}};
    for (int i = 0; i < 2; ++i) {
      const RenderSize render = render_size_for_frame(sizes[i][0], sizes[i][1]);
      EXPECT_EQ(render.half_resolution, i == 1);
      set_scene(render.width, render.height, [&](std::int32_t x, std::int32_t) {
        const std::uint8_t value = x < render.width / 2 ? 0 : 255;
        return std::array<std::uint8_t, 3>{value, value, value};
      });
      const Picture picture = post(sizes[i][0], sizes[i][1], 0.5f);
      // The edge stays where it was and the picture is half faded.
      EXPECT_NEAR(picture.at(sizes[i][0] * 3 / 4, sizes[i][1] / 2)[0], 128, 3);
      widths[i] = edge_width(picture) / static_cast<float>(sizes[i][0]);
    }
    // The disc's radius is a twentieth of the frame width at fade 0.5: the edge spreads over
    // roughly one to two radii, the same share of the frame at either resolution.
    SCOPED_TRACE(c.full_width);
    EXPECT_GT(widths[0], 0.05f);
    EXPECT_LT(widths[0], 0.10f);
    EXPECT_NEAR(widths[1] / widths[0], 1.0f, 0.1f) << widths[0] << " " << widths[1];
  }
}

TEST_F(PostPassGl, HalvedCopiesAreKeptAndRemadeOnlyWhenTheirSizeChanges) {
  set_scene(1920, 1080, white);
  post(1920, 1080, 1.0f);
  ASSERT_EQ(renderer_.downsample_levels.size(), 5u);
  const std::int32_t expected[5][2] = {{960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}};
  std::vector<GLuint> textures;
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(renderer_.downsample_levels[k].width, expected[k][0]);
    EXPECT_EQ(renderer_.downsample_levels[k].height, expected[k][1]);
    textures.push_back(renderer_.downsample_levels[k].texture);
  }
  // A smaller radius uses one level and leaves the others as they are.
  post(1920, 1080, 0.05f);
  ASSERT_EQ(renderer_.downsample_levels.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(renderer_.downsample_levels[k].texture, textures[k]);
  // A new render size remakes the levels it uses.
  set_scene(960, 540, white);
  post(960, 540, 0.2f);
  EXPECT_EQ(renderer_.downsample_levels[0].width, 480);
  EXPECT_EQ(renderer_.downsample_levels[0].height, 270);
  EXPECT_EQ(renderer_.offscreen_target.width, 960);
  EXPECT_EQ(renderer_.offscreen_target.samples, 1);
  EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace kolvark
