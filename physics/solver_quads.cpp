// The contact and weld passes four rows at a time, and the quads' making.
#include "physics/solver_quads.hpp"

#include "physics/solver.hpp"

namespace kolvark {
namespace {

// Mirrors solve_contact and contact_target lane by lane. The N quads share
// no dynamic body; each statement runs for all of them in turn, so that the
// processor overlaps their chains of dependent operations.
template <int N, bool Masked>
void solve_contact_quads(std::span<SolverBody> bodies, ContactQuad* const (&quads)[N]) {
  QuadVelocities a[N];
  QuadVelocities b[N];
  Quad3 u[N];
  for (int i = 0; i < N; ++i) {
    const ContactQuad& quad = *quads[i];
    a[i] = gather(bodies, quad.bodies.a);
    b[i] = gather(bodies, quad.bodies.b);
  }
  for (int i = 0; i < N; ++i) {
    const ContactQuad& quad = *quads[i];
    const Quad3 va = point_velocity<Masked>(a[i], quad.bodies.a_static, quad.lever_a);
    const Quad3 vb = point_velocity<Masked>(b[i], quad.bodies.b_static, quad.lever_b);
    u[i] = quad.response * quad.impulse + (va - vb);
  }
  const __m128 zero = _mm_setzero_ps();
  __m128 approach[N];
  __m128 none[N];
  Quad3 stop[N];
  __m128 jn[N];
  __m128 sn[N];
  __m128 tl[N];
  __m128 sticks[N];
  for (int i = 0; i < N; ++i) {
    const ContactQuad& quad = *quads[i];
    approach[i] = dot(quad.normal, u[i]);
    none[i] = _mm_or_ps(_mm_or_ps(_mm_cmple_ps(approach[i], zero), _mm_cmple_ps(quad.normal_response, zero)),
                        _mm_cmple_ps(quad.depth, zero));
    // S stops all relative motion at the point; jn stops only the normal part.
    stop[i] = quad.inverse_response * u[i];
    jn[i] = _mm_mul_ps(approach[i], quad.normal_factor);
  }
  for (int i = 0; i < N; ++i) {
    sn[i] = dot(quads[i]->normal, stop[i]);
  }
  for (int i = 0; i < N; ++i) {
    const Quad3 tangent = stop[i] - quads[i]->normal * sn[i];
    tl[i] = _mm_sqrt_ps(dot(tangent, tangent));
  }
  for (int i = 0; i < N; ++i) {
    sticks[i] = _mm_and_ps(_mm_cmpge_ps(sn[i], zero), _mm_cmpge_ps(_mm_mul_ps(quads[i]->friction, sn[i]), tl[i]));
  }
  Quad3 target[N];
  for (int i = 0; i < N; ++i) {
    target[i] = stop[i];
  }
  // Sliding: where the segment from jn n to S meets the cone |t| = mu * normal.
  // Skipped, with its division, when every lane of every quad sticks or has
  // no target.
  __m128 slides = zero;
  for (int i = 0; i < N; ++i) {
    slides = _mm_or_ps(slides, _mm_andnot_ps(_mm_or_ps(none[i], sticks[i]), _mm_cmpeq_ps(zero, zero)));
  }
  if (_mm_movemask_ps(slides) != 0) {
    for (int i = 0; i < N; ++i) {
      const ContactQuad& quad = *quads[i];
      const __m128 mu = quad.friction;
      const __m128 d = _mm_sub_ps(tl[i], _mm_mul_ps(_mm_sub_ps(sn[i], jn[i]), mu));
      const __m128 s = _mm_div_ps(_mm_mul_ps(mu, jn[i]), d);
      const Quad3 slide = quad.normal * _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), s), jn[i]) + stop[i] * s;
      const __m128 slide_none = _mm_or_ps(_mm_cmple_ps(d, zero), _mm_cmplt_ps(dot(quad.normal, slide), zero));
      target[i] = select(sticks[i], zeroed(slide_none, slide), stop[i]);
    }
  }
  for (int i = 0; i < N; ++i) {
    ContactQuad& quad = *quads[i];
    const QuadBodies& ids = quad.bodies;
    const Quad3 change = (zeroed(none[i], target[i]) - quad.impulse) * _mm_set1_ps(SOLVER_RELAXATION);
    apply_impulse<Masked>(a[i], ids.a_static, ids.a_inverse_mass, ids.a_inverse_inertia, negated(change),
                          quad.lever_a);
    apply_impulse<Masked>(b[i], ids.b_static, ids.b_inverse_mass, ids.b_inverse_inertia, change, quad.lever_b);
    quad.impulse = quad.impulse + change;
  }
  for (int i = 0; i < N; ++i) {
    const QuadBodies& ids = quads[i]->bodies;
    scatter(bodies, ids.a, ids.a_static, a[i]);
    scatter(bodies, ids.b, ids.b_static, b[i]);
  }
}

