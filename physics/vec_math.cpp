#include "physics/vec_math.hpp"

#include <cmath>

#include "physics/lanes.hpp"

namespace kolvark {

MatRows inverted(const MatRows& m) {
  // The entries' sizes with the padding lanes cleared. A NaN entry makes the
  // largest entry a NaN, which fails the condition test; without one, the
  // largest is the same whatever the order of the comparisons.
  const __m128 three_lanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  __m128 size[3];
  for (int j = 0; j < 3; ++j) {
    size[j] = _mm_and_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), m.row[j]), three_lanes);
  }
  const __m128 nan = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(size[0], size[0]), _mm_cmpunord_ps(size[1], size[1])),
                               _mm_cmpunord_ps(size[2], size[2]));
  __m128 wide = _mm_max_ps(_mm_max_ps(size[0], size[1]), size[2]);
  wide = _mm_max_ps(wide, permuted<_MM_SHUFFLE(1, 0, 3, 2)>(wide));
  wide = _mm_max_ss(wide, permuted<_MM_SHUFFLE(2, 3, 0, 1)>(wide));
  const float largest = _mm_cvtss_f32(wide);
  const MatRows zero{{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}};
  if (_mm_movemask_ps(nan) != 0 || largest == 0.0f) {
    return zero;
  }
  // Row j of the cofactors C[j][k] of entries (j, k) is the cross product of
  // the next two rows in cyclic order: C[1][0] = a02 a21 - a01 a22 comes as
  // a21 a02 - a22 a01, the same floats (a product is the same either way
  // round).
  const auto row_cross = [](__m128 a, __m128 b) { return cross(Lanes{a}, Lanes{b}).v; };
  __m128 c0 = row_cross(m.row[1], m.row[2]);
  __m128 c1 = row_cross(m.row[2], m.row[0]);
  __m128 c2 = row_cross(m.row[0], m.row[1]);
  // a00 C00 + a10 C10 + a20 C20, left to right.
  const float det = _mm_cvtss_f32(m.row[0]) * _mm_cvtss_f32(c0) + _mm_cvtss_f32(m.row[1]) * _mm_cvtss_f32(c1) +
                    _mm_cvtss_f32(m.row[2]) * _mm_cvtss_f32(c2);
  if (!(std::fabs(det) > largest * 1e-6f * largest * largest)) {
    return zero;
  }
  // The adjugate is the transposed cofactors, times one reciprocal of det.
  __m128 spare = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(c0, c1, c2, spare);
  const __m128 reciprocal = _mm_set1_ps(1.0f / det);
  return {{_mm_mul_ps(c0, reciprocal), _mm_mul_ps(c1, reciprocal), _mm_mul_ps(c2, reciprocal)}};
}

Mat3 invert_3x3(const Mat3& m) { return to_mat3(inverted(mat_rows(m))); }

}  // namespace kolvark
