/*
 * Checks the functions that make the basic bodies: boxes, cylinders, slabs, side panels and
 * wedges, plus the rotation helper. One test runs them all through the convexity and volume
 * checks, and the others look at exact vertex layout, position, colour and returned index. Several
 * expectations depend on vertex order, with the first four vertices forming one side of a slab or
 * panel and the next four the opposite side.
 */
#include "levels/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "hull_checks.hpp"

namespace kolvark {
namespace {

using testing::is_convex_outward;
using testing::signed_volume6;

// Holds a maker and not a finished body, so each shape is built inside the loop that reports its
// name on failure.
struct ShapeCase {
  const char* name;
  std::function<RigidBody()> make;
};

// Adapts the functions that append to a vector to the ones that return a body. The push must add
// at least one body, since back() on an empty vector is undefined; the result is a copy because
// the vector ends here.
RigidBody last_pushed(const std::function<void(std::vector<RigidBody>&)>& push) {
  std::vector<RigidBody> bodies;
  push(bodies);
  return bodies.back();
}

// Counter-clockwise seen from +z, so a normal of +z agrees with the winding and one of -z opposes
// it.
const std::array<Vec3, 4> SQUARE{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};

TEST(ShapeMakers, EveryShapeIsConvexWithOutwardFaces) {
  const ShapeCase cases[] = {
      {"box",
       [] {
         return make_box_body({1.3f, 0.4f, 2.0f});
       }},
      {"cylinder 16", [] { return make_cylinder_body(0.55f, 0.34f, 16); }},
      {"cylinder 32", [] { return make_cylinder_body(0.46f, 0.26f, 32); }},
      {"slab along normal", [] { return last_pushed([](auto& b) {
                                   push_slab_body(b, SQUARE, {0, 0, 1});
                                 }); }},
      {"slab against normal", [] { return last_pushed([](auto& b) {
                                     push_slab_body(b, SQUARE, {0, 0, -3});
                                   }); }},
      {"thin slab",
       [] { return last_pushed([](auto& b) {
              push_thin_slab_body(b, SQUARE, {0, -0.26f, 0.96f});
            }); }},
      {"side panel",
       [] {
         return last_pushed([](auto& b) {
           push_side_panel_body(b, {{{-2.45f, 0.97f}, {-1.45f, 0.97f}, {-1.45f, 1.48f}, {-2.45f, 1.2f}}});
         });
       }},
      {"wedge +y", [] { return last_pushed([](auto& b) { push_wedge_body(b, 0.52f); }); }},
      {"wedge -y", [] { return last_pushed([](auto& b) { push_wedge_body(b, -0.52f); }); }},
  };
  for (const ShapeCase& c : cases) {
    const RigidBody body = c.make();
    // The two checks cover each other's gaps: a flat body, or one without faces, can pass the
    // convexity test, but its volume is zero and fails here.
    EXPECT_GT(signed_volume6(body), 0.0) << c.name;
    EXPECT_TRUE(is_convex_outward(body)) << c.name;
  }
}

TEST(ShapeMakers, CylinderHasTwoCapsAndOneQuadPerSide) {
  struct Case {
    float radius, width;
    std::uint64_t sides;
  };
  for (const Case c : {Case{0.5f, 0.32f, 24}, Case{0.55f, 0.34f, 16}, Case{0.46f, 0.26f, 32}}) {
    const RigidBody body = make_cylinder_body(c.radius, c.width, c.sides);
    EXPECT_EQ(body.vertices.size(), 2 * c.sides);
    EXPECT_EQ(body.face_starts.size(), c.sides + 2);
    // Each face is stored as its corner count followed by its indices, so a cap takes sides + 1
    // entries and a side quad takes 5. For 24 sides that is 2 * 25 + 5 * 24 = 170.
    EXPECT_EQ(body.faces.size(), 2 * (c.sides + 1) + 5 * c.sides);
    for (const Vec3& v : body.vertices) {
      // The cylinder's axis is x: every vertex lies on one of the two caps, half a width from the
      // centre.
      EXPECT_FLOAT_EQ(std::fabs(v.x), c.width * 0.5f);
      EXPECT_NEAR(std::sqrt(v.y * v.y + v.z * v.z), c.radius, 1e-6f);
    }
  }
  const RigidBody truck_wheel = make_cylinder_body(0.5f, 0.32f, 24);
  EXPECT_EQ(truck_wheel.faces.size(), 170u);
  EXPECT_EQ(truck_wheel.face_starts.size(), 26u);
}

TEST(ShapeMakers, UnitBoxSetsUpWithUnitMassAndCornerRadius) {
  RigidBody box = make_box_body({1, 1, 1});
  box.compute_mass_properties();
  EXPECT_FLOAT_EQ(box.mass, 1.0f);
  // A corner of the unit box is 0.5 away on each axis, hence sqrt(3 * 0.25).
  EXPECT_FLOAT_EQ(box.bounding_radius, std::sqrt(0.75f));
  EXPECT_NEAR(box.position.x, 0.0f, 1e-6f);
  EXPECT_NEAR(box.position.y, 0.0f, 1e-6f);
  EXPECT_NEAR(box.position.z, 0.0f, 1e-6f);
}

TEST(ShapeMakers, SlabIsExtrudedTowardItsNormalWhateverTheWinding) {
  std::vector<RigidBody> bodies;
  const std::array<Vec3, 4> reversed{SQUARE[3], SQUARE[2], SQUARE[1], SQUARE[0]};
  push_slab_body(bodies, SQUARE, {0, 0, 2});
  push_slab_body(bodies, reversed, {0, 0, 2});
  ASSERT_EQ(bodies.size(), 2u);
  // Equal lists require the quad to be brought into one order by full reversal: 3, 2, 1, 0 becomes
  // 0, 1, 2, 3. Swapping just two corners to fix the winding would give 3, 0, 1, 2 and fail.
  EXPECT_EQ(bodies[0].vertices, bodies[1].vertices);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(bodies[0].vertices[i + 4].z - bodies[0].vertices[i].z, 0.2f);
  }
  EXPECT_EQ(bodies[0].colour, 0xffe0701cu);
  EXPECT_EQ(bodies[0].kind, 2u);

