/*
 * Calls the builders for ropes, chains, struts and arches with small inputs and checks the bodies
 * and joint specs they append to two vectors owned by the caller. Boxes are laid end to end with
 * gaps, and specs stand in those gaps with a search radius that reaches the neighbouring boxes.
 * The order of specs differs between builders, so the index used to read one depends on which
 * builder ran. Mirroring, closest-point probing and spec merging are checked on values worked out
 * by hand.
 */
#include "levels/structures.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "levels/shapes.hpp"
#include "levels/vehicle_assembly.hpp"

namespace kolvark {
namespace {

constexpr ChainStyle PLAIN{0xff00ff00u, 2, 0.01f, 1.0f, 0.5f, 0.1f, 20.0f, 0.03f, 0.01f, 8.0f, 0.0f, 0.5f};

// Vertices are in the body's own frame, so orientation does not matter. Corners 0 and 6 are
// opposite, and their z difference is the length only when the long side is local z.
float box_length(const RigidBody& box) { return box.vertices[6].z - box.vertices[0].z; }

Vec3 long_axis(const RigidBody& box) { return rotate_vector(box.orientation, {0, 0, 1}); }

void expect_near(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Rope, TooShortOrTooThinMakesNothing) {
  struct Case {
    const char* name;
    Vec3 end;
    float thickness, longest;
  };
  // The second row sits exactly on the limit: the gap is 0.8 * 0.1 = 0.08, as long as the whole
  // rope, so no length is left for a box.
  const Case cases[] = {
      {"zero length", {0, 0, 0}, 0.1f, 1.0f},       {"shorter than its gap", {0, 0, 0.08f}, 0.1f, 1.0f},
      {"no thickness", {0, 0, 1}, 0.0f, 1.0f},      {"negative thickness", {0, 0, 1}, -0.1f, 1.0f},
      {"no segment length", {0, 0, 1}, 0.1f, 0.0f},
  };
  for (const Case& c : cases) {
    std::vector<RigidBody> bodies;
    std::vector<JointSpec> specs;
    EXPECT_TRUE(add_rope(bodies, specs, {0, 0, 0}, c.end, c.thickness, c.longest, PLAIN).empty()) << c.name;
    EXPECT_TRUE(bodies.empty()) << c.name;
    EXPECT_TRUE(specs.empty()) << c.name;
  }
}

TEST(Rope, SegmentsLeaveGapsWithASpecInEach) {
  struct Case {
    Vec3 start, end;
    float thickness, longest;
    std::size_t boxes;
  };
  // The counts equal the length divided by the longest segment, rounded up. In the last row sqrt(1
  // + 4 + 9) = 3.742, and 3.742 / 0.5 = 7.48 gives 8 boxes.
  const Case cases[] = {
      {{0, 0, 0}, {0, 2, 0}, 0.1f, 5.0f, 1},
      {{-0.6f, 1.15f, 0.62f}, {0.6f, 1.15f, 0.62f}, 0.14f, 1.15f, 2},
      {{-0.55f, 0.24f, 1.6099999f}, {-0.55f, 0.24f, 2.55f}, 0.1f, 0.31343335f, 3},
      {{1, 1, 1}, {2, 3, 4}, 0.2f, 0.5f, 8},
  };
  for (const Case& c : cases) {
    // Two bodies already exist, so the returned values must be indices into the whole vector,
    // starting at 2.
    std::vector<RigidBody> bodies(2);
    std::vector<JointSpec> specs;
    const auto made = add_rope(bodies, specs, c.start, c.end, c.thickness, c.longest, PLAIN);
    ASSERT_EQ(made.size(), c.boxes);
    EXPECT_EQ(made.front(), 2u);
    EXPECT_EQ(specs.size(), c.boxes + 1);
    const Vec3 delta = c.end - c.start;
    const float o = length(delta);
    const Vec3 d = delta / o;
    const float gap = 0.8f * c.thickness;
    float total = 0;
    for (const std::uint64_t i : made) {
      total += box_length(bodies[i]);
      expect_near(long_axis(bodies[i]), d);
      EXPECT_EQ(bodies[i].colour, PLAIN.colour);
    }
    // Half a gap at both ends and a full gap between boxes.
    EXPECT_NEAR(total + static_cast<float>(c.boxes) * gap, o, 1e-5f);
    // The two end specs come first and the inner ones follow in rope order, so inner spec k lies
    // between boxes k - 2 and k - 1.
    expect_near(specs[0].point, c.start);
    expect_near(specs[1].point, c.end);
    for (std::size_t k = 2; k < specs.size(); ++k) {
      // An inner spec sits in the middle of the gap between two boxes.
      const Vec3 before = bodies[made[k - 2]].position + d * (box_length(bodies[made[k - 2]]) * 0.5f);
      expect_near(specs[k].point, before + d * (gap * 0.5f));
    }
    for (const JointSpec& spec : specs) {
      // A spec is half a gap from the nearest box face, and the extra 0.01 reaches past it: 0.01 +
      // 0.04 = 0.05 for thickness 0.1.
      EXPECT_FLOAT_EQ(spec.search_radius, 0.01f + 0.5f * gap);
      EXPECT_FLOAT_EQ(spec.display_radius, c.thickness * 0.5f);
      EXPECT_EQ(spec.linear_cap_factor, 80.0f);
    }
  }
}

// The direction is exactly opposite to local z, where a cross product is zero and gives no turning
// axis, so a fixed one is needed. The tiny w is the single-precision cosine of pi / 2, and it is
// compared exactly.
TEST(Rope, PointingStraightDownGetsAHalfTurnAboutX) {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  add_rope(bodies, specs, {0, 0, 2}, {0, 0, 0}, 0.1f, 5.0f, PLAIN);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].orientation, (Quat{1.0f, 0.0f, 0.0f, -4.371139e-8f}));
  EXPECT_NEAR(box_length(bodies[0]), 2.0f - 0.08f, 1e-6f);
}

