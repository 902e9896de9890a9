#include "physics/warm_start.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "physics/world.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

TEST(WarmStartMap, KeepsAscendingOrderAndReusesClearedSlots) {
  WarmStartMap map;
  for (const std::uint64_t key : {7u, 3u, 11u, 5u}) {
    map.find_or_insert(key).impulses.push_back({static_cast<float>(key), 0, 0});
  }
  std::vector<std::uint64_t> keys;
  for (const WarmStartPair& pair : map) keys.push_back(pair.partner);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{3, 5, 7, 11}));
  EXPECT_EQ(map.find(7)->impulses.front().x, 7.0f);
  EXPECT_EQ(map.find(4), nullptr);
  // A second insert of the same key returns the same entry.
  map.find_or_insert(5).impulses.push_back({1, 1, 1});
  EXPECT_EQ(map.find(5)->impulses.size(), 2u);

  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(7), nullptr);
  // A new entry in a reused slot starts empty.
  WarmStartPair& fresh = map.find_or_insert(2);
  EXPECT_TRUE(fresh.impulses.empty());
  EXPECT_EQ(fresh.cursor, 0u);
  EXPECT_EQ(map.size(), 1u);
}

ContactPoint contact(std::uint64_t a, std::uint64_t b) {
  ContactPoint c;
  c.body_a = a;
  c.body_b = b;
  return c;
}

TEST(WarmStartTransfer, ImpulsesFollowContactOrderWithinEachPair) {
  // Body 0 static, bodies 1 and 2 dynamic.
  std::vector<RigidBody> bodies = {test::set_up_box({1, 1, 1}, {}, true), test::set_up_box({1, 1, 1}, {}),
                                   test::set_up_box({1, 1, 1}, {})};
  std::vector<std::uint64_t> warm_started;
  // Last step: three contacts of the pair (0, 1), stored in body 1's map
  // under body 0 (A is static), and one of the pair (1, 2) in body 1's map.
  std::vector<ContactPoint> last = {contact(0, 1), contact(1, 2), contact(0, 1), contact(0, 1)};
  for (std::size_t k = 0; k < last.size(); ++k) last[k].impulse = {static_cast<float>(k + 1), 0, 0};
  store_warm_start_impulses(bodies, last, warm_started);
  EXPECT_EQ(warm_started, (std::vector<std::uint64_t>{1, 1, 1, 1}));
  EXPECT_TRUE(bodies[0].warm_start_pairs.empty());
  ASSERT_NE(bodies[1].warm_start_pairs.find(0), nullptr);
  EXPECT_EQ(bodies[1].warm_start_pairs.find(0)->impulses.size(), 3u);

  // This step: four contacts of (0, 1): the fourth starts from zero; a pair
  // with nothing stored starts from zero too.
  std::vector<ContactPoint> now = {contact(0, 1), contact(0, 1), contact(0, 2),
                                   contact(0, 1), contact(0, 1), contact(1, 2)};
  load_warm_start_impulses(bodies, now);
  const float expected[] = {1, 3, 0, 4, 0, 2};
  for (std::size_t k = 0; k < now.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(now[k].impulse, (Vec3{expected[k], 0, 0}));
  }

  // The next store drops what the last step wrote, pairs without contacts included.
  store_warm_start_impulses(bodies, {contact(0, 2)}, warm_started);
  EXPECT_TRUE(bodies[1].warm_start_pairs.empty());
  EXPECT_EQ(bodies[2].warm_start_pairs.size(), 1u);
  EXPECT_EQ(warm_started, (std::vector<std::uint64_t>{2}));
}

}  // namespace
}  // namespace kolvark
