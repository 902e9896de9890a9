#include "physics/static_grid.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "physics/rigid_body.hpp"
#include "support/allocation_counter.hpp"
#include "support/test_random.hpp"

namespace kolvark {
namespace {

using test::TestRandom;

RigidBody sphere_body(Vec3 position, float radius, bool is_static) {
  RigidBody b;
  b.position = position;
  b.bounding_radius = radius;
  b.is_static = is_static ? 1 : 0;
  return b;
}

// What a query must return: the static bodies within radius + r' of p on
// every axis, in index order.
std::vector<std::uint64_t> brute_force(const std::vector<RigidBody>& bodies, Vec3 p, float r) {
  const float radius = r > 1e-6f ? r : 1e-6f;
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const RigidBody& b = bodies[i];
    const float u = b.bounding_radius + radius;
    if (b.is_static != 0 && u >= std::fabs(p.x - b.position.x) && u >= std::fabs(p.y - b.position.y) &&
        u >= std::fabs(p.z - b.position.z)) {
      out.push_back(i);
    }
  }
  return out;
}

// The deepest level the grid has made.
int deepest_level(const StaticGrid& grid) {
  int deepest = -1;
  for (std::size_t l = 0; l < STATIC_GRID_LEVELS; ++l) {
    if (grid.levels[l]) {
      deepest = static_cast<int>(l);
    }
  }
  return deepest;
}

TEST(StaticGrid, QueriesMatchBruteForce) {
  TestRandom rng(12345);
  std::vector<RigidBody> bodies;
  for (int i = 0; i < 3000; ++i) {
    const Vec3 p{rng.uniform(-300, 300), rng.uniform(-300, 300), rng.uniform(-40, 40)};
    const float radius = (i % 50 == 0) ? rng.uniform(20, 200) : rng.uniform(0.0f, 4.0f);
    bodies.push_back(sphere_body(p, radius, i % 7 != 0));  // every seventh is dynamic
  }
  StaticGrid warm;
  std::vector<std::uint64_t> out;
  std::vector<std::uint64_t> fresh_out;
  const float radii[] = {0.0f, 1e-3f, 0.3f, 1.0f, 2.5f, 12.0f, 100.0f, 900.0f, 16384.0f};
  for (int round = 0; round < 3; ++round) {
    for (const float r : radii) {
      for (int q = 0; q < 150; ++q) {
        // Query at a body's position half of the time so that hits are common.
        const Vec3 p = (q % 2 == 0) ? bodies[rng.next() % bodies.size()].position
                                    : Vec3{rng.uniform(-320, 320), rng.uniform(-320, 320), rng.uniform(-50, 50)};
        warm.query(bodies, p, r, out);
        ASSERT_EQ(out, brute_force(bodies, p, r)) << "r " << r << " at " << p.x << " " << p.y << " " << p.z;
        if (q % 10 == 0) {
          StaticGrid fresh;
          fresh.query(bodies, p, r, fresh_out);
          ASSERT_EQ(out, fresh_out);
        }
      }
    }
  }
}

TEST(StaticGrid, WipedLevelStillAnswersQueries) {
  // Radius 0 works on level 18 (cells 0.25 wide); a 131 x 131 lattice of
  // query points makes 17161 distinct cells there, so the level is wiped once
  // when the 16386th cell is made.
  TestRandom rng(99);
  std::vector<RigidBody> bodies;
  for (int i = 0; i < 400; ++i) {
    bodies.push_back(sphere_body({rng.uniform(0, 33), rng.uniform(0, 33), rng.uniform(-0.2f, 0.4f)},
                                 rng.uniform(0.0f, 0.3f), true));
  }
  StaticGrid grid;
  std::vector<std::uint64_t> out;
  const auto lattice_point = [](int i, int j) {
    return Vec3{static_cast<float>(i) * 0.25f + 0.1f, static_cast<float>(j) * 0.25f + 0.1f, 0.1f};
  };
  int made = 0;
  for (int i = 0; i < 131; ++i) {
    for (int j = 0; j < 131; ++j) {
      const Vec3 p = lattice_point(i, j);
      grid.query(bodies, p, 0.0f, out);
      ++made;
      ASSERT_EQ(out, brute_force(bodies, p, 0.0f)) << i << " " << j;
      if (made == 16385) {
        EXPECT_EQ(grid.levels[18]->inserted, 16385u);
        EXPECT_EQ(grid.counts.level_wipes, 0u);
      }
    }
  }
  EXPECT_EQ(grid.counts.level_wipes, 1u);
  EXPECT_EQ(grid.levels[18]->inserted, static_cast<std::uint64_t>(131 * 131 - 16385));
  EXPECT_EQ(grid.levels[18]->cells.size(), grid.levels[18]->inserted);
  // Points whose cells were wiped are made again and give the same answers.
  for (int i = 0; i < 20; ++i) {
    const Vec3 p = lattice_point(i, (i * 7) % 131);
    grid.query(bodies, p, 0.0f, out);
    ASSERT_EQ(out, brute_force(bodies, p, 0.0f));
  }
}

TEST(StaticGrid, ClearCountsFullLevelsAndForgetsCells) {
  std::vector<RigidBody> bodies{sphere_body({0, 0, 0}, 1.0f, true)};
  StaticGrid grid;
  std::vector<std::uint64_t> out;
  // Exactly 16385 cells on level 18: full, but not wiped yet.
  for (int i = 0; i < 16385; ++i) {
    grid.query(bodies, {static_cast<float>(i) * 0.25f + 0.1f, 0.1f, 0.1f}, 0.0f, out);
  }
  ASSERT_EQ(grid.levels[18]->inserted, 16385u);
  ASSERT_EQ(grid.counts.level_wipes, 0u);
  grid.clear();
  EXPECT_EQ(grid.counts.level_wipes, 1u);
  EXPECT_EQ(deepest_level(grid), -1);

  // After a clear the grid sees the new body list.
  bodies.push_back(sphere_body({0.5f, 0, 0}, 1.0f, true));
  grid.query(bodies, {0.1f, 0.1f, 0.1f}, 0.0f, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{0, 1}));
}

