// The contact and weld kernels of solver_quads.hpp, written once for any
// width of lanes (one solver row per lane).
//
// Everything here is a template over the lane type R, which each including
// file defines in its own unnamed namespace: the instantiations stay local to
// that file, so a file compiled for wider registers can instantiate these
// kernels for them without its code reaching the others.
//
// R must offer, lane by lane (Rows4, at the end, does for four lanes):
// + - * / as the single IEEE operations (first operand first), sqrt(R), the
// ordered compares less(a, b), less_equal(a, b), greater(a, b),
// greater_equal(a, b) giving all-ones masks, & | on masks, and_not(mask, v)
// (v where mask is clear), flip_sign(v), R::all(float), R::zero(),
// R::all_ones(), and any_lane(mask). A source S (one quad, or two quads side
// by side) offers S::Lanes = R, load(source, field) with field a function
// from the quad to one of its four-lane registers, store(source, field,
// value), gather(bodies, source, side), scatter(bodies, source, side,
// is_static, velocities), side being &QuadBodies::a or &QuadBodies::b, and
// sides(source), where its static bodies are (QuadSides).
#pragma once

#include <span>

#include "physics/solver.hpp"
#include "physics/solver_body.hpp"
#include "physics/solver_quads.hpp"

namespace kolvark {
namespace row_kernels {

// One vector per lane, in component registers.
template <class R>
struct RowVec {
  R x;
  R y;
  R z;
};

// One 3x3 matrix per lane: entry (j, k) at m[3 * j + k].
template <class R>
struct RowMat {
  R m[9];
};

// The velocities of one side's bodies.
template <class R>
struct RowVelocities {
  RowVec<R> linear;
  RowVec<R> angular;
};

template <class R>
inline RowVec<R> operator+(const RowVec<R>& a, const RowVec<R>& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class R>
inline RowVec<R> operator-(const RowVec<R>& a, const RowVec<R>& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class R>
inline RowVec<R> operator*(const RowVec<R>& a, R s) {
  return {a.x * s, a.y * s, a.z * s};
}
// The exact negation (sign bits flipped), not 0 - v.
template <class R>
inline RowVec<R> negated(const RowVec<R>& a) {
  return {flip_sign(a.x), flip_sign(a.y), flip_sign(a.z)};
}
template <class R>
inline RowVec<R> cross(const RowVec<R>& a, const RowVec<R>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// (ax*bx + ay*by) + az*bz
template <class R>
inline R dot(const RowVec<R>& a, const RowVec<R>& b) {
  return (a.x * b.x + a.y * b.y) + a.z * b.z;
}
// Each entry (m0*x + m1*y) + m2*z, like the one-row product.
template <class R>
inline RowVec<R> operator*(const RowMat<R>& m, const RowVec<R>& v) {
  const auto row = [&](int j) { return (m.m[3 * j] * v.x + m.m[3 * j + 1] * v.y) + m.m[3 * j + 2] * v.z; };
  return {row(0), row(1), row(2)};
}

// Where mask is all ones: b, else a.
template <class R>
inline R select(R mask, R a, R b) {
  return (mask & b) | and_not(mask, a);
}
template <class R>
inline RowVec<R> select(R mask, const RowVec<R>& a, const RowVec<R>& b) {
  return {select(mask, a.x, b.x), select(mask, a.y, b.y), select(mask, a.z, b.z)};
}
// Where mask is all ones: +0, else v.
template <class R>
inline RowVec<R> zeroed(R mask, const RowVec<R>& v) {
  return {and_not(mask, v.x), and_not(mask, v.y), and_not(mask, v.z)};
}

// A quad's three-float vector or matrix field in the source's lanes.
template <class S, class Quad>
inline RowVec<typename S::Lanes> load_vec(const S& source, Quad3 Quad::*field) {
  return {load(source, [field](const Quad& q) -> const __m128& { return (q.*field).x; }),
          load(source, [field](const Quad& q) -> const __m128& { return (q.*field).y; }),
          load(source, [field](const Quad& q) -> const __m128& { return (q.*field).z; })};
}
template <class S, class Quad>
inline void store_vec(const S& source, Quad3 Quad::*field, const RowVec<typename S::Lanes>& v) {
  const auto x = [field](Quad& q) -> __m128& { return (q.*field).x; };
  const auto y = [field](Quad& q) -> __m128& { return (q.*field).y; };
  const auto z = [field](Quad& q) -> __m128& { return (q.*field).z; };
  store(source, x, v.x);
  store(source, y, v.y);
  store(source, z, v.z);
}
template <class S, class Quad>
inline RowMat<typename S::Lanes> load_mat(const S& source, QuadMat Quad::*field) {
  RowMat<typename S::Lanes> r;
  for (int k = 0; k < 9; ++k) {
    r.m[k] = load(source, [field, k](const Quad& q) -> const __m128& { return (q.*field).m[k]; });
  }
  return r;
}
template <class S, class Quad>
inline typename S::Lanes load_lanes(const S& source, __m128 Quad::*field) {
  return load(source, [field](const Quad& q) -> const __m128& { return q.*field; });
}
template <class S>
inline typename S::Lanes load_bodies(const S& source, __m128 QuadBodies::*field) {
  return load(source, [field](const auto& q) -> const __m128& { return q.bodies.*field; });
}

// The mass data of the two sides and their static lanes, read from the
// source where they are used (a register kept over the whole kernel would
// only be spilled).
template <class S>
struct RowBodies {
  using R = typename S::Lanes;
  const S& source;
  R a_static() const { return load_bodies(source, &QuadBodies::a_static); }
  R b_static() const { return load_bodies(source, &QuadBodies::b_static); }
  R a_inverse_mass() const { return load_bodies(source, &QuadBodies::a_inverse_mass); }
  R a_inverse_inertia() const { return load_bodies(source, &QuadBodies::a_inverse_inertia); }
  R b_inverse_mass() const { return load_bodies(source, &QuadBodies::b_inverse_mass); }
  R b_inverse_inertia() const { return load_bodies(source, &QuadBodies::b_inverse_inertia); }
};

// The helpers below take Masked false for rows without a static lane, which
// then need no lane selects.

// v + w x r, or +0 in a static lane.
template <bool Masked, class R>
inline RowVec<R> point_velocity(const RowVelocities<R>& body, R is_static, const RowVec<R>& r) {
  const RowVec<R> v = body.linear + cross(body.angular, r);
  if constexpr (Masked) {
    return zeroed(is_static, v);
  } else {
    return v;
  }
}

// v += P m^-1, w += (r x P) I^-1. A static lane's velocities change here
// too, but nothing reads them again: the point velocities zero static lanes
// and write_back skips them, so no lane select is needed.
template <class R>
inline void apply_impulse(RowVelocities<R>& body, R inverse_mass, R inverse_inertia, const RowVec<R>& impulse,
                          const RowVec<R>& lever) {
  body.linear = body.linear + impulse * inverse_mass;
  body.angular = body.angular + cross(lever, impulse) * inverse_inertia;
}

// The same with the impulse negated: v - P m^-1, w + (P x r) I^-1, the same
// bits as v + (-P) m^-1 and w + (r x -P) I^-1 (a product or difference with a
// negated operand is the negated one, and x - y is x + -y).
template <class R>
inline void apply_negated_impulse(RowVelocities<R>& body, R inverse_mass, R inverse_inertia,
                                  const RowVec<R>& impulse, const RowVec<R>& lever) {
  body.linear = body.linear - impulse * inverse_mass;
  body.angular = body.angular + cross(impulse, lever) * inverse_inertia;
}

// w += L I^-1 (static lanes as in apply_impulse).
template <class R>
inline void apply_angular_impulse(RowVelocities<R>& body, R inverse_inertia, const RowVec<R>& impulse) {
  body.angular = body.angular + impulse * inverse_inertia;
}

// w -= L I^-1, the same bits as w += (-L) I^-1.
template <class R>
inline void apply_negated_angular_impulse(RowVelocities<R>& body, R inverse_inertia, const RowVec<R>& impulse) {
  body.angular = body.angular - impulse * inverse_inertia;
}

// Writes back the velocities of both sides' bodies, except in static lanes.
// Without static lanes the lane tests fold away; with every A static only B
// is written.
template <QuadSides K, class S, class R>
inline void write_back(std::span<SolverBody> bodies, const S& source, const RowVelocities<R>& a,
                       const RowVelocities<R>& b) {
  constexpr bool masked = K == QuadSides::Mixed;
  const RowBodies<S> ids{source};
  if constexpr (K != QuadSides::StaticA) {
    scatter(bodies, source, &QuadBodies::a, masked ? ids.a_static() : R::zero(), a);
  }
  scatter(bodies, source, &QuadBodies::b, masked ? ids.b_static() : R::zero(), b);
}

// Mirrors solve_contact and contact_target lane by lane. The N sources share
// no dynamic body; each statement runs for all of them in turn, so that the
// processor overlaps their chains of dependent operations. Where every A is
// static (K StaticA), A's point velocity is +0 in every lane, as the lane
// selects would make it, and A's bodies are neither read nor written.
template <int N, QuadSides K, class S>
void solve_contact_rows(std::span<SolverBody> bodies, const S (&sources)[N]) {
  using R = typename S::Lanes;
  constexpr bool masked = K == QuadSides::Mixed;
  constexpr bool a_moves = K != QuadSides::StaticA;
  RowVelocities<R> a[N];
  RowVelocities<R> b[N];
  RowVec<R> u[N];
  for (int i = 0; i < N; ++i) {
    if constexpr (a_moves) {
      a[i] = gather(bodies, sources[i], &QuadBodies::a);
    }
    b[i] = gather(bodies, sources[i], &QuadBodies::b);
  }
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowBodies<S> ids{q};
    RowVec<R> va{R::zero(), R::zero(), R::zero()};
    if constexpr (a_moves) {
      va = point_velocity<masked>(a[i], ids.a_static(), load_vec(q, &ContactQuad::lever_a));
    }
    const RowVec<R> vb = point_velocity<masked>(b[i], ids.b_static(), load_vec(q, &ContactQuad::lever_b));
    u[i] = load_mat(q, &ContactQuad::response) * load_vec(q, &ContactQuad::impulse) + (va - vb);
  }
  const R zero = R::zero();
  R none[N];
  RowVec<R> stop[N];
  R jn[N];
  R sn[N];
  R tl[N];
  R sticks[N];
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const R approach = dot(load_vec(q, &ContactQuad::normal), u[i]);
    none[i] = (less_equal(approach, zero) | less_equal(load_lanes(q, &ContactQuad::normal_response), zero)) |
              less_equal(load_lanes(q, &ContactQuad::depth), zero);
    // S stops all relative motion at the point; jn stops only the normal part.
    stop[i] = load_mat(q, &ContactQuad::inverse_response) * u[i];
    jn[i] = approach * load_lanes(q, &ContactQuad::normal_factor);
  }
  for (int i = 0; i < N; ++i) {
    sn[i] = dot(load_vec(sources[i], &ContactQuad::normal), stop[i]);
  }
  for (int i = 0; i < N; ++i) {
    const RowVec<R> tangent = stop[i] - load_vec(sources[i], &ContactQuad::normal) * sn[i];
    tl[i] = sqrt(dot(tangent, tangent));
  }
  for (int i = 0; i < N; ++i) {
    sticks[i] = greater_equal(sn[i], zero) &
                greater_equal(load_lanes(sources[i], &ContactQuad::friction) * sn[i], tl[i]);
  }
  RowVec<R> target[N];
  for (int i = 0; i < N; ++i) {
    target[i] = stop[i];
  }
  // Sliding: where the segment from jn n to S meets the cone |t| = mu * normal.
  // Skipped, with its division, when every lane sticks or has no target.
  R slides = zero;
  for (int i = 0; i < N; ++i) {
    slides = slides | and_not(none[i] | sticks[i], R::all_ones());
  }
  if (any_lane(slides)) {
    for (int i = 0; i < N; ++i) {
      const S& q = sources[i];
      const RowVec<R> normal = load_vec(q, &ContactQuad::normal);
      const R mu = load_lanes(q, &ContactQuad::friction);
      const R d = tl[i] - (sn[i] - jn[i]) * mu;
      const R s = (mu * jn[i]) / d;
      const RowVec<R> slide = normal * ((R::all(1.0f) - s) * jn[i]) + stop[i] * s;
      const R slide_none = less_equal(d, zero) | less(dot(normal, slide), zero);
      target[i] = select(sticks[i], zeroed(slide_none, slide), stop[i]);
    }
  }
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowBodies<S> ids{q};
    const RowVec<R> change =
        (zeroed(none[i], target[i]) - load_vec(q, &ContactQuad::impulse)) * R::all(SOLVER_RELAXATION);
    if constexpr (a_moves) {
      apply_negated_impulse(a[i], ids.a_inverse_mass(), ids.a_inverse_inertia(), change,
                            load_vec(q, &ContactQuad::lever_a));
    }
    apply_impulse(b[i], ids.b_inverse_mass(), ids.b_inverse_inertia(), change, load_vec(q, &ContactQuad::lever_b));
    store_vec(q, &ContactQuad::impulse, load_vec(q, &ContactQuad::impulse) + change);
  }
  for (int i = 0; i < N; ++i) {
    write_back<K>(bodies, sources[i], a[i], b[i]);
  }
}

// Scales each v down to length limit where a positive limit is exceeded.
// Mostly no lane is over its limit: the square roots and divisions are
// skipped then.
template <int N, class S>
inline void capped(RowVec<typename S::Lanes> (&v)[N], const S (&sources)[N], __m128 WeldQuad::*limit_field) {
  using R = typename S::Lanes;
  R squared[N];
  R over[N];
  R any = R::zero();
  for (int i = 0; i < N; ++i) {
    const R limit = load_lanes(sources[i], limit_field);
    squared[i] = dot(v[i], v[i]);
    over[i] = greater(limit, R::zero()) & greater(squared[i], limit * limit);
    any = any | over[i];
  }
  if (!any_lane(any)) {
    return;
  }
  for (int i = 0; i < N; ++i) {
    const R limit = load_lanes(sources[i], limit_field);
    v[i] = select(over[i], v[i], v[i] * (limit / sqrt(squared[i])));
  }
}

// Mirrors solve_weld lane by lane, N sources that share no dynamic body side
// by side (see solve_contact_rows). K is Dynamic or Mixed.
template <int N, QuadSides K, class S>
void solve_weld_rows(std::span<SolverBody> bodies, const S (&sources)[N]) {
  using R = typename S::Lanes;
  constexpr bool masked = K == QuadSides::Mixed;
  RowVelocities<R> a[N];
  RowVelocities<R> b[N];
  for (int i = 0; i < N; ++i) {
    a[i] = gather(bodies, sources[i], &QuadBodies::a);
    b[i] = gather(bodies, sources[i], &QuadBodies::b);
  }
  RowVec<R> angular_velocity_error[N];
  RowVec<R> soft_linear[N];
  RowVec<R> linear_velocity_error[N];
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowBodies<S> ids{q};
    angular_velocity_error[i] = ((a[i].angular - b[i].angular) + (load_vec(q, &WeldQuad::angular_impulse) *
                                                                  load_lanes(q, &WeldQuad::angular_mass)) *
                                                                     load_lanes(q, &WeldQuad::angular_softness)) +
                                load_vec(q, &WeldQuad::angular_bias);
    soft_linear[i] = (load_mat(q, &WeldQuad::point_matrix) * load_vec(q, &WeldQuad::linear_impulse)) *
                     load_lanes(q, &WeldQuad::linear_softness);
    linear_velocity_error[i] =
        ((point_velocity<masked>(a[i], ids.a_static(), load_vec(q, &WeldQuad::point_lever_a)) -
          point_velocity<masked>(b[i], ids.b_static(), load_vec(q, &WeldQuad::point_lever_b))) +
         soft_linear[i]) +
        load_vec(q, &WeldQuad::linear_bias);
  }
  RowVec<R> estimate[N];
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    estimate[i] =
        load_mat(q, &WeldQuad::inverse_block_matrix) *
        (negated(linear_velocity_error[i]) - (load_mat(q, &WeldQuad::coupling) * angular_velocity_error[i]) *
                                                 load_lanes(q, &WeldQuad::inverse_angular_mass));
  }
  RowVec<R> new_angular[N];
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowVec<R> angular_step =
        ((negated(angular_velocity_error[i]) - load_mat(q, &WeldQuad::coupling) * estimate[i]) *
         load_lanes(q, &WeldQuad::inverse_angular_mass)) *
        R::all(SOLVER_RELAXATION);
    new_angular[i] = load_vec(q, &WeldQuad::angular_impulse) + angular_step;
  }
  capped(new_angular, sources, &WeldQuad::angular_limit);
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowBodies<S> ids{q};
    const RowVec<R> angular_change = new_angular[i] - load_vec(q, &WeldQuad::angular_impulse);
    apply_angular_impulse(a[i], ids.a_inverse_inertia(), angular_change);
    apply_negated_angular_impulse(b[i], ids.b_inverse_inertia(), angular_change);
    store_vec(sources[i], &WeldQuad::angular_impulse, new_angular[i]);
  }
  RowVec<R> new_linear[N];
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowBodies<S> ids{q};
    const RowVec<R> linear_error_now =
        ((point_velocity<masked>(a[i], ids.a_static(), load_vec(q, &WeldQuad::point_lever_a)) -
          point_velocity<masked>(b[i], ids.b_static(), load_vec(q, &WeldQuad::point_lever_b))) +
         soft_linear[i]) +
        load_vec(q, &WeldQuad::linear_bias);
    const RowVec<R> linear_step =
        negated(load_mat(q, &WeldQuad::inverse_point_matrix) * linear_error_now) * R::all(SOLVER_RELAXATION);
    new_linear[i] = load_vec(q, &WeldQuad::linear_impulse) + linear_step;
  }
  capped(new_linear, sources, &WeldQuad::linear_limit);
  for (int i = 0; i < N; ++i) {
    const S& q = sources[i];
    const RowBodies<S> ids{q};
    const RowVec<R> linear_change = new_linear[i] - load_vec(q, &WeldQuad::linear_impulse);
    apply_impulse(a[i], ids.a_inverse_mass(), ids.a_inverse_inertia(), linear_change,
                  load_vec(q, &WeldQuad::point_lever_a));
    apply_negated_impulse(b[i], ids.b_inverse_mass(), ids.b_inverse_inertia(), linear_change,
                          load_vec(q, &WeldQuad::point_lever_b));
    store_vec(q, &WeldQuad::linear_impulse, new_linear[i]);
  }
  for (int i = 0; i < N; ++i) {
    write_back<K>(bodies, sources[i], a[i], b[i]);
  }
}

