#include "physics/joint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "physics/det_math.hpp"
#include "physics/rotation.hpp"
#include "physics/solver.hpp"
#include "physics/solver_math.hpp"
#include "tests/physics/placed_bodies.hpp"

namespace kolvark {
namespace {

using test::set_up_box;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The stiff weld the tests use, at a world point.
JointSpec weld_at(Vec3 point) {
  return {.point = point,
          .search_radius = 0.05f,
          .display_radius = 0,
          .angular_softness = 0.01f,
          .angular_error_rate = 200,
          .plastic_limit = 0.03f,
          .linear_softness = 0.01f,
          .linear_error_rate = 8,
          .linear_cap_factor = 80};
}

Mat3 matrix(std::initializer_list<float> rows) {
  Mat3 m;
  auto it = rows.begin();
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      m.m[j][k] = *it++;
    }
  }
  return m;
}

bool all_zero(const Mat3& m) {
  for (const auto& row : m.m) {
    for (const float v : row) {
      if (v != 0.0f) return false;
    }
  }
  return true;
}

TEST(Invert3x3, InvertsOrRefusesByTheConditionRule) {
  struct Case {
    const char* name;
    Mat3 m;
    bool invertible;
  };
  const Case cases[] = {
      {"identity", matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}), true},
      {"general", matrix({2, 1, 0, 1, 3, 1, 0, 1, 4}), true},
      {"needs pivoting", matrix({0, 1, 2, 1, 0, 3, 4, -3, 8}), true},
      {"zero", matrix({0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
      {"rank two", matrix({1, 2, 3, 2, 4, 6, 1, 0, 1}), false},
      // det = 1e-7 with M = 1: below (M * 1e-6) * M * M.
      {"near singular", matrix({1, 0, 0, 0, 1, 0, 0, 0, 1e-7f}), false},
      {"NaN entry", matrix({1, 0, 0, 0, NaN, 0, 0, 0, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat3 inverse = invert_3x3(c.m);
    if (!c.invertible) {
      EXPECT_TRUE(all_zero(inverse));
      continue;
    }
    const Mat3 product = c.m * inverse;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(product.m[j][k], j == k ? 1.0f : 0.0f, 1e-6f);
      }
    }
  }
}

// Steps bodies and joints alone (no contacts) for a number of steps.
void run(std::vector<RigidBody>& bodies, std::vector<Joint>& joints, int steps) {
  std::set<std::uint64_t> dynamic;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (!bodies[i].is_static) dynamic.insert(i);
  }
  std::vector<ContactPoint> contacts;
  std::vector<BreakEvent> events;
  for (int s = 0; s < steps; ++s) {
    solve_step(bodies, dynamic, joints, contacts, events);
  }
}

TEST(SpecJoint, BreaksOnlyWhenTheAnchorsSeparateByMoreThanATenth) {
  struct Case {
    float separation;
    bool holds;
  };
  for (const Case c : {Case{0.0f, true}, Case{0.0999f, true}, Case{0.1001f, false}, Case{0.5f, false}}) {
    SCOPED_TRACE(c.separation);
    std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}, true), set_up_box({1, 1, 1}, {1, 0, 0})};
    Joint joint = make_spec_joint(bodies, 0, 1, weld_at({0.5f, 0, 0}));
    bodies[1].position.x += c.separation;
    joint.linear_impulse = {1, 2, 3};
    joint.prepare(bodies);
    EXPECT_EQ(joint.enabled, c.holds ? 1 : 0);
    if (!c.holds) {
      EXPECT_EQ(joint.world_anchor, (Vec3{0, 0, PARKED_Z}));
      EXPECT_EQ(joint.linear_impulse, Vec3{});
      EXPECT_EQ(joint.anchor_world_position(bodies), (Vec3{0, 0, PARKED_Z}));
    }
  }
}

