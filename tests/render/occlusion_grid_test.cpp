// The occlusion grid's queries against a scan of every body, and the
// grid's own bookkeeping: the level a query uses and the purge.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "physics/light_frames.hpp"
#include "physics/world.hpp"
#include "render/occlusion_grid.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

// Static blocks of many sizes scattered over a field, with dynamic boxes
// among them (which the grid must never report).
World scattered_world() {
  std::vector<RigidBody> bodies;
  std::uint32_t seed = 12345;
  const auto next = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 300; ++i) {
    const float size = i % 10 == 0 ? next(4.0f, 12.0f) : next(0.1f, 2.0f);
    bodies.push_back(test::placed_box({size, next(0.1f, 2.0f), next(0.1f, 3.0f)},
                                      {next(-40.0f, 40.0f), next(-40.0f, 40.0f), next(0.0f, 10.0f)}, i % 4 != 0));
  }
  return World(std::move(bodies), {}, {});
}

std::vector<std::uint32_t> scan(const World& world, const LightFrame& frame, float u, float v, float radius) {
  std::vector<std::uint32_t> out;
  if (radius < 0.0f) {
    return out;  // an inverted square covers nothing
  }
  for (std::uint32_t b = 0; b < world.bodies.size(); ++b) {
    const RigidBody& body = world.bodies[b];
    const float cu = dot(body.position, frame.u_axis);
    const float cv = dot(body.position, frame.v_axis);
    const float r = body.bounding_radius;
    if (body.is_static && u - radius <= cu + r && u + radius >= cu - r && v - radius <= cv + r &&
        v + radius >= cv - r) {
      out.push_back(b);
    }
  }
  return out;
}

TEST(OcclusionGrid, QueriesFindExactlyTheOverlappingStaticBodies) {
  const World world = scattered_world();
  const LightFrames lights = make_light_frames();
  OcclusionGrid grid;
  std::vector<std::uint32_t> out;
  std::uint32_t seed = 99;
  const auto next = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  const std::vector<float> radii = {0.0f, 1e-3f, 0.05f, 0.3f, 1.0f, 2.5f, 7.0f, 30.0f, 1e9f, -1.0f};
  std::size_t nonempty = 0;
  for (int round = 0; round < 2; ++round) {  // the second round reads cells made by the first
    for (const float radius : radii) {
      for (int i = 0; i < 60; ++i) {
        const std::size_t light = static_cast<std::size_t>(i) % LIGHT_COUNT;
        const LightFrame frame = lights.frame(light);
        // Half the queries sit on a body's centre, half anywhere.
        const RigidBody& near = world.bodies[static_cast<std::size_t>(i * 7) % world.bodies.size()];
        const float u = i % 2 ? dot(near.position, frame.u_axis) : next(-60.0f, 60.0f);
        const float v = i % 2 ? dot(near.position, frame.v_axis) : next(-60.0f, 60.0f);
        grid.query(world, light, u, v, radius, frame.u_axis, frame.v_axis, out);
        ASSERT_EQ(out, scan(world, frame, u, v, radius)) << "radius " << radius << " at " << u << ", " << v;
        nonempty += out.empty() ? 0 : 1;
      }
    }
  }
  EXPECT_GT(nonempty, 300u);
}

TEST(OcclusionGrid, AQueryUsesCellsAtLeastFourTimesItsRadius) {
  struct Case {
    const char* name;
    std::uint64_t light;
    float u, v, radius;
    std::vector<GridCellKey> cells;  // every cell the query makes
  };
  const std::vector<Case> cases = {
      // Cells of size 1; the square straddles u = 0 and v = 0, and the box
      // listed in all four cells is reported once.
      {"a square on a cell corner",
       0,
       0.0f,
       0.0f,
       0.25f,
       {{0, -1, -1, 0}, {0, 0, -1, 0}, {0, -1, 0, 0}, {0, 0, 0, 0}}},
      // Cells of 2^-13: 0.1 / 2^-13 = 819.2. Only the light's low byte is kept.
      {"a point", 258, 0.1f, 0.1f, 0.0f, {{-13, 819, 819, 2}}},
  };
  std::vector<RigidBody> bodies = {test::placed_box({0.2f, 0.2f, 0.2f}, {0, 0, 0}, true)};
  const World world(std::move(bodies), {}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LightFrame frame = make_light_frames().frame(c.light & 3u);
    OcclusionGrid grid;
    std::vector<std::uint32_t> out;
    grid.query(world, c.light, c.u, c.v, c.radius, frame.u_axis, frame.v_axis, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(grid.cell_count, c.cells.size());
    for (const GridCellKey& key : c.cells) {
      EXPECT_NE(grid.find(key), nullptr) << key.level << " " << key.x << " " << key.y;
    }
  }
}

TEST(OcclusionGrid, ANewCellBeyondTheLimitEmptiesTheGridFirst) {
  const World world = scattered_world();
  const LightFrame frame = make_light_frames().frame(1);
  OcclusionGrid grid;
  grid.max_cells = 3;
  std::vector<std::uint32_t> out;
  for (int i = 0; i < 3; ++i) {
    // Radius 0.1 uses cells of size 0.5; each query lies inside one cell.
    grid.query(world, 1, 0.25f + 4.0f * static_cast<float>(i), 0.25f, 0.1f, frame.u_axis, frame.v_axis, out);
  }
  EXPECT_EQ(grid.cell_count, 3u);
  EXPECT_NE(grid.find({-1, 0, 0, 1}), nullptr);
  const float u = -20.25f, v = 3.25f;
  grid.query(world, 1, u, v, 0.1f, frame.u_axis, frame.v_axis, out);
  EXPECT_EQ(grid.cell_count, 1u);
  EXPECT_EQ(out, scan(world, frame, u, v, 0.1f));
  EXPECT_EQ(grid.find({-1, 0, 0, 1}), nullptr);
  EXPECT_NE(grid.find({-1, -41, 6, 1}), nullptr);

  clear_occlusion_grid(grid);
  EXPECT_EQ(grid.cell_count, 0u);
  EXPECT_TRUE(grid.entries.empty());
  grid.query(world, 1, u, v, 0.1f, frame.u_axis, frame.v_axis, out);
  EXPECT_EQ(out, scan(world, frame, u, v, 0.1f));
}

}  // namespace
}  // namespace kolvark
