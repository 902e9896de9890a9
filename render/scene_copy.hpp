// The CPU side of the renderer's copy of a world: the vertex and index lists
// with their draw list, the per-body model matrices and per-joint spheres,
// the static bodies' contour records with the loop range and record count
// of every light x object slot, and the static occlusion lists.
//
// Objects: o < body count is body o; body count + j is joint j's sphere. A
// slot is light x object_count + object, for the four lights. The renderer
// holds every list named here as its own field and uploads them as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/world.hpp"

namespace kolvark {

// One vertex of the scene's vertex buffer: 60 bytes, fields back to back.
struct SceneVertex {
  std::uint32_t object = 0;  // the body index
  Vec3 position;             // body space
  Vec3 normal;               // body space; zero for a degenerate face
  Vec3 colour;               // the body colour's red, green, blue bytes / 255
  Vec3 tangent;              // body space
  Vec2 uv;
};
static_assert(sizeof(SceneVertex) == 60, "a scene vertex is 60 packed bytes");

// One indexed triangle draw with one material.
struct DrawItem {
  std::uint32_t material = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;

  friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

// A column-major 4x4 matrix, the layout a GLSL mat4 reads.
using ModelMatrix = std::array<float, 16>;

// Floats before the first light's section of the static contours: the four
// section starts and the total static float count, each stored as a float.
inline constexpr std::size_t STATIC_CONTOUR_HEADER_FLOATS = 5;

// The statistics of one static occlusion list build.
struct StaticOcclusionCounts {
  std::uint64_t pair_count = 0;   // static-static pairs over the four lights
  std::uint64_t entry_count = 0;  // records listed over every slot
};

// Refills the vertices, indices and draw items with every face of every
// body in body space. Bodies are drawn grouped by kind (material), in body
// order within a kind; each face becomes a triangle fan over its own
// vertices. A kind of `material_count` or more stops the run.
void build_scene_geometry(const World& world, std::size_t material_count, std::vector<SceneVertex>& vertices,
                          std::vector<std::uint32_t>& indices, std::vector<DrawItem>& draw_items);

// One matrix per body from its orientation and position.
void build_model_matrices(const World& world, std::vector<ModelMatrix>& model_matrices);

// Four floats per joint: its world anchor and display radius.
void build_sphere_data(const World& world, std::vector<float>& sphere_data);

// Refills `static_contours` with the five-float header and the four light
// sections of the static bodies' records, and writes the loop range and the
// record count of every body's slots. `loop_ranges` (two words per slot)
// and `record_counts` (one per slot) must be sized for `object_count`
// objects and zeroed.
void build_static_contours(const World& world, std::size_t object_count, std::vector<float>& static_contours,
                           std::vector<std::uint32_t>& loop_ranges, std::vector<std::uint32_t>& record_counts);

// Refills `static_occlusion` with, for every body slot, the static records
// that may shadow the body: the records of each body whose light-space box
// overlaps its own (the world's static-static pairs). Every partner reserves
// room for all of its records; what fails the shadow test leaves the end of
// the run zero. `receiver_counts` is scratch, one word per body.
StaticOcclusionCounts build_static_occlusion(const World& world, std::size_t object_count,
                                             std::span<const float> static_contours,
                                             std::span<const std::uint32_t> loop_ranges,
                                             std::span<const std::uint32_t> record_counts,
                                             std::vector<std::uint32_t>& receiver_counts,
                                             std::vector<std::uint32_t>& static_occlusion);

// The number of objects of a world (bodies, then one sphere per joint), as
// the 32-bit value the shaders index with; stops the run when it does not fit.
std::uint32_t scene_object_count(const World& world);

}  // namespace kolvark
