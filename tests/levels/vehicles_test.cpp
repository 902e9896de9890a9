/*
 * Checks the vehicle blueprints, the builders that place them in a world, the filter on joints
 * between body groups, and turning a finished vehicle. Blueprint tests look at bodies, specs and
 * wheel mounts before there is a world. Builder tests note the world's body and joint counts,
 * build, and then follow the returned handle's indices from those offsets. A new vehicle's joints
 * are expected as a block of spec joints followed by a fixed tail of wheels and then hinges, so
 * the tail is located from the end of the joint list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "hull_checks.hpp"
#include "levels/buggy.hpp"
#include "levels/dump_truck.hpp"
#include "levels/shapes.hpp"
#include "levels/structures.hpp"
#include "levels/vehicle_assembly.hpp"
#include "levels/wheel_loader.hpp"

namespace kolvark {
namespace {

// A static floor and a loose box standing where the vehicle will be built:
// neither may be bound by the vehicle's specs.
World ground_with_obstacle(Vec3 obstacle) {
  // The floor goes in first and the loose box second, so the vehicle's own bodies follow both. Any
  // joint index below the count taken before the build therefore points at something the vehicle
  // must not hold.
  std::vector<RigidBody> bodies;
  RigidBody floor = make_box_body({60, 60, 1});
  floor.position = {0, 0, -0.5f};
  floor.is_static = 1;
  bodies.push_back(std::move(floor));
  RigidBody loose = make_box_body({0.6f, 0.6f, 0.6f});
  loose.position = obstacle;
  bodies.push_back(std::move(loose));
  return World(std::move(bodies), {}, {});
}

// One row of expectations per vehicle. The float fields are compared with exact equality, so
// changing a dimension or a speed in a builder means updating its row.
struct VehicleFacts {
  const char* name;
  std::function<VehicleHandle(World&, Vec3)> build;
  // Zero leaves the body count unchecked, as in the buggy's row.
  std::uint64_t bodies;
  // The order matters because the handle's indices are checked against positions in this tail. The
  // loader's nine are four wheels, two boom hinges, two bucket hinges and the steering hinge.
  std::vector<JointKind> final_joints;  // the joints after the welds made from joint specs, in order
  // Its length also fixes how many driven wheels the handle must list. The truck and the buggy
  // have a wheelbase on their first two wheels only, while the loader, steered by its hinge, has
  // zeros throughout.
  std::vector<float> wheelbases;        // of the driven wheels, in order
  // How many joints the handle must list for each of these groups.
  std::size_t boom, bucket, bed;
  bool steering_hinge;
  float max_wheel_spin, max_steer_angle;
  Vec3 obstacle;  // one of the vehicle's spec points
};

const std::vector<VehicleFacts>& vehicle_facts() {
  using K = JointKind;
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<VehicleFacts> facts{
      {"loader",
       build_vehicle_loader,
       47,
       {K::Wheel, K::Wheel, K::Wheel, K::Wheel, K::Hinge, K::Hinge, K::Hinge, K::Hinge, K::Hinge},
       {0, 0, 0, 0},
       2,
       2,
       0,
       true,
       80.80808f,
       1.0471976f,
       {0, 1.65f, 1.1f}},
      {"truck",
       build_vehicle_dump_truck,
       54,
       {K::Wheel, K::Wheel, K::Wheel, K::Wheel, K::Hinge},
       {4.1499996f, 4.1499996f, 0, 0},
       0,
       0,
       1,
       false,
       88.88889f,
       0.5235988f,
       {-0.97499996f, 1.25f, 1.275f}},
      {"buggy",
       place_vehicle_buggy,
       0,
       {K::Wheel, K::Wheel, K::Wheel, K::Wheel},
       {3.8f, 3.8f, 0, 0},
       0,
       0,
       0,
       false,
       96.61836f,
       0.5235988f,
       {0.84000003f, -1.15f, 0.64f}},
  };
  return facts;
}

TEST(VehicleBlueprints, SpecCountsBeforeAndAfterMerging) {
  const LoaderBlueprint loader = build_loader_blueprint();
  EXPECT_EQ(loader.bodies.size(), 47u);
  EXPECT_EQ(loader.specs.size(), 91u);
  // Merging folds four of the 91 specs into others; for the truck below it folds eight, from 103
  // to 95.
  EXPECT_EQ(merge_joint_specs(loader.specs).size(), 87u);
  // Each entry is one past the last body of a group, so the four groups hold 28, 13, 2 and 4
  // bodies. The group test further down repeats these bounds with the world offset added.
  EXPECT_EQ((std::vector<std::uint64_t>(std::begin(loader.group_ends), std::end(loader.group_ends))),
            (std::vector<std::uint64_t>{28, 41, 43, 47}));
  EXPECT_EQ(loader.boom_hinges.size(), 2u);
  EXPECT_EQ(loader.bucket_hinges.size(), 2u);

  const TruckBlueprint truck = build_truck_blueprint();
  EXPECT_EQ(truck.bodies.size(), 54u);
  EXPECT_EQ(truck.specs.size(), 103u);
  const std::vector<JointSpec> merged = merge_joint_specs(truck.specs);
  EXPECT_EQ(merged.size(), 95u);
  // The bed's bodies run from this index to the end, 49 to 53. The bed check on the built truck
  // relies on the same number.
  EXPECT_EQ(truck.bed_floor, 49u);
  EXPECT_FLOAT_EQ(truck.bodies[truck.hinge_member].position.y, 2.9f);
  // Each post's start spec absorbs the explicit post spec with its larger radius.
  for (const JointSpec& spec : merged) {
    if (std::fabs(spec.point.z - 1.13f) < 1e-6f) {
      EXPECT_FLOAT_EQ(spec.search_radius, 0.13f);
    }
  }

  const BuggyBlueprint buggy = build_vehicle_buggy();
  std::size_t side_panels = 0, slabs = 0, hubs = 0;
  for (const RigidBody& body : buggy.bodies) {
    // Side panels and slabs share one colour, so the distance from the middle line tells them
    // apart: beyond 0.5 in x on either side counts as a side panel.
    if (body.colour == PANEL_COLOUR) {
      (std::fabs(body.position.x) > 0.5f ? side_panels : slabs) += 1;
    }
    if (body.colour == 0xff5a6470u) ++hubs;
  }
  EXPECT_EQ(side_panels, 10u);
  EXPECT_EQ(slabs, 5u);
  EXPECT_EQ(hubs, 2u);
  ASSERT_EQ(buggy.wheel_mounts.size(), 4u);
  // No two buggy specs may merge, unlike those of the loader and the truck.
  EXPECT_EQ(merge_joint_specs(buggy.specs).size(), buggy.specs.size());
  EXPECT_EQ(buggy.panel_anchors.size(), 20u);

  // The diagonal braces start at the main rail's knots: point 2 zigzags
  // outward, point 7 (past the zigzagging range) stays where it is.
  const auto has_spec_at = [&](Vec3 p) {
    // A squared distance under 1e-10 accepts points within 1e-5 of each other, which absorbs
    // rounding but still separates the 0.033 zigzag step.
    return std::any_of(buggy.specs.begin(), buggy.specs.end(),
                       [&](const JointSpec& s) { return length_squared(s.point - p) < 1e-10f; });
  };
  EXPECT_TRUE(has_spec_at({0.42000002f + 0.033f, -1.9f, 0.9f}));
  EXPECT_TRUE(has_spec_at({0.42000002f, 1.9f, 0.9f}));
  // The unshifted point must be gone, which shows that the brace start moved with the rail and was
  // not added beside the old one.
  EXPECT_FALSE(has_spec_at({0.42000002f, -1.9f, 0.9f}));
}

TEST(VehicleBlueprints, EveryBodyIsConvexAndTheBuildIsRepeatable) {
  const BuggyBlueprint a = build_vehicle_buggy(), b = build_vehicle_buggy();
  ASSERT_EQ(a.bodies.size(), b.bodies.size());
  for (std::size_t i = 0; i < a.bodies.size(); ++i) {
    // Comparing bits, not values, means even a last-place difference between two builds fails.
    EXPECT_EQ(testing::body_bits(a.bodies[i]), testing::body_bits(b.bodies[i]));
    EXPECT_TRUE(testing::is_convex_outward(a.bodies[i])) << "buggy body " << i;
  }
  for (const RigidBody& body : build_loader_blueprint().bodies) EXPECT_TRUE(testing::is_convex_outward(body));
  for (const RigidBody& body : build_truck_blueprint().bodies) EXPECT_TRUE(testing::is_convex_outward(body));
}

// A mount whose arm length differs from the anchor-to-wheel distance starts
// with its suspension loaded; a wheel off the ground drops or digs in.
TEST(VehicleBlueprints, EveryMountReachesItsWheelStandingOnTheGround) {
  const LoaderBlueprint loader = build_loader_blueprint();
  const TruckBlueprint truck = build_truck_blueprint();
  const BuggyBlueprint buggy = build_vehicle_buggy();
  // Holds references into the three blueprints above, so those must stay alive as long as the
  // cases do.
  struct Case {
    const char* name;
    const std::vector<RigidBody>& bodies;
    const std::vector<WheelMount>& mounts;
    float arm_length;
  };
  const Case cases[] = {
      {"loader", loader.bodies, loader.mounts, 0.71344227f},
      {"truck", truck.bodies, truck.mounts, 0.5416872f},
      {"buggy", buggy.bodies, buggy.wheel_mounts, 0.74695444f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.mounts.size(), 4u);
    for (const WheelMount& mount : c.mounts) {
      const RigidBody& wheel = c.bodies.at(mount.wheel_body);
      // The stored length must match the table exactly, while the measured distance on the next
      // line gets a tolerance because it goes through a square root.
      EXPECT_EQ(mount.arm_length, c.arm_length);
      EXPECT_NEAR(length(wheel.position - mount.anchor), mount.arm_length, 1e-6f);
      float lowest = wheel.position.z;
      // Adds the vertex height without applying the wheel's orientation, so the result is the true
      // lowest point only for a wheel that is not tilted in its blueprint.
      for (const Vec3& v : wheel.vertices) lowest = std::fmin(lowest, wheel.position.z + v.z);
      EXPECT_NEAR(lowest, 0.0f, 1e-5f) << "wheel " << mount.wheel_body;
      EXPECT_NE(mount.axle_body, mount.wheel_body);
    }
  }
}

TEST(VehicleBuilders, BodiesJointsAndHandles) {
  for (const VehicleFacts& facts : vehicle_facts()) {
    SCOPED_TRACE(facts.name);
    const Vec3 p{2, -3, 0};
    // The obstacle is moved by the same offset as the vehicle, which puts the loose box right on
    // one of the vehicle's spec points, where a search over all bodies would find it.
    World world = ground_with_obstacle(facts.obstacle + p);
    const std::uint64_t first = world.bodies.size();
    const std::uint64_t first_joint = world.joints.size();
    const VehicleHandle handle = facts.build(world, p);
    const std::uint64_t end = world.bodies.size();
    if (facts.bodies) {
      EXPECT_EQ(end - first, facts.bodies);
    }

    // Spec joints first, then the vehicle's own joints in their fixed order.
    const std::size_t tail = facts.final_joints.size();
    // Must stop the test on failure, because the subtraction below is unsigned and would wrap
    // around if there were fewer joints than the tail needs.
    ASSERT_GE(world.joints.size(), first_joint + tail);
    const std::size_t spec_end = world.joints.size() - tail;
    EXPECT_GT(spec_end, first_joint + 20);
    std::vector<std::uint64_t> wheels;
    for (const DrivenWheel& w : handle.driven_wheels) wheels.push_back(w.wheel_body);
    const auto is_wheel = [&](std::uint64_t b) {
      return std::find(wheels.begin(), wheels.end(), b) != wheels.end();
    };
    for (std::size_t j = first_joint; j < spec_end; ++j) {
      const Joint& joint = world.joints[j];
      EXPECT_EQ(joint.kind, JointKind::Spec) << j;
      // An index below first would be the floor or the loose box.
      EXPECT_GE(joint.body_a, first) << j;
      EXPECT_GE(joint.body_b, first) << j;
      // A weld on a wheel would stop it from turning, so wheels may appear only in the tail.
      EXPECT_FALSE(is_wheel(joint.body_a) || is_wheel(joint.body_b)) << j;
    }
    for (std::size_t t = 0; t < tail; ++t) EXPECT_EQ(world.joints[spec_end + t].kind, facts.final_joints[t]) << t;

    ASSERT_EQ(handle.driven_wheels.size(), facts.wheelbases.size());
    for (std::size_t i = 0; i < handle.driven_wheels.size(); ++i) {
      const DrivenWheel& wheel = handle.driven_wheels[i];
      // The wheel joints open the tail, so driven wheel i sits at spec_end + i.
      EXPECT_EQ(wheel.joint, spec_end + i);
      EXPECT_EQ(world.joints[wheel.joint].body_b, wheel.wheel_body);
      EXPECT_EQ(wheel.steer_wheelbase, facts.wheelbases[i]);
      EXPECT_EQ(world.joints[wheel.joint].angular_softness, 1.4f);
    }
    EXPECT_EQ(handle.boom_joints.size(), facts.boom);
    EXPECT_EQ(handle.bucket_joints.size(), facts.bucket);
    EXPECT_EQ(handle.bed_joints.size(), facts.bed);
    EXPECT_EQ(handle.steering_joint.has_value(), facts.steering_hinge);
    // Joined in the order in which the hinges are expected in the tail: boom, bucket, bed,
    // steering. For the loader this gives spec_end + 4 and 5, then 6 and 7, then 8; the truck's
    // bed hinge is at spec_end + 4.
    std::vector<std::uint64_t> servos = handle.boom_joints;
    servos.insert(servos.end(), handle.bucket_joints.begin(), handle.bucket_joints.end());
    servos.insert(servos.end(), handle.bed_joints.begin(), handle.bed_joints.end());
    if (handle.steering_joint) servos.push_back(*handle.steering_joint);
    for (std::size_t i = 0; i < servos.size(); ++i) {
      EXPECT_EQ(servos[i], spec_end + handle.driven_wheels.size() + i);
      EXPECT_EQ(world.joints[servos[i]].servo_enabled, 1);
    }
    EXPECT_EQ(handle.max_wheel_spin, facts.max_wheel_spin);
    EXPECT_EQ(handle.max_steer_angle, facts.max_steer_angle);
    EXPECT_EQ(handle.steer_angle, 0.0f);
    EXPECT_EQ(handle.boom_target, 0.0f);
    EXPECT_EQ(handle.bed_target, 0.0f);

    // Every body but the wheels hangs on the frame by some joint.
    std::vector<int> joined(end - first, 0);
    // Runs over the tail as well as the spec joints, so a driven wheel counts as joined through
    // its wheel joint.
    for (std::size_t j = first_joint; j < world.joints.size(); ++j) {
      joined[world.joints[j].body_a - first] = joined[world.joints[j].body_b - first] = 1;
    }
    for (std::uint64_t b = first; b < end; ++b) EXPECT_TRUE(joined[b - first]) << "body " << b;
  }
}

TEST(VehicleBuilders, LoaderSpecJointsStayInsideOneGroup) {
  World world = ground_with_obstacle({20, 20, 0.3f});
  const std::uint64_t first = world.bodies.size();
  const VehicleHandle handle = build_vehicle_loader(world, {0, 0, 0});
  const std::uint64_t bounds[5] = {first, first + 28, first + 41, first + 43, first + 47};
  // Walks up the bounds until the body lies below the next one: first + 30 is past first + 28 but
  // below first + 41, so it is in group 1. The body must be below the last bound, which is why
  // these checks come before the truck is added to the same world.
  const auto group = [&](std::uint64_t b) {
    int g = 0;
    while (b >= bounds[g + 1]) ++g;
    return g;
  };
  for (const Joint& joint : world.joints) {
    if (joint.kind == JointKind::Spec) {
      EXPECT_EQ(group(joint.body_a), group(joint.body_b));
    }
  }
  // The halves meet at the steering hinge, which stands on the middle line.
  const Joint& steering = world.joints[*handle.steering_joint];
  EXPECT_EQ(group(steering.body_a), 0);
  EXPECT_EQ(group(steering.body_b), 1);
  // Groups 2 and 3 are the two bodies driven by the boom and the four driven by the bucket; each
  // must be side B of its hinges.
  for (const std::uint64_t j : handle.boom_joints) EXPECT_EQ(group(world.joints[j].body_b), 2);
  for (const std::uint64_t j : handle.bucket_joints) EXPECT_EQ(group(world.joints[j].body_b), 3);

  // The truck's bed hangs only on its hinge.
  const std::uint64_t truck_first = world.bodies.size();
  const VehicleHandle truck = build_vehicle_dump_truck(world, {6, 0, 0});
  const std::uint64_t bed = truck_first + 49;
  for (const Joint& joint : world.joints) {
    // Skips the loader's joints, whose body indices all lie below the truck's first body.
    if (joint.kind != JointKind::Spec || joint.body_a < truck_first) continue;
    // Both ends must be in the bed or both outside it, so no weld can lock the bed to the frame.
    EXPECT_EQ(joint.body_a >= bed, joint.body_b >= bed);
  }
  EXPECT_EQ(world.joints[truck.bed_joints[0]].body_a, bed);
}

TEST(VehicleBuilders, GroupFilterKeepsSpecJointsInsideOneGroupAndOffTheWheels) {
  // Groups [10, 14) and [14, 20); blueprint body 5 is a wheel, world body 15.
  const std::uint64_t bounds[3] = {10, 14, 20};
  const std::vector<WheelMount> mounts = {{4, 5, {}, 0.0f, 0.0f}};
  struct Case {
    const char* name;
    JointKind kind;
    std::uint64_t a, b;
    bool kept;
  };
  // The ranges are half open: 13 is the last body of the first group and 14 already belongs to the
  // second, just as 20 lies outside both. Only spec joints are filtered, so the wheel and hinge
  // rows are kept although they cross or leave the groups.
  const Case cases[] = {
      {"inside the first group", JointKind::Spec, 10, 13, true},
      {"inside the second group", JointKind::Spec, 19, 16, true},
      {"across the group boundary", JointKind::Spec, 13, 14, false},
      {"before the first group", JointKind::Spec, 9, 11, false},
      {"past the last group", JointKind::Spec, 19, 20, false},
      {"on a wheel inside its group", JointKind::Spec, 15, 16, false},
      {"a wheel joint across groups", JointKind::Wheel, 11, 15, true},
      {"a hinge outside every group", JointKind::Hinge, 0, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Joint joint;
    joint.kind = c.kind;
    joint.body_a = c.a;
    joint.body_b = c.b;
    // The third argument is the world index of blueprint body 0, which turns mount wheel 5 into
    // world body 15.
    EXPECT_EQ(keeps_group_joint(joint, bounds, 10, mounts), c.kept);
  }
}

TEST(TurnVehicle, TurnsTheVehicleAboutTheCentreOfItsBox) {
  World world = ground_with_obstacle({20, 20, 0.3f});
  const std::uint64_t first = world.bodies.size();
  const VehicleHandle loader = build_vehicle_loader(world, {0, 0, 0});
  const std::uint64_t loader_end = world.bodies.size();
  build_vehicle_dump_truck(world, {8, 0, 0});
  // One body gets a velocity along +x to show that motion turns with the vehicle; after a quarter
  // turn it must point along +y.
  world.bodies[first + 5].linear_velocity = {1, 0, 0};

  // Takes the world-space bounds of the bodies in [from, to), rotating each vertex first. It reads
  // the world by reference, so the second call sees the turned bodies.
  const auto box_of = [&](std::uint64_t from, std::uint64_t to) {
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (std::uint64_t b = from; b < to; ++b) {
      for (const Vec3& v : world.bodies[b].vertices) {
        const Vec3 w = rotate_vector(world.bodies[b].orientation, v) + world.bodies[b].position;
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
      }
    }
    return std::pair{lo, hi};
  };
  const auto [lo, hi] = box_of(first, loader_end);
  std::vector<std::vector<std::uint32_t>> others;
  for (std::uint64_t b = loader_end; b < world.bodies.size(); ++b)
    others.push_back(testing::body_bits(world.bodies[b]));

  turn_vehicle(world, loader, 1.5707964f);
  const auto [lo2, hi2] = box_of(first, loader_end);
  EXPECT_NEAR((lo2.x + hi2.x) * 0.5f, (lo.x + hi.x) * 0.5f, 1e-4f);
  EXPECT_NEAR((lo2.y + hi2.y) * 0.5f, (lo.y + hi.y) * 0.5f, 1e-4f);
  // A quarter turn swaps the box's extents in x and y, while the two checks above hold its centre
  // in place.
  EXPECT_NEAR(hi2.x - lo2.x, hi.y - lo.y, 1e-4f);
  EXPECT_NEAR(hi2.y - lo2.y, hi.x - lo.x, 1e-4f);
  EXPECT_NEAR(world.bodies[first + 5].linear_velocity.x, 0.0f, 1e-6f);
  EXPECT_NEAR(world.bodies[first + 5].linear_velocity.y, 1.0f, 1e-6f);
  for (std::uint64_t b = loader_end; b < world.bodies.size(); ++b) {
    // The truck was built after the loader and must keep every bit.
    EXPECT_EQ(testing::body_bits(world.bodies[b]), others[b - loader_end]);
  }

  // A handle that names nothing moves nothing.
  std::vector<std::vector<std::uint32_t>> all;
  for (const RigidBody& body : world.bodies) all.push_back(testing::body_bits(body));
  turn_vehicle(world, VehicleHandle{}, 1.0f);
  for (std::size_t b = 0; b < world.bodies.size(); ++b) EXPECT_EQ(testing::body_bits(world.bodies[b]), all[b]);
}

TEST(BuggyPlacement, JointsDoNotDependOnWhereTheBuggyGoes) {
  World here = ground_with_obstacle({20, 20, 0.3f});
  World there = ground_with_obstacle({20, 20, 0.3f});
  place_vehicle_buggy(here, {0, 0, 0});
  place_vehicle_buggy(there, {-42, -42, 0});
  ASSERT_EQ(here.joints.size(), there.joints.size());
  // The same pairs are joined; which of two equally heavy bodies becomes A
  // may follow the rounding of the shifted positions.
  for (std::size_t j = 0; j < here.joints.size(); ++j) {
    // Sorting each pair makes the comparison blind to which body is A: (7, 3) and (3, 7) both give
    // 3 and 7. The joints themselves must still come in the same order.
    const auto [a, b] = std::minmax(here.joints[j].body_a, here.joints[j].body_b);
    const auto [c, d] = std::minmax(there.joints[j].body_a, there.joints[j].body_b);
    EXPECT_EQ(a, c) << j;
    EXPECT_EQ(b, d) << j;
    EXPECT_EQ(here.joints[j].kind, there.joints[j].kind) << j;
  }

  // Panels and slabs are bound only through their own anchors, one panel each.
  for (const Joint& joint : here.joints) {
    const bool panel_a = here.bodies[joint.body_a].colour == PANEL_COLOUR;
    const bool panel_b = here.bodies[joint.body_b].colour == PANEL_COLOUR;
    // Two panel-coloured bodies may not be joined to each other, so each such joint ties one panel
    // or slab to another part.
    EXPECT_FALSE(panel_a && panel_b);
    if (panel_a || panel_b) {
      EXPECT_EQ(joint.kind, JointKind::Spec);
      EXPECT_EQ(joint.linear_cap_factor, 1.0f);
    }
  }
}

}  // namespace
}  // namespace kolvark