TEST(SpecJoint, AnchorsExactlyATenthApartHold) {
  // Both anchors at the bodies' centres, so the anchor gap is exactly A's
  // offset: 0.1f gives a squared gap equal to 0.1f * 0.1f, which holds; the
  // next float up breaks.
  struct Case {
    float offset;
    bool holds;
  };
  for (const Case c : {Case{0.1f, true}, Case{std::nextafter(0.1f, 1.0f), false}}) {
    SCOPED_TRACE(c.offset);
    std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {}), set_up_box({1, 1, 1}, {})};
    bodies[0].position = {};
    bodies[1].position = {};
    Joint joint = make_spec_joint(bodies, 0, 1, weld_at({0, 0, 0}));
    bodies[0].position.x = c.offset;
    joint.prepare(bodies);
    ASSERT_EQ(joint.position_error, (Vec3{c.offset, 0, 0}));
    EXPECT_EQ(joint.enabled, c.holds ? 1 : 0);
  }
}

TEST(SpecJoint, CreationUsesTheDynamicBodysMassForCapsAndAnchor) {
  std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}, true), set_up_box({2, 1, 1}, {1.5f, 0, 0})};
  ASSERT_NE(bodies[0].inverse_mass, 0.0f);  // stored, but a static body counts as immovable
  const Joint joint = make_spec_joint(bodies, 0, 1, weld_at({0.5f, 0, 0}));
  EXPECT_FLOAT_EQ(joint.linear_limit, (1.0f / bodies[1].inverse_mass) * 80.0f);
  EXPECT_FLOAT_EQ(joint.angular_limit, (1.0f / bodies[1].inverse_inertia) * 30.0f);
  EXPECT_EQ(joint.display_radius, 0.05f);
  // The anchor of a static-dynamic joint is the dynamic body's.
  bodies[1].position.x += 0.05f;
  const Vec3 anchor = joint.anchor_world_position(bodies);
  EXPECT_FLOAT_EQ(anchor.x, 0.55f);
}

void expect_near(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
  EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(Joints, CreationTakesPointsAndAxesIntoTheCarriersFrame) {
  // A is turned 90 degrees about x (its y is world z, its z world -y); B sits
  // 0.7 along world y from A, that is 0.7 down A's own z.
  std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {}), set_up_box({1, 1, 1}, {})};
  bodies[0].position = {1, 2, 3};
  bodies[0].orientation = {0.70710677f, 0, 0, 0.70710677f};
  bodies[1].position = {1, 2.7f, 3};

  const Joint wheel = make_wheel_joint(bodies, 0, 1, {1, 2, 3}, 0.5f);
  EXPECT_NEAR(wheel.suspension_rest, -0.7f, 1e-6f);
  EXPECT_EQ(wheel.local_anchor_b, Vec3{});
  EXPECT_EQ(wheel.reference_rotation, Vec3{});

  const Joint hinge = make_hinge_joint(bodies, 0, 1, {1, 2.35f, 3}, {0, 0, 5});
  expect_near(hinge.hinge_axis, {0, 1, 0});
  expect_near(hinge.local_anchor_a, {0, 0, -0.35f});
  expect_near(hinge.local_anchor_b, {0, -0.35f, 0});
  // A = (90 degrees about x) (x) B: the rest rotation carries B to A.
  expect_near(hinge.reference_rotation, {1.5707964f, 0, 0});
}

TEST(SpecJoint, PlasticLimitKeepsExactlyThatMuchTwist) {
  std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}, true), set_up_box({1, 1, 1}, {1, 0, 0})};
  Joint joint = make_spec_joint(bodies, 0, 1, weld_at({0.5f, 0, 0}));
  // Twist B by 0.2 rad about x (about the anchor line, so the anchors stay together).
  bodies[1].orientation = {sin_f32(0.1f), 0, 0, cos_f32(0.1f)};
  joint.prepare(bodies);
  const Vec3 rv = relative_rotation_vector(bodies[0].orientation, bodies[1].orientation, bodies[0].orientation);
  EXPECT_NEAR(length(rv - joint.reference_rotation), 0.03f, 1e-5f);
  EXPECT_NEAR(length(joint.angular_error), 0.03f, 1e-5f);
}

