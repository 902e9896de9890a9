// The articulated wheel loader: two frame halves on a vertical steering
// hinge, two axles on Wheel joints, a boom on servo hinges and a bucket on
// two more.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/scene.hpp"
#include "levels/vehicle_assembly.hpp"
#include "physics/world.hpp"

namespace kolvark {

inline constexpr std::uint32_t LOADER_COLOUR = 0xfff2b90du;
inline constexpr std::uint32_t BUCKET_COLOUR = 0xffa8aeb4u;
inline constexpr std::uint32_t LOADER_WHEEL_COLOUR = 0xff2b2b2bu;
inline constexpr float LOADER_MAX_WHEEL_SPIN = 80.80808f;
inline constexpr float LOADER_MAX_STEER_ANGLE = 1.0471976f;

// A hinge of the boom (beam to arm) or of the bucket (arm end to back plate),
// by blueprint index.
struct LoaderHinge {
  std::uint64_t body_a = 0;
  std::uint64_t body_b = 0;
  Vec3 point{};
};

// The loader in its own coordinates (x across, bucket at -y, ground z = 0),
// with its specs before merging and the ends of its four body groups (rear
// half, front half, boom, bucket).
struct LoaderBlueprint {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
  std::vector<WheelMount> mounts;
  std::vector<LoaderHinge> boom_hinges;
  std::vector<LoaderHinge> bucket_hinges;
  std::uint64_t group_ends[4] = {};
  std::uint64_t rear_half = 0;
  std::uint64_t front_half = 0;
};

LoaderBlueprint build_loader_blueprint();

// Builds a loader at p (its local origin on the ground), adds its 47 bodies
// and joints to the world and returns its handle.
VehicleHandle build_vehicle_loader(World& world, Vec3 p);

// An axle box with two wheels at y; returns the axle box's index.
std::uint64_t add_loader_axle(std::vector<RigidBody>& bodies, std::vector<JointSpec>& specs,
                              std::vector<WheelMount>& mounts, float y);

}  // namespace kolvark
