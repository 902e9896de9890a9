// Whole frames of small scenes, read back and compared: the same frame
// twice, shadows against the same frame with the occlusion lists emptied,
// a moving body's shadow, a joint sphere's shadow, the GPU's lists against
// the CPU evaluation, frames without a tick, and a new scene program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gl_readback.hpp"
#include "levels/scene.hpp"
#include "physics/joint.hpp"
#include "platform/platform.hpp"
#include "render/frame_passes.hpp"
#include "render/gl_enums.hpp"
#include "render/renderer.hpp"
#include "render/shader_program.hpp"
#include "runtime/profiler.hpp"
#include "support/gl_context_fixture.hpp"
#include "tests/physics/placed_bodies.hpp"
#include "tests/render/live_lists_reference.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

constexpr FrameSize SIZE{640, 360};
constexpr Vec3 EYE{0.0f, -16.0f, 13.0f};
constexpr Vec3 TARGET{0.0f, -1.0f, 0.0f};

Vec3 normalized(Vec3 v) { return v / std::sqrt(length_squared(v)); }

// A right-handed view matrix from the eye toward the target, z up.
Matrix4 look_at(Vec3 eye, Vec3 target) {
  const Vec3 f = normalized(target - eye);
  const Vec3 s = normalized(cross(f, Vec3{0.0f, 0.0f, 1.0f}));
  const Vec3 u = cross(s, f);
  return {s.x, u.x, -f.x, 0.0f, s.y,          u.y,          -f.y,        0.0f,
          s.z, u.z, -f.z, 0.0f, -dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f};
}

// The slab (body 0, static, top at z = 0) and the given bodies above it.
PartScene scene_over_slab(std::vector<RigidBody> bodies) {
  bodies.insert(bodies.begin(), test::floor_slab());
  PartScene scene;
  scene.world = World(std::move(bodies), {}, {});
  return scene;
}

// Where the centre of an object at `centre` casts its shadow on the slab's top.
Vec3 shadow_on_slab(Vec3 centre, Vec3 light) { return centre - light * (centre.z / light.z); }

// A frame's pixels, RGBA rows bottom-up.
struct Image {
  std::vector<std::uint8_t> rgba;

  // Brightness (r + g + b) at the pixel showing world point p.
  int brightness(Vec3 p) const {
    const Matrix4 camera =
        multiply(projection_matrix(static_cast<float>(SIZE.width) / SIZE.height), look_at(EYE, TARGET));
    float clip[4];
    for (std::size_t r = 0; r < 4; ++r) {
      clip[r] = camera[r] * p.x + camera[4 + r] * p.y + camera[8 + r] * p.z + camera[12 + r];
    }
    const int x = static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * SIZE.width);
    const int y = static_cast<int>((clip[1] / clip[3] * 0.5f + 0.5f) * SIZE.height);
    EXPECT_TRUE(x >= 0 && x < SIZE.width && y >= 0 && y < SIZE.height) << "point off screen";
    const std::size_t at = 4 * (static_cast<std::size_t>(std::clamp(y, 0, SIZE.height - 1)) * SIZE.width +
                                static_cast<std::size_t>(std::clamp(x, 0, SIZE.width - 1)));
    return rgba[at] + rgba[at + 1] + rgba[at + 2];
  }
};