TEST(Joints, BlockMatrixDividesTheCouplingBySigma) {
  // B (inverse mass 1, inverse inertia 7) on a static A, lever (1, 0, 0):
  // K = diag(1, 8, 8), c = (7, 0, 0) and (C C)_yy = (C C)_zz = -49, so
  // S = K + (C C) / 7 is exactly the identity (-49 / 7 = -7). Multiplying by
  // 1 / 7 instead gives -7.0000005 and an inverse that is not the identity.
  for (const JointKind kind : {JointKind::Spec, JointKind::Hinge}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {2, 0, 0}, true), set_up_box({1, 1, 1}, {0, 0, 0})};
    bodies[1].position = {0, 0, 0};  // exactly, not the recentred box's centre
    bodies[1].inverse_mass = 1.0f;
    bodies[1].inverse_inertia = 7.0f;
    const Vec3 point{1, 0, 0};
    Joint joint = kind == JointKind::Spec ? make_spec_joint(bodies, 0, 1, weld_at(point))
                                          : make_hinge_joint(bodies, 0, 1, point, {1, 0, 0});
    joint.prepare(bodies);
    ASSERT_EQ(joint.work.angular_mass, 7.0f);
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(joint.work.inverse_block_matrix.m[j][k], j == k ? 1.0f : 0.0f) << j << k;
      }
    }
  }
}

// A unit box hanging 1 below a static anchor body on a Ball joint whose cone
// row keeps B's up axis within 30 degrees of A's.
struct Pendulum {
  std::vector<RigidBody> bodies;
  std::vector<Joint> joints;

  explicit Pendulum(Vec3 push) {
    bodies = {set_up_box({0.2f, 0.2f, 0.2f}, {0, 0, 2}, true), set_up_box({0.2f, 0.2f, 0.2f}, {0, 0, 1})};
    Joint joint = make_ball_joint(bodies, 0, 1, {0, 0, 2});
    JointAngularRow row;
    row.axis_a = {0, 0, 1};
    row.axis_b = {0, 0, 1};
    row.max_sine = 0.5f;
    joint.angular_rows.push_back(row);
    joints.push_back(joint);
    bodies[1].linear_velocity = push;
  }

  float rod_angle() const {
    const Vec3 rod = bodies[0].position - bodies[1].position;
    return std::acos(rod.z / length(rod));
  }
};

