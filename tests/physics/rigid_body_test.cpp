#include "physics/rigid_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "physics/mesh_fixtures.hpp"

namespace kolvark {
namespace {

using test::box_mesh;
using test::centred_box;
using test::flat_quad;
using test::prism_mesh;
using test::set_up;

constexpr double PI = 3.14159265358979323846;

// Principal moments of a closed shell whose mass is spread evenly over its
// area. Each face contributes its mass times the mean squared distance of its
// points from the axis.
struct ShellExpectation {
  double mass;
  Vec3 centre;
  double inertia;  // largest principal moment
};

// Box with extents e = (a, b, c): a face normal to axis k spans the two other
// axes, where the mean of the squared coordinate is ext^2 / 12, and sits at
// +-ext_k / 2 along k.
ShellExpectation box_shell(double a, double b, double c, Vec3 centre) {
  const double ext[3] = {a, b, c};
  const double mass = a * b * c;
  double area[3], total_area = 0.0;
  for (int k = 0; k < 3; ++k) {
    area[k] = ext[(k + 1) % 3] * ext[(k + 2) % 3];
    total_area += 2.0 * area[k];
  }
  double largest = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    double moment = 0.0;
    for (int k = 0; k < 3; ++k) {
      double mean_sq = 0.0;
      for (int j = 0; j < 3; ++j) {
        if (j == axis) continue;
        mean_sq += j == k ? ext[j] * ext[j] / 4.0 : ext[j] * ext[j] / 12.0;
      }
      moment += 2.0 * mass * area[k] / total_area * mean_sq;
    }
    largest = std::max(largest, moment);
  }
  return {mass, centre, largest};
}

// Regular n-gon prism: side length s, apothem p. About the prism axis a wall
// point lies at mean squared distance p^2 + s^2/12 and a cap point at
// p^2/2 + s^2/24; both are isotropic in the cap plane, so about a transverse
// axis each gives half of that plus the mean squared height.
ShellExpectation prism_shell(int n, double r, double h) {
  const double s = 2.0 * r * std::sin(PI / n);
  const double p = r * std::cos(PI / n);
  const double mass = n * s * p / 2.0 * h;
  const double wall_area = n * s * h;
  const double cap_area = n * s * p;  // both caps
  const double m_wall = mass * wall_area / (wall_area + cap_area);
  const double m_cap = mass * cap_area / (wall_area + cap_area);
  const double wall_polar = p * p + s * s / 12.0;
  const double cap_polar = p * p / 2.0 + s * s / 24.0;
  const double about_axis = m_wall * wall_polar + m_cap * cap_polar;
  const double across = m_wall * (wall_polar / 2.0 + h * h / 12.0) + m_cap * (cap_polar / 2.0 + h * h / 4.0);
  return {mass, Vec3{}, std::max(about_axis, across)};
}

struct MassCase {
  std::string name;
  std::function<RigidBody()> make;
  ShellExpectation expected;
};

void PrintTo(const MassCase& c, std::ostream* os) { *os << c.name; }

class MassProperties : public ::testing::TestWithParam<MassCase> {};

TEST_P(MassProperties, MatchClosedFormsOfTheShell) {
  const MassCase& c = GetParam();
  const RigidBody body = set_up(c.make());
  const ShellExpectation& e = c.expected;

  EXPECT_NEAR(body.mass, e.mass, 1e-5 * e.mass);
  EXPECT_NEAR(body.inverse_mass, 1.0 / e.mass, 1e-5 / e.mass);
  // The set-up starts at position 0 and identity orientation, so the shift
  // into the centre of mass shows up as the position.
  // The centre is a float sum over 64 samples per triangle.
  EXPECT_NEAR(body.position.x, e.centre.x, 2e-5f * (1.0f + std::fabs(e.centre.x)));
  EXPECT_NEAR(body.position.y, e.centre.y, 2e-5f * (1.0f + std::fabs(e.centre.y)));
  EXPECT_NEAR(body.position.z, e.centre.z, 2e-5f * (1.0f + std::fabs(e.centre.z)));
  // Centroid samples are exact for first moments but miss each small
  // triangle's own second moment, so the inertia comes out a little low
  // (under 1 % for these shapes).
  EXPECT_NEAR(body.inertia, e.inertia, 1e-2 * e.inertia);
  EXPECT_LE(body.inertia, e.inertia * (1.0 + 1e-5));
  EXPECT_FLOAT_EQ(body.inverse_inertia, 1.0f / body.inertia);
  EXPECT_EQ(body.face_count, body.face_starts.size());
  EXPECT_EQ(body.centre_offset, Vec3{});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MassProperties,
    ::testing::Values(
        MassCase{"UnitCube",
                 [] {
                   return box_mesh({0, 0, 0}, {1, 1, 1});
                 },
                 box_shell(1, 1, 1, {0.5f, 0.5f, 0.5f})},
        MassCase{"OffsetBox",
                 [] {
                   return box_mesh({1, -2, 3}, {2, 0, 6});
                 },
                 box_shell(1, 2, 3, {1.5f, -1.0f, 4.5f})},
        MassCase{"FlatSlab", [] { return centred_box(4.0f, 3.0f, 0.25f); }, box_shell(4, 3, 0.25, {0, 0, 0})},
        MassCase{"TallCylinder", [] { return prism_mesh(32, 0.5f, 3.0f); }, prism_shell(32, 0.5, 3.0)},
        MassCase{"Disc", [] { return prism_mesh(32, 1.0f, 0.2f); }, prism_shell(32, 1.0, 0.2)},
        MassCase{"TriangularPrism", [] { return prism_mesh(3, 1.0f, 1.0f); }, prism_shell(3, 1.0, 1.0)}),
    [](const auto& info) { return info.param.name; });

TEST(RigidBodySetUp, UnitCubeBoxAndRadius) {
  const RigidBody cube = set_up(box_mesh({0, 0, 0}, {1, 1, 1}));
  // The sampled centre is 0.5 only to the rounding of its float sums.
  EXPECT_NEAR(cube.bounding_radius, std::sqrt(0.75f), 1e-5f);
  for (const float v : {cube.local_box_min.x, cube.local_box_min.y, cube.local_box_min.z}) {
    EXPECT_NEAR(v, -0.5f, 1e-5f);
  }
  for (const float v : {cube.local_box_max.x, cube.local_box_max.y, cube.local_box_max.z}) {
    EXPECT_NEAR(v, 0.5f, 1e-5f);
  }
  EXPECT_EQ(cube.face_normals.size(), 6u);
  EXPECT_EQ(cube.corner_uvs.size(), cube.faces.size());
  EXPECT_EQ(cube.corner_tangents.size(), cube.faces.size());
}

TEST(RigidBodySetUp, FlatQuadHasNoMassAndIsCentredOnItsArea) {
  RigidBody quad = flat_quad(1.0f, 1.0f, 3.0f, 2.0f);
  quad.position = {10.0f, 0.0f, 0.0f};
  quad.compute_mass_properties();
  EXPECT_EQ(quad.mass, 0.0f);
  EXPECT_EQ(quad.inverse_mass, 0.0f);
  EXPECT_EQ(quad.inertia, 0.0f);
  EXPECT_EQ(quad.inverse_inertia, 0.0f);
  // Area centroid (2, 1.5, 0): every coordinate here is exact.
  EXPECT_EQ(quad.position, (Vec3{12.0f, 1.5f, 0.0f}));
  EXPECT_EQ(quad.vertices[0], (Vec3{-1.0f, -0.5f, 0.0f}));
  EXPECT_EQ(quad.vertices[2], (Vec3{1.0f, 0.5f, 0.0f}));
}

TEST(RigidBodySetUp, EmptyMeshStaysEmpty) {
  RigidBody empty = RigidBody::from_mesh({}, {});
  empty.compute_mass_properties();
  EXPECT_EQ(empty.mass, 0.0f);
  EXPECT_EQ(empty.inertia, 0.0f);
  EXPECT_EQ(empty.bounding_radius, 0.0f);
  EXPECT_EQ(empty.local_box_min, Vec3{});
  EXPECT_EQ(empty.local_box_max, Vec3{});
  EXPECT_EQ(empty.position, Vec3{});
}

TEST(RigidBodySetUp, StaticBodyKeepsMassButCannotTurn) {
  RigidBody body = box_mesh({0, 0, 0}, {2, 1, 1});
  body.is_static = 1;
  body.compute_mass_properties();
  EXPECT_NEAR(body.mass, 2.0f, 1e-5f);
  EXPECT_GT(body.inertia, 0.0f);
  EXPECT_EQ(body.inverse_inertia, 0.0f);
  EXPECT_EQ(effective_inverse_mass(body), 0.0f);
  body.is_static = 0;
  EXPECT_EQ(effective_inverse_mass(body), body.inverse_mass);
}

TEST(RigidBodySetUp, InsideOutMeshHasPositiveMass) {
  // Faces wound clockwise give a negative signed volume; the mass is its
  // magnitude and the body is still usable.
  RigidBody body = box_mesh({0, 0, 0}, {1, 2, 1});
  for (std::uint64_t start : body.face_starts) {
    std::reverse(body.faces.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                 body.faces.begin() + static_cast<std::ptrdiff_t>(start) + 5);
  }
  body.compute_mass_properties();
  EXPECT_NEAR(body.mass, 2.0f, 1e-5f);
  EXPECT_NEAR(body.inverse_mass, 0.5f, 1e-5f);
  EXPECT_GT(body.inertia, 0.0f);
  EXPECT_NEAR(body.position.y, 1.0f, 1e-5f);
}

TEST(RigidBodyFromMesh, TakesTheMeshWithDefaults) {
  const RigidBody body = box_mesh({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(body.vertices.size(), 8u);
  EXPECT_EQ(body.face_starts, (std::vector<std::uint64_t>{0, 5, 10, 15, 20, 25}));
  EXPECT_EQ(body.face_count, 0u);
  EXPECT_EQ(body.orientation, Quat{});
  EXPECT_EQ(body.position, Vec3{});
  EXPECT_EQ(body.colour, 0xffffffffu);
  EXPECT_EQ(body.kind, 1u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(body.break_strength), 0x7149f2cau);
  EXPECT_EQ(body.is_static, 0);
  EXPECT_EQ(body.mass, 0.0f);
  EXPECT_TRUE(body.corner_uvs.empty());
  EXPECT_TRUE(body.face_normals.empty());
  EXPECT_TRUE(body.hull_edges.empty());
}

struct MalformedCase {
  std::string name;
  std::vector<std::int32_t> faces;
  std::string message;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedFaceListDeathTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFaceListDeathTest, StopsTheRun) {
  const MalformedCase& c = GetParam();
  const std::vector<Vec3> four(4);
  EXPECT_DEATH(RigidBody::from_mesh(four, c.faces), "internal error: .*" + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MalformedFaceListDeathTest,
    ::testing::Values(MalformedCase{"NegativeCount", {3, 0, 1, 2, -1}, "negative vertex count"},
                      MalformedCase{"RunPastEnd", {3, 0, 1, 2, 4, 0, 1, 2}, "run past its end"},
                      MalformedCase{"IndexTooLarge", {3, 0, 1, 4}, "vertex out of range"},
                      MalformedCase{"NegativeIndex", {3, 0, -1, 2}, "vertex out of range"}),
    [](const auto& info) { return info.param.name; });

TEST(RigidBodySetUpDeathTest, FaceListChangedAfterConstruction) {
  RigidBody index_out_of_range = box_mesh({0, 0, 0}, {1, 1, 1});
  index_out_of_range.faces[3] = 8;
  EXPECT_DEATH(index_out_of_range.compute_mass_properties(), "internal error: .*out of range");
  RigidBody stale_starts = box_mesh({0, 0, 0}, {1, 1, 1});
  stale_starts.faces.insert(stale_starts.faces.end(), {3, 0, 1, 2});
  EXPECT_DEATH(stale_starts.compute_mass_properties(), "internal error: face starts");
}

TEST(RecentreVertices, ZeroShiftChangesNothing) {
  RigidBody body = box_mesh({0.1f, 0.2f, 0.3f}, {1.1f, 1.7f, 2.3f});
  body.orientation = {0.1f, 0.2f, 0.3f, 0.9f};  // not unit: a w = 1 rotation of 0 is still 0
  body.position = {1.0f, 2.0f, 3.0f};
  const RigidBody before = body;
  body.recentre_vertices({0.0f, 0.0f, 0.0f});
  EXPECT_EQ(body.vertices, before.vertices);
  EXPECT_EQ(body.position, before.position);
}

TEST(RecentreVertices, ShiftKeepsWorldPositions) {
  RigidBody body = box_mesh({0.1f, 0.2f, 0.3f}, {1.1f, 1.7f, 2.3f});
  body.orientation = {0.18257418f, 0.36514837f, 0.54772256f, 0.73029674f};
  body.position = {1.0f, -2.0f, 3.0f};
  std::vector<Vec3> world;
  for (const Vec3 v : body.vertices) world.push_back(world_point(body, v));
  body.recentre_vertices({0.6f, 0.95f, 1.3f});
  EXPECT_NEAR(body.vertices[0].x, 0.1f - 0.6f, 1e-6f);
  for (std::size_t i = 0; i < world.size(); ++i) {
    const Vec3 now = rotate_vector(body.orientation, body.vertices[i]) + body.position;
    EXPECT_NEAR(now.x, world[i].x, 1e-5f) << i;
    EXPECT_NEAR(now.y, world[i].y, 1e-5f) << i;
    EXPECT_NEAR(now.z, world[i].z, 1e-5f) << i;
  }
}

TEST(WorldAabb, IdentityOrientationShiftsTheLocalBox) {
  // Powers of two keep every step exact.
  RigidBody body = box_mesh({-1.0f, -2.0f, -0.5f}, {3.0f, 2.0f, 1.5f});
  body.local_box_min = {-1.0f, -2.0f, -0.5f};
  body.local_box_max = {3.0f, 2.0f, 1.5f};
  body.position = {10.0f, -4.0f, 0.25f};
  const RigidBody::Aabb box = body.world_aabb();
  EXPECT_EQ(box.min, (Vec3{9.0f, -6.0f, -0.25f}));
  EXPECT_EQ(box.max, (Vec3{13.0f, -2.0f, 1.75f}));
}

TEST(WorldAabb, RotatedBoxIsBoundedTightly) {
  // For a box body the world box of the local box is exactly the box of its
  // rotated corners.
  const Quat rotations[] = {
      {0.0f, 0.0f, 0.38268343f, 0.92387953f},                // 45 degrees about z
      {0.18257418f, 0.36514837f, 0.54772256f, 0.73029674f},  // general
      {-0.5f, 0.5f, 0.5f, 0.5f},                             // axis permutation
  };
  for (const Quat q : rotations) {
    RigidBody body = set_up(box_mesh({0, 0, 0}, {1.0f, 2.0f, 0.5f}));
    body.orientation = q;
    body.position = {3.0f, -1.0f, 2.0f};
    const RigidBody::Aabb box = body.world_aabb();
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const Vec3 v : body.vertices) {
      const Vec3 w = rotate_vector(q, v) + body.position;
      lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
      hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
    EXPECT_NEAR(box.min.x, lo.x, 1e-5f);
    EXPECT_NEAR(box.min.y, lo.y, 1e-5f);
    EXPECT_NEAR(box.min.z, lo.z, 1e-5f);
    EXPECT_NEAR(box.max.x, hi.x, 1e-5f);
    EXPECT_NEAR(box.max.y, hi.y, 1e-5f);
    EXPECT_NEAR(box.max.z, hi.z, 1e-5f);
  }
}

TEST(VertexBounds, ComponentWiseAndZeroWhenEmpty) {
  const std::vector<Vec3> points = {{1.0f, -2.0f, 3.0f}, {-4.0f, 5.0f, 0.5f}, {0.0f, 0.0f, 7.0f}};
  const RigidBody::Aabb box = vertex_bounds(points);
  EXPECT_EQ(box.min, (Vec3{-4.0f, -2.0f, 0.5f}));
  EXPECT_EQ(box.max, (Vec3{1.0f, 5.0f, 7.0f}));
  const RigidBody::Aabb none = vertex_bounds({});
  EXPECT_EQ(none.min, Vec3{});
  EXPECT_EQ(none.max, Vec3{});
}

}  // namespace
}  // namespace kolvark
