// Implemented in buggy_blueprint.cpp (the blueprint) and buggy_placement.cpp (placement).
// The light buggy: a frame of thin tubes joined by joint specs, side panels,
// floor and roof slabs, two hub blocks and four wheels. The blueprint is
// built around the origin; placement moves it into a world and decides which
// bodies each of its specs may bind.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/scene.hpp"
#include "levels/vehicle_assembly.hpp"
#include "physics/joint.hpp"
#include "physics/rigid_body.hpp"
#include "physics/world.hpp"

namespace kolvark {

inline constexpr float BUGGY_MAX_WHEEL_SPIN = 96.61836f;
inline constexpr float BUGGY_MAX_STEER_ANGLE = 0.5235988f;
inline constexpr float BUGGY_WHEELBASE = 3.8f;

// A spec that attaches one panel (numbered within its group) to the tubes.
struct PanelAnchor {
  std::uint64_t panel = 0;
  JointSpec spec;
};

struct BuggyBlueprint {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;  // merged
  std::vector<PanelAnchor> panel_anchors;
  std::vector<WheelMount> wheel_mounts;
};

// The buggy in its own coordinates: y along, z up, the steered axle at
// y = -1.9. The same result on every call.
BuggyBlueprint build_vehicle_buggy();

// Moves a buggy to p, adds it to the world with its panel anchors and wheel
// joints, and returns its handle. No spec binds anything that was in the
// world before, a wheel, or a panel other than through its own anchors.
VehicleHandle place_vehicle_buggy(World& world, Vec3 p);

}  // namespace kolvark
