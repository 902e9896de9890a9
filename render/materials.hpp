// The four surface materials, painted once at start-up by compute programs:
// 0 white surface with stony relief, 1 earth and rock, 2 off-white paint with
// stains, cracks and scratches, 3 night sky (also the background). A body's
// kind is its material index.
#pragma once

#include <cstdint>

#include "platform/gl_functions.hpp"

namespace kolvark {

struct Renderer;

inline constexpr std::int32_t MATERIAL_COUNT = 4;
inline constexpr std::int32_t MATERIAL_TEXTURE_SIZE = 2048;
inline constexpr std::int32_t MATERIAL_MIP_LEVELS = 12;  // 2048 down to 1
inline constexpr float BUMP_STRENGTH = 0.01f;
inline constexpr std::int32_t SKY_MATERIAL = 3;

// The two textures of one material, both size x size with a full mip chain.
struct Material {
  GLuint diffuse_texture = 0;  // RGBA8: colour in rgb, reflectivity in a
  GLuint bump_texture = 0;     // RGBA16F: tangent-space unit normal in xyz, height in w
  std::int32_t size = MATERIAL_TEXTURE_SIZE;
};

// Builds the four generator programs and the bump-to-normal program into the
// renderer and fills its `materials` with the four painted materials. A GL
// error or a missing uniform stops the run.
void make_materials(Renderer& renderer);

}  // namespace kolvark
