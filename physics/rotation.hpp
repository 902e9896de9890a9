// Rotation vectors between orientations.
#pragma once

#include "physics/vec_math.hpp"

namespace kolvark {

// Rotation vector of q2 (x) q3^-1 expressed in frame's local axes. With
// q2 = q_A, q3 = q_B, frame = q_A: the rotation carrying B's orientation to A's.
Vec3 relative_rotation_vector(Quat q2, Quat q3, Quat frame);

}  // namespace kolvark
