// Steps the vehicle builders share: writing blueprint specs and boxes, moving
// a blueprint to its place, merging coincident joint specs, adding a vehicle's
// bodies and spec joints to a world without binding anything already there,
// making its wheel joints, and turning a built vehicle about a vertical axis.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "levels/scene.hpp"
#include "physics/joint.hpp"
#include "physics/rigid_body.hpp"
#include "physics/world.hpp"

namespace kolvark {

// One wheel of a blueprint: the body carrying it, the wheel body (both as
// blueprint indices), the joint anchor and the anchor-to-centre distance.
struct WheelMount {
  std::uint64_t axle_body = 0;
  std::uint64_t wheel_body = 0;
  Vec3 anchor{};
  float arm_length = 0.0f;
  float steer_wheelbase = 0.0f;  // > 0: steered with this wheelbase
};

// The gains of a group of blueprint joint specs: every field of a joint spec
// after its point and search radius.
struct SpecSet {
  float display_radius;
  float angular_softness;
  float angular_error_rate;
  float plastic_limit;
  float linear_softness;
  float linear_error_rate;
  float linear_cap_factor;
};

// Appends a joint spec at `point` with the given search radius and the set's gains.
void push_spec(std::vector<JointSpec>& specs, const SpecSet& set, float radius, Vec3 point);

// Appends a box body with the given full extents, position and colour; returns
// its blueprint index.
std::uint64_t push_box(std::vector<RigidBody>& bodies, Vec3 extents, Vec3 position, std::uint32_t colour);

// The two wheels of an axle at y: cylinders centred at (-centre_x, y,
// centre_z) and (centre_x, y, centre_z), mounted at (-anchor_x, y, anchor_z)
// and (anchor_x, y, anchor_z).
struct AxleWheels {
  float radius;
  float width;
  std::uint64_t sides;
  std::uint32_t colour;
  float centre_x;
  float centre_z;
  float anchor_x;
  float anchor_z;
};

// Appends the axle's left then right wheel body and a mount for each on the
// axle body, with the given anchor-to-centre distance and steering wheelbase.
void push_axle_wheels(std::vector<RigidBody>& bodies, std::vector<WheelMount>& mounts, std::uint64_t axle, float y,
                      const AxleWheels& wheels, float arm_length, float steer_wheelbase);

// Multiplies a built spec joint's linear and angular limits and cap factors by
// 6 and sets its plastic limit and angular error rate: a vehicle's spec joints
// are stiffer and longer-lived than a structure's.
void stiffen_vehicle_joint(Joint& joint, float plastic_limit, float angular_error_rate);

// Adds p to every body position, spec point and mount anchor.
void move_blueprint(Vec3 p, std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                    std::vector<WheelMount>& mounts);

// Specs in order, each dropped when its point lies within squared distance
// 1e-6 of a spec already kept; the kept one takes the larger search radius.
std::vector<JointSpec> merge_joint_specs(const std::vector<JointSpec>& specs);

// The indices 0 .. count - 1.
std::vector<std::uint64_t> indices_below(std::uint64_t count);

// Adds the bodies, attaches the specs with every earlier body excluded, and
// keeps of the new joints only those `keep` accepts, each after `adjust`.
// Returns the world index of the first added body.
std::uint64_t add_vehicle_bodies_and_specs(World& world, std::vector<RigidBody> bodies,
                                           const std::vector<JointSpec>& specs,
                                           const std::function<bool(const Joint&)>& keep,
                                           const std::function<void(Joint&)>& adjust);

// A Wheel joint per mount, in order, with the shared suspension gains and the
// given rest offset; each is appended to the handle's driven wheels.
void add_vehicle_wheels(World& world, std::uint64_t first_body, const std::vector<WheelMount>& mounts,
                        float suspension_offset, VehicleHandle& handle);

// True when a joint of `first + blueprint index` bodies is one of the mounts'
// wheels.
bool touches_wheel(const Joint& joint, std::uint64_t first_body, const std::vector<WheelMount>& mounts);

// The joints a multi-part vehicle keeps of those its specs made: every joint
// but a spec joint, and a spec joint only when both its bodies lie in one
// group [bounds[g], bounds[g + 1]) and neither is one of the mounts' wheels.
bool keeps_group_joint(const Joint& joint, std::span<const std::uint64_t> bounds, std::uint64_t first_body,
                       const std::vector<WheelMount>& mounts);

// Turns every body connected to the vehicle by `angle` about the vertical line
// through the centre of their world bounding box; velocities turn along,
// warm-start data and solver working data are cleared.
void turn_vehicle(World& world, const VehicleHandle& handle, float angle);

}  // namespace kolvark
