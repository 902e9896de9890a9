// The occlusion lists against a brute-force evaluation: every object pair of
// a small scene is checked, light by light, for whether the occluder's
// records may shadow the receiver, and each slot's static and live entries
// together must be exactly those records, each listed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "levels/scene.hpp"
#include "render/live_occlusion.hpp"
#include "render/shadow_state.hpp"
#include "runtime/profiler.hpp"
#include "tests/physics/placed_bodies.hpp"
#include "tests/render/live_lists_reference.hpp"
#include "tests/support/allocation_counter.hpp"

namespace kolvark {
namespace {

// The renderer's light frames.
const LightFrames& lights() {
  // Built on the first call and shared after it, so the refresh and the brute-force squares
  // project onto the same axes.
  static const LightFrames frames = make_light_frames();
  return frames;
}

// A frame's CPU shadow work, as the renderer does it.
void frame(ShadowState& state, const World& world) { state.refresh_shadows(world, lights()); }

// Objects are numbered bodies first and joints after them, so joint j of this scene is object B +
// j.
constexpr std::size_t B = 8;  // bodies of the fixture scene

// A slab and two static blocks under five boxes, joined by five joints:
// joints 0 and 1 coincide, joint 2 overlaps them with a larger sphere,
// joint 3 hangs a box from a static block, joint 4 is a short chain link.
World small_scene() {
  // The order of these calls fixes each body's index. The joints below and the tests refer to
  // bodies by that number, for example 0 for the slab and 6 for the box that gets moved.
  std::vector<RigidBody> bodies;
  bodies.push_back(test::floor_slab());                                               // 0 static
  bodies.push_back(test::placed_box({1.0f, 1.0f, 3.0f}, {3.0f, 0.0f, 1.5f}, true));   // 1 static
  bodies.push_back(test::placed_box({2.0f, 2.0f, 1.0f}, {-4.0f, 3.0f, 0.5f}, true));  // 2 static
  bodies.push_back(test::placed_box({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 2.0f}));         // 3
  bodies.push_back(test::placed_box({1.0f, 0.5f, 1.0f}, {0.5f, 0.3f, 4.0f}));         // 4
  bodies.push_back(test::placed_box({0.6f, 0.6f, 0.6f}, {-3.5f, 3.0f, 3.0f}));        // 5
  bodies.push_back(test::placed_box({0.8f, 0.8f, 0.4f}, {6.0f, -5.0f, 6.0f}));        // 6
  bodies.push_back(test::placed_box({0.5f, 0.5f, 0.5f}, {2.5f, 0.5f, 7.0f}));         // 7
  World world(std::move(bodies), {}, {});
  const auto joint = [&](std::uint64_t a, std::uint64_t b, Vec3 point, float radius) {
    world.joints.push_back(make_ball_joint(world.bodies, a, b, point));
    world.joints.back().display_radius = radius;
  };
  joint(3, 4, {0.2f, 0.1f, 3.0f}, 0.3f);
  joint(4, 3, {0.2f, 0.1f, 3.0f}, 0.3f);
  joint(3, 4, {0.3f, 0.2f, 3.2f}, 0.6f);
  joint(2, 5, {-3.5f, 3.0f, 2.0f}, 0.2f);
  // With a display radius of zero this joint's square shrinks to a point, which still overlaps any
  // square that contains it.
  joint(6, 7, {4.0f, -2.0f, 6.5f}, 0.0f);
  return world;
}

// An object's bounding sphere seen along a light, as an axis-aligned square in that light's u and
// v coordinates.
struct Square {
  float min_u, min_v, max_u, max_v;
};

// Static pairs belong in the static lists, and pairs with a Dynamic or Joint member in the live
// ones. An Inactive body, neither static nor in the world's dynamic set, takes part in no pair.
enum class ObjectClass { Static, Dynamic, Joint, Inactive };

// Which (light, receiver, occluder) the lists must hold, found pair by pair.
struct BruteForce {
  // Indexed by object number, so the bodies' classes come first and the joints' follow.
  std::vector<ObjectClass> classes;
  std::vector<std::uint32_t> group;  // per joint: its first coinciding joint