TEST(StaticGrid, RadiusChoosesLevelAndPointChoosesCell) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float radius;
    Vec3 point;
    int level;
    std::int32_t x, y, z;
  };
  const Case cases[] = {
      {0.0f, {0.1f, 0.1f, 0.1f}, 18, 0, 0, 0},
      {std::nanf(""), {0.1f, 0.1f, 0.1f}, 18, 0, 0, 0},
      {-5.0f, {0.1f, 0.1f, 0.1f}, 18, 0, 0, 0},
      {0.0625f, {0.1f, 0.1f, 0.1f}, 18, 0, 0, 0},  // cells exactly 4r wide
      {0.1f, {0.1f, 0.1f, 0.1f}, 18, 0, 0, 0},
      {0.2f, {0.1f, 0.1f, 0.1f}, 17, 0, 0, 0},
      {1.0f, {4.0f, -0.5f, -4.0f}, 14, 1, -1, -1},  // on a boundary: the larger coordinate
      {16384.0f, {1.0f, 1.0f, 1.0f}, 0, 0, 0, 0},
      {1e9f, {-1.0f, 70000.0f, 1.0f}, 0, -1, 1, 0},
      {inf, {1.0f, 1.0f, 1.0f}, 0, 0, 0, 0},
      {0.0f, {0.25f, -0.25f, -0.1f}, 18, 1, -1, -1},
      // Far points saturate the coordinates.
      {0.0f,
       {1e30f, -1e30f, inf},
       18,
       std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::min(),
       std::numeric_limits<std::int32_t>::max()},
      {0.0f, {std::nanf(""), 0.1f, 0.1f}, 18, 0, 0, 0},
  };
  const std::vector<RigidBody> bodies{sphere_body({0, 0, 0}, 0.5f, true)};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " point " << c.point.x << " " << c.point.y << " "
                                      << c.point.z);
    StaticGrid grid;
    std::vector<std::uint64_t> out;
    grid.query(bodies, c.point, c.radius, out);
    ASSERT_EQ(deepest_level(grid), c.level);
    for (int l = 0; l <= c.level; ++l) {
      ASSERT_TRUE(grid.levels[static_cast<std::size_t>(l)].has_value()) << "level " << l;
      ASSERT_EQ(grid.levels[static_cast<std::size_t>(l)]->cells.size(), 1u) << "level " << l;
    }
    const StaticGridCell& cell = grid.levels[static_cast<std::size_t>(c.level)]->cells[0];
    EXPECT_EQ(cell.x, c.x);
    EXPECT_EQ(cell.y, c.y);
    EXPECT_EQ(cell.z, c.z);
    EXPECT_EQ(grid.levels[static_cast<std::size_t>(c.level)]->cell_size,
              65536.0f / static_cast<float>(1 << c.level));
  }
}

