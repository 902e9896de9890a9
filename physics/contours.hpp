// Silhouette loops of a convex body as seen from a light, written as contour
// records: runs of floats that the renderer and its shaders read.
//
// A record is either a silhouette loop (n >= 3):
//   n, owner, depth_min, depth_max, u_min, v_min, u_max, v_max,
//   then n triples (u, v, depth) in loop order          -> 8 + 3n floats
// or a sphere disc (n = 1), written by the renderer for joint spheres:
//   1, owner, d - r, d + r, u - r, v - r, u + r, v + r, u, v, d, r -> 12 floats
// n and owner are stored as float values. A loop's depth range covers every
// vertex of the body, not only the loop; its u, v bounds cover the loop.
// Loops run counter-clockwise in (u, v) (u right, v up, seen from the light).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/vec_math.hpp"

namespace kolvark {

struct RigidBody;

inline constexpr std::size_t CONTOUR_HEADER_FLOATS = 8;
inline constexpr std::size_t CONTOUR_DISC_FLOATS = 12;

// The length in floats of a record whose first float is `count`: 12 for a
// disc, 8 + 3n for a loop of n >= 3, and 0 (the end of a walk over records)
// for any other count. The count is truncated to an unsigned integer first
// (negative or NaN gives 0, very large values saturate).
std::size_t contour_record_floats(float count);

// Working storage of the silhouette extraction; kept between calls so that a
// warm extraction does not allocate.
struct ContourScratch {
  std::vector<Vec3> world_points;           // per vertex
  std::vector<std::uint8_t> face_lit;       // per face: turned towards the light
  std::vector<std::uint32_t> next;          // silhouette successor per vertex
  std::vector<std::uint8_t> on_silhouette;  // per vertex
  std::vector<std::uint8_t> visited;        // per vertex
  std::vector<std::uint32_t> starts;        // vertices in order of first use as an edge start
  std::vector<std::uint32_t> loop;          // the loop being walked
};

// Appends the silhouette loops of `body` for the light with direction D
// (towards the light) and light-space axes U, V to `out`. Open silhouette
// chains are dropped; a body without hull edges gives nothing.
void extract_contours(const RigidBody& body, std::uint64_t owner, Vec3 direction, Vec3 u_axis, Vec3 v_axis,
                      std::vector<float>& out, ContourScratch& scratch);

// Replaces `out` with the world position of every vertex of the body, as
// the extraction computes them.
void body_world_points(const RigidBody& body, std::vector<Vec3>& out);

// The same extraction from the body's world points, computed beforehand by
// body_world_points (one per vertex): a body seen from several lights needs
// them once.
void extract_contours(const RigidBody& body, std::span<const Vec3> world_points, std::uint64_t owner,
                      Vec3 direction, Vec3 u_axis, Vec3 v_axis, std::vector<float>& out, ContourScratch& scratch);

// The same with the calling thread's own scratch, made on first use in the
// thread and released when the thread ends.
void extract_contours(const RigidBody& body, std::uint64_t owner, Vec3 direction, Vec3 u_axis, Vec3 v_axis,
                      std::vector<float>& out);

}  // namespace kolvark