TEST(PolylineChain, InnerPointsZigzagOnlyAwayFromBothEnds) {
  std::vector<Vec3> points;
  for (int i = 0; i < 10; ++i) points.push_back({0.5f, static_cast<float>(i), 0.0f});
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  add_polyline_chain(bodies, specs, points, 0.2f, 0.1f, PLAIN);
  ASSERT_EQ(bodies.size(), 9u);
  ASSERT_EQ(specs.size(), 8u);
  // Specs stand at points 1 .. 8; points 2 .. 6 move by +-0.1 in x.
  for (std::size_t i = 1; i <= 8; ++i) {
    const float expected = (i >= 2 && i <= 6) ? (i % 2 ? 0.6f : 0.4f) : 0.5f;
    EXPECT_FLOAT_EQ(specs[i - 1].point.x, expected) << i;
    EXPECT_FLOAT_EQ(specs[i - 1].search_radius, 0.01f + 0.05f);
  }

  // A leg that runs along x keeps its start point in place.
  std::vector<Vec3> along_x{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}};
  // The builder appends, so without clearing, specs[1] would still belong to the ten-point chain.
  bodies.clear();
  specs.clear();
  add_polyline_chain(bodies, specs, along_x, 0.2f, 0.1f, PLAIN);
  EXPECT_FLOAT_EQ(specs[1].point.x, 0.0f);  // point 2, leg 2 -> 3 runs along x
}

TEST(PolylineChain, ThreePointsMakeTwoBoxesAndOneSpec) {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  add_polyline_chain(bodies, specs, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}}, 0.1f, 0.1f, PLAIN);
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(specs.size(), 1u);
  expect_near(specs[0].point, {0, 0, 1});
  // The end boxes are trimmed by half a gap at the inner point only.
  EXPECT_NEAR(box_length(bodies[0]), 0.95f, 1e-6f);
  expect_near(bodies[0].position, {0, 0, 0.475f});
  expect_near(long_axis(bodies[1]), {0, 1, 0});
}

