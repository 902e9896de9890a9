// The contact and weld passes four rows at a time, and the quads' making.
#include "physics/solver_quads.hpp"

#include "physics/solver.hpp"
#include "physics/solver_row_kernels.hpp"

namespace kolvark {
namespace {

// Copies the body data of four rows into lanes, lane k holding the bodies a[k] and b[k]. Masses
// and static masks are fixed here, so a later change to a body's mass or is_static does not reach
// the quad; velocities are not copied and have to be read from the bodies at solve time. The
// indices are not range checked.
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
    // The quad holds what body_offset makes of the index, not the index itself; body_at takes that
    // form when velocities are loaded and stored.
    q.a[k] = body_offset(a[k]);
    q.b[k] = body_offset(b[k]);
    // The flag becomes a float whose sign can be compared in one step for all four lanes: static
    // flags 1, 0, 0, 1 give -1, 0, 0, -1 and then a mask set in lanes 0 and 3.
    a_static[k] = bodies[a[k]].is_static ? -1.0f : 0.0f;
    b_static[k] = bodies[b[k]].is_static ? -1.0f : 0.0f;
    // Masses are taken as they stand, for static bodies too, so the mask alone marks a lane as
    // static.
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
  // One bit per lane, lane 0 lowest: static bodies in lanes 0 and 3 give 1001 in binary, which is
  // 9.
  const int a_lanes = _mm_movemask_ps(q.a_static);
  const int b_lanes = _mm_movemask_ps(q.b_static);
  // StaticA needs all four A bodies static (15) and no static B. With a_lanes 9 and b_lanes 0 the
  // quad is Mixed, and so is one whose B bodies are all static, since there is no case for that
  // side.
  q.sides = (a_lanes | b_lanes) == 0                          ? QuadSides::Dynamic
            : a_lanes == (1 << QUAD_ROWS) - 1 && b_lanes == 0 ? QuadSides::StaticA
                                                              : QuadSides::Mixed;
  return q;
}

}  // namespace

// Packs four contact rows into one quad, row index[k] in lane k. The four rows must not share a
// dynamic body: velocities are stored back lane by lane, so the later lane would overwrite the
// earlier one's change.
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
    // _mm_set_ps takes the highest lane first, so the reversed order puts row k in lane k,
    // matching the body arrays below.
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
  // Keeps the way back from a lane to its row, since the quad holds copies of the row's impulses.
  for (int k = 0; k < QUAD_ROWS; ++k) {
    q.row[k] = index[k];
  }
  return q;
}

// Packs four weld rows as contact_quad does contacts, under the same rule on shared dynamic
// bodies.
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
  // Each row's value of a field it holds spread over four lanes.
  const auto spread = [&](__m128 WeldRow::*field) {
    // Lane 0 stands for the whole register, as its four lanes are equal: rows holding 2, 3, 5 and
    // 7 give the lanes 2, 3, 5, 7.
    return _mm_set_ps(_mm_cvtss_f32(r[3]->*field), _mm_cvtss_f32(r[2]->*field), _mm_cvtss_f32(r[1]->*field),
                      _mm_cvtss_f32(r[0]->*field));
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
  q.angular_mass = spread(&WeldRow::spread_angular_mass);
  q.inverse_angular_mass = spread(&WeldRow::spread_inverse_angular_mass);
  q.angular_softness = spread(&WeldRow::spread_angular_softness);
  q.linear_softness = spread(&WeldRow::spread_linear_softness);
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
#if KOLVARK_EIGHT_LANES
  if (eight_lane_pairs_in_use()) {
    solve_contact_quad_with_avx(bodies, quad);
    // Without this return the quad would be solved a second time below.
    return;
  }
#endif
  const OneQuad<ContactQuad> sources[1] = {{&quad}};
  row_kernels::solve_contacts(bodies, sources);
}

// The two quads must share no dynamic body, because the eight-lane code loads and stores the
// velocities of both together. That route also keeps a joint copy of their fixed fields in first,
// renewed when the address of second changes, so those fields must stay unchanged once the pair
// has been solved.
void solve_contact_quad_pair(std::span<SolverBody> bodies, ContactQuad& first, ContactQuad& second) {
#if KOLVARK_EIGHT_LANES
  if (eight_lane_pairs_in_use()) {
    solve_contact_quad_pair_eight_lanes(bodies, first, second);
    return;
  }
#endif
  // On four lanes the pair goes to the kernel as two sources in one call, where the AVX route
  // passes a single source of eight lanes.
  const OneQuad<ContactQuad> sources[2] = {{&first}, {&second}};
  row_kernels::solve_contacts(bodies, sources);
}

void solve_weld_quad(std::span<SolverBody> bodies, WeldQuad& quad) {
#if KOLVARK_EIGHT_LANES
  if (eight_lane_pairs_in_use()) {
    solve_weld_quad_with_avx(bodies, quad);
    return;
  }
#endif
  const OneQuad<WeldQuad> sources[1] = {{&quad}};
  row_kernels::solve_welds(bodies, sources);
}

// The rules for a contact pair hold here too: no shared dynamic body, and fixed fields left alone
// after the first solve.
void solve_weld_quad_pair(std::span<SolverBody> bodies, WeldQuad& first, WeldQuad& second) {
#if KOLVARK_EIGHT_LANES
  if (eight_lane_pairs_in_use()) {
    solve_weld_quad_pair_eight_lanes(bodies, first, second);
    return;
  }
#endif
  const OneQuad<WeldQuad> sources[2] = {{&first}, {&second}};
  row_kernels::solve_welds(bodies, sources);
}

}  // namespace kolvark