// Scales each v down to length limit where a positive limit is exceeded.
// Mostly no lane is over its limit: the square roots and divisions are
// skipped then.
template <int N>
inline void capped(Quad3 (&v)[N], WeldQuad* const (&quads)[N], __m128 WeldQuad::*limit_field) {
  __m128 squared[N];
  __m128 over[N];
  __m128 any = _mm_setzero_ps();
  for (int i = 0; i < N; ++i) {
    const __m128 limit = quads[i]->*limit_field;
    squared[i] = dot(v[i], v[i]);
    over[i] =
        _mm_and_ps(_mm_cmpgt_ps(limit, _mm_setzero_ps()), _mm_cmpgt_ps(squared[i], _mm_mul_ps(limit, limit)));
    any = _mm_or_ps(any, over[i]);
  }
  if (_mm_movemask_ps(any) == 0) {
    return;
  }
  for (int i = 0; i < N; ++i) {
    const __m128 limit = quads[i]->*limit_field;
    v[i] = select(over[i], v[i], v[i] * _mm_div_ps(limit, _mm_sqrt_ps(squared[i])));
  }
}

// Mirrors solve_weld lane by lane, N quads that share no dynamic body side
// by side (see solve_contact_quads).
template <int N, bool Masked>
void solve_weld_quads(std::span<SolverBody> bodies, WeldQuad* const (&quads)[N]) {
  QuadVelocities a[N];
  QuadVelocities b[N];
  for (int i = 0; i < N; ++i) {
    a[i] = gather(bodies, quads[i]->bodies.a);
    b[i] = gather(bodies, quads[i]->bodies.b);
  }
  Quad3 angular_velocity_error[N];
  Quad3 soft_linear[N];
  Quad3 linear_velocity_error[N];
  for (int i = 0; i < N; ++i) {
    const WeldQuad& quad = *quads[i];
    const QuadBodies& ids = quad.bodies;
    angular_velocity_error[i] =
        ((a[i].angular - b[i].angular) + (quad.angular_impulse * quad.angular_mass) * quad.angular_softness) +
        quad.angular_bias;
    soft_linear[i] = (quad.point_matrix * quad.linear_impulse) * quad.linear_softness;
    linear_velocity_error[i] = ((point_velocity<Masked>(a[i], ids.a_static, quad.point_lever_a) -
                                 point_velocity<Masked>(b[i], ids.b_static, quad.point_lever_b)) +
                                soft_linear[i]) +
                               quad.linear_bias;
  }
  Quad3 estimate[N];
  for (int i = 0; i < N; ++i) {
    const WeldQuad& quad = *quads[i];
    estimate[i] =
        quad.inverse_block_matrix * (negated(linear_velocity_error[i]) -
                                     (quad.coupling * angular_velocity_error[i]) * quad.inverse_angular_mass);
  }
  Quad3 new_angular[N];
  for (int i = 0; i < N; ++i) {
    const WeldQuad& quad = *quads[i];
    const Quad3 angular_step =
        ((negated(angular_velocity_error[i]) - quad.coupling * estimate[i]) * quad.inverse_angular_mass) *
        _mm_set1_ps(SOLVER_RELAXATION);
    new_angular[i] = quad.angular_impulse + angular_step;
  }
  capped(new_angular, quads, &WeldQuad::angular_limit);
  for (int i = 0; i < N; ++i) {
    WeldQuad& quad = *quads[i];
    const QuadBodies& ids = quad.bodies;
    const Quad3 angular_change = new_angular[i] - quad.angular_impulse;
    apply_angular_impulse<Masked>(a[i], ids.a_static, ids.a_inverse_inertia, angular_change);
    apply_angular_impulse<Masked>(b[i], ids.b_static, ids.b_inverse_inertia, negated(angular_change));
    quad.angular_impulse = new_angular[i];
  }
  Quad3 new_linear[N];
  for (int i = 0; i < N; ++i) {
    const WeldQuad& quad = *quads[i];
    const QuadBodies& ids = quad.bodies;
    const Quad3 linear_error_now = ((point_velocity<Masked>(a[i], ids.a_static, quad.point_lever_a) -
                                     point_velocity<Masked>(b[i], ids.b_static, quad.point_lever_b)) +
                                    soft_linear[i]) +
                                   quad.linear_bias;
    const Quad3 linear_step =
        negated(quad.inverse_point_matrix * linear_error_now) * _mm_set1_ps(SOLVER_RELAXATION);
    new_linear[i] = quad.linear_impulse + linear_step;
  }
  capped(new_linear, quads, &WeldQuad::linear_limit);
  for (int i = 0; i < N; ++i) {
    WeldQuad& quad = *quads[i];
    const QuadBodies& ids = quad.bodies;
    const Quad3 linear_change = new_linear[i] - quad.linear_impulse;
    apply_impulse<Masked>(a[i], ids.a_static, ids.a_inverse_mass, ids.a_inverse_inertia, linear_change,
                          quad.point_lever_a);
    apply_impulse<Masked>(b[i], ids.b_static, ids.b_inverse_mass, ids.b_inverse_inertia, negated(linear_change),
                          quad.point_lever_b);
    quad.linear_impulse = new_linear[i];
  }
  for (int i = 0; i < N; ++i) {
    const QuadBodies& ids = quads[i]->bodies;
    scatter(bodies, ids.a, ids.a_static, a[i]);
    scatter(bodies, ids.b, ids.b_static, b[i]);
  }
}

