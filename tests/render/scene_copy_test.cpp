// The CPU copy of a scene: vertices, draw list, model matrices, joint
// spheres and the static contour layout.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/light_frames.hpp"
#include "render/occlusion_records.hpp"
#include "render/scene_copy.hpp"
#include "tests/physics/mesh_fixtures.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

// Passed as the number of kinds to group by. The bodies built through body_of_kind use kinds 0 to
// 2, so kind 3 stays empty and must yield no draw item.
constexpr std::size_t MATERIALS = 4;

// The default colour has a different value in each byte, so swapped channels would show: red is
// read from 0x33, green from 0x66 and blue from 0x99.
RigidBody body_of_kind(std::uint32_t kind, std::uint32_t colour = 0xff336699u) {
  RigidBody body = test::centred_box(1.0f, 1.0f, 1.0f);
  body.kind = kind;
  body.colour = colour;
  return body;
}

TEST(SceneGeometry, GroupsBodiesByKindAndKeepsBodyOrderWithinAKind) {
  World world;
  world.bodies = {body_of_kind(2), body_of_kind(0), body_of_kind(1), body_of_kind(0)};
  std::vector<SceneVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<DrawItem> items;
  build_scene_geometry(world, MATERIALS, vertices, indices, items);

  // Six quads per box: 24 vertices and 36 indices each.
  ASSERT_EQ(vertices.size(), 96u);
  // Four boxes of 36 indices each.
  ASSERT_EQ(indices.size(), 144u);
  // Each item holds the kind, its first index and its index count. Kind 0 has two boxes, so it
  // takes 72 indices from 0; kind 1 then starts at 72 and kind 2 at 72 + 36 = 108.
  EXPECT_EQ(items, (std::vector<DrawItem>{{0, 0, 72}, {1, 72, 36}, {2, 108, 36}}));
  // Kind 0 owns bodies 1 and 3, in world order, followed by body 2 of kind 1 and body 0 of kind 2.
  // The vertices keep the body's index in the world, not its place in the sorted order.
  const std::vector<std::uint32_t> object_order = {1, 3, 2, 0};
  for (std::size_t k = 0; k < object_order.size(); ++k) {
    // A box fills 24 vertices, so vertex 24 * k is the first one of the k-th box written.
    EXPECT_EQ(vertices[24 * k].object, object_order[k]);
  }
  // Every index stays inside its own body's vertices, and each face is a fan.
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    EXPECT_EQ(vertices[indices[t]].object, vertices[indices[t + 2]].object);
  }
  EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6),
            (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_FLOAT_EQ(vertices[0].colour.x, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(vertices[0].colour.y, 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(vertices[0].colour.z, 0x99 / 255.0f);
}

TEST(SceneGeometry, FacesOfFewerThanThreeCornersAddNothingButKeepTheCornerDataInStep) {
  // Faces: a 2-corner sliver, a degenerate triangle (collinear), a quad.
  RigidBody body = RigidBody::from_mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                        {2, 0, 1, 3, 0, 1, 2, 4, 0, 1, 4, 3});
  // The corner arrays run parallel to the whole face list, counts included: entries 0, 3 and 7 are
  // the counts 2, 3 and 4. Storing the entry number i as data shows which entry each vertex was
  // given.
  body.corner_uvs.resize(body.faces.size());
  body.corner_tangents.resize(body.faces.size());
  for (std::size_t i = 0; i < body.faces.size(); ++i) {
    body.corner_uvs[i] = {static_cast<float>(i), 0.5f};
    body.corner_tangents[i] = {0.0f, 0.0f, static_cast<float>(i)};
  }
  World world;
  world.bodies = {body};
  std::vector<SceneVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<DrawItem> items;
  build_scene_geometry(world, MATERIALS, vertices, indices, items);

  // The sliver gives no vertices, the triangle 3 and the quad 4. The collinear triangle is kept,
  // with a zero normal; only the corner count makes a face drop out.
  ASSERT_EQ(vertices.size(), 7u);
  EXPECT_EQ(indices.size(), 3u + 6u);
  EXPECT_EQ(vertices[0].normal, (Vec3{0, 0, 0}));  // collinear corners
  EXPECT_EQ(vertices[3].normal, (Vec3{0, 0, 1}));
  // The quad's corners are face-list entries 8..11.
  EXPECT_EQ(vertices[3].uv, (Vec2{8.0f, 0.5f}));
  // Vertex 6 is the quad's last corner, entry 11. If the skipped sliver did not advance the
  // position in the face list, this would be a smaller number.
  EXPECT_EQ(vertices[6].tangent, (Vec3{0, 0, 11.0f}));
  // Indices count from the start of the shared vertex list, so the quad's fan begins at 3, after
  // the triangle's vertices.
  EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 3, indices.end()),
            (std::vector<std::uint32_t>{3, 4, 5, 3, 5, 6}));

  // Corner data shorter than the face list: default tangent and coordinate.
  world.bodies[0].corner_uvs.pop_back();
  // The output vectors still hold the previous result, so this call must replace their contents
  // and not append.
  build_scene_geometry(world, MATERIALS, vertices, indices, items);
  for (const SceneVertex& v : vertices) {
    EXPECT_EQ(v.tangent, (Vec3{1, 0, 0}));
    EXPECT_EQ(v.uv, (Vec2{0, 0}));
  }
}

