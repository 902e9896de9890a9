// The system's own single-precision transcendental functions.
//
// Simulation code calls these and never the C library's: they give the same
// bits on every platform, compiler and optimisation level.
//   sin_f32, cos_f32, log2_f32: fixed polynomial algorithms (bit-exact steps).
//   atan2_f32, acos_f32, asin_f32, tan_f32, atan_f32: correctly rounded
//   (round to nearest, ties to even) for every input.
#pragma once

namespace kolvark {

float sin_f32(float x);
float cos_f32(float x);
float log2_f32(float x);
float atan2_f32(float y, float x);
float acos_f32(float x);
float asin_f32(float x);
float tan_f32(float x);
float atan_f32(float x);

}  // namespace kolvark
