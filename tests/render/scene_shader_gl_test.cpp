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
#include "render/gl_enums.hpp"
#include "render/render_target.hpp"
#include "render/shader_program.hpp"
#include "scene_reference.hpp"
#include "shadow_fixture.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;
using reference::LightFrame;
using reference::V3;
using test::frame_toward;

// One vertex as the scene's vertex buffer holds it (60 bytes).
struct SceneVertex {
  // Index into the model matrices, so it must reach the shader as an integer.
  std::uint32_t object;
  float position[3];
  float normal[3];
  float color[3];
  float tangent[3];
  float uv[2];
};
// One 4-byte index and 14 floats make 60 bytes. upload_vertices writes the field offsets by hand,
// so padding or a new field would break them.
static_assert(sizeof(SceneVertex) == 60);

using Mat4 = std::array<float, 16>;  // column-major
constexpr Mat4 IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Returns a * b, which applies b first and then a. Element (row r, column c) is at c * 4 + r, so
// the x translation, m[12], is a[0] * b[12] + a[4] * b[13] + a[8] * b[14] + a[12] * b[15].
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
void add_quad(std::vector<SceneVertex>& out, std::uint32_t object, V3 o, V3 a, V3 b, V3 normal, V3 color,
              V3 tangent) {
  // The corner's place along the two edges also serves as its texture coordinate.
  auto vertex = [&](float s, float t) {
    V3 p = o + a * s + b * t;
    return SceneVertex{object,
                       {p.x, p.y, p.z},
                       {normal.x, normal.y, normal.z},
                       {color.x, color.y, color.z},
                       {tangent.x, tangent.y, tangent.z},
                       {s, t}};
  };
  // Six vertices, with the two corners on the diagonal written twice, because draw uses
  // glDrawArrays without an index buffer. The winding is counter-clockwise seen from the side a x
  // b points to.
  for (auto [s, t] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}}) {
    out.push_back(vertex(s, t));
  }
}

