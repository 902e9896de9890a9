#include "physics/rotation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/vec_math.hpp"

namespace kolvark {
namespace {

// Rotation by `angle` radians about a unit axis (double maths, test only).
Quat axis_angle(Vec3 axis, double angle) {
  const double s = std::sin(angle / 2.0);
  return {static_cast<float>(static_cast<double>(axis.x) * s), static_cast<float>(static_cast<double>(axis.y) * s),
          static_cast<float>(static_cast<double>(axis.z) * s), static_cast<float>(std::cos(angle / 2.0))};
}

void expect_near(Vec3 a, Vec3 b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(RelativeRotationVector, RotationCarryingBToAInAFrame) {
  // A = delta (x) B for a world-space rotation delta: the result, rotated
  // back into the world by A, is delta's rotation vector.
  struct Case {
    Quat b;
    Vec3 axis;  // unit, world space
    double angle;
  };
  const Case cases[] = {
      {Quat{}, {0.0f, 0.0f, 1.0f}, 0.3},
      {axis_angle({1.0f, 0.0f, 0.0f}, 1.0), {0.0f, 1.0f, 0.0f}, -0.7},
      {axis_angle({0.0f, 0.6f, 0.8f}, 2.5), {0.6f, 0.0f, -0.8f}, 1.2},
      {axis_angle({0.0f, 0.0f, 1.0f}, -3.0), {1.0f, 0.0f, 0.0f}, 3.0},  // large angle, still the short way
      {axis_angle({0.0f, 1.0f, 0.0f}, 0.5), {0.0f, 0.0f, 1.0f}, 1e-4},
  };
  for (const Case& c : cases) {
    const Quat delta = axis_angle(c.axis, c.angle);
    const Quat a = quaternion_product(delta, c.b);
    const Vec3 local = relative_rotation_vector(a, c.b, a);
    const Vec3 world = rotate_vector(a, local);
    expect_near(world, c.axis * static_cast<float>(c.angle), 2e-5f);
  }
}

TEST(RelativeRotationVector, ShortWayAndScaleInvariance) {
  // 270 degrees one way is 90 degrees the other way.
  const Quat q = axis_angle({0.0f, 0.0f, 1.0f}, 1.5 * M_PI);
  expect_near(relative_rotation_vector(q, Quat{}, Quat{}), {0.0f, 0.0f, static_cast<float>(-M_PI / 2)}, 2e-5f);
  // q3 need not be a unit quaternion: its inverse divides by the squared norm.
  const Quat b = axis_angle({1.0f, 0.0f, 0.0f}, 0.4);
  const Quat b_scaled{b.x * 3.0f, b.y * 3.0f, b.z * 3.0f, b.w * 3.0f};
  expect_near(relative_rotation_vector(Quat{}, b_scaled, Quat{}), {-0.4f, 0.0f, 0.0f}, 2e-5f);
}

TEST(RelativeRotationVector, DegenerateInputs) {
  // A (near-)zero q3 has no inverse: the relative rotation is zero.
  EXPECT_EQ(relative_rotation_vector(Quat{}, Quat{0.0f, 0.0f, 0.0f, 0.0f}, Quat{}), (Vec3{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(relative_rotation_vector(Quat{}, Quat{0.0f, 0.0f, 0.0f, 3e-4f}, Quat{}), (Vec3{0.0f, 0.0f, 0.0f}));
  // Below a vector part of 1e-6 the angle is taken as twice the vector part.
  const Quat tiny{4e-7f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(relative_rotation_vector(tiny, Quat{}, Quat{}), (Vec3{8e-7f, 0.0f, 0.0f}));
  EXPECT_EQ(relative_rotation_vector(Quat{}, Quat{}, Quat{}), (Vec3{0.0f, 0.0f, 0.0f}));
  // A NaN q3 is not a degenerate one: the NaN comes through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(relative_rotation_vector(Quat{}, Quat{nan, 0.0f, 0.0f, 1.0f}, Quat{}).x));
}

}  // namespace
}  // namespace kolvark
