// Pieces of one frame shared by its passes: the lights' colours, the
// projection, uniform helpers, and the joint sphere and sky passes that
// follow the bodies inside the scene pass.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "physics/light_frames.hpp"
#include "platform/gl_functions.hpp"

namespace kolvark {

struct Renderer;

using Matrix4 = std::array<float, 16>;  // column-major

// Colour of each light: the first warm, the others white.
inline constexpr std::array<Vec3, LIGHT_COUNT> LIGHT_COLORS = {Vec3{1.0f, 0.5f, 0.0f}, Vec3{1.0f, 1.0f, 1.0f},
                                                               Vec3{1.0f, 1.0f, 1.0f}, Vec3{1.0f, 1.0f, 1.0f}};

// Vertical field of view 60 degrees, near 0.1, far 10000.
inline constexpr float PROJECTION_FOCAL = 1.7320509f;     // 1 / tan 30 degrees
inline constexpr float PROJECTION_DEPTH_A = 1.0000199f;   // (far + near) / (far - near)
inline constexpr float PROJECTION_DEPTH_B = 0.20000198f;  // 2 far near / (far - near)
inline constexpr float TAN_HALF_FOV = 0.57735026f;
// Angular radius of a light's disc in the sky: atan(0.05).
inline constexpr float LIGHT_DISK_RADIUS = 0.049958397f;

// The right-handed perspective projection for a width / height aspect.
Matrix4 projection_matrix(float aspect);
// a x b.
Matrix4 multiply(const Matrix4& a, const Matrix4& b);

// Sets the elements of a vec3 array uniform from the location of element 0.
void set_vec3_array(GLint first_location, std::span<const Vec3> values);

// Builds the sphere and background programs with their empty vertex arrays
// and uniform locations on the first call; later calls do nothing.
void ensure_sphere_and_background_programs(Renderer& renderer);

// Ray-traced spheres of the first `joint_count` joints (none when 0), lit
// and shadowed like the bodies, into the bound scene target.
void draw_joint_spheres(Renderer& renderer, const Matrix4& camera, Vec3 camera_position, std::size_t joint_count);

// The sky with the lights' discs, only where the depth buffer is still
// clear. `view` is the camera's view matrix.
void draw_background(Renderer& renderer, const Matrix4& view, float aspect);

}  // namespace kolvark
