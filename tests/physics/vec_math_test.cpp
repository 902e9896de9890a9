#include "physics/vec_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "physics/solver_math.hpp"

namespace kolvark {
namespace {

TEST(VecMath, RotationByQuarterTurnAboutZ) {
  // 90 degrees about +z: x goes to y. sqrt(0.5) is not exact, so compare
  // with a tolerance; the exact bits are pinned by the simulation digests.
  const float s = 0.70710677f;
  const Quat q{0.0f, 0.0f, s, s};
  const Vec3 r = rotate_vector(q, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(r.x, 0.0f, 1e-6f);
  EXPECT_NEAR(r.y, 1.0f, 1e-6f);
  EXPECT_NEAR(r.z, 0.0f, 1e-6f);
  const Vec3 back = inverse_rotate_vector(q, r);
  EXPECT_NEAR(back.x, 1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);
}

TEST(VecMath, PureVectorCarriesUnitW) {
  // With w = 1 in the pure vector, the identity rotation leaves the vector's
  // bits untouched; a w of 0 would too, so also check a rotation where the
  // extra terms appear and cancel only in exact arithmetic.
  const Vec3 v{0.1f, -2.5f, 3.75f};
  EXPECT_EQ(rotate_vector(Quat{}, v), v);
  const Quat q{0.1f, 0.2f, 0.3f, 0.9273618f};
  const Quat t = quaternion_product({v.x, v.y, v.z, 1.0f}, conjugate(q));
  const Quat r = quaternion_product(q, t);
  EXPECT_EQ(rotate_vector(q, v), (Vec3{r.x, r.y, r.z}));
}

// The written sums of quaternion_product, one float operation at a time.
Quat written_product(Quat a, Quat b) {
  float x = a.w * b.x;
  x = x + a.x * b.w;
  x = x + a.y * b.z;
  x = x - a.z * b.y;
  float y = a.w * b.y;
  y = y - a.x * b.z;
  y = y + a.y * b.w;
  y = y + a.z * b.x;
  float z = a.w * b.z;
  z = z + a.x * b.y;
  z = z - a.y * b.x;
  z = z + a.z * b.w;
  float w = a.w * b.w;
  w = w - a.x * b.x;
  w = w - a.y * b.y;
  w = w - a.z * b.z;
  return {x, y, z, w};
}

void expect_same_bits(float got, float want) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << got << " vs " << want;
}

void expect_same_bits(Quat got, Quat want) {
  expect_same_bits(got.x, want.x);
  expect_same_bits(got.y, want.y);
  expect_same_bits(got.z, want.z);
  expect_same_bits(got.w, want.w);
}

// A quaternion's vector part against a vector, bit for bit.
void expect_same_bits(Vec3 got, Quat want) {
  expect_same_bits(got.x, want.x);
  expect_same_bits(got.y, want.y);
  expect_same_bits(got.z, want.z);
}

TEST(VecMath, ProductsKeepTheWrittenOrderBitForBit) {
  // The products run in SSE lanes at run time; every lane must round as the
  // written sum does, signed zeros included. The cases cancel in an order
  // that a different grouping would round differently.
  const Quat cases[][2] = {
      {{0.1f, 0.2f, 0.3f, 0.9273618f}, {-0.4f, 0.5f, -0.6f, 0.48f}},
      {{1e8f, -1e8f, 1.0f, 3.0f}, {1.0f, 1.0f, 1e8f, -1e8f}},
      {{-0.0f, 0.0f, -0.0f, 1.0f}, {0.0f, -0.0f, 0.0f, -1.0f}},
      {{-0.0f, -0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f, -0.0f}},
      {{3.0f, -7.0f, 1e-30f, 2e30f}, {-1e-20f, 5.0f, 1e20f, -3.0f}},
      {{0.70710677f, 0.0f, 0.0f, 0.70710677f}, {0.0f, 0.70710677f, 0.0f, 0.70710677f}},
  };
  for (const auto& [a, b] : cases) {
    const Quat got = quaternion_product(a, b);
    const Quat want = written_product(a, b);
    expect_same_bits(got, want);
    const Vec3 v{b.x, b.y, b.z};
    const Quat r = written_product(a, written_product({v.x, v.y, v.z, 1.0f}, conjugate(a)));
    const Vec3 rotated = rotate_vector(a, v);
    expect_same_bits(rotated, r);
    const Quat back = written_product(conjugate(a), written_product({v.x, v.y, v.z, 1.0f}, a));
    const Vec3 unrotated = inverse_rotate_vector(a, v);
    expect_same_bits(unrotated, back);
  }
  // The constant-evaluated twin gives the same bits as the run-time one.
  constexpr Quat a{0.1f, 0.2f, 0.3f, 0.9273618f};
  constexpr Quat b{-0.4f, 0.5f, -0.6f, 0.48f};
  constexpr Quat folded = quaternion_product(a, b);
  const Quat run = quaternion_product(a, b);
  expect_same_bits(run, folded);
}

TEST(VecMath, InverseLooksAtEveryEntry) {
  // The condition test and the NaN test must see all nine entries: a NaN in
  // any one gives zeros, and so does a large last entry that makes the
  // small determinant count as singular.
  const Mat3 zero{};
  for (int entry = 0; entry < 9; ++entry) {
    Mat3 m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[entry / 3][entry % 3] = std::numeric_limits<float>::quiet_NaN();
    const Mat3 inverse = invert_3x3(m);
    for (int j = 0; j < 9; ++j) {
      expect_same_bits(inverse.m[j / 3][j % 3], zero.m[j / 3][j % 3]);
    }
  }
  for (int entry = 0; entry < 9; entry += 4) {
    Mat3 m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1e-3f;
    m.m[entry / 3][entry % 3] = 1e3f;
    const Mat3 inverse = invert_3x3(m);
    for (int j = 0; j < 9; ++j) {
      expect_same_bits(inverse.m[j / 3][j % 3], 0.0f);
    }
  }
  Mat3 m;
  m.m[0][0] = 2.0f;
  m.m[1][1] = -4.0f;
  m.m[2][2] = 0.5f;
  const Mat3 inverse = invert_3x3(m);
  EXPECT_EQ(inverse.m[0][0], 0.5f);
  EXPECT_EQ(inverse.m[1][1], -0.25f);
  EXPECT_EQ(inverse.m[2][2], 2.0f);
}

// The matrix helpers one float operation per entry at a time: the sums,
// products and divisions whose rounding the packed helpers must keep.
Mat3 scalar_matrix_product(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      r.m[j][k] = a.m[j][0] * b.m[0][k] + a.m[j][1] * b.m[1][k] + a.m[j][2] * b.m[2][k];
    }
  }
  return r;
}

