// The soft-shadow header on the GPU against its C++ evaluation: occluder records over
// receiving planes, evaluated at grids of points through a compute probe.
#include <gtest/gtest.h>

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
#include "render/shader_program.hpp"
#include "shadow_fixture.hpp"
#include "support/gl_context_fixture.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;
using reference::V3;
using test::frame_toward;
using test::OcclusionLists;
using test::Records;

// Receivers and occluders of the fixture, as object indices.
enum Object : std::uint32_t {
  PLANE = 0,        // lit through the square and the disc (light 0), the box top (light 1)
  TWO_HALVES = 1,   // one static and one live square sharing an edge
  BLOCKED = 2,      // a blocking square first, then a second one
  UNLISTED = 3,     // no entries at all
  BAD_RECORDS = 4,  // only records that cast no shadow
  STEEP = 5,        // under a loop rising steeply away from its near edge
  OBJECT_COUNT = 6,
};
constexpr int LIGHT_COUNT = 2;

struct Query {
  V3 point;
  std::uint32_t object;
  int light;
};

class LightingGl : public test::GlContextTest {
 protected:
  static void SetUpTestSuite() {
    GlContextTest::SetUpTestSuite();
    build_fixture();
    program_ =
        build_compute_program({"shadow_probe.glsl", insert_lighting_header(test_shaders::shadow_probe_glsl)});
    upload_fixture();
  }
  static void TearDownTestSuite() {
    GL_FUNCTIONS->glDeleteProgram(program_);
    buffers_.release();
    GlContextTest::TearDownTestSuite();
  }

  static void build_fixture() {
    in_.lights = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, frame_toward({0.35f, -0.25f, 0.9f})};

    // Light 0 looks straight down: u = x, v = y, depth = z. A 2 x 2 slab from z = 1.8 to 2.
    Records r;
    square_ = r.loop({{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}}, 1.8f, 2.0f);
    beside_ = r.loop({{1, -1, 2}, {3, -1, 2}, {3, 1, 2}, {1, 1, 2}}, 1.8f, 2.0f);
    // A sphere of radius 0.5 centred 1 above the plane at (3, 0).
    disc_ = r.disc(3.0f, 0.0f, 1.0f, 0.5f);
    // Light 1: the top of the box [3, 5] x [-1, 1] x [1.5, 2] and a sphere, projected.
    auto to_light1 = [](V3 w) { return test::to_light(in_.lights[1], w); };
    std::vector<V3> top;
    float min_depth = 1e30f, max_depth = -1e30f;
    for (float z : {1.5f, 2.0f}) {
      for (V3 corner : {V3{3, -1, z}, V3{5, -1, z}, V3{5, 1, z}, V3{3, 1, z}}) {
        V3 c = to_light1(corner);
        min_depth = std::min(min_depth, c.z);
        max_depth = std::max(max_depth, c.z);
        if (z == 2.0f) top.push_back(c);
      }
    }
    std::int32_t box_top = r.loop(top, min_depth, max_depth);
    V3 sphere = to_light1({-3.0f, 2.0f, 1.2f});
    std::int32_t tilted_disc = r.disc(sphere.x, sphere.y, sphere.z, 0.6f);
    // From depth 3 at y = -1 up to 83 at y = 1, on a body reaching down to depth 1.
    std::int32_t steep = r.loop({{-1, -1, 3}, {1, -1, 3}, {1, 1, 83}, {-1, 1, 83}}, 1.0f, 83.0f);
    std::vector<std::int64_t> bad = {r.shadowless(0.0f), r.shadowless(2.0f), r.shadowless(-1.0f)};
    // A loop whose vertices would run past the written floats.
    std::int32_t cut = r.loop({{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}}, 1.8f, 2.0f);
    r.data[static_cast<std::size_t>(cut)] = 50.0f;
    auto count = static_cast<std::int64_t>(r.data.size());
    bad.insert(bad.end(), {cut, count - 7, count, count + 100, -1});

    OcclusionLists statics(LIGHT_COUNT, OBJECT_COUNT), lives(LIGHT_COUNT, OBJECT_COUNT);
    statics.set(0, PLANE, {square_, disc_});
    statics.set(1, PLANE, {box_top, tilted_disc});
    statics.set(0, TWO_HALVES, {square_});
    lives.set(0, TWO_HALVES, {beside_});
    statics.set(0, BLOCKED, {square_});
    lives.set(0, BLOCKED, {beside_});
    statics.set(0, BAD_RECORDS, bad);
    statics.set(0, STEEP, {steep});
    lives.set(1, BAD_RECORDS, bad);