class FrameGl : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    test::GlContextTest::SetUpTestSuite();
    const GlFunctions& gl = GL_FUNCTIONS.get();
    gl.glClearColor(0.055f, 0.06f, 0.08f, 1.0f);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LESS);
    scene_program_ = build_scene_program();
    renderer_ = new Renderer(Renderer::create());
  }
  static void TearDownTestSuite() {
    renderer_->release_gl();
    GL_FUNCTIONS->glDeleteProgram(scene_program_);
    drop_renderer(*renderer_);
    delete renderer_;
    test::GlContextTest::TearDownTestSuite();
  }

  static Image render(const PartScene& scene, GLuint program = scene_program_) {
    Renderer& renderer = *renderer_;
    const std::optional<std::string> error =
        renderer.render_frame(window_, program, get_camera_uniform_location(program), look_at(EYE, TARGET), EYE,
                              0.0f, 0.0f, scene, std::nullopt, 0, 0, SIZE, false);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(GL_FUNCTIONS->glGetError(), GL_NO_ERROR);
    return {test::read_texture_level<std::uint8_t>(renderer.offscreen_target.color_texture, 0, SIZE.width,
                                                   SIZE.height, GL_RGBA, GL_UNSIGNED_BYTE, 4)};
  }

  // Uploads the scene and draws it, so that every list is built, then
  // empties on the GPU the occlusion lists of every light but `keep` (of
  // every light when it is LIGHT_COUNT) and draws the frame again: a frame
  // without a tick rebuilds nothing, so it draws with what is left.
  static Image render_with_lists_of(const PartScene& scene, std::size_t keep) {
    Renderer& renderer = *renderer_;
    renderer.upload_scene(scene.world);
    render(scene);
    const std::size_t objects = renderer.object_count;
    for (const GLuint buffer : {renderer.static_occlusion_buffer, renderer.live_occlusion_buffer}) {
      std::vector<std::uint32_t> headers(2 * LIGHT_COUNT * objects);
      const auto bytes = static_cast<GLsizeiptr>(4 * headers.size());
      GL_FUNCTIONS->glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
      GL_FUNCTIONS->glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, bytes, headers.data());
      for (std::size_t l = 0; l < LIGHT_COUNT; ++l) {
        if (l == keep) continue;
        std::fill_n(headers.begin() + static_cast<std::ptrdiff_t>(2 * l * objects), 2 * objects, 0u);
      }
      GL_FUNCTIONS->glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, bytes, headers.data());
    }
    return render(scene);
  }
  static Image render_without_shadows(const PartScene& scene) { return render_with_lists_of(scene, LIGHT_COUNT); }
  static Image render_with_shadows_of(const PartScene& scene, std::size_t light) {
    return render_with_lists_of(scene, light);
  }

  static Vec3 light(std::size_t i) { return renderer_->light_directions[i]; }

  static inline GLuint scene_program_ = 0;
  static inline Renderer* renderer_ = nullptr;
};

TEST_F(FrameGl, TheSameFrameTwiceHasTheSamePixels) {
  PartScene scene;
  LEVEL_BUILDERS[1](scene, viewpoint_look_at(EYE, TARGET));
  renderer_->upload_scene(scene.world);
  const Image first = render(scene);
  renderer_->update_transforms(scene.world);
  const Image second = render(scene);
  EXPECT_EQ(first.rgba, second.rgba);
}

// A box over the slab darkens the slab where each light's shadow of it
// falls, light by light, and nowhere once the lists are empty: a resting
// box through the static lists, a moving one through the live lists.
TEST_F(FrameGl, EachLightsShadowDarkensTheSlab) {
  const Vec3 centre{0.0f, 0.0f, 1.5f};
  for (const bool is_static : {true, false}) {
    PartScene scene = scene_over_slab({test::placed_box({1.0f, 1.0f, 1.0f}, centre, is_static)});
    ASSERT_EQ(scene.world.dynamic_set.size(), is_static ? 0u : 1u);
    renderer_->upload_scene(scene.world);
    const Image unshadowed = render_without_shadows(scene);
    for (std::size_t l = 0; l < LIGHT_COUNT; ++l) {
      const Image shadowed = render_with_shadows_of(scene, l);
      for (std::size_t other = 0; other < LIGHT_COUNT; ++other) {
        const Vec3 s = shadow_on_slab(centre, light(other));
        ASSERT_LT(std::max(std::fabs(s.x), std::fabs(s.y)), 9.0f) << "light " << other;
        if (other == l) {
          EXPECT_LT(shadowed.brightness(s), unshadowed.brightness(s) * 0.98)
              << "light " << l << (is_static ? " static" : " moving");
        } else {
          EXPECT_EQ(shadowed.brightness(s), unshadowed.brightness(s))
              << "light " << l << " at " << other << (is_static ? " static" : " moving");
        }
      }
    }
  }
}

