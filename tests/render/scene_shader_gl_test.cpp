// The scene program: it builds with every uniform in place, and a lit, bump-mapped, shadowed
// quad drawn through it has the colour of the C++ evaluation of its formulas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kolvark_render_test_shaders_embedded.hpp"
#include "lighting_reference.hpp"
#include "platform/platform.hpp"
#include "render/render_target.hpp"
#include "render/shader_program.hpp"
#include "scene_reference.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using reference::V3;

constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_SHADER_STORAGE_BUFFER = 0x90D2;
constexpr GLenum GL_STATIC_DRAW = 0x88E4;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_UNSIGNED_INT = 0x1405;
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_TEXTURE0 = 0x84C0;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLint GL_NEAREST = 0x2600;
constexpr GLint GL_RGBA32F = 0x8814;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x0100;

// One vertex as the scene's vertex buffer holds it (60 bytes).
struct SceneVertex {
  std::uint32_t object;
  float position[3];
  float normal[3];
  float color[3];
  float tangent[3];
  float uv[2];
};
static_assert(sizeof(SceneVertex) == 60);

using Mat4 = std::array<float, 16>;  // column-major
constexpr Mat4 IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += a[static_cast<std::size_t>(k * 4 + r)] * b[static_cast<std::size_t>(c * 4 + k)];
      m[static_cast<std::size_t>(c * 4 + r)] = sum;
    }
  }
  return m;
}

// The two triangles of a quad spanned by edges a and b from corner o, of one object.
void add_quad(std::vector<SceneVertex>& out, std::uint32_t object, V3 o, V3 a, V3 b, V3 normal,
              V3 color, V3 tangent) {
  auto vertex = [&](float s, float t) {
    V3 p = o + a * s + b * t;
    return SceneVertex{object,
                       {p.x, p.y, p.z},
                       {normal.x, normal.y, normal.z},
                       {color.x, color.y, color.z},
                       {tangent.x, tangent.y, tangent.z},
                       {s, t}};
  };
  for (auto [s, t] :
       {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}}) {
    out.push_back(vertex(s, t));
  }
}

// Light frames as the contour records need them: direction toward the light and two axes.
struct LightFrame {
  V3 direction, u, v;
};
LightFrame frame_toward(V3 direction) {
  V3 d = reference::normalize(direction);
  V3 u = reference::normalize(reference::cross(V3{0, 0, 1}, d));
  return {d, u, reference::cross(d, u)};
}

