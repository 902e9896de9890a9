#include "render/occlusion_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>

#include "physics/det_math.hpp"
#include "physics/invariant.hpp"
#include "physics/numeric.hpp"
#include "physics/world.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

constexpr std::int32_t MIN_LEVEL = -30;
constexpr std::int32_t MAX_LEVEL = 30;
// A query covers at most this many cells; wider ones (a radius beyond the
// largest level, or infinite) scan the bodies directly.
constexpr std::size_t MAX_QUERY_CELLS = 4;

// 2^level, exactly, for level in [MIN_LEVEL, MAX_LEVEL].
float power_of_two(std::int32_t level) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(level + 127) << 23);
}

// The entry's square overlaps [min_u, max_u] x [min_v, max_v] (closed
// intervals; a NaN fails). Written without branches: the scan over a cell
// is the query's inner loop and its outcome is hard to predict.
bool square_overlaps(const GridEntry& e, float min_u, float min_v, float max_u, float max_v) {
  return static_cast<int>(min_u <= e.u + e.radius) & static_cast<int>(max_u >= e.u - e.radius) &
         static_cast<int>(min_v <= e.v + e.radius) & static_cast<int>(max_v >= e.v - e.radius);
}

// The squares for these axes, made on first use.
const StaticSquares& static_squares(OcclusionGrid& grid, const World& world, Vec3 u_axis, Vec3 v_axis) {
  for (const StaticSquares& s : grid.squares) {
    if (s.u_axis == u_axis && s.v_axis == v_axis && s.body_count == world.bodies.size()) {
      return s;
    }
  }
  StaticSquares s{u_axis, v_axis, world.bodies.size(), {}};
  for (std::size_t b = 0; b < world.bodies.size(); ++b) {
    const RigidBody& body = world.bodies[b];
    if (body.is_static != 0) {
      s.statics.push_back({dot(body.position, u_axis), dot(body.position, v_axis), body.bounding_radius,
                           static_cast<std::uint32_t>(b)});
    }
  }
  grid.squares.push_back(std::move(s));
  return grid.squares.back();
}

// Appends the entries of `candidates` whose squares overlap the rectangle.
void append_overlapping(std::span<const GridEntry> candidates, float min_u, float min_v, float max_u, float max_v,
                        std::vector<GridEntry>& out) {
  for (const GridEntry& e : candidates) {
    if (square_overlaps(e, min_u, min_v, max_u, max_v)) {
      out.push_back(e);
    }
  }
}

// 64-bit mix of the four fields (splitmix64's finaliser).
std::uint64_t cell_hash(const GridCellKey& key) {
  std::uint64_t h = static_cast<std::uint32_t>(key.x);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.y);
  h = h * 0x9E3779B97F4A7C15ull ^
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.level)) << 8 | key.light);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

// The slot of the key: the one holding it, or the empty one ending its probe.
std::size_t probe(const std::vector<OcclusionGrid::Slot>& slots, const GridCellKey& key) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = cell_hash(key) & mask;
  while (slots[i].used != 0 && !(slots[i].key == key)) {
    i = (i + 1) & mask;
  }
  return i;
}

// Doubles the table (at least 64 slots) and re-inserts every cell.
void grow_table(OcclusionGrid& grid) {
  std::vector<OcclusionGrid::Slot> old = std::move(grid.slots);
  grid.slots.assign(old.empty() ? 64 : 2 * old.size(), OcclusionGrid::Slot{});
  for (const OcclusionGrid::Slot& slot : old) {
    if (slot.used != 0) {
      grid.slots[probe(grid.slots, slot.key)] = slot;
    }
  }
}

// Empties the table and the lists, keeping their capacity.
void drop_cells(OcclusionGrid& grid) {
  std::fill(grid.slots.begin(), grid.slots.end(), OcclusionGrid::Slot{});
  grid.entries.clear();
  grid.cell_count = 0;
}

