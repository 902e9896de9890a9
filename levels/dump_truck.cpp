/*
 * Lays out a dump truck as boxes, ropes and joint specs in its own coordinates, then moves it to a
 * point and adds it to the world. The part builders append to shared lists and place specs in the
 * gaps between parts, since a spec holds a point and a search radius but no bodies. The bed must
 * be built last: its floor's index splits the bodies into a chassis range and a bed range, which
 * spec joints may not cross. Once the wheels are on, a servo hinge joins the two ranges.
 */
#include "levels/dump_truck.hpp"

#include <cmath>

#include "levels/shapes.hpp"
#include "levels/structures.hpp"
#include "physics/invariant.hpp"

namespace kolvark {
namespace {

// Softness, error rates and plastic limit equal those of CROSS_SET and AXLE_SET, so the joints
// along a rail and those across the frame share one tuning.
constexpr ChainStyle TRUCK_RAIL_STYLE{.colour = 0xff4a5560u,
                                      .kind = 2,
                                      .radius_base = 0.012f,
                                      .radius_scale = 1.0f,
                                      .zigzag = 0.2f,
                                      .angular_softness = 0.1f,
                                      .angular_error_rate = 30.0f,
                                      .plastic_limit = 0.06f,
                                      .linear_softness = 0.01f,
                                      .linear_error_rate = 8.0f,
                                      .display_radius = 0.0f,
                                      .display_scale = 0.62f};

constexpr SpecSet CROSS_SET{.display_radius = 0.186f,
                            .angular_softness = 0.1f,
                            .angular_error_rate = 30.0f,
                            .plastic_limit = 0.06f,
                            .linear_softness = 0.01f,
                            .linear_error_rate = 8.0f,
                            .linear_cap_factor = 80.0f};
constexpr SpecSet AXLE_SET{.display_radius = 0.155f,
                           .angular_softness = 0.1f,
                           .angular_error_rate = 30.0f,
                           .plastic_limit = 0.06f,
                           .linear_softness = 0.01f,
                           .linear_error_rate = 8.0f,
                           .linear_cap_factor = 80.0f};
// The linear cap factor is 1 here and in CAB_UPPER_SET but 80 in the other sets, so swapping sets
// changes more than the drawn radius.
constexpr SpecSet CAB_LOWER_SET{.display_radius = 0.031000001f,
                                .angular_softness = 0.1f,
                                .angular_error_rate = 30.0f,
                                .plastic_limit = 0.06f,
                                .linear_softness = 0.01f,
                                .linear_error_rate = 8.0f,
                                .linear_cap_factor = 1.0f};
// Differs from CAB_LOWER_SET in its plastic limit, 0.03 for 0.06, and takes its angular softness
// from the constant that ROOF_FRAME_SET uses too.
constexpr SpecSet CAB_UPPER_SET{.display_radius = 0.031000001f,
                                .angular_softness = CAB_FRAME_ANGULAR_SOFTNESS,
                                .angular_error_rate = 30.0f,
                                .plastic_limit = 0.03f,
                                .linear_softness = 0.01f,
                                .linear_error_rate = 8.0f,
                                .linear_cap_factor = 1.0f};
// Only the search radius of a post spec reaches a joint: each merges into the
// start spec of its post's rope, which keeps the rope's gains.
constexpr SpecSet POST_SET{.display_radius = 0.0806f,
                           .angular_softness = 0.2f,
                           .angular_error_rate = 30.0f,
                           .plastic_limit = 0.03f,
                           .linear_softness = 0.01f,
                           .linear_error_rate = 8.0f,
                           .linear_cap_factor = 80.0f};
constexpr SpecSet ROOF_FRAME_SET{.display_radius = 0.0744f,
                                 .angular_softness = CAB_FRAME_ANGULAR_SOFTNESS,
                                 .angular_error_rate = 30.0f,
                                 .plastic_limit = 0.03f,
                                 .linear_softness = 0.01f,
                                 .linear_error_rate = 8.0f,
                                 .linear_cap_factor = 80.0f};
constexpr SpecSet BED_SET{.display_radius = 0.049599998f,
                          .angular_softness = 0.1f,
                          .angular_error_rate = 30.0f,
                          .plastic_limit = 0.06f,
                          .linear_softness = 0.01f,
                          .linear_error_rate = 8.0f,
                          .linear_cap_factor = 80.0f};

constexpr float BREAKABLE = 20.0f;
// Radius and centre_z are both 0.5, so a wheel just touches z = 0. The arm length in
// add_truck_axle is worked out from these centres and anchors by hand, so they have to change
// together.
constexpr AxleWheels TRUCK_WHEELS{.radius = 0.5f,
                                  .width = 0.32f,
                                  .sides = 24,
                                  .colour = TRUCK_WHEEL_COLOUR,
                                  .centre_x = 1.1f,
                                  .centre_z = 0.5f,
                                  .anchor_x = 0.605f,
                                  .anchor_z = 0.28f};

// A truck box: every truck body is of kind 2; cab and bed boxes can break.
std::uint64_t push_truck_box(std::vector<RigidBody>& bodies, Vec3 extents, Vec3 position, std::uint32_t colour,
                             float strength = UNBREAKABLE_STRENGTH) {
  // The box is adjusted through its index after the push; an index stays good when later pushes
  // move the vector's storage, as a reference would not.
  const std::uint64_t index = push_box(bodies, extents, position, colour);
  bodies[index].kind = 2;
  bodies[index].break_strength = strength;
  return index;
}

}  // namespace

void add_truck_axle(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, std::vector<WheelMount>& mounts,
                    float y, float steer_wheelbase) {
  const std::uint64_t axle = push_truck_box(bodies, {1.25f, 0.45f, 0.28f}, {0.0f, y, 0.4f}, TRUCK_FRAME_COLOUR);
  // The specs sit midway between the axle's top at 0.4 + 0.14 = 0.54 and the rail's underside at
  // 0.85 - 0.125 = 0.725, which gives 0.6325. The radius of 0.12 exceeds the half gap of 0.0925,
  // so each search reaches both parts.
  for (const float x : {-0.595f, 0.595f}) {
    push_spec(specs, AXLE_SET, 0.12f, {x, y - 0.12f, 0.63250005f});
    push_spec(specs, AXLE_SET, 0.12f, {x, y + 0.12f, 0.63250005f});
  }
  // Distance from a wheel's anchor to its centre: 1.1 - 0.605 = 0.495 across and 0.5 - 0.28 = 0.22
  // up, squared to 0.245025 and 0.0484. The y term is zero because both share y, and the result is
  // about 0.5417.
  const float arm_length = std::sqrt(((y - y) * (y - y) + 0.24502501f) + 0.0484f);
  push_axle_wheels(bodies, mounts, axle, y, TRUCK_WHEELS, arm_length, steer_wheelbase);
}

namespace {

// The two side rails, the cross members and the two axles with their
// wheels; returns the cross member at the back, on which the bed turns.
std::uint64_t add_truck_chassis(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                                std::vector<WheelMount>& mounts) {
  std::uint64_t hinge_member = 0;
  for (const float x : {-0.65f, 0.65f}) {
    // Five segments of 0.96 with four gaps of 0.2 make 5.6, so a rail runs from y = -2.8 to 2.8.
    add_segment_chain(bodies, specs, {x, -2.8000002f, 0.85f}, {0.0f, 1.0f, 0.0f}, 0.96000004f, 0.25f, 5, 0.2f,
                      TRUCK_RAIL_STYLE);
  }
  bool found_hinge_member = false;
  for (const float y : {-2.9f, -2.35f, -1.8f, -0.7f, 0.2f, 1.0f, 1.8f, 2.9f}) {
    const std::uint64_t member =
        push_truck_box(bodies, {0.8899999f, 0.3f, 0.3f}, {0.0f, y, 0.85f}, TRUCK_FRAME_COLOUR);
    // The member ends at x = 0.445 and the rail's inner face is at 0.65 - 0.125 = 0.525. A radius
    // of 0.26 around the member's end spans that gap of 0.08 with room to spare.
    push_spec(specs, CROSS_SET, 0.26f, {-0.44499996f, y, 0.85f});
    push_spec(specs, CROSS_SET, 0.26f, {0.44499996f, y, 0.85f});
    // Picks the member under the bed's rear edge. The bed hinge is placed at the same y of 2.9, so
    // moving this member means changing the list, this test and the hinge point together.
    if (std::fabs(y - 2.9f) < 1e-6f) {
      hinge_member = member;
      found_hinge_member = true;
    }
  }
  if (!found_hinge_member) invariant_failure("truck has no cross member for the bed hinge");
  // The cab-side axle is the steered one: the wheelbase it gets equals the distance to the other
  // axle, 1.8 + 2.35 = 4.15. Moving either axle changes that constant as well.
  add_truck_axle(bodies, specs, mounts, -2.35f, TRUCK_WHEELBASE);
  add_truck_axle(bodies, specs, mounts, 1.8f, 0.0f);
  return hinge_member;
}

// The cab's walls and lid, and the welds that hold them to the frame and to
// one another.
void add_truck_cab(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs) {
  // The walls stand from z = 1.13 to 1.6, clear of the rail's top at 0.975, so specs alone hold
  // them.
  push_truck_box(bodies, {0.05f, 0.81999993f, 0.47f}, {-0.66f, -2.4499998f, 1.365f}, TRUCK_CAB_COLOUR, BREAKABLE);
  push_truck_box(bodies, {0.05f, 0.81999993f, 0.47f}, {0.66f, -2.4499998f, 1.365f}, TRUCK_CAB_COLOUR, BREAKABLE);
  push_truck_box(bodies, {1.2f, 0.05f, 0.47f}, {0.0f, -2.86f, 1.365f}, TRUCK_CAB_COLOUR, BREAKABLE);
  push_truck_box(bodies, {1.42f, 0.81999993f, 0.05f}, {0.0f, -2.4499998f, 1.675f}, TRUCK_CAB_COLOUR, BREAKABLE);
  // Midway between the rail's top at 0.975 and the wall's foot at 1.13; the half gap of 0.0775 is
  // within the radius of 0.12.
  for (const Vec3 point : {Vec3{-0.66f, -2.6799998f, 1.0525f}, Vec3{-0.66f, -2.22f, 1.0525f},
                           Vec3{0.66f, -2.6799998f, 1.0525f}, Vec3{0.66f, -2.22f, 1.0525f}}) {
    push_spec(specs, CAB_LOWER_SET, 0.12f, point);
  }
  for (const float x : {-0.45f, 0.0f, 0.45f}) {
    push_spec(specs, CAB_LOWER_SET, 0.14f, {x, -2.86f, 1.0525f});
  }
  // Midway between the walls' top at 1.6 and the lid's underside at 1.65.
  for (const Vec3 point :
       {Vec3{-0.66f, -2.6799998f, 1.625f}, Vec3{-0.66f, -2.22f, 1.625f}, Vec3{0.66f, -2.6799998f, 1.625f},
        Vec3{0.66f, -2.22f, 1.625f}, Vec3{-0.45f, -2.86f, 1.625f}, Vec3{0.45f, -2.86f, 1.625f}}) {
    push_spec(specs, CAB_LOWER_SET, 0.1f, point);
  }
  for (const float q : {-1.0f, 1.0f}) {
    push_truck_box(bodies, {0.05f, 1.3f, 0.55f}, {q * 0.69f, -1.35f, 1.405f}, TRUCK_CAB_COLOUR, BREAKABLE);
    push_spec(specs, CAB_LOWER_SET, 0.12f, {q * 0.69f, -1.8f, 1.0525f});
    push_spec(specs, CAB_LOWER_SET, 0.12f, {q * 0.69f, -0.9f, 1.0525f});
    // These tie the long side panels to the roof posts: 0.64 - 0.09 = 0.55 is the x of a post's
    // centre line. The posts come later, in add_truck_roof, which works because specs are resolved
    // once all bodies are in the world.
    push_spec(specs, CAB_UPPER_SET, 0.09f, {q * 0.64f, -2.0f, 1.58f});
    push_spec(specs, CAB_UPPER_SET, 0.09f, {q * 0.64f, -0.7f, 1.58f});
  }
}

// The four roof posts, the roof frame of ropes and the roof plate on it.
void add_truck_roof(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs) {
  for (const float l : {-0.55f, 0.55f}) {
    for (const float y : {-2.0f, -0.7f}) {
      add_rope_indexed(bodies, specs, {l, y, 1.13f}, {l, y, 2.45f}, 0.13f, 0.4401f);
      // Placed exactly on the rope's first point, as the merge of the two specs needs; moving one
      // without the other would leave two separate specs.
      push_spec(specs, POST_SET, 0.13f, {l, y, 1.13f});
    }
  }
  add_rope_indexed(bodies, specs, {-0.55f, -2.0f, 2.52f}, {0.55f, -2.0f, 2.52f}, 0.12f, 1.2f);
  add_rope_indexed(bodies, specs, {-0.55f, -0.7f, 2.52f}, {0.55f, -0.7f, 2.52f}, 0.12f, 1.2f);
  add_rope_indexed(bodies, specs, {-0.55f, -2.0f, 2.52f}, {-0.55f, -0.7f, 2.52f}, 0.12f, 1.2f);
  add_rope_indexed(bodies, specs, {0.55f, -2.0f, 2.52f}, {0.55f, -0.7f, 2.52f}, 0.12f, 1.2f);
  // Each point lies in the gap between a post's end at 2.45 and the roof ropes at 2.52.
  for (const Vec3 point : {Vec3{-0.55f, -2.0f, 2.48f}, Vec3{-0.55f, -0.7f, 2.48f}, Vec3{0.55f, -2.0f, 2.48f},
                           Vec3{0.55f, -0.7f, 2.48f}}) {
    push_spec(specs, ROOF_FRAME_SET, 0.14f, point);
  }
  push_truck_box(bodies, {1.28f, 1.4799999f, 0.05f}, {0.0f, -1.35f, 2.655f}, TRUCK_CAB_COLOUR, BREAKABLE);
  // The plate's underside is at 2.655 - 0.025 = 2.63, and the radius of 0.09 reaches from 2.605
  // down to 2.515, just past the rope line at 2.52. With x at 0.3 either way, the plate hangs on
  // the two ropes that run across the truck.
  for (const Vec3 point : {Vec3{-0.3f, -2.0f, 2.605f}, Vec3{-0.3f, -0.7f, 2.605f}, Vec3{0.3f, -2.0f, 2.605f},
                           Vec3{0.3f, -0.7f, 2.605f}}) {
    push_spec(specs, CAB_UPPER_SET, 0.09f, point);
  }
}

// The bed's floor and four walls with their welds; returns the floor.
std::uint64_t add_truck_bed(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs) {
  const std::uint64_t floor =
      push_truck_box(bodies, {1.9f, 3.3f, 0.1f}, {0.0f, 1.25f, 1.2f}, TRUCK_BED_COLOUR, BREAKABLE);
  push_truck_box(bodies, {0.08f, 3.3f, 0.5f}, {-1.04f, 1.25f, 1.55f}, TRUCK_BED_COLOUR, BREAKABLE);
  push_truck_box(bodies, {0.08f, 3.3f, 0.5f}, {1.04f, 1.25f, 1.55f}, TRUCK_BED_COLOUR, BREAKABLE);
  push_truck_box(bodies, {1.9f, 0.08f, 0.5f}, {0.0f, -0.35999998f, 1.55f}, TRUCK_BED_COLOUR, BREAKABLE);
  push_truck_box(bodies, {1.9f, 0.08f, 0.5f}, {0.0f, 2.8600001f, 1.55f}, TRUCK_BED_COLOUR, BREAKABLE);
  // All twelve welds join a wall to the floor; none joins two walls. The side ones sit midway
  // between the floor's edge at 0.95 and the wall at 1.0, and the height of 1.275 is midway
  // between the floor's top at 1.25 and the walls' foot at 1.3.
  for (const Vec2 xy : {Vec2{-0.97499996f, -0.14999998f}, Vec2{-0.97499996f, 1.25f}, Vec2{-0.97499996f, 2.65f},
                        Vec2{0.97499996f, -0.14999998f}, Vec2{0.97499996f, 1.25f}, Vec2{0.97499996f, 2.65f},
                        Vec2{-0.6f, -0.35999998f}, Vec2{-0.6f, 2.8600001f}, Vec2{0.0f, -0.35999998f},
                        Vec2{0.0f, 2.8600001f}, Vec2{0.6f, -0.35999998f}, Vec2{0.6f, 2.8600001f}}) {
    push_spec(specs, BED_SET, 0.1f, {xy.x, xy.y, 1.275f});
  }
  return floor;
}

}  // namespace

TruckBlueprint build_truck_blueprint() {
  TruckBlueprint blueprint;
  blueprint.hinge_member = add_truck_chassis(blueprint.bodies, blueprint.specs, blueprint.mounts);
  add_truck_cab(blueprint.bodies, blueprint.specs);
  add_truck_roof(blueprint.bodies, blueprint.specs);
  // Last on purpose: bed_floor marks where the bed's bodies begin, so a chassis body added after
  // this would be counted as part of the bed.
  blueprint.bed_floor = add_truck_bed(blueprint.bodies, blueprint.specs);
  return blueprint;
}

VehicleHandle build_vehicle_dump_truck(World& world, Vec3 p) {
  TruckBlueprint blueprint = build_truck_blueprint();
  move_blueprint(p, blueprint.bodies, blueprint.specs, blueprint.mounts);
  const std::vector<JointSpec> merged = merge_joint_specs(blueprint.specs);
  // Blueprint indices start at zero; adding this count, read before the bodies go in, makes them
  // world indices.
  const std::uint64_t first = world.bodies.size();
  const std::uint64_t bed = first + blueprint.bed_floor;
  // Spec joints stay inside the chassis or inside the bed.
  const std::uint64_t groups[3] = {first, bed, first + blueprint.bodies.size()};
  add_vehicle_bodies_and_specs(
      world, std::move(blueprint.bodies), merged,
      [&](const Joint& joint) { return keeps_group_joint(joint, groups, first, blueprint.mounts); },
      [](Joint& joint) {
        // Joints of other kinds keep the values they were made with.
        if (joint.kind == JointKind::Spec) stiffen_vehicle_joint(joint, 0.06f, 60.0f);
      });

  VehicleHandle handle;
  add_vehicle_wheels(world, first, blueprint.mounts, 0.2f, handle);
  // The point is the middle of the floor's rear edge: 1.25 + 1.65 = 2.9 in y, at the floor's
  // height of 1.2. A right-handed turn about -x lifts the end of the bed that is nearer the cab.
  const std::uint64_t bed_hinge = world.add_hinge_joint(bed, first + blueprint.hinge_member,
                                                        {p.x, p.y + 2.9f, p.z + 1.2f}, {-1.0f, -0.0f, -0.0f});
  // A reference into the joint list: add no joint while it is in use, as growing the list can move
  // its elements.
  Joint& joint = world.joints[bed_hinge];
  joint.display_radius = 0.12f;
  joint.servo_enabled = 1;
  joint.angular_softness = 8.0f;
  joint.angular_error_rate = 80.0f;
  // The handle keeps the joint's index, by which the bed servo can be found later.
  handle.bed_joints.push_back(bed_hinge);
  handle.max_wheel_spin = TRUCK_MAX_WHEEL_SPIN;
  handle.max_steer_angle = TRUCK_MAX_STEER_ANGLE;
  return handle;
}

}  // namespace kolvark