QuadBodies quad_bodies(std::span<const SolverBody> bodies, const std::uint32_t (&a)[QUAD_ROWS],
                       const std::uint32_t (&b)[QUAD_ROWS]) {
  QuadBodies q;
  float a_static[QUAD_ROWS];
  float b_static[QUAD_ROWS];
  float a_inverse_mass[QUAD_ROWS];
  float a_inverse_inertia[QUAD_ROWS];
  float b_inverse_mass[QUAD_ROWS];
  float b_inverse_inertia[QUAD_ROWS];
  for (int k = 0; k < QUAD_ROWS; ++k) {
    q.a[k] = a[k];
    q.b[k] = b[k];
    a_static[k] = bodies[a[k]].is_static ? -1.0f : 0.0f;
    b_static[k] = bodies[b[k]].is_static ? -1.0f : 0.0f;
    a_inverse_mass[k] = bodies[a[k]].inverse_mass;
    a_inverse_inertia[k] = bodies[a[k]].inverse_inertia;
    b_inverse_mass[k] = bodies[b[k]].inverse_mass;
    b_inverse_inertia[k] = bodies[b[k]].inverse_inertia;
  }
  // A lane mask is all ones where the sign set above is: compare below zero.
  q.a_static = _mm_cmplt_ps(quad_of(a_static), _mm_setzero_ps());
  q.b_static = _mm_cmplt_ps(quad_of(b_static), _mm_setzero_ps());
  q.a_inverse_mass = quad_of(a_inverse_mass);
  q.a_inverse_inertia = quad_of(a_inverse_inertia);
  q.b_inverse_mass = quad_of(b_inverse_mass);
  q.b_inverse_inertia = quad_of(b_inverse_inertia);
  q.any_static = _mm_movemask_ps(_mm_or_ps(q.a_static, q.b_static)) != 0;
  return q;
}

}  // namespace

ContactQuad contact_quad(std::span<const SolverBody> bodies, const std::vector<ContactRow>& rows,
                         const std::uint32_t (&index)[QUAD_ROWS]) {
  const ContactRow* r[QUAD_ROWS] = {&rows[index[0]], &rows[index[1]], &rows[index[2]], &rows[index[3]]};
  ContactQuad q;
  const auto vectors = [&](Lanes ContactRow::*field) {
    const Lanes v[QUAD_ROWS] = {r[0]->*field, r[1]->*field, r[2]->*field, r[3]->*field};
    return quad3(v);
  };
  const auto matrix = [&](MatLanes ContactRow::*field) {
    const MatLanes m[QUAD_ROWS] = {r[0]->*field, r[1]->*field, r[2]->*field, r[3]->*field};
    return quad_mat(m);
  };
  const auto scalars = [&](float ContactRow::*field) {
    return _mm_set_ps(r[3]->*field, r[2]->*field, r[1]->*field, r[0]->*field);
  };
  q.response = matrix(&ContactRow::response);
  q.inverse_response = matrix(&ContactRow::inverse_response);
  q.normal = vectors(&ContactRow::normal);
  q.lever_a = vectors(&ContactRow::lever_a);
  q.lever_b = vectors(&ContactRow::lever_b);
  q.impulse = vectors(&ContactRow::impulse);
  q.friction = scalars(&ContactRow::friction);
  q.depth = scalars(&ContactRow::depth);
  q.normal_response = scalars(&ContactRow::normal_response);
  q.normal_factor = scalars(&ContactRow::normal_factor);
  const std::uint32_t a[QUAD_ROWS] = {r[0]->body_a, r[1]->body_a, r[2]->body_a, r[3]->body_a};
  const std::uint32_t b[QUAD_ROWS] = {r[0]->body_b, r[1]->body_b, r[2]->body_b, r[3]->body_b};
  q.bodies = quad_bodies(bodies, a, b);
  for (int k = 0; k < QUAD_ROWS; ++k) {
    q.row[k] = index[k];
  }
  return q;
}

