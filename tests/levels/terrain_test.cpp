/*
 * Checks the ground in stages: a grid of heights is generated and sampled, a single tile body is
 * shaped from four corner heights, and a quadtree picks tile sizes from the heights and curvature
 * maps. The finished terrains are then checked as sets of static convex bodies. Heights are stored
 * row by row with one more point than cells on a side, and the tests index the grid directly on
 * that basis.
 */
#include "levels/terrain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hull_checks.hpp"

namespace kolvark {
namespace {

// Converts the tile's square to grid rows and columns, rounding the low side down and the high
// side up so that partly covered cells count. The 60 moves coordinates that start at -60 to start
// at 0, so this only fits a field 120 wide and centred on the origin. The clamp keeps the outer
// edge on the last grid point, n, in rows of n + 1 points.
bool raised(const Heightfield& field, const TerrainTile& tile) {
  // Any grid point of the tile's closed range above 0.
  const float cell = field.size / static_cast<float>(field.cell_count);
  const auto n = static_cast<long>(field.cell_count);
  const auto index = [&](float v) { return std::clamp(static_cast<long>(v), 0L, n); };
  const long c0 = index(std::floor((tile.x + 60) / cell)), c1 = index(std::ceil((tile.x + tile.size + 60) / cell));
  const long r0 = index(std::floor((tile.y + 60) / cell)), r1 = index(std::ceil((tile.y + tile.size + 60) / cell));
  for (long r = r0; r <= r1; ++r) {
    for (long c = c0; c <= c1; ++c) {
      if (field.heights[static_cast<std::size_t>(r * (n + 1) + c)] > 0) return true;
    }
  }
  return false;
}

TEST(Heightfield, ReshapedIntoPlainsAndHillsFromZeroToSix) {
  for (const auto& [cells, size] : {std::pair{TERRAIN_CELLS, TERRAIN_SIZE}, std::pair{std::uint64_t{4}, 40.0f}}) {
    const Heightfield field = generate_heightfield(cells, size);
    ASSERT_EQ(field.heights.size(), (cells + 1) * (cells + 1));
    EXPECT_EQ(field.cell_count, cells);
    EXPECT_EQ(field.size, size);
    EXPECT_EQ(field.feature_scale, 2.0f);
    for (const float h : field.heights) {
      EXPECT_GE(h, 0.0f);
      EXPECT_LE(h, 6.0f);
    }
    // Exact equality holds the generator to reaching both ends of the range, not just staying
    // inside it.
    EXPECT_EQ(*std::min_element(field.heights.begin(), field.heights.end()), 0.0f);
    EXPECT_EQ(*std::max_element(field.heights.begin(), field.heights.end()), 6.0f);
  }
}

TEST(Heightfield, SamplingIsBilinearAndClampedToTheSquare) {
  const Heightfield field = generate_heightfield(4, 40.0f);
  const auto& h = field.heights;
  // Grid points are 10 apart from -20 on, so (5, 5) is 2.5 cells in on both axes and lies between
  // points 12, 13, 17 and 18 of the 5-wide rows.
  const auto sample = [&](float x, float y) { return sample_height(h, 4, 40.0f, x, y); };
  for (std::size_t row = 0; row <= 4; ++row) {
    for (std::size_t col = 0; col <= 4; ++col) {
      const float x = -20.0f + 10.0f * static_cast<float>(col);
      const float y = -20.0f + 10.0f * static_cast<float>(row);
      EXPECT_EQ(sample(x, y), h[row * 5 + col]) << row << "," << col;
    }
  }
  EXPECT_EQ(sample(20, 20), h.back());
  EXPECT_EQ(sample(500, 500), h.back());
  EXPECT_EQ(sample(-500, -500), h.front());
  EXPECT_EQ(sample(-500, 20), h[20]);
  // Midway along a cell edge: the mean of its two ends.
  EXPECT_NEAR(sample(-15, -20), (h[0] + h[1]) * 0.5f, 1e-5f);
  // The middle of a cell: the mean of its four corners.
  EXPECT_NEAR(sample(5, 5), (h[12] + h[13] + h[17] + h[18]) * 0.25f, 1e-5f);
}

TEST(TerrainTile, BlockIsShrunkTowardItsMeanAndSplitAlongTheHigherDiagonal) {
  struct Case {
    float a, b, c, d;
    std::int32_t first_top[3];
  };
  // Corners a to d carry top vertices 4 to 7, so a first triangle 4, 5, 6 means a cut from a to c,
  // and 4, 5, 7 a cut from b to d. In the third row 0 + 1 is less than 3 + 3, so b-d wins. Cutting
  // along the lower diagonal would fold the top into a valley and the block would not be convex.
  const Case cases[] = {
      {1, 2, 3, 2, {4, 5, 6}},  // a + c = b + d: the a-c diagonal
      {3, 0, 3, 1, {4, 5, 6}},
      {0, 3, 1, 3, {4, 5, 7}},
      {0, 0, 0, 0, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    const RigidBody tile = make_terrain_tile_body(10, c.a, c.b, c.c, c.d);
    EXPECT_EQ(tile.is_static, 1);
    EXPECT_EQ(tile.kind, 0u);
    EXPECT_EQ(tile.face_starts.size(), 8u);
    EXPECT_EQ(tile.faces[0], 3);
    EXPECT_EQ((std::array{tile.faces[1], tile.faces[2], tile.faces[3]}),
              (std::array{c.first_top[0], c.first_top[1], c.first_top[2]}));
    EXPECT_TRUE(testing::is_convex_outward(tile));
    EXPECT_GT(testing::signed_volume6(tile), 0.0);
    EXPECT_FLOAT_EQ(tile.vertices[0].x, -4.75f);
    EXPECT_FLOAT_EQ(tile.vertices[2].y, 4.75f);
    // For the row 3, 0, 3, 1 the mean is 1.75, so corner a moves from 3 to 1.25 * 0.95 + 1.75 =
    // 2.9375 and the bottom from -0.4 to -0.2925.
    const float m = (c.a + c.b + c.c + c.d) * 0.25f;
    EXPECT_NEAR(tile.vertices[4].z, (c.a - m) * 0.95f + m, 1e-6f);
    EXPECT_NEAR(tile.vertices[0].z, (-0.4f - m) * 0.95f + m, 1e-6f);
  }
}

TEST(Terrain, QuadtreeTilesCoverTheSquareAndRefineWhereRaised) {
  const Heightfield field = generate_heightfield(TERRAIN_CELLS, TERRAIN_SIZE);
  const CurvatureMaps maps = build_curvature_maps(field);
  std::vector<TerrainTile> tiles;
  subdivide_terrain_quadtree({-60, -60, 120}, field, maps, tiles);
  ASSERT_GT(tiles.size(), 16u);
  double area = 0;
  for (const TerrainTile& tile : tiles) {
    area += double(tile.size) * double(tile.size);
    const float level = std::log2(120.0f / tile.size);
    // Halving 120 gives only whole levels: 7.5 is level 4 and 1.875 is level 6, the finest
    // allowed.
    EXPECT_EQ(level, std::round(level)) << tile.size;
    EXPECT_GE(tile.size, 1.875f);
    if (tile.size < 7.5f) {
      // Flat ground is never cut below 7.5: the parent of a smaller tile was
      // raised.
      const float s2 = tile.size * 2;
      // Snapping down to a multiple of the doubled size, counted from -60, finds the parent's
      // corner. A 3.75 tile at x = -56.25 gives floor(3.75 / 7.5) = 0, so its parent starts at
      // -60.
      const TerrainTile parent{std::floor((tile.x + 60) / s2) * s2 - 60, std::floor((tile.y + 60) / s2) * s2 - 60,
                               s2};
      EXPECT_TRUE(raised(field, parent)) << tile.x << "," << tile.y << " " << tile.size;
    }
    if (raised(field, tile)) {
      EXPECT_EQ(tile.size, 1.875f) << tile.x << "," << tile.y;
    }
  }
  EXPECT_EQ(area, 120.0 * 120.0);
  // No two tiles overlap: the first tile of the depth-first order is the
  // minimum corner, and every later tile starts at or after it.
  EXPECT_EQ(tiles.front().x, -60.0f);
  EXPECT_EQ(tiles.front().y, -60.0f);

  // The tree matches asking the split test tile by tile on the way down.
  std::vector<TerrainTile> walked;
  std::vector<TerrainTile> pending{{-60, -60, 120}};
  while (!pending.empty()) {
    const TerrainTile tile = pending.back();
    pending.pop_back();
    if (terrain_tile_needs_split(tile, field, maps).first) {
      // The children are pushed in reverse, so the minimum corner is popped first, then +x, then
      // +y, then both. This depth-first order has to match the recursion's, because the lists are
      // compared index by index below.
      const float h = tile.size * 0.5f;
      pending.push_back({tile.x + h, tile.y + h, h});
      pending.push_back({tile.x, tile.y + h, h});
      pending.push_back({tile.x + h, tile.y, h});
      pending.push_back({tile.x, tile.y, h});
    } else {
      walked.push_back(tile);
    }
  }
  ASSERT_EQ(walked.size(), tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(walked[i].x, tiles[i].x);
    EXPECT_EQ(walked[i].y, tiles[i].y);
    EXPECT_EQ(walked[i].size, tiles[i].size);
  }
}

TEST(Terrain, BigTerrainTilesAreStaticConvexBlocksOnTheGround) {
  const std::vector<RigidBody> tiles = build_terrain();
  ASSERT_FALSE(tiles.empty());
  for (const RigidBody& tile : tiles) {
    EXPECT_EQ(tile.is_static, 1);
    EXPECT_EQ(tile.kind, 0u);
    EXPECT_EQ(tile.colour, 0x00ffffffu);
    EXPECT_TRUE(testing::is_convex_outward(tile));
    for (std::size_t i = 4; i < 8; ++i) {
      EXPECT_GE(tile.vertices[i].z, 0.0f);
      EXPECT_LE(tile.vertices[i].z, 6.0f);
    }
    EXPECT_GE(tile.position.x, -60.0f);
    EXPECT_LE(tile.position.x, 60.0f);
  }
}

TEST(Terrain, SmallTerrainIsSixteenTilesRowByRowWithoutGaps) {
  const Heightfield field = generate_heightfield(4, 40.0f);
  const std::vector<RigidBody> tiles = build_small_terrain(field);
  ASSERT_EQ(tiles.size(), 16u);
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t k = 0; k < 4; ++k) {
      const RigidBody& tile = tiles[r * 4 + k];
      const Vec3 centre{(static_cast<float>(k) - 1.5f) * 10, (static_cast<float>(r) - 1.5f) * 10, 0};
      EXPECT_EQ(tile.position, centre);
      EXPECT_EQ(tile.is_static, 1);
      EXPECT_EQ(tile.kind, 0u);
      EXPECT_EQ(tile.colour, 0x00ffffffu);
      EXPECT_TRUE(testing::is_convex_outward(tile));
      // The sides reach the cell edges; the top follows the cell's corner
      // heights pulled 5 % toward their mean.
      EXPECT_EQ(tile.vertices[0].x, -5.0f);
      EXPECT_EQ(tile.vertices[0].y, -5.0f);
      EXPECT_EQ(tile.vertices[6].x, 5.0f);
      EXPECT_EQ(tile.vertices[6].y, 5.0f);
      // Corners a and c are opposite: a is grid point (r, k) under vertex 4, and c is (r + 1, k +
      // 1) under vertex 6. Only the height is pulled in here; shrinking x and y as well, to 4.75,
      // would leave gaps of 0.5 between neighbours.
      const float a = field.heights[r * 5 + k], c = field.heights[(r + 1) * 5 + k + 1];
      const float m = (a + field.heights[r * 5 + k + 1] + c + field.heights[(r + 1) * 5 + k]) * 0.25f;
      EXPECT_NEAR(tile.vertices[4].z, (a - m) * 0.95f + m, 1e-5f);
      EXPECT_NEAR(tile.vertices[6].z, (c - m) * 0.95f + m, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace kolvark