Mat3 scalar_body_response(float inverse_mass, float inverse_inertia, Vec3 r) {
  const float rr = length_squared(r);
  const float c[3] = {r.x, r.y, r.z};
  Mat3 t;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      t.m[j][k] = j == k ? inverse_mass + inverse_inertia * (rr - c[j] * c[k])
                         : 0.0f + inverse_inertia * (0.0f - c[j] * c[k]);
    }
  }
  return t;
}

Mat3 scalar_inverse(const Mat3& m) {
  const auto& a = m.m;
  float c[3][3];
  c[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  c[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  c[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  c[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  c[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  c[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  c[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  c[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  c[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const float reciprocal = 1.0f / (a[0][0] * c[0][0] + a[1][0] * c[1][0] + a[2][0] * c[2][0]);
  Mat3 inverse;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      inverse.m[j][k] = c[k][j] * reciprocal;
    }
  }
  return inverse;
}

void expect_same_bits(const Mat3& got, const Mat3& want) {
  for (int j = 0; j < 9; ++j) {
    SCOPED_TRACE(j);
    expect_same_bits(got.m[j / 3][j % 3], want.m[j / 3][j % 3]);
  }
}

TEST(VecMath, MatricesRoundAsTheirScalarFormulasBitForBit) {
  // The matrix helpers run on rows in SSE lanes; each entry must round as
  // its scalar formula does, signed zeros included, whichever body of a
  // point is static.
  const Vec3 levers[] = {{0.25f, -0.5f, 0.75f}, {-0.0f, 0.0f, -0.0f}, {1e4f, -3e-4f, 7.0f}, {-0.3f, 0.1f, 0.0f}};
  for (const Vec3 ra : levers) {
    for (const Vec3 rb : levers) {
      for (int statics = 0; statics < 4; ++statics) {
        RigidBody a;
        RigidBody b;
        a.inverse_mass = 0.5f;
        a.inverse_inertia = 3.0f;
        a.is_static = statics & 1;
        b.inverse_mass = 2.0f;
        b.inverse_inertia = 0.125f;
        b.is_static = statics >> 1;
        Mat3 want;
        if (!a.is_static) want = scalar_body_response(a.inverse_mass, a.inverse_inertia, ra);
        if (!b.is_static) {
          const Mat3 tb = scalar_body_response(b.inverse_mass, b.inverse_inertia, rb);
          for (int j = 0; j < 9; ++j) want.m[j / 3][j % 3] = want.m[j / 3][j % 3] + tb.m[j / 3][j % 3];
        }
        const Mat3 k = point_response(a, ra, b, rb);
        expect_same_bits(k, want);
        const Mat3 c = cross_matrix(ra);
        expect_same_bits(c * k, scalar_matrix_product(c, k));
        Mat3 quotient;
        for (int j = 0; j < 9; ++j) quotient.m[j / 3][j % 3] = k.m[j / 3][j % 3] / 3.0f;
        expect_same_bits(divided(k, 3.0f), quotient);
      }
    }
  }
  const Mat3 invertible[] = {
      {{{2.0f, 1.0f, -0.0f}, {1.0f, 3.0f, 1.0f}, {0.0f, 1.0f, 4.0f}}},
      {{{0.1f, -0.7f, 0.3f}, {1e3f, 0.2f, -5.0f}, {-0.9f, 4e-2f, 6.0f}}},
      {{{-3.0f, 1e-4f, 2.5f}, {0.0f, -0.0f, 1.0f}, {7.0f, -2.0f, 0.0f}}},
  };
  for (const Mat3& m : invertible) {
    expect_same_bits(invert_3x3(m), scalar_inverse(m));
  }
}

TEST(VecMath, DotAndCrossOrder) {
  // (a + b) + c differs from a + (b + c) here: 1e8 + -1e8 + 1 = 1, but
  // 1e8 + (-1e8 + 1) = 0 in single precision.
  EXPECT_EQ(dot({1e8f, -1e8f, 1.0f}, {1.0f, 1.0f, 1.0f}), 1.0f);
  EXPECT_EQ(cross({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}), (Vec3{0.0f, 0.0f, 1.0f}));
}

TEST(VecMath, RotationConventionsAgree) {
  // Right-handed active rotations: a quarter turn about x takes y to z, about
  // y takes z to x. The matrix, the vector rotation and the composition of
  // products must describe the same rotation for any unit quaternion.
  const float s = 0.70710677f;
  const Vec3 about_x = rotate_vector({s, 0.0f, 0.0f, s}, {0.0f, 1.0f, 0.0f});
  EXPECT_NEAR(about_x.z, 1.0f, 1e-6f);
  const Vec3 about_y = rotate_vector({0.0f, s, 0.0f, s}, {0.0f, 0.0f, 1.0f});
  EXPECT_NEAR(about_y.x, 1.0f, 1e-6f);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    auto random_unit = [&] {
      const Quat q{u(rng), u(rng), u(rng), u(rng)};
      const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
      return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
    };
    const Quat a = random_unit();
    const Quat b = random_unit();
    const Vec3 v{u(rng), u(rng), u(rng)};
    const Vec3 by_vector = rotate_vector(a, v);
    const Vec3 by_matrix = rotation_matrix(a) * v;
    const Vec3 composed = rotate_vector(quaternion_product(a, b), v);
    const Vec3 nested = rotate_vector(a, rotate_vector(b, v));
    const Vec3 back = inverse_rotate_vector(a, by_vector);
    for (const auto& [p, q] : {std::pair{by_vector, by_matrix}, std::pair{composed, nested}, std::pair{back, v}}) {
      EXPECT_NEAR(p.x, q.x, 1e-5f);
      EXPECT_NEAR(p.y, q.y, 1e-5f);
      EXPECT_NEAR(p.z, q.z, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace kolvark
