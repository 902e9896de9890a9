#include "physics/rng.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace kolvark {
namespace {

TEST(SubtractiveRng, FirstDrawsOfKnownSeeds) {
  // Seeds above 161803398 make the first table word negative and the two
  // extreme seeds wrap around: all must follow two's-complement arithmetic.
  struct Case {
    std::int32_t seed;
    std::int32_t draws[3];
  };
  const Case cases[] = {
      {24301, {394714753, 393314670, 1879433203}},       {0, {1559595546, 1755192844, 1649316166}},
      {-5, {245063745, 752118076, 586440712}},           {161803399, {613510103, 1016357251, 1046844936}},
      {INT32_MAX, {1559595546, 1755192844, 1649316172}}, {INT32_MIN, {534011718, 237820880, 1002897804}},
  };
  for (const Case& c : cases) {
    SubtractiveRng rng(c.seed);
    for (std::int32_t expected : c.draws) EXPECT_EQ(rng.draw(), expected) << "seed " << c.seed;
  }
}

TEST(SubtractiveRng, UnitValues) {
  SubtractiveRng rng(24301);
  EXPECT_EQ(rng.next_unit(), 0.18380338f);
  EXPECT_EQ(rng.next_unit(), 0.183151409f);
  EXPECT_EQ(rng.next_unit(), 0.875179291f);
}

TEST(SubtractiveRng, DrawThatWouldRoundToOneIsSkipped) {
  // With seed 7, draw number 3939272 is 2147483624, whose unit value rounds
  // to 1.0f; next_unit must discard it and use the draw after it.
  constexpr int BEFORE = 3939271;
  SubtractiveRng raw(7);
  SubtractiveRng unit(7);
  for (int i = 0; i < BEFORE; ++i) {
    raw.draw();
    const float u = unit.next_unit();
    ASSERT_LT(u, 1.0f) << "value " << i;
    ASSERT_GE(u, 0.0f);
  }
  EXPECT_EQ(raw.draw(), 2147483624);
  const std::int32_t following = raw.draw();
  EXPECT_EQ(unit.next_unit(), static_cast<float>(static_cast<double>(following) * (0x1p-31 + 0x1p-62)));
  EXPECT_EQ(unit.draw(), raw.draw());  // exactly one extra draw was consumed
}

TEST(SubtractiveRng, SameSequenceOnAnyThread) {
  auto sequence = [] {
    SubtractiveRng rng(2024);
    std::vector<float> v;
    for (int i = 0; i < 1000; ++i) v.push_back(rng.next_unit());
    return v;
  };
  std::vector<float> on_thread;
  std::thread t([&] { on_thread = sequence(); });
  t.join();
  EXPECT_EQ(on_thread, sequence());
}

}  // namespace
}  // namespace kolvark
