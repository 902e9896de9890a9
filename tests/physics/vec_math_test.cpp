#include "physics/vec_math.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kolvark