TEST(BallJoint, PendulumSwingsWithinItsCone) {
  struct Case {
    const char* name;
    Vec3 push;
    float least_swing;  // largest angle reached must exceed this
    float most_swing;   // and stay below this
  };
  // Free, 1.5 m/s swings the rod to about 28 degrees; 4 m/s would pass 80.
  const Case cases[] = {
      {"inside the cone", {1.5f, 0, 0}, 0.40f, 0.52f},
      {"stopped by the cone", {4.0f, 0, 0}, 0.45f, 0.62f},
      {"diagonal push", {2.8f, 2.8f, 0}, 0.45f, 0.62f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pendulum p(c.push);
    float largest = 0.0f;
    for (int s = 0; s < 540; ++s) {
      run(p.bodies, p.joints, 1);
      largest = std::max(largest, p.rod_angle());
      ASSERT_NEAR(length(p.bodies[0].position - p.bodies[1].position), 1.0f, 0.02f);
    }
    EXPECT_GT(largest, c.least_swing);
    EXPECT_LT(largest, c.most_swing);
  }
}

// A cube wheel hung from a static carrier on a Wheel joint with its spin axis
// along x.
struct WheelRig {
  std::vector<RigidBody> bodies;
  std::vector<Joint> joints;

  WheelRig() {
    bodies = {set_up_box({1, 1, 0.2f}, {0, 0, 1}, true), set_up_box({0.4f, 0.6f, 0.6f}, {0, 0, 0.4f})};
    joints.push_back(make_wheel_joint(bodies, 0, 1, {0, 0, 0.9f}, 0.5f));
    Joint& wheel = joints.back();
    wheel.angular_softness = 0.2f;
    wheel.angular_error_rate = 0.05f;
  }
  float distance() const { return length(bodies[1].position - Vec3{0, 0, 0.9f}); }
};

TEST(WheelJoint, SpinsFreelyAboutItsAxisAndHoldsItsLength) {
  WheelRig rig;
  EXPECT_FLOAT_EQ(rig.joints[0].suspension_rest, -0.5f);
  rig.bodies[1].angular_velocity = {5, 0.5f, 0};
  run(rig.bodies, rig.joints, 360);
  const Vec3 w = rig.bodies[1].angular_velocity;
  EXPECT_NEAR(w.x, 5.0f, 0.05f);
  EXPECT_NEAR(w.y, 0.0f, 0.01f);  // the alignment rows took the wobble out
  EXPECT_NEAR(w.z, 0.0f, 0.01f);
  EXPECT_NEAR(rig.distance(), 0.5f, 0.01f);
  const Vec3 spin_axis = rotate_vector(rig.bodies[1].orientation, {1, 0, 0});
  EXPECT_NEAR(spin_axis.x, 1.0f, 1e-3f);
}

TEST(WheelJoint, DriveSpinsTheWheelAndTurnsTheCarrierBack) {
  WheelRig rig;
  rig.bodies[0].is_static = 0;  // a free carrier, weightless for this test
  rig.bodies[0].inverse_inertia = 1.0f;
  rig.joints[0].drive_impulse = 0.01f;
  for (Joint& joint : rig.joints) joint.prepare(rig.bodies);
  EXPECT_GT(rig.bodies[1].angular_velocity.x, 0.0f);
  EXPECT_LT(rig.bodies[0].angular_velocity.x, 0.0f);
}

TEST(WheelJoint, BrakeAlternatesBetweenStoppingAndGivingBackTheSpin) {
  WheelRig rig;
  rig.bodies[1].angular_velocity = {3, 0, 0};
  Joint& joint = rig.joints[0];
  joint.prepare(rig.bodies);
  joint.brake_limit = 1e6f;
  std::vector<SolverBody> solver_bodies;
  gather_solver_bodies(rig.bodies, solver_bodies);
  joint.solve_brake(solver_bodies);
  EXPECT_NEAR(solver_bodies[1].angular_velocity.x, 0.0f, 1e-6f);
  joint.solve_brake(solver_bodies);
  EXPECT_NEAR(solver_bodies[1].angular_velocity.x, 3.0f, 1e-5f);
  // A limit caps each correction.
  joint.prepare(rig.bodies);
  joint.brake_limit = 0.5f / rig.bodies[1].inverse_inertia;
  gather_solver_bodies(rig.bodies, solver_bodies);
  joint.solve_brake(solver_bodies);
  EXPECT_NEAR(solver_bodies[1].angular_velocity.x, 2.5f, 1e-5f);
}

TEST(Joints, ZeroVolumeBodiesStayFinite) {
  // A body of zero volume has mass, inverse mass and inertia 0: nothing
  // responds to its joint rows. Fresh wheel joints have suspension gains 0,
  // and with nothing to respond along the suspension axis its factor would
  // be infinite. Every kind must leave such bodies finite.
  const auto flat = [](Vec3 position) {
    RigidBody body = test::flat_quad(-0.3f, -0.3f, 0.3f, 0.3f);
    body.position = position;
    return test::set_up(body);
  };
  for (const JointKind kind : {JointKind::Spec, JointKind::Ball, JointKind::Wheel, JointKind::Hinge}) {
    for (const bool carrier_static : {true, false}) {
      SCOPED_TRACE(static_cast<int>(kind) * 10 + (carrier_static ? 1 : 0));
      std::vector<RigidBody> bodies = {
          carrier_static ? set_up_box({1, 1, 0.2f}, {0, 0, 1}, true) : flat({0, 0, 1}), flat({0, 0, 0.4f})};
      ASSERT_EQ(bodies[1].inverse_mass, 0.0f);
      Joint joint;
      switch (kind) {
        case JointKind::Spec: joint = make_spec_joint(bodies, 0, 1, weld_at({0, 0, 0.7f})); break;
        case JointKind::Ball:
          joint = make_hinge_joint(bodies, 0, 1, {0, 0, 0.7f}, {1, 0, 0});
          joint.kind = JointKind::Ball;
          joint.angular_rows.push_back({0, {}, {0, 0, 1}, {1, 0, 0}, 0.5f, {}});
          break;
        case JointKind::Wheel:
          joint = make_wheel_joint(bodies, 0, 1, {0, 0, 0.9f}, 0.5f);
          joint.drive_impulse = 1.0f;
          joint.brake_limit = 1.0f;
          break;
        case JointKind::Hinge:
          joint = make_hinge_joint(bodies, 0, 1, {0, 0, 0.7f}, {1, 0, 0});
          joint.servo_enabled = 1;
          joint.servo_target = 0.5f;
          break;
      }
      std::vector<Joint> joints = {joint};
      run(bodies, joints, 10);
      for (const RigidBody& body : bodies) {
        for (const float v :
             {body.position.z, body.linear_velocity.x, body.linear_velocity.z, body.angular_velocity.x,
              body.angular_velocity.y, body.angular_velocity.z, body.orientation.w}) {
          EXPECT_TRUE(std::isfinite(v));
        }
      }
      EXPECT_TRUE(std::isfinite(joints[0].anchor_world_position(bodies).z));
    }
  }
}

TEST(HingeJoint, ServoReachesItsTargetAndKeepsTheAxis) {
  for (const float target : {0.5f, -0.8f, 0.0f}) {
    SCOPED_TRACE(target);
    std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}, true),
                                     set_up_box({2, 0.5f, 0.5f}, {0, 0, 2})};
    std::vector<Joint> joints = {make_hinge_joint(bodies, 0, 1, {0, 0, 2}, {0, 0, 3})};
    Joint& hinge = joints[0];
    EXPECT_EQ(hinge.hinge_axis, (Vec3{0, 0, 1}));
    hinge.servo_enabled = 1;
    hinge.servo_target = target;
    hinge.angular_error_rate = 0.5f;
    hinge.angular_softness = 0.2f;
    bodies[1].angular_velocity = {0.3f, 0.0f, 1.0f};
    run(bodies, joints, 540);
    EXPECT_NEAR(dot(hinge.angular_error, Vec3{0, 0, 1}), target, 0.01f);
    // B turned about z only and stays on the hinge point.
    const Vec3 up = rotate_vector(bodies[1].orientation, {0, 0, 1});
    EXPECT_NEAR(up.z, 1.0f, 1e-3f);
    EXPECT_NEAR(bodies[1].position.z, 2.0f, 0.01f);
  }
}

TEST(HingeJoint, ServoAtItsTargetAppliesNothing) {
  std::vector<RigidBody> bodies = {set_up_box({1, 1, 1}, {0, 0, 0}, true), set_up_box({2, 0.5f, 0.5f}, {0, 0, 2})};
  Joint hinge = make_hinge_joint(bodies, 0, 1, {0, 0, 2}, {0, 0, 1});
  hinge.servo_enabled = 1;
  hinge.servo_target = 0.0f;
  hinge.angular_error_rate = 0.5f;
  hinge.angular_softness = 0.2f;
  hinge.prepare(bodies);
  EXPECT_EQ(bodies[1].angular_velocity, Vec3{});
}

}  // namespace
}  // namespace kolvark