TEST(SceneGeometry, AnEmptyWorldHasNoDrawsAndTheBareContourHeader) {
  const World world;
  // The outputs start with stale elements to show that an empty world clears them.
  std::vector<SceneVertex> vertices(3);
  std::vector<std::uint32_t> indices(3);
  std::vector<DrawItem> items(1);
  build_scene_geometry(world, MATERIALS, vertices, indices, items);
  EXPECT_TRUE(vertices.empty());
  EXPECT_TRUE(indices.empty());
  EXPECT_TRUE(items.empty());

  std::vector<float> contours;
  std::vector<std::uint32_t> ranges, counts, receivers, lists;
  build_static_contours(world, 0, contours, ranges, counts);
  // The header is four section starts, one per light, and then the total length. With no sections
  // all five point just past the header, at 5.
  EXPECT_EQ(contours, std::vector<float>(5, 5.0f));
  const StaticOcclusionCounts stats = build_static_occlusion(world, 0, contours, ranges, counts, receivers, lists);
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(stats.pair_count, 0u);
}

TEST(SceneTransforms, ModelMatricesPlaceBodyPointsWhereTheBodyIs) {
  World world;
  world.bodies = {body_of_kind(1), body_of_kind(1)};
  const float s = std::sqrt(0.5f);
  // A unit quaternion, as 0.5 * 0.36 + 0.5 * 0.64 + 0.5 = 1, turning about an axis that is not a
  // coordinate axis, so a transposed rotation would not pass by symmetry.
  world.bodies[1].orientation = {0.0f, s * 0.6f, s * 0.8f, s};
  world.bodies[1].position = {1.0f, -2.0f, 3.0f};
  std::vector<ModelMatrix> matrices;
  build_model_matrices(world, matrices);
  ASSERT_EQ(matrices.size(), 2u);
  EXPECT_EQ(matrices[0], (ModelMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  const Vec3 p{0.3f, -0.7f, 1.1f};
  const ModelMatrix& m = matrices[1];
  const Vec3 expected = rotate_vector(world.bodies[1].orientation, p) + world.bodies[1].position;
  // The matrix is column-major: each row's factors lie four apart and the translation sits in
  // elements 12 to 14.
  EXPECT_NEAR(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], expected.x, 1e-5f);
  EXPECT_NEAR(m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13], expected.y, 1e-5f);
  EXPECT_NEAR(m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], expected.z, 1e-5f);
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

TEST(SceneTransforms, SphereDataHoldsEachJointsAnchorAndRadius) {
  std::vector<RigidBody> bodies = {test::placed_box({1, 1, 1}, {0, 0, 1}), test::placed_box({1, 1, 1}, {0, 0, 2})};
  World world(std::move(bodies), {}, {});
  // A stale value that a world without joints must clear.
  std::vector<float> spheres = {9.0f};
  build_sphere_data(world, spheres);
  EXPECT_TRUE(spheres.empty());
  world.joints.push_back(make_ball_joint(world.bodies, 0, 1, {0.0f, 0.0f, 1.5f}));
  world.joints.back().display_radius = 0.25f;
  world.joints.push_back(make_ball_joint(world.bodies, 0, 1, {0.0f, 0.0f, 1.5f}));
  world.joints.back().enabled = 0;  // parked below the world
  build_sphere_data(world, spheres);
  // Each joint gives four floats, the anchor and then the radius. The disabled joint keeps its
  // slot, so later joints would not shift; only its height moves, to -10000. Its 0.08 is the
  // radius left by make_ball_joint, since the test sets none.
  EXPECT_EQ(spheres, (std::vector<float>{0.0f, 0.0f, 1.5f, 0.25f, 0.0f, 0.0f, -10000.0f, 0.08f}));
}

