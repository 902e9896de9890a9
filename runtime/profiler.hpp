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

// The timed phases in report order, as X(enumerator, label). The label's
// leading spaces (two per level) show the nesting in the report.
#define KOLVARK_PROFILE_PHASE_LIST(X)                         \
  X(Update, "update")                                         \
  X(Physics, "  physics")                                     \
  X(Collision, "    collision")                               \
  X(DynamicBroadPhase, "      dynamic broad phase")           \
  X(StaticGrid, "      static grid")                          \
  X(NarrowPhase, "      narrow phase")                        \
  X(LoadWarmStartForces, "    load warm-start forces")        \
  X(Solve, "    solve")                                       \
  X(StoreWarmStartForces, "    store warm-start forces")      \
  X(Render, "render")                                         \
  X(UpdateContours, "  update contours")                      \
  X(OcclusionPairPreparation, "  occlusion pair preparation") \
  X(LightSpaceBoxes, "    light-space boxes")                 \
  X(BroadPhase, "    broad phase")                            \
  X(PackLivePairIndices, "    pack live pair indices")        \
  X(UploadLiveOcclusion, "    upload live occlusion")         \
  X(DispatchLiveOcclusion, "    dispatch live occlusion")     \
  X(SceneDraw, "  scene draw")                                \
  X(DebugDraw, "  debug draw")                                \
  X(ResolveMsaa, "  resolve MSAA")                            \
  X(PostPass, "  post pass")                                  \
  X(TextPass, "  text pass")                                  \
  X(SwapBuffers, "  swap buffers")

// The engine event counters in report order, as X(enumerator, label).
#define KOLVARK_BENCHMARK_COUNTER_LIST(X)                          \
  X(CollisionPairsTested, "collision pairs tested")                \
  X(AabbEndpointsRefreshed, "AABB endpoints refreshed")            \
  X(AabbEndpointComparisons, "AABB endpoint comparisons")          \
  X(AabbBubblePasses, "AABB bubble passes")                        \
  X(AabbEndpointSwaps, "AABB endpoint swaps")                      \
  X(StaticGridQueries, "static-grid queries")                      \
  X(StaticGridCubesCreated, "static-grid cubes created")           \
  X(StaticGridCandidateTests, "static-grid candidate tests")       \
  X(StaticObjectsScanned, "static objects scanned")                \
  X(StaticGridLevelWipes, "static-grid level wipes")               \
  X(ContactsEmitted, "contacts emitted")                           \
  X(OcclusionBoxes, "occlusion boxes")                             \
  X(OcclusionOverlapPairs, "occlusion overlap pairs")              \
  X(OcclusionStaticStaticPairs, "occlusion static-static pairs")   \
  X(OcclusionLivePairs, "occlusion live pairs")                    \
  X(OcclusionStaticDynamicPairs, "occlusion static-dynamic pairs") \
  X(OcclusionGridQueries, "occlusion grid queries")                \
  X(OcclusionGridFills, "occlusion grid fills")                    \
  X(OcclusionGridPurges, "occlusion grid purges")                  \
  X(OcclusionListEntries, "occlusion list entries")                \
  X(OcclusionStaticLoopRefs, "occlusion static loop refs")         \
  X(OcclusionLiveLoopSlots, "occlusion live loop slots")           \
  X(OcclusionUintsUsed, "occlusion uints used")                    \
  X(DynamicContourFloats, "dynamic contour floats")

#define KOLVARK_LIST_ENUMERATOR(name, label) name,
#define KOLVARK_LIST_LABEL(name, label) label,
#define KOLVARK_LIST_ONE(name, label) +1

// The timed phases.
enum class Phase : std::uint8_t { KOLVARK_PROFILE_PHASE_LIST(KOLVARK_LIST_ENUMERATOR) };

inline constexpr std::size_t PHASE_COUNT = 0 KOLVARK_PROFILE_PHASE_LIST(KOLVARK_LIST_ONE);

// Report labels of the phases, indexed by Phase.
inline constexpr std::array<std::string_view, PHASE_COUNT> PROFILE_PHASE_NAMES = {
    KOLVARK_PROFILE_PHASE_LIST(KOLVARK_LIST_LABEL)};

// Engine event counters.
enum class Counter : std::uint8_t { KOLVARK_BENCHMARK_COUNTER_LIST(KOLVARK_LIST_ENUMERATOR) };

inline constexpr std::size_t COUNTER_COUNT = 0 KOLVARK_BENCHMARK_COUNTER_LIST(KOLVARK_LIST_ONE);

// Report labels of the counters, indexed by Counter.
inline constexpr std::array<std::string_view, COUNTER_COUNT> BENCHMARK_COUNTER_NAMES = {
    KOLVARK_BENCHMARK_COUNTER_LIST(KOLVARK_LIST_LABEL)};

#undef KOLVARK_LIST_ENUMERATOR
#undef KOLVARK_LIST_LABEL
#undef KOLVARK_LIST_ONE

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
