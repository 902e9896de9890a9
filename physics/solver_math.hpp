// Small matrix and impulse helpers shared by the contact and joint solvers.
//
// Where a formula leaves its order of evaluation open, the order is fixed
// here once, so that contacts and all joint kinds round alike:
//   - an effective-mass matrix is the sum of one term per body,
//     K = T_A + T_B with T(m, i, r) = m I + i (|r|^2 I - r r^T), each entry
//     evaluated as (diagonal: m + i * (|r|^2 - r_j r_j); off-diagonal:
//     0 + i * (0 - r_j r_k)); a static body contributes no term;
//   - a matrix product sums each entry over k = 0, 1, 2 left to right;
//   - a scalar effective mass along d is ((mA + mB) + iA |ra x d|^2) + iB |rb x d|^2.
#pragma once

#include <cmath>

#include "physics/lanes.hpp"
#include "physics/rigid_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

inline Mat3 operator+(const Mat3& a, const Mat3& b) { return to_mat3(mat_rows(a) + mat_rows(b)); }

inline Mat3 operator*(const Mat3& a, const Mat3& b) { return to_mat3(mat_rows(a) * mat_rows(b)); }

// Every entry divided by s (a true division, not a product with 1 / s).
inline Mat3 divided(const Mat3& a, float s) { return to_mat3(divided(mat_rows(a), s)); }

// The cross-product matrix [c]x: [c]x v = c x v.
inline MatRows cross_matrix_rows(Vec3 c) {
  return {{_mm_setr_ps(0.0f, -c.z, c.y, 0.0f), _mm_setr_ps(c.z, 0.0f, -c.x, 0.0f),
           _mm_setr_ps(-c.y, c.x, 0.0f, 0.0f)}};
}
inline Mat3 cross_matrix(Vec3 c) { return to_mat3(cross_matrix_rows(c)); }

// One body's share of a point's effective inverse-mass matrix (order above):
// row j is base + i (d - r_j r), where base holds m and d holds |r|^2 in
// lane j and zeros elsewhere, so that an off-diagonal entry is
// 0 + i (0 - r_j r_k).
inline MatRows body_response_rows(float inverse_mass, float inverse_inertia, Vec3 r) {
  const float rr = length_squared(r);
  const __m128 lever = _mm_setr_ps(r.x, r.y, r.z, 0.0f);
  const __m128 inertia = _mm_set1_ps(inverse_inertia);
  const __m128 mass = _mm_set1_ps(inverse_mass);
  const __m128 squared = _mm_set1_ps(rr);
  const __m128 broadcast[3] = {permuted<_MM_SHUFFLE(0, 0, 0, 0)>(lever), permuted<_MM_SHUFFLE(1, 1, 1, 1)>(lever),
                               permuted<_MM_SHUFFLE(2, 2, 2, 2)>(lever)};
  MatRows t;
  for (int j = 0; j < 3; ++j) {
    // All ones in lane j: m and |r|^2 there, +0 in the other lanes.
    const __m128 lane_j = _mm_castsi128_ps(_mm_setr_epi32(j == 0 ? -1 : 0, j == 1 ? -1 : 0, j == 2 ? -1 : 0, 0));
    const __m128 products = _mm_mul_ps(broadcast[j], lever);
    t.row[j] = _mm_add_ps(_mm_and_ps(mass, lane_j),
                          _mm_mul_ps(inertia, _mm_sub_ps(_mm_and_ps(squared, lane_j), products)));
  }
  return t;
}

// K of a point between two bodies with levers ra, rb: an impulse +P on A and
// -P on B changes the relative point velocity by K P. Static bodies add nothing.
inline MatRows point_response_rows(const RigidBody& a, Vec3 ra, const RigidBody& b, Vec3 rb) {
  MatRows k{{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}};
  if (!a.is_static) {
    k = body_response_rows(a.inverse_mass, a.inverse_inertia, ra);
  }
  if (!b.is_static) {
    k = k + body_response_rows(b.inverse_mass, b.inverse_inertia, rb);
  }
  return k;
}
inline Mat3 point_response(const RigidBody& a, Vec3 ra, const RigidBody& b, Vec3 rb) {
  return to_mat3(point_response_rows(a, ra, b, rb));
}

// Effective inverse mass along the unit direction d (order above).
inline float directional_response(const RigidBody& a, Vec3 ra, const RigidBody& b, Vec3 rb, Vec3 d) {
  const float ia = a.is_static ? 0.0f : a.inverse_inertia;
  const float ib = b.is_static ? 0.0f : b.inverse_inertia;
  return ((effective_inverse_mass(a) + effective_inverse_mass(b)) + ia * length_squared(cross(ra, d))) +
         ib * length_squared(cross(rb, d));
}

inline float effective_inverse_inertia(const RigidBody& body) {
  return body.is_static ? 0.0f : body.inverse_inertia;
}

// Velocity of the body's material point at lever r; zero for a static body.
// Body is a RigidBody or a SolverBody.
template <typename Body>
inline Vec3 point_velocity(const Body& body, Vec3 r) {
  if (body.is_static) {
    return {};
  }
  return body.linear_velocity + cross(body.angular_velocity, r);
}

// v += P m^-1, w += (r x P) I^-1; a static body never changes.
template <typename Body>
inline void apply_impulse(Body& body, Vec3 impulse, Vec3 lever) {
  if (body.is_static) {
    return;
  }
  body.linear_velocity += impulse * body.inverse_mass;
  body.angular_velocity += cross(lever, impulse) * body.inverse_inertia;
}

// w += L I^-1; a static body never changes.
template <typename Body>
inline void apply_angular_impulse(Body& body, Vec3 impulse) {
  if (body.is_static) {
    return;
  }
  body.angular_velocity += impulse * body.inverse_inertia;
}

}  // namespace kolvark
