/*
 * Turns a vehicle blueprint, made of bodies, joint specs and wheel mounts, into bodies and joints
 * of a world, and can later turn the finished vehicle on the spot. Blueprint indices count from 0
 * and become world indices by adding the index of the vehicle's first body. The body step returns
 * that index and the wheel step needs it, so bodies and welds come first and wheel joints after.
 * The wheel step also fills the handle from which turning finds the vehicle's parts.
 */
#include "levels/vehicle_assembly.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "levels/shapes.hpp"
#include "physics/det_math.hpp"

namespace kolvark {

void push_spec(std::vector<JointSpec>& specs, const SpecSet& set, float radius, Vec3 point) {
  specs.push_back({.point = point,
                   .search_radius = radius,
                   .display_radius = set.display_radius,
                   .angular_softness = set.angular_softness,
                   .angular_error_rate = set.angular_error_rate,
                   .plastic_limit = set.plastic_limit,
                   .linear_softness = set.linear_softness,
                   .linear_error_rate = set.linear_error_rate,
                   .linear_cap_factor = set.linear_cap_factor});
}

// The returned index is a position in the blueprint list, not yet a world index.
std::uint64_t push_box(std::vector<RigidBody>& bodies, Vec3 extents, Vec3 position, std::uint32_t colour) {
  RigidBody body = make_box_body(extents);
  body.position = position;
  body.colour = colour;
  bodies.push_back(std::move(body));
  return bodies.size() - 1;
}

void push_axle_wheels(std::vector<RigidBody>& bodies, std::vector<WheelMount>& mounts, std::uint64_t axle, float y,
                      const AxleWheels& wheels, float arm_length, float steer_wheelbase) {
  for (const float side : {-1.0f, 1.0f}) {
    RigidBody wheel = make_cylinder_body(wheels.radius, wheels.width, wheels.sides);
    wheel.position = {side * wheels.centre_x, y, wheels.centre_z};
    wheel.colour = wheels.colour;
    const Vec3 anchor{side * wheels.anchor_x, y, wheels.anchor_z};
    // The mount must be recorded before the wheel is appended, while the list's size is still the
    // index the wheel will get.
    mounts.push_back({axle, bodies.size(), anchor, arm_length, steer_wheelbase});
    bodies.push_back(std::move(wheel));
  }
}

// The limits and caps are multiplied, so a second call on the same joint would make them 36 times
// as large; the last two values are simply replaced.
void stiffen_vehicle_joint(Joint& joint, float plastic_limit, float angular_error_rate) {
  joint.linear_limit *= 6.0f;
  joint.angular_limit *= 6.0f;
  joint.linear_cap_factor *= 6.0f;
  joint.angular_cap_factor *= 6.0f;
  joint.plastic_limit = plastic_limit;
  joint.angular_error_rate = angular_error_rate;
}

// The three lists share one frame and have to move together, before the bodies enter a world;
// otherwise specs and anchors no longer lie at the parts they belong to.
void move_blueprint(Vec3 p, std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                    std::vector<WheelMount>& mounts) {
  for (RigidBody& body : bodies) body.position = body.position + p;
  for (JointSpec& spec : specs) spec.point = spec.point + p;
  for (WheelMount& mount : mounts) mount.anchor = mount.anchor + p;
}

// Specs within 1 mm of a kept one collapse into it, so parts that share a knot do not weld it
// twice. The first spec's gains win and the largest radius is used. Distances are measured to the
// kept point: at x = 0, 0.0008 and 0.0016 the second merges into the first, but the third is kept.
std::vector<JointSpec> merge_joint_specs(const std::vector<JointSpec>& specs) {
  std::vector<JointSpec> merged;
  merged.reserve(specs.size());
  for (const JointSpec& spec : specs) {
    const auto same_point = std::find_if(merged.begin(), merged.end(), [&](const JointSpec& kept) {
      return length_squared(spec.point - kept.point) <= 1e-6f;
    });
    if (same_point == merged.end()) {
      merged.push_back(spec);
    } else {
      same_point->search_radius = std::fmax(same_point->search_radius, spec.search_radius);
    }
  }
  return merged;
}

std::vector<std::uint64_t> indices_below(std::uint64_t count) {
  std::vector<std::uint64_t> indices(count);
  for (std::uint64_t i = 0; i < count; ++i) indices[i] = i;
  return indices;
}

// Both callbacks see just the joints made by this call, with world body indices. A joint rejected
// by keep is not passed to adjust.
std::uint64_t add_vehicle_bodies_and_specs(World& world, std::vector<RigidBody> bodies,
                                           const std::vector<JointSpec>& specs,
                                           const std::function<bool(const Joint&)>& keep,
                                           const std::function<void(Joint&)>& adjust) {
  const std::uint64_t first = world.bodies.size();
  world.add_bodies(std::move(bodies));
  const std::vector<std::uint64_t> excluded = indices_below(first);
  const std::uint64_t first_joint = world.joints.size();
  for (const JointSpec& spec : specs) world.attach_joint_spec(spec, excluded);

  // Stable compaction of the new joints: the kept ones close up in order, so
  // their indices are the world's joint count when each is re-appended.
  std::uint64_t out = first_joint;
  for (std::uint64_t i = first_joint; i < world.joints.size(); ++i) {
    if (!keep(world.joints[i])) continue;
    adjust(world.joints[i]);
    if (out != i) world.joints[out] = std::move(world.joints[i]);
    ++out;
  }
  world.joints.resize(out);
  return first;
}

void add_vehicle_wheels(World& world, std::uint64_t first_body, const std::vector<WheelMount>& mounts,
                        float suspension_offset, VehicleHandle& handle) {
  for (const WheelMount& mount : mounts) {
    // The joint count is read before the wheel joint is added, so it is the index the new joint
    // takes at the end of the list.
    handle.driven_wheels.push_back({world.joints.size(), first_body + mount.wheel_body, mount.steer_wheelbase});
    Joint& joint = world.joints[world.add_wheel_joint(first_body + mount.axle_body, first_body + mount.wheel_body,
                                                      mount.anchor, mount.arm_length)];
    joint.angular_softness = 1.4f;
    joint.angular_error_rate = 40.0f;
    joint.suspension_offset = suspension_offset;
  }
}

bool touches_wheel(const Joint& joint, std::uint64_t first_body, const std::vector<WheelMount>& mounts) {
  return std::any_of(mounts.begin(), mounts.end(), [&](const WheelMount& mount) {
    const std::uint64_t wheel = first_body + mount.wheel_body;
    return joint.body_a == wheel || joint.body_b == wheel;
  });
}

// The bounds are ascending world indices that delimit half-open groups. With bounds 10, 14, 20, a
// weld between 11 and 13 stays and one between 12 and 15 goes. Welds on a wheel go even within a
// group, as they would stop it from turning; joints of other kinds stay.
bool keeps_group_joint(const Joint& joint, std::span<const std::uint64_t> bounds, std::uint64_t first_body,
                       const std::vector<WheelMount>& mounts) {
  if (joint.kind != JointKind::Spec) return true;
  const auto in_group = [&](std::size_t g, std::uint64_t body) {
    return body >= bounds[g] && body < bounds[g + 1];
  };
  for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
    if (in_group(g, joint.body_a) && in_group(g, joint.body_b)) {
      return !touches_wheel(joint, first_body, mounts);
    }
  }
  return false;
}

