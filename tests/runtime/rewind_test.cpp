/*
 * Tests the rewind history: record_snapshot stores the scene at regular ticks, and
 * rewind_one_snapshot puts the newest stored state back and removes it from the history. The first
 * tests set scene.tick by hand to check timing, the ring's capacity, the cooldown and what a
 * restore leaves alone. The later ones simulate real levels through run_to, rewind, replay to the
 * same tick and compare state digests. A matching digest means that the snapshot brought back what
 * the simulation depends on.
 */
#include "runtime/rewind.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/state_digest.hpp"
#include "runtime/tick_batch.hpp"

namespace kolvark {
namespace {

PartScene build_level(unsigned level) {
  PartScene scene;
  LEVEL_BUILDERS[level](scene, Viewpoint{});
  return scene;
}

// Records at every tick of `ticks`, as the loop does after each tick batch;
// returns the ticks at which a snapshot was taken.
std::vector<std::uint64_t> snapshot_ticks(RewindHistory& history, PartScene& scene,
                                          const std::vector<std::uint64_t>& ticks) {
  std::vector<std::uint64_t> taken;
  for (const std::uint64_t tick : ticks) {
    scene.tick = tick;
    const std::uint64_t before = history.next_snapshot_tick;
    record_snapshot(history, scene);
    // A snapshot always moves next_snapshot_tick forward, so a change in it is the sign that one
    // was taken. Nothing is simulated here; only the tick is set.
    if (history.next_snapshot_tick != before) taken.push_back(tick);
  }
  return taken;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last, std::uint64_t step) {
  std::vector<std::uint64_t> ticks;
  // Both ends are included when the step lands on `last`. The step must not be 0, or the loop
  // would not end.
  for (std::uint64_t t = first; t <= last; t += step) ticks.push_back(t);
  return ticks;
}

TEST(Rewind, SnapshotsFollowTheTick) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ticks;
    std::vector<std::uint64_t> taken;
    std::uint64_t next;
  };
  // After a snapshot the next one is due at the following multiple of 18, not 18 ticks later: one
  // taken at 20 makes 36 due, not 38. Tick 2520 is 140 * 18, so 2538 follows.
  const Case cases[] = {
      {"every 18 ticks from 18", range(0, 60, 1), {18, 36, 54}, 72},
      {"fast-forward takes the first tick past each multiple", range(0, 40, 4), {20, 36}, 54},
      {"a part starting at 2520 is snapshotted at once", {2520, 2521, 2537, 2538, 2539}, {2520, 2538}, 2556},
      {"a paused tick takes none", {18, 18, 18}, {18}, 36},
  };
  PartScene scene = build_level(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RewindHistory history;
    EXPECT_EQ(snapshot_ticks(history, scene, c.ticks), c.taken);
    EXPECT_EQ(history.next_snapshot_tick, c.next);
  }
}

TEST(Rewind, RingKeepsTheNewest300) {
  PartScene scene = build_level(0);
  RewindHistory history;
  const auto* storage = history.ring.data();
  EXPECT_EQ(history.ring.capacity(), REWIND_HISTORY_CAPACITY);
  // 301 snapshots, one more than the ring holds, so the one from tick 18 is overwritten.
  snapshot_ticks(history, scene, range(18, 301 * 18, 18));
  EXPECT_EQ(history.count, REWIND_HISTORY_CAPACITY);
  EXPECT_EQ(history.ring.data(), storage) << "the ring's storage moved";

  // Newest first, down to the second snapshot: the first (tick 18) was dropped.
  for (std::uint64_t expected = 301 * 18; expected >= 2 * 18; expected -= 18) {
    // Each restore starts the cooldown, which would refuse the next one in this loop.
    history.cooldown = 0;
    ASSERT_TRUE(rewind_one_snapshot(scene, history));
    EXPECT_EQ(scene.tick, expected);
  }
  // With the cooldown cleared, only the empty history can be the reason for the refusal.
  history.cooldown = 0;
  EXPECT_FALSE(rewind_one_snapshot(scene, history));

  // Snapshots taken after rewinding continue from the restored tick.
  snapshot_ticks(history, scene, {54, 72});
  history.cooldown = 0;
  ASSERT_TRUE(rewind_one_snapshot(scene, history));
  EXPECT_EQ(scene.tick, 72u);
}

