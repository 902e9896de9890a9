// The contact and weld passes four rows at a time.
#include "physics/solver_quads.hpp"

#include "physics/solver.hpp"

namespace kolvark {

// Mirrors solve_contact and contact_target lane by lane.
void solve_contact_quad(std::span<SolverBody> bodies, ContactQuad& quad) {
  const QuadBodies& ids = quad.bodies;
  QuadVelocities a = gather(bodies, ids.a);
  QuadVelocities b = gather(bodies, ids.b);
  const Quad3 va = point_velocity(a, ids.a_static, quad.lever_a);
  const Quad3 vb = point_velocity(b, ids.b_static, quad.lever_b);
  const Quad3 u = quad.response * quad.impulse + (va - vb);

  const __m128 zero = _mm_setzero_ps();
  const Quad3 n = quad.normal;
  const __m128 approach = dot(n, u);
  const __m128 none = _mm_or_ps(_mm_or_ps(_mm_cmple_ps(approach, zero), _mm_cmple_ps(quad.normal_response, zero)),
                                _mm_cmple_ps(quad.depth, zero));
  // S stops all relative motion at the point; jn stops only the normal part.
  const Quad3 stop = quad.inverse_response * u;
  const __m128 jn = _mm_mul_ps(approach, quad.normal_factor);
  const __m128 sn = dot(n, stop);
  const Quad3 tangent = stop - n * sn;
  const __m128 tl = _mm_sqrt_ps(dot(tangent, tangent));
  const __m128 mu = quad.friction;
  const __m128 sticks = _mm_and_ps(_mm_cmpge_ps(sn, zero), _mm_cmpge_ps(_mm_mul_ps(mu, sn), tl));
  // Sliding: where the segment from jn n to S meets the cone |t| = mu * normal.
  const __m128 d = _mm_sub_ps(tl, _mm_mul_ps(_mm_sub_ps(sn, jn), mu));
  const __m128 s = _mm_div_ps(_mm_mul_ps(mu, jn), d);
  const Quad3 slide = n * _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), s), jn) + stop * s;
  const __m128 slide_none = _mm_or_ps(_mm_cmple_ps(d, zero), _mm_cmplt_ps(dot(n, slide), zero));
  const Quad3 target = zeroed(none, select(sticks, zeroed(slide_none, slide), stop));

  const Quad3 change = (target - quad.impulse) * _mm_set1_ps(SOLVER_RELAXATION);
  apply_impulse(a, ids.a_static, ids.a_inverse_mass, ids.a_inverse_inertia, negated(change), quad.lever_a);
  apply_impulse(b, ids.b_static, ids.b_inverse_mass, ids.b_inverse_inertia, change, quad.lever_b);
  quad.impulse = quad.impulse + change;
  scatter(bodies, ids.a, ids.a_static, a);
  scatter(bodies, ids.b, ids.b_static, b);
}

namespace {

// Scales v down to length limit where a positive limit is exceeded.
Quad3 capped(const Quad3& v, __m128 limit) {
  const __m128 squared = dot(v, v);
  const __m128 over = _mm_and_ps(_mm_cmpgt_ps(limit, _mm_setzero_ps()), _mm_cmpgt_ps(squared, _mm_mul_ps(limit, limit)));
  // Mostly no lane is over its limit: the square root and division are skipped.
  if (_mm_movemask_ps(over) == 0) {
    return v;
  }
  return select(over, v, v * _mm_div_ps(limit, _mm_sqrt_ps(squared)));
}

}  // namespace

// Mirrors solve_weld lane by lane.
void solve_weld_quad(std::span<SolverBody> bodies, WeldQuad& quad) {
  const QuadBodies& ids = quad.bodies;
  QuadVelocities a = gather(bodies, ids.a);
  QuadVelocities b = gather(bodies, ids.b);
  const __m128 sigma = quad.angular_mass;
  const __m128 inverse_sigma = quad.inverse_angular_mass;
  const Quad3 p = quad.linear_impulse;
  const Quad3 l = quad.angular_impulse;

  const Quad3 angular_velocity_error =
      ((a.angular - b.angular) + (l * sigma) * quad.angular_softness) + quad.angular_bias;
  const Quad3 soft_linear = (quad.point_matrix * p) * quad.linear_softness;
  const Quad3 linear_velocity_error =
      ((point_velocity(a, ids.a_static, quad.point_lever_a) - point_velocity(b, ids.b_static, quad.point_lever_b)) +
       soft_linear) +
      quad.linear_bias;

  const Quad3 estimate = quad.inverse_block_matrix * (negated(linear_velocity_error) -
                                                      (quad.coupling * angular_velocity_error) * inverse_sigma);
  const Quad3 angular_step = ((negated(angular_velocity_error) - quad.coupling * estimate) * inverse_sigma) *
                             _mm_set1_ps(SOLVER_RELAXATION);
  const Quad3 new_angular = capped(l + angular_step, quad.angular_limit);
  const Quad3 angular_change = new_angular - l;
  apply_angular_impulse(a, ids.a_static, ids.a_inverse_inertia, angular_change);
  apply_angular_impulse(b, ids.b_static, ids.b_inverse_inertia, negated(angular_change));
  quad.angular_impulse = new_angular;

  const Quad3 linear_error_now =
      ((point_velocity(a, ids.a_static, quad.point_lever_a) - point_velocity(b, ids.b_static, quad.point_lever_b)) +
       soft_linear) +
      quad.linear_bias;
  const Quad3 linear_step = negated(quad.inverse_point_matrix * linear_error_now) * _mm_set1_ps(SOLVER_RELAXATION);
  const Quad3 new_linear = capped(p + linear_step, quad.linear_limit);
  const Quad3 linear_change = new_linear - p;
  apply_impulse(a, ids.a_static, ids.a_inverse_mass, ids.a_inverse_inertia, linear_change, quad.point_lever_a);
  apply_impulse(b, ids.b_static, ids.b_inverse_mass, ids.b_inverse_inertia, negated(linear_change),
                quad.point_lever_b);
  quad.linear_impulse = new_linear;
  scatter(bodies, ids.a, ids.a_static, a);
  scatter(bodies, ids.b, ids.b_static, b);
}

}  // namespace kolvark
