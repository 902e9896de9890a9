// Single-precision vectors, quaternions and 3x3 matrices with a fixed
// evaluation order, and the float constants the code shares.
//
// Every sum here is evaluated left to right exactly as written: a + b + c is
// (a + b) + c, a dot product is (ax*bx + ay*by) + az*bz. The simulation's
// bits depend on that order, so code that inlines a rotation or a dot product
// must use these functions rather than a form of its own.
#pragma once

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <type_traits>

static_assert(FLT_EVAL_METHOD == 0, "floats must be evaluated in single precision (SSE2)");

namespace kolvark {

// pi and 2 pi rounded to float (0x40490fdb, 0x40c90fdb).
inline constexpr float PI = 3.1415927f;
inline constexpr float FULL_TURN = 6.2831855f;
// The gap between 1 and the next float, 2^-23: a quaternion whose squared
// norm is at or below it counts as zero and is not inverted.
inline constexpr float FLOAT_EPSILON = FLT_EPSILON;

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

// Stored x, y, z, w; the identity is (0, 0, 0, 1).
struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  friend constexpr bool operator==(const Quat&, const Quat&) = default;
};

// Row-major 3x3 matrix: m[row][column].
struct Mat3 {
  float m[3][3] = {};
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
constexpr Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }

// (ax*bx + ay*by) + az*bz
constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float length_squared(Vec3 a) { return dot(a, a); }
// sqrt of the dot product above (sqrt is correctly rounded, so every
// platform gives the same bits).
inline float length(Vec3 a) { return std::sqrt(length_squared(a)); }

// (ay*bz - az*by, az*bx - ax*bz, ax*by - ay*bx)
constexpr Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Squared norm of a quaternion, summed as (x*x + y*y) + (z*z + w*w): the one
// order used wherever a quaternion's norm is taken (normalising orientations,
// inverting them), so that every such place rounds alike.
constexpr float quaternion_norm_squared(Quat q) { return (q.x * q.x + q.y * q.y) + (q.z * q.z + q.w * q.w); }

constexpr Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }

namespace quaternion_lanes {

// A quaternion as one register, x, y, z, w in lanes 0 to 3.
inline __m128 load(Quat q) { return _mm_loadu_ps(&q.x); }

// The pure quaternion (v, 1).
inline __m128 load_pure(Vec3 v) { return _mm_setr_ps(v.x, v.y, v.z, 1.0f); }

// Flips the sign of the lanes whose flag is set: the exact negation.
inline __m128 negate_lanes(__m128 q, bool x, bool y, bool z, bool w) {
  return _mm_xor_ps(q, _mm_setr_ps(x ? -0.0f : 0.0f, y ? -0.0f : 0.0f, z ? -0.0f : 0.0f, w ? -0.0f : 0.0f));
}

// quaternion_product with each component in one lane: the four sums run
// side by side, term by term in the written order. A subtracted product is
// added as the product with one negated factor, which is the same float.
inline __m128 product(__m128 a, __m128 b) {
  const __m128 terms_w = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)), b);
  const __m128 terms_x =
      _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0)),
                 negate_lanes(_mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3)), false, true, false, true));
  const __m128 terms_y =
      _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1)),
                 negate_lanes(_mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2)), false, false, true, true));
  const __m128 terms_z =
      _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2)),
                 negate_lanes(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), true, false, false, true));
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(terms_w, terms_x), terms_y), terms_z);
}

inline Quat to_quat(__m128 q) {
  Quat r;
  _mm_storeu_ps(&r.x, q);
  return r;
}

inline Vec3 to_vec3(__m128 q) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, q);
  return {lanes[0], lanes[1], lanes[2]};
}

}  // namespace quaternion_lanes

// a (x) b, each component summed left to right in the order written.
constexpr Quat quaternion_product(Quat a, Quat b) {
  if (!std::is_constant_evaluated()) {
    return quaternion_lanes::to_quat(
        quaternion_lanes::product(quaternion_lanes::load(a), quaternion_lanes::load(b)));
  }
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
  };
}

// v rotated by q. The pure vector carries w = 1 (not 0): in exact arithmetic
// the w term cancels, and the rounding of these exact steps is part of the
// simulation's contract.
constexpr Vec3 rotate_vector(Quat q, Vec3 v) {
  if (!std::is_constant_evaluated()) {
    using namespace quaternion_lanes;
    const __m128 lanes = load(q);
    const __m128 t = product(load_pure(v), negate_lanes(lanes, true, true, true, false));
    return to_vec3(product(lanes, t));
  }
  const Quat t = quaternion_product({v.x, v.y, v.z, 1.0f}, conjugate(q));
  const Quat r = quaternion_product(q, t);
  return {r.x, r.y, r.z};
}

// v rotated by the conjugate of q: a world offset brought into a body's frame.
constexpr Vec3 inverse_rotate_vector(Quat q, Vec3 v) {
  if (!std::is_constant_evaluated()) {
    using namespace quaternion_lanes;
    const __m128 lanes = load(q);
    const __m128 t = product(load_pure(v), lanes);
    return to_vec3(product(negate_lanes(lanes, true, true, true, false), t));
  }
  const Quat t = quaternion_product({v.x, v.y, v.z, 1.0f}, q);
  const Quat r = quaternion_product(conjugate(q), t);
  return {r.x, r.y, r.z};
}

constexpr Mat3 rotation_matrix(Quat q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Mat3 r;
  r.m[0][0] = 1.0f - (y * y + z * z) * 2.0f;
  r.m[0][1] = (x * y - z * w) * 2.0f;
  r.m[0][2] = (x * z + y * w) * 2.0f;
  r.m[1][0] = (x * y + z * w) * 2.0f;
  r.m[1][1] = 1.0f - (x * x + z * z) * 2.0f;
  r.m[1][2] = (y * z - x * w) * 2.0f;
  r.m[2][0] = (x * z - y * w) * 2.0f;
  r.m[2][1] = (y * z + x * w) * 2.0f;
  r.m[2][2] = 1.0f - (x * x + y * y) * 2.0f;
  return r;
}

// Inverse of m, or all zeros when m is zero or near singular: the largest
// absolute entry M (a NaN entry makes M a NaN) must give |det| > ((M * 1e-6) * M) * M.
// The determinant is expanded along the first column with the adjugate's
// cofactors; the inverse is the adjugate times one reciprocal of det.
Mat3 invert_3x3(const Mat3& m);

// Matrix times vector, each row as (m0*x + m1*y) + m2*z.
constexpr Vec3 operator*(const Mat3& a, Vec3 v) {
  return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z, a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
          a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

}  // namespace kolvark
