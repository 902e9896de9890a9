/*
 * Makes the ground in stages: layered noise is reshaped into flat plains and hills, finite
 * differences turn the heights into curvature maps, and a recursive test on both picks square
 * tiles that are small on hills and large on plains. Each tile then becomes a static convex block
 * whose top follows its four corner heights. The grids share one row-major layout of (cells + 1)
 * squared values, so a single bilinear sampler reads heights and curvature alike. The small
 * terrain skips the quadtree and takes its blocks straight from the grid.
 */
#include "levels/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/numeric.hpp"

namespace kolvark {
namespace {

// Lattice coordinates are multiplied by these modulo 2^32, so a step of one cell is the same as
// adding the constant once.
constexpr std::uint32_t HASH_X = 0x8da6b343u;
constexpr std::uint32_t HASH_Y = 0xd8163841u;

// Hashed lattice value in [0, 1) from the already multiplied coordinates.
float lattice_value(std::uint32_t hx, std::uint32_t hy, std::uint32_t seed) {
  std::uint32_t h = (hx ^ seed) ^ hy;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  // Both shifted parts fit in 24 bits, so the conversion to float is exact and the largest result
  // is 1 - 2^-24, just below 1.
  return static_cast<float>((h >> 8) ^ (h >> 24)) * 0x1p-24f;
}

// Sums five octaves at frequencies 4 to 64 with amplitudes 1 to 0.0625 and divides by the total
// weight of 1.9375, so the result is a weighted mean of lattice values and keeps their range.
float noise_value(float u, float v) {
  float total = 0.0f;
  float weight = 0.0f;
  float frequency = 4.0f;
  float amplitude = 1.0f;
  std::uint32_t seed = 0x9e3739b9u;
  for (int octave = 0; octave < 5; ++octave) {
    const float px = u * frequency;
    const float py = v * frequency;
    const float fx = std::floor(px);
    const float fy = std::floor(py);
    // Negative cells do occur: the big terrain reaches u = -1. Going through a signed integer
    // makes cell -1 wrap to 0xffffffff, and adding one step then gives cell 0, so the lattice
    // continues without a seam.
    const auto cx = static_cast<std::uint32_t>(saturating_to_i32(static_cast<double>(fx)));
    const auto cy = static_cast<std::uint32_t>(saturating_to_i32(static_cast<double>(fy)));
    const float tx = std::fmin(std::fmax(px - fx, 0.0f), 1.0f);
    const float ty = std::fmin(std::fmax(py - fy, 0.0f), 1.0f);
    // The weight 3t^2 - 2t^3 has zero slope at t = 0 and t = 1, which keeps creases from showing
    // along the cell borders.
    const float sx = (3.0f - 2.0f * tx) * (tx * tx);
    const float sy = (3.0f - 2.0f * ty) * (ty * ty);
    const std::uint32_t x0 = cx * HASH_X, x1 = x0 + HASH_X;
    const std::uint32_t y0 = cy * HASH_Y, y1 = y0 + HASH_Y;
    const float v00 = lattice_value(x0, y0, seed);
    const float v10 = lattice_value(x1, y0, seed);
    const float v01 = lattice_value(x0, y1, seed);
    const float v11 = lattice_value(x1, y1, seed);
    const float p = (v10 - v00) * sx + v00;
    const float q = (v11 - v01) * sx + v01;
    const float n = (q - p) * sy + p;
    total += n * amplitude;
    weight += amplitude;
    frequency *= 2.0f;
    amplitude *= 0.5f;
    // A new seed per octave keeps the finer layers from being scaled copies of the first.
    seed += 0x9e3779b9u;
  }
  return total / weight;
}

// A float grid coordinate as an index clamped to [0, n].
std::uint64_t grid_index(float value, std::uint64_t n) {
  const std::int64_t i = saturating_to_i64(static_cast<double>(value));
  // Negatives must be caught before the unsigned cast, which would turn -1 into a huge number and
  // clamp it to n instead of 0.
  if (i < 0) return 0;
  return std::min(static_cast<std::uint64_t>(i), n);
}

float cell_length(std::uint64_t cells, float size) { return size / static_cast<float>(cells); }

// Split flag and roughness of a tile; when `out` is given, also appends the
// tiles the quadtree keeps for this subtree, so one pass serves both.
std::pair<bool, float> split_test(const TerrainTile& tile, const Heightfield& field, const CurvatureMaps& maps,
                                  std::vector<TerrainTile>* out) {
  const std::uint64_t n = field.cell_count;
  const float size = field.size;
  const float cell = cell_length(n, size);
  const float half_size = size * 0.5f;
  const float x = tile.x, y = tile.y, s = tile.size;

  // Rounding the minimum down and the maximum up takes in each grid point of the cells the tile
  // touches, its edges included. With cells of 1.25, a tile of side 7.5 at x = -60 covers columns
  // 0 to 6.
  const std::uint64_t col0 = grid_index(std::floor((x + half_size) / cell), n);
  const std::uint64_t row0 = grid_index(std::floor((y + half_size) / cell), n);
  const std::uint64_t row1 = grid_index(std::ceil(((y + s) + half_size) / cell), n);
  const std::uint64_t col1 = grid_index(std::ceil(((x + s) + half_size) / cell), n);
  float peak = -std::numeric_limits<float>::infinity();
  for (std::uint64_t row = row0; row <= row1; ++row) {
    for (std::uint64_t col = col0; col <= col1; ++col) {
      peak = std::fmax(peak, field.heights[row * (n + 1) + col]);
    }
  }
  // Plains are clamped to exactly 0, so one higher grid point is enough to mark the tile as
  // raised.
  const bool raised = peak > 0.0f;
  // Sets where the recursion stops: at a side below twice the threshold. For the big terrain the
  // sides run 120, 60, 30, 15, 7.5, 3.75, 1.875; flat ground has threshold 4 and stops at 7.5,
  // raised ground has 1.25 and goes on to 1.875.
  const float threshold = raised ? cell : 2.0f * field.feature_scale;

  if (threshold > s * 0.5f) {
    // Roughness of a leaf is the mean over a 4 by 4 pattern of inner points. The mixed derivative
    // counts twice because it appears twice in the symmetric matrix of second derivatives.
    const float q = s * 0.25f;
    float sum = 0.0f;
    for (int r = 0; r < 4; ++r) {
      const float sy = (static_cast<float>(r) + 0.5f) * q + y;
      for (const float factor : {0.5f, 1.5f, 2.5f, 3.5f}) {
        const float sx = factor * q + x;
        const float hxx = std::fabs(sample_height(maps.hxx, n, size, sx, sy));
        const float hxy = std::fabs(sample_height(maps.hxy, n, size, sx, sy));
        const float hyy = std::fabs(sample_height(maps.hyy, n, size, sx, sy));
        sum = sum + (hyy + ((hxy + hxy) + hxx));
      }
    }
    if (out) out->push_back(tile);
    return {false, sum * 0.0625f};
  }

  const float h = s * 0.5f;
  const TerrainTile quadrants[4] = {{x, y, h}, {x + h, y, h}, {x, y + h, h}, {x + h, y + h, h}};
  // Remembers the list's length so that the quadrants' tiles can be cut off again if this tile
  // turns out to stay whole.
  const std::size_t mark = out ? out->size() : 0;
  bool any_split = false;
  float r[4];
  for (int i = 0; i < 4; ++i) {
    const auto [split, roughness] = split_test(quadrants[i], field, maps, out);
    any_split = any_split || split;
    r[i] = roughness;
  }
  const float roughness = (((r[0] + r[1]) + r[2]) + r[3]) * 0.25f;
  const float largest = std::fmax(std::fmax(std::fmax(r[0], r[1]), r[2]), r[3]);
  const float smallest = std::fmin(std::fmin(std::fmin(r[0], r[1]), r[2]), r[3]);
  // A split quadrant forces its parent to split. Without any_split the parent could replace the
  // finer tiles already collected below it with one coarse tile.
  const bool split = raised || any_split || (largest - smallest > 1.0f) || (roughness > 2.0f);
  if (out && !split) {
    out->resize(mark);
    out->push_back(tile);
  }
  return {split, roughness};
}

}  // namespace

// Needs two passes, since the reshaping depends on the lowest and highest noise value of the whole
// grid.
Heightfield generate_heightfield(std::uint64_t cells, float size) {
  Heightfield field;
  field.cell_count = cells;
  field.size = size;
  const std::uint64_t side = cells + 1;
  field.heights.resize(side * side);
  const float cell = cell_length(cells, size);
  const float centre = static_cast<float>(cells) * 0.5f;
  float lowest = std::numeric_limits<float>::infinity();
  float highest = -std::numeric_limits<float>::infinity();
  for (std::uint64_t j = 0; j < side; ++j) {
    // Noise coordinates come from the world position, not the grid index, so a finer grid of the
    // same size samples the same landscape.
    const float v = ((static_cast<float>(j) - centre) * cell) / 40.0f + 0.5f;
    for (std::uint64_t i = 0; i < side; ++i) {
      const float u = ((static_cast<float>(i) - centre) * cell) / 40.0f + 0.5f;
      const float value = noise_value(u, v);
      field.heights[j * side + i] = value;
      lowest = std::fmin(lowest, value);
      highest = std::fmax(highest, value);
    }
  }
  // The lower bound avoids a division by zero when all the values are equal.
  const float range = std::fmax(highest - lowest, 1e-6f);
  for (float& value : field.heights) {
    // The lowest 60 % of the value range becomes flat ground at 0, and the rest rises smoothly to
    // 6. A normalised value of 0.8 gives t = 0.5 and a height of 3.
    float t = ((value - lowest) / range + (-0.6f)) / 0.39999998f;
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    value = (((3.0f - 2.0f * t) * (t * t)) * 3.0f) * 2.0f;
  }
  return field;
}

float sample_height(const std::vector<float>& values, std::uint64_t cells, float size, float x, float y) {
  const float n = static_cast<float>(cells);
  const float cell = size / n;
  const float gx = std::fmin(std::fmax((x + size * 0.5f) / cell, 0.0f), n);
  const float gy = std::fmin(std::fmax((y + size * 0.5f) / cell, 0.0f), n);
  const std::uint64_t ix = grid_index(std::floor(gx), cells);
  const std::uint64_t iy = grid_index(std::floor(gy), cells);
  // At the far edge ix is already the last index; the clamp repeats it, and since fx is then 0 the
  // result is the edge value with no read past the row.
  const std::uint64_t i1 = std::min(ix + 1, cells);
  const std::uint64_t j1 = std::min(iy + 1, cells);
  const float fx = gx - static_cast<float>(ix);
  const float fy = gy - static_cast<float>(iy);
  const std::uint64_t stride = cells + 1;
  const float h00 = values[iy * stride + ix];
  const float h10 = values[iy * stride + i1];
  const float h01 = values[j1 * stride + ix];
  const float h11 = values[j1 * stride + i1];
  // Interpolates along x in the lower row, then in the upper row, and blends the two by fy.
  const float p = h00 + (h10 - h00) * fx;
  return ((fx * (h11 - h01) + h01) - p) * fy + p;
}

CurvatureMaps build_curvature_maps(const Heightfield& field) {
  CurvatureMaps maps;
  const std::uint64_t n = field.cell_count;
  const std::uint64_t side = n + 1;
  maps.cell_count = n;
  maps.size = field.size;
  maps.hxx.resize(side * side);
  maps.hxy.resize(side * side);
  maps.hyy.resize(side * side);
  const float cell = cell_length(n, field.size);
  const float k = field.feature_scale;
  // The stored derivatives are multiplied by feature_scale. For the big terrain, with cells of
  // 1.25 and a scale of 2, the factors are 1.28 here and 0.32 for the mixed one.
  const float second = k / (cell * cell);
  const float mixed = k / ((4.0f * cell) * cell);
  const auto h = [&](std::uint64_t row, std::uint64_t col) { return field.heights[row * side + col]; };
  for (std::uint64_t j = 0; j < side; ++j) {
    // Neighbours are clamped to the grid, so on the border a missing neighbour is the point itself
    // and hxx at column 0 reduces to (h1 - h0) * second.
    const std::uint64_t jp = std::min(j + 1, n), jm = j > 0 ? j - 1 : 0;
    for (std::uint64_t i = 0; i < side; ++i) {
      const std::uint64_t ip = std::min(i + 1, n), im = i > 0 ? i - 1 : 0;
      const std::uint64_t at = j * side + i;
      maps.hxx[at] = ((h(j, ip) - 2.0f * h(j, i)) + h(j, im)) * second;
      maps.hyy[at] = ((h(jp, i) - 2.0f * h(j, i)) + h(jm, i)) * second;
      maps.hxy[at] = (((h(jp, ip) - h(jm, ip)) - h(jp, im)) + h(jm, im)) * mixed;
    }
  }
  return maps;
}

// Passing no list gives the decision alone, yet the call still evaluates the tile's whole subtree.
std::pair<bool, float> terrain_tile_needs_split(const TerrainTile& tile, const Heightfield& field,
                                                const CurvatureMaps& maps) {
  return split_test(tile, field, maps, nullptr);
}

// Tiles already in out stay, because the cut-back marks start from its current length.
void subdivide_terrain_quadtree(const TerrainTile& tile, const Heightfield& field, const CurvatureMaps& maps,
                                std::vector<TerrainTile>& out) {
  // The split test of a tile evaluates its whole subtree; collecting the kept
  // tiles during that one evaluation gives the same depth-first list as
  // testing every tile again on the way down.
  split_test(tile, field, maps, &out);
}

namespace {

// Heights are pulled 5 % towards their mean m, and so is the underside, nominally at -0.4: flat
// ground at 0 gets a bottom at -0.38. The vertices carry the heights, which is why the builders
// below place the bodies at z = 0.
RigidBody terrain_block(float size, float a, float b, float c, float d, float side_factor) {
  const float half = size * 0.5f;
  const float e = half * -side_factor;
  const float p = half * side_factor;
  const float m = (((a + b) + c) + d) * 0.25f;
  const float z0 = (-0.4f - m) * 0.95f + m;
  const float za = (a - m) * 0.95f + m;
  const float zb = (b - m) * 0.95f + m;
  const float zc = (c - m) * 0.95f + m;
  const float zd = (d - m) * 0.95f + m;
  std::vector<Vec3> vertices{{e, e, z0}, {p, e, z0}, {p, p, z0}, {e, p, z0},
                             {e, e, za}, {p, e, zb}, {p, p, zc}, {e, p, zd}};
  std::vector<std::int32_t> faces;
  // The top is folded along the higher diagonal so that it forms a ridge and the block stays
  // convex. With a = c = 1 and b = d = 0 the edge runs from a to c; the other diagonal would make
  // a valley.
  if (a + c >= b + d) {
    faces = {3, 4, 5, 6, 3, 4, 6, 7};
  } else {
    faces = {3, 4, 5, 7, 3, 5, 6, 7};
  }
  // Each face is its vertex count followed by indices, ordered anticlockwise seen from outside.
  // These are the two triangles of the bottom and the four sides.
  faces.insert(faces.end(), {3, 1, 0, 3, 3, 1, 3, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5, 4, 3, 7, 6, 2, 4, 0, 1, 5, 4});
  RigidBody body = RigidBody::from_mesh(std::move(vertices), std::move(faces));
  body.is_static = 1;
  body.kind = 0;
  return body;
}

}  // namespace

// The factor narrows the sides as well: a tile of 7.5 reaches 3.5625 from its centre, leaving
// 0.375 between two such neighbours.
RigidBody make_terrain_tile_body(float size, float a, float b, float c, float d) {
  return terrain_block(size, a, b, c, d, 0.95f);
}

std::vector<RigidBody> build_terrain() {
  const Heightfield field = generate_heightfield(TERRAIN_CELLS, TERRAIN_SIZE);
  const CurvatureMaps maps = build_curvature_maps(field);
  std::vector<TerrainTile> tiles;
  // The root's corner must stay at minus half of TERRAIN_SIZE, as the heightfield is centred on
  // the origin.
  subdivide_terrain_quadtree({-60.0f, -60.0f, TERRAIN_SIZE}, field, maps, tiles);
  std::vector<RigidBody> bodies;
  bodies.reserve(tiles.size());
  const auto height = [&](float x, float y) {
    return sample_height(field.heights, field.cell_count, field.size, x, y);
  };
  for (const TerrainTile& tile : tiles) {
    const float x = tile.x, y = tile.y, s = tile.size;
    const float a = height(x, y);
    const float b = height(x + s, y);
    const float c = height(x + s, y + s);
    const float d = height(x, y + s);
    RigidBody body = make_terrain_tile_body(s, a, b, c, d);
    body.position = {x + s * 0.5f, s * 0.5f + y, 0.0f};
    body.colour = 0x00ffffffu;
    bodies.push_back(std::move(body));
  }
  return bodies;
}

// Reads rows and columns 0 to 4, so the field needs at least 4 cells a side. The field's own size
// is not used: tiles are 10 wide, with centres at -15, -5, 5 and 15.
std::vector<RigidBody> build_small_terrain(const Heightfield& field) {
  const std::uint64_t stride = field.cell_count + 1;
  const auto h = [&](std::uint64_t row, std::uint64_t col) { return field.heights[row * stride + col]; };
  std::vector<RigidBody> bodies;
  bodies.reserve(16);
  for (std::uint64_t r = 0; r < 4; ++r) {
    for (std::uint64_t k = 0; k < 4; ++k) {
      // Full-size sides: the tiles meet without gaps, so what stands where
      // four tiles meet (the cube column at the origin) has ground under it.
      RigidBody body = terrain_block(10.0f, h(r, k), h(r, k + 1), h(r + 1, k + 1), h(r + 1, k), 1.0f);
      body.position = {(static_cast<float>(k) + (-1.5f)) * 10.0f, (static_cast<float>(r) + (-1.5f)) * 10.0f, 0.0f};
      body.colour = 0x00ffffffu;
      bodies.push_back(std::move(body));
    }
  }
  return bodies;
}

}  // namespace kolvark
