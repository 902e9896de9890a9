/*
 * Rebuilds the contour floats of the moving bodies and the joints for each light, to follow a
 * static block of static_float_count floats. World points are gathered once, then projected along
 * each light's axes; bodies go through extract_contours and joints become discs. Each object's
 * slot receives its float range, counted from the start of the static block, and its record count.
 * Slots of bodies outside the dynamic set are left as they were, so the caller's lists must keep
 * their contents between updates.
 */
#include "render/dynamic_contours.hpp"

#include <limits>
#include <span>

#include "physics/contours.hpp"
#include "physics/invariant.hpp"
#include "render/occlusion_records.hpp"
#include "render/scene_copy.hpp"
#include "runtime/profiler.hpp"

namespace kolvark {
namespace {

// The world points of every dynamic body, computed once per update for
// all four lights. Per thread, kept for its capacity.
struct DynamicBodyPoints {
  std::vector<Vec3> points;         // the bodies' world points back to back
  // Bodies with 8 and 4 points give 0, 8, 12.
  std::vector<std::size_t> starts;  // per dynamic body (in set order), then the end
  std::vector<Vec3> body;
  ContourScratch contour;
};

// Stops on a value that would lose its high bits in the 32-bit range lists.
std::uint32_t contour_offset(std::size_t value) {
  if (value > std::numeric_limits<std::uint32_t>::max()) {
    invariant_failure("contour floats exceed 32-bit offsets");
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Writes depth range, box, centre, depth and radius in the light's axes. With u 3, v 4, z 10 and r
// 2, the floats after the owner are 8, 12, 1, 2, 5, 6, 3, 4, 10, 2.
void append_disc_record(Vec3 centre, float radius, std::uint32_t owner, const LightFrame& frame,
                        std::vector<float>& out) {
  // Written so that a NaN radius also fails the comparison and becomes the minimum.
  const float r = radius > MIN_DISC_RADIUS ? radius : MIN_DISC_RADIUS;
  const float z = dot(centre, frame.direction);
  const float u = dot(centre, frame.u_axis);
  const float v = dot(centre, frame.v_axis);
  out.insert(out.end(), {1.0f, static_cast<float>(owner), z - r, z + r, u - r, v - r, u + r, v + r, u, v, z, r});
}

std::size_t update_dynamic_contours(const World& world, const LightFrames& lights, std::size_t static_float_count,
                                    std::vector<float>& dynamic_contours, std::vector<std::uint32_t>& loop_ranges,
                                    std::vector<std::uint32_t>& record_counts) {
  const std::size_t body_count = world.bodies.size();
  const std::size_t object_count = scene_object_count(world);
  if (loop_ranges.size() < 2 * LIGHT_COUNT * object_count || record_counts.size() < LIGHT_COUNT * object_count) {
    invariant_failure("slot lists not sized for the scene");
  }
  thread_local DynamicBodyPoints bodies;
  bodies.points.clear();
  bodies.starts.clear();
  for (const std::uint64_t b : world.dynamic_set) {
    if (b >= body_count) {
      invariant_failure("dynamic set names no body");
    }
    bodies.starts.push_back(bodies.points.size());
    body_world_points(world.bodies[b], bodies.body);
    bodies.points.insert(bodies.points.end(), bodies.body.begin(), bodies.body.end());
  }
  // The closing entry gives the last body its end, as lengths are read as starts[k + 1] -
  // starts[k].
  bodies.starts.push_back(bodies.points.size());

  dynamic_contours.clear();
  const auto set_slot = [&](std::size_t slot, std::size_t first, std::size_t end, std::uint32_t records) {
    // With 1000 static floats, a local range of 24 to 60 is stored as 1024 to 1060.
    loop_ranges[2 * slot] = contour_offset(static_float_count + first);
    loop_ranges[2 * slot + 1] = contour_offset(static_float_count + end);
    record_counts[slot] = records;
  };
  for (std::size_t light = 0; light < LIGHT_COUNT; ++light) {
    const LightFrame frame = lights.frame(light);
    std::size_t k = 0;
    for (const std::uint64_t b : world.dynamic_set) {
      // k is the position in the set, b the body's index in the world. The span stays valid
      // because points no longer grows.
      const std::span<const Vec3> points(bodies.points.data() + bodies.starts[k],
                                         bodies.starts[k + 1] - bodies.starts[k]);
      ++k;
      const std::size_t first = dynamic_contours.size();
      extract_contours(world.bodies[b], points, b, frame.direction, frame.u_axis, frame.v_axis, dynamic_contours,
                       bodies.contour);
      const std::size_t end = dynamic_contours.size();
      set_slot(light * object_count + b, first, end, count_contour_records(dynamic_contours, first, end));
    }
    for (std::size_t j = 0; j < world.joints.size(); ++j) {
      const Joint& joint = world.joints[j];
      const std::size_t first = dynamic_contours.size();
      append_disc_record(joint.anchor_world_position(world.bodies), joint.display_radius,
                         static_cast<std::uint32_t>(body_count + j), frame, dynamic_contours);
      // Joints follow the bodies within each light's block: with 13 objects, 10 of them bodies,
      // joint 1 of light 2 has slot 2 * 13 + 10 + 1 = 37.
      set_slot(light * object_count + body_count + j, first, first + CONTOUR_DISC_FLOATS, 1);
    }
  }
  add_counter(Counter::DynamicContourFloats, dynamic_contours.size());
  return static_float_count + dynamic_contours.size();
}

}  // namespace kolvark
