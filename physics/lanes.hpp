// Three-float vectors in SSE registers for the solver's hot loops.
//
// Every operation here works lane by lane with the same single IEEE
// operation as its scalar twin in vec_math.hpp, and sums across lanes in the
// same order, so results are the same bits as the scalar code. The fourth
// lane is padding: it is never read into a result.
#pragma once

#include <emmintrin.h>

#include "physics/vec_math.hpp"

namespace kolvark {

struct Lanes {
  __m128 v;
};

// The lanes of v rearranged as _MM_SHUFFLE(d, c, b, a) says, by pshufd: it
// writes a register other than its source, so unlike shufps it needs no copy
// of a value that stays in use. A shuffle moves bits only, so the result is
// the same either way.
template <int Order>
inline __m128 permuted(__m128 v) {
  return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), Order));
}

inline Lanes lanes(Vec3 v) { return {_mm_set_ps(0.0f, v.z, v.y, v.x)}; }
inline Lanes zero_lanes() { return {_mm_setzero_ps()}; }
inline Vec3 to_vec3(Lanes v) { return quaternion_lanes::to_vec3(v.v); }
// Four floats from 16-byte aligned memory whose first three are a Vec3.
inline Lanes load_padded(const Vec3& v) { return {_mm_load_ps(&v.x)}; }
inline void store_padded(Vec3& v, Lanes value) { _mm_store_ps(&v.x, value.v); }

inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes operator*(Lanes a, float s) { return {_mm_mul_ps(a.v, _mm_set1_ps(s))}; }
// a * s with s already in all four lanes.
inline Lanes scaled(Lanes a, __m128 s) { return {_mm_mul_ps(a.v, s)}; }
// Flips the sign bits: the exact negation -v, not 0 - v.
inline Lanes negated(Lanes a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
// The same with the sign bits (-0.0f in all lanes) given.
inline Lanes negated(Lanes a, __m128 sign_bits) { return {_mm_xor_ps(a.v, sign_bits)}; }

// (ay*bz - az*by, az*bx - ax*bz, ax*by - ay*bx)
inline Lanes cross(Lanes a, Lanes b) {
  const __m128 a_yzx = permuted<_MM_SHUFFLE(3, 0, 2, 1)>(a.v);
  const __m128 b_zxy = permuted<_MM_SHUFFLE(3, 1, 0, 2)>(b.v);
  const __m128 a_zxy = permuted<_MM_SHUFFLE(3, 1, 0, 2)>(a.v);
  const __m128 b_yzx = permuted<_MM_SHUFFLE(3, 0, 2, 1)>(b.v);
  return {_mm_sub_ps(_mm_mul_ps(a_yzx, b_zxy), _mm_mul_ps(a_zxy, b_yzx))};
}

// A lever's two shuffled copies, the ones a cross product with it takes, so
// that a row that crosses with the same lever on every pass shuffles it once.
struct LeverLanes {
  __m128 yzx;
  __m128 zxy;
};

inline LeverLanes lever_lanes(Lanes r) {
  return {permuted<_MM_SHUFFLE(3, 0, 2, 1)>(r.v), permuted<_MM_SHUFFLE(3, 1, 0, 2)>(r.v)};
}

// cross(a, r) and cross(r, b) for the lever r, the same products and
// differences in the same order.
inline Lanes cross(Lanes a, const LeverLanes& r) {
  const __m128 a_yzx = permuted<_MM_SHUFFLE(3, 0, 2, 1)>(a.v);
  const __m128 a_zxy = permuted<_MM_SHUFFLE(3, 1, 0, 2)>(a.v);
  return {_mm_sub_ps(_mm_mul_ps(a_yzx, r.zxy), _mm_mul_ps(a_zxy, r.yzx))};
}
inline Lanes cross(const LeverLanes& r, Lanes b) {
  const __m128 b_zxy = permuted<_MM_SHUFFLE(3, 1, 0, 2)>(b.v);
  const __m128 b_yzx = permuted<_MM_SHUFFLE(3, 0, 2, 1)>(b.v);
  return {_mm_sub_ps(_mm_mul_ps(r.yzx, b_zxy), _mm_mul_ps(r.zxy, b_yzx))};
}

// a x b from both vectors' shuffled copies: a vector that meets two levers
// in one row is shuffled once for both.
inline Lanes cross(const LeverLanes& a, const LeverLanes& b) {
  return {_mm_sub_ps(_mm_mul_ps(a.yzx, b.zxy), _mm_mul_ps(a.zxy, b.yzx))};
}

// (ax*bx + ay*by) + az*bz in the first lane (the others are not meaningful).
inline __m128 dot_first_lane(Lanes a, Lanes b) {
  const __m128 p = _mm_mul_ps(a.v, b.v);
  const __m128 xy = _mm_add_ss(p, permuted<_MM_SHUFFLE(1, 1, 1, 1)>(p));
  return _mm_add_ss(xy, permuted<_MM_SHUFFLE(2, 2, 2, 2)>(p));
}

// (ax*bx + ay*by) + az*bz
inline float dot(Lanes a, Lanes b) { return _mm_cvtss_f32(dot_first_lane(a, b)); }

// The correctly rounded square root of the first lane, as std::sqrt gives
// it, without the library's check of a negative argument.
inline float sqrt_first_lane(__m128 v) { return _mm_cvtss_f32(_mm_sqrt_ss(v)); }

// A 3x3 matrix by columns, so that a product is three lane-wise steps.
struct MatLanes {
  __m128 column[3];
};

inline MatLanes mat_lanes(const Mat3& m) {
  MatLanes r;
  for (int k = 0; k < 3; ++k) {
    r.column[k] = _mm_set_ps(0.0f, m.m[2][k], m.m[1][k], m.m[0][k]);
  }
  return r;
}

// Each row as (m0*x + m1*y) + m2*z, like the scalar product.
inline Lanes operator*(const MatLanes& m, Lanes v) {
  const __m128 x = permuted<_MM_SHUFFLE(0, 0, 0, 0)>(v.v);
  const __m128 y = permuted<_MM_SHUFFLE(1, 1, 1, 1)>(v.v);
  const __m128 z = permuted<_MM_SHUFFLE(2, 2, 2, 2)>(v.v);
  return {
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.column[0], x), _mm_mul_ps(m.column[1], y)), _mm_mul_ps(m.column[2], z))};
}

