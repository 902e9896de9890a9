// Rewind: every 18 ticks the dynamic state of the live scene is copied into a
// ring of at most 300 snapshots (30 s of simulated time); a rewind step takes
// the newest one out and writes it back. Static bodies, the static grid and
// the camera are never written back: static bodies do not change, the grid
// indexes only them, and the viewer keeps the camera.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "levels/scene.hpp"

namespace kolvark {

inline constexpr std::uint64_t SNAPSHOT_INTERVAL_TICKS = 18;
inline constexpr std::size_t REWIND_HISTORY_CAPACITY = 300;
inline constexpr std::int32_t REWIND_COOLDOWN_TICKS = 4;

using LightSpace = std::array<SweepAndPrune, LIGHT_SPACE_COUNT>;

// The parts of a scene a rewind restores. `scene.world` holds the dynamic
// bodies (ascending index, each keeping its index), the joints,
// `warm_started` and `dynamic_set`; no broad phase and no static grid. The
// camera is kept but never restored.
//
// The light-space structures index every body of the level (static ones
// included) and a step only appends to them when something breaks, so
// consecutive snapshots share one immutable copy while it stays bit for bit
// the same: a snapshot of a big level copies megabytes less, and 300 of
// them fit in memory.
struct SceneSnapshot {
  PartScene scene;
  std::shared_ptr<const LightSpace> light_space;
  std::uint64_t body_count = 0;  // bodies the world had
};

// The snapshots, oldest first, in a ring whose storage is reserved once.
struct RewindHistory {
  std::vector<SceneSnapshot> ring;  // REWIND_HISTORY_CAPACITY slots once full
  std::size_t oldest = 0;           // slot of the oldest snapshot
  std::size_t count = 0;            // snapshots held
  std::uint64_t next_snapshot_tick = SNAPSHOT_INTERVAL_TICKS;
  std::int32_t cooldown = 0;  // ticks until the next rewind step may restore

  RewindHistory();

  // Drops every snapshot; the next is taken at tick 18 or at once when the
  // scene is past it.
  void clear();
};

// Counts the cooldown down and, when the scene's tick has reached the next
// snapshot tick, appends a snapshot (dropping the oldest of 300).
void record_snapshot(RewindHistory& history, const PartScene& scene);

// Restores the newest snapshot into the live scene, unless the cooldown
// runs or nothing is held (then false and nothing changes).
bool rewind_one_snapshot(PartScene& scene, RewindHistory& history);

}  // namespace kolvark