  explicit BruteForce(const World& world) {
    for (const RigidBody& body : world.bodies) {
      classes.push_back(body.is_static                        ? ObjectClass::Static
                        : world.dynamic_set.count(body.index) ? ObjectClass::Dynamic
                                                              : ObjectClass::Inactive);
    }
    std::vector<Vec3> anchors;
    for (std::size_t j = 0; j < world.joints.size(); ++j) {
      classes.push_back(ObjectClass::Joint);
      anchors.push_back(world.joints[j].anchor_world_position(world.bodies));
      group.push_back(static_cast<std::uint32_t>(j));
      // Earlier joints already have their final group, so copying group[i] leads straight to the
      // first member. In the small scene joint 1 matches joint 0 and gets group 0, while joint 2
      // differs in radius by 0.3 and keeps its own number, giving 0, 0, 2, 3, 4.
      for (std::size_t i = 0; i < j; ++i) {
        const Vec3 d = anchors[i] - anchors[j];
        // Both the radius and the position must agree. The second limit is on the squared
        // distance, so anchors up to 0.001 apart count as coinciding.
        if (std::fabs(world.joints[i].display_radius - world.joints[j].display_radius) <= 1e-4f &&
            d.x * d.x + d.y * d.y + d.z * d.z <= 1e-6f) {
          group[j] = group[i];
          break;
        }
      }
    }
  }

  // The sphere's centre is projected on the light's two axes and widened by the radius on each
  // side. Bodies use their bounding radius and joints their display radius, which makes this a
  // coarse test that comes before the one on records.
  static Square square(const World& world, std::size_t object, const LightFrame& frame) {
    const std::size_t body_count = world.bodies.size();
    const Vec3 c = object < body_count ? world.bodies[object].position
                                       : world.joints[object - body_count].anchor_world_position(world.bodies);
    const float r = object < body_count ? world.bodies[object].bounding_radius
                                        : world.joints[object - body_count].display_radius;
    const float u = dot(c, frame.u_axis);
    const float v = dot(c, frame.v_axis);
    return {u - r, v - r, u + r, v + r};
  }

  // The receiver may take shadows from the occluder through some list.
  bool may_shadow(std::size_t receiver, std::size_t occluder, const std::vector<Square>& squares) const {
    // The group vector has one entry per joint, so the difference is the number of bodies.
    const std::size_t body_count = classes.size() - group.size();
    if (receiver == occluder || classes[receiver] == ObjectClass::Inactive ||
        classes[occluder] == ObjectClass::Inactive) {
      return false;
    }
    if (classes[occluder] == ObjectClass::Joint) {
      const std::uint32_t occluder_group = group[occluder - body_count];
      if (occluder_group != occluder - body_count) {
        return false;  // the group's first member casts its shadow
      }
      // A sphere takes no shadow from its own group, even as a twin that casts none itself.
      // Without this the first member would be expected to shadow a sphere lying in the same
      // place.
      if (classes[receiver] == ObjectClass::Joint && group[receiver - body_count] == occluder_group) {
        return false;
      }
    }
    // Touching edges count as overlap. The test gives the same answer with a and b swapped; it is
    // the joint rules above that can make a pair one-way.
    const Square& a = squares[receiver];
    const Square& b = squares[occluder];
    return a.max_u >= b.min_u && b.max_u >= a.min_u && a.max_v >= b.min_v && b.max_v >= a.min_v;
  }

