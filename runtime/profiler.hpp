// Process-wide, lock-free phase timers and event counters.
//
// Usage from any thread (the physics, the tick batch, the frame renderer):
//
//   {
//     ScopedPhase timer(Phase::Collision);   // times this scope
//     ...
//     add_counter(Counter::CollisionPairsTested, 1);
//   }
//   add_contact_points(contact_count);       // counted even when profiling is off
//
// Timers and counters only move while PROFILING_ENABLED is set; a disabled
// timer costs one byte load, a disabled counter one byte load and a branch.
// Every update is an atomic add, so pool workers and the main thread may feed
// the same tables at once. Phases nest lexically: an inner phase's time is
// also inside its outer phase's time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvark {

// The timed phases. The label's leading spaces (two per level) show the
// nesting in the report.
enum class Phase : std::uint8_t {
  Update,
  Physics,
  Collision,
  DynamicBroadPhase,
  StaticGrid,
  NarrowPhase,
  LoadWarmStartForces,
  Solve,
  StoreWarmStartForces,
  Render,
  UpdateContours,
  OcclusionPairPreparation,
  LightSpaceBoxes,
  BroadPhase,
  PackLivePairIndices,
  UploadLiveOcclusion,
  DispatchLiveOcclusion,
  SceneDraw,
  DebugDraw,
  ResolveMsaa,
  PostPass,
  TextPass,
  SwapBuffers,
};

inline constexpr std::size_t PHASE_COUNT = 23;

// Report labels of the phases, indexed by Phase.
inline constexpr std::array<std::string_view, PHASE_COUNT> PROFILE_PHASE_NAMES = {
    "update",
    "  physics",
    "    collision",
    "      dynamic broad phase",
    "      static grid",
    "      narrow phase",
    "    load warm-start forces",
    "    solve",
    "    store warm-start forces",
    "render",
    "  update contours",
    "  occlusion pair preparation",
    "    light-space boxes",
    "    broad phase",
    "    pack live pair indices",
    "    upload live occlusion",
    "    dispatch live occlusion",
    "  scene draw",
    "  debug draw",
    "  resolve MSAA",
    "  post pass",
    "  text pass",
    "  swap buffers",
};

// Engine event counters.
enum class Counter : std::uint8_t {
  CollisionPairsTested,
  AabbEndpointsRefreshed,
  AabbEndpointComparisons,
  AabbBubblePasses,
  AabbEndpointSwaps,
  StaticGridQueries,
  StaticGridCubesCreated,
  StaticGridCandidateTests,
  StaticObjectsScanned,
  StaticGridLevelWipes,
  ContactsEmitted,
  OcclusionBoxes,
  OcclusionOverlapPairs,
  OcclusionStaticStaticPairs,
  OcclusionLivePairs,
  OcclusionStaticDynamicPairs,
  OcclusionGridQueries,
  OcclusionGridFills,
  OcclusionGridPurges,
  OcclusionListEntries,
  OcclusionStaticLoopRefs,
  OcclusionLiveLoopSlots,
  OcclusionUintsUsed,
  DynamicContourFloats,
};

inline constexpr std::size_t COUNTER_COUNT = 24;

// Report labels of the counters, indexed by Counter.
inline constexpr std::array<std::string_view, COUNTER_COUNT> BENCHMARK_COUNTER_NAMES = {
    "collision pairs tested",
    "AABB endpoints refreshed",
    "AABB endpoint comparisons",
    "AABB bubble passes",
    "AABB endpoint swaps",
    "static-grid queries",
    "static-grid cubes created",
    "static-grid candidate tests",
    "static objects scanned",
    "static-grid level wipes",
    "contacts emitted",
    "occlusion boxes",
    "occlusion overlap pairs",
    "occlusion static-static pairs",
    "occlusion live pairs",
    "occlusion static-dynamic pairs",
    "occlusion grid queries",
    "occlusion grid fills",
    "occlusion grid purges",
    "occlusion list entries",
    "occlusion static loop refs",
    "occlusion live loop slots",
    "occlusion uints used",
    "dynamic contour floats",
};

// Accumulated nanoseconds per phase, indexed by Phase.
struct PhaseTimers {
  std::array<std::atomic<std::uint64_t>, PHASE_COUNT> nanoseconds{};
};

// Event totals per counter, indexed by Counter.
struct BenchmarkCounters {
  std::array<std::atomic<std::uint64_t>, COUNTER_COUNT> totals{};
};

// Set by the benchmark and by the loops when profiling; never cleared.
extern std::atomic<bool> PROFILING_ENABLED;
extern PhaseTimers PHASE_TIMERS;
extern BenchmarkCounters BENCHMARK_COUNTERS;
// Contact points of every world step on every thread, profiling or not.
extern std::atomic<std::uint64_t> CONTACT_POINTS_TOTAL;

// A monotonic clock in nanoseconds.
using ProfileClock = std::uint64_t (*)();

// The clock behind the phase timers (a steady clock unless replaced).
std::uint64_t profile_clock_now();
// Replaces the clock (nullptr restores the steady clock). Only while no
// ScopedPhase is alive on any thread.
void set_profile_clock(ProfileClock clock);

// Times its scope into one phase when profiling was enabled at its start;
// a clock that went backwards adds nothing.
class ScopedPhase {
 public:
  explicit ScopedPhase(Phase phase) : phase_(phase) {
    if (PROFILING_ENABLED.load(std::memory_order_relaxed)) {
      active_ = true;
      start_ = profile_clock_now();
    }
  }
  ~ScopedPhase() {
    if (active_) {
      const std::uint64_t end = profile_clock_now();
      const std::uint64_t elapsed = end >= start_ ? end - start_ : 0;
      PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase_)].fetch_add(elapsed);
    }
  }
  ScopedPhase(const ScopedPhase&) = delete;
  ScopedPhase& operator=(const ScopedPhase&) = delete;

 private:
  Phase phase_;
  bool active_ = false;
  std::uint64_t start_ = 0;
};

// Adds n to a counter while profiling is enabled.
inline void add_counter(Counter counter, std::uint64_t n) {
  if (PROFILING_ENABLED.load(std::memory_order_relaxed)) {
    BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(counter)].fetch_add(n);
  }
}

// Adds a world step's contact count to CONTACT_POINTS_TOTAL, always.
inline void add_contact_points(std::uint64_t n) { CONTACT_POINTS_TOTAL.fetch_add(n); }

// Zeroes every timer and counter, then enables profiling.
void start_profiling();

// The report text for a run of `frames` frames: empty for 0 frames or while
// profiling is disabled.
std::string format_profile_report(std::uint64_t frames);
// Writes format_profile_report to standard output.
void print_profile_report(std::uint64_t frames);

}  // namespace kolvark