TEST(SegmentChain, CountBoxesAlongTheAxisWithSpecsInTheGaps) {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  add_segment_chain(bodies, specs, {-0.65f, -2.8f, 0.85f}, {0, 1, 0}, 0.96f, 0.25f, 5, 0.2f, PLAIN);
  ASSERT_EQ(bodies.size(), 5u);
  ASSERT_EQ(specs.size(), 4u);
  for (const RigidBody& box : bodies) {
    // The long side lies along y and the zigzag only tilts it slightly.
    EXPECT_NEAR(box.vertices[6].y - box.vertices[0].y, 0.96f, 0.05f);
    EXPECT_NEAR(box.vertices[6].x - box.vertices[0].x, 0.25f, 1e-6f);
  }
  EXPECT_NEAR(bodies.front().position.y - 0.48f, -2.8f, 0.02f);
  EXPECT_NEAR(bodies.back().position.y + 0.48f, -2.8f + 4 * 0.2f + 5 * 0.96f, 0.02f);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const float sign = i % 2 == 0 ? 1.0f : -1.0f;  // knot i + 1
    EXPECT_FLOAT_EQ(specs[i].point.x, -0.65f + sign * 0.25f * 0.5f);
  }
}

TEST(Strut, ShortStrutsAreOneBoxAndLongerOnesAChain) {
  struct Case {
    float length;
    std::size_t boxes;
    float first_box_length, end_radius;
  };
  // The insets give 0.5 - 2 * 0.075 = 0.35 and 0.1 - 2 * 0.025 = 0.05. For 2.5, the remaining 2.35
  // loses two gaps of 0.15 and is shared by three boxes: 2.05 / 3 = 0.6833.
  const Case cases[] = {
      {0.5f, 1, 0.35f, 0.17f},       // a one-segment chain inset by 0.075
      {0.1f, 1, 0.05f, 0.055f},      // no room for a chain: one box inset by a quarter
      {2.5f, 3, 0.6833333f, 0.17f},  // three segments; the zigzag of the knots lengthens them slightly
  };
  for (const Case& c : cases) {
    std::vector<RigidBody> bodies;
    std::vector<JointSpec> specs;
    add_strut(bodies, specs, {0, 0, 0}, {0, c.length, 0}, 0.15f, 0.5f);
    ASSERT_EQ(bodies.size(), c.boxes) << c.length;
    ASSERT_EQ(specs.size(), c.boxes + 1) << c.length;
    // The long side may be local y or z, so both extents are added and the 0.15 thickness is taken
    // off once.
    EXPECT_NEAR(std::fabs(bodies[0].vertices[6].y - bodies[0].vertices[0].y) +
                    std::fabs(bodies[0].vertices[6].z - bodies[0].vertices[0].z) - 0.15f,
                c.first_box_length, 5e-4f)
        << c.length;
    // Here the two end specs come last, the reverse of add_rope.
    const JointSpec& start = specs[specs.size() - 2];
    const JointSpec& end = specs.back();
    expect_near(start.point, {0, 0, 0});
    expect_near(end.point, {0, c.length, 0});
    EXPECT_NEAR(start.search_radius, c.end_radius, 1e-6f) << c.length;
    EXPECT_FLOAT_EQ(end.display_radius, 0.15f * 0.6f);
    EXPECT_EQ(bodies[0].colour, TUBE_COLOUR);
  }
}

TEST(Mirror, AppendsInputsThenTheirImagesAcrossX) {
  std::vector<RigidBody> bodies(1), input(2);
  input[0].position = {0.5f, 1, 2};
  input[0].orientation = {0.1f, 0.2f, 0.3f, 0.9f};
  input[1].position = {0, 3, 4};
  std::vector<JointSpec> specs(1), input_specs(1);
  input_specs[0].point = {0.7f, 1, 1};
  mirror_across_x(bodies, specs, input, input_specs);
  ASSERT_EQ(bodies.size(), 5u);
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(bodies[1].position, input[0].position);
  EXPECT_EQ(bodies[3].position, (Vec3{-0.5f, 1, 2}));
  // Reflecting in x keeps the x part of a rotation's axis and w, and reverses y and z. Negating x,
  // as for the position, would give a different rotation.
  EXPECT_EQ(bodies[3].orientation, (Quat{0.1f, -0.2f, -0.3f, 0.9f}));
  EXPECT_EQ(bodies[4].position.y, 3.0f);
  EXPECT_EQ(specs[2].point, (Vec3{-0.7f, 1, 1}));

  std::vector<RigidBody> none_bodies;
  std::vector<JointSpec> none_specs;
  mirror_across_x(none_bodies, none_specs, {}, {});
  EXPECT_TRUE(none_bodies.empty());
  EXPECT_TRUE(none_specs.empty());
}