TEST(Rewind, RefusesWhileCoolingDownOrEmpty) {
  PartScene scene = build_level(0);
  scene.tick = 40;
  RewindHistory history;
  // A refused rewind must leave the scene as it was, and must not start the cooldown either.
  const std::uint64_t digest = compute_state_digest(scene);
  EXPECT_FALSE(rewind_one_snapshot(scene, history));
  EXPECT_EQ(compute_state_digest(scene), digest);
  EXPECT_EQ(history.cooldown, 0);

  snapshot_ticks(history, scene, {18, 36});
  ASSERT_TRUE(rewind_one_snapshot(scene, history));
  EXPECT_EQ(history.cooldown, REWIND_COOLDOWN_TICKS);
  EXPECT_FALSE(rewind_one_snapshot(scene, history)) << "a second restore in the same tick";
  EXPECT_EQ(scene.tick, 36u);
  // Four ticks of the loop bring the cooldown back to 0; the tick is paused
  // here, so no snapshot comes in between.
  for (int i = 0; i < 4; ++i) record_snapshot(history, scene);
  // Each record_snapshot call counts the cooldown down, even when it stores nothing. A snapshot
  // taken in between would make the next restore return to 36 instead of 18.
  EXPECT_EQ(history.cooldown, 0);
  ASSERT_TRUE(rewind_one_snapshot(scene, history));
  EXPECT_EQ(scene.tick, 18u);
  EXPECT_EQ(history.next_snapshot_tick, 36u);

  history.clear();
  EXPECT_EQ(history.count, 0u);
  EXPECT_EQ(history.cooldown, 0);
  EXPECT_EQ(history.next_snapshot_tick, SNAPSHOT_INTERVAL_TICKS);
  EXPECT_FALSE(rewind_one_snapshot(scene, history));
}

TEST(Rewind, RestoreKeepsTheCameraAndTakesTickAndPause) {
  PartScene scene = build_level(0);
  RewindHistory history;
  scene.tick = 18;
  scene.paused = 1;
  scene.camera.x = 1.0f;
  record_snapshot(history, scene);
  scene.tick = 30;
  scene.paused = 0;
  scene.camera.x = 5.0f;
  scene.camera.yaw = 0.5f;
  // Taken after the camera has moved: the restore must keep these values, not the x of 1.0 from
  // the snapshot.
  const FlyCamera camera = scene.camera;
  ASSERT_TRUE(rewind_one_snapshot(scene, history));
  EXPECT_EQ(scene.tick, 18u);
  EXPECT_EQ(scene.paused, 1);
  EXPECT_EQ(scene.camera.x, camera.x);
  EXPECT_EQ(scene.camera.yaw, camera.yaw);
}

// Steps `scene` to `tick` with the loop's per-tick order: tick batch, then
// record_snapshot.
void run_to(PartScene& scene, const Recording& recording, RewindHistory& history, std::uint64_t tick) {
  // Ends only because each batch advances the tick, so the scene must not be paused.
  while (scene.tick < tick) {
    run_tick_batch(scene, ControlInput{}, recording, StepControl{});
    record_snapshot(history, scene);
  }
}

