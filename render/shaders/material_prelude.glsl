#version 430 core
// Shared head of the four material generators: one invocation per texel
// writes the colour (rgb, reflectivity in a) and the height (w) of the texel.
// mix_hash.glsl, material_noise.glsl and the generator's own main follow.

layout(local_size_x = 8, local_size_y = 8) in;

layout(rgba8, binding = 0) writeonly uniform image2D uDiffuse;
layout(rgba16f, binding = 1) writeonly uniform image2D uBump;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;
const uint GOLDEN = 0x9E3779B9u;