  // Offsets of the occluder's records that may shadow the receiver, read
  // straight from the contour buffer.
  static std::vector<std::uint32_t> shadowing_records(const std::vector<float>& floats,
                                                      const std::vector<std::uint32_t>& loop_ranges,
                                                      std::size_t receiver_slot, std::size_t occluder_slot) {
    // Walks the records of a slot, whose range holds a start and an exclusive end as float
    // offsets. Records vary in length, so each one's first float decides the step to the next: 12
    // floats when it is 1, otherwise 8 + 3n, which makes 20 for n = 4. Equal start and end give no
    // records.
    const auto records = [&](std::size_t slot) {
      std::vector<std::uint32_t> offsets;
      std::uint32_t at = loop_ranges[2 * slot];
      while (at < loop_ranges[2 * slot + 1]) {
        offsets.push_back(at);
        const int n = static_cast<int>(floats[at]);
        at += n == 1 ? 12u : 8u + 3u * static_cast<std::uint32_t>(n);
      }
      return offsets;
    };
    const std::vector<std::uint32_t> own = records(receiver_slot);
    // Without records the receiver has no box to be shadowed, in line with fill_live_lists, which
    // skips a pair when receiver_box returns false.
    if (own.empty()) {
      return {};
    }
    // The limits start inverted so that the first record replaces them all. The result is one box
    // around all of the receiver's records, with the lowest depth among them.
    float min_u = 1e30f, min_v = 1e30f, max_u = -1e30f, max_v = -1e30f, min_depth = 1e30f;
    for (const std::uint32_t r : own) {
      min_depth = std::min(min_depth, floats[r + 2]);
      min_u = std::min(min_u, floats[r + 4]);
      min_v = std::min(min_v, floats[r + 5]);
      max_u = std::max(max_u, floats[r + 6]);
      max_v = std::max(max_v, floats[r + 7]);
    }
    std::vector<std::uint32_t> hits;
    for (const std::uint32_t r : records(occluder_slot)) {
      const float top = floats[r + 3];
      // The box test is widened by 5% of the depth between the occluder's top and the receiver's
      // lowest point. A top of 6 over a lowest depth of 2 gives a margin of 0.2 on each side.
      const float m = 0.05f * (top - min_depth);
      // A record whose top is not above the receiver's lowest depth is dropped first, so the
      // margin is positive wherever it matters.
      if (top > min_depth && min_u <= floats[r + 6] + m && max_u >= floats[r + 4] - m &&
          min_v <= floats[r + 7] + m && max_v >= floats[r + 5] - m) {
        hits.push_back(r);
      }
    }
    return hits;
  }
};

// Copies one slot's run, using the two header words for its start and length; a count of zero
// gives an empty vector. The static and the live lists share this layout.
std::vector<std::uint32_t> run_entries(const std::vector<std::uint32_t>& lists, std::size_t slot) {
  const std::uint32_t first = lists[2 * slot];
  return {lists.begin() + first, lists.begin() + first + lists[2 * slot + 1]};
}

// Every slot's static and live entries are exactly the brute-force records,
// each once; the live pairs are exactly the pairs with something moving.
void expect_lists_match_brute_force(const World& world, const ShadowState& state) {
  const BruteForce brute(world);
  const std::vector<float> floats = test::contour_floats(state);
  const std::vector<std::uint32_t> live_lists = test::fill_live_lists(state);
  const std::size_t objects = state.object_count;

  // Holds each direction of each live pair as light, receiver, occluder. A failed insert means
  // that the same direction was listed twice.
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> listed_pairs;
  for (const LivePair& pair : state.live_pairs) {
    EXPECT_TRUE(listed_pairs.insert({pair.light, pair.receiver, pair.occluder}).second)
        << "light " << pair.light << " receiver " << pair.receiver << " occluder " << pair.occluder;
    // A two-way pair stands for both directions, so it is also entered with the receiver and
    // occluder exchanged.
    if (pair.one_way == 0) {
      EXPECT_TRUE(listed_pairs.insert({pair.light, pair.occluder, pair.receiver}).second)
          << "light " << pair.light << " receiver " << pair.occluder << " occluder " << pair.receiver;
    }
  }

  std::size_t shadowing_pairs = 0;
  for (std::uint32_t light = 0; light < LIGHT_COUNT; ++light) {
    std::vector<Square> squares;
    for (std::size_t o = 0; o < objects; ++o) {
      // Squares depend on the light's axes, so they are built anew for each light, in object
      // order.
      squares.push_back(BruteForce::square(world, o, lights().frame(light)));
    }
    for (std::uint32_t receiver = 0; receiver < objects; ++receiver) {
      std::vector<std::uint32_t> expected;
      for (std::uint32_t occluder = 0; occluder < objects; ++occluder) {
        // A rejected pair is not looked up here. If the state lists it all the same, it stays in
        // the set and fails the check for leftovers at the end.
        if (!brute.may_shadow(receiver, occluder, squares)) {
          continue;
        }
        const bool both_static = brute.classes[receiver] == ObjectClass::Static &&
                                 brute.classes[occluder] == ObjectClass::Static;
        // A live pair is expected as soon as the squares overlap, even if none of the occluder's
        // records reach the receiver. Two static objects must have no live pair, as their entries
        // come from the static list.
        EXPECT_EQ(listed_pairs.count({light, receiver, occluder}), both_static ? 0u : 1u)
            << "light " << light << " receiver " << receiver << " occluder " << occluder;
        // Confirmed pairs are taken out, so whatever remains after the loops is surplus.
        listed_pairs.erase({light, receiver, occluder});
        const std::vector<std::uint32_t> hits = BruteForce::shadowing_records(floats, state.loop_ranges,
                                                                              light * objects + receiver,
                                                                              light * objects + occluder);
        shadowing_pairs += hits.empty() ? 0 : 1;
        expected.insert(expected.end(), hits.begin(), hits.end());
      }
      const std::size_t slot = light * objects + receiver;
      // Static and live entries are joined because the brute force does not tell them apart.
      // Duplicates are kept on purpose: a record listed in both lists makes the vector longer than
      // expected and fails the comparison.
      std::vector<std::uint32_t> actual = run_entries(state.static_occlusion, slot);
      const std::vector<std::uint32_t> live = run_entries(live_lists, slot);
      actual.insert(actual.end(), live.begin(), live.end());
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
      EXPECT_EQ(actual, expected) << "light " << light << " receiver " << receiver;
    }
  }
  EXPECT_TRUE(listed_pairs.empty()) << listed_pairs.size() << " live pairs the brute force does not expect";
  // Guards against an empty success, since lists without entries would match a brute force without
  // hits.
  EXPECT_GT(shadowing_pairs, 20u) << "the scene should exercise the lists";
}

// Moves the world without telling the shadow state, so callers have to mark the shadows stale
// before the next frame or it keeps the old lists.
void step_world(World& world, int ticks) {
  DebugDraw debug_draw;
  for (int i = 0; i < ticks; ++i) {
    world.step(debug_draw);
  }
}

TEST(OcclusionLists, MatchABruteForceEvaluationAsTheSceneMoves) {
  World world = small_scene();
  ShadowState state;
  state.upload_shadows(world);
  frame(state, world);
  expect_lists_match_brute_force(world, state);
  // The same state goes through all rounds, so each rebuild starts from what the previous one left
  // behind. Errors in clearing old data would show up here as extra entries.
  for (int round = 0; round < 3; ++round) {
    step_world(world, 40);
    state.mark_shadows_stale();
    frame(state, world);
    SCOPED_TRACE(round);
    expect_lists_match_brute_force(world, state);
  }
}

TEST(OcclusionLists, MatchABruteForceEvaluationOnALevelWithVehiclesAndJoints) {
  PartScene scene;
  LEVEL_BUILDERS[6](scene, Viewpoint{});
  ASSERT_GT(scene.world.joints.size(), 0u);
  ShadowState state;
  state.upload_shadows(scene.world);
  // This first frame does the full build, so the comparison below is made after a later rebuild on
  // a state that was already in use.
  frame(state, scene.world);
  step_world(scene.world, 30);
  state.mark_shadows_stale();
  frame(state, scene.world);
  expect_lists_match_brute_force(scene.world, state);
}

TEST(OcclusionLists, CoincidingSpheresShadowOthersOnceAndNotEachOther) {
  const World world = small_scene();
  ShadowState state;
  state.upload_shadows(world);
  frame(state, world);
  // These are objects 8, 9 and 10, the joints 0, 1 and 2 of the scene.
  const std::uint32_t first = B + 0, twin = B + 1, larger = B + 2;
  EXPECT_EQ(state.joint_spheres.canonical, (std::vector<std::uint32_t>{0, 0, 2, 3, 4}));
  for (std::uint32_t light = 0; light < LIGHT_COUNT; ++light) {
    std::size_t larger_from_group = 0;
    std::size_t body_from_group = 0;
    for (const LivePair& pair : state.live_pairs) {
      if (pair.light != light) continue;
      const bool from_group = pair.occluder == first || pair.occluder == twin;
      // Each comparison adds 0 or 1. Pairs are counted in their stored direction without expanding
      // two-way ones, so the checks expect the group's sphere to be stored as the occluder.
      larger_from_group += pair.receiver == larger && from_group;
      body_from_group += pair.receiver == 3 && from_group;
      EXPECT_FALSE((pair.receiver == first && pair.occluder == twin) ||
                   (pair.receiver == twin && pair.occluder == first));
      EXPECT_NE(pair.occluder, twin) << "only the group's first sphere casts a shadow";
    }
    // Exactly one, because a second would mean that the twin cast the same shadow again, and none
    // would mean that the group lost its shadow.
    EXPECT_EQ(larger_from_group, 1u) << "light " << light;
    EXPECT_EQ(body_from_group, 1u) << "light " << light;
  }
}

TEST(OcclusionLists, AFrameWithoutATickRebuildsNothing) {
  World world = small_scene();
  step_world(world, 20);
  ShadowState state;
  state.upload_shadows(world);
  frame(state, world);
  // A full copy, taken so that later frames can be compared with the first build after the state
  // itself has changed.
  const ShadowState before = state;
  const Vec3 home = world.bodies[6].position;

  // Body 6 is carried far away, but no tick marked the data stale: the
  // frame keeps the lists of the scene as it was.
  world.bodies[6].position = {60.0f, 60.0f, 6.0f};
  frame(state, world);
  EXPECT_EQ(state.dynamic_contours, before.dynamic_contours);
  EXPECT_EQ(state.live_pairs, before.live_pairs);
  EXPECT_EQ(state.live_occlusion, before.live_occlusion);

  // After a tick the frame rebuilds them for the moved body.
  state.mark_shadows_stale();
  frame(state, world);
  EXPECT_NE(state.dynamic_contours, before.dynamic_contours);
  EXPECT_NE(state.live_pairs, before.live_pairs);

  // With the body back, the incremental path rebuilds to the same lists as
  // the first, full build; and so does a tick that moved nothing.
  world.bodies[6].position = home;
  for (int tick = 0; tick < 2; ++tick) {
    state.mark_shadows_stale();
    frame(state, world);
    SCOPED_TRACE(tick);
    EXPECT_EQ(state.dynamic_contours, before.dynamic_contours);
    EXPECT_EQ(state.loop_ranges, before.loop_ranges);
    EXPECT_EQ(state.live_pairs, before.live_pairs);
    EXPECT_EQ(state.live_occlusion, before.live_occlusion);
  }
}

// Entries of `occluder`'s records in any live run of a light.
std::size_t live_entries_of(const ShadowState& state, std::uint32_t light, std::uint32_t receiver,
                            std::uint32_t occluder) {
  // Fills the lists afresh on each call, so the count reflects the state's latest frame. Just the
  // given receiver's run is searched.
  const std::vector<std::uint32_t> lists = test::fill_live_lists(state);
  const std::size_t occluder_slot = light * state.object_count + occluder;
  std::size_t n = 0;
  for (const std::uint32_t e : run_entries(lists, light * state.object_count + receiver)) {
    // An entry is a record's offset in the contour buffer, so it belongs to the occluder exactly
    // when it lies in that slot's range, whose end is exclusive.
    n += e >= state.loop_ranges[2 * occluder_slot] && e < state.loop_ranges[2 * occluder_slot + 1];
  }
  return n;
}

TEST(OcclusionLists, MovingABodyMovesItsEntries) {
  World world = small_scene();
  ShadowState state;
  state.upload_shadows(world);
  frame(state, world);
  // Body 6 floats over the slab's corner; then far outside it; then back.
  const auto entries_on_slab = [&] {
    std::size_t n = 0;
    for (std::uint32_t light = 0; light < LIGHT_COUNT; ++light) {
      // Receiver 0 is the slab and occluder 6 the moving box. The counts are summed over the
      // lights because the shadow may miss the slab in some of them.
      n += live_entries_of(state, light, 0, 6);
    }
    return n;
  };
  const std::size_t over = entries_on_slab();
  EXPECT_GT(over, 0u);
  world.bodies[6].position = {60.0f, 60.0f, 6.0f};
  state.mark_shadows_stale();
  frame(state, world);
  expect_lists_match_brute_force(world, state);
  EXPECT_EQ(entries_on_slab(), 0u);
  world.bodies[6].position = {6.0f, -5.0f, 6.0f};
  state.mark_shadows_stale();
  frame(state, world);
  // The position is the one from small_scene, so the count has to return to the very same number
  // and not just to something above zero.
  EXPECT_EQ(entries_on_slab(), over);
}

TEST(OcclusionLists, WarmFramesDoNotAllocate) {
  World world = small_scene();
  ShadowState state;
  state.upload_shadows(world);
  const Vec3 home = world.bodies[6].position;
  const Vec3 away = {1.5f, 1.0f, 5.0f};
  // Sets the position directly instead of stepping the world, so that each frame rebuilds for a
  // known place and no physics work enters the allocation count.
  const auto frame_at = [&](Vec3 p) {
    world.bodies[6].position = p;
    state.mark_shadows_stale();
    frame(state, world);
  };
  // Both positions are visited before counting, since each may need different list sizes and a
  // vector keeps the capacity of its largest use. The second lap repeats them once the first full
  // build is over.
  for (int warm = 0; warm < 2; ++warm) {
    frame_at(home);
    frame_at(away);
  }
  // Has to come after the warm laps, as their growing buffers would otherwise be counted too.
  test::AllocationCount counting;
  frame_at(home);
  frame_at(away);
  EXPECT_EQ(counting.allocations(), 0u);
}

// The enumerator's value is the index into the totals.
std::uint64_t counter(Counter c) { return BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(c)].load(); }

TEST(OcclusionLists, ARebuildFeedsTheOcclusionCounters) {
  const World world = small_scene();
  ShadowState state;
  state.upload_shadows(world);
  start_profiling();
  // Exactly one rebuild runs while profiling is on. The equalities below compare totals with the
  // state of a single frame, so a second frame would break them.
  frame(state, world);
  PROFILING_ENABLED.store(false);

  // Every joint counts as moving, including the twin that casts no shadow, so this scene's joints
  // contribute five per light.
  const std::uint64_t moving = world.dynamic_set.size() + world.joints.size();
  EXPECT_EQ(counter(Counter::OcclusionBoxes), LIGHT_COUNT * moving);
  EXPECT_EQ(counter(Counter::OcclusionGridQueries), LIGHT_COUNT * moving);
  EXPECT_GT(counter(Counter::OcclusionGridFills), 0u);
  EXPECT_EQ(counter(Counter::OcclusionLivePairs), state.live_pairs.size());
  EXPECT_EQ(counter(Counter::OcclusionOverlapPairs), state.live_pairs.size() + state.static_pair_count);
  EXPECT_EQ(counter(Counter::OcclusionStaticDynamicPairs), state.static_candidates);
  EXPECT_GT(state.static_candidates, 0u);
  // The headers take two words for each of four lights per object, hence 8 * object_count. With 8
  // bodies and 5 joints that is 104 words, and the rest is room reserved for entries.
  EXPECT_EQ(counter(Counter::OcclusionLiveLoopSlots), state.live_occlusion.size() - 8 * state.object_count);
  EXPECT_EQ(counter(Counter::OcclusionListEntries),
            state.live_occlusion.size() - 8 * state.object_count + state.static_entry_count);
  // Unlike the two counters above, this one includes the header words of both lists.
  EXPECT_EQ(counter(Counter::OcclusionUintsUsed), state.live_occlusion.size() + state.static_occlusion.size());
  EXPECT_EQ(counter(Counter::DynamicContourFloats), state.dynamic_contours.size());
}

// One input for reserve_live_lists with the headers it should write. Each header is a pair of
// first entry and count, and the counts stay zero because reserving does not fill anything.
struct ReservationCase {
  const char* name;
  std::vector<LivePair> pairs;
  std::vector<std::uint32_t> record_counts;     // per slot of a 3-object scene
  std::vector<std::uint32_t> expected_headers;  // light 0's three headers
};

TEST(LiveListReservation, GivesEachReceiverRoomForEveryRecordOfItsPairs) {
  // Twelve slots are four lights times three objects, numbered light * 3 + object.
  const std::vector<std::uint32_t> counts(12, 0);
  std::vector<std::uint32_t> three_five = counts;
  three_five[0] = 3;
  three_five[1] = 5;
  // The twelve headers of two words each come first, so the first reserved run starts at word 24.
  const std::uint32_t H = 24;
  // Pairs read light, receiver, occluder, one_way. In the two-way case receiver 0 gets room for
  // the 5 records of object 1, so receiver 1 starts at 24 + 5 = 29. A receiver with nothing
  // reserved keeps 0 as its start instead of 24.
  const std::vector<ReservationCase> cases = {
      {"no pairs", {}, three_five, {0, 0, 0, 0, 0, 0}},
      {"two-way pair of 3 and 5 records", {{0, 0, 1, 0}}, three_five, {H, 0, H + 5, 0, 0, 0}},
      {"one-way pair", {{0, 0, 1, 1}}, three_five, {H, 0, 0, 0, 0, 0}},
      {"occluder without records", {{0, 0, 2, 1}}, three_five, {0, 0, 0, 0, 0, 0}},
      {"two pairs into one receiver", {{0, 2, 0, 1}, {0, 2, 1, 1}}, three_five, {0, 0, 0, 0, H, 0}},
  };
  for (const ReservationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller supplies the reservations as zeros, one per slot; the other three vectors may
    // start empty.
    std::vector<std::uint32_t> lists, touched, stale, reservations(12, 0);
    reserve_live_lists(c.pairs, c.record_counts, 3, lists, touched, stale, reservations);
    EXPECT_EQ(std::vector<std::uint32_t>(lists.begin(), lists.begin() + 6), c.expected_headers);
    // Covers the headers of the other lights and the reserved words themselves, so unfilled room
    // reads as zero.
    EXPECT_TRUE(std::all_of(lists.begin() + 6, lists.end(), [](std::uint32_t w) { return w == 0; }));
    // The scratch counts must be zero again on return, because the next call adds to them from the
    // start.
    EXPECT_TRUE(std::all_of(reservations.begin(), reservations.end(), [](std::uint32_t w) { return w == 0; }));
  }
  // The two-pairs case reserves 3 + 5 words.
  std::vector<std::uint32_t> lists, touched, stale, reservations(12, 0);
  reserve_live_lists(cases[4].pairs, three_five, 3, lists, touched, stale, reservations);
  EXPECT_EQ(lists.size(), H + 8u);
}

TEST(LiveListReservation, ClearsTheHeadersOfTheLastRebuildOnly) {
  // Two records in every slot, so each direction of a pair reserves two words.
  std::vector<std::uint32_t> counts(12, 2);
  std::vector<std::uint32_t> lists, touched, stale, reservations(12, 0);
  const std::vector<LivePair> first = {{1, 0, 1, 0}};
  reserve_live_lists(first, counts, 3, lists, touched, stale, reservations);
  // Light 1 starts at slot 3. Its object 0 gets words 24 and 25, and object 1, in slot 4, begins
  // at 26.
  EXPECT_EQ(lists[2 * 3 + 0], 24u);
  EXPECT_EQ(lists[2 * 4 + 0], 26u);
  const std::vector<LivePair> second = {{2, 2, 0, 1}};
  // The same vectors are passed again, so this call has to clear the headers of slots 3 and 4 that
  // the first one wrote.
  reserve_live_lists(second, counts, 3, lists, touched, stale, reservations);
  std::vector<std::uint32_t> expected(24, 0);
  expected[2 * 8] = 24;  // slot (light 2, object 2)
  EXPECT_EQ(std::vector<std::uint32_t>(lists.begin(), lists.begin() + 24), expected);
  // One direction with two records needs 24 + 2 words, so the list also shrinks from the 28 of the
  // first call.
  EXPECT_EQ(lists.size(), 26u);
}

}  // namespace
}  // namespace kolvark