WeldQuad weld_quad(std::span<const SolverBody> bodies, const std::vector<WeldRow>& rows,
                   const std::uint32_t (&index)[QUAD_ROWS]) {
  const WeldRow* r[QUAD_ROWS] = {&rows[index[0]], &rows[index[1]], &rows[index[2]], &rows[index[3]]};
  WeldQuad q;
  const auto vectors = [&](Lanes WeldRow::*field) {
    const Lanes v[QUAD_ROWS] = {r[0]->*field, r[1]->*field, r[2]->*field, r[3]->*field};
    return quad3(v);
  };
  const auto matrix = [&](MatLanes WeldRow::*field) {
    const MatLanes m[QUAD_ROWS] = {r[0]->*field, r[1]->*field, r[2]->*field, r[3]->*field};
    return quad_mat(m);
  };
  const auto scalars = [&](float WeldRow::*field) {
    return _mm_set_ps(r[3]->*field, r[2]->*field, r[1]->*field, r[0]->*field);
  };
  q.point_matrix = matrix(&WeldRow::point_matrix);
  q.inverse_point_matrix = matrix(&WeldRow::inverse_point_matrix);
  q.coupling = matrix(&WeldRow::coupling);
  q.inverse_block_matrix = matrix(&WeldRow::inverse_block_matrix);
  q.point_lever_a = vectors(&WeldRow::point_lever_a);
  q.point_lever_b = vectors(&WeldRow::point_lever_b);
  q.angular_bias = vectors(&WeldRow::angular_bias);
  q.linear_bias = vectors(&WeldRow::linear_bias);
  q.linear_impulse = vectors(&WeldRow::linear_impulse);
  q.angular_impulse = vectors(&WeldRow::angular_impulse);
  q.angular_mass = scalars(&WeldRow::angular_mass);
  q.inverse_angular_mass = scalars(&WeldRow::inverse_angular_mass);
  q.angular_softness = scalars(&WeldRow::angular_softness);
  q.linear_softness = scalars(&WeldRow::linear_softness);
  q.angular_limit = scalars(&WeldRow::angular_limit);
  q.linear_limit = scalars(&WeldRow::linear_limit);
  const std::uint32_t a[QUAD_ROWS] = {r[0]->body_a, r[1]->body_a, r[2]->body_a, r[3]->body_a};
  const std::uint32_t b[QUAD_ROWS] = {r[0]->body_b, r[1]->body_b, r[2]->body_b, r[3]->body_b};
  q.bodies = quad_bodies(bodies, a, b);
  for (int k = 0; k < QUAD_ROWS; ++k) {
    q.row[k] = index[k];
  }
  return q;
}

void solve_contact_quad(std::span<SolverBody> bodies, ContactQuad& quad) {
  ContactQuad* const quads[1] = {&quad};
  if (quad.bodies.any_static) {
    solve_contact_quads<1, true>(bodies, quads);
  } else {
    solve_contact_quads<1, false>(bodies, quads);
  }
}

void solve_contact_quad_pair(std::span<SolverBody> bodies, ContactQuad& first, ContactQuad& second) {
  ContactQuad* const quads[2] = {&first, &second};
  if (first.bodies.any_static || second.bodies.any_static) {
    solve_contact_quads<2, true>(bodies, quads);
  } else {
    solve_contact_quads<2, false>(bodies, quads);
  }
}

void solve_weld_quad(std::span<SolverBody> bodies, WeldQuad& quad) {
  WeldQuad* const quads[1] = {&quad};
  if (quad.bodies.any_static) {
    solve_weld_quads<1, true>(bodies, quads);
  } else {
    solve_weld_quads<1, false>(bodies, quads);
  }
}

void solve_weld_quad_pair(std::span<SolverBody> bodies, WeldQuad& first, WeldQuad& second) {
  WeldQuad* const quads[2] = {&first, &second};
  if (first.bodies.any_static || second.bodies.any_static) {
    solve_weld_quads<2, true>(bodies, quads);
  } else {
    solve_weld_quads<2, false>(bodies, quads);
  }
}

}  // namespace kolvark
