// Correctly rounded fused multiply-add, identical on every platform.
//
// The C runtime's fma/fmaf are not correctly rounded everywhere (mingw-w64's
// fmaf is off on a fair share of inputs), so every fused operation of the
// system goes through these.
#pragma once

namespace kolvark {

// a * b + c with a single rounding to double.
double exact_fma(double a, double b, double c);
// a * b + c with a single rounding to float.
float exact_fmaf(float a, float b, float c);

}  // namespace kolvark