TEST(StaticContours, SectionsFollowTheHeaderLightByLightWithEachBodysRange) {
  std::vector<RigidBody> bodies = {test::floor_slab(), test::placed_box({1, 1, 1}, {0, 0, 3}),
                                   test::placed_box({1, 2, 1}, {2, 0, 1}, true)};
  const World world(std::move(bodies), {}, {});
  const std::size_t objects = world.bodies.size();
  std::vector<float> contours;
  // The caller sizes these: a start and an end for each pair of light and body, and one loop
  // count.
  std::vector<std::uint32_t> ranges(2 * LIGHT_COUNT * objects), counts(LIGHT_COUNT * objects);
  build_static_contours(world, objects, contours, ranges, counts);

  // The first section begins right after the five header floats.
  std::size_t expected_start = 5;
  for (std::size_t light = 0; light < LIGHT_COUNT; ++light) {
    EXPECT_EQ(contours[light], static_cast<float>(expected_start));
    for (std::size_t b = 0; b < objects; ++b) {
      // Slots run light by light, with the bodies inside each light, the same order as the contour
      // data.
      const std::size_t slot = light * objects + b;
      // A moving body is expected to have an empty range, start equal to end. The conditional
      // yields a temporary copy, which the reference keeps alive for the rest of the loop body.
      const auto& own = world.bodies[b].is_static ? world.bodies[b].light_contours[light] : std::vector<float>{};
      EXPECT_EQ(ranges[2 * slot], expected_start);
      EXPECT_EQ(ranges[2 * slot + 1], expected_start + own.size());
      EXPECT_TRUE(
          std::equal(own.begin(), own.end(), contours.begin() + static_cast<std::ptrdiff_t>(expected_start)));
      EXPECT_EQ(counts[slot], world.bodies[b].is_static ? 1u : 0u) << "a convex box has one silhouette loop";
      expected_start += own.size();
    }
  }
  // The last header float closes the final section, so a reader can take section i as header[i] up
  // to header[i + 1].
  EXPECT_EQ(contours[4], static_cast<float>(contours.size()));
  EXPECT_EQ(contours.size(), expected_start);
}

TEST(ContourWalk, CountsOnlyCompleteRecordsAndStopsAtAnInvalidCount) {
  // One complete record: eight header floats, the first being the count, and four more for its
  // single element.
  const std::vector<float> disc = {1, 7, 0, 1, -1, -1, 1, 1, 0, 0, 0.5f, 1};
  struct Case {
    const char* name;
    std::vector<float> floats;
    std::uint32_t records;
  };
  std::vector<float> two_discs = disc;
  two_discs.insert(two_discs.end(), disc.begin(), disc.end());
  std::vector<float> cut = two_discs;
  // The second record now has 11 of its 12 floats and must not be counted.
  cut.pop_back();
  std::vector<float> count_two = disc;
  // The bad record follows a good disc, so the disc still counts while the walk ends at the 2.
  count_two.insert(count_two.end(), {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<float> negative = {-3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<float> nan_count = disc;
  // NaN fails every ordered comparison and has no defined conversion to an integer, so it needs
  // its own case.
  nan_count[0] = std::nanf("");
  const std::vector<Case> cases = {
      {"two discs", two_discs, 2},
      {"second disc cut short", cut, 1},
      {"a count of 2 ends the walk", count_two, 1},
      {"a negative count", negative, 0},
      {"a NaN count", nan_count, 0},
      {"a header shorter than eight floats", {1, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_contour_records(c.floats, 0, c.floats.size()), c.records) << c.name;
  }
}

}  // namespace
}  // namespace kolvark
