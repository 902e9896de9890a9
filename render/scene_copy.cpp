/*
 * Flattens a physics world into the plain arrays that the renderer uploads. Each builder refills
 * vectors owned by the caller, so their capacity is reused from one scene to the next. Geometry,
 * matrices and spheres depend on the world alone and can be built in any order. The shadow lists
 * form a chain: `build_static_contours` writes the records, loop ranges and record counts, and
 * `build_static_occlusion` reads all three, with the same object count, to list possible shadow
 * casters per receiver. Indices and sizes that do not fit end in `invariant_failure`.
 */
#include "render/scene_copy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/invariant.hpp"
#include "physics/light_frames.hpp"
#include "render/occlusion_records.hpp"

namespace kolvark {
namespace {

std::uint32_t checked_u32(std::size_t value, const char* what) {
  // Tested before the cast, which would wrap silently: 4294967296 would become 0 and pass for a
  // valid offset.
  if (value > std::numeric_limits<std::uint32_t>::max()) {
    invariant_failure(what);
  }
  return static_cast<std::uint32_t>(value);
}

// Sum over the edges (a, b) of the loop, wrapping from the last corner to
// the first, of the cross-product terms; unit length unless degenerate.
Vec3 newell_normal(const RigidBody& body, std::size_t first_corner, std::size_t n) {
  // For the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) the four edges add 0, 1, 1 and 0 to z.
  // The sum (0,0,2) is twice the area along the normal and is scaled to (0,0,1). Reversing the
  // corner order flips the sign.
  Vec3 sum{};
  for (std::size_t c = 0; c < n; ++c) {
    const Vec3 a = body.vertices[static_cast<std::size_t>(body.faces[first_corner + c])];
    // The modulo closes the loop: with n = 4, corner 3 is paired with corner 0.
    const Vec3 b = body.vertices[static_cast<std::size_t>(body.faces[first_corner + (c + 1) % n])];
    sum += Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  const float length_sq = length_squared(sum);
  // The limit applies to the squared length, so a sum no longer than 1e-6 counts as degenerate and
  // the division never sees a length near zero.
  if (length_sq > 1e-12f) {
    return sum / std::sqrt(length_sq);
  }
  return {};
}

// The colour is packed as 0xRRGGBB. For 0xFF8000, shift 16 gives 255 / 255 = 1, shift 8 gives 128
// / 255, about 0.502, and shift 0 gives 0.
float colour_channel(std::uint32_t colour, unsigned shift) {
  return static_cast<float>((colour >> shift) & 0xffu) / 255.0f;
}

// Appends the body's faces; returns the number of indices added.
std::size_t append_body_faces(const RigidBody& body, std::uint32_t object, std::vector<SceneVertex>& vertices,
                              std::vector<std::uint32_t>& indices) {
  const std::size_t before = indices.size();
  // The corner lists run parallel to `faces`, including the entries that hold a corner count, so
  // one index serves all three. If either size differs, the whole body falls back to a fixed
  // tangent and zero uv.
  const bool has_corner_data = body.corner_uvs.size() == body.faces.size() &&
                               body.corner_tangents.size() == body.faces.size();
  const Vec3 colour{colour_channel(body.colour, 16), colour_channel(body.colour, 8),
                    colour_channel(body.colour, 0)};
  for (const std::uint64_t start : body.face_starts) {
    if (start >= body.faces.size()) {
      invariant_failure("face start out of range");
    }
    // A face is stored as its corner count followed by that many vertex indices: {4, a, b, c, d}
    // is one quad whose first corner is at start + 1.
    const std::int32_t count = body.faces[start];
    // Also catches negative counts, which the cast to an unsigned size below would turn into huge
    // ones.
    if (count < 3) {
      continue;
    }
    const auto n = static_cast<std::size_t>(count);
    const std::size_t first_corner = start + 1;
    // Written as a subtraction so that it cannot overflow. `start` is below the size, so
    // `first_corner` is at most the size and the difference never goes below zero.
    if (n > body.faces.size() - first_corner) {
      invariant_failure("face runs past the face list");
    }
    // Every corner is checked before `newell_normal` and the copy loop, since both index the
    // vertices without a test of their own.
    for (std::size_t c = 0; c < n; ++c) {
      const std::int32_t v = body.faces[first_corner + c];
      if (v < 0 || static_cast<std::size_t>(v) >= body.vertices.size()) {
        invariant_failure("face vertex out of range");
      }
    }
    const Vec3 normal = newell_normal(body, first_corner, n);
    // Index of the face's first vertex. Corners are not shared between faces, because each vertex
    // carries the normal of its own face.
    const std::uint32_t f = checked_u32(vertices.size(), "scene vertex count exceeds 32 bits");
    for (std::size_t c = 0; c < n; ++c) {
      SceneVertex vertex;
      vertex.object = object;
      vertex.position = body.vertices[static_cast<std::size_t>(body.faces[first_corner + c])];
      vertex.normal = normal;
      vertex.colour = colour;
      vertex.tangent = has_corner_data ? body.corner_tangents[first_corner + c] : Vec3{1.0f, 0.0f, 0.0f};
      vertex.uv = has_corner_data ? body.corner_uvs[first_corner + c] : Vec2{};
      vertices.push_back(vertex);
    }
    // Fans out from the first corner, which covers a convex face exactly. Five corners give (f,
    // f+1, f+2), (f, f+2, f+3) and (f, f+3, f+4), so n corners add 3 * (n - 2) indices.
    for (std::uint32_t k = 1; k + 1 < static_cast<std::uint32_t>(n); ++k) {
      indices.push_back(f);
      indices.push_back(f + k);
      indices.push_back(f + k + 1);
    }
  }
  return indices.size() - before;
}

}  // namespace

std::uint32_t scene_object_count(const World& world) {
  return checked_u32(world.bodies.size() + world.joints.size(), "object count exceeds 32 bits");
}

void build_scene_geometry(const World& world, std::size_t material_count, std::vector<SceneVertex>& vertices,
                          std::vector<std::uint32_t>& indices, std::vector<DrawItem>& draw_items) {
  vertices.clear();
  indices.clear();
  draw_items.clear();
  for (const RigidBody& body : world.bodies) {
    // The loops below visit only kinds under `material_count`, so without this test such a body
    // would be left out of the scene silently.
    if (body.kind >= material_count) {
      invariant_failure("body kind is no material index");
    }
  }
  // A stable sort by kind: every kind in turn, bodies in index order.
  for (std::size_t kind = 0; kind < material_count; ++kind) {
    for (std::size_t b = 0; b < world.bodies.size(); ++b) {
      const RigidBody& body = world.bodies[b];
      if (body.kind != kind) {
        continue;
      }
      const std::size_t first_index = indices.size();
      // The vertices carry the body's index in the world, not its place in the draw order, and so
      // match the order of `build_model_matrices`.
      const std::size_t added = append_body_faces(body, static_cast<std::uint32_t>(b), vertices, indices);
      if (added == 0) {
        continue;
      }
      const std::uint32_t count = checked_u32(added, "scene index count exceeds 32 bits");
      // Indices of one kind are appended without a gap, so its bodies share one item. With kinds
      // 0, 1, 0 and 36 indices per body, the result is {0, 0, 72} and {1, 72, 36}. A body that
      // added no index was skipped above, so no item is empty.
      if (!draw_items.empty() && draw_items.back().material == kind) {
        draw_items.back().index_count += count;
      } else {
        draw_items.push_back({static_cast<std::uint32_t>(kind),
                              checked_u32(first_index, "scene index count exceeds 32 bits"), count});
      }
    }
  }
}

void build_model_matrices(const World& world, std::vector<ModelMatrix>& model_matrices) {
  model_matrices.resize(world.bodies.size());
  for (std::size_t b = 0; b < world.bodies.size(); ++b) {
    const Quat q = world.bodies[b].orientation;
    const Vec3 p = world.bodies[b].position;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Written column by column, with the translation last. The formula expects a unit quaternion
    // and does not normalise it. For a quarter turn about z, z * z and w * z are both 0.5, so the
    // first column is (0, 1, 0): the x axis turns onto y.
    model_matrices[b] = {
        1.0f - 2.0f * (y * y + z * z),
        2.0f * (x * y + w * z),
        2.0f * (x * z - w * y),
        0.0f,
        2.0f * (x * y - w * z),
        1.0f - 2.0f * (x * x + z * z),
        2.0f * (y * z + w * x),
        0.0f,
        2.0f * (x * z + w * y),
        2.0f * (y * z - w * x),
        1.0f - 2.0f * (x * x + y * y),
        0.0f,
        p.x,
        p.y,
        p.z,
        1.0f,
    };
  }
}

void build_sphere_data(const World& world, std::vector<float>& sphere_data) {
  sphere_data.clear();
  for (const Joint& joint : world.joints) {
    const Vec3 a = joint.anchor_world_position(world.bodies);
    // Joint j takes floats 4j to 4j + 3, in the order of the world's joint list.
    sphere_data.insert(sphere_data.end(), {a.x, a.y, a.z, joint.display_radius});
  }
}

void build_static_contours(const World& world, std::size_t object_count, std::vector<float>& static_contours,
                           std::vector<std::uint32_t>& loop_ranges, std::vector<std::uint32_t>& record_counts) {
  // The ranges and counts are written by index into lists the caller has sized. The object count
  // must cover the bodies as well, or the slots of one light would run into those of the next.
  if (loop_ranges.size() < 2 * LIGHT_COUNT * object_count || record_counts.size() < LIGHT_COUNT * object_count ||
      object_count < world.bodies.size()) {
    invariant_failure("slot lists not sized for the scene");
  }
  static_contours.assign(STATIC_CONTOUR_HEADER_FLOATS, 0.0f);
  for (std::size_t light = 0; light < LIGHT_COUNT; ++light) {
    // The section starts where the list now ends, so the first light's entry is 5, just past the
    // header.
    static_contours[light] = static_cast<float>(static_contours.size());
    for (std::size_t b = 0; b < world.bodies.size(); ++b) {
      const std::size_t first = static_contours.size();
      const auto& lists = world.bodies[b].light_contours;
      // A body without a list for this light still gets a range, with first equal to end, which
      // reads as no records.
      if (light < lists.size()) {
        static_contours.insert(static_contours.end(), lists[light].begin(), lists[light].end());
      }
      const std::size_t end = static_contours.size();
      // With 10 objects, light 2 and body 3 use slot 23, so their range is in words 46 and 47. The
      // slots of joints are not written here and keep the zeros they came with.
      const std::size_t slot = light * object_count + b;
      loop_ranges[2 * slot] = checked_u32(first, "contour floats exceed 32-bit offsets");
      loop_ranges[2 * slot + 1] = checked_u32(end, "contour floats exceed 32-bit offsets");
      record_counts[slot] = count_contour_records(static_contours, first, end);
    }
  }
  static_contours[4] = static_cast<float>(static_contours.size());
}

StaticOcclusionCounts build_static_occlusion(const World& world, std::size_t object_count,
                                             std::span<const float> static_contours,
                                             std::span<const std::uint32_t> loop_ranges,
                                             std::span<const std::uint32_t> record_counts,
                                             std::vector<std::uint32_t>& receiver_counts,
                                             std::vector<std::uint32_t>& static_occlusion) {
  const std::size_t body_count = world.bodies.size();
  const std::size_t header_words = OCCLUSION_HEADER_WORDS * LIGHT_COUNT * object_count;
  // Joint slots get a header too. Theirs stays at offset 0 and count 0, because the loops below
  // only write headers of bodies.
  static_occlusion.assign(header_words, 0u);
  receiver_counts.assign(body_count, 0u);
  std::vector<ReceiverBox> boxes(body_count);
  std::vector<std::uint8_t> has_box(body_count);
  StaticOcclusionCounts counts;

  for (std::size_t light = 0; light < LIGHT_COUNT; ++light) {
    const SweepAndPrune& sap = world.light_space[light];
    const std::size_t slot0 = light * object_count;
    const auto range_first = [&](std::size_t body) { return loop_ranges[2 * (slot0 + body)]; };
    const auto range_end = [&](std::size_t body) { return loop_ranges[2 * (slot0 + body) + 1]; };
    // Both passes below go through this walk, so the room reserved and the lists filled come from
    // the same pairs. Each stored overlap is visited once and then handled in both directions.
    const auto for_each_pair = [&](auto&& visit) {
      for (const SapEntry& entry : sap.entries) {
        for (const std::uint64_t other : entry.overlaps) {
          if (entry.id >= body_count || other >= body_count) {
            invariant_failure("light-space pair names no body");
          }
          visit(static_cast<std::size_t>(entry.id), static_cast<std::size_t>(other));
        }
      }
    };

    for (std::size_t b = 0; b < body_count; ++b) {
      has_box[b] = receiver_box(static_contours, range_first(b), range_end(b), boxes[b]) ? 1 : 0;
    }
    // The counts hold for one light only; left over from the previous light they would reserve too
    // much room.
    std::fill(receiver_counts.begin(), receiver_counts.end(), 0u);
    for_each_pair([&](std::size_t a, std::size_t b) {
      ++counts.pair_count;
      // Each body reserves room for its partner's records: if a has 3 and b has 5, this pair adds
      // 5 to a and 3 to b.
      receiver_counts[a] += record_counts[slot0 + b];
      receiver_counts[b] += record_counts[slot0 + a];
    });
    // The runs of this light begin where the list ends, behind the headers and the runs of earlier
    // lights. Receivers that reserve 5 and 3 words from cursor c start at c and c + 5, and the
    // cursor ends at c + 8.
    std::size_t cursor = static_occlusion.size();
    for (std::size_t b = 0; b < body_count; ++b) {
      const std::size_t header = OCCLUSION_HEADER_WORDS * (slot0 + b);
      static_occlusion[header] = checked_u32(cursor, "static occlusion list exceeds 32-bit offsets");
      static_occlusion[header + 1] = 0;
      cursor += receiver_counts[b];
    }
    // All runs must exist before the second pass writes into them at the offsets just stored in
    // the headers.
    static_occlusion.resize(cursor, 0u);
    for_each_pair([&](std::size_t a, std::size_t b) {
      // A body for which `receiver_box` returned false gets no entries; its count stays 0 and its
      // reserved words stay zero.
      if (has_box[a]) {
        fill_static_occlusion_list(static_occlusion, OCCLUSION_HEADER_WORDS * (slot0 + a), boxes[a],
                                   static_contours, range_first(b), range_end(b));
      }
      if (has_box[b]) {
        fill_static_occlusion_list(static_occlusion, OCCLUSION_HEADER_WORDS * (slot0 + b), boxes[b],
                                   static_contours, range_first(a), range_end(a));
      }
    });
  }
  for (std::size_t slot = 0; slot < LIGHT_COUNT * object_count; ++slot) {
    // Adds up the counts left in the headers by the fill pass, not the reserved room, so records
    // that failed the shadow test are not included.
    counts.entry_count += static_occlusion[OCCLUSION_HEADER_WORDS * slot + 1];
  }
  return counts;
}

}  // namespace kolvark