class SceneShaderGl : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    GlContextTest::SetUpTestSuite();
    program_ = build_scene_program();
    const auto& gl = GL_FUNCTIONS.get();
    gl.glGenVertexArrays(1, &vao_);
    gl.glGenBuffers(1, &vertex_buffer_);
    gl.glGenBuffers(4, storage_);
    gl.glGenTextures(2, textures_);
  }
  static void TearDownTestSuite() {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glDeleteProgram(program_);
    gl.glDeleteVertexArrays(1, &vao_);
    gl.glDeleteBuffers(1, &vertex_buffer_);
    gl.glDeleteBuffers(4, storage_);
    gl.glDeleteTextures(2, textures_);
    GlContextTest::TearDownTestSuite();
  }
  void TearDown() override { target_.destroy(); }

  static GLint location(const char* name) {
    return GL_FUNCTIONS->glGetUniformLocation(program_, name);
  }

  static void upload_vertices(const std::vector<SceneVertex>& vertices) {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glBindVertexArray(vao_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SceneVertex)),
                    vertices.data(), GL_STATIC_DRAW);
    constexpr GLsizei stride = sizeof(SceneVertex);
    gl.glVertexAttribIPointer(0, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(0));
    const std::size_t offsets[] = {4, 16, 28, 40, 52};
    const GLint sizes[] = {3, 3, 3, 3, 2};
    for (GLuint i = 0; i < 5; ++i) {
      gl.glVertexAttribPointer(i + 1, sizes[i], GL_FLOAT, 0, stride,
                               reinterpret_cast<const void*>(offsets[i]));
    }
    for (GLuint i = 0; i < 6; ++i) gl.glEnableVertexAttribArray(i);
    gl.glBindVertexArray(0);
  }

  static void storage(int slot, GLuint binding, const void* data, std::size_t bytes) {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, storage_[slot]);
    gl.glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, storage_[slot]);
  }

  // One texel of each texture, sampled without filtering between levels.
  static void set_texels(V3 bump, const float diffuse[4]) {
    const auto& gl = GL_FUNCTIONS.get();
    const float bump_texel[4] = {bump.x, bump.y, bump.z, 0.0f};
    const float* texels[2] = {bump_texel, diffuse};
    for (int i = 0; i < 2; ++i) {
      gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      gl.glBindTexture(GL_TEXTURE_2D, textures_[i]);
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, texels[i]);
      gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    gl.glActiveTexture(GL_TEXTURE0);
  }

  // Sets every uniform and buffer of the program for these lights, models and shadows.
  static void set_scene(const std::vector<reference::SceneLight>& lights,
                        const std::vector<LightFrame>& frames, const std::vector<Mat4>& models,
                        const reference::ShadowInputs& shadows, const Mat4& camera,
                        V3 camera_position) {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glUseProgram(program_);
    gl.glUniformMatrix4fv(location("uCamera"), 1, 0, camera.data());
    gl.glUniform3f(location("uCameraPos"), camera_position.x, camera_position.y, camera_position.z);
    gl.glUniform1i(location("uBumpTexture"), 0);
    gl.glUniform1i(location("uDiffuseTexture"), 1);
    gl.glUniform1i(location("uLightCount"), static_cast<GLint>(lights.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
      auto set = [&](const char* name, V3 v) {
        std::string element = std::string(name) + "[" + std::to_string(i) + "]";
        gl.glUniform3f(location(element.c_str()), v.x, v.y, v.z);
      };
      set("uLightDirections", frames[i].direction);
      set("uLightU", frames[i].u);
      set("uLightV", frames[i].v);
      set("uLightColors", i < lights.size() ? lights[i].color : V3{0, 0, 0});
    }
    gl.glUniform1i(location("uContourFloatCount"), shadows.contour_float_count);
    gl.glUniform1i(location("uObjectCount"), shadows.object_count);
    storage(0, 0, models.data(), models.size() * sizeof(Mat4));
    // A buffer may not be empty; the float count keeps the padding unread.
    std::vector<float> contours = shadows.contour_data;
    contours.push_back(0.0f);
    storage(1, 1, contours.data(), contours.size() * 4);
    storage(2, 4, shadows.static_occlusion.data(), shadows.static_occlusion.size() * 4);
    storage(3, 5, shadows.live_occlusion.data(), shadows.live_occlusion.size() * 4);
  }

  // Draws the vertices into a fresh target of the size and returns its pixels, bottom row
  // first.
  std::vector<std::array<std::uint8_t, 4>> draw(std::size_t vertex_count, int width, int height,
                                                std::uint32_t samples) {
    const auto& gl = GL_FUNCTIONS.get();
    target_.ensure(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), samples);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glUseProgram(program_);
    gl.glBindVertexArray(vao_);
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
    gl.glBindVertexArray(0);
    gl.glDisable(GL_DEPTH_TEST);
    GLuint read_from = target_.framebuffer;
    if (samples > 1) {
      gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
      gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_.resolve_framebuffer);
      gl.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                           GL_LINEAR);
      read_from = target_.resolve_framebuffer;
    }
    std::vector<std::array<std::uint8_t, 4>> pixels(static_cast<std::size_t>(width) * height);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, read_from);
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    return pixels;
  }

  static inline GLuint program_ = 0, vao_ = 0, vertex_buffer_ = 0;
  static inline GLuint storage_[4] = {};
  static inline GLuint textures_[2] = {};
  RenderTarget target_;
};

TEST_F(SceneShaderGl, ProgramHasEveryUniformAndItsCameraLocation) {
  const char* names[] = {"uCamera",          "uCameraPos",       "uLightColors",
                         "uLightColors[63]", "uBumpTexture",     "uDiffuseTexture",
                         "uLightCount",      "uLightDirections", "uLightDirections[63]",
                         "uLightU",          "uLightV[63]",      "uContourFloatCount",
                         "uObjectCount"};
  for (const char* name : names) EXPECT_GE(location(name), 0) << name << " is missing";
  EXPECT_EQ(get_camera_uniform_location(program_), location("uCamera"));

  GLuint plain = build_program({"plain_vertex.glsl", test_shaders::plain_vertex_glsl},
                               {"plain_fragment.glsl", test_shaders::plain_fragment_glsl});
  EXPECT_LT(get_camera_uniform_location(plain), 0);
  GL_FUNCTIONS->glDeleteProgram(plain);
}

