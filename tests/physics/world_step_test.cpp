#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "physics/solver_math.hpp"
#include "physics/world.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/physics_scenes.hpp"

namespace kolvark {
namespace {

using test::floor_slab;
using test::placed_box;

void run(World& world, int steps) {
  DebugDraw debug;
  for (int s = 0; s < steps; ++s) {
    world.step(debug);
  }
}

// Every float of the bodies' motion state, as bits.
std::vector<std::uint32_t> state_bits(const World& world) {
  std::vector<std::uint32_t> bits;
  for (const RigidBody& b : world.bodies) {
    for (const float f : {b.position.x, b.position.y, b.position.z, b.orientation.x, b.orientation.y,
                          b.orientation.z, b.orientation.w, b.linear_velocity.x, b.linear_velocity.y,
                          b.linear_velocity.z, b.angular_velocity.x, b.angular_velocity.y, b.angular_velocity.z}) {
      bits.push_back(std::bit_cast<std::uint32_t>(f));
    }
  }
  return bits;
}

TEST(WorldStep, FreeBodyFallsWithGravityAfterThePositionUpdate) {
  World world({placed_box({1, 1, 1}, {0, 0, 10})}, {}, {});
  run(world, 1);
  EXPECT_EQ(world.bodies[0].position.z, 10.0f);  // moved with the old velocity, 0
  EXPECT_EQ(world.bodies[0].linear_velocity.z, -0.0545000024f);
  run(world, 1);
  EXPECT_EQ(world.bodies[0].linear_velocity.z, -0.0545000024f - 0.0545000024f);
  EXPECT_EQ(world.bodies[0].orientation, Quat{});  // no spin: orientation kept bit for bit
}

TEST(WorldStep, BoxDroppedOnAStaticSlabComesToRest) {
  World world({floor_slab(), placed_box({1, 1, 1}, {0.3f, -0.2f, 1.5f})}, {}, {});
  const RigidBody floor_before = world.bodies[0];
  run(world, 720);
  const RigidBody& box = world.bodies[1];
  EXPECT_NEAR(box.position.z, 0.5f, 0.01f);
  EXPECT_LT(length(box.linear_velocity), 0.06f);  // gravity of one step is 0.0545
  EXPECT_LT(length(box.angular_velocity), 0.05f);
  // The static slab never moves.
  EXPECT_EQ(world.bodies[0].position, floor_before.position);
  EXPECT_EQ(world.bodies[0].linear_velocity, Vec3{});
  // One more step: four contacts, with depth near zero, stored in the box's map.
  start_profiling();
  run(world, 1);
  EXPECT_EQ(BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(Counter::ContactsEmitted)].load(), 4u);
  const WarmStartPair* pair = world.bodies[1].warm_start_pairs.find(0);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->impulses.size(), 4u);
  EXPECT_TRUE(world.bodies[0].warm_start_pairs.empty());
}

TEST(WorldStep, SlidingBoxStopsByFriction) {
  // With mu = 0.8 a box sliding at 3 m/s stops after about
  // v^2 / (2 mu g) = 0.57 without turning over.
  World world({floor_slab(), placed_box({1, 1, 1}, {0, 0, 0.5f})}, {}, {});
  world.bodies[1].linear_velocity = {3, 0, 0};
  run(world, 360);
  const RigidBody& box = world.bodies[1];
  EXPECT_NEAR(box.position.x, 0.57f, 0.1f);
  EXPECT_LT(length(box.linear_velocity), 0.06f);
  EXPECT_NEAR(rotate_vector(box.orientation, {0, 0, 1}).z, 1.0f, 1e-3f);
}

TEST(WorldStep, StackOfBoxesStaysStanding) {
  std::vector<RigidBody> bodies = {floor_slab()};
  for (int i = 0; i < 5; ++i) {
    bodies.push_back(
        placed_box({1, 1, 1}, {0.02f * static_cast<float>(i), 0, 0.5f + static_cast<float>(i) * 1.001f}));
  }
  World world(std::move(bodies), {}, {});
  run(world, 900);
  for (int i = 0; i < 5; ++i) {
    const RigidBody& box = world.bodies[static_cast<std::size_t>(i) + 1];
    SCOPED_TRACE(i);
    EXPECT_NEAR(box.position.z, 0.5f + static_cast<float>(i), 0.05f);
    EXPECT_NEAR(box.position.x, 0.02f * static_cast<float>(i), 0.05f);
    EXPECT_LT(length(box.linear_velocity), 0.1f);
  }
}

// A pile with a welded pair, a hinge servo and a box that breaks under the
// load, so that joints and fracture take part.
// Every joint's accumulated impulses have the same bits in both worlds.
void expect_same_joint_impulses(const World& a, const World& b) {
  using Bits = std::array<std::uint32_t, 3>;
  ASSERT_EQ(a.joints.size(), b.joints.size());
  for (std::size_t j = 0; j < a.joints.size(); ++j) {
    EXPECT_EQ(std::bit_cast<Bits>(a.joints[j].linear_impulse), std::bit_cast<Bits>(b.joints[j].linear_impulse));
    EXPECT_EQ(std::bit_cast<Bits>(a.joints[j].angular_impulse), std::bit_cast<Bits>(b.joints[j].angular_impulse));
  }
}