    in_.contour_data = r.data;
    in_.contour_float_count = static_cast<std::int32_t>(r.data.size());
    in_.object_count = OBJECT_COUNT;
    in_.static_occlusion = statics.words;
    in_.live_occlusion = lives.words;
  }

  static void upload_fixture() { buffers_ = test::upload_shadows(program_, in_); }

  // The shader's visibility at every query.
  static std::vector<float> gpu(const std::vector<Query>& queries) {
    const auto& gl = GL_FUNCTIONS.get();
    std::vector<float> points;
    std::vector<std::uint32_t> targets;
    for (const Query& q : queries) {
      points.insert(points.end(), {q.point.x, q.point.y, q.point.z, 1.0f});
      targets.insert(targets.end(), {q.object, static_cast<std::uint32_t>(q.light)});
    }
    GLuint query_buffers[3] = {test::storage_buffer(0, points.data(), points.size() * 4),
                               test::storage_buffer(2, targets.data(), targets.size() * 4),
                               test::storage_buffer(3, nullptr, queries.size() * 4)};
    gl.glUseProgram(program_);
    gl.glUniform1i(gl.glGetUniformLocation(program_, "uQueryCount"), static_cast<GLint>(queries.size()));
    gl.glDispatchCompute(static_cast<GLuint>((queries.size() + 63) / 64), 1, 1);
    gl.glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<float> results(queries.size());
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, query_buffers[2]);
    gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(results.size() * 4),
                          results.data());
    gl.glDeleteBuffers(3, query_buffers);
    EXPECT_EQ(gl.glGetError(), GL_NO_ERROR);
    return results;
  }

  // A point's visibility as a case expects it.
  struct Expected {
    const char* what;
    Query q;
    float want;
  };
  // Both the shader and the C++ evaluation give every case's value.
  static void expect_visibilities(const std::vector<Expected>& cases, float tolerance) {
    std::vector<Query> queries;
    for (const Expected& c : cases) queries.push_back(c.q);
    std::vector<float> got = gpu(queries);
    for (std::size_t i = 0; i < queries.size(); ++i) {
      EXPECT_NEAR(got[i], cases[i].want, tolerance) << cases[i].what << " (shader)";
      EXPECT_NEAR(cpu(queries[i]), cases[i].want, tolerance) << cases[i].what << " (C++)";
    }
  }

  static float cpu(const Query& q, int* visited = nullptr) {
    return reference::ShadowEvaluator(in_).light_visibility(q.object, q.light, q.point, visited);
  }

  // Queries on a grid of the plane at height z, x and y in the given ranges.
  static std::vector<Query> grid(std::uint32_t object, int light, float x0, float x1, float y0, float y1, float z,
                                 int nx, int ny) {
    std::vector<Query> queries;
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        float x = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(nx - 1);
        float y = y1 - (y1 - y0) * static_cast<float>(j) / static_cast<float>(ny - 1);
        queries.push_back({{x, y, z}, object, light});
      }
    }
    return queries;
  }

  static inline reference::ShadowInputs in_;
  static inline GLuint program_ = 0;
  static inline test::ShadowBuffers buffers_;
  static inline std::int32_t square_ = 0, beside_ = 0, disc_ = 0;
};

// Penumbra tolerance: the GPU may round divisions and square roots differently, and the ramp
// multiplies a lateral error by 10 / gap.
constexpr float CLOSE = 2e-4f;

