#include "physics/sweep_and_prune.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "physics/mesh_fixtures.hpp"
#include "physics/rigid_body.hpp"
#include "support/allocation_counter.hpp"
#include "support/test_random.hpp"

namespace kolvark {
namespace {

using test::TestRandom;

using Pair = std::pair<std::uint64_t, std::uint64_t>;

SapEntry box(std::uint64_t id, Vec3 min, Vec3 max) {
  SapEntry e;
  e.id = id;
  e.min = min;
  e.max = max;
  return e;
}

std::vector<Pair> stored_pairs(const SweepAndPrune& sap) {
  std::vector<Pair> pairs;
  for (const SapEntry& e : sap.entries) {
    std::uint64_t previous = 0;
    bool first = true;
    for (const std::uint64_t other : e.overlaps) {
      EXPECT_GT(other, e.id) << "pair stored in the higher id's set";
      EXPECT_TRUE(first || other > previous) << "overlap set not ascending";
      previous = other;
      first = false;
      pairs.emplace_back(e.id, other);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<Pair> brute_force_pairs(const SweepAndPrune& sap) {
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < sap.entries.size(); ++i) {
    for (std::size_t j = i + 1; j < sap.entries.size(); ++j) {
      const SapEntry& a = sap.entries[i];
      const SapEntry& b = sap.entries[j];
      const bool overlap = a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y &&
                           a.max.z >= b.min.z && b.max.z >= a.min.z;
      if (overlap) {
        pairs.emplace_back(std::min(a.id, b.id), std::max(a.id, b.id));
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

struct RandomScene {
  std::size_t count;
  float world;    // boxes live in [0, world)^3
  float quantum;  // positions snap to multiples of this (0: no snapping), to make ties
  float step;     // largest move per axis per update
  std::uint32_t teleport_per_mille;
};

float snap(float v, float quantum) { return quantum > 0.0f ? std::floor(v / quantum) * quantum : v; }

void place(SapEntry& e, Vec3 corner, Vec3 size, float quantum) {
  e.min = {snap(corner.x, quantum), snap(corner.y, quantum), snap(corner.z, quantum)};
  e.max = {e.min.x + size.x, e.min.y + size.y, e.min.z + size.z};
}

SweepAndPrune random_structure(const RandomScene& scene, TestRandom& rng) {
  SweepAndPrune sap;
  for (std::size_t i = 0; i < scene.count; ++i) {
    // Ids out of entry order, so that the lower id is not always the lower position.
    SapEntry e = box(5000 - 7 * i + (i % 3) * 1000, {}, {});
    const float extent = (i % 11 == 0) ? 0.0f : scene.world * 0.08f;  // some points
    const Vec3 size{rng.uniform(0.0f, extent), rng.uniform(0.0f, extent), rng.uniform(0.0f, extent)};
    place(e, {rng.uniform(0, scene.world), rng.uniform(0, scene.world), rng.uniform(0, scene.world)}, size,
          scene.quantum);
    sap.entries.push_back(e);
  }
  sap.rebuild();
  return sap;
}

void move_randomly(SweepAndPrune& sap, const RandomScene& scene, TestRandom& rng) {
  for (SapEntry& e : sap.entries) {
    const Vec3 size = e.max - e.min;
    Vec3 corner = e.min;
    if (rng.next() % 1000 < scene.teleport_per_mille) {
      corner = {rng.uniform(0, scene.world), rng.uniform(0, scene.world), rng.uniform(0, scene.world)};
    } else {
      corner += Vec3{rng.uniform(-scene.step, scene.step), rng.uniform(-scene.step, scene.step),
                     rng.uniform(-scene.step, scene.step)};
    }
    place(e, corner, size, scene.quantum);
  }
}

TEST(SweepAndPrune, UpdateMatchesBruteForceAfterRandomMoves) {
  const RandomScene scenes[] = {
      {8, 10.0f, 0.0f, 0.5f, 0},      // 16 endpoints per axis: the insertion-sorted path
      {10, 10.0f, 0.5f, 1.0f, 50},    // snapped: many touching and coinciding ends
      {300, 100.0f, 0.0f, 0.3f, 2},   // many boxes, small moves
      {300, 60.0f, 0.25f, 0.6f, 10},  // many boxes, ties and teleports
      {200, 40.0f, 0.0f, 8.0f, 100},  // large moves: many swaps per update
  };
  for (const RandomScene& scene : scenes) {
    SCOPED_TRACE(::testing::Message() << "count " << scene.count << " quantum " << scene.quantum << " step "
                                      << scene.step);
    TestRandom rng(scene.count * 31 + static_cast<std::uint64_t>(scene.step * 10));
    SweepAndPrune sap = random_structure(scene, rng);
    ASSERT_EQ(stored_pairs(sap), brute_force_pairs(sap));
    for (int step = 0; step < 60; ++step) {
      move_randomly(sap, scene, rng);
      sap.update();
      const std::vector<Pair> expected = brute_force_pairs(sap);
      ASSERT_EQ(stored_pairs(sap), expected) << "after update " << step;
      for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t k = 1; k < sap.endpoints[a].size(); ++k) {
          ASSERT_FALSE(sap_endpoint_precedes(sap.endpoints[a][k], sap.endpoints[a][k - 1]))
              << "axis " << a << " out of order at " << k;
        }
      }
      SweepAndPrune rebuilt = sap.clone();
      rebuilt.rebuild();
      ASSERT_EQ(stored_pairs(rebuilt), expected);
    }
  }
}

TEST(SweepAndPrune, TouchingBoxesOverlapUntilMovedApart) {
  // Boxes that share a face on one axis and overlap on the others; the lower
  // id is either the first or the second entry.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    for (const bool lower_id_first : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "axis " << axis << " lower id first " << lower_id_first);
      Vec3 shift{};
      (axis == 0 ? shift.x : axis == 1 ? shift.y : shift.z) = 1.0f;
      SweepAndPrune sap;
      sap.entries.push_back(box(lower_id_first ? 3 : 9, {0, 0, 0}, {1, 1, 1}));
      sap.entries.push_back(box(lower_id_first ? 9 : 3, shift, shift + Vec3{1, 1, 1}));
      sap.rebuild();
      const SapEntry& lower = sap.entries[lower_id_first ? 0 : 1];
      const SapEntry& higher = sap.entries[lower_id_first ? 1 : 0];
      EXPECT_EQ(std::vector<std::uint64_t>(lower.overlaps.begin(), lower.overlaps.end()),
                std::vector<std::uint64_t>{9});
      EXPECT_TRUE(higher.overlaps.empty());

      // Move the second box away by the smallest possible amount.
      SapEntry& second = sap.entries[1];
      float& lo = axis == 0 ? second.min.x : axis == 1 ? second.min.y : second.min.z;
      lo = std::nextafter(lo, 2.0f);
      sap.update();
      EXPECT_TRUE(sap.entries[0].overlaps.empty());
      EXPECT_TRUE(sap.entries[1].overlaps.empty());

      // And back to touching.
      lo = 1.0f;
      sap.update();
      EXPECT_TRUE(sap.entries[lower_id_first ? 0 : 1].overlaps.contains(9));
    }
  }
}

TEST(SweepAndPrune, NaNBoxesNeverOverlap) {
  SweepAndPrune sap;
  sap.entries.push_back(box(0, {0, 0, 0}, {2, 2, 2}));
  sap.entries.push_back(box(1, {1, 1, 1}, {3, 3, 3}));
  sap.rebuild();
  ASSERT_TRUE(sap.entries[0].overlaps.contains(1));
  sap.entries[1].min.y = std::nanf("");
  sap.update();
  EXPECT_TRUE(sap.entries[0].overlaps.empty());
  sap.rebuild();
  EXPECT_TRUE(sap.entries[0].overlaps.empty());
}

TEST(SweepAndPrune, MaskKeepsOnlyPairsOfUnmaskedIds) {
  // Three mutually overlapping boxes with ids 0, 1, 2; id 1 is masked.
  SweepAndPrune sap;
  sap.entries.push_back(box(2, {0, 0, 0}, {2, 2, 2}));
  sap.entries.push_back(box(0, {1, 1, 1}, {3, 3, 3}));
  sap.entries.push_back(box(1, {1, 0, 1}, {2, 3, 2}));
  sap.rebuild();
  EXPECT_EQ(stored_pairs(sap), (std::vector<Pair>{{0, 1}, {0, 2}, {1, 2}}));

  const std::vector<std::uint8_t> mask{0, 1, 0};
  sap.rebuild(SapMask(mask));
  EXPECT_EQ(stored_pairs(sap), (std::vector<Pair>{{0, 2}}));

  // The single-pair re-test honours the mask as well.
  SweepAndPrune::update_pair(sap.entries, 1, 2, SapMask(mask));
  EXPECT_EQ(stored_pairs(sap), (std::vector<Pair>{{0, 2}}));
  SweepAndPrune::update_pair(sap.entries, 1, 2, std::nullopt);
  EXPECT_EQ(stored_pairs(sap), (std::vector<Pair>{{0, 1}, {0, 2}}));
  SweepAndPrune::update_pair(sap.entries, 1, 1, std::nullopt);  // same entry: nothing
  EXPECT_EQ(stored_pairs(sap), (std::vector<Pair>{{0, 1}, {0, 2}}));
}

TEST(SweepAndPrune, UpdateCountsOfScriptedMoves) {
  struct Case {
    const char* name;
    std::vector<SapEntry> before;
    std::vector<SapEntry> after;  // same entries, new boxes
    SapUpdateCounts counts;
    std::vector<Pair> pairs;
  };
  const Case cases[] = {
      {"empty", {}, {}, {0, 0, 0, 0}, {}},
      // One box: one pass of one comparison per axis.
      {"one box", {box(4, {0, 0, 0}, {1, 1, 1})}, {box(4, {5, 5, 5}, {6, 6, 6})}, {6, 3, 3, 0}, {}},
      // A box turned inside out on x: its maximum passes its minimum in the
      // one pass that two endpoints allow.
      {"inverted box", {box(4, {0, 0, 0}, {1, 1, 1})}, {box(4, {1, 0, 0}, {0, 1, 1})}, {6, 3, 3, 1}, {}},
      // B slides left on x over A's maximum: x takes a pass with one swap
      // (3 comparisons) and a clean pass (2); y and z one clean pass each.
      {"one crossing",
       {box(0, {0, 0, 0}, {1, 1, 1}), box(1, {2, 0, 0}, {3, 1, 1})},
       {box(0, {0, 0, 0}, {1, 1, 1}), box(1, {0.5f, 0, 0}, {1.5f, 1, 1})},
       {12, 11, 4, 1},
       {{0, 1}}},
      // B jumps from the right of A to its left on x: its minimum passes
      // A's max and min, its maximum passes A's max and min (4 swaps in
      // passes of 3, 2 and 1 comparisons, the last clean).
      {"full crossing",
       {box(0, {0, 0, 0}, {1, 1, 1}), box(1, {2, 0, 0}, {3, 1, 1})},
       {box(0, {0, 0, 0}, {1, 1, 1}), box(1, {-3, 0, 0}, {-2, 1, 1})},
       {12, 12, 5, 4},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweepAndPrune sap;
    sap.entries = c.before;
    sap.rebuild();
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      sap.entries[i].min = c.after[i].min;
      sap.entries[i].max = c.after[i].max;
    }
    EXPECT_EQ(sap.update(), c.counts);
    EXPECT_EQ(stored_pairs(sap), c.pairs);
  }
}

// Plain bubble passes over a shrinking range, stopped after a pass without
// swaps and after count - 1 passes: the work the counts must describe.
struct BubbleResult {
  std::array<std::vector<SapEndpoint>, 3> endpoints;
  SapUpdateCounts counts;
};
BubbleResult bubble_reference(const SweepAndPrune& sap) {
  BubbleResult result{sap.endpoints, {}};
  for (std::size_t a = 0; a < 3; ++a) {
    std::vector<SapEndpoint>& axis = result.endpoints[a];
    for (SapEndpoint& e : axis) {
      const SapEntry& entry = sap.entries[e.entry];
      const Vec3 v = e.is_min != 0 ? entry.min : entry.max;
      e.value = a == 0 ? v.x : a == 1 ? v.y : v.z;
    }
    result.counts.endpoints_refreshed += axis.size();
    std::size_t limit = axis.size();
    for (std::size_t pass = 0; pass + 1 < axis.size(); ++pass) {
      ++result.counts.bubble_passes;
      result.counts.endpoint_comparisons += limit - 1;
      bool swapped = false;
      for (std::size_t k = 1; k < limit; ++k) {
        if (sap_endpoint_precedes(axis[k], axis[k - 1])) {
          std::swap(axis[k], axis[k - 1]);
          ++result.counts.endpoint_swaps;
          swapped = true;
        }
      }
      --limit;
      if (!swapped) {
        break;
      }
    }
  }
  return result;
}

TEST(SweepAndPrune, UpdateCountsAndOrderAreThoseOfBubblePasses) {
  const RandomScene scenes[] = {
      {3, 4.0f, 0.5f, 2.0f, 300},  // tiny: passes often capped at count - 1
      {12, 10.0f, 0.25f, 1.0f, 50},
      {150, 50.0f, 0.0f, 0.4f, 5},
      {150, 20.0f, 0.5f, 3.0f, 200},  // heavy reordering with many ties
  };
  for (const RandomScene& scene : scenes) {
    SCOPED_TRACE(::testing::Message() << "count " << scene.count << " step " << scene.step);
    TestRandom rng(scene.count + 17);
    SweepAndPrune sap = random_structure(scene, rng);
    for (int step = 0; step < 40; ++step) {
      move_randomly(sap, scene, rng);
      const BubbleResult expected = bubble_reference(sap);
      ASSERT_EQ(sap.update(), expected.counts) << "after update " << step;
      for (std::size_t a = 0; a < 3; ++a) {
        ASSERT_EQ(sap.endpoints[a].size(), expected.endpoints[a].size());
        for (std::size_t k = 0; k < sap.endpoints[a].size(); ++k) {
          ASSERT_EQ(sap.endpoints[a][k].entry, expected.endpoints[a][k].entry) << a << " " << k;
          ASSERT_EQ(sap.endpoints[a][k].is_min, expected.endpoints[a][k].is_min) << a << " " << k;
        }
      }
      ASSERT_EQ(stored_pairs(sap), brute_force_pairs(sap));
    }
  }
}

TEST(SweepAndPrune, RebuildKeepsEqualEndpointsInEntryOrder) {
  // Identical boxes: every axis must read all minima in entry order, then all
  // maxima in entry order, on both sides of the insertion-sort limit, so that
  // the counts of later updates never depend on the sort.
  for (const std::size_t count : {std::size_t{4}, std::size_t{10}, std::size_t{11}, std::size_t{40}}) {
    SCOPED_TRACE(count);
    SweepAndPrune sap;
    for (std::size_t i = 0; i < count; ++i) {
      sap.entries.push_back(box(i * 3 % count, {1, 1, 1}, {2, 2, 2}));
    }
    sap.rebuild();
    for (std::size_t a = 0; a < 3; ++a) {
      ASSERT_EQ(sap.endpoints[a].size(), 2 * count);
      for (std::size_t k = 0; k < 2 * count; ++k) {
        EXPECT_EQ(sap.endpoints[a][k].entry, k % count) << "axis " << a << " position " << k;
        EXPECT_EQ(sap.endpoints[a][k].is_min, k < count ? 1 : 0);
      }
    }
  }
}

TEST(SweepAndPrune, EndpointOrderIsTheTotalOrder) {
  const float nan = std::nanf("");
  struct Case {
    SapEndpoint first;
    SapEndpoint second;
  };
  const Case cases[] = {
      {{0, -0.0f, 0}, {0, 0.0f, 1}},   // -0 before +0 whatever the kind
      {{0, -nan, 1}, {0, -1e30f, 1}},  // negative NaN first
      {{0, 1e30f, 0}, {0, nan, 1}},    // positive NaN last
      {{0, 1.0f, 1}, {0, 1.0f, 0}},    // equal values: minimum first
      {{0, -2.0f, 0}, {0, -1.0f, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sap_endpoint_precedes(c.first, c.second)) << c.first.value << " " << c.second.value;
    EXPECT_FALSE(sap_endpoint_precedes(c.second, c.first)) << c.first.value << " " << c.second.value;
  }
  const SapEndpoint a{0, 1.0f, 1};
  EXPECT_FALSE(sap_endpoint_precedes(a, a));
}

TEST(SweepAndPrune, CloneIsIndependent) {
  SweepAndPrune original;
  original.entries.push_back(box(0, {0, 0, 0}, {1, 1, 1}));
  original.entries.push_back(box(1, {0.5f, 0, 0}, {1.5f, 1, 1}));
  original.rebuild();
  SweepAndPrune copy = original.clone();

  copy.entries[1].min.x = 5.0f;
  copy.entries[1].max.x = 6.0f;
  copy.update();
  EXPECT_TRUE(copy.entries[0].overlaps.empty());
  EXPECT_TRUE(original.entries[0].overlaps.contains(1));
  EXPECT_EQ(original.endpoints[0][3].value, 1.5f);

  original.entries[0].min.y = 7.0f;
  original.entries[0].max.y = 8.0f;
  original.update();
  EXPECT_TRUE(original.entries[0].overlaps.empty());
  copy.entries[1].min.x = 0.5f;
  copy.entries[1].max.x = 1.5f;
  copy.update();
  EXPECT_TRUE(copy.entries[0].overlaps.contains(1));
}

TEST(SweepAndPrune, WarmUpdateDoesNotAllocate) {
  const RandomScene scene{400, 50.0f, 0.0f, 0.5f, 5};
  TestRandom rng(7);
  SweepAndPrune sap = random_structure(scene, rng);
  // Record a sequence of boxes, play it once to warm up, then again while
  // counting allocations.
  std::vector<std::vector<std::pair<Vec3, Vec3>>> frames;
  for (int f = 0; f < 20; ++f) {
    move_randomly(sap, scene, rng);
    std::vector<std::pair<Vec3, Vec3>> boxes;
    for (const SapEntry& e : sap.entries) {
      boxes.emplace_back(e.min, e.max);
    }
    frames.push_back(std::move(boxes));
  }
  auto play = [&] {
    for (const auto& boxes : frames) {
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        sap.entries[i].min = boxes[i].first;
        sap.entries[i].max = boxes[i].second;
      }
      sap.update();
    }
  };
  play();
  {
    test::AllocationCount counting;
    play();
    EXPECT_EQ(counting.allocations(), 0u);
  }
  EXPECT_EQ(stored_pairs(sap), brute_force_pairs(sap));
}

TEST(SweepAndPrune, RebuildBroadPhaseTakesDynamicBodiesInIndexOrder) {
  // Five unit cubes in a row, 0.9 apart, so neighbours overlap; bodies 0 and
  // 2 are static. Body 3 is turned by 45 degrees about z, which widens its box.
  std::vector<RigidBody> bodies;
  for (int i = 0; i < 5; ++i) {
    RigidBody b = test::centred_box(1.0f, 1.0f, 1.0f);
    b.position = {static_cast<float>(i) * 0.9f, 0.0f, 0.0f};
    b.is_static = (i == 0 || i == 2) ? 1 : 0;
    if (i == 3) {
      b.orientation = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
    }
    b.compute_mass_properties();
    b.sap_entry = 99;
    bodies.push_back(std::move(b));
  }
  SweepAndPrune broad_phase;
  // Stale content must not survive the rebuild.
  broad_phase.entries.push_back(box(7, {0, 0, 0}, {100, 100, 100}));
  broad_phase.entries.push_back(box(8, {0, 0, 0}, {100, 100, 100}));
  broad_phase.entries.push_back(box(9, {0, 0, 0}, {100, 100, 100}));
  broad_phase.entries.push_back(box(10, {0, 0, 0}, {100, 100, 100}));
  broad_phase.rebuild();

  rebuild_broad_phase(bodies, std::set<std::uint64_t>{1, 3, 4}, broad_phase);
  ASSERT_EQ(broad_phase.entries.size(), 3u);
  const std::uint64_t ids[] = {1, 3, 4};
  for (std::size_t k = 0; k < 3; ++k) {
    const RigidBody& body = bodies[ids[k]];
    const RigidBody::Aabb world_box = body.world_aabb();
    EXPECT_EQ(broad_phase.entries[k].id, ids[k]);
    EXPECT_EQ(body.sap_entry, k);
    EXPECT_EQ(broad_phase.entries[k].min, world_box.min);
    EXPECT_EQ(broad_phase.entries[k].max, world_box.max);
    EXPECT_EQ(broad_phase.endpoints[0].size(), 6u);
  }
  EXPECT_EQ(bodies[0].sap_entry, 99u);
  EXPECT_EQ(bodies[2].sap_entry, 99u);
  // Only bodies 3 and 4 are neighbours among the dynamic ones.
  EXPECT_EQ(stored_pairs(broad_phase), (std::vector<Pair>{{3, 4}}));

  // A later rebuild with fewer bodies leaves no trace of the earlier one.
  rebuild_broad_phase(bodies, std::set<std::uint64_t>{4}, broad_phase);
  ASSERT_EQ(broad_phase.entries.size(), 1u);
  EXPECT_EQ(broad_phase.entries[0].id, 4u);
  EXPECT_TRUE(broad_phase.entries[0].overlaps.empty());
  EXPECT_EQ(bodies[4].sap_entry, 0u);
}

TEST(SweepAndPruneDeathTest, PositionsOutOfRangeStopTheRun) {
  SweepAndPrune sap;
  sap.entries.push_back(box(0, {0, 0, 0}, {1, 1, 1}));
  sap.entries.push_back(box(5, {0, 0, 0}, {1, 1, 1}));
  sap.rebuild();
  EXPECT_DEATH(SweepAndPrune::update_pair(sap.entries, 0, 2, std::nullopt), "out of range");
  const std::vector<std::uint8_t> short_mask{0, 0};
  EXPECT_DEATH(sap.rebuild(SapMask(short_mask)), "mask");
  std::vector<RigidBody> bodies(2);
  EXPECT_DEATH(rebuild_broad_phase(bodies, std::set<std::uint64_t>{0, 2}, sap), "body count");
}

}  // namespace
}  // namespace kolvark
