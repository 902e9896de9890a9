/*
 * Checks how one tick turns live input and a recording into world steps.
 * update_camera_and_step_count applies the pause, single-step and fast-forward controls, moves the
 * camera and returns the number of steps; control_inputs_for_tick decodes a tick's masks into one
 * input per track; run_tick_batch combines both with vehicle control and world stepping. The first
 * two are driven alone over tables of cases, and the batch is compared with the same work done by
 * hand. The camera follows the live input even while paused, whereas vehicles follow the
 * recording.
 */
#include "runtime/tick_batch.hpp"

#include <gtest/gtest.h>

#include "levels/shapes.hpp"
#include "levels/vehicle_control.hpp"
#include "runtime/profiler.hpp"
#include "runtime/state_digest.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvark {
namespace {

ControlInput camera_input(float forward, float right, float up, float yaw, float pitch) {
  ControlInput input;
  input.camera_forward = forward;
  input.camera_right = right;
  input.camera_up = up;
  input.camera_yaw = yaw;
  input.camera_pitch = pitch;
  return input;
}

TEST(StepCount, PauseSingleStepAndFastForward) {
  struct Case {
    const char* name;
    std::uint8_t paused;
    StepControl control;
    std::uint64_t steps;
    std::uint8_t paused_after;
  };
  // The StepControl values are pause presses, single-step presses and the fast-forward flag. The
  // pause flip takes effect before the steps are chosen: {1, 2, 0} on a paused scene unpauses it
  // and runs one normal step, while {1, 1, 1} on a running scene pauses it, so fast-forward is
  // ignored and the single step gives 1.
  const Case cases[] = {
      {"running", 0, {0, 0, 0}, 1, 0},
      {"fast-forward", 0, {0, 0, 1}, FAST_FORWARD_STEPS, 0},
      {"single step while running is a normal tick", 0, {0, 3, 0}, 1, 0},
      {"paused", 1, {0, 0, 0}, 0, 1},
      {"paused single step", 1, {0, 1, 0}, 1, 1},
      {"paused, two single steps still run one", 1, {0, 2, 0}, 1, 1},
      {"paused ignores fast-forward", 1, {0, 0, 1}, 0, 1},
      {"paused single step with fast-forward held", 1, {0, 1, 1}, 1, 1},
      {"unpause with single steps pending runs one", 1, {1, 2, 0}, 1, 0},
      {"unpause with fast-forward runs four", 1, {1, 2, 1}, FAST_FORWARD_STEPS, 0},
      {"pause", 0, {1, 0, 0}, 0, 1},
      {"pause and single step in one tick", 0, {1, 1, 1}, 1, 1},
      {"a press count above one flips once", 0, {2, 0, 0}, 0, 1},
      {"negative counts do nothing", 1, {-1, -1, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartScene scene;
    scene.paused = c.paused;
    EXPECT_EQ(update_camera_and_step_count(scene, ControlInput{}, c.control), c.steps);
    EXPECT_EQ(scene.paused, c.paused_after);
  }
}

TEST(FlyCamera, MovesAlongTheCameraAxes) {
  const float quarter_turn = 1.5707964f;
  const float eighth_turn = 0.7853982f;
  struct Case {
    const char* name;
    float yaw;
    float pitch;
    ControlInput input;
    Vec3 direction;  // expected sign of the displacement per axis
  };
  const Case cases[] = {
      {"forward at yaw 0 is +y", 0.0f, 0.0f, camera_input(1, 0, 0, 0, 0), {0, 1, 0}},
      {"backward at yaw 0 is -y", 0.0f, 0.0f, camera_input(-1, 0, 0, 0, 0), {0, -1, 0}},
      {"right at yaw 0 is +x", 0.0f, 0.0f, camera_input(0, 1, 0, 0, 0), {1, 0, 0}},
      {"up at pitch 0 is +z", 0.0f, 0.0f, camera_input(0, 0, 1, 0, 0), {0, 0, 1}},
      {"forward at yaw pi/2 is -x", quarter_turn, 0.0f, camera_input(1, 0, 0, 0, 0), {-1, 0, 0}},
      {"right at yaw pi/2 is +y", quarter_turn, 0.0f, camera_input(0, 1, 0, 0, 0), {0, 1, 0}},
      {"forward looking up climbs", 0.0f, eighth_turn, camera_input(1, 0, 0, 0, 0), {0, 1, 1}},
      {"up looking up leans back", 0.0f, eighth_turn, camera_input(0, 0, 1, 0, 0), {0, -1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartScene scene;
    scene.camera.yaw = c.yaw;
    scene.camera.pitch = c.pitch;
    update_camera_and_step_count(scene, c.input, StepControl{});
    // The position after one call is taken as the displacement, which needs a default camera that
    // starts at the origin and at rest.
    const Vec3 moved{scene.camera.x, scene.camera.y, scene.camera.z};
    const float along[3] = {moved.x, moved.y, moved.z};
    const float expected[3] = {c.direction.x, c.direction.y, c.direction.z};
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE("axis " + std::to_string(axis));
      if (expected[axis] == 0.0f) {
        // The float nearest pi/2 has a cosine of about -4.4e-8 rather than 0, so an axis that
        // should stay still can move by a tiny amount.
        EXPECT_NEAR(along[axis], 0.0f, 1e-7f);
      } else {
        // The product is positive only when the movement has the expected sign. One tick from rest
        // covers 60 / 180 / 180, about 0.0019, before damping, so 1e-4 rules out rounding noise.
        EXPECT_GT(along[axis] * expected[axis], 1e-4f);
      }
    }
  }
}

TEST(FlyCamera, VelocityIsDampedAndBoostIsThreeTimesFaster) {
  const float dt = 1.0f / 180.0f;
  PartScene normal;
  PartScene boosted;
  ControlInput input = camera_input(1, 0, 0, 0, 0);
  update_camera_and_step_count(normal, input, StepControl{});
  input.boost = 1;
  update_camera_and_step_count(boosted, input, StepControl{});
  // Fixes the order within a tick: the acceleration of 60 adds 60 / 180 = 1/3 to the velocity,
  // damping scales the sum, and the position then moves by the damped velocity. Moving before
  // damping would break the position check below.
  EXPECT_FLOAT_EQ(normal.camera.velocity.y, 60.0f * dt * FLY_VELOCITY_DAMPING);
  EXPECT_FLOAT_EQ(boosted.camera.velocity.y, 3.0f * normal.camera.velocity.y);
  EXPECT_FLOAT_EQ(normal.camera.y, normal.camera.velocity.y * dt);

  // Released: the velocity decays by the damping factor every tick and the
  // camera keeps gliding.
  const float before = normal.camera.velocity.y;
  update_camera_and_step_count(normal, ControlInput{}, StepControl{});
  EXPECT_FLOAT_EQ(normal.camera.velocity.y, before * FLY_VELOCITY_DAMPING);
  // before * dt is the distance covered in the first tick, so passing it shows that the second
  // tick moved the camera without any input.
  EXPECT_GT(normal.camera.y, before * dt);
}

TEST(FlyCamera, TurnKeysTurnTheView) {
  // Left (camera_yaw +1) turns counter-clockwise seen from above; Up
  // (camera_pitch -1) looks down.
  PartScene scene;
  update_camera_and_step_count(scene, camera_input(0, 0, 0, 1, -1), StepControl{});
  EXPECT_GT(scene.camera.yaw_rate, 0.0f);
  EXPECT_GT(scene.camera.yaw, 0.0f);
  EXPECT_LT(scene.camera.pitch_rate, 0.0f);
  EXPECT_LT(scene.camera.pitch, 0.0f);
}

TEST(FlyCamera, PitchStopsExactlyAtTheLimit) {
  for (const float held : {1.0f, -1.0f}) {
    SCOPED_TRACE(held > 0 ? "looking up" : "looking down");
    PartScene scene;
    const ControlInput input = camera_input(0, 0, 0, 0, held);
    int ticks_at_limit = 0;
    for (int tick = 0; tick < 2000; ++tick) {
      update_camera_and_step_count(scene, input, StepControl{});
      ASSERT_LE(std::fabs(scene.camera.pitch), PITCH_LIMIT);
      // Exact equality is intended: a clamped pitch is the limit itself, not a value near it.
      if (std::fabs(scene.camera.pitch) == PITCH_LIMIT) {
        ++ticks_at_limit;
        // Every tick that reaches the limit stops the turn again.
        ASSERT_EQ(scene.camera.pitch_rate, 0.0f) << "tick " << tick;
      }
    }
    EXPECT_GT(ticks_at_limit, 100);
    // 1.5607964 is 0.01 less than the float for pi/2, so the view stops just short of vertical.
    // Multiplying by held gives the negative limit when looking down.
    EXPECT_EQ(scene.camera.pitch, held * 1.5607964f);
  }
}

TEST(FlyCamera, YawWrapsByWholeTurns) {
  struct Case {
    float yaw;
    float expected;
  };
  // The result stays within half a turn of zero. 3.2 is above pi and loses one turn, giving about
  // -3.08. For 10, one turn leaves about 3.72, still above pi, so a second comes off and about
  // -2.57 remains; 3.1 and -3.1 are in range and must come back unchanged.
  const Case cases[] = {
      {3.2f, 3.2f - 6.2831855f},          {-3.2f, -3.2f + 6.2831855f}, {3.1f, 3.1f}, {-3.1f, -3.1f}, {0.0f, 0.0f},
      {10.0f, 10.0f - 2.0f * 6.2831855f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    PartScene scene;
    scene.camera.yaw = c.yaw;
    // With no input and no turn rate, wrapping is the only thing that can change the yaw, which
    // allows the exact comparison.
    update_camera_and_step_count(scene, ControlInput{}, StepControl{});
    EXPECT_EQ(scene.camera.yaw, c.expected);
  }
}

TEST(FlyCamera, MovesWhilePaused) {
  PartScene scene;
  scene.paused = 1;
  // Zero steps are due, yet the same call must still move and turn the camera.
  EXPECT_EQ(update_camera_and_step_count(scene, camera_input(1, 0, 0, 1, 0), StepControl{}), 0u);
  EXPECT_GT(scene.camera.y, 0.0f);
  EXPECT_GT(scene.camera.yaw, 0.0f);
}

TEST(FlyCamera, AViewpointAcrossTheWholeWorldFliesOnFinitely) {
  // --viewpoint -3e38,0,0,3e38,0,0: the eye and target differ by more than
  // the largest float.
  PartScene scene;
  const Viewpoint far = viewpoint_look_at({-3e38f, 0, 0}, {3e38f, 0, 0});
  ASSERT_EQ(far.present, 1);
  scene.camera = far.camera;
  // With all axes held for ten ticks, a NaN in yaw or pitch would spread through the camera axes
  // into velocity and position, where the checks below catch it.
  for (int tick = 0; tick < 10; ++tick)
    update_camera_and_step_count(scene, camera_input(1, 1, 1, 1, 1), StepControl{});
  const FlyCamera& c = scene.camera;
  for (const float value : {c.x, c.y, c.z, c.yaw, c.pitch, c.velocity.x, c.velocity.y, c.velocity.z}) {
    EXPECT_TRUE(std::isfinite(value)) << value;
  }
}

TEST(ControlInputs, MaskBitsGiveVehicleFields) {
  struct Case {
    std::uint16_t mask;
    float drive, reverse, brake, steer, raise, tilt;
  };
  // Opposite bits cancel: 0x0018 holds both steer bits and gives 0. Drive and reverse are separate
  // fields, so 0xffff sets both. 0xfe00 holds only bits 9 to 15, which map to nothing. 0x00b5 is
  // bits 0, 2, 4, 5 and 7: drive, brake, and +1 for steer, raise and tilt.
  const Case cases[] = {
      {0x0000, 0, 0, 0, 0, 0, 0}, {0x0001, 1, 0, 0, 0, 0, 0},    {0x0002, 0, 1, 0, 0, 0, 0},
      {0x0004, 0, 0, 1, 0, 0, 0}, {0x0008, 0, 0, 0, -1, 0, 0},   {0x0010, 0, 0, 0, 1, 0, 0},
      {0x0018, 0, 0, 0, 0, 0, 0}, {0x0020, 0, 0, 0, 0, 1, 0},    {0x0040, 0, 0, 0, 0, -1, 0},
      {0x0060, 0, 0, 0, 0, 0, 0}, {0x0080, 0, 0, 0, 0, 0, 1},    {0x0100, 0, 0, 0, 0, 0, -1},
      {0x0180, 0, 0, 0, 0, 0, 0}, {0xfe00, 0, 0, 0, 0, 0, 0},    {0xffff, 1, 1, 1, 0, 0, 0},
      {0x00b5, 1, 0, 1, 1, 1, 1}, {0x014a, 0, 1, 0, -1, -1, -1},
  };
  std::vector<ControlInput> inputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Recording recording;
    recording.control_tracks.push_back({{c.mask}});
    control_inputs_for_tick(recording, 0, inputs);
    ASSERT_EQ(inputs.size(), 1u);
    const ControlInput& input = inputs[0];
    EXPECT_EQ(input.drive, c.drive);
    EXPECT_EQ(input.reverse, c.reverse);
    EXPECT_EQ(input.brake, c.brake);
    EXPECT_EQ(input.steer, c.steer);
    EXPECT_EQ(input.raise, c.raise);
    EXPECT_EQ(input.tilt, c.tilt);
    // A recording carries vehicle control only, so the camera fields stay zero even for a mask
    // with every bit set.
    EXPECT_EQ(input.camera_forward, 0.0f);
    EXPECT_EQ(input.camera_right, 0.0f);
    EXPECT_EQ(input.camera_up, 0.0f);
    EXPECT_EQ(input.camera_yaw, 0.0f);
    EXPECT_EQ(input.camera_pitch, 0.0f);
    EXPECT_EQ(input.boost, 0);
  }
}

TEST(ControlInputs, OneInputPerTrackAtTheTickAndZeroPastTheEnd) {
  Recording recording;
  recording.control_tracks.push_back({{0x0001, 0x0002, 0x0004}});
  // An empty track still takes its place in the output with a zero input; skipping it would shift
  // the third track's steering to index 1.
  recording.control_tracks.push_back({});
  recording.control_tracks.push_back({{0x0010}});
  struct Case {
    std::uint64_t tick;
    float drive[3];
    float reverse[3];
    float brake[3];
    float steer[3];
  };
  // At tick 0 the first track reads 0x0001 (drive) and the third 0x0010 (steer). From tick 1 on
  // the third track has run out and gives zeros while the first continues. The largest tick guards
  // the bounds check: a test written as tick + 1 <= size would wrap to 0 and pass.
  const Case cases[] = {
      {0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
      {1, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {2, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
      {3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {0xffffffffffffffffu, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  // A list left over from an earlier tick is replaced, not extended.
  std::vector<ControlInput> inputs(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    control_inputs_for_tick(recording, c.tick, inputs);
    ASSERT_EQ(inputs.size(), 3u);
    for (std::size_t track = 0; track < 3; ++track) {
      SCOPED_TRACE(track);
      EXPECT_EQ(inputs[track].drive, c.drive[track]);
      EXPECT_EQ(inputs[track].reverse, c.reverse[track]);
      EXPECT_EQ(inputs[track].brake, c.brake[track]);
      EXPECT_EQ(inputs[track].steer, c.steer[track]);
    }
  }

  // Without tracks the three inputs of the previous call must go as well.
  control_inputs_for_tick(Recording{}, 0, inputs);
  EXPECT_TRUE(inputs.empty());
}

// A box falling from z = 10 and one vehicle handle without joints, whose
// smoothed steer angle shows every application of vehicle control.
PartScene falling_box_scene(std::uint64_t tick, std::uint8_t paused) {
  PartScene scene;
  RigidBody box = make_box_body({1.0f, 1.0f, 1.0f});
  box.position = {0.0f, 0.0f, 10.0f};
  std::vector<RigidBody> bodies;
  bodies.push_back(std::move(box));
  scene.world = World(std::move(bodies), {}, {});
  VehicleHandle vehicle;
  vehicle.max_steer_angle = 0.5f;
  scene.vehicles.push_back(vehicle);
  scene.tick = tick;
  scene.paused = paused;
  return scene;
}

// One vehicle track that steers (bit 4) at the given ticks only.
Recording steering_at(std::initializer_list<std::uint64_t> ticks) {
  Recording recording;
  recording.control_tracks.emplace_back();
  std::vector<std::uint16_t>& masks = recording.control_tracks[0].masks;
  // Sixteen masks cover ticks 0 to 15. The listed ticks index this array unchecked, so each must
  // be below 16.
  masks.assign(16, 0);
  for (const std::uint64_t t : ticks) masks[t] = 0x0010;
  return recording;
}

TEST(TickBatch, RunsTheStepsOfTheTickWithVehicleControlBeforeEach) {
  struct Case {
    const char* name;
    std::uint8_t paused;
    StepControl control;
    std::uint64_t steps;
  };
  const Case cases[] = {
      {"running", 0, {0, 0, 0}, 1},
      {"fast-forward", 0, {0, 0, 1}, 4},
      {"paused", 1, {0, 0, 0}, 0},
      {"paused single step", 1, {0, 1, 0}, 1},
      {"unpausing with fast-forward", 1, {1, 1, 1}, 4},
  };
  // Steering covers ticks 2 to 7, more than the four steps that a batch from tick 2 can take (2 to
  // 5), so the reference below can use one constant input.
  const Recording recording = steering_at({2, 3, 4, 5, 6, 7});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartScene scene = falling_box_scene(2, c.paused);

    // The same work by hand: vehicle control with the inputs of each tick,
    // then a world step; with no step, vehicle control once.
    PartScene expected = falling_box_scene(2, c.paused);
    const ControlInput steer_right = [] {
      ControlInput input;
      input.steer = 1.0f;
      return input;
    }();
    // With steps 0 the body still runs once and breaks off before the world step, because a paused
    // tick applies vehicle control too. With steps 4 it makes four pairs of control and step.
    for (std::uint64_t k = 0; k < std::max<std::uint64_t>(c.steps, 1); ++k) {
      apply_vehicle_controls(expected, std::span(&steer_right, 1));
      if (c.steps == 0) break;
      expected.world.step(expected.debug_draw);
      ++expected.tick;
    }

    run_tick_batch(scene, ControlInput{}, recording, c.control);
    EXPECT_EQ(scene.tick, 2 + c.steps);
    EXPECT_EQ(compute_state_digest(scene), compute_state_digest(expected));
    // The steer angle is compared on its own because the digest covers the tick and the bodies,
    // not the vehicle handles. The check against zero below keeps two untouched handles from
    // passing as equal.
    EXPECT_EQ(scene.vehicles[0].steer_angle, expected.vehicles[0].steer_angle);
    EXPECT_NE(scene.vehicles[0].steer_angle, 0.0f);
    // The box falls only when a step ran.
    EXPECT_EQ(scene.world.bodies[0].linear_velocity.z<0.0f, c.steps> 0);
  }
}

TEST(TickBatch, EachStepReadsTheMasksOfItsOwnTick) {
  struct Case {
    const char* name;
    std::uint64_t start_tick;
    std::uint8_t paused;
    StepControl control;
    std::uint64_t steering_tick;
    bool steered;
  };
  // A fast-forward batch from tick 2 reads the masks of ticks 2, 3, 4 and 5, so steering at 5
  // shows and steering at 1 or 6 does not. A batch that reused its first tick's mask would fail
  // the case for the last step. The final case starts at 20, beyond the 16 masks, where the last
  // mask must not be repeated.
  const Case cases[] = {
      {"first step of a batch", 2, 0, {0, 0, 1}, 2, true},
      {"last step of a batch", 2, 0, {0, 0, 1}, 5, true},
      {"the tick after a batch", 2, 0, {0, 0, 1}, 6, false},
      {"the tick before a batch", 2, 0, {0, 0, 1}, 1, false},
      {"one step", 3, 0, {0, 0, 0}, 3, true},
      {"the next tick of one step", 3, 0, {0, 0, 0}, 4, false},
      {"paused reads the current tick", 5, 1, {0, 0, 0}, 5, true},
      {"paused does not read ahead", 5, 1, {0, 0, 0}, 6, false},
      {"past the end of the track", 20, 0, {0, 0, 1}, 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartScene scene = falling_box_scene(c.start_tick, c.paused);
    run_tick_batch(scene, ControlInput{}, steering_at({c.steering_tick}), c.control);
    // Steering in the first step is followed by three steps without it, so this relies on the
    // smoothed angle not returning to exactly zero within the batch.
    EXPECT_EQ(scene.vehicles[0].steer_angle != 0.0f, c.steered);
  }
}

TEST(TickBatch, MovesTheCameraFromTheLiveInput) {
  PartScene scene = falling_box_scene(0, 1);
  // The recording is empty and the scene paused, so the live input alone can move the camera and
  // the tick must stay at 0.
  run_tick_batch(scene, camera_input(1, 0, 0, 0, 0), Recording{}, StepControl{});
  EXPECT_GT(scene.camera.y, 0.0f);
  EXPECT_EQ(scene.tick, 0u);
}

std::uint64_t clock_ticks = 0;
// Each reading is one higher than the last, so a measured duration counts clock readings and does
// not depend on the machine's speed.
std::uint64_t counting_clock() { return ++clock_ticks; }

TEST(TickBatch, IsTimedAsUpdateAroundThePhysics) {
  set_profile_clock(counting_clock);
  start_profiling();
  PartScene scene = falling_box_scene(0, 0);
  run_tick_batch(scene, ControlInput{}, Recording{}, StepControl{0, 0, 1});
  // The switch and the clock are global and outlast this test, so both are reset before the
  // checks.
  PROFILING_ENABLED.store(false);
  set_profile_clock(nullptr);
  const auto timer = [](Phase phase) { return PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase)].load(); };
  EXPECT_GT(timer(Phase::Physics), 0u);
  // The update interval encloses the physics, so it must span more readings. With update read at 1
  // and 4 around physics read at 2 and 3, update gets 3 and physics 1.
  EXPECT_GT(timer(Phase::Update), timer(Phase::Physics));
}

}  // namespace
}  // namespace kolvark