// The program, vertex array, buffers and textures are shared by the whole suite, while the render
// target and shadow buffers belong to one test. A test fills the inputs with upload_vertices,
// set_texels and set_scene in turn, then calls draw, which uses whatever they left bound.
class SceneShaderGl : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    // The base class goes first, since every GL call below needs its context; teardown runs in the
    // opposite order for the same reason.
    GlContextTest::SetUpTestSuite();
    program_ = build_scene_program();
    const auto& gl = GL_FUNCTIONS.get();
    gl.glGenVertexArrays(1, &vao_);
    gl.glGenBuffers(1, &vertex_buffer_);
    gl.glGenBuffers(1, &models_buffer_);
    gl.glGenTextures(2, textures_);
  }
  static void TearDownTestSuite() {
    const auto& gl = GL_FUNCTIONS.get();
    gl.glDeleteProgram(program_);
    gl.glDeleteVertexArrays(1, &vao_);
    gl.glDeleteBuffers(1, &vertex_buffer_);
    gl.glDeleteBuffers(1, &models_buffer_);
    gl.glDeleteTextures(2, textures_);
    GlContextTest::TearDownTestSuite();
  }
  // Runs after each test, while the suite's context still exists to delete these objects in.
  void TearDown() override {
    target_.destroy();
    shadow_buffers_.release();
  }

  // Returns -1 for an unknown name, and glUniform calls ignore -1 silently. The first test below
  // therefore checks the names on their own.
  static GLint location(const char* name) { return GL_FUNCTIONS->glGetUniformLocation(program_, name); }

  static void upload_vertices(const std::vector<SceneVertex>& vertices) {
    const auto& gl = GL_FUNCTIONS.get();
    // The vertex array is bound first because it records the attribute pointers and enables that
    // follow; each pointer also captures the buffer bound at that moment.
    gl.glBindVertexArray(vao_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SceneVertex)),
                    vertices.data(), GL_STATIC_DRAW);
    constexpr GLsizei stride = sizeof(SceneVertex);
    // The integer form of the call keeps the object index an integer; the plain form would convert
    // it to float.
    gl.glVertexAttribIPointer(0, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(0));
    // Byte offsets of position, normal, color, tangent and uv: 4 bytes of index, then 12 for each
    // three-float field, so uv starts at 52 and ends at 60.
    const std::size_t offsets[] = {4, 16, 28, 40, 52};
    const GLint sizes[] = {3, 3, 3, 3, 2};
    for (GLuint i = 0; i < 5; ++i) {
      gl.glVertexAttribPointer(i + 1, sizes[i], GL_FLOAT, 0, stride, reinterpret_cast<const void*>(offsets[i]));
    }
    // Six enables against five pointers in the loop above, as attribute 0 is the object index.
    for (GLuint i = 0; i < 6; ++i) gl.glEnableVertexAttribArray(i);
    gl.glBindVertexArray(0);
  }

  // One texel of each texture, sampled without filtering between levels.
  static void set_texels(V3 bump, const float diffuse[4]) {
    const auto& gl = GL_FUNCTIONS.get();
    // Padded to four floats because the RGBA upload reads four per texel.
    const float bump_texel[4] = {bump.x, bump.y, bump.z, 0.0f};
    const float* texels[2] = {bump_texel, diffuse};
    for (int i = 0; i < 2; ++i) {
      // Texture i goes to unit i, and the bindings stay in place for draw. set_scene points the
      // bump sampler at unit 0 and the diffuse one at unit 1.
      gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      gl.glBindTexture(GL_TEXTURE_2D, textures_[i]);
      // Float texels keep the negative components of a tilted bump normal, which an unsigned 8-bit
      // format would clamp to zero.
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, texels[i]);
      // The default minifying filter expects mipmaps. With level 0 alone the texture would be
      // incomplete and not return this texel.
      gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    gl.glActiveTexture(GL_TEXTURE0);
  }

  // Sets every uniform and buffer of the program for these lights (the first of the shadow
  // inputs' frames), models and shadows.
  void set_scene(const std::vector<reference::SceneLight>& lights, const std::vector<Mat4>& models,
                 const reference::ShadowInputs& shadows, const Mat4& camera, V3 camera_position) {
    using test::storage_buffer;
    const auto& gl = GL_FUNCTIONS.get();
    // The colour test calls this once per case, so the previous case's buffers are released before
    // their names are overwritten.
    shadow_buffers_.release();
    // The glUniform calls below write to the program in use, and this method selects none itself,
    // so program_ must be current when this call returns.
    shadow_buffers_ = test::upload_shadows(program_, shadows);
    // The count comes from the lights and not from the shadow inputs, which may hold more frames:
    // the one-light case passes 1 while its inputs hold four.
    gl.glUniform1i(location("uLightCount"), static_cast<GLint>(lights.size()));
    for (std::size_t i = 0; i < lights.size(); ++i) {
      std::string name = "uLightColors[" + std::to_string(i) + "]";
      // Only the colour is taken from a light. Its visibility is for the C++ evaluation; the
      // shader has to work out its own from the shadow buffers.
      gl.glUniform3f(location(name.c_str()), lights[i].color.x, lights[i].color.y, lights[i].color.z);
    }
    // The zero means no transpose, as Mat4 is already column-major.
    gl.glUniformMatrix4fv(location("uCamera"), 1, 0, camera.data());
    gl.glUniform3f(location("uCameraPos"), camera_position.x, camera_position.y, camera_position.z);
    gl.glUniform1i(location("uBumpTexture"), 0);
    gl.glUniform1i(location("uDiffuseTexture"), 1);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, models_buffer_);
    gl.glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(models.size() * sizeof(Mat4)), models.data(),
                    GL_STATIC_DRAW);
    // Binding point 0 holds the model matrices, one per object, in the order the vertices' object
    // index counts them.
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, models_buffer_);
  }

  // Draws the vertices into a fresh target of the size and returns its pixels, bottom row
  // first.
  std::vector<std::array<std::uint8_t, 4>> draw(std::size_t vertex_count, int width, int height,
                                                std::uint32_t samples) {
    const auto& gl = GL_FUNCTIONS.get();
    target_.ensure(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), samples);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    gl.glViewport(0, 0, width, height);
    // Alpha is cleared to 0 as well, so a pixel nothing was drawn on can be told from a dark one
    // by its alpha.
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glUseProgram(program_);
    gl.glBindVertexArray(vao_);
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
    gl.glBindVertexArray(0);
    // Switched off again so the depth test does not carry over into later tests.
    gl.glDisable(GL_DEPTH_TEST);
    GLuint read_from = target_.framebuffer;
    // glReadPixels cannot read a multisampled framebuffer, so the samples are first resolved into
    // the second framebuffer. Such a blit needs source and destination rectangles of equal size.
    if (samples > 1) {
      gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
      gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_.resolve_framebuffer);
      gl.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      read_from = target_.resolve_framebuffer;
    }
    std::vector<std::array<std::uint8_t, 4>> pixels(static_cast<std::size_t>(width) * height);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, read_from);
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL keeps an error flag until it is read, so this also catches errors from the uploads and
    // uniforms set before the draw.
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    return pixels;
  }

  // Static because SetUpTestSuite is static and googletest makes a new fixture object for every
  // test.
  static inline GLuint program_ = 0, vao_ = 0, vertex_buffer_ = 0;
  static inline GLuint models_buffer_ = 0;
  // Entry 0 is the bump texture and entry 1 the diffuse one.
  static inline GLuint textures_[2] = {};
  RenderTarget target_;
  test::ShadowBuffers shadow_buffers_;
};