TEST(StaticGrid, CellListsTheGrownCubeButQueryTestsEachAxis) {
  // Radius 1 works on level 14 (cells 4 wide, grown by 2 on every side).
  // Body 0 touches the grown cube of cell (0, 0, 0) but lies 5.5 from the
  // point on x, more than its radius plus the query radius.
  const std::vector<RigidBody> bodies{
      sphere_body({6.5f, 1, 1}, 1.0f, true), sphere_body({2.5f, 1, 1}, 0.5f, true),
      sphere_body({1, 1, 1}, 1.0f, false),    // dynamic: never listed
      sphere_body({8.1f, 1, 1}, 0.0f, true),  // zero radius counts as 1e-6: outside the grown cube
  };
  StaticGrid grid;
  std::vector<std::uint64_t> out;
  grid.query(bodies, {1, 1, 1}, 1.0f, out);
  ASSERT_EQ(deepest_level(grid), 14);
  EXPECT_EQ(grid.levels[14]->cells[0].bodies, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(out, (std::vector<std::uint64_t>{1}));
}

TEST(StaticGrid, CountsOfScriptedQueries) {
  // Two static bodies and one dynamic one.
  const std::vector<RigidBody> bodies{
      sphere_body({1, 1, 1}, 1.0f, true),
      sphere_body({2, 2, 2}, 1.0f, false),
      sphere_body({40000, 1, 1}, 1.0f, true),
  };
  struct Step {
    const char* what;
    Vec3 point;
    float radius;
    StaticGridCounts after;  // cumulative
  };
  const Step steps[] = {
      // Level 0 from nothing: one root cell scanning all three bodies, two of
      // them static; both static bodies touch the grown root cell.
      {"root cell", {1, 1, 1}, 16384.0f, {1, 1, 2, 3, 0}},
      {"same root cell", {2, 2, 2}, 20000.0f, {2, 1, 2, 3, 0}},
      // Level 1 (radius 8192): one new cell filled from the root's two.
      {"level 1 cell", {1, 1, 1}, 8192.0f, {3, 2, 4, 3, 0}},
      // Level 2 (radius 4096): the level 1 cell is the parent; body 2 at
      // x = 40000 touches level 1's cell (0..32768 grown by 16384) but not
      // level 2's (0..16384 grown by 8192), so the new cell tests two.
      {"level 2 cell", {1, 1, 1}, 4096.0f, {4, 3, 6, 3, 0}},
      // Level 3 from level 2's single body.
      {"level 3 cell", {1, 1, 1}, 2048.0f, {5, 4, 7, 3, 0}},
  };
  StaticGrid grid;
  std::vector<std::uint64_t> out;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    grid.query(bodies, s.point, s.radius, out);
    EXPECT_EQ(grid.counts, s.after);
  }
  EXPECT_EQ(grid.take_counts(), steps[4].after);
  EXPECT_EQ(grid.counts, StaticGridCounts{});
  grid.clear();  // no level is full: no wipe counted
  EXPECT_EQ(grid.counts, StaticGridCounts{});
}

TEST(StaticGrid, WarmQueriesDoNotAllocate) {
  TestRandom rng(5);
  std::vector<RigidBody> bodies;
  for (int i = 0; i < 500; ++i) {
    bodies.push_back(sphere_body({rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(-5, 5)},
                                 rng.uniform(0.1f, 3.0f), true));
  }
  std::vector<Vec3> points;
  std::vector<float> radii;
  for (int i = 0; i < 200; ++i) {
    points.push_back(bodies[rng.next() % bodies.size()].position);
    radii.push_back(rng.uniform(0.1f, 3.0f));
  }
  StaticGrid grid;
  std::vector<std::uint64_t> out;
  const auto run = [&] {
    for (std::size_t i = 0; i < points.size(); ++i) {
      grid.query(bodies, points[i], radii[i], out);
    }
  };
  run();
  const StaticGridCounts cold = grid.take_counts();
  {
    test::AllocationCount counting;
    run();
    EXPECT_EQ(counting.allocations(), 0u);
  }
  // The second round found every cell: only the queries were counted.
  EXPECT_EQ(grid.take_counts(), (StaticGridCounts{points.size(), 0, 0, 0, 0}));
  EXPECT_GT(cold.cubes_created, 0u);
}

}  // namespace
}  // namespace kolvark
