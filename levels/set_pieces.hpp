// Implemented in jointed_frame.cpp and stunt_ramp.cpp, one set piece each.
// The two set pieces: the jointed frame that level 3 drops onto the ground,
// and the loose stunt ramp of level 8.
#pragma once

#include <vector>

#include "physics/joint.hpp"
#include "physics/rigid_body.hpp"
#include "physics/world.hpp"

namespace kolvark {

struct BodiesAndSpecs {
  std::vector<RigidBody> bodies;
  std::vector<JointSpec> specs;
};

// A mirrored framework of thin boxes about 1.6 wide and 6 long, held by joint
// specs, built with its base at z = 0 and lifted by 5.
BodiesAndSpecs build_jointed_frame();

// Adds the ramp's 11 dynamic bodies and the stiffened joints of its 44 specs;
// nothing already in the world is bound by them.
void add_stunt_ramp(World& world);

}  // namespace kolvark