TEST(Rewind, ReplayAfterRewindingPastAFractureIsDeterministic) {
  // In level 2 the breakable block hits the ground and breaks at tick 225.
  constexpr std::uint64_t FRACTURE_TICK = 225;
  constexpr std::uint64_t END_TICK = 300;
  const Recording recording;
  PartScene scene = build_level(2);
  const std::size_t built_bodies = scene.world.bodies.size();
  RewindHistory history;

  run_to(scene, recording, history, END_TICK);
  const std::uint64_t first_run = compute_state_digest(scene);
  ASSERT_GT(scene.world.bodies.size(), built_bodies) << "nothing broke";

  // Back to the newest snapshot before the fracture.
  std::uint64_t bodies_at_snapshot = 0;
  // Restores 288, 270, 252, 234 and then 216, the last multiple of 18 before the fracture at 225.
  while (scene.tick >= FRACTURE_TICK) {
    history.cooldown = 0;
    ASSERT_TRUE(rewind_one_snapshot(scene, history));
    bodies_at_snapshot = scene.world.bodies.size();
  }
  EXPECT_EQ(scene.tick, 216u);
  EXPECT_EQ(bodies_at_snapshot, built_bodies) << "the pieces were not dropped";
  // The light-space entries of the pieces must go together with their bodies, or the two would
  // disagree during the replay.
  for (const SweepAndPrune& light : scene.world.light_space) EXPECT_EQ(light.entries.size(), built_bodies);
  EXPECT_EQ(scene.world.dynamic_set.size(), build_level(2).world.dynamic_set.size());

  // The replay has to break the block again and reach the same digest as the first run.
  run_to(scene, recording, history, END_TICK);
  EXPECT_EQ(compute_state_digest(scene), first_run);
  EXPECT_GT(scene.world.bodies.size(), built_bodies);
}

TEST(Rewind, SnapshotsShareTheLightSpaceUntilItChanges) {
  PartScene scene = build_level(2);
  const Recording recording;
  RewindHistory history;
  run_to(scene, recording, history, 216);
  ASSERT_EQ(history.count, 12u);
  // The comparisons below are between pointers, not contents: the 12 snapshots up to tick 216
  // refer to one stored light space.
  const auto shared = history.ring[0].light_space;
  for (std::size_t i = 0; i < history.count; ++i) EXPECT_EQ(history.ring[i].light_space, shared) << i;
  // The fracture at tick 225 appends the pieces' light-space entries.
  run_to(scene, recording, history, 234);
  // Tick 234 is 13 * 18, the first snapshot after the fracture, so index 12 must point to a new
  // light space that includes the pieces.
  ASSERT_EQ(history.count, 13u);
  EXPECT_NE(history.ring[12].light_space, shared);
  EXPECT_EQ(history.ring[12].light_space->at(0).entries.size(), scene.world.bodies.size());
}

TEST(Rewind, ReplayRestoresDrivenVehicles) {
  // The truck of level 6 drives and steers; the rewind restores its joints
  // and steering state with the bodies.
  Recording recording;
  recording.control_tracks.resize(1);
  // Bit 0 drives and 0x0010 steers, from tick 60 on. The 200 masks reach past tick 150, where both
  // runs stop.
  recording.control_tracks[0].masks.assign(200, 0x0001);
  for (std::size_t t = 60; t < 200; ++t) recording.control_tracks[0].masks[t] = 0x0011;
  PartScene scene = build_level(6);
  ASSERT_EQ(scene.vehicles.size(), 1u);
  RewindHistory history;
  run_to(scene, recording, history, 150);
  const std::uint64_t first_run = compute_state_digest(scene);
  const float steer_angle = scene.vehicles[0].steer_angle;

  while (scene.tick > 72) {
    history.cooldown = 0;
    ASSERT_TRUE(rewind_one_snapshot(scene, history));
  }
  // Shows that the rewind really changed the steering angle; otherwise the equal angle after the
  // replay would prove little.
  EXPECT_NE(scene.vehicles[0].steer_angle, steer_angle);
  run_to(scene, recording, history, 150);
  EXPECT_EQ(compute_state_digest(scene), first_run);
  EXPECT_EQ(scene.vehicles[0].steer_angle, steer_angle);
}

}  // namespace
}  // namespace kolvark
