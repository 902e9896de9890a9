// A lazily built hierarchy of hashed cubic cells that tells which static
// bodies may touch a sphere.
//
// Level L has cells 65536 / 2^L wide; each cell lists the static bodies whose
// bounding sphere touches the cell grown by half a cell. A new cell is filled
// from its parent's list, so only level 0 ever scans every body. The grid is a
// cache: what it holds changes the cost of a query, never its result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "physics/vec_math.hpp"

namespace kolvark {

struct RigidBody;

inline constexpr std::size_t STATIC_GRID_LEVELS = 19;
inline constexpr float STATIC_GRID_ROOT_CELL = 65536.0f;
inline constexpr std::size_t STATIC_GRID_SLOTS = 65536;
// A level that has made more cells than this is wiped before its next new cell.
inline constexpr std::uint64_t STATIC_GRID_WIPE_CELLS = 16384;
inline constexpr std::uint32_t STATIC_GRID_EMPTY_SLOT = 0xFFFFFFFFu;

// Edge of a level's cells: exactly 65536 / 2^level.
float static_grid_cell_size(std::uint32_t level);

// Hash slot of cell coordinates (before linear probing).
std::uint32_t static_grid_slot(std::int32_t x, std::int32_t y, std::int32_t z);

// Work done by the grid, for the engine counters.
struct StaticGridCounts {
  std::uint64_t queries = 0;
  std::uint64_t cubes_created = 0;
  std::uint64_t candidate_tests = 0;
  std::uint64_t static_objects_scanned = 0;
  std::uint64_t level_wipes = 0;

  friend bool operator==(const StaticGridCounts&, const StaticGridCounts&) = default;
};

// One cell: covers [x*s, (x+1)*s) on x, and likewise on y and z.
struct StaticGridCell {
  std::vector<std::uint64_t> bodies;  // ascending body indices
  std::uint64_t slot = 0;             // the slot that points at this cell
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
};

struct StaticGridLevel {
  std::vector<StaticGridCell> cells;
  std::vector<std::uint32_t> slots;  // STATIC_GRID_SLOTS cell positions or STATIC_GRID_EMPTY_SLOT
  std::uint64_t inserted = 0;        // cells made since the level was made or last wiped
  float cell_size = 0.0f;

  explicit StaticGridLevel(float cell_size);

  // The position of the cell at these coordinates, or nothing.
  std::optional<std::size_t> find(std::int32_t x, std::int32_t y, std::int32_t z) const;

  // The position of the cell, appended empty when missing. A level past
  // STATIC_GRID_WIPE_CELLS cells is wiped first, so probing always ends.
  std::size_t find_or_insert(std::int32_t x, std::int32_t y, std::int32_t z, StaticGridCounts& counts);

  // The slot holding the cell at these coordinates, or else the empty slot
  // that ends its linear probe (where the cell would be inserted).
  std::uint32_t probe(std::int32_t x, std::int32_t y, std::int32_t z) const;
};

struct StaticGrid {
  std::vector<std::uint64_t> scratch;  // working copy of a parent cell's list
  std::array<std::optional<StaticGridLevel>, STATIC_GRID_LEVELS> levels;
  // Work done since the owner last took the counts; not part of the cache.
  StaticGridCounts counts;
  // The level of the last query's radius: a world's dynamic bodies share
  // few radii, and the level takes a logarithm.
  std::uint32_t last_radius_bits = 0;
  std::uint32_t last_level = 0;
  bool has_last_level = false;

  // Replaces `out` with the static bodies that may touch the sphere (p, r),
  // in ascending index order.
  void query(std::span<const RigidBody> bodies, Vec3 p, float r, std::vector<std::uint64_t>& out);

  // The position of cell (x, y, z) in `level`, made and filled when missing.
  std::size_t cell(std::uint32_t level, std::int32_t x, std::int32_t y, std::int32_t z,
                   std::span<const RigidBody> bodies);

  // Releases every level; the grid refills lazily from the next queries.
  void clear();

  // Returns the counts gathered so far and starts them again from zero.
  StaticGridCounts take_counts();
};

}  // namespace kolvark
