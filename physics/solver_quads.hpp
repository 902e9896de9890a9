// Four independent solver rows of one kind in one set of SSE registers, one
// row per lane.
//
// The rows of a quad share no dynamic body, so solving them side by side
// changes nothing against solving them one after the other. Every lane runs
// the same single IEEE operations, in the same order, as the one-row code in
// solver.cpp (solve_contact, solve_weld): a branch there is a lane select
// here, both sides computed, so each lane's result is the same bits.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/lanes.hpp"
#include "physics/processor_feature.hpp"
#include "physics/solver_body.hpp"

namespace kolvark {

inline constexpr int QUAD_ROWS = 4;

// The eight-lane pair kernels exist only in x86-64 builds for Linux: mingw's
// gcc does not align the stack for spilled AVX registers.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define KOLVARK_EIGHT_LANES 1
#else
#define KOLVARK_EIGHT_LANES 0
#endif

// Quads are aligned for the eight-lane loads of their PairFields where those
// kernels exist (mingw does not align over-aligned stack objects).
inline constexpr std::size_t QUAD_ALIGNMENT = KOLVARK_EIGHT_LANES ? 32 : 16;

// A 3x3 matrix per lane: entry (j, k) at m[3 * j + k].
struct QuadMat {
  __m128 m[9];
};

// Where a quad's static bodies are, as the kernels tell them apart.
enum class QuadSides : std::uint8_t {
  Dynamic,  // no lane has a static body
  StaticA,  // every lane's A is static (a floor under four bodies), no B is
  Mixed,    // anything else with a static body
};

// The sides of two quads solved together.
inline QuadSides combined(QuadSides first, QuadSides second) { return first == second ? first : QuadSides::Mixed; }

// The mass data and identity of the two bodies of each lane, taken once per
// step; a static lane's velocities are read but never changed.
struct QuadBodies {
  // Each lane's body as its byte offset in the step's bodies (body_at), so
  // that finding it takes one load and no multiply.
  std::uint32_t a[QUAD_ROWS];
  std::uint32_t b[QUAD_ROWS];
  __m128 a_static;  // all ones in a lane whose A is static
  __m128 b_static;
  __m128 a_inverse_mass;
  __m128 a_inverse_inertia;
  __m128 b_inverse_mass;
  __m128 b_inverse_inertia;
  QuadSides sides;
};

// The fields of a quad that stay fixed for the step (its first N 16-byte
// slots) beside those of the quad solved with it, for the eight-lane pair
// kernels, which then load each field as one register: slot k of the first
// quad in the low half of entry k, of the second in the high half. Which
// quads pair up is known only when they are solved, so the first pair solve
// after the quads are made fills them.
// A copy of a quad is not filled (nor worth the copying of the slots).
template <std::size_t N>
struct PairFields {
  PairFields() = default;
  PairFields(const PairFields&) {}
  PairFields& operator=(const PairFields&) {
    second = nullptr;
    return *this;
  }