// A 3x3 matrix by rows, each in the first three lanes of one register, so
// that a matrix product or a cofactor is three lane-wise steps. The fourth
// lanes are padding, never read into an entry.
struct MatRows {
  __m128 row[3];
};

// From the nine floats one by one: a matrix just written entry by entry
// reads back from the processor's store buffer only in the widths written.
inline MatRows mat_rows(const Mat3& m) {
  MatRows r;
  for (int j = 0; j < 3; ++j) {
    r.row[j] = _mm_setr_ps(m.m[j][0], m.m[j][1], m.m[j][2], 0.0f);
  }
  return r;
}

// Writes each row as two floats and one: a later read of an entry or a pair
// then lies within a single store.
inline void store_rows(Mat3& out, const MatRows& m) {
  for (int j = 0; j < 3; ++j) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.m[j][0]), m.row[j]);
    _mm_store_ss(&out.m[j][2], _mm_movehl_ps(m.row[j], m.row[j]));
  }
}

inline Mat3 to_mat3(const MatRows& m) {
  Mat3 r;
  store_rows(r, m);
  return r;
}

inline MatRows operator+(const MatRows& a, const MatRows& b) {
  return {{_mm_add_ps(a.row[0], b.row[0]), _mm_add_ps(a.row[1], b.row[1]), _mm_add_ps(a.row[2], b.row[2])}};
}

// Each entry summed over k = 0, 1, 2 left to right, like the scalar product.
inline MatRows operator*(const MatRows& a, const MatRows& b) {
  MatRows r;
  for (int j = 0; j < 3; ++j) {
    const __m128 x = permuted<_MM_SHUFFLE(0, 0, 0, 0)>(a.row[j]);
    const __m128 y = permuted<_MM_SHUFFLE(1, 1, 1, 1)>(a.row[j]);
    const __m128 z = permuted<_MM_SHUFFLE(2, 2, 2, 2)>(a.row[j]);
    r.row[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b.row[0]), _mm_mul_ps(y, b.row[1])), _mm_mul_ps(z, b.row[2]));
  }
  return r;
}

// Every entry divided by s: a true division per entry, four lanes at once.
inline MatRows divided(const MatRows& a, float s) {
  const __m128 d = _mm_set1_ps(s);
  return {{_mm_div_ps(a.row[0], d), _mm_div_ps(a.row[1], d), _mm_div_ps(a.row[2], d)}};
}

// invert_3x3 of the rows' matrix (all zeros where invert_3x3 gives zeros).
MatRows inverted(const MatRows& m);

// Four vectors, one per lane, in component registers.
struct Quad3 {
  __m128 x;
  __m128 y;
  __m128 z;
};

inline Quad3 operator+(const Quad3& a, const Quad3& b) {
  return {_mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z)};
}
inline Quad3 operator-(const Quad3& a, const Quad3& b) {
  return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}
inline Quad3 operator*(const Quad3& a, __m128 s) {
  return {_mm_mul_ps(a.x, s), _mm_mul_ps(a.y, s), _mm_mul_ps(a.z, s)};
}
// Flips the sign bits: the exact negation.
inline Quad3 negated(const Quad3& a) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  return {_mm_xor_ps(a.x, sign), _mm_xor_ps(a.y, sign), _mm_xor_ps(a.z, sign)};
}
inline Quad3 cross(const Quad3& a, const Quad3& b) {
  return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
          _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
          _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}
// (ax*bx + ay*by) + az*bz
inline __m128 dot(const Quad3& a, const Quad3& b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

}  // namespace kolvark
