#include "physics/solver_quads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "physics/rng.hpp"
#include "physics/solver.hpp"

namespace kolvark {
namespace {

constexpr int PASSES = 3;
constexpr int PAIR_ROWS = 2 * QUAD_ROWS;
// Bodies 0 and 1 are static; row r of a pair has dynamic bodies 2 + 2r and
// 3 + 2r, so the two quads share no dynamic body.
constexpr std::uint32_t STATIC_BODIES = 2;

struct Draw {
  SubtractiveRng rng;
  float between(float lo, float hi) { return lo + (hi - lo) * rng.next_unit(); }
  bool chance(float p) { return rng.next_unit() < p; }
  Vec3 vec(float r) { return {between(-r, r), between(-r, r), between(-r, r)}; }
  // A diagonally dominant matrix, so that products stay in range.
  MatLanes mat() {
    Mat3 m;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        m.m[j][k] = j == k ? between(0.5f, 2.0f) : between(-0.3f, 0.3f);
      }
    }
    return mat_lanes(m);
  }
};

std::vector<SolverBody> random_bodies(Draw& d) {
  std::vector<SolverBody> bodies(STATIC_BODIES + 2 * PAIR_ROWS);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SolverBody& b = bodies[i];
    b.linear_velocity = d.vec(2.0f);
    b.angular_velocity = d.vec(2.0f);
    if (i < STATIC_BODIES) {
      // Mass data too, so that a kernel writing a static lane would change
      // its velocities.
      b.is_static = 1;
      b.inverse_mass = 1.0f;
      b.inverse_inertia = 1.0f;
    } else {
      b.inverse_mass = d.between(0.1f, 2.0f);
      b.inverse_inertia = d.between(0.1f, 2.0f);
    }
  }
  return bodies;
}

// Where the rows' static bodies are: none, about one side in four, or every
// A (a floor under every row, which the kernels treat apart).
enum class Statics { None, Some, EveryA };

// The two bodies of row r.
void pick_bodies(Draw& d, Statics statics, int r, std::uint32_t& a, std::uint32_t& b) {
  a = STATIC_BODIES + 2 * r;
  b = a + 1;
  const bool some = statics == Statics::Some;
  if (statics == Statics::EveryA || (some && d.chance(0.25f))) {
    a = d.chance(0.5f) ? 0 : 1;
  } else if (some && d.chance(0.25f)) {
    b = d.chance(0.5f) ? 0 : 1;
  }
}

// Rows that slide (no friction), stick (strong friction), touch without
// overlap (no target) or anything between. Some meet head on: every vector
// along the normal, so that with no friction the tangential impulse bound is
// met exactly (such a row sticks).
std::vector<ContactRow> random_contacts(Draw& d, Statics statics, std::vector<SolverBody>& bodies) {
  std::vector<ContactRow> rows(PAIR_ROWS);
  for (int r = 0; r < PAIR_ROWS; ++r) {
    ContactRow& c = rows[r];
    pick_bodies(d, statics, r, c.body_a, c.body_b);
    const float kind = d.rng.next_unit();
    c.friction = kind < 0.3f ? 0.0f : kind < 0.6f ? 10.0f : d.between(0.0f, 1.0f);
    c.depth = d.chance(0.15f) ? 0.0f : d.between(0.0f, 0.1f);
    c.normal_response = d.between(0.2f, 2.0f);
    c.normal_factor = 1.0f / c.normal_response;
    if (d.chance(0.2f)) {
      const Mat3 diagonal{
          {{d.between(0.5f, 2.0f), 0, 0}, {0, d.between(0.5f, 2.0f), 0}, {0, 0, d.between(0.5f, 2.0f)}}};
      c.response = mat_lanes(diagonal);
      c.inverse_response = mat_lanes(diagonal);
      c.normal = lanes({0, 0, d.chance(0.5f) ? 1.0f : -1.0f});
      c.lever_a = zero_lanes();
      c.lever_b = zero_lanes();
      c.impulse = lanes({0, 0, d.between(-0.5f, 0.5f)});
      for (const std::uint32_t body : {c.body_a, c.body_b}) {
        bodies[body].linear_velocity.x = 0;
        bodies[body].linear_velocity.y = 0;
      }
      continue;
    }
    c.response = d.mat();
    c.inverse_response = d.mat();
    c.normal = lanes(d.vec(1.0f));
    c.lever_a = lanes(d.vec(1.0f));
    c.lever_b = lanes(d.vec(1.0f));
    c.impulse = lanes(d.vec(0.5f));
  }
  return rows;
}

