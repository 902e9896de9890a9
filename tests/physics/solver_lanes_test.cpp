// The rewritings the single-row and quad passes rely on give the same bits
// as the forms they replace, signed zeros included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/lanes.hpp"

namespace kolvark {
namespace {

std::uint32_t bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The three meaningful lanes of a and b hold the same bits.
void expect_same_bits(Lanes a, Lanes b) {
  const Vec3 x = to_vec3(a);
  const Vec3 y = to_vec3(b);
  EXPECT_EQ(bits(x.x), bits(y.x));
  EXPECT_EQ(bits(x.y), bits(y.y));
  EXPECT_EQ(bits(x.z), bits(y.z));
}

// Zeros of both signs, values that cancel exactly, tiny and huge ones.
const std::vector<float>& samples() {
  static const std::vector<float> values = {0.0f,
                                            -0.0f,
                                            1.0f,
                                            -1.0f,
                                            0.5f,
                                            -0.75f,
                                            3.0f,
                                            1.25f,
                                            1e-30f,
                                            -1e-30f,
                                            std::numeric_limits<float>::denorm_min(),
                                            -std::numeric_limits<float>::denorm_min(),
                                            1e30f,
                                            -3e38f,
                                            0.1f,
                                            -0.3f};
  return values;
}

// Vectors whose lanes run over the samples, in shifting combinations.
std::vector<Lanes> sample_vectors() {
  const std::vector<float>& s = samples();
  std::vector<Lanes> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (std::size_t j = 0; j < s.size(); j += 3) {
      out.push_back(lanes({s[i], s[j], s[(i + j + 5) % s.size()]}));
    }
  }
  return out;
}

TEST(SolverLanes, PermutedIsTheShuffle) {
  for (const Lanes v : sample_vectors()) {
    expect_same_bits({permuted<_MM_SHUFFLE(3, 0, 2, 1)>(v.v)},
                     {_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 0, 2, 1))});
    expect_same_bits({permuted<_MM_SHUFFLE(2, 2, 2, 2)>(v.v)},
                     {_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(2, 2, 2, 2))});
  }
}

// v + (-c) s is v - c s; w + (r x -c) s is w + (c x r) s, the latter from
// both vectors' shuffled copies.
TEST(SolverLanes, ANegatedImpulseIsASubtractionAndASwappedCross) {
  const std::vector<Lanes> vectors = sample_vectors();
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Lanes c = vectors[i];
    const Lanes r = vectors[(i * 7 + 3) % vectors.size()];
    const Lanes v = vectors[(i * 13 + 1) % vectors.size()];
    for (const float s : samples()) {
      const __m128 spread = _mm_set1_ps(s);
      expect_same_bits(v + negated(c) * s, v - scaled(c, spread));
      const LeverLanes lever = lever_lanes(r);
      expect_same_bits(v + cross(lever, negated(c)) * s, v + scaled(cross(lever_lanes(c), lever), spread));
      expect_same_bits(v + cross(lever, c) * s, v + scaled(cross(lever, lever_lanes(c)), spread));
    }
  }
}

// held + (0 - v) is (held + 0) - v: the contact with a static A.
TEST(SolverLanes, AddingZeroFirstGivesTheDifferenceFromZero) {
  const std::vector<Lanes> vectors = sample_vectors();
  for (const Lanes held : vectors) {
    for (const Lanes v : vectors) {
      expect_same_bits(held + (zero_lanes() - v), (held + zero_lanes()) - v);
    }
  }
}

}  // namespace
}  // namespace kolvark