TEST_F(SceneShaderGl, QuadColourMatchesTheFormulas) {
  // A quad over the whole view in the plane z = 0.25 (the camera matrix is the identity),
  // facing +z; the centre pixel's colour is compared with the C++ evaluation.
  const V3 normal{0, 0, 1};
  const V3 color{0.9f, 0.8f, 0.6f};
  const V3 camera_position{0.3f, -0.2f, 2.0f};
  const std::vector<LightFrame> frames = {
      frame_toward({0.5f, 0.3f, 1.0f}), frame_toward({-0.6f, 0.2f, 0.8f}),
      frame_toward({0.1f, -0.7f, 0.6f}), frame_toward({0.2f, 0.1f, 1.0f})};
  const std::vector<LightFrame> below = {frame_toward({0.5f, 0.3f, -1.0f}),
                                         frame_toward({-0.6f, 0.2f, -0.3f})};
  const V3 colors[] = {
      {1.0f, 0.95f, 0.9f}, {0.5f, 0.6f, 0.9f}, {0.7f, 0.7f, 0.6f}, {0.4f, 0.4f, 0.4f}};
  const float grey[4] = {0.7f, 0.65f, 0.6f, 0.6f};
  const float matte[4] = {0.7f, 0.65f, 0.6f, 0.0f};
  const V3 tilted_bump = reference::normalize({0.35f, -0.25f, 0.9f});

  // The pixel whose centre lies at (1/32, 1/32) of the 32 x 32 view.
  const V3 P{1.0f / 32.0f, 1.0f / 32.0f, 0.25f};

  // Light 0 is blocked at P by a sphere 1 unit toward it; light 2 half blocked by a loop whose
  // edge passes through P.
  reference::ShadowInputs shadows;
  shadows.object_count = 1;
  for (const LightFrame& f : frames) {
    shadows.directions.push_back(f.direction);
    shadows.u_axes.push_back(f.u);
    shadows.v_axes.push_back(f.v);
  }
  {
    V3 centre = P + frames[0].direction * 1.0f;
    float u = reference::dot(centre, frames[0].u), v = reference::dot(centre, frames[0].v);
    float d = reference::dot(centre, frames[0].direction);
    shadows.contour_data = {1,        0,        d - 0.3f, d + 0.3f, u - 0.3f, v - 0.3f,
                            u + 0.3f, v + 0.3f, u,        v,        d,        0.3f};
    float pu = reference::dot(P, frames[2].u), pv = reference::dot(P, frames[2].v);
    float pd = reference::dot(P, frames[2].direction) + 2.0f;
    // Square to the left of P in light 2's frame, its right edge through P.
    shadows.contour_data.insert(shadows.contour_data.end(),
                                {4,  0,  pd,     pd, pu - 2, pv - 1, pu, pv + 1, pu - 2, pv - 1,
                                 pd, pu, pv - 1, pd, pu,     pv + 1, pd, pu - 2, pv + 1, pd});
    shadows.contour_float_count = static_cast<std::int32_t>(shadows.contour_data.size());
    shadows.static_occlusion = std::vector<std::uint32_t>(8, 0u);
    shadows.static_occlusion.insert(shadows.static_occlusion.end(), {0u, 12u});
    shadows.static_occlusion[0] = 8;  // light 0: the sphere
    shadows.static_occlusion[1] = 1;
    shadows.static_occlusion[4] = 9;  // light 2: the square
    shadows.static_occlusion[5] = 1;
    shadows.live_occlusion = std::vector<std::uint32_t>(8, 0u);
  }
  reference::ShadowEvaluator evaluator(shadows);

  struct Case {
    const char* what;
    int light_count;
    const std::vector<LightFrame>* frames;
    V3 tangent;
    V3 bump;
    const float* diffuse;
  };
  const Case cases[] = {
      {"no lights: ambient only", 0, &frames, {1, 0, 0}, tilted_bump, grey},
      {"one light, bumped", 1, &frames, {1, 0, 0}, tilted_bump, grey},
      {"four lights, two shadowed", 4, &frames, {1, 0.2f, 0.3f}, tilted_bump, grey},
      {"four lights, matte: no reflection", 4, &frames, {1, 0, 0}, tilted_bump, matte},
      {"tangent along the normal: bump unused", 4, &frames, {0, 0, 2}, tilted_bump, grey},
      {"zero tangent: bump unused", 4, &frames, {0, 0, 0}, tilted_bump, grey},
      {"empty bump texel", 4, &frames, {1, 0, 0}, {0, 0, 0}, grey},
      {"lights below the surface", 2, &below, {1, 0, 0}, {0, 0, 1}, grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SceneVertex> vertices;
    add_quad(vertices, 0, {-1, -1, 0.25f}, {2, 0, 0}, {0, 2, 0}, normal, color, c.tangent);
    upload_vertices(vertices);
    set_texels(c.bump, c.diffuse);
    std::vector<reference::SceneLight> lights;
    for (int i = 0; i < c.light_count; ++i) {
      const LightFrame& f = (*c.frames)[static_cast<std::size_t>(i)];
      float visibility = c.frames == &frames ? evaluator.light_visibility(0, i, P) : 1.0f;
      lights.push_back({f.direction, colors[i], visibility});
    }
    set_scene(lights, *c.frames, {IDENTITY}, shadows, IDENTITY, camera_position);
    std::vector<std::array<std::uint8_t, 4>> pixels = draw(vertices.size(), 32, 32, 1);
    const std::array<std::uint8_t, 4>& pixel = pixels[16 * 32 + 16];

    reference::SceneSurface surface{normal, c.tangent, P, color, c.bump, {}};
    std::copy(c.diffuse, c.diffuse + 4, surface.diffuse);
    V3 want = reference::scene_color(surface, camera_position, lights);
    const float got[3] = {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f};
    const float wanted[3] = {want.x, want.y, want.z};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], std::clamp(wanted[k], 0.0f, 1.0f), 1.5f / 255.0f) << "channel " << k;
    }
    EXPECT_EQ(pixel[3], 255);
  }
  // The shadows did their part: light 0 fully, light 2 half.
  EXPECT_EQ(evaluator.light_visibility(0, 0, P), 0.0f);
  EXPECT_NEAR(evaluator.light_visibility(0, 2, P), 0.5f, 1e-3f);
}

