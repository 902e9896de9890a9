/*
 * Finds static bodies near a query sphere by looking up one cell whose size suits the radius, then
 * filtering that cell's list by bounding radius. A query picks a level and integer coordinates;
 * the cell lookup returns a cached cell or recurses to the coarser level and filters the parent's
 * list into a new cell. Each level keeps its cells in a vector reached through an open-addressed
 * slot table, so a cell position holds only until that level is wiped or cleared. Filled lists are
 * not refreshed, so the grid has to be cleared when static bodies move, appear or vanish.
 */
#include "physics/static_grid.hpp"

#include <bit>
#include <cmath>

#include "physics/det_math.hpp"
#include "physics/invariant.hpp"
#include "physics/numeric.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {
namespace {

// Also replaces a NaN radius, because the greater-than tests that use it are then false.
constexpr float MIN_RADIUS = 1e-6f;

// Lower edge of cell coordinate c. The product is taken in 64 bits first so
// that c + 1 of a saturated coordinate does not overflow.
float cell_edge(std::int64_t c, float s) { return static_cast<float>(c) * s; }

// True when the body's sphere (radius at least MIN_RADIUS) touches the cell
// grown by half a cell on every side.
bool touches_cell(const RigidBody& body, std::int32_t x, std::int32_t y, std::int32_t z, float s) {
  const float h = 0.5f * s;
  const float g = body.bounding_radius > MIN_RADIUS ? body.bounding_radius : MIN_RADIUS;
  const auto axis = [&](std::int32_t c, float q) {
    // Both ends are inclusive. With s = 2, cell 0 spans 0 to 2 and is grown to -1 to 3, so a
    // sphere that just reaches 3 still counts.
    return cell_edge(std::int64_t{c} + 1, s) + h >= q - g && cell_edge(c, s) - h <= q + g;
  };
  return axis(x, body.position.x) && axis(y, body.position.y) && axis(z, body.position.z);
}

}  // namespace

// Subtracting level << 23 lowers the float's exponent by one per level and leaves the mantissa
// zero: level 1 gives 32768, level 18 gives 0.25.
float static_grid_cell_size(std::uint32_t level) { return std::bit_cast<float>(0x47800000u - (level << 23)); }

std::uint32_t static_grid_slot(std::int32_t x, std::int32_t y, std::int32_t z) {
  const std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x8da6b343u) ^
                          (static_cast<std::uint32_t>(y) * 0xd8163841u) ^
                          (static_cast<std::uint32_t>(z) * 0xcb1ab31fu);
  return (h ^ (h >> 16)) & 0xffffu;
}

StaticGridLevel::StaticGridLevel(float size) : slots(STATIC_GRID_SLOTS, STATIC_GRID_EMPTY_SLOT), cell_size(size) {}

std::uint32_t StaticGridLevel::probe(std::int32_t x, std::int32_t y, std::int32_t z) const {
  std::uint32_t slot = static_grid_slot(x, y, z);
  // Ends because a level holds at most 16385 cells in 65536 slots, so an empty slot always
  // remains.
  while (slots[slot] != STATIC_GRID_EMPTY_SLOT) {
    const StaticGridCell& c = cells[slots[slot]];
    if (c.x == x && c.y == y && c.z == z) {
      return slot;
    }
    slot = (slot + 1) & 0xffffu;
  }
  return slot;
}

std::optional<std::size_t> StaticGridLevel::find(std::int32_t x, std::int32_t y, std::int32_t z) const {
  const std::uint32_t slot = probe(x, y, z);
  if (slots[slot] == STATIC_GRID_EMPTY_SLOT) {
    return std::nullopt;
  }
  return slots[slot];
}

std::size_t StaticGridLevel::find_or_insert(std::int32_t x, std::int32_t y, std::int32_t z,
                                            StaticGridCounts& counts) {
  // Slots and cells are emptied together, since a slot left behind would point at a cell that is
  // gone.
  if (inserted > STATIC_GRID_WIPE_CELLS) {
    ++counts.level_wipes;
    slots.assign(STATIC_GRID_SLOTS, STATIC_GRID_EMPTY_SLOT);
    cells.clear();
    inserted = 0;
  }
  const std::uint32_t slot = probe(x, y, z);
  if (slots[slot] != STATIC_GRID_EMPTY_SLOT) {
    return slots[slot];
  }
  const std::size_t position = cells.size();
  slots[slot] = static_cast<std::uint32_t>(position);
  cells.push_back({{}, slot, x, y, z});
  ++inserted;
  ++counts.cubes_created;
  return position;
}