// Where the static bodies of all the sources are.
template <int N, class S>
inline QuadSides all_sides(const S (&sources)[N]) {
  QuadSides all = sides(sources[0]);
  for (int i = 1; i < N; ++i) {
    all = combined(all, sides(sources[i]));
  }
  return all;
}

// The kernels, with lane selects only where some lane has a static body.
template <int N, class S>
void solve_contacts(std::span<SolverBody> bodies, const S (&sources)[N]) {
  switch (all_sides(sources)) {
    case QuadSides::Dynamic: solve_contact_rows<N, QuadSides::Dynamic>(bodies, sources); break;
    case QuadSides::StaticA: solve_contact_rows<N, QuadSides::StaticA>(bodies, sources); break;
    case QuadSides::Mixed: solve_contact_rows<N, QuadSides::Mixed>(bodies, sources); break;
  }
}

template <int N, class S>
void solve_welds(std::span<SolverBody> bodies, const S (&sources)[N]) {
  if (all_sides(sources) == QuadSides::Dynamic) {
    solve_weld_rows<N, QuadSides::Dynamic>(bodies, sources);
  } else {
    solve_weld_rows<N, QuadSides::Mixed>(bodies, sources);
  }
}

}  // namespace row_kernels

// Four rows, one per lane of an SSE register, and one quad as their source.
// Like the kernels they are local to each including file, so that the file
// compiled for AVX gets its own copy with the VEX encodings of the same
// operations.
namespace {

struct Rows4 {
  __m128 v;
  static Rows4 all(float f) { return {_mm_set1_ps(f)}; }
  static Rows4 zero() { return {_mm_setzero_ps()}; }
  static Rows4 all_ones() { return {_mm_castsi128_ps(_mm_set1_epi32(-1))}; }
};

inline Rows4 operator+(Rows4 a, Rows4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Rows4 operator-(Rows4 a, Rows4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Rows4 operator*(Rows4 a, Rows4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Rows4 operator/(Rows4 a, Rows4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline Rows4 operator&(Rows4 a, Rows4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline Rows4 operator|(Rows4 a, Rows4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline Rows4 and_not(Rows4 mask, Rows4 v) { return {_mm_andnot_ps(mask.v, v.v)}; }
inline Rows4 flip_sign(Rows4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
inline Rows4 sqrt(Rows4 a) { return {_mm_sqrt_ps(a.v)}; }
inline Rows4 less(Rows4 a, Rows4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Rows4 less_equal(Rows4 a, Rows4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline Rows4 greater(Rows4 a, Rows4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline Rows4 greater_equal(Rows4 a, Rows4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline bool any_lane(Rows4 mask) { return _mm_movemask_ps(mask.v) != 0; }

// One quad as the source of four-lane rows.
template <class Quad>
struct OneQuad {
  using Lanes = Rows4;
  Quad* quad;
};

template <class Quad, class Field>
inline Rows4 load(const OneQuad<Quad>& source, Field field) {
  return {field(*source.quad)};
}
template <class Quad, class Field>
inline void store(const OneQuad<Quad>& source, Field field, Rows4 value) {
  field(*source.quad) = value.v;
}

template <class Quad>
inline QuadSides sides(const OneQuad<Quad>& source) {
  return source.quad->bodies.sides;
}

using BodySide = std::uint32_t (QuadBodies::*)[QUAD_ROWS];

template <class Quad>
inline row_kernels::RowVelocities<Rows4> gather(std::span<const SolverBody> bodies, const OneQuad<Quad>& source,
                                                BodySide side) {
  const QuadVelocities v = kolvark::gather(bodies, source.quad->bodies.*side);
  return {{{v.linear.x}, {v.linear.y}, {v.linear.z}}, {{v.angular.x}, {v.angular.y}, {v.angular.z}}};
}
template <class Quad>
inline void scatter(std::span<SolverBody> bodies, const OneQuad<Quad>& source, BodySide side, Rows4 is_static,
                    const row_kernels::RowVelocities<Rows4>& v) {
  const QuadVelocities velocities{{v.linear.x.v, v.linear.y.v, v.linear.z.v},
                                  {v.angular.x.v, v.angular.y.v, v.angular.z.v}};
  kolvark::scatter(bodies, source.quad->bodies.*side, is_static.v, velocities);
}

}  // namespace
}  // namespace kolvark
