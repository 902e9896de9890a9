// The quad pair kernels on eight lanes: one AVX register per field, the
// first quad in its low half and the second in its high half; and the single
// quad kernels on four lanes with AVX's three-operand encodings, which need
// fewer register copies than SSE2's.
//
// Only the functions between the target switches below are compiled for AVX;
// the entry points after them are plain x86-64 code that the dispatch in
// solver_quads.cpp calls once the processor is known to have AVX. Each lane
// runs the same single IEEE operations as the four-lane kernels (no fused
// multiply-adds, no approximations), so the bits are the same.
#include <cstdint>
#include <span>

#include "physics/solver.hpp"
#include "physics/solver_body.hpp"
#include "physics/solver_quads.hpp"

#if KOLVARK_EIGHT_LANES
#include <immintrin.h>
#endif

namespace kolvark {

namespace {

bool processor_has_avx() {
#if KOLVARK_EIGHT_LANES
  return __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

}  // namespace

constinit ProcessorFeature EIGHT_LANE_PAIRS(&processor_has_avx);

}  // namespace kolvark

#if KOLVARK_EIGHT_LANES

// Everything declared from here to the matching pop is compiled for AVX.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

#include "physics/solver_row_kernels.hpp"

namespace kolvark {
namespace {

// Eight rows, one per lane of an AVX register, for the row kernels.
struct Rows8 {
  __m256 v;
  static Rows8 all(float f) { return {_mm256_set1_ps(f)}; }
  static Rows8 zero() { return {_mm256_setzero_ps()}; }
  static Rows8 all_ones() { return {_mm256_castsi256_ps(_mm256_set1_epi32(-1))}; }
};

inline Rows8 operator+(Rows8 a, Rows8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Rows8 operator-(Rows8 a, Rows8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Rows8 operator*(Rows8 a, Rows8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Rows8 operator/(Rows8 a, Rows8 b) { return {_mm256_div_ps(a.v, b.v)}; }
inline Rows8 operator&(Rows8 a, Rows8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline Rows8 operator|(Rows8 a, Rows8 b) { return {_mm256_or_ps(a.v, b.v)}; }
inline Rows8 and_not(Rows8 mask, Rows8 v) { return {_mm256_andnot_ps(mask.v, v.v)}; }
inline Rows8 flip_sign(Rows8 a) { return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))}; }
inline Rows8 sqrt(Rows8 a) { return {_mm256_sqrt_ps(a.v)}; }
// The ordered compares of the four-lane code: false where either side is NaN.
inline Rows8 less(Rows8 a, Rows8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)}; }
inline Rows8 less_equal(Rows8 a, Rows8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)}; }
inline Rows8 greater(Rows8 a, Rows8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)}; }
inline Rows8 greater_equal(Rows8 a, Rows8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OS)}; }
inline bool any_lane(Rows8 mask) { return _mm256_movemask_ps(mask.v) != 0; }

// Two quads that share no dynamic body as the source of eight-lane rows.
template <class Quad>
struct QuadPair {
  using Lanes = Rows8;
  Quad* first;
  Quad* second;
};

// A fixed field comes from the first quad's PairFields, the others from both
// quads (the offset is known when the kernel is compiled).
template <class Quad, class Field>
inline Rows8 load(const QuadPair<Quad>& source, Field field) {
  const __m128& low = field(*source.first);
  const std::ptrdiff_t offset = reinterpret_cast<const char*>(&low) - reinterpret_cast<const char*>(source.first);
  if (offset < static_cast<std::ptrdiff_t>(Quad::FIXED_SLOTS * sizeof(__m128))) {
    return {_mm256_load_ps(source.first->pair.slots[offset / static_cast<std::ptrdiff_t>(sizeof(__m128))])};
  }
  return {_mm256_insertf128_ps(_mm256_castps128_ps256(low), field(*source.second), 1)};
}
template <class Quad, class Field>
inline void store(const QuadPair<Quad>& source, Field field, Rows8 value) {
  field(*source.first) = _mm256_castps256_ps128(value.v);
  field(*source.second) = _mm256_extractf128_ps(value.v, 1);
}

template <class Quad>
inline QuadSides sides(const QuadPair<Quad>& source) {
  return combined(source.first->bodies.sides, source.second->bodies.sides);
}

// The velocities of one side's eight bodies: four registers of two padded
// vectors each, transposed within each half into x, y and z.
template <class Quad>
inline row_kernels::RowVelocities<Rows8> gather(std::span<const SolverBody> bodies, const QuadPair<Quad>& source,
                                                BodySide side) {
  const std::uint32_t(&low)[QUAD_ROWS] = source.first->bodies.*side;
  const std::uint32_t(&high)[QUAD_ROWS] = source.second->bodies.*side;
  const auto vectors = [&](Vec3 SolverBody::*field) {
    __m256 r[QUAD_ROWS];
    for (int k = 0; k < QUAD_ROWS; ++k) {
      r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&(body_at(bodies, low[k]).*field).x)),
                                  _mm_load_ps(&(body_at(bodies, high[k]).*field).x), 1);
    }
    const __m256 xy01 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 zw01 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 xy23 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 zw23 = _mm256_unpackhi_ps(r[2], r[3]);
    return row_kernels::RowVec<Rows8>{{_mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(1, 0, 1, 0))},
                                      {_mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 2, 3, 2))},
                                      {_mm256_shuffle_ps(zw01, zw23, _MM_SHUFFLE(1, 0, 1, 0))}};
  };
  return {vectors(&SolverBody::linear_velocity), vectors(&SolverBody::angular_velocity)};
}