TEST(Arch, FiveBoxesOnAHalfCircleAndSixSpecs) {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  // The half circle of radius 0.43 is cut into five steps of 36 degrees. Four inner knots and two
  // ends make six specs, not in order along the curve: specs[0] is the knot at 36 degrees,
  // specs[1] the start at 0 and specs[5] the end at 180.
  add_arch(bodies, specs, 1.9f);
  ASSERT_EQ(bodies.size(), 5u);
  ASSERT_EQ(specs.size(), 6u);
  expect_near(specs[0].point,
              {0.8f, 1.9f + 0.43f * std::cos(3.1415927f / 5), 0.235f + 0.43f * std::sin(3.1415927f / 5)});
  expect_near(specs[1].point, {0.8f, 2.33f, 0.235f});
  expect_near(specs[5].point, {0.8f, 1.47f, 0.235f});
  for (const RigidBody& box : bodies) {
    EXPECT_FLOAT_EQ(box.position.x, 0.8f);
    // Each box's centre lies just inside the circle, its axis along the chord.
    const float dy = box.position.y - 1.9f, dz = box.position.z - 0.235f;
    EXPECT_NEAR(std::sqrt(dy * dy + dz * dz), 0.43f * std::cos(3.1415927f / 10), 1e-5f);
    const Vec3 axis = long_axis(box);
    EXPECT_NEAR(axis.y * dy + axis.z * dz, 0.0f, 1e-5f);
  }
  for (const JointSpec& spec : specs) EXPECT_FLOAT_EQ(spec.search_radius, 0.054f);
}

TEST(Probe, ClosestPointIsClampedToTheBoxInItsFrame) {
  RigidBody body = make_box_body({2, 2, 2});
  body.position = {10, 0, 0};
  // A quarter turn about z. The point (14, 0.5, 3) is (0.5, -4, 3) in the box frame, clamps to
  // (0.5, -1, 1), and turns back to (11, 0.5, 1) in the world.
  body.orientation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
  const ProbeBox box = probe_box_of(body);
  expect_near(probe_closest_point_on_box(body, box.box_min, box.box_max, {10.5f, 0.2f, -0.3f}),
              {10.5f, 0.2f, -0.3f});
  expect_near(probe_closest_point_on_box(body, box.box_min, box.box_max, {14, 0.5f, 3}), {11, 0.5f, 1});

  std::vector<ProbeRecord> records;
  RigidBody probed = make_box_body({1, 1, 1});
  probed.position = {13, 0, 0};
  build_probe_records(probed, {box, box}, records, {0, 0.5f, 0});
  ASSERT_EQ(records.size(), 2u);
  expect_near(records[0].world_sample, {13, 0.5f, 0});
  expect_near(records[0].closest_point, {11, 0.5f, 0});
  EXPECT_NEAR(records[0].distance, 2.0f, 1e-5f);
  // An empty box list leaves the two earlier records in place: the function appends and does not
  // clear.
  build_probe_records(probed, {}, records, {0, 0, 0});
  EXPECT_EQ(records.size(), 2u);
}

TEST(SpecMerge, CoincidentSpecsKeepTheFirstWithTheLargerRadius) {
  JointSpec a{{1, 2, 3}, 0.1f, 0.5f, 1, 2, 3, 4, 5, 6};
  JointSpec b{{1, 2, 3.0005f}, 0.12f, 0.7f, 9, 9, 9, 9, 9, 9};
  JointSpec c{{1, 2, 3.01f}, 0.05f, 0.5f, 1, 2, 3, 4, 5, 6};
  JointSpec nan_radius{{1, 2, 3}, std::nanf(""), 0, 0, 0, 0, 0, 0, 0};
  // b is 0.0005 from a and merges into it although c stands between them in the list; c is 0.01
  // away and stays separate. The NaN spec shares a's point and comes last, so a NaN that won the
  // radius comparison would show in the result.
  const std::vector<JointSpec> merged = merge_joint_specs({a, c, b, nan_radius});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_FLOAT_EQ(merged[0].search_radius, 0.12f);
  EXPECT_FLOAT_EQ(merged[0].display_radius, 0.5f);
  EXPECT_FLOAT_EQ(merged[0].linear_cap_factor, 6.0f);
  EXPECT_FLOAT_EQ(merged[1].search_radius, 0.05f);
}

}  // namespace
}  // namespace kolvark