// Across a shadow's side edge the slab goes from lit to dark over a band
// that widens with the occluder's height above the slab.
TEST_F(FrameGl, ThePenumbraWidensWithHeight) {
  for (const std::size_t l : {1u, 2u}) {
    const Vec3 d = light(l);
    ASSERT_GT(d.z, 0.7f);
    const Vec3 across = normalized(Vec3{-d.y, d.x, 0.0f});
    std::array<float, 2> penumbra{};
    for (const std::size_t k : {0u, 1u}) {
      const Vec3 centre{0.0f, 0.0f, k == 0 ? 1.0f : 4.0f};
      PartScene scene = scene_over_slab({test::placed_box({1.0f, 1.0f, 1.0f}, centre)});
      renderer_->upload_scene(scene.world);
      const Image unshadowed = render_without_shadows(scene);
      const Image shadowed = render_with_shadows_of(scene, l);
      const Vec3 s = shadow_on_slab(centre, d);
      const auto darkness = [&](float t) {
        const Vec3 p = s + across * t;
        return 1.0f - static_cast<float>(shadowed.brightness(p)) / static_cast<float>(unshadowed.brightness(p));
      };
      const float core = darkness(0.0f);

      ASSERT_GT(core, 0.1f) << "light " << l << " height " << centre.z;
      constexpr float STEP = 0.005f;
      for (float t = -2.5f; t <= 2.5f; t += STEP) {
        const float relative = darkness(t) / core;
        if (relative > 0.1f && relative < 0.9f) penumbra[k] += STEP;
      }
    }
    EXPECT_GT(penumbra[1], penumbra[0] * 1.5f) << "light " << l;
  }
}

TEST_F(FrameGl, AMovedBodyTakesItsShadowAlong) {
  const Vec3 before{-1.5f, 0.0f, 1.5f};
  const Vec3 after{2.0f, 0.5f, 1.5f};
  PartScene scene = scene_over_slab({test::placed_box({1.0f, 1.0f, 1.0f}, before)});
  renderer_->upload_scene(scene.world);
  const Image first = render(scene);
  scene.world.bodies[1].position = after;
  renderer_->update_transforms(scene.world);
  const Image second = render(scene);
  const Vec3 d = light(2);
  const Vec3 old_shadow = shadow_on_slab(before, d);
  const Vec3 new_shadow = shadow_on_slab(after, d);
  EXPECT_LT(first.brightness(old_shadow), second.brightness(old_shadow) * 0.95);
  EXPECT_LT(second.brightness(new_shadow), first.brightness(new_shadow) * 0.95);
}

TEST_F(FrameGl, AJointSphereCastsAShadow) {
  const Vec3 anchor{0.0f, 0.0f, 1.5f};
  PartScene scene = scene_over_slab({test::placed_box({0.5f, 0.5f, 0.5f}, {8.0f, 8.0f, 0.25f})});
  scene.world.joints.push_back(make_ball_joint(scene.world.bodies, 1, 0, anchor));
  scene.world.joints.back().display_radius = 0.6f;
  renderer_->upload_scene(scene.world);
  const Image shadowed = render(scene);
  const Image unshadowed = render_without_shadows(scene);
  for (const std::size_t l : {1u, 2u}) {
    const Vec3 s = shadow_on_slab(anchor, light(l));
    EXPECT_LT(shadowed.brightness(s), unshadowed.brightness(s) * 0.95) << "light " << l;
  }
}