// Limits that are off (zero), far above or far below the impulses.
std::vector<WeldRow> random_welds(Draw& d, Statics statics, std::vector<SolverBody>&) {
  const float limits[3] = {0.0f, 1e3f, 1e-3f};
  std::vector<WeldRow> rows(PAIR_ROWS);
  for (int r = 0; r < PAIR_ROWS; ++r) {
    WeldRow& w = rows[r];
    w.point_matrix = d.mat();
    w.inverse_point_matrix = d.mat();
    w.coupling = d.mat();
    w.inverse_block_matrix = d.mat();
    w.point_lever_a = lanes(d.vec(1.0f));
    w.point_lever_b = lanes(d.vec(1.0f));
    w.angular_bias = lanes(d.vec(0.1f));
    w.linear_bias = lanes(d.vec(0.1f));
    w.linear_impulse = lanes(d.vec(0.5f));
    w.angular_impulse = lanes(d.vec(0.5f));
    const float angular_mass = d.between(0.5f, 2.0f);
    w.spread_angular_mass = _mm_set1_ps(angular_mass);
    w.spread_inverse_angular_mass = _mm_set1_ps(1.0f / angular_mass);
    w.spread_angular_softness = _mm_set1_ps(d.between(0.0f, 0.1f));
    w.spread_linear_softness = _mm_set1_ps(d.between(0.0f, 0.1f));
    w.angular_limit = limits[d.rng.draw() % 3];
    w.linear_limit = limits[d.rng.draw() % 3];
    pick_bodies(d, statics, r, w.body_a, w.body_b);
  }
  return rows;
}

// The bit patterns of what the kernels write: every body's velocities and
// the quads' impulses.
std::vector<std::uint32_t> state_bits(const std::vector<SolverBody>& bodies,
                                      std::initializer_list<Quad3> impulses) {
  std::vector<std::uint32_t> bits;
  for (const SolverBody& b : bodies) {
    for (const Vec3& v : {b.linear_velocity, b.angular_velocity}) {
      bits.insert(bits.end(), {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y),
                               std::bit_cast<std::uint32_t>(v.z)});
    }
  }
  for (const Quad3& q : impulses) {
    for (const __m128& lanes : {q.x, q.y, q.z}) {
      std::uint32_t words[QUAD_ROWS];
      std::memcpy(words, &lanes, sizeof words);
      bits.insert(bits.end(), words, words + QUAD_ROWS);
    }
  }
  return bits;
}

// Each quad alone on SSE2; the same through the kernel for any static lanes
// (with its lane selects, which must agree with the kernels that leave them
// out); each alone with AVX's encodings (where the processor has AVX); a pair
// on four lanes; a pair on eight lanes.
enum class Way { EachAlone, EachAloneMixed, EachAloneWithAvx, FourLanePair, EightLanePair };

// Solves the pair of quads made of the rows PASSES times one way.
template <class Quad, class Row>
std::vector<std::uint32_t> solved(Way way, std::vector<SolverBody> bodies, const std::vector<Row>& rows) {
  constexpr bool contacts = std::is_same_v<Quad, ContactQuad>;
  const std::uint32_t first_rows[QUAD_ROWS] = {0, 1, 2, 3};
  const std::uint32_t second_rows[QUAD_ROWS] = {4, 5, 6, 7};
  Quad first;
  Quad second;
  if constexpr (contacts) {
    first = contact_quad(bodies, rows, first_rows);
    second = contact_quad(bodies, rows, second_rows);
  } else {
    first = weld_quad(bodies, rows, first_rows);
    second = weld_quad(bodies, rows, second_rows);
  }
  if (way == Way::EachAloneMixed) {
    first.bodies.sides = QuadSides::Mixed;
    second.bodies.sides = QuadSides::Mixed;
  }
  const bool alone = way != Way::FourLanePair && way != Way::EightLanePair;
  set_eight_lane_pairs_allowed(way == Way::EachAloneWithAvx || way == Way::EightLanePair);
  for (int pass = 0; pass < PASSES; ++pass) {
    if constexpr (contacts) {
      if (alone) {
        solve_contact_quad(bodies, first);
        solve_contact_quad(bodies, second);
      } else {
        solve_contact_quad_pair(bodies, first, second);
      }
    } else {
      if (alone) {
        solve_weld_quad(bodies, first);
        solve_weld_quad(bodies, second);
      } else {
        solve_weld_quad_pair(bodies, first, second);
      }
    }
  }
  set_eight_lane_pairs_allowed(true);
  if constexpr (contacts) {
    return state_bits(bodies, {first.impulse, second.impulse});
  } else {
    return state_bits(bodies, {first.linear_impulse, first.angular_impulse, second.linear_impulse,
                               second.angular_impulse});
  }
}