TEST_F(SceneShaderGl, ProgramHasEveryUniformAndItsCameraLocation) {
  // The names ending in [63] check the far end of the arrays: they resolve only if the array has
  // at least 64 elements.
  const char* names[] = {"uCamera",          "uCameraPos",       "uLightColors",
                         "uLightColors[63]", "uBumpTexture",     "uDiffuseTexture",
                         "uLightCount",      "uLightDirections", "uLightDirections[63]",
                         "uLightU",          "uLightV[63]",      "uContourFloatCount",
                         "uObjectCount"};
  for (const char* name : names) EXPECT_GE(require_uniform_location(program_, name), 0) << name;
  EXPECT_EQ(get_camera_uniform_location(program_), location("uCamera"));

  // A program without the camera uniform must give a negative location as its answer.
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
  const V3 colors[] = {{1.0f, 0.95f, 0.9f}, {0.5f, 0.6f, 0.9f}, {0.7f, 0.7f, 0.6f}, {0.4f, 0.4f, 0.4f}};
  // The first three numbers are colour and the fourth is reflectivity. grey and matte differ only
  // in that fourth value; 0 removes the whole reflected part.
  const float grey[4] = {0.7f, 0.65f, 0.6f, 0.6f};
  const float matte[4] = {0.7f, 0.65f, 0.6f, 0.0f};
  const V3 tilted_bump = test::normalized({0.35f, -0.25f, 0.9f});
  // The pixel whose centre lies at (1/32, 1/32) of the 32 x 32 view.
  const V3 P{1.0f / 32.0f, 1.0f / 32.0f, 0.25f};

  // Four lights above; light 0 is blocked at P by a sphere 1 unit toward it, light 2 half
  // blocked by a square whose edge passes through P.
  reference::ShadowInputs above;
  above.object_count = 1;
  above.lights = {frame_toward({0.5f, 0.3f, 1.0f}), frame_toward({-0.6f, 0.2f, 0.8f}),
                  frame_toward({0.1f, -0.7f, 0.6f}), frame_toward({0.2f, 0.1f, 1.0f})};
  test::Records records;
  // The sphere's centre is one unit from P straight along the light's direction, so the line from
  // P to the light runs through its middle and the light is fully hidden.
  V3 sphere = test::to_light(above.lights[0], P + above.lights[0].direction * 1.0f);
  std::int32_t blocker = records.disc(sphere.x, sphere.y, sphere.z, 0.3f);
  V3 p = test::to_light(above.lights[2], P);
  // In the light's frame the square covers x from p.x - 2 to p.x, two units nearer the light. Its
  // edge at p.x passes over P, so half of the light is cut off.
  std::int32_t half = records.loop(
      {{p.x - 2, p.y - 1, p.z + 2}, {p.x, p.y - 1, p.z + 2}, {p.x, p.y + 1, p.z + 2}, {p.x - 2, p.y + 1, p.z + 2}},
      p.z + 2, p.z + 2);
  // Sized for four lights and one object. Lights 1 and 3 are given no entry and stay unshadowed.
  test::OcclusionLists lists(4, 1);
  lists.set(0, 0, {blocker});
  lists.set(2, 0, {half});
  // Copied only now, after both shapes were added; an earlier copy would lack the square that
  // light 2's list refers to.
  above.contour_data = records.data;
  above.contour_float_count = static_cast<std::int32_t>(records.data.size());
  above.static_occlusion = lists.words;
  above.live_occlusion = test::OcclusionLists(4, 1).words;
  // Two lights below the surface, nothing shadowing.
  reference::ShadowInputs below = above;
  // The negative z of both directions makes their dot product with the +z normal negative, so
  // neither light may add anything.
  below.lights = {frame_toward({0.5f, 0.3f, -1.0f}), frame_toward({-0.6f, 0.2f, -0.3f})};
  below.static_occlusion = test::OcclusionLists(2, 1).words;
  below.live_occlusion = below.static_occlusion;

  reference::ShadowEvaluator evaluator(above);
  // Checks the set-up itself first: one light fully blocked and one half blocked at P, so the
  // cases below really compare shadowed colours.
  EXPECT_EQ(evaluator.light_visibility(0, 0, P), 0.0f);
  EXPECT_NEAR(evaluator.light_visibility(0, 2, P), 0.5f, 1e-3f);

  struct Case {
    const char* what;
    int light_count;
    const reference::ShadowInputs* shadows;
    V3 tangent;
    V3 bump;
    const float* diffuse;
  };
  // The tangent cases follow the projection onto the surface. {1, 0.2, 0.3} loses its part along
  // the normal and becomes {1, 0.2, 0}. {0, 0, 2} minus 2 times the normal leaves nothing, as does
  // a zero tangent, so the plain normal is used instead of the bump.
  const Case cases[] = {
      {"no lights: ambient only", 0, &above, {1, 0, 0}, tilted_bump, grey},
      {"one light, bumped", 1, &above, {1, 0, 0}, tilted_bump, grey},
      {"four lights, two shadowed", 4, &above, {1, 0.2f, 0.3f}, tilted_bump, grey},
      {"four lights, matte: no reflection", 4, &above, {1, 0, 0}, tilted_bump, matte},
      {"tangent along the normal: bump unused", 4, &above, {0, 0, 2}, tilted_bump, grey},
      {"zero tangent: bump unused", 4, &above, {0, 0, 0}, tilted_bump, grey},
      {"empty bump texel", 4, &above, {1, 0, 0}, {0, 0, 0}, grey},
      {"lights below the surface", 2, &below, {1, 0, 0}, {0, 0, 1}, grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SceneVertex> vertices;
    // The edges span -1 to 1 in x and y, which under the identity camera fills the view.
    add_quad(vertices, 0, {-1, -1, 0.25f}, {2, 0, 0}, {0, 2, 0}, normal, color, c.tangent);
    upload_vertices(vertices);
    set_texels(c.bump, c.diffuse);
    reference::ShadowEvaluator shadows(*c.shadows);
    std::vector<reference::SceneLight> lights;
    for (int i = 0; i < c.light_count; ++i) {
      lights.push_back({c.shadows->lights[static_cast<std::size_t>(i)].direction, colors[i],
                        shadows.light_visibility(0, i, P)});
    }
    set_scene(lights, {IDENTITY}, *c.shadows, IDENTITY, camera_position);
    std::vector<std::array<std::uint8_t, 4>> pixels = draw(vertices.size(), 32, 32, 1);
    // Row 16, column 16. Its centre is at 16.5 / 32 * 2 - 1 = 1/32 on both axes, which is exactly
    // P, the point the C++ side evaluates.
    const std::array<std::uint8_t, 4>& pixel = pixels[16 * 32 + 16];

    reference::SceneSurface surface{normal, c.tangent, P, color, c.bump, {}};
    // The array member cannot be initialised from a pointer, so it starts at zero and is filled
    // here.
    std::copy(c.diffuse, c.diffuse + 4, surface.diffuse);
    V3 want = reference::scene_color(surface, camera_position, lights);
    const float got[3] = {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f};
    const float wanted[3] = {want.x, want.y, want.z};
    for (int k = 0; k < 3; ++k) {
      // The wanted value is clamped because an 8-bit channel cannot hold more than 1. The
      // tolerance is one and a half steps of that channel, to cover rounding.
      EXPECT_NEAR(got[k], std::clamp(wanted[k], 0.0f, 1.0f), 1.5f / 255.0f) << "channel " << k;
    }
    EXPECT_EQ(pixel[3], 255);
  }
}

TEST_F(SceneShaderGl, ModelMatrixOfTheVertexObjectPlacesIt) {
  // Object 1's model moves the quad [-1, 0] x [-1, 1] right by 1: only the right half is drawn.
  std::vector<SceneVertex> vertices;
  // Object 1 is used, not 0: matrix 0 is the identity and would leave the quad in the left half,
  // so a wrong index shows up.
  add_quad(vertices, 1, {-1, -1, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {1, 1, 1}, {1, 0, 0});
  upload_vertices(vertices);
  const float white[4] = {1, 1, 1, 0};
  set_texels({0, 0, 1}, white);
  Mat4 shifted = IDENTITY;
  // Element 12 is the x translation of a column-major matrix.
  shifted[12] = 1.0f;
  reference::ShadowInputs none;
  none.object_count = 2;
  none.lights = {frame_toward({0, 0, 1})};
  none.static_occlusion = test::OcclusionLists(1, 2).words;
  none.live_occlusion = none.static_occlusion;
  // No lights are passed, which leaves the ambient term; the test looks only at alpha.
  set_scene({}, {IDENTITY, shifted}, none, IDENTITY, {0, 0, 3});
  std::vector<std::array<std::uint8_t, 4>> pixels = draw(vertices.size(), 16, 16, 1);
  // Column 3 has its centre at x = 3.5 / 8 - 1 = -0.56 and column 12 at 0.56, one in each half.
  // The texts describe the failure, not the expected result.
  EXPECT_EQ(pixels[8 * 16 + 3][3], 0) << "left half drawn";
  EXPECT_EQ(pixels[8 * 16 + 12][3], 255) << "right half empty";
}

// With KOLVARK_TEST_PICTURES set to a folder, renders a floating plate over a ground with four
// shadowing lights in perspective and writes it as scene.ppm.
TEST_F(SceneShaderGl, PictureOfAPlateOverTheGround) {
  const char* folder = std::getenv("KOLVARK_TEST_PICTURES");
  if (folder == nullptr) GTEST_SKIP() << "KOLVARK_TEST_PICTURES is not set";
  reference::ShadowInputs shadows;
  shadows.object_count = 2;
  shadows.lights = {frame_toward({0.5f, 0.3f, 1.0f}), frame_toward({-0.6f, 0.2f, 0.8f}),
                    frame_toward({0.1f, -0.7f, 0.6f}), frame_toward({0.2f, 0.1f, 1.0f})};
  const V3 colors[] = {{1.2f, 1.1f, 1.0f}, {0.7f, 0.8f, 1.1f}, {1.0f, 0.9f, 0.7f}, {0.8f, 0.8f, 0.8f}};
  std::vector<reference::SceneLight> lights;
  // Visibility keeps its default here, as set_scene does not read it.
  for (std::size_t i = 0; i < 4; ++i) lights.push_back({shadows.lights[i].direction, colors[i]});

  std::vector<SceneVertex> vertices;
  add_quad(vertices, 0, {-6, -6, 0}, {12, 0, 0}, {0, 12, 0}, {0, 0, 1}, {0.8f, 0.8f, 0.75f}, {1, 0, 0});
  // These corners must describe the same square as the quad added next, since the shadow outline
  // is built from them.
  const std::vector<V3> plate = {{-1, -1, 1.5f}, {1, -1, 1.5f}, {1, 1, 1.5f}, {-1, 1, 1.5f}};
  add_quad(vertices, 1, plate[0], {2, 0, 0}, {0, 2, 0}, {0, 0, 1}, {0.9f, 0.3f, 0.2f}, {1, 0, 0});
  upload_vertices(vertices);
  const float diffuse[4] = {1, 1, 1, 0.4f};
  set_texels({0, 0, 1}, diffuse);

  // The plate's outline from each light shadows the ground (object 0).
  test::Records records;
  test::OcclusionLists lists(4, 2);
  // Only object 0, the ground, lists the outline, so the plate casts no shadow on itself.
  for (std::size_t l = 0; l < 4; ++l) lists.set(l, 0, {records.flat_loop(shadows.lights[l], plate)});
  shadows.contour_data = records.data;
  shadows.contour_float_count = static_cast<std::int32_t>(records.data.size());
  shadows.static_occlusion = lists.words;
  shadows.live_occlusion = test::OcclusionLists(4, 2).words;

  // Perspective camera at (7, -9, 6) looking at (0, 0, 0.5), z up.
  const V3 eye{7, -9, 6};
  V3 forward = test::normalized(V3{0, 0, 0.5f} - eye);
  // The cross product with z makes right horizontal. It would be zero, and could not be
  // normalized, if the camera looked straight up or down.
  V3 right = test::normalized(reference::cross(forward, {0, 0, 1}));
  // Already of unit length, since right and forward are perpendicular unit vectors.
  V3 up = reference::cross(right, forward);
  // Written column by column, so right, up and -forward form the rows. The last column moves the
  // eye to the origin; its third entry is positive because that row is already negated. The camera
  // then looks down -z.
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
  // 0.45 is half the vertical viewing angle in radians, and the aspect has to match the 480 x 360
  // picture below.
  const float aspect = 4.0f / 3.0f, f = 1.0f / std::tan(0.45f), near = 0.1f, far = 100.0f;
  // The -1 copies -z into w for the perspective divide. Depth at the near plane comes out as -1
  // and at the far plane as 1.
  Mat4 projection = {
      f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far),
      0};
  // The view is the right-hand factor, so it is applied before the projection.
  set_scene(lights, {IDENTITY, IDENTITY}, shadows, multiply(projection, view), eye);

  constexpr int W = 480, H = 360;
  std::vector<std::array<std::uint8_t, 4>> pixels = draw(vertices.size(), W, H, MSAA_SAMPLES);
  std::string path = std::string(folder) + "/scene.ppm";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  // The header of a binary PPM: width, height and the largest channel value.
  std::fprintf(file, "P6\n%d %d\n255\n", W, H);
  // draw returns the bottom row first while PPM stores the top row first, so the rows are written
  // in reverse.
  for (int y = H - 1; y >= 0; --y) {
    for (int x = 0; x < W; ++x) {
      // Three of the four bytes are written, since PPM has no alpha.
      std::fwrite(pixels[static_cast<std::size_t>(y * W + x)].data(), 1, 3, file);
    }
  }
  std::fclose(file);
}

}  // namespace
}  // namespace kolvark
