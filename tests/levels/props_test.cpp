/*
 * Checks the rocks that make_rock_pile and make_random_pile produce from a SubtractiveRng: their
 * shape, placement and colour, and how far they advance the generator. expect_rock holds what both
 * piles have in common, while the pile tests add the layout. The last two tests fix the use of the
 * random sequence, because one draw more or less would change whatever is generated next from the
 * same generator.
 */
#include "levels/props.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "hull_checks.hpp"

namespace kolvark {
namespace {

// The edge is the full side of a cube centred on the rock's local origin, so no vertex may lie
// further out than half of it on any axis: 0.6325 for an edge of 1.265.
void expect_rock(const RigidBody& rock, float edge, std::uint32_t kind) {
  EXPECT_EQ(rock.kind, kind);
  EXPECT_TRUE(testing::is_convex_outward(rock));
  EXPECT_TRUE(rock.contains_point({0, 0, 0}));
  for (const Vec3& v : rock.vertices) {
    EXPECT_LE(std::fabs(v.x), edge * 0.5f + 1e-5f);
    EXPECT_LE(std::fabs(v.y), edge * 0.5f + 1e-5f);
    EXPECT_LE(std::fabs(v.z), edge * 0.5f + 1e-5f);
  }
  const Quat q = rock.orientation;
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
  for (const float w : {rock.angular_velocity.x, rock.angular_velocity.y, rock.angular_velocity.z}) {
    EXPECT_GE(w, -1.0f);
    EXPECT_LT(w, 1.0f);
  }
  EXPECT_EQ(rock.linear_velocity, (Vec3{0, 0, 0}));
  // Grey-brown: opaque, red 8 above green, green 8 above blue.
  const std::uint32_t r = (rock.colour >> 16) & 0xff, g = (rock.colour >> 8) & 0xff, b = rock.colour & 0xff;
  EXPECT_EQ(rock.colour >> 24, 0xffu);
  EXPECT_EQ(r, g + 8);
  EXPECT_EQ(g, b + 8);
  // The tint step runs from 0 to 36, which puts red between 118 and 118 + 36 = 154.
  EXPECT_GE(r, 118u);
  EXPECT_LE(r, 154u);
  EXPECT_EQ(rock.is_static, 0);
}

TEST(RandomUnitVector, HasUnitLength) {
  SubtractiveRng rng(99);
  for (int i = 0; i < 1000; ++i) {
    const Vec3 v = random_unit_vector(rng);
    EXPECT_NEAR(length(v), 1.0f, 1e-6f);
  }
}

TEST(RockPile, FortyRocksInTwoColumnsOneLayerPerUnit) {
  SubtractiveRng rng(20947);
  const Vec3 base{-7, -15, 1};
  const std::vector<RigidBody> rocks = make_rock_pile(rng, base);
  ASSERT_EQ(rocks.size(), 40u);
  for (std::size_t i = 0; i < rocks.size(); ++i) {
    expect_rock(rocks[i], 1.265f, 0);
    // The lowest bit of the index picks the column and the rest picks the layer: rock 5 stands at
    // x = -7 + 0.6 and z = 1 + 2, each give or take 0.025.
    const float column = i % 2 == 0 ? -0.6f : 0.6f;
    EXPECT_NEAR(rocks[i].position.x, base.x + column, 0.025f + 1e-5f) << i;
    EXPECT_NEAR(rocks[i].position.y, base.y, 0.025f + 1e-5f) << i;
    EXPECT_NEAR(rocks[i].position.z, base.z + static_cast<float>(i / 2), 0.025f + 1e-5f) << i;
  }
}

TEST(RandomPile, RowsOfFiveCentredOnTheOrigin) {
  struct Case {
    std::uint64_t count;
    float size;
    float centre_row;
  };
  // The centre row is (rows - 1) / 2: 20 rocks fill four rows and give 1.5, 40 fill eight and give
  // 3.5. Columns are centred on the third of five even in a short row, so three rocks take columns
  // -2, -1 and 0.
  for (const Case c : {Case{20, 1.0f, 1.5f}, Case{40, 1.8f, 3.5f}, Case{3, 1.0f, 0.0f}}) {
    SubtractiveRng rng(8388);
    const std::vector<RigidBody> rocks = make_random_pile(rng, c.count, c.size);
    ASSERT_EQ(rocks.size(), c.count);
    // Both grow with the square root of the size: size 1 gives a spacing of 2.2 and a jitter of
    // 0.25, size 1.8 about 2.95 and 0.34.
    const float spacing = 2.2f * std::sqrt(c.size), jitter = std::sqrt(c.size) * 0.25f;
    for (std::size_t i = 0; i < rocks.size(); ++i) {
      expect_rock(rocks[i], 0.55f * c.size, 2);
      EXPECT_NEAR(rocks[i].position.x, (static_cast<float>(i % 5) - 2) * spacing, jitter + 1e-5f);
      EXPECT_NEAR(rocks[i].position.y, (static_cast<float>(i / 5) - c.centre_row) * spacing, jitter + 1e-5f);
      EXPECT_GE(rocks[i].position.z, 3.0f);
      EXPECT_LT(rocks[i].position.z, 6.0f);
    }
  }
}

TEST(RockPiles, EachRockTakesNinetyOneDrawsAndItsTintFromTheLast) {
  // Per rock: 20 cuts of (three for the normal, one for the depth), three for
  // the position, four for the orientation, three for the spin and one plain
  // draw for the tint. The seeds below never redraw a unit vector or skip a
  // draw, so the count is exact.
  struct Case {
    const char* name;
    std::int32_t seed;
    std::vector<RigidBody> (*make)(SubtractiveRng&);
    std::uint64_t rocks;
  };
  const Case cases[] = {
      {"random pile of one", 8388, [](SubtractiveRng& rng) { return make_random_pile(rng, 1, 1.0f); }, 1},
      {"rock pile", 20947,
       [](SubtractiveRng& rng) {
         return make_rock_pile(rng, {0, 0, 0});
       },
       40},
  };
  for (const Case& c : cases) {
    SubtractiveRng rng(c.seed), reference(c.seed);
    const std::vector<RigidBody> rocks = c.make(rng);
    ASSERT_EQ(rocks.size(), c.rocks) << c.name;
    // The loop starts at 1 and so stops one draw short: for 40 rocks it makes 3639 draws, leaving
    // the 3640th, the last rock's tint, to be read on its own.
    for (std::uint64_t i = 1; i < 91 * c.rocks; ++i) reference.draw();
    // The tint scales the raw draw by 37 / (2^31 - 1), truncated.
    const std::int32_t last = reference.draw();
    // The product needs 64 bits, since a draw near 2^31 times 37 overflows 32. A draw of
    // 1073741823 gives 18.49, cut to 18, and so a red of 136.
    const auto k = static_cast<std::uint32_t>(std::int64_t{last} * 37 / 2147483647);
    const std::uint32_t tint = ((118 + k) << 16) | ((110 + k) << 8) | (102 + k);
    EXPECT_EQ(rocks.back().colour, 0xff000000u | tint) << c.name;
    // One further draw from each side shows that the pile stopped exactly there.
    EXPECT_EQ(rng.draw(), reference.draw()) << c.name;
  }
}

TEST(RockPiles, SameSeedGivesTheSameRocksBitForBit) {
  SubtractiveRng a(1259101933), b(1259101933), c(1259101934);
  const auto first = make_random_pile(a, 12, 1.8f);
  const auto second = make_random_pile(b, 12, 1.8f);
  const auto other = make_random_pile(c, 12, 1.8f);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(testing::body_bits(first[i]), testing::body_bits(second[i])) << i;
  }
  // A neighbouring seed must change the rocks, which rules out a pile that ignores its generator.
  EXPECT_NE(testing::body_bits(first[0]), testing::body_bits(other[0]));
  // Both generators are left at the same point of their sequence.
  EXPECT_EQ(a.next_unit(), b.next_unit());
}

}  // namespace
}  // namespace kolvark