std::size_t StaticGrid::cell(std::uint32_t level, std::int32_t x, std::int32_t y, std::int32_t z,
                             std::span<const RigidBody> bodies) {
  if (level >= STATIC_GRID_LEVELS) {
    invariant_failure("static grid: level out of range");
  }
  if (levels[level]) {
    // Hits return here because find_or_insert would wipe a level past its limit even for a cell it
    // already holds.
    if (const std::optional<std::size_t> found = levels[level]->find(x, y, z)) {
      return *found;
    }
  }
  const float s = static_grid_cell_size(level);
  if (level > 0) {
    // The shift rounds towards minus infinity, so negative cells get the right parent: -3 becomes
    // -2, whose span of -4s to -2s contains -3s to -2s. The parent's margin is twice as wide, so
    // its list misses nothing the child needs.
    const std::size_t parent = cell(level - 1, x >> 1, y >> 1, z >> 1, bodies);
    // Copied only after the recursion returns, as the nested calls overwrite scratch for their own
    // levels.
    scratch = levels[level - 1]->cells[parent].bodies;
    if (!levels[level]) {
      levels[level].emplace(s);
    }
    StaticGridLevel& grid_level = *levels[level];
    const std::size_t position = grid_level.find_or_insert(x, y, z, counts);
    std::vector<std::uint64_t>& list = grid_level.cells[position].bodies;
    for (const std::uint64_t index : scratch) {
      if (index >= bodies.size()) {
        invariant_failure("static grid: body index beyond the body count");
      }
      if (touches_cell(bodies[index], x, y, z, s)) {
        list.push_back(index);
      }
    }
    counts.candidate_tests += scratch.size();
    return position;
  }
  if (!levels[0]) {
    levels[0].emplace(s);
  }
  StaticGridLevel& root = *levels[0];
  const std::size_t position = root.find_or_insert(x, y, z, counts);
  std::vector<std::uint64_t>& list = root.cells[position].bodies;
  std::uint64_t static_count = 0;
  for (std::size_t index = 0; index < bodies.size(); ++index) {
    // Only the root checks this flag; finer levels inherit the selection through their parents'
    // lists.
    if (bodies[index].is_static == 0) {
      continue;
    }
    ++static_count;
    if (touches_cell(bodies[index], x, y, z, s)) {
      list.push_back(index);
    }
  }
  counts.static_objects_scanned += bodies.size();
  counts.candidate_tests += static_count;
  return position;
}

void StaticGrid::query(std::span<const RigidBody> bodies, Vec3 p, float r, std::vector<std::uint64_t>& out) {
  out.clear();
  ++counts.queries;
  const float radius = r > MIN_RADIUS ? r : MIN_RADIUS;

  // The level whose cells are between 2 and 4 radii wide.
  const std::uint32_t radius_bits = std::bit_cast<std::uint32_t>(radius);
  if (!has_last_level || radius_bits != last_radius_bits) {
    // Radius 1 gives log2(16384) = 14, so cells 4 wide; radius 3 gives 12.4, rounded up to 13, so
    // cells 8 wide. Half a cell is then at least the radius, which is why one grown cell covers
    // the sphere wherever its centre lies in that cell. The clamp below bounds this for very large
    // and very small radii.
    const float level_estimate = std::ceil(log2_f32(STATIC_GRID_ROOT_CELL / (4.0f * radius)));
    std::int32_t level = saturating_to_i32(static_cast<double>(level_estimate));
    level = level < 0 ? 0
                      : (level > static_cast<std::int32_t>(STATIC_GRID_LEVELS) - 1
                             ? static_cast<std::int32_t>(STATIC_GRID_LEVELS) - 1
                             : level);
    last_radius_bits = radius_bits;
    last_level = static_cast<std::uint32_t>(level);
    has_last_level = true;
  }
  const std::uint32_t l = last_level;

  const float inv = 1.0f / static_grid_cell_size(l);
  // Floor, not truncation, keeps the cells on either side of zero apart: with cells 4 wide, -0.5
  // falls in cell -1.
  const std::int32_t x = saturating_to_i32(static_cast<double>(std::floor(p.x * inv)));
  const std::int32_t y = saturating_to_i32(static_cast<double>(std::floor(p.y * inv)));
  const std::int32_t z = saturating_to_i32(static_cast<double>(std::floor(p.z * inv)));
  const std::size_t position = cell(l, x, y, z, bodies);

  for (const std::uint64_t index : levels[l]->cells[position].bodies) {
    if (index >= bodies.size()) {
      invariant_failure("static grid: body index beyond the body count");
    }
    const RigidBody& body = bodies[index];
    // Compares per axis, not by distance, so the result is conservative: with u = 2, an offset of
    // 1.9 on all three axes passes although the centres are about 3.3 apart.
    const float u = body.bounding_radius + radius;
    if (u >= std::fabs(p.x - body.position.x) && u >= std::fabs(p.y - body.position.y) &&
        u >= std::fabs(p.z - body.position.z)) {
      out.push_back(index);
    }
  }
}

void StaticGrid::clear() {
  for (std::optional<StaticGridLevel>& level : levels) {
    // Counts the wipe that this level's next insertion would have made. The remembered radius
    // level stays, since it does not depend on the cells.
    if (level && level->inserted > STATIC_GRID_WIPE_CELLS) {
      ++counts.level_wipes;
    }
    level.reset();
  }
  scratch.clear();
}

StaticGridCounts StaticGrid::take_counts() {
  const StaticGridCounts taken = counts;
  counts = {};
  return taken;
}

}  // namespace kolvark
