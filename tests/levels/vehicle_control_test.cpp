/*
 * Feeds driver inputs to apply_vehicle_controls and reads back what it wrote. The function pairs
 * inputs with vehicles by index, updates the steering angle and servo targets kept in the vehicle
 * handle, and passes them on to the world's joints together with wheel drive impulses, brake
 * limits and axes. As the handle keeps its state between calls, tests of gradual motion call the
 * function many times. The world is never stepped, so body velocities and positions are set by
 * hand.
 */
#include "levels/vehicle_control.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "levels/shapes.hpp"
#include "physics/det_math.hpp"

namespace kolvark {
namespace {

constexpr float MAX_SPIN = 80.0f;
constexpr float WHEELBASE = 3.8f;

// A carrier with one plain and one steered wheel, a servo arm on three
// servo hinges and a steering hinge; vehicle 0 of the scene. A second,
// identical vehicle stands apart as vehicle 1.
PartScene make_scene() {
  PartScene scene;
  std::vector<RigidBody> bodies;
  // Each pass adds four bodies in a fixed order: carrier, wheel at +x, wheel at -x, arm. The
  // joints below find them as 4 * v to 4 * v + 3, so a body added here shifts those indices.
  for (const float x0 : {0.0f, 20.0f}) {
    RigidBody carrier = make_box_body({2, 4, 0.5f});
    carrier.position = {x0, 0, 1};
    bodies.push_back(std::move(carrier));
    for (const float x : {1.2f, -1.2f}) {
      RigidBody wheel = make_cylinder_body(0.5f, 0.3f, 16);
      wheel.position = {x0 + x, 0, 0.5f};
      bodies.push_back(std::move(wheel));
    }
    RigidBody arm = make_box_body({0.2f, 0.2f, 1});
    arm.position = {x0, -2, 1.5f};
    bodies.push_back(std::move(arm));
  }
  // The bodies must be in the world before the joints are added, since joints refer to them by
  // index.
  scene.world = World(std::move(bodies), {}, {});
  for (std::uint64_t v = 0; v < 2; ++v) {
    const std::uint64_t a = 4 * v;
    const float x0 = v == 0 ? 0.0f : 20.0f;
    VehicleHandle handle;
    // A driven wheel holds its joint, its body and a steering wheelbase; 0 there marks a wheel
    // that does not steer.
    handle.driven_wheels.push_back(
        {scene.world.add_wheel_joint(a, a + 1, {x0 + 0.5f, 0, 0.8f}, 0.8f), a + 1, 0.0f});
    handle.driven_wheels.push_back(
        {scene.world.add_wheel_joint(a, a + 2, {x0 - 0.5f, 0, 0.8f}, 0.8f), a + 2, WHEELBASE});
    handle.boom_joints.push_back(scene.world.add_hinge_joint(a, a + 3, {x0, -2, 1}, {1, 0, 0}));
    handle.bucket_joints.push_back(scene.world.add_hinge_joint(a, a + 3, {x0, -2, 1}, {1, 0, 0}));
    handle.bed_joints.push_back(scene.world.add_hinge_joint(a, a + 3, {x0, -2, 1}, {1, 0, 0}));
    handle.steering_joint = scene.world.add_hinge_joint(a, a + 3, {x0, -2, 1}, {0, 0, 1});
    handle.max_wheel_spin = MAX_SPIN;
    handle.max_steer_angle = 0.5f;
    scene.vehicles.push_back(handle);
  }
  return scene;
}

ControlInput input(float drive, float reverse, float brake, float steer = 0, float raise = 0, float tilt = 0) {
  ControlInput c;
  c.drive = drive;
  c.reverse = reverse;
  c.brake = brake;
  c.steer = steer;
  c.raise = raise;
  c.tilt = tilt;
  return c;
}

const Joint& joint(const PartScene& scene, std::uint64_t index) { return scene.world.joints[index]; }

TEST(VehicleControl, DriveAndBrakeDecisions) {
  struct Case {
    const char* name;
    ControlInput c;
    float wheel_velocity_y;  // +y rolls backward (the working end is -y)
    float drive_impulse;
    float brake_limit;
  };
  // The impulse is proportional to the missing spin; from rest that is 80 * 0.0004 = 0.032.
  const float full = MAX_SPIN * 0.00039999999f;
  // A command against the rolling direction brakes, and one along it drives. The brake pedal turns
  // into reverse once the forward roll is slow: at 1.0 it still brakes, at 0.29 it drives
  // backward. At rest it therefore counts as reverse, which is why drive and brake together
  // cancel.
  const Case cases[] = {
      {"no input", input(0, 0, 0), 0, 0, 0},
      {"drive at rest", input(1, 0, 0), 0, full, 0},
      {"reverse at rest", input(0, 1, 0), 0, -full, 0},
      {"drive while rolling backward brakes", input(1, 0, 0), 1.0f, 0, 0.02f},
      {"drive while rolling forward drives", input(1, 0, 0), -1.0f, full, 0},
      {"brake at rest reverses", input(0, 0, 1), 0, -full, 0},
      {"brake while rolling forward brakes", input(0, 0, 1), -1.0f, 0, 0.02f},
      {"brake while rolling slowly reverses", input(0, 0, 1), -0.29f, -full, 0},
      {"drive and brake at rest cancel", input(1, 0, 1), 0, 0, 0},
      {"drive and reverse cancel", input(1, 1, 0), 0, 0, 0},
      {"brake command is capped at 1", input(0, 0, 3), -1.0f, 0, 0.02f},
  };
  for (const Case& c : cases) {
    PartScene scene = make_scene();
    // Bodies 1 and 2 are the wheels of vehicle 0. The carrier stays at rest, so the rolling
    // direction has to show in the wheels' own motion.
    for (const std::uint64_t b : {1u, 2u}) scene.world.bodies[b].linear_velocity = {0, c.wheel_velocity_y, 0};
    apply_vehicle_controls(scene, std::span(&c.c, 1));
    for (const DrivenWheel& wheel : scene.vehicles[0].driven_wheels) {
      EXPECT_FLOAT_EQ(joint(scene, wheel.joint).drive_impulse, c.drive_impulse) << c.name;
      EXPECT_FLOAT_EQ(joint(scene, wheel.joint).brake_limit, c.brake_limit) << c.name;
    }
  }
}

TEST(VehicleControl, DriveAimsForTheSpinLimit) {
  PartScene scene = make_scene();
  // The wheel already spins at the limit about A's x axis: no further drive.
  scene.world.bodies[1].angular_velocity = {MAX_SPIN, 0, 0};
  // The second wheel has half the limit, so it lacks 40 and gets 40 * 0.0004 = 0.016 while the
  // first gets nothing: the shortfall is worked out per wheel.
  scene.world.bodies[2].angular_velocity = {MAX_SPIN * 0.5f, 0, 0};
  const ControlInput c = input(1, 0, 0);
  apply_vehicle_controls(scene, std::span(&c, 1));
  EXPECT_EQ(joint(scene, scene.vehicles[0].driven_wheels[0].joint).drive_impulse, 0.0f);
  EXPECT_NEAR(joint(scene, scene.vehicles[0].driven_wheels[1].joint).drive_impulse,
              MAX_SPIN * 0.5f * 0.00039999999f, 1e-6f);
}

TEST(VehicleControl, ZeroInputDecaysSteeringAndKeepsTargets) {
  PartScene scene = make_scene();
  VehicleHandle& h = scene.vehicles[0];
  h.steer_angle = 0.5f;
  h.boom_target = 0.3f;
  h.bucket_target = -0.2f;
  h.bed_target = 0.7f;
  const ControlInput c = input(0, 0, 0);
  apply_vehicle_controls(scene, std::span(&c, 1));
  // One call closes 1 % of the distance to the commanded angle: 0.5 + (0 - 0.5) * 0.01 = 0.495.
  // The steering servo takes the negated angle, while the other servos take their targets
  // unchanged.
  EXPECT_EQ(h.steer_angle, 0.495f);
  EXPECT_EQ(h.boom_target, 0.3f);
  EXPECT_EQ(h.bucket_target, -0.2f);
  EXPECT_EQ(h.bed_target, 0.7f);
  EXPECT_EQ(joint(scene, h.boom_joints[0]).servo_target, 0.3f);
  EXPECT_EQ(joint(scene, h.bucket_joints[0]).servo_target, -0.2f);
  EXPECT_EQ(joint(scene, h.bed_joints[0]).servo_target, 0.7f);
  EXPECT_EQ(joint(scene, *h.steering_joint).servo_target, -0.495f);
  for (const std::uint64_t j : {h.boom_joints[0], h.bucket_joints[0], h.bed_joints[0], *h.steering_joint}) {
    EXPECT_EQ(joint(scene, j).servo_enabled, 1);
  }
  EXPECT_EQ(joint(scene, h.driven_wheels[0].joint).wheel_axis, (Vec3{1, 0, 0}));
  EXPECT_NE(joint(scene, h.driven_wheels[1].joint).wheel_axis, (Vec3{1, 0, 0}));
}

TEST(VehicleControl, RaiseAndTiltMoveTargetsUpToTheirLimits) {
  struct Case {
    const char* name;
    float raise, tilt;
    float boom, bucket, bed;  // start
    int steps;
    float boom_after, bucket_after, bed_after;
  };
  // One call moves the boom and bed by 0.01 and the bucket by 0.012. After 200 calls that would be
  // 2.0 and 2.4, well past the limits, so the clamped values are expected. The bed starts at 0.5
  // on the way down because its lower limit is 0.
  const Case cases[] = {
      {"one step up", 1, 1, 0, 0, 0, 1, 0.01f, 0.012f, 0.01f},
      {"held up to the limits", 1, 1, 0, 0, 0, 200, 1.4f, 0.55f, 1.15f},
      {"held down to the limits", -1, -1, 0, 0, 0.5f, 200, -0.45f, -0.55f, 0.0f},
      {"released", 0, 0, 0.25f, 0.125f, 0.5f, 10, 0.25f, 0.125f, 0.5f},
  };
  for (const Case& c : cases) {
    PartScene scene = make_scene();
    VehicleHandle& h = scene.vehicles[0];
    h.boom_target = c.boom;
    h.bucket_target = c.bucket;
    h.bed_target = c.bed;
    const ControlInput in = input(0, 0, 0, 0, c.raise, c.tilt);
    for (int i = 0; i < c.steps; ++i) apply_vehicle_controls(scene, std::span(&in, 1));
    EXPECT_NEAR(h.boom_target, c.boom_after, 1e-6f) << c.name;
    EXPECT_NEAR(h.bucket_target, c.bucket_after, 1e-6f) << c.name;
    EXPECT_NEAR(h.bed_target, c.bed_after, 1e-6f) << c.name;
    EXPECT_EQ(joint(scene, h.boom_joints[0]).servo_target, h.boom_target) << c.name;
    EXPECT_EQ(joint(scene, h.bed_joints[0]).servo_target, h.bed_target) << c.name;
  }
}

TEST(VehicleControl, SteeredWheelsAimAtTheTurningCentre) {
  PartScene scene = make_scene();
  VehicleHandle& h = scene.vehicles[0];
  // A second steered wheel on the other side.
  h.driven_wheels[0].steer_wheelbase = WHEELBASE;
  const ControlInput c = input(0, 0, 0, 1);  // steer +1 turns the angle negative
  // After 100 calls the angle is -0.5 * (1 - 0.99^100) = -0.317, not yet the full -0.5. The
  // turning centre is then at x = 3.8 / tan(-0.317) = -11.58, which is 10.38 from the left wheel
  // and 12.78 from the right, for tangents of 0.366 and 0.297.
  for (int i = 0; i < 100; ++i) apply_vehicle_controls(scene, std::span(&c, 1));
  EXPECT_LT(h.steer_angle, -0.3f);
  const Vec3 right = joint(scene, h.driven_wheels[0].joint).wheel_axis;  // wheel at +x
  const Vec3 left = joint(scene, h.driven_wheels[1].joint).wheel_axis;   // wheel at -x
  // The turning centre lies on the -x side: the left wheel is the inner one
  // and turns more; both turn the same way.
  const float right_angle = std::atan2(right.y, right.x), left_angle = std::atan2(left.y, left.x);
  EXPECT_LT(right_angle, 0.0f);
  EXPECT_LT(left_angle, right_angle);
  const float centre = WHEELBASE / tan_f32(h.steer_angle);
  EXPECT_NEAR(std::tan(-left_angle), WHEELBASE / std::fabs(centre - (-1.2f)), 1e-5f);
  EXPECT_NEAR(std::tan(-right_angle), WHEELBASE / std::fabs(centre - 1.2f), 1e-5f);
}

TEST(VehicleControl, WheelAtTheTurningCentreIsNotTurned) {
  PartScene scene = make_scene();
  VehicleHandle& h = scene.vehicles[0];
  h.steer_angle = 0.3f;
  // Repeats the controller's smoothing step with zero steer, 0.3 to 0.297, in the same order of
  // operations. The result must match to the last bit, or the wheel would miss the centre slightly
  // and be turned by almost a right angle.
  const float next = ((-0.0f * h.max_steer_angle) - h.steer_angle) * 0.01f + h.steer_angle;
  // Put the steered wheel exactly at the turning centre.
  scene.world.bodies[2].position.x = WHEELBASE / tan_f32(next);
  // With the carrier at 0, the wheel's world x is also its offset from the carrier. The distance
  // to the centre is then zero, and dividing the wheelbase by it gives no usable angle.
  scene.world.bodies[0].position.x = 0.0f;
  const ControlInput c = input(0, 0, 0);
  apply_vehicle_controls(scene, std::span(&c, 1));
  EXPECT_EQ(h.steer_angle, next);
  EXPECT_EQ(joint(scene, h.driven_wheels[1].joint).wheel_axis, (Vec3{1, 0, 0}));
}

TEST(VehicleControl, OnlyPairsOfVehicleAndInputAreProcessed) {
  const ControlInput raise = input(0, 0, 0, 0, 1);
  {
    PartScene scene = make_scene();
    const ControlInput inputs[3] = {raise, raise, raise};
    apply_vehicle_controls(scene, inputs);
    EXPECT_EQ(scene.vehicles[0].boom_target, 0.01f);
    EXPECT_EQ(scene.vehicles[1].boom_target, 0.01f);
  }
  {
    PartScene scene = make_scene();
    scene.vehicles[1].steer_angle = 0.5f;
    // One input for two vehicles: the second is left alone entirely, so its steering does not
    // decay and its servos are not switched on.
    apply_vehicle_controls(scene, std::span(&raise, 1));
    EXPECT_EQ(scene.vehicles[0].boom_target, 0.01f);
    EXPECT_EQ(scene.vehicles[1].boom_target, 0.0f);
    EXPECT_EQ(scene.vehicles[1].steer_angle, 0.5f);
    EXPECT_EQ(joint(scene, scene.vehicles[1].boom_joints[0]).servo_enabled, 0);
  }
  {
    PartScene scene = make_scene();
    apply_vehicle_controls(scene, {});
    EXPECT_EQ(scene.vehicles[0].boom_target, 0.0f);
  }
}

TEST(VehicleControl, JointIndicesBeyondTheWorldAreSkipped) {
  PartScene scene = make_scene();
  VehicleHandle& h = scene.vehicles[0];
  h.boom_joints.push_back(9999);
  h.driven_wheels.push_back({9999, 1, 0});
  h.steering_joint = 9999;
  const ControlInput c = input(1, 0, 0, 1, 1);
  // The bad indices cover a servo, a wheel and the steering joint. Each is passed over on its own,
  // so the boom target still advances and the valid wheel still gets the full impulse.
  apply_vehicle_controls(scene, std::span(&c, 1));
  EXPECT_EQ(h.boom_target, 0.01f);
  EXPECT_FLOAT_EQ(joint(scene, h.driven_wheels[0].joint).drive_impulse, MAX_SPIN * 0.00039999999f);
}

}  // namespace
}  // namespace kolvark