TEST_F(LightingGl, ShaderMatchesTheCppEvaluationOverGridsOfReceivers) {
  struct Plane {
    const char* what;
    std::uint32_t object;
    int light;
    float x0, x1, y0, y1, z;
  };
  const Plane planes[] = {
      {"square and disc from above, ground", PLANE, 0, -2.0f, 4.0f, -2.0f, 2.0f, 0.0f},
      {"square and disc from above, raised", PLANE, 0, -2.0f, 4.0f, -2.0f, 2.0f, 1.3f},
      {"within the slab's depth", PLANE, 0, -2.0f, 2.0f, -2.0f, 2.0f, 1.9f},
      {"tilted light, ground", PLANE, 1, -6.0f, 8.0f, -5.0f, 5.0f, 0.0f},
      {"tilted light, within the box", PLANE, 1, 2.0f, 6.0f, -2.0f, 2.0f, 1.7f},
      {"two occluders", TWO_HALVES, 0, -2.0f, 4.0f, -2.0f, 2.0f, 0.0f},
      {"steep loop, below the body", STEEP, 0, -2.0f, 2.0f, -2.0f, 2.0f, 1.0f},
      {"steep loop, within its depth", STEEP, 0, -2.0f, 2.0f, -2.0f, 2.0f, 2.0f},
  };
  for (const Plane& plane : planes) {
    std::vector<Query> queries =
        grid(plane.object, plane.light, plane.x0, plane.x1, plane.y0, plane.y1, plane.z, 97, 65);
    std::vector<float> got = gpu(queries);
    int shadowed = 0, lit = 0, mismatches = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      float want = cpu(queries[i]);
      if (want < 1.0f) ++shadowed;
      if (want == 1.0f) ++lit;
      if (!(std::fabs(got[i] - want) <= CLOSE) && mismatches++ < 5) {
        ADD_FAILURE() << plane.what << " at (" << queries[i].point.x << ", " << queries[i].point.y << "): shader "
                      << got[i] << ", C++ " << want;
      }
      ASSERT_TRUE(got[i] >= 0.0f && got[i] <= 1.0f) << plane.what << ": " << got[i];
    }
    // Each plane shows both shadow and full light.
    EXPECT_GT(shadowed, 50) << plane.what;
    EXPECT_GT(lit, 50) << plane.what;
  }
}

TEST_F(LightingGl, UmbraFullLightOutlineAndCornerOfASlab) {
  expect_visibilities(
      {
          {"umbra under the middle", {{0.0f, 0.0f, 0.0f}, PLANE, 0}, 0.0f},
          {"well outside", {{1.5f, 0.0f, 0.0f}, PLANE, 0}, 1.0f},
          {"just past the half penumbra", {{1.101f, 0.3f, 0.0f}, PLANE, 0}, 1.0f},
          {"on the outline", {{1.0f, 0.0f, 0.0f}, PLANE, 0}, 0.5f},
          {"half way out the penumbra", {{1.05f, 0.0f, 0.0f}, PLANE, 0}, 0.75f},
          {"on a corner: two half-lit edges", {{1.0f, 1.0f, 0.0f}, PLANE, 0}, std::sqrt(0.5f)},
          {"inside the slab's depth range", {{0.0f, 0.0f, 1.9f}, PLANE, 0}, 0.0f},
          {"level with the top", {{0.0f, 0.0f, 2.0f}, PLANE, 0}, 1.0f},
          {"above the top", {{0.5f, -0.5f, 2.5f}, PLANE, 0}, 1.0f},
          {"two occluders letting half through each", {{1.0f, 0.0f, 0.0f}, TWO_HALVES, 0}, 0.25f},
          {"no entries", {{0.0f, 0.0f, 0.0f}, UNLISTED, 0}, 1.0f},
          // The near edge alone would put these in umbra; the depth above the point lets light in.
          {"deep inside, below the body: mid depth 43",
           {{0.0f, -0.85f, 1.0f}, STEEP, 0},
           0.5f - 0.15f / 42.0f / 0.1f},
          {"deep inside, within its depth: plane 7 above",
           {{0.0f, -0.85f, 2.0f}, STEEP, 0},
           0.5f - 0.15f / 7.0f / 0.1f},
          {"no entries, other light", {{0.0f, 0.0f, 0.0f}, UNLISTED, 1}, 1.0f},
      },
      1e-5f);
}

