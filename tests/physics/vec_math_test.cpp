#include "physics/vec_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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