// Writes back the velocities of the lanes whose body is not static, each
// with its padding lane zero.
template <class Quad>
inline void scatter(std::span<SolverBody> bodies, const QuadPair<Quad>& source, BodySide side, Rows8 is_static,
                    const row_kernels::RowVelocities<Rows8>& v) {
  const std::uint32_t(&low)[QUAD_ROWS] = source.first->bodies.*side;
  const std::uint32_t(&high)[QUAD_ROWS] = source.second->bodies.*side;
  const int static_lanes = _mm256_movemask_ps(is_static.v);
  const auto store_vectors = [&](const row_kernels::RowVec<Rows8>& vec, Vec3 SolverBody::*field) {
    const __m256 xy01 = _mm256_unpacklo_ps(vec.x.v, vec.y.v);
    const __m256 xy23 = _mm256_unpackhi_ps(vec.x.v, vec.y.v);
    const __m256 z01 = _mm256_unpacklo_ps(vec.z.v, _mm256_setzero_ps());
    const __m256 z23 = _mm256_unpackhi_ps(vec.z.v, _mm256_setzero_ps());
    const __m256 r[QUAD_ROWS] = {_mm256_shuffle_ps(xy01, z01, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm256_shuffle_ps(xy01, z01, _MM_SHUFFLE(3, 2, 3, 2)),
                                 _mm256_shuffle_ps(xy23, z23, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm256_shuffle_ps(xy23, z23, _MM_SHUFFLE(3, 2, 3, 2))};
    for (int k = 0; k < QUAD_ROWS; ++k) {
      if ((static_lanes & (1 << k)) == 0) {
        _mm_store_ps(&(body_at(bodies, low[k]).*field).x, _mm256_castps256_ps128(r[k]));
      }
      if ((static_lanes & (1 << (QUAD_ROWS + k))) == 0) {
        _mm_store_ps(&(body_at(bodies, high[k]).*field).x, _mm256_extractf128_ps(r[k], 1));
      }
    }
  };
  store_vectors(v.linear, &SolverBody::linear_velocity);
  store_vectors(v.angular, &SolverBody::angular_velocity);
}

// Fills the first quad's PairFields with the fixed fields of both, unless it
// holds them already.
template <class Quad>
inline void pair_up(Quad& first, const Quad& second) {
  if (first.pair.second == &second) {
    return;
  }
  const auto* low = reinterpret_cast<const float*>(&first);
  const auto* high = reinterpret_cast<const float*>(&second);
  for (std::size_t k = 0; k < Quad::FIXED_SLOTS; ++k) {
    const __m256 both =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(low + 4 * k)), _mm_load_ps(high + 4 * k), 1);
    _mm256_store_ps(first.pair.slots[k], both);
  }
  first.pair.second = &second;
}

void solve_contact_pair(std::span<SolverBody> bodies, ContactQuad& first, ContactQuad& second) {
  pair_up(first, second);
  const QuadPair<ContactQuad> sources[1] = {{&first, &second}};
  row_kernels::solve_contacts(bodies, sources);
}

void solve_weld_pair(std::span<SolverBody> bodies, WeldQuad& first, WeldQuad& second) {
  pair_up(first, second);
  const QuadPair<WeldQuad> sources[1] = {{&first, &second}};
  row_kernels::solve_welds(bodies, sources);
}

void solve_contact_one(std::span<SolverBody> bodies, ContactQuad& quad) {
  const OneQuad<ContactQuad> sources[1] = {{&quad}};
  row_kernels::solve_contacts(bodies, sources);
}

void solve_weld_one(std::span<SolverBody> bodies, WeldQuad& quad) {
  const OneQuad<WeldQuad> sources[1] = {{&quad}};
  row_kernels::solve_welds(bodies, sources);
}

}  // namespace
}  // namespace kolvark

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace kolvark {

void solve_contact_quad_pair_eight_lanes(std::span<SolverBody> bodies, ContactQuad& first, ContactQuad& second) {
  solve_contact_pair(bodies, first, second);
}

void solve_weld_quad_pair_eight_lanes(std::span<SolverBody> bodies, WeldQuad& first, WeldQuad& second) {
  solve_weld_pair(bodies, first, second);
}

void solve_contact_quad_with_avx(std::span<SolverBody> bodies, ContactQuad& quad) {
  solve_contact_one(bodies, quad);
}

void solve_weld_quad_with_avx(std::span<SolverBody> bodies, WeldQuad& quad) { solve_weld_one(bodies, quad); }

}  // namespace kolvark

#endif