TEST_F(SceneShaderGl, ModelMatrixOfTheVertexObjectPlacesIt) {
  // Object 1's model moves the quad [-1, 0] x [-1, 1] right by 1: only the right half is drawn.
  std::vector<SceneVertex> vertices;
  add_quad(vertices, 1, {-1, -1, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {1, 1, 1}, {1, 0, 0});
  upload_vertices(vertices);
  const float white[4] = {1, 1, 1, 0};
  set_texels({0, 0, 1}, white);
  Mat4 shifted = IDENTITY;
  shifted[12] = 1.0f;
  reference::ShadowInputs none;
  none.object_count = 2;
  none.contour_data = {0};
  none.contour_float_count = 0;
  none.static_occlusion = std::vector<std::uint32_t>(16, 0u);
  none.live_occlusion = none.static_occlusion;
  set_scene({}, {frame_toward({0, 0, 1})}, {IDENTITY, shifted}, none, IDENTITY, {0, 0, 3});
  std::vector<std::array<std::uint8_t, 4>> pixels = draw(vertices.size(), 16, 16, 1);
  EXPECT_EQ(pixels[8 * 16 + 3][3], 0) << "left half drawn";
  EXPECT_EQ(pixels[8 * 16 + 12][3], 255) << "right half empty";
}

// With KOLVARK_TEST_PICTURES set to a folder, renders a floating plate over a ground with four
// shadowing lights in perspective and writes it as scene.ppm.
TEST_F(SceneShaderGl, PictureOfAPlateOverTheGround) {
  const char* folder = std::getenv("KOLVARK_TEST_PICTURES");
  if (folder == nullptr) GTEST_SKIP() << "KOLVARK_TEST_PICTURES is not set";
  const std::vector<LightFrame> frames = {
      frame_toward({0.5f, 0.3f, 1.0f}), frame_toward({-0.6f, 0.2f, 0.8f}),
      frame_toward({0.1f, -0.7f, 0.6f}), frame_toward({0.2f, 0.1f, 1.0f})};
  std::vector<reference::SceneLight> lights;
  const V3 colors[] = {
      {1.2f, 1.1f, 1.0f}, {0.7f, 0.8f, 1.1f}, {1.0f, 0.9f, 0.7f}, {0.8f, 0.8f, 0.8f}};
  for (int i = 0; i < 4; ++i)
    lights.push_back({frames[static_cast<std::size_t>(i)].direction, colors[i]});

  std::vector<SceneVertex> vertices;
  add_quad(vertices, 0, {-6, -6, 0}, {12, 0, 0}, {0, 12, 0}, {0, 0, 1}, {0.8f, 0.8f, 0.75f},
           {1, 0, 0});
  const V3 plate[4] = {{-1, -1, 1.5f}, {1, -1, 1.5f}, {1, 1, 1.5f}, {-1, 1, 1.5f}};
  add_quad(vertices, 1, plate[0], {2, 0, 0}, {0, 2, 0}, {0, 0, 1}, {0.9f, 0.3f, 0.2f}, {1, 0, 0});
  upload_vertices(vertices);
  const float diffuse[4] = {1, 1, 1, 0.4f};
  set_texels({0, 0, 1}, diffuse);

  // The plate's outline from each light shadows the ground (object 0).
  reference::ShadowInputs shadows;
  shadows.object_count = 2;
  shadows.static_occlusion = std::vector<std::uint32_t>(16, 0u);
  for (std::size_t l = 0; l < 4; ++l) {
    auto offset = static_cast<std::uint32_t>(shadows.contour_data.size());
    std::vector<V3> loop;
    for (const V3& corner : plate) {
      loop.push_back({reference::dot(corner, frames[l].u), reference::dot(corner, frames[l].v),
                      reference::dot(corner, frames[l].direction)});
    }
    float area = 0.0f;
    for (std::size_t i = 0; i < 4; ++i)
      area += loop[i].x * loop[(i + 1) % 4].y - loop[(i + 1) % 4].x * loop[i].y;
    if (area < 0.0f) loop = {loop.rbegin(), loop.rend()};
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    float dmin = 1e30f, dmax = -1e30f;
    for (const V3& c : loop) {
      box[0] = std::min(box[0], c.x);
      box[1] = std::min(box[1], c.y);
      box[2] = std::max(box[2], c.x);
      box[3] = std::max(box[3], c.y);
      dmin = std::min(dmin, c.z);
      dmax = std::max(dmax, c.z);
    }
    shadows.contour_data.insert(shadows.contour_data.end(),
                                {4, 1, dmin, dmax, box[0], box[1], box[2], box[3]});
    for (const V3& c : loop)
      shadows.contour_data.insert(shadows.contour_data.end(), {c.x, c.y, c.z});
    shadows.static_occlusion[2 * (l * 2)] =
        static_cast<std::uint32_t>(shadows.static_occlusion.size());
    shadows.static_occlusion[2 * (l * 2) + 1] = 1;
    shadows.static_occlusion.push_back(offset);
  }
  shadows.contour_float_count = static_cast<std::int32_t>(shadows.contour_data.size());
  shadows.live_occlusion = std::vector<std::uint32_t>(16, 0u);

  // Perspective camera at (7, -9, 6) looking at the origin, z up.
  const V3 eye{7, -9, 6};
  V3 forward = reference::normalize(V3{0, 0, 0.5f} - eye);
  V3 right = reference::normalize(reference::cross(forward, {0, 0, 1}));
  V3 up = reference::cross(right, forward);
  Mat4 view = {right.x,
               up.x,
               -forward.x,
               0,
               right.y,
               up.y,
               -forward.y,
               0,
               right.z,
               up.z,
               -forward.z,
               0,
               -reference::dot(right, eye),
               -reference::dot(up, eye),
               reference::dot(forward, eye),
               1};
  const float aspect = 4.0f / 3.0f, f = 1.0f / std::tan(0.45f), near = 0.1f, far = 100.0f;
  Mat4 projection = {f / aspect,
                     0,
                     0,
                     0,
                     0,
                     f,
                     0,
                     0,
                     0,
                     0,
                     (far + near) / (near - far),
                     -1,
                     0,
                     0,
                     2 * far * near / (near - far),
                     0};
  set_scene(lights, frames, {IDENTITY, IDENTITY}, shadows, multiply(projection, view), eye);

  constexpr int W = 480, H = 360;
  std::vector<std::array<std::uint8_t, 4>> pixels = draw(vertices.size(), W, H, MSAA_SAMPLES);
  std::string path = std::string(folder) + "/scene.ppm";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fprintf(file, "P6\n%d %d\n255\n", W, H);
  for (int y = H - 1; y >= 0; --y) {
    for (int x = 0; x < W; ++x)
      std::fwrite(pixels[static_cast<std::size_t>(y * W + x)].data(), 1, 3, file);
  }
  std::fclose(file);
}

}  // namespace
}  // namespace kolvark