// What the frame leaves in the occlusion buffers of a scene with resting and
// moving bodies and joint spheres (two of them coinciding) is what the CPU
// evaluation of the same lists holds: the static lists word for word, the
// live headers word for word and every live run with the same entries.
TEST_F(FrameGl, TheGpuListsAreTheCpuEvaluations) {
  PartScene scene = scene_over_slab({
      test::placed_box({1.0f, 1.0f, 3.0f}, {3.0f, 0.0f, 1.5f}, true),
      test::placed_box({2.0f, 2.0f, 1.0f}, {-4.0f, 3.0f, 0.5f}, true),
      test::placed_box({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 2.0f}),
      test::placed_box({1.0f, 0.5f, 1.0f}, {0.5f, 0.3f, 4.0f}),
      test::placed_box({0.6f, 0.6f, 0.6f}, {-3.5f, 3.0f, 3.0f}),
  });
  World& world = scene.world;
  const auto joint = [&](std::uint64_t a, std::uint64_t b, Vec3 point, float radius) {
    world.joints.push_back(make_ball_joint(world.bodies, a, b, point));
    world.joints.back().display_radius = radius;
  };
  joint(3, 4, {0.2f, 0.1f, 3.0f}, 0.3f);
  joint(4, 3, {0.2f, 0.1f, 3.0f}, 0.3f);
  joint(2, 5, {-3.5f, 3.0f, 2.0f}, 0.2f);
  renderer_->upload_scene(world);
  render(scene);

  ShadowState state;
  state.upload_shadows(world);
  state.refresh_shadows(world, make_light_frames());
  const auto read = [](GLuint buffer, std::size_t words) {
    std::vector<std::uint32_t> out(words);
    GL_FUNCTIONS->glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    GL_FUNCTIONS->glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(4 * words), out.data());
    return out;
  };
  EXPECT_EQ(read(renderer_->static_occlusion_buffer, state.static_occlusion.size()), state.static_occlusion);
  const std::vector<std::uint32_t> expected = test::fill_live_lists(state);
  const std::vector<std::uint32_t> live = read(renderer_->live_occlusion_buffer, expected.size());
  ASSERT_EQ(live.size(), expected.size());
  const std::size_t slots = LIGHT_COUNT * state.object_count;
  std::size_t live_entries = 0;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    ASSERT_EQ(live[2 * slot], expected[2 * slot]) << "slot " << slot;
    ASSERT_EQ(live[2 * slot + 1], expected[2 * slot + 1]) << "slot " << slot;
    const auto run = [&](const std::vector<std::uint32_t>& lists) {
      std::vector<std::uint32_t> entries(lists.begin() + lists[2 * slot],
                                         lists.begin() + lists[2 * slot] + lists[2 * slot + 1]);
      std::sort(entries.begin(), entries.end());
      return entries;
    };
    EXPECT_EQ(run(live), run(expected)) << "slot " << slot;
    live_entries += expected[2 * slot + 1];
  }
  EXPECT_GT(live_entries, 10u);
}

// Shadow data are rebuilt only in frames after a tick (or an upload).
TEST_F(FrameGl, FramesWithoutATickRebuildNothing) {
  PartScene scene = scene_over_slab({test::placed_box({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.5f})});
  scene.world.joints.push_back(make_ball_joint(scene.world.bodies, 1, 0, {0.0f, 0.0f, 2.5f}));
  scene.world.joints.back().display_radius = 0.3f;
  renderer_->upload_scene(scene.world);
  start_profiling();
  const auto counter = [](Counter c) { return BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(c)].load(); };
  const auto totals = [&] {
    return std::array{counter(Counter::DynamicContourFloats), counter(Counter::OcclusionLivePairs),
                      counter(Counter::OcclusionBoxes), counter(Counter::OcclusionGridQueries)};
  };
  render(scene);
  const auto after_upload = totals();
  for (const std::uint64_t total : after_upload) EXPECT_GT(total, 0u);
  render(scene);
  render(scene);
  EXPECT_EQ(totals(), after_upload);
  renderer_->update_transforms(scene.world);
  render(scene);
  const auto after_tick = totals();
  for (std::size_t i = 0; i < after_tick.size(); ++i) EXPECT_GT(after_tick[i], after_upload[i]) << i;
}

