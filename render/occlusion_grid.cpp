#include "render/occlusion_grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/det_math.hpp"
#include "physics/numeric.hpp"
#include "physics/world.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

constexpr std::int32_t MIN_LEVEL = -30;
constexpr std::int32_t MAX_LEVEL = 30;
// A query covers at most this many cells; wider ones (a radius beyond the
// largest level, or infinite) scan the bodies directly.
constexpr std::int64_t MAX_QUERY_CELLS = 4;

// 2^level, exactly, for level in [MIN_LEVEL, MAX_LEVEL].
float power_of_two(std::int32_t level) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(level + 127) << 23);
}

// The body's light-space square overlaps [min_u, max_u] x [min_v, max_v]
// (closed intervals; a NaN fails).
bool square_overlaps(const RigidBody& body, Vec3 u_axis, Vec3 v_axis, float min_u, float min_v, float max_u,
                     float max_v) {
  const float cu = dot(body.position, u_axis);
  const float cv = dot(body.position, v_axis);
  const float r = body.bounding_radius;
  return min_u <= cu + r && max_u >= cu - r && min_v <= cv + r && max_v >= cv - r;
}

void fill_cell(const World& world, const GridCellKey& key, float size, Vec3 u_axis, Vec3 v_axis,
               std::vector<std::uint32_t>& list) {
  const float grow = size * 0.25f;
  const float min_u = static_cast<float>(key.x) * size - grow;
  const float max_u = static_cast<float>(std::int64_t{key.x} + 1) * size + grow;
  const float min_v = static_cast<float>(key.y) * size - grow;
  const float max_v = static_cast<float>(std::int64_t{key.y} + 1) * size + grow;
  for (std::size_t b = 0; b < world.bodies.size(); ++b) {
    const RigidBody& body = world.bodies[b];
    if (body.is_static != 0 && square_overlaps(body, u_axis, v_axis, min_u, min_v, max_u, max_v)) {
      list.push_back(static_cast<std::uint32_t>(b));
    }
  }
}

std::int64_t cell_coordinate(float value, float inverse_size) {
  return saturating_to_i32(static_cast<double>(std::floor(value * inverse_size)));
}

}  // namespace

std::size_t GridCellKeyHash::operator()(const GridCellKey& key) const {
  // 64-bit mix of the four fields (splitmix64's finaliser).
  std::uint64_t h = static_cast<std::uint32_t>(key.x);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.y);
  h = h * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.level)) << 8 | key.light);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return static_cast<std::size_t>(h);
}

void OcclusionGrid::query(const World& world, std::uint64_t light, float u, float v, float radius, Vec3 u_axis,
                          Vec3 v_axis, std::vector<std::uint32_t>& out) {
  add_counter(Counter::OcclusionGridQueries, 1);
  out.clear();
  const float min_u = u - radius;
  const float max_u = u + radius;
  const float min_v = v - radius;
  const float max_v = v + radius;
  const auto keep_overlapping = [&](const std::vector<std::uint32_t>& bodies) {
    for (const std::uint32_t b : bodies) {
      if (square_overlaps(world.bodies[b], u_axis, v_axis, min_u, min_v, max_u, max_v)) {
        out.push_back(b);
      }
    }
  };

  const float reach = radius * 4.0f;
  const float level_float = std::ceil(log2_f32(reach > 1e-4f ? reach : 1e-4f));
  const std::int32_t level = std::clamp(saturating_to_i32(static_cast<double>(level_float)), MIN_LEVEL, MAX_LEVEL);
  const float size = power_of_two(level);
  const float inverse_size = power_of_two(-level);
  const std::int64_t x0 = cell_coordinate(min_u, inverse_size);
  const std::int64_t x1 = cell_coordinate(max_u, inverse_size);
  const std::int64_t y0 = cell_coordinate(min_v, inverse_size);
  const std::int64_t y1 = cell_coordinate(max_v, inverse_size);
  if (x0 > x1 || y0 > y1) {
    return;
  }
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > MAX_QUERY_CELLS) {
    for (std::uint32_t b = 0; b < world.bodies.size(); ++b) {
      if (world.bodies[b].is_static != 0 &&
          square_overlaps(world.bodies[b], u_axis, v_axis, min_u, min_v, max_u, max_v)) {
        out.push_back(b);
      }
    }
    return;
  }
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const GridCellKey key{level, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                            static_cast<std::uint8_t>(light & 0xffu)};
      auto found = cells.find(key);
      if (found == cells.end()) {
        if (cells.size() >= max_cells) {
          clear_occlusion_grid(*this);
          add_counter(Counter::OcclusionGridPurges, 1);
        }
        found = cells.emplace(key, std::vector<std::uint32_t>{}).first;
        fill_cell(world, key, size, u_axis, v_axis, found->second);
        add_counter(Counter::OcclusionGridFills, 1);
      }
      keep_overlapping(found->second);
    }
  }
  // A body listed in two cells is reported once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void clear_occlusion_grid(OcclusionGrid& grid) { grid.cells.clear(); }

}  // namespace kolvark