TEST_F(LightingGl, PenumbraWidensWithTheDepthGap) {
  // Across the slab's edge at x = 1 the light ramps from 0 to 1 over 0.1 x the gap between the
  // edge's depth (2) and the receiver's.
  for (float z : {0.0f, 1.0f, 1.5f, 1.9f}) {
    constexpr int N = 801;
    std::vector<Query> queries;
    for (int i = 0; i < N; ++i) {
      queries.push_back({{0.6f + 0.8f * static_cast<float>(i) / (N - 1), 0.0f, z}, PLANE, 0});
    }
    std::vector<float> got = gpu(queries);
    float gap = 2.0f - z;
    float first = 0.0f, last = 0.0f;
    bool any = false;
    for (int i = 0; i < N; ++i) {
      if (got[static_cast<std::size_t>(i)] > 0.0f && got[static_cast<std::size_t>(i)] < 1.0f) {
        if (!any) first = queries[static_cast<std::size_t>(i)].point.x;
        last = queries[static_cast<std::size_t>(i)].point.x;
        any = true;
      }
      if (i > 0) {
        EXPECT_GE(got[static_cast<std::size_t>(i)], got[static_cast<std::size_t>(i - 1)])
            << "light falls while leaving the shadow at z " << z;
      }
    }
    ASSERT_TRUE(any) << z;
    const float step = 0.8f / (N - 1);
    EXPECT_NEAR(last - first, 0.1f * gap, 2.5f * step) << "penumbra width at z " << z;
    EXPECT_NEAR(0.5f * (first + last), 1.0f, 1.5f * step) << "penumbra centre at z " << z;
  }
}

TEST_F(LightingGl, TheProductOverTheListsStopsAtTheFirstZero) {
  // The blocking square lies first; the second square would let half the light through.
  Query blocked{{0.0f, 0.0f, 0.0f}, BLOCKED, 0};
  Query both_edges{{1.0f, 0.0f, 0.0f}, BLOCKED, 0};
  std::vector<float> got = gpu({blocked, both_edges});
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_NEAR(got[1], 0.25f, 1e-5f);
  int visited = 0;
  EXPECT_EQ(cpu(blocked, &visited), 0.0f);
  EXPECT_EQ(visited, 1) << "the live list is not visited after a zero";
  EXPECT_NEAR(cpu(both_edges, &visited), 0.25f, 1e-6f);
  EXPECT_EQ(visited, 2);
}

TEST_F(LightingGl, DiscRecordShadowsLikeASphere) {
  // Sphere of radius 0.5 centred at (3, 0) at height 1; its top is at 1.5.
  expect_visibilities(
      {
          {"under the centre", {{3.0f, 0.0f, 0.0f}, PLANE, 0}, 0.0f},
          {"on the outline", {{3.5f, 0.0f, 0.0f}, PLANE, 0}, 0.5f},
          {"in the penumbra: s 0.02, gap 1", {{3.0f, 0.52f, 0.0f}, PLANE, 0}, 0.7f},
          {"beyond the half penumbra", {{3.0f, -0.58f, 0.0f}, PLANE, 0}, 1.0f},
          {"inside the outline above the surface point", {{3.45f, 0.0f, 1.3f}, PLANE, 0}, 1.0f},
          {"above the top", {{3.0f, 0.0f, 1.6f}, PLANE, 0}, 1.0f},
          {"under the centre, close", {{3.0f, 0.0f, 1.2f}, PLANE, 0}, 0.0f},
      },
      1e-4f);
}

TEST_F(LightingGl, RecordsThatCannotShadowAreSkipped) {
  // Counts 0, 2 and -1, a loop running past the written floats, and offsets at count - 7, at
  // the count, beyond it and negative: every point stays lit, from either list.
  std::vector<Expected> cases;
  for (int light = 0; light < LIGHT_COUNT; ++light) {
    for (float x : {-0.5f, 0.0f, 0.5f}) {
      cases.push_back({"no shadow", {{x, 0.25f, 0.0f}, BAD_RECORDS, light}, 1.0f});
    }
  }
  expect_visibilities(cases, 0.0f);
}

// With KOLVARK_TEST_PICTURES set to a folder, writes the visibility over the ground for both
// lights as greyscale PGM images to look at.
TEST_F(LightingGl, PicturesOfTheGround) {
  const char* folder = std::getenv("KOLVARK_TEST_PICTURES");
  if (folder == nullptr) GTEST_SKIP() << "KOLVARK_TEST_PICTURES is not set";
  constexpr int W = 480, H = 320;
  for (int light = 0; light < LIGHT_COUNT; ++light) {
    std::vector<float> got = gpu(grid(PLANE, light, -6.0f, 8.0f, -4.0f, 5.33f, 0.0f, W, H));
    std::string path = std::string(folder) + "/shadow_light" + std::to_string(light) + ".pgm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fprintf(file, "P5\n%d %d\n255\n", W, H);
    for (float v : got) std::fputc(static_cast<int>(std::lround(v * 255.0f)), file);
    std::fclose(file);
  }
}

}  // namespace
}  // namespace kolvark