  push_thin_slab_body(bodies, SQUARE, {0, 0, -1});
  // With the normal pointing down, the second set of four vertices lies below the quad.
  EXPECT_FLOAT_EQ(bodies[2].vertices[4].z, -0.05f);
  EXPECT_EQ(bodies[2].colour, PANEL_COLOUR);
  EXPECT_FLOAT_EQ(bodies[2].break_strength, 20.0f);
}

TEST(ShapeMakers, SidePanelCarriesTheQuadCentre) {
  std::vector<RigidBody> bodies;
  push_side_panel_body(bodies, {{{1.6f, 0.97f}, {3.0f, 0.97f}, {3.0f, 1.486f}, {1.6f, 1.7356429f}}});
  const RigidBody& panel = bodies.back();
  // Compared by bits because this is the float just below the one nearest 1.205, a difference
  // EXPECT_FLOAT_EQ would let pass.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(panel.position.x), 0x3f9a3d70u);
  // The quad is given as (y, z) pairs, so the centre's y is (1.6 + 3.0) / 2 = 2.3.
  EXPECT_FLOAT_EQ(panel.position.y, 2.3f);
  EXPECT_NEAR(panel.position.z, (0.97f + 0.97f + 1.486f + 1.7356429f) / 4, 1e-6f);
  float sum_y = 0, sum_z = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    sum_y += panel.vertices[i].y;
    sum_z += panel.vertices[i].z;
    EXPECT_FLOAT_EQ(panel.vertices[i].x, -0.025f);
    EXPECT_FLOAT_EQ(panel.vertices[i + 4].x, 0.025f);
  }
  // The centre has moved into the position, so the local corners must average to zero; otherwise
  // the offset would be applied twice.
  EXPECT_NEAR(sum_y, 0.0f, 1e-6f);
  EXPECT_NEAR(sum_z, 0.0f, 1e-6f);
}

TEST(ShapeMakers, WedgeIsBevelledOnTheSideFacingTheOtherHalf) {
  struct Case {
    float y;
    float bevelled_side;  // +1: the +y edges are cut
  };
  for (const Case c : {Case{0.0f, 1.0f}, Case{-0.52f, 1.0f}, Case{0.52f, -1.0f}}) {
    // Three bodies are already present, so the returned index must be the new body's place in the
    // vector and not a constant.
    std::vector<RigidBody> bodies(3);
    const std::uint64_t index = push_wedge_body(bodies, c.y);
    EXPECT_EQ(index, 3u);
    const RigidBody& wedge = bodies[index];
    EXPECT_EQ(wedge.position, (Vec3{0.0f, c.y, 1.05f}));
    float reach_cut = -1e9f, reach_full = -1e9f;
    for (const Vec3& v : wedge.vertices) {
      // Distance of the corner from the centre along the diagonals toward
      // each side's outer edges.
      reach_cut = std::max(reach_cut, std::fabs(v.x) + c.bevelled_side * v.y);
      reach_full = std::max(reach_full, std::fabs(v.x) - c.bevelled_side * v.y);
    }
    // An untouched corner reaches 0.65 + 0.35 = 1.0 along the diagonal. The bevel brings that down
    // to 0.63 on one side only, so a bevel on the wrong side would swap the two results.
    EXPECT_NEAR(reach_cut, 0.63f, 1e-5f) << c.y;
    EXPECT_NEAR(reach_full, 0.65f + 0.35f, 1e-5f) << c.y;
    EXPECT_EQ(wedge.colour, 0xfff2b90du);
  }
}

TEST(ShapeMakers, RotationBetweenVectorsTurnsAOntoB) {
  struct Case {
    Vec3 a, b;
    Quat expected;
  };
  const float h = std::sqrt(0.5f);
  // Opposite vectors have no single axis to turn about, and the expected result for them is the
  // identity, not a half turn. A quarter turn has a half angle of 45 degrees, so its sine and
  // cosine are both h.
  const Case cases[] = {
      {{1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},  {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0, 1}},
      {{0, 0, 1}, {0, 0, -1}, {0, 0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
      {{0, 0, 1}, {1, 0, 0}, {0, h, 0, h}},
  };
  for (const Case& c : cases) {
    const Quat q = rotation_between_vectors(c.a, c.b);
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
  }
  // This direction has unit length (0.1296 + 0.2304 + 0.64 = 1) and no zero component, so it tests
  // a turn about an axis that is not a coordinate axis.
  const Vec3 d{0.36f, -0.48f, 0.8f};
  const Vec3 turned = rotate_vector(rotation_between_vectors({0, 0, 1}, d), {0, 0, 1});
  EXPECT_NEAR(turned.x, d.x, 1e-6f);
  EXPECT_NEAR(turned.y, d.y, 1e-6f);
  EXPECT_NEAR(turned.z, d.z, 1e-6f);
}

}  // namespace
}  // namespace kolvark
