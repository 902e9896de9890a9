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

#include "physics/rigid_body.hpp"
#include "physics/vec_math.hpp"

namespace kolvark {

inline Mat3 operator+(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      r.m[j][k] = a.m[j][k] + b.m[j][k];
    }
  }
  return r;
}

inline Mat3 operator*(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      r.m[j][k] = a.m[j][0] * b.m[0][k] + a.m[j][1] * b.m[1][k] + a.m[j][2] * b.m[2][k];
    }
  }
  return r;
}

// Every entry divided by s (a true division, not a product with 1 / s).
inline Mat3 divided(const Mat3& a, float s) {
  Mat3 r;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      r.m[j][k] = a.m[j][k] / s;
    }
  }
  return r;
}

// The cross-product matrix [c]x: [c]x v = c x v.
inline Mat3 cross_matrix(Vec3 c) {
  Mat3 r;
  r.m[0][1] = -c.z;
  r.m[0][2] = c.y;
  r.m[1][0] = c.z;
  r.m[1][2] = -c.x;
  r.m[2][0] = -c.y;
  r.m[2][1] = c.x;
  return r;
}

// One body's share of a point's effective inverse-mass matrix (order above).
inline Mat3 body_response(float inverse_mass, float inverse_inertia, Vec3 r) {
  const float rr = length_squared(r);
  const float c[3] = {r.x, r.y, r.z};
  Mat3 t;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      if (j == k) {
        t.m[j][k] = inverse_mass + inverse_inertia * (rr - c[j] * c[k]);
      } else {
        t.m[j][k] = 0.0f + inverse_inertia * (0.0f - c[j] * c[k]);
      }
    }
  }
  return t;
}

// K of a point between two bodies with levers ra, rb: an impulse +P on A and
// -P on B changes the relative point velocity by K P. Static bodies add nothing.
inline Mat3 point_response(const RigidBody& a, Vec3 ra, const RigidBody& b, Vec3 rb) {
  Mat3 k;
  if (!a.is_static) {
    k = body_response(a.inverse_mass, a.inverse_inertia, ra);
  }
  if (!b.is_static) {
    k = k + body_response(b.inverse_mass, b.inverse_inertia, rb);
  }
  return k;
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
