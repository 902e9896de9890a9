// A lazily filled hierarchical hash grid of the static bodies in each
// light's (u, v) plane: which static bodies may shadow, or be shadowed by, a
// moving object of a given light-space square.
//
// A cell of level l covers [x s, (x + 1) s] x [y s, (y + 1) s] with s = 2^l
// and lists, ascending, every static body whose light-space square overlaps
// the cell grown by s / 4 on each side. A query picks the level whose cells
// are at least four times its radius, so it touches at most 2 x 2 cells.
// The grid is a cache: what it holds changes the cost of a query, never its
// result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/vec_math.hpp"

namespace kolvark {

struct World;

// Cells held before the grid drops them all to make room for a new one.
inline constexpr std::size_t OCCLUSION_GRID_MAX_CELLS = 0x100000;

struct GridCellKey {
  std::int32_t level = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t light = 0;

  friend bool operator==(const GridCellKey&, const GridCellKey&) = default;
};

// Where a cell's list lies in the grid's pool of entries.
struct GridCellList {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// A static body in a light's plane: the centre of its square and its
// bounding radius, kept beside its index so that a query scans one
// contiguous run instead of reaching into the bodies.
struct GridEntry {
  float u = 0.0f;
  float v = 0.0f;
  float radius = 0.0f;
  std::uint32_t body = 0;
};

// The squares of a world's static bodies for one pair of light axes, in
// ascending body order, computed once per scene.
struct StaticSquares {
  Vec3 u_axis;
  Vec3 v_axis;
  std::size_t body_count = 0;
  std::vector<GridEntry> statics;
};

struct OcclusionGrid {
  // The map from cell keys to lists, kept flat: an open-addressed table of
  // power-of-two size (linear probing, at most half full) whose lists lie
  // back to back in `entries`. Cells are only ever added, until a clear.
  struct Slot {
    GridCellKey key;
    GridCellList list;
    std::uint8_t used = 0;
  };
  std::vector<Slot> slots;
  std::vector<GridEntry> entries;
  std::size_t cell_count = 0;
  std::vector<StaticSquares> squares;  // one per light axes seen since the last clear
  std::vector<std::uint32_t> merge_scratch;
  std::size_t max_cells = OCCLUSION_GRID_MAX_CELLS;

  // Replaces `out` with the static bodies of `world` whose square in light
  // `light`'s plane (axes u_axis, v_axis; only the low 8 bits of the light
  // enter the key) overlaps [u - radius, u + radius] x [v - radius, v + radius],
  // ascending and without repeats. A negative radius finds nothing.
  void query(const World& world, std::uint64_t light, float u, float v, float radius, Vec3 u_axis, Vec3 v_axis,
             std::vector<std::uint32_t>& out);

  // The list of a cell, when the cell has been made.
  const GridCellList* find(const GridCellKey& key) const;
};

// Drops every cell and its list, keeping the table's capacity; the grid
// refills from the next queries. Needed whenever the world is replaced
// (static bodies never move, so until then what the grid holds stays true).
void clear_occlusion_grid(OcclusionGrid& grid);

}  // namespace kolvark