  const void* second = nullptr;  // the quad in the high halves once filled
  alignas(QUAD_ALIGNMENT) float slots[N][8];
};

inline constexpr std::size_t QUAD_BODIES_SLOTS = sizeof(QuadBodies) / sizeof(__m128);

// Four contact rows (see ContactRow): the fixed fields first, up to impulse.
struct alignas(QUAD_ALIGNMENT) ContactQuad {
  static constexpr std::size_t FIXED_SLOTS = 2 * 9 + 3 * 3 + 4 + QUAD_BODIES_SLOTS;
  QuadMat response;
  QuadMat inverse_response;
  Quad3 normal;
  Quad3 lever_a;
  Quad3 lever_b;
  __m128 friction;
  __m128 depth;
  __m128 normal_response;
  __m128 normal_factor;
  QuadBodies bodies;
  Quad3 impulse;
  std::uint32_t row[QUAD_ROWS];  // contact row of each lane
  PairFields<FIXED_SLOTS> pair;
};
static_assert(offsetof(ContactQuad, impulse) == ContactQuad::FIXED_SLOTS * sizeof(__m128));

// Four weld rows (see WeldRow): the fixed fields first, up to linear_impulse.
struct alignas(QUAD_ALIGNMENT) WeldQuad {
  static constexpr std::size_t FIXED_SLOTS = 4 * 9 + 4 * 3 + 6 + QUAD_BODIES_SLOTS;
  QuadMat point_matrix;
  QuadMat inverse_point_matrix;
  QuadMat coupling;
  QuadMat inverse_block_matrix;
  Quad3 point_lever_a;
  Quad3 point_lever_b;
  Quad3 angular_bias;
  Quad3 linear_bias;
  __m128 angular_mass;
  __m128 inverse_angular_mass;
  __m128 angular_softness;
  __m128 linear_softness;
  __m128 angular_limit;
  __m128 linear_limit;
  QuadBodies bodies;
  Quad3 linear_impulse;
  Quad3 angular_impulse;
  std::uint32_t row[QUAD_ROWS];  // weld row of each lane
  PairFields<FIXED_SLOTS> pair;
};
static_assert(offsetof(WeldQuad, linear_impulse) == WeldQuad::FIXED_SLOTS * sizeof(__m128));

// Four per-row floats as the lanes of one register.
inline __m128 quad_of(const float (&f)[QUAD_ROWS]) { return _mm_loadu_ps(f); }

// Four per-row lane vectors (x, y, z, padding) as a quad vector, and back.
inline Quad3 quad3(const Lanes (&v)[QUAD_ROWS]) {
  __m128 r0 = v[0].v;
  __m128 r1 = v[1].v;
  __m128 r2 = v[2].v;
  __m128 r3 = v[3].v;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  return {r0, r1, r2};
}

inline QuadMat quad_mat(const MatLanes (&m)[QUAD_ROWS]) {
  QuadMat q;
  for (int k = 0; k < 3; ++k) {
    // Column k of each row's matrix holds entries (0, k), (1, k), (2, k).
    const Lanes column[QUAD_ROWS] = {{m[0].column[k]}, {m[1].column[k]}, {m[2].column[k]}, {m[3].column[k]}};
    const Quad3 entries = quad3(column);
    q.m[k] = entries.x;
    q.m[3 + k] = entries.y;
    q.m[6 + k] = entries.z;
  }
  return q;
}

// The lanes of a quad vector as per-row lane vectors (padding lane zero).
inline void unpack(const Quad3& q, Lanes (&v)[QUAD_ROWS]) {
  __m128 r0 = q.x;
  __m128 r1 = q.y;
  __m128 r2 = q.z;
  __m128 r3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  v[0].v = r0;
  v[1].v = r1;
  v[2].v = r2;
  v[3].v = r3;
}

// The byte offset in the step's bodies of body index, and the body there.
inline std::uint32_t body_offset(std::uint32_t index) {
  return index * static_cast<std::uint32_t>(sizeof(SolverBody));
}
inline SolverBody& body_at(std::span<SolverBody> bodies, std::uint32_t offset) {
  return *reinterpret_cast<SolverBody*>(reinterpret_cast<char*>(bodies.data()) + offset);
}
inline const SolverBody& body_at(std::span<const SolverBody> bodies, std::uint32_t offset) {
  return *reinterpret_cast<const SolverBody*>(reinterpret_cast<const char*>(bodies.data()) + offset);
}

// The velocities of one side's four bodies.
struct QuadVelocities {
  Quad3 linear;
  Quad3 angular;
};

// offset: a side of QuadBodies.
inline QuadVelocities gather(std::span<const SolverBody> bodies, const std::uint32_t (&offset)[QUAD_ROWS]) {
  const SolverBody* const body[QUAD_ROWS] = {&body_at(bodies, offset[0]), &body_at(bodies, offset[1]),
                                             &body_at(bodies, offset[2]), &body_at(bodies, offset[3])};
  const Lanes linear[QUAD_ROWS] = {load_padded(body[0]->linear_velocity), load_padded(body[1]->linear_velocity),
                                   load_padded(body[2]->linear_velocity), load_padded(body[3]->linear_velocity)};
  const Lanes angular[QUAD_ROWS] = {load_padded(body[0]->angular_velocity), load_padded(body[1]->angular_velocity),
                                    load_padded(body[2]->angular_velocity),
                                    load_padded(body[3]->angular_velocity)};
  return {quad3(linear), quad3(angular)};
}

// Writes back the velocities of the lanes whose body is not static.
inline void scatter(std::span<SolverBody> bodies, const std::uint32_t (&offset)[QUAD_ROWS], __m128 is_static,
                    const QuadVelocities& velocities) {
  Lanes linear[QUAD_ROWS];
  Lanes angular[QUAD_ROWS];
  unpack(velocities.linear, linear);
  unpack(velocities.angular, angular);
  const int static_lanes = _mm_movemask_ps(is_static);
  for (int k = 0; k < QUAD_ROWS; ++k) {
    if ((static_lanes & (1 << k)) == 0) {
      SolverBody& body = body_at(bodies, offset[k]);
      store_padded(body.linear_velocity, linear[k]);
      store_padded(body.angular_velocity, angular[k]);
    }
  }
}

struct ContactRow;
struct WeldRow;

// The quad of four rows, their mass data taken from the step's bodies.
ContactQuad contact_quad(std::span<const SolverBody> bodies, const std::vector<ContactRow>& rows,
                         const std::uint32_t (&index)[QUAD_ROWS]);
WeldQuad weld_quad(std::span<const SolverBody> bodies, const std::vector<WeldRow>& rows,
                   const std::uint32_t (&index)[QUAD_ROWS]);

// One quad, or two that share no dynamic body side by side: as eight lanes
// in AVX registers where the processor has them (the same bits either way).
void solve_contact_quad(std::span<SolverBody> bodies, ContactQuad& quad);
void solve_contact_quad_pair(std::span<SolverBody> bodies, ContactQuad& first, ContactQuad& second);
void solve_weld_quad(std::span<SolverBody> bodies, WeldQuad& quad);
void solve_weld_quad_pair(std::span<SolverBody> bodies, WeldQuad& first, WeldQuad& second);

// AVX, on which the quad pairs run as eight lanes.
extern ProcessorFeature EIGHT_LANE_PAIRS;

// Whether the pairs run as eight lanes (the processor is asked on first use).
inline bool eight_lane_pairs_in_use() { return EIGHT_LANE_PAIRS.in_use(); }
// Tests switch the eight lanes off to exercise the four-lane pairs.
inline void set_eight_lane_pairs_allowed(bool allowed) { EIGHT_LANE_PAIRS.set_allowed(allowed); }

#if KOLVARK_EIGHT_LANES
// The pair kernels on eight lanes, the first quad in the low half of each
// register; only called after eight_lane_pairs_in_use() said yes.
void solve_contact_quad_pair_eight_lanes(std::span<SolverBody> bodies, ContactQuad& first, ContactQuad& second);
void solve_weld_quad_pair_eight_lanes(std::span<SolverBody> bodies, WeldQuad& first, WeldQuad& second);
// The single quad kernels compiled for AVX (still four lanes), under the
// same condition.
void solve_contact_quad_with_avx(std::span<SolverBody> bodies, ContactQuad& quad);
void solve_weld_quad_with_avx(std::span<SolverBody> bodies, WeldQuad& quad);
#endif

}  // namespace kolvark
