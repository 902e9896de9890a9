/*
 * Inverts a 3x3 matrix through its cofactors, returning the zero matrix when the input is unusable
 * so that callers get no infinities from a division by a zero determinant.
 */
#include "physics/vec_math.hpp"

#include <algorithm>
#include <cmath>

namespace kolvark {

Mat3 invert_3x3(const Mat3& m) {
  // A NaN entry makes the largest entry a NaN, which fails the condition test.
  float largest = 0.0f;
  bool has_nan = false;
  for (const auto& row : m.m) {
    for (const float entry : row) {
      const float size = std::fabs(entry);
      // Tracked apart because std::max(largest, size) keeps largest when size is NaN.
      has_nan = has_nan || std::isnan(size);
      largest = std::max(largest, size);
    }
  }
  Mat3 inverse;
  if (has_nan || largest == 0.0f) {
    return inverse;
  }
  const auto& a = m.m;
  // Cofactors C[j][k] of entry (j, k).
  float c[3][3];
  c[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  c[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  c[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  c[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  c[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  c[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  c[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  c[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  c[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const float det = a[0][0] * c[0][0] + a[1][0] * c[1][0] + a[2][0] * c[2][0];
  // The determinant scales with the cube of the entries, so the limit does too: diag(1, 1, 1e-7)
  // is rejected, diag(2, 2, 2) passes with 8 against 8e-6. The negated comparison also rejects a
  // NaN determinant.
  if (!(std::fabs(det) > largest * 1e-6f * largest * largest)) {
    return inverse;
  }
  const float reciprocal = 1.0f / det;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      inverse.m[j][k] = c[k][j] * reciprocal;  // adjugate = transposed cofactors
    }
  }
  return inverse;
}

}  // namespace kolvark