// A pair solved side by side, as four-lane pairs and (where the processor
// has AVX) as eight lanes, and each quad alone with AVX give the bits of
// each quad solved alone on SSE2.
template <class Quad, class Row>
void expect_pairs_match_single_quads(std::vector<Row> (*random_rows)(Draw&, Statics, std::vector<SolverBody>&)) {
  set_eight_lane_pairs_allowed(true);
  const bool eight_lanes = eight_lane_pairs_in_use();
  if (!eight_lanes) {
    std::printf("no AVX here: four-lane pairs and SSE2 quads only\n");
  }
  Draw d{SubtractiveRng(20261218)};
  for (int trial = 0; trial < 96; ++trial) {
    SCOPED_TRACE(trial);
    const Statics statics = static_cast<Statics>(trial % 3);
    std::vector<SolverBody> bodies = random_bodies(d);
    const std::vector<Row> rows = random_rows(d, statics, bodies);
    const std::vector<std::uint32_t> alone = solved<Quad>(Way::EachAlone, bodies, rows);
    // The static bodies (first in the bits) keep their velocities.
    const std::vector<std::uint32_t> before = state_bits(bodies, {});
    const std::size_t static_words = STATIC_BODIES * 6;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_words, alone.begin()));
    EXPECT_EQ(solved<Quad>(Way::EachAloneMixed, bodies, rows), alone);
    EXPECT_EQ(solved<Quad>(Way::FourLanePair, bodies, rows), alone);
    if (eight_lanes) {
      EXPECT_EQ(solved<Quad>(Way::EachAloneWithAvx, bodies, rows), alone);
      EXPECT_EQ(solved<Quad>(Way::EightLanePair, bodies, rows), alone);
    }
  }
}

TEST(SolverQuads, ContactPairsGiveTheBitsOfSingleQuads) {
  expect_pairs_match_single_quads<ContactQuad>(random_contacts);
}

TEST(SolverQuads, WeldPairsGiveTheBitsOfSingleQuads) { expect_pairs_match_single_quads<WeldQuad>(random_welds); }

// The eight-lane pair keeps the second quad's fixed fields in the first: a
// quad solved beside one quad and then beside another must take the fields
// of the other, like the same quads solved one by one.
TEST(SolverQuads, AQuadPairedAgainTakesTheFieldsOfItsNewSecond) {
  set_eight_lane_pairs_allowed(true);
  if (!eight_lane_pairs_in_use()) {
    GTEST_SKIP() << "no AVX here";
  }
  Draw d{SubtractiveRng(20270104)};
  std::vector<SolverBody> bodies = random_bodies(d);
  const std::vector<WeldRow> rows = random_welds(d, Statics::None, bodies);
  const std::vector<WeldRow> other_rows = random_welds(d, Statics::None, bodies);
  const std::uint32_t first_rows[QUAD_ROWS] = {0, 1, 2, 3};
  const std::uint32_t second_rows[QUAD_ROWS] = {4, 5, 6, 7};
  const auto run = [&](bool pairs) {
    std::vector<SolverBody> solved_bodies = bodies;
    WeldQuad first = weld_quad(bodies, rows, first_rows);
    WeldQuad second = weld_quad(bodies, rows, second_rows);
    WeldQuad other = weld_quad(bodies, other_rows, second_rows);
    if (pairs) {
      solve_weld_quad_pair(solved_bodies, first, second);
      solve_weld_quad_pair(solved_bodies, first, other);
    } else {
      for (WeldQuad* quad : {&first, &second, &first, &other}) {
        solve_weld_quad(solved_bodies, *quad);
      }
    }
    return state_bits(solved_bodies, {first.linear_impulse, first.angular_impulse, second.linear_impulse,
                                      second.angular_impulse, other.linear_impulse, other.angular_impulse});
  };
  EXPECT_EQ(run(true), run(false));
}

}  // namespace
}  // namespace kolvark
