// The dump truck: a ladder frame of jointed rails and cross members, a steered
// front axle and a rear axle, a breakable cab, and a bed tipped by one servo
// hinge at the rear.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/scene.hpp"
#include "levels/vehicle_assembly.hpp"
#include "physics/world.hpp"

namespace kolvark {

inline constexpr std::uint32_t TRUCK_FRAME_COLOUR = 0xff4a5560u;
inline constexpr std::uint32_t TRUCK_CAB_COLOUR = 0xffc87a2bu;
inline constexpr std::uint32_t TRUCK_BED_COLOUR = 0xffb03a2eu;
inline constexpr std::uint32_t TRUCK_WHEEL_COLOUR = 0xff202020u;
inline constexpr float TRUCK_WHEELBASE = 4.1499996f;
inline constexpr float TRUCK_MAX_WHEEL_SPIN = 88.88889f;
inline constexpr float TRUCK_MAX_STEER_ANGLE = 0.5235988f;

// The truck in its own coordinates (x across, cab at -y, ground z = 0), with
// its specs before merging. Bodies from bed_floor on form the bed group.
struct TruckBlueprint {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  std::vector<WheelMount> mounts;
  std::uint64_t bed_floor = 0;
  std::uint64_t hinge_member = 0;  // the cross member the bed turns on
};

TruckBlueprint build_truck_blueprint();

// Builds a truck at p, adds its 54 bodies and joints to the world and returns
// its handle.
VehicleHandle build_vehicle_dump_truck(World& world, Vec3 p);

// An axle box with two wheels at y; wheelbase > 0 steers them.
void add_truck_axle(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs, std::vector<WheelMount>& mounts,
                    float y, float steer_wheelbase);

}  // namespace kolvark