World jointed_pile() {
  World world = test::box_pile(3, 3);
  world.bodies[2].break_strength = 0.05f;
  world.attach_joint_spec({{-1.1f, -0.55f, 1.5f}, 0.1f, 0, 0.01f, 200, 0.03f, 0.01f, 8, 80});
  const std::size_t hinge = world.add_hinge_joint(13, 14, world.bodies[13].position, {1, 0, 0});
  world.joints[hinge].servo_enabled = 1;
  world.joints[hinge].servo_target = 0.4f;
  world.joints[hinge].angular_error_rate = 0.5f;
  return world;
}

TEST(WorldStep, SameBitsOnAnotherThreadAndInACopy) {
  World reference = jointed_pile();
  const std::size_t initial_bodies = reference.bodies.size();
  World on_thread = reference;
  run(reference, 150);
  World copy = reference;  // a copy taken mid-run goes on alone
  run(reference, 150);
  run(copy, 150);
  std::thread worker([&] { run(on_thread, 300); });
  worker.join();
  EXPECT_GT(reference.bodies.size(), initial_bodies);  // something broke
  EXPECT_FALSE(reference.joints.empty());
  EXPECT_EQ(state_bits(on_thread), state_bits(reference));
  EXPECT_EQ(state_bits(copy), state_bits(reference));
}

TEST(WorldStep, SceneAssignedOverAnotherStepsAsItsOwnCopy) {
  // The box of both scenes has the same index, pose and mass data but not
  // the same shape: what the narrow phase remembers of the first scene's
  // pairs must not serve the second once it is assigned over the first.
  const auto scene = [](Vec3 extents) {
    return World({floor_slab(), placed_box(extents, {0.3f, -0.2f, 0.99f})}, {}, {});
  };
  World live = scene({1, 1, 2});
  World other = scene({2, 1, 1});
  // Same volume, so the same mass; the rotational one and the position
  // (which setting up may round apart) made the same too.
  ASSERT_EQ(std::bit_cast<std::uint32_t>(live.bodies[1].inverse_mass),
            std::bit_cast<std::uint32_t>(other.bodies[1].inverse_mass));
  other.bodies[1].inverse_inertia = live.bodies[1].inverse_inertia;
  other.bodies[1].position = live.bodies[1].position;
  // The first scene's box is held at its pose for two steps, so that its
  // pair's contacts are remembered.
  const RigidBody held = live.bodies[1];
  run(live, 1);
  live.bodies[1].position = held.position;
  live.bodies[1].orientation = held.orientation;
  run(live, 1);
  live = other;
  World copy = other;
  run(live, 3);
  run(copy, 3);
  EXPECT_EQ(state_bits(live), state_bits(copy));
}

// Three by three towers of four boxes, each box welded to the one below but
// the two top boxes of the last row, and the bottom boxes of the first and
// last rows welded to the floor: welds and contacts of one depth in several
// islands, some with a static body; the welds of a depth number nine, six
// (a quad and two side by side) or three (a quad with a spare lane).
World welded_towers() {
  World world = test::box_towers(3, 4);
  const JointSpec weld{{}, 0.1f, 0, 0.01f, 200, 0.03f, 0.01f, 8, 80};
  for (std::size_t tower = 0; tower < 9; ++tower) {
    const Vec3 base = world.bodies[1 + tower * 4].position;
    for (int level = tower < 3 || tower >= 6 ? 0 : 1; level < (tower < 6 ? 4 : 2); ++level) {
      JointSpec spec = weld;
      spec.point = {base.x, base.y, static_cast<float>(level) * 1.01f - 0.005f};
      world.attach_joint_spec(spec);
    }
  }
  return world;
}

// Towers sway and settle when their upper boxes are pushed sideways.
void push_tops_sideways(World& world) {
  for (RigidBody& body : world.bodies) {
    if (!body.is_static && body.position.z > 3.0f) {
      body.linear_velocity = {0.4f, -0.3f, 0.0f};
    }
  }
}