// Collects everything connected to the handle's parts, then rotates it rigidly about the vertical
// line through the middle of its world bounding box. Whatever is joined to the vehicle turns with
// it.
void turn_vehicle(World& world, const VehicleHandle& handle, float angle) {
  const std::uint64_t joint_count = world.joints.size();
  std::set<std::uint64_t> members;
  std::vector<std::uint64_t> pending;
  const auto insert = [&](std::uint64_t body) {
    if (members.insert(body).second) pending.push_back(body);
  };
  const auto insert_joint = [&](std::uint64_t index) {
    if (index >= joint_count) return;
    insert(world.joints[index].body_a);
    insert(world.joints[index].body_b);
  };
  for (const DrivenWheel& wheel : handle.driven_wheels) {
    insert(wheel.wheel_body);
    insert_joint(wheel.joint);
  }
  if (handle.steering_joint) insert_joint(*handle.steering_joint);
  for (const std::uint64_t j : handle.boom_joints) insert_joint(j);
  for (const std::uint64_t j : handle.bucket_joints) insert_joint(j);
  for (const std::uint64_t j : handle.bed_joints) insert_joint(j);
  // Flood fill over enabled joints. A body is queued only when first inserted, so loops of joints
  // end the search instead of repeating it.
  while (!pending.empty()) {
    const std::uint64_t r = pending.back();
    pending.pop_back();
    for (const Joint& joint : world.joints) {
      if (joint.enabled != 1) continue;
      if (joint.body_a == r) insert(joint.body_b);
      if (joint.body_b == r) insert(joint.body_a);
    }
  }
  // With no members the bounds would stay infinite and the pivot would not be a number.
  if (members.empty()) return;

  constexpr float INF = std::numeric_limits<float>::infinity();
  Vec3 lo{INF, INF, INF};
  Vec3 hi{-INF, -INF, -INF};
  for (const std::uint64_t index : members) {
    const RigidBody& body = world.bodies.at(index);
    for (const Vec3& v : body.vertices) {
      const Vec3 w = world_point(body, v);
      lo = {std::fmin(lo.x, w.x), std::fmin(lo.y, w.y), std::fmin(lo.z, w.z)};
      hi = {std::fmax(hi.x, w.x), std::fmax(hi.y, w.y), std::fmax(hi.z, w.z)};
    }
  }
  const Vec3 pivot{(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f};
  // A quaternion holds the half angle: a turn by pi gives about (0, 0, 1, 0).
  const float h = angle * 0.5f;
  const float s = sin_f32(h);
  const float c = cos_f32(h);
  const Quat turn{0.0f * s, 0.0f * s, s, c};

  for (const std::uint64_t index : members) {
    RigidBody& body = world.bodies.at(index);
    body.position = rotate_vector(turn, body.position - pivot) + pivot;
    // Multiplying from the left applies the turn in world axes; the division by n removes rounding
    // drift, so repeated turns keep a unit quaternion.
    const Quat q = quaternion_product(turn, body.orientation);
    const float n = std::sqrt((q.x * q.x + q.y * q.y) + (q.z * q.z + q.w * q.w));
    body.orientation = {q.x / n, q.y / n, q.z / n, q.w / n};
    body.linear_velocity = rotate_vector(turn, body.linear_velocity);
    body.angular_velocity = rotate_vector(turn, body.angular_velocity);
    // These pairs were gathered for the old pose.
    body.warm_start_pairs.clear();
  }
  // Anchors, impulses and reference rotations are body-relative and stay;
  // the per-step working data is stale for the new poses.
  for (Joint& joint : world.joints) {
    // Only the axis is carried through the reset, which covers the joints of the whole world, not
    // just the vehicle's.
    const Vec3 axis = joint.work.joint_axis;
    joint.work = JointWorkingData{};
    joint.work.joint_axis = axis;
  }
  // Has to come last, since it must see the final positions.
  rebuild_broad_phase(world.bodies, world.dynamic_set, world.broad_phase);
}

}  // namespace kolvark
