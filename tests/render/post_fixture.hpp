// A renderer with only the post pass set up, fed a small synthetic scene image in place of the
// resolved scene target, and its output read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "gl_readback.hpp"
#include "render/gl_enums.hpp"
#include "render/post_pass.hpp"
#include "render/renderer.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark::test {

// RGB pixels, top row first.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgb;

  const std::uint8_t* at(std::int32_t x, std::int32_t y) const {
    return &rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x))];
  }
  std::uint8_t brightest() const {
    std::uint8_t most = 0;
    for (std::uint8_t value : rgb) most = std::max(most, value);
    return most;
  }
};

// A scene colour (r, g, b in 0-255) for pixel x, y of a render-size image, y from the top.
using SceneShader = std::function<std::array<std::uint8_t, 3>(std::int32_t x, std::int32_t y)>;

class PostPassFixture : public GlContextTest {
 protected:
  static void SetUpTestSuite() {
    GlContextTest::SetUpTestSuite();
    ensure_post_programs(renderer_);
  }
  static void TearDownTestSuite() {
    drop_scene();
    release_post_pass(renderer_);
    renderer_.offscreen_target.destroy();
    GlContextTest::TearDownTestSuite();
  }

  // Makes the "resolved scene" a render_width x render_height texture painted by `shader`.
  static void set_scene(std::int32_t render_width, std::int32_t render_height, const SceneShader& shader) {
    using namespace gl_enums;
    drop_scene();
    std::vector<std::uint8_t> texels(4 * static_cast<std::size_t>(render_width) *
                                     static_cast<std::size_t>(render_height));
    for (std::int32_t y = 0; y < render_height; ++y) {
      for (std::int32_t x = 0; x < render_width; ++x) {
        const auto colour = shader(x, y);
        // Texture rows run bottom-up.
        std::uint8_t* texel = &texels[4 * (static_cast<std::size_t>(render_height - 1 - y) * render_width + x)];
        texel[0] = colour[0];
        texel[1] = colour[1];
        texel[2] = colour[2];
        texel[3] = 255;
      }
    }
    const auto& gl = GL_FUNCTIONS.get();
    RenderTarget& scene = renderer_.main_target;
    gl.glGenTextures(1, &scene.color_texture);
    gl.glBindTexture(GL_TEXTURE_2D, scene.color_texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA8), render_width, render_height, 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, texels.data());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_BORDER));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_BORDER));
    const float border[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gl.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    scene.width = render_width;
    scene.height = render_height;
  }

  // Runs the post pass into the off-screen target at the frame size and reads it back.
  static Picture post(std::int32_t frame_width, std::int32_t frame_height, float fade) {
    const RenderSize render = render_size_for_frame(frame_width, frame_height);
    EXPECT_EQ(render.width, renderer_.main_target.width);
    EXPECT_EQ(render.height, renderer_.main_target.height);
    run_post_pass(renderer_, fade, frame_width, frame_height, render, true);
    return read_output(frame_width, frame_height);
  }

  // The off-screen target's pixels, top row first.
  static Picture read_output(std::int32_t width, std::int32_t height) {
    using namespace gl_enums;
    const std::vector<std::uint8_t> rgba =
        read_texture_level<std::uint8_t>(renderer_.offscreen_target.color_texture, 0, width, height, GL_RGBA,
                                         GL_UNSIGNED_BYTE, 4);
    Picture picture{width, height, {}};
    picture.rgb.reserve(3 * rgba.size() / 4);
    for (std::int32_t y = height - 1; y >= 0; --y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t* texel = &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
        picture.rgb.insert(picture.rgb.end(), texel, texel + 3);
      }
    }
    return picture;
  }

  static void drop_scene() {
    GL_FUNCTIONS->glDeleteTextures(1, &renderer_.main_target.color_texture);
    renderer_.main_target.color_texture = 0;
  }

  static inline Renderer renderer_;
};

}  // namespace kolvark::test