TEST(WorldStep, QuadsInDepthOrderGiveTheBitsOfOneRowAtATime) {
  // Rows of one depth share no dynamic body, so running them by depth, four
  // to a quad (three welds with one of them again) or two welds side by
  // side, must give the bits of each island's rows one at a time in list
  // order, after every step.
  for (World (*scene)() : {&jointed_pile, &welded_towers}) {
    World quads = scene();
    push_tops_sideways(quads);
    World single = quads;
    single.scratch.solver.quads = false;
    DebugDraw debug;
    bool weld_quads = false;
    bool contact_quads = false;
    bool repeated_weld = false;  // a run of three welds, its spare lane filled with the first again
    bool weld_pairs = false;
    for (int s = 0; s < 300; ++s) {
      quads.step(debug);
      single.step(debug);
      weld_pairs = weld_pairs || !quads.scratch.solver.lanes[0].weld_pairs.empty();
      weld_quads = weld_quads || !quads.scratch.solver.lanes[0].weld_quads.empty();
      contact_quads = contact_quads || !quads.scratch.solver.lanes[0].contact_quads.empty();
      for (const WeldQuad& quad : quads.scratch.solver.lanes[0].weld_quads) {
        repeated_weld = repeated_weld || quad.row[3] == quad.row[0];
      }
      ASSERT_EQ(state_bits(quads), state_bits(single)) << "step " << s;
    }
    expect_same_joint_impulses(quads, single);
    EXPECT_TRUE(contact_quads);
    if (scene == &welded_towers) {
      EXPECT_TRUE(weld_quads);
      EXPECT_TRUE(repeated_weld);
      EXPECT_TRUE(weld_pairs);
      EXPECT_GE(quads.joints.size(), 27u);
    }
  }
}

// One tower of eight boxes, two of them welded, the bottom one breakable:
// a long chain of rows with few beside each other at any depth.
World breakable_welded_tower() {
  World world = test::box_towers(1, 8);
  world.bodies[1].break_strength = 0.3f;
  world.attach_joint_spec({{world.bodies[4].position.x, world.bodies[4].position.y, 3.0f * 1.01f - 0.005f},
                           0.1f,
                           0,
                           0.01f,
                           200,
                           0.03f,
                           0.01f,
                           8,
                           80});
  return world;
}

TEST(WorldStep, PassesMergedByDepthGiveTheBitsOfOnePassAfterAnother) {
  // A later one of merged passes waits per row only for the rows it depends
  // on, so its rows run among an earlier pass's: every step must give the
  // bits of the passes one after the other, through the break check and a
  // break.
  for (World (*scene)() : {&breakable_welded_tower, &jointed_pile}) {
    World merged = scene();
    push_tops_sideways(merged);
    World apart = merged;
    apart.scratch.solver.merged_passes = false;
    const std::size_t initial_bodies = merged.bodies.size();
    DebugDraw debug;
    bool interleaved = false;  // a row of a later pass ran before one of the first
    for (int s = 0; s < 300; ++s) {
      merged.step(debug);
      apart.step(debug);
      const BatchScratch& lane = merged.scratch.solver.lanes[0];
      std::set<std::pair<PassRowKind, std::uint32_t>> seen;
      bool second_seen = false;
      for (const PassRow& item : lane.merged_items) {
        const bool first = seen.insert({item.kind, item.index}).second;
        interleaved = interleaved || (second_seen && first);
        second_seen = second_seen || !first;
      }
      ASSERT_EQ(state_bits(merged), state_bits(apart)) << "step " << s;
    }
    expect_same_joint_impulses(merged, apart);
    EXPECT_GT(merged.bodies.size(), initial_bodies);  // something broke
    if (scene == &breakable_welded_tower) {
      EXPECT_TRUE(interleaved);
    }
  }
}

TEST(WorldStep, ContactTotalCountsEvenWithoutProfiling) {
  World world({floor_slab(), placed_box({1, 1, 1}, {0, 0, 0.5f})}, {}, {});
  const std::uint64_t before = CONTACT_POINTS_TOTAL.load();
  run(world, 1);
  EXPECT_EQ(CONTACT_POINTS_TOTAL.load() - before, 4u);
}

TEST(WorldStep, WorldWithoutDynamicBodiesDropsOldWarmStartData) {
  World world({floor_slab()}, {}, {});
  world.bodies[0].warm_start_pairs.find_or_insert(7).impulses.push_back({1, 2, 3});
  world.warm_started.push_back(0);
  run(world, 1);
  EXPECT_TRUE(world.bodies[0].warm_start_pairs.empty());
  EXPECT_TRUE(world.warm_started.empty());
}

TEST(WorldStep, WarmStartMatchesContactsByOrderWithinAPair) {
  // The stored impulses of a pair are handed to its contacts in order; a
  // contact beyond the stored count starts from zero.
  World world({floor_slab(), placed_box({1, 1, 1}, {0, 0, 0.5f})}, {}, {});
  WarmStartPair& pair = world.bodies[1].warm_start_pairs.find_or_insert(0);
  pair.impulses = {{0, 0, 1e-3f}, {0, 0, 2e-3f}, {0, 0, 3e-3f}};
  world.warm_started.push_back(1);
  start_profiling();
  run(world, 1);
  // Four contacts were made; after the store the pair has four fresh entries.
  const WarmStartPair* stored = world.bodies[1].warm_start_pairs.find(0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->impulses.size(), 4u);
  EXPECT_EQ(stored->cursor, 0u);
  EXPECT_EQ(world.warm_started, (std::vector<std::uint64_t>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace kolvark
