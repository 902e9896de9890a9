// Terrain: a hashed value-noise heightfield reshaped into flat plains and
// raised hills, bilinear sampling of it, an adaptive quadtree of tiles that
// refines where the ground is raised or curved, and one static convex block
// per tile.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "physics/rigid_body.hpp"

namespace kolvark {

inline constexpr std::uint64_t TERRAIN_CELLS = 96;
inline constexpr float TERRAIN_SIZE = 120.0f;

// (N + 1)^2 heights, row-major (row along y, column along x) over a square of
// side `size` centred at the origin.
struct Heightfield {
  std::vector<float> heights;
  std::uint64_t cell_count = 0;
  float size = 0.0f;
  float feature_scale = 2.0f;
};

// Second derivatives of the heights, laid out like the heights.
struct CurvatureMaps {
  std::vector<float> hxx;
  std::vector<float> hxy;
  std::vector<float> hyy;
  std::uint64_t cell_count = 0;
  float size = 0.0f;
};

// A square tile: minimum corner and side length.
struct TerrainTile {
  float x = 0.0f;
  float y = 0.0f;
  float size = 0.0f;
};

Heightfield generate_heightfield(std::uint64_t cells, float size);

// Bilinear value of a grid with the heights' layout at a world point; points
// outside the square take the value at the nearest edge.
float sample_height(const std::vector<float>& values, std::uint64_t cells, float size, float x, float y);

CurvatureMaps build_curvature_maps(const Heightfield& field);

// Whether a tile must be split, and its roughness.
std::pair<bool, float> terrain_tile_needs_split(const TerrainTile& tile, const Heightfield& field,
                                                const CurvatureMaps& maps);

// Appends the chosen tiles of the tile's subtree in depth-first order.
void subdivide_terrain_quadtree(const TerrainTile& tile, const Heightfield& field, const CurvatureMaps& maps,
                                std::vector<TerrainTile>& out);

// Static block of a tile of side `size` with corner heights a (min x, min y),
// b (max x, min y), c (max x, max y), d (min x, max y), shrunk by 5 %.
RigidBody make_terrain_tile_body(float size, float a, float b, float c, float d);

// The big terrain's tile bodies, in quadtree order.
std::vector<RigidBody> build_terrain();

// The 16 tiles of the small terrain from its 4-cell heightfield. Unlike the
// big terrain's, their sides are not shrunk: neighbouring tiles meet.
std::vector<RigidBody> build_small_terrain(const Heightfield& field);

}  // namespace kolvark
