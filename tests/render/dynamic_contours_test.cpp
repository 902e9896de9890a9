// The per-frame contour records of moving bodies and joint spheres: their
// layout after the static floats, their slot ranges, and their values.
#include <gtest/gtest.h>

#include <vector>

#include "physics/contours.hpp"
#include "render/dynamic_contours.hpp"
#include "render/occlusion_records.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

// Slot ranges count floats from the start of the static data, so each expected range below has
// this base added to its place in the dynamic vector.
constexpr std::size_t STATIC_FLOATS = 1000;

// Each light and object pair owns one slot: two range words, begin and end, and one count.
// Everything starts at 7, so a slot that the update leaves alone can be recognised afterwards.
struct Slots {
  std::vector<std::uint32_t> ranges;
  std::vector<std::uint32_t> counts;
  explicit Slots(std::size_t objects) : ranges(2 * LIGHT_COUNT * objects, 7u), counts(LIGHT_COUNT * objects, 7u) {}
};

// A static slab (body 0), two dynamic boxes (1 and 3, one of them turned
// about an awkward axis), a static block (2), and two joints.
World moving_scene() {
  std::vector<RigidBody> bodies = {test::floor_slab(), test::placed_box({1, 1, 1}, {0, 0, 2}),
                                   test::placed_box({1, 1, 1}, {4, 0, 0.5f}, true),
                                   test::placed_box({0.5f, 2, 1}, {-2, 1, 3})};
  // The squares sum to 0.04 + 0.16 + 0.01 + 0.79 = 1, so this is a unit quaternion up to rounding.
  bodies[3].orientation = {0.2f, -0.4f, 0.1f, 0.8888194f};
  World world(std::move(bodies), {}, {});
  world.joints.push_back(make_ball_joint(world.bodies, 1, 3, {-1.0f, 0.5f, 2.5f}));
  // A zero radius makes the first joint's disc fall back to MIN_DISC_RADIUS, while the second
  // keeps its own radius.
  world.joints.back().display_radius = 0.0f;
  world.joints.push_back(make_ball_joint(world.bodies, 1, 2, {2.0f, 0.0f, 1.5f}));
  return world;
}

TEST(DynamicContours, LightMajorBodiesThenDiscsAfterTheStaticFloats) {
  const World world = moving_scene();
  // Four bodies plus two joints. Joints follow the bodies, as objects 4 and 5, so body 3 under
  // light 1 has slot 1 * 6 + 3 = 9 and its range in words 18 and 19.
  const std::size_t objects = 6;
  Slots slots(objects);
  std::vector<float> dynamic;
  const LightFrames lights = make_light_frames();
  const std::size_t total =
      update_dynamic_contours(world, lights, STATIC_FLOATS, dynamic, slots.ranges, slots.counts);
  EXPECT_EQ(total, STATIC_FLOATS + dynamic.size());

  // Running position in the dynamic vector. It advances in the expected write order: within each
  // light, bodies 1 and 3, then both joints.
  std::size_t at = 0;
  for (std::size_t light = 0; light < LIGHT_COUNT; ++light) {
    const LightFrame frame = lights.frame(light);
    for (const std::size_t b : {1u, 3u}) {
      // The same records as a plain extraction of this body for this light.
      std::vector<float> own;
      extract_contours(world.bodies[b], b, frame.direction, frame.u_axis, frame.v_axis, own);
      const std::size_t slot = light * objects + b;
      EXPECT_EQ(slots.ranges[2 * slot], STATIC_FLOATS + at);
      EXPECT_EQ(slots.ranges[2 * slot + 1], STATIC_FLOATS + at + own.size());
      EXPECT_EQ(slots.counts[slot], 1u);
      ASSERT_LE(at + own.size(), dynamic.size());
      // Exact float equality is intended: the update must store what the direct extraction yields,
      // without rounding or reordering.
      EXPECT_EQ(std::vector<float>(dynamic.begin() + at, dynamic.begin() + at + own.size()), own);
      at += own.size();
    }
    for (std::size_t j = 0; j < 2; ++j) {
      const std::size_t slot = light * objects + 4 + j;
      EXPECT_EQ(slots.ranges[2 * slot], STATIC_FLOATS + at);
      EXPECT_EQ(slots.ranges[2 * slot + 1], STATIC_FLOATS + at + 12);
      EXPECT_EQ(slots.counts[slot], 1u);
      const Vec3 p = world.joints[j].anchor_world_position(world.bodies);
      const float r = j == 0 ? MIN_DISC_RADIUS : world.joints[j].display_radius;
      const float z = dot(p, frame.direction), u = dot(p, frame.u_axis), v = dot(p, frame.v_axis);
      // A disc record is 12 floats: a leading 1, the joint's object index, the depth range along
      // the light, the low and high corners of its box in the light's plane, then centre and
      // radius.
      EXPECT_EQ(std::vector<float>(dynamic.begin() + at, dynamic.begin() + at + 12),
                (std::vector<float>{1.0f, 4.0f + j, z - r, z + r, u - r, v - r, u + r, v + r, u, v, z, r}));
      at += 12;
    }
    // Static bodies' slots are not touched.
    for (const std::size_t b : {0u, 2u}) {
      EXPECT_EQ(slots.counts[light * objects + b], 7u);
    }
  }
  // Nothing may follow the last light's discs.
  EXPECT_EQ(at, dynamic.size());
}

TEST(DynamicContours, ABodyWithoutSilhouetteGetsAnEmptyRange) {
  World world = moving_scene();
  world.bodies[3].orientation = {0.0f, 0.0f, 0.0f, 0.0f};  // degenerate: no face faces the light
  Slots slots(6);
  std::vector<float> dynamic;
  update_dynamic_contours(world, make_light_frames(), STATIC_FLOATS, dynamic, slots.ranges, slots.counts);
  for (std::size_t light = 0; light < LIGHT_COUNT; ++light) {
    const std::size_t slot = light * 6 + 3;
    EXPECT_EQ(slots.ranges[2 * slot], slots.ranges[2 * slot + 1]);
    // The untouched fill of 7 and 7 would also look like an empty range; the count going from 7 to
    // 0 shows that the slot was written.
    EXPECT_EQ(slots.counts[slot], 0u);
  }
}

TEST(DynamicContours, AStaticSceneAddsNothing) {
  std::vector<RigidBody> bodies = {test::floor_slab()};
  const World world(std::move(bodies), {}, {});
  Slots slots(1);
  // Leftovers from an earlier frame: the update must clear them even when it has nothing to add.
  std::vector<float> dynamic = {1.0f, 2.0f};
  EXPECT_EQ(update_dynamic_contours(world, make_light_frames(), STATIC_FLOATS, dynamic, slots.ranges,
                                    slots.counts),
            STATIC_FLOATS);
  EXPECT_TRUE(dynamic.empty());
  // Two words for each of four lights and one object, all still at the fill value.
  EXPECT_EQ(slots.ranges, std::vector<std::uint32_t>(8, 7u));
}

}  // namespace
}  // namespace kolvark