// A world without bodies shows the sky alone, lit by the lights' discs; a
// frame of zero width or height draws nothing at all.
TEST_F(FrameGl, AnEmptyWorldShowsTheSkyAndAnEmptyFrameNothing) {
  PartScene scene;
  renderer_->upload_scene(scene.world);
  const Image sky = render(scene);
  const auto [darkest, brightest] = std::minmax_element(sky.rgba.begin(), sky.rgba.end());
  EXPECT_LT(*darkest, *brightest);

  const GLuint drawn = renderer_->offscreen_target.color_texture;
  for (const FrameSize empty : {FrameSize{0, 1080}, FrameSize{1920, 0}, FrameSize{-5, 10}}) {
    EXPECT_FALSE(renderer_
                     ->render_frame(window_, scene_program_, get_camera_uniform_location(scene_program_),
                                    look_at(EYE, TARGET), EYE, 0.0f, 0.0f, scene,
                                    std::string("/nonexistent/x.ppm"), 0, 0, empty, false)
                     .has_value());
  }
  EXPECT_EQ(renderer_->offscreen_target.color_texture, drawn);
  EXPECT_EQ(render(scene).rgba, sky.rgba);
}

// Frames wider than 2560 pixels draw their 3-D passes at half size; the
// final image keeps the frame's size.
TEST_F(FrameGl, OnlyFramesWiderThan2560RenderAtHalfSize) {
  PartScene scene = scene_over_slab({test::placed_box({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.5f})});
  renderer_->upload_scene(scene.world);
  struct Case {
    FrameSize frame;
    FrameSize rendered;
  };
  for (const Case& c : {Case{{2560, 90}, {2560, 90}}, Case{{2561, 91}, {1280, 45}}, Case{{2561, 1}, {1280, 1}}}) {
    const std::optional<std::string> error =
        renderer_->render_frame(window_, scene_program_, get_camera_uniform_location(scene_program_),
                                look_at(EYE, TARGET), EYE, 0.0f, 0.0f, scene, std::nullopt, 0, 0, c.frame, false);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ((FrameSize{renderer_->main_target.width, renderer_->main_target.height}), c.rendered)
        << c.frame.width << " x " << c.frame.height;
    EXPECT_EQ((FrameSize{renderer_->offscreen_target.width, renderer_->offscreen_target.height}), c.frame);
  }
}

// A scene program built apart has its uniforms elsewhere; the frame looks
// them up again and draws the same picture with it.
TEST_F(FrameGl, ANewSceneProgramIsLookedUpAgain) {
  const std::string vertex = std::string(shaders::scene_vertex_glsl);
  const std::size_t body = vertex.find("void main() {");
  ASSERT_NE(body, std::string::npos);
  // An array pinned at location 0 makes the driver place the others past it.
  std::string shifted =
      vertex.substr(0, body) + "layout(location = 0) uniform vec4 uShift[64];\n" + vertex.substr(body);
  shifted.replace(shifted.rfind('}'), 1, "  gl_Position += uShift[gl_VertexID % 64] * 1e-30;\n}");
  const GLuint other =
      build_program({"shifted scene vertex", shifted},
                    {"render/shaders/scene_fragment.glsl", insert_lighting_header(shaders::scene_fragment_glsl)});
  const GlFunctions& gl = GL_FUNCTIONS.get();
  const bool moved =
      gl.glGetUniformLocation(other, "uLightCount") != gl.glGetUniformLocation(scene_program_, "uLightCount") ||
      gl.glGetUniformLocation(other, "uCameraPos") != gl.glGetUniformLocation(scene_program_, "uCameraPos");
  ASSERT_TRUE(moved) << "the driver kept every location; the test cannot tell a stale cache";

  PartScene scene = scene_over_slab({test::placed_box({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.5f})});
  renderer_->upload_scene(scene.world);
  const Image with_first = render(scene);
  const Image with_other = render(scene, other);
  EXPECT_EQ(renderer_->scene_uniform_program, other);
  EXPECT_EQ(with_other.rgba, with_first.rgba);
  render(scene);
  EXPECT_EQ(renderer_->scene_uniform_program, scene_program_);
  gl.glDeleteProgram(other);
}

}  // namespace
}  // namespace kolvark
