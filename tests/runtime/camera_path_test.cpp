/*
 * Checks the camera path from waypoints to the view matrix. A sample averages the interpolated
 * path over 361 ticks, from 180 before the requested tick to 180 after it, and holds the end poses
 * beyond the first and last waypoint. Applying an active sample to a FlyCamera replaces its pose
 * and stops its motion; an inactive one changes nothing. The matrix tests then fix the axis
 * convention: x is right, y forward and z up in the world, while the view looks down -z.
 */
#include "runtime/camera_path.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/exact_fma_dispatch.hpp"
#include "runtime/demo_parts.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {
namespace {

constexpr float PI = 3.1415927f;

// Values whose window sums are exact in single precision, so that the
// averages come out bit for bit.
const CameraWaypoint EXACT_A{1000, 3.0f, -5.0f, 1.5f, 0.5f, -0.25f};
// All values of both waypoints are multiples of 0.25, so 361 equal terms add without rounding: 361
// * -0.25 = -90.25, which divides back to -0.25.
const CameraWaypoint EXACT_B{2000, -2.0f, 4.0f, 6.0f, -1.0f, 0.75f};

void expect_pose(const CameraPathSample& sample, const CameraWaypoint& w) {
  EXPECT_EQ(sample.active, 1);
  EXPECT_EQ(sample.x, w.x);
  EXPECT_EQ(sample.y, w.y);
  EXPECT_EQ(sample.z, w.z);
  EXPECT_EQ(sample.yaw, w.yaw);
  EXPECT_EQ(sample.pitch, w.pitch);
}

TEST(WrapAngle, BringsAnglesIntoHalfOpenRange) {
  struct Case {
    float angle;
    float wrapped;
  };
  // The range is [-pi, pi), so pi has to come out as -pi. Outside it a full turn is added or taken
  // away: -6 + 6.2831855 = 0.2831855.
  const Case cases[] = {
      {0.0f, 0.0f},         {1.0f, 1.0f},
      {-PI, -PI},           {PI, -PI},  // pi itself wraps to -pi
      {-6.0f, 0.28318548f},             // -3 - 3: the shorter way round
      {6.0f, -0.28318548f}, {3.2f, 3.2f - 6.2831855f},
  };
  for (const Case& c : cases) EXPECT_NEAR(wrap_angle(c.angle), c.wrapped, 1e-6f) << c.angle;
  // Checked exactly as well, because the tolerance above would accept a value slightly off the
  // boundary.
  EXPECT_EQ(wrap_angle(PI), -PI);
  EXPECT_EQ(wrap_angle(0.0f), 0.0f);
}

TEST(CameraPath, NoWaypointsLeavesTheFlyCamera) {
  const CameraPathSample sample = sample_camera_path({}, 500);
  EXPECT_EQ(sample.active, 0);
  FlyCamera camera;
  camera.x = 7.0f;
  // A non-zero rate shows that an inactive sample does not stop the camera's own motion either.
  camera.yaw_rate = 0.5f;
  apply_camera_path_sample(camera, sample);
  EXPECT_EQ(camera.x, 7.0f);
  EXPECT_EQ(camera.yaw_rate, 0.5f);
}

TEST(CameraPath, HoldsTheEndPosesOutsideThePath) {
  const std::vector<CameraWaypoint> one = {EXACT_A};
  for (const std::uint64_t tick : {0ull, 1000ull, 1179ull, 5000ull}) {
    SCOPED_TRACE(tick);
    expect_pose(sample_camera_path(one, tick), EXACT_A);
  }
  const std::vector<CameraWaypoint> two = {EXACT_A, EXACT_B};
  // At tick 820 the window ends at 820 + 180 = 1000, exactly on the first waypoint, so it has not
  // yet entered the leg. At 2180 it starts at 2000, on the last one.
  for (const std::uint64_t tick : {0ull, 179ull, 820ull}) expect_pose(sample_camera_path(two, tick), EXACT_A);
  for (const std::uint64_t tick : {2180ull, 2181ull, 100000ull})
    expect_pose(sample_camera_path(two, tick), EXACT_B);
  EXPECT_EQ(sample_camera_path(two, 2180).tick, 2180u);

  // A value without an exact sum still averages to itself within rounding.
  const std::vector<CameraWaypoint> inexact = {{50, 0.1f, 123.456f, -7.3f, 2.9f, 0.3f}};
  const CameraPathSample s = sample_camera_path(inexact, 60);
  EXPECT_NEAR(s.x, 0.1f, 1e-7f);
  EXPECT_NEAR(s.y, 123.456f, 2e-4f);
  EXPECT_NEAR(s.yaw, 2.9f, 3e-5f);  // 361 single-precision additions
}

TEST(CameraPath, SymmetricWindowFollowsALinearPath) {
  const std::vector<CameraWaypoint> path = {{0, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f},
                                            {3600, 360.0f, -10.0f, 36.0f, 1.0f, 0.5f}};
  // The window 1620..1980 lies within one straight leg and is symmetric, so its average is the
  // value at its middle: x = 360 * 1800 / 3600 = 180.
  const CameraPathSample s = sample_camera_path(path, 1800);
  EXPECT_NEAR(s.x, 180.0f, 1e-3f);
  EXPECT_NEAR(s.y, 0.0f, 1e-4f);
  EXPECT_NEAR(s.z, 18.0f, 1e-4f);
  EXPECT_NEAR(s.yaw, 0.5f, 1e-5f);
  EXPECT_NEAR(s.pitch, 0.25f, 1e-5f);
  // Near a corner the window blends both legs: x lags behind the corner.
  const std::vector<CameraWaypoint> corner = {{0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                              {360, 36.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                              {720, 36.0f, 36.0f, 0.0f, 0.0f, 0.0f}};
  // Half of the window lies before the corner, where x is still rising by 0.1 per tick. The
  // average comes to about 31.5 for x and 4.5 for y instead of 36 and 0.
  const CameraPathSample c = sample_camera_path(corner, 360);
  EXPECT_LT(c.x, 36.0f);
  EXPECT_GT(c.y, 0.0f);
}

TEST(CameraPath, YawTurnsThroughPiBetween3AndMinus3) {
  const std::vector<CameraWaypoint> path = {{0, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f},
                                            {360, 0.0f, 0.0f, 0.0f, -3.0f, 0.0f}};
  // The turn from 3 to -3 goes through pi, a distance of about 0.283, not back through 0.
  // Averaging the wrapped angles directly would mix values near 3 and -3 into something near 0,
  // which the lower bound catches.
  for (std::uint64_t tick = 0; tick <= 540; tick += 30) {
    SCOPED_TRACE(tick);
    const float yaw = sample_camera_path(path, tick).yaw;
    EXPECT_GE(std::fabs(yaw), 2.9999f);
    EXPECT_LE(std::fabs(yaw), PI);
  }
  // Halfway the yaw is at pi itself, where rounding decides the sign, hence the absolute value.
  EXPECT_NEAR(std::fabs(sample_camera_path(path, 180).yaw), PI, 1e-4f);
}

TEST(CameraPath, ProcessorAndPortableFusedMultiplyAddAgree) {
  const PartSource& source = DEMO_PART_SOURCES[5];
  const RecordingParseResult parsed = parse_recording(source.source.data(), source.source.size());
  // This has to come before the switch below: a failed assertion leaves the test at once and would
  // otherwise leave hardware FMA disabled for later tests.
  ASSERT_TRUE(parsed.recording);
  const std::vector<CameraWaypoint>& path = parsed.recording->camera_waypoints;
  std::vector<CameraPathSample> hardware;
  // These samples are taken while the processor's instruction is still allowed. Both loops use the
  // same start, limit and step, so i pairs equal ticks.
  for (std::uint64_t tick = 0; tick < 7300; tick += 97) hardware.push_back(sample_camera_path(path, tick));
  set_hardware_fma_allowed(false);
  std::size_t i = 0;
  for (std::uint64_t tick = 0; tick < 7300; tick += 97, ++i) {
    const CameraPathSample portable = sample_camera_path(path, tick);
    const float a[5] = {hardware[i].x, hardware[i].y, hardware[i].z, hardware[i].yaw, hardware[i].pitch};
    const float b[5] = {portable.x, portable.y, portable.z, portable.yaw, portable.pitch};
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << tick;
  }
  // The switch is global state, so it is restored for the tests that follow.
  set_hardware_fma_allowed(true);
}

TEST(CameraPath, ApplyingASampleOverridesTheFlyCamera) {
  FlyCamera camera;
  camera.velocity = {1.0f, 2.0f, 3.0f};
  camera.yaw_rate = 0.3f;
  camera.pitch_rate = -0.2f;
  CameraPathSample sample;
  sample.active = 1;
  sample.x = 1.0f;
  sample.y = 2.0f;
  sample.z = 3.0f;
  // Yaw 3.2 lies past pi and is wrapped to about -3.083, whereas pitch 1.7 is clamped to the limit
  // instead of wrapped.
  sample.yaw = 3.2f;
  sample.pitch = 1.7f;
  apply_camera_path_sample(camera, sample);
  EXPECT_EQ(camera.x, 1.0f);
  EXPECT_EQ(camera.y, 2.0f);
  EXPECT_EQ(camera.z, 3.0f);
  EXPECT_EQ(camera.yaw, 3.2f - 6.2831855f);
  EXPECT_EQ(camera.pitch, PITCH_LIMIT);
  EXPECT_EQ(camera.velocity, Vec3{});
  EXPECT_EQ(camera.yaw_rate, 0.0f);
  EXPECT_EQ(camera.pitch_rate, 0.0f);
  sample.pitch = -2.0f;
  apply_camera_path_sample(camera, sample);
  EXPECT_EQ(camera.pitch, -PITCH_LIMIT);
}

// The view-space point of a world point (w = 1) or direction (w = 0).
std::array<float, 4> transform(const std::array<float, 16>& m, float x, float y, float z, float w) {
  std::array<float, 4> r{};
  // The matrix is stored by columns: element (row, column) is at m[4 * column + row], and m[12] to
  // m[14] hold the translation, which w = 0 leaves out.
  for (int row = 0; row < 4; ++row) r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
  return r;
}

TEST(ViewMatrix, LooksDownMinusZ) {
  FlyCamera camera;
  const std::array<float, 16> origin = view_matrix_from_camera(camera);
  const std::array<float, 16> expected = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  // Exact comparison works at the origin even where a product gives -0, since -0 equals 0.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(origin[i], expected[i]) << i;
  // World +y (forward) is view -z, world +x is view +x, world +z is view +y.
  EXPECT_EQ(transform(origin, 0, 1, 0, 0), (std::array<float, 4>{0, 0, -1, 0}));
  EXPECT_EQ(transform(origin, 1, 0, 0, 0), (std::array<float, 4>{1, 0, 0, 0}));

  struct Case {
    const char* name;
    FlyCamera camera;
    Vec3 forward;
  };
  FlyCamera turned;
  // A position away from the origin makes the translation part matter; at the origin a wrong one
  // would go unnoticed.
  turned.x = 1.0f;
  turned.y = -2.0f;
  turned.z = 3.0f;
  turned.yaw = 1.5707964f;
  FlyCamera looking_down = turned;
  looking_down.yaw = 0.0f;
  looking_down.pitch = -1.0f;
  const Case cases[] = {
      {"a quarter turn left looks along -x", turned, {-1.0f, 0.0f, 0.0f}},
      {"pitched down", looking_down, {0.0f, std::cos(1.0f), -std::sin(1.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<float, 16> m = view_matrix_from_camera(c.camera);
    // The camera's own position has to land on the view origin, and its forward direction on (0,
    // 0, -1).
    const std::array<float, 4> eye = transform(m, c.camera.x, c.camera.y, c.camera.z, 1);
    const std::array<float, 4> ahead = transform(m, c.forward.x, c.forward.y, c.forward.z, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], 0.0f, 1e-6f) << i;
    EXPECT_NEAR(ahead[0], 0.0f, 1e-6f);
    EXPECT_NEAR(ahead[1], 0.0f, 1e-6f);
    EXPECT_NEAR(ahead[2], -1.0f, 1e-6f);
  }
}

}  // namespace
}  // namespace kolvark