// Merges the ascending runs [0, ends[0]), [ends[0], ends[1]), ... of
// `values` into one ascending run without repeats (a body listed in two
// cells is reported once).
void merge_ascending_runs(std::span<const std::size_t> ends, std::vector<std::uint32_t>& values,
                          std::vector<std::uint32_t>& scratch) {
  std::array<std::size_t, MAX_QUERY_CELLS> heads{};
  for (std::size_t r = 1; r < ends.size(); ++r) {
    heads[r] = ends[r - 1];
  }
  scratch.clear();
  while (true) {
    std::size_t best = ends.size();
    for (std::size_t r = 0; r < ends.size(); ++r) {
      if (heads[r] < ends[r] && (best == ends.size() || values[heads[r]] < values[heads[best]])) {
        best = r;
      }
    }
    if (best == ends.size()) {
      break;
    }
    const std::uint32_t value = values[heads[best]++];
    if (scratch.empty() || scratch.back() != value) {
      scratch.push_back(value);
    }
  }
  values.swap(scratch);
}

std::int64_t cell_coordinate(float value, float inverse_size) {
  return saturating_to_i32(static_cast<double>(std::floor(value * inverse_size)));
}

}  // namespace

const GridCellList* OcclusionGrid::find(const GridCellKey& key) const {
  if (slots.empty()) {
    return nullptr;
  }
  const Slot& slot = slots[probe(slots, key)];
  return slot.used != 0 ? &slot.list : nullptr;
}

void OcclusionGrid::query(const World& world, std::uint64_t light, float u, float v, float radius, Vec3 u_axis,
                          Vec3 v_axis, std::vector<std::uint32_t>& out) {
  add_counter(Counter::OcclusionGridQueries, 1);
  out.clear();
  if (!(radius >= 0.0f)) {
    return;  // an inverted (or NaN) square covers nothing
  }
  const float min_u = u - radius;
  const float max_u = u + radius;
  const float min_v = v - radius;
  const float max_v = v + radius;
  const StaticSquares& squares = static_squares(*this, world, u_axis, v_axis);
  // Keeps the bodies of a list whose squares overlap the query square;
  // each hit is written unconditionally and kept by advancing the end.
  const auto keep_overlapping = [&](std::span<const GridEntry> list) {
    std::size_t n = out.size();
    out.resize(n + list.size());
    for (const GridEntry& e : list) {
      out[n] = e.body;
      n += square_overlaps(e, min_u, min_v, max_u, max_v) ? 1 : 0;
    }
    out.resize(n);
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
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > static_cast<std::int64_t>(MAX_QUERY_CELLS)) {
    keep_overlapping(squares.statics);
    return;
  }
  std::array<std::size_t, MAX_QUERY_CELLS + 1> run_ends{};
  std::size_t runs = 0;
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const GridCellKey key{level, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                            static_cast<std::uint8_t>(light & 0xffu)};
      if (2 * (cell_count + 1) > slots.size()) {
        grow_table(*this);
      }
      std::size_t slot = probe(slots, key);
      if (slots[slot].used == 0) {
        if (cell_count >= max_cells) {
          drop_cells(*this);
          add_counter(Counter::OcclusionGridPurges, 1);
          slot = probe(slots, key);
        }
        // The cell grown by a quarter of its size on every side.
        const float grow = size * 0.25f;
        const std::size_t first = entries.size();
        append_overlapping(squares.statics, static_cast<float>(x) * size - grow,
                           static_cast<float>(y) * size - grow, static_cast<float>(x + 1) * size + grow,
                           static_cast<float>(y + 1) * size + grow, entries);
        if (entries.size() > UINT32_MAX) {
          invariant_failure("occlusion grid lists exceed 32-bit offsets");
        }
        slots[slot] = {key,
                       {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(entries.size() - first)},
                       1};
        ++cell_count;
        add_counter(Counter::OcclusionGridFills, 1);
      }
      const GridCellList list = slots[slot].list;
      keep_overlapping(std::span<const GridEntry>(entries).subspan(list.first, list.count));
      run_ends[runs++] = out.size();
    }
  }
  if (runs > 1) {
    merge_ascending_runs(std::span<const std::size_t>(run_ends.data(), runs), out, merge_scratch);
  }
}

void clear_occlusion_grid(OcclusionGrid& grid) {
  drop_cells(grid);
  grid.squares.clear();
}

}  // namespace kolvark
