/*
 * Tests the phase timers, the counters and the text report made from them. The tables, the enable
 * flag, the contact total and the clock are global, so the fixture resets them before each test
 * and the tests must not run at the same time in one process. Report tests write totals straight
 * into the tables, while the timing tests open ScopedPhase objects that take their times from a
 * scripted clock. That makes the expected numbers exact and independent of the machine's speed.
 */
#include "runtime/profiler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kolvark {
namespace {

// A clock that returns scripted readings, one per call.
std::vector<std::uint64_t> clock_readings;
// Index of the next reading, and so also the number of readings handed out. It stops growing once
// the script is used up.
std::size_t clock_calls = 0;

// Returns 0 after the last reading instead of reading past the end of the vector.
std::uint64_t scripted_clock() { return clock_calls < clock_readings.size() ? clock_readings[clock_calls++] : 0; }

// Overwrites the total instead of adding to it, and needs neither the clock nor the enable flag.
void set_timer(Phase phase, std::uint64_t ns) {
  PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase)].store(ns);
}
void set_counter(Counter counter, std::uint64_t n) {
  BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(counter)].store(n);
}
std::uint64_t timer(Phase phase) { return PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase)].load(); }
std::uint64_t counter(Counter c) { return BENCHMARK_COUNTERS.totals[static_cast<std::size_t>(c)].load(); }

// Every test starts with zeroed tables, profiling off and the scripted clock.
class Profiler : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the flag is cleared, because start_profiling zeroes the tables but also
    // switches profiling on. The contact total is cleared separately below, since start_profiling
    // leaves it alone.
    start_profiling();
    PROFILING_ENABLED.store(false);
    CONTACT_POINTS_TOTAL.store(0);
    clock_readings.clear();
    clock_calls = 0;
    set_profile_clock(scripted_clock);
  }
  // The clock is a global setting that outlives the fixture object, so the scripted one is taken
  // out after each test.
  void TearDown() override { set_profile_clock(nullptr); }
};

TEST_F(Profiler, ReportTextOfABenchmarkLikeRun) {
  // "render" is 0, so percentages are relative to "update"; over-long labels
  // and numbers push the rest of their row right instead of being cut.
  start_profiling();
  // With 1800 frames, 3.6 s of update is 2 ms a frame. Physics at 2.7 s then gives 1.5000 ms and
  // 75.0%, and the warm-start store at 54 ms gives 0.0300 ms and 1.5%.
  set_timer(Phase::Update, 3600000000);
  set_timer(Phase::Physics, 2700000000);
  set_timer(Phase::Collision, 1234567891);
  set_timer(Phase::StoreWarmStartForces, 54000000);
  // Too short to show: 999 ns over 1800 frames rounds to 0.0000 ms, yet the row is still printed.
  set_timer(Phase::OcclusionPairPreparation, 999);
  // Only this nested phase is set and its parent "render" stays at 0, which shows that a row
  // reports its own timer and not the sum of its children.
  set_timer(Phase::DispatchLiveOcclusion, 1800000000);
  set_timer(Phase::SwapBuffers, 7);
  set_counter(Counter::CollisionPairsTested, 123456);
  set_counter(Counter::ContactsEmitted, 5401);
  set_counter(Counter::OcclusionStaticDynamicPairs, 7);
  // The largest 64-bit value checks that the total is printed in full and not cut to a narrower or
  // signed type.
  set_counter(Counter::DynamicContourFloats, UINT64_MAX);

  // Rows whose value is 0 are listed too, so the report keeps the same set of rows from run to
  // run. Counters are divided by the frames as well: 123456 over 1800 gives 68.59.
  const std::string expected =
      "Profile:\n"
      "  phase                        ms/frame   % total\n"
      "    physics                      1.5000     75.0%\n"
      "      collision                  0.6859     34.3%\n"
      "        dynamic broad phase      0.0000      0.0%\n"
      "        static grid              0.0000      0.0%\n"
      "        narrow phase             0.0000      0.0%\n"
      "      load warm-start forces     0.0000      0.0%\n"
      "      solve                      0.0000      0.0%\n"
      "      store warm-start forces     0.0300      1.5%\n"
      "  render                         0.0000      0.0%\n"
      "    update contours              0.0000      0.0%\n"
      "    occlusion pair preparation     0.0000      0.0%\n"
      "      light-space boxes          0.0000      0.0%\n"
      "      broad phase                0.0000      0.0%\n"
      "      pack live pair indices     0.0000      0.0%\n"
      "      upload live occlusion      0.0000      0.0%\n"
      "      dispatch live occlusion     1.0000     50.0%\n"
      "    scene draw                   0.0000      0.0%\n"
      "    debug draw                   0.0000      0.0%\n"
      "    resolve MSAA                 0.0000      0.0%\n"
      "    post pass                    0.0000      0.0%\n"
      "    text pass                    0.0000      0.0%\n"
      "    swap buffers                 0.0000      0.0%\n"
      "Benchmark counters:\n"
      "  collision pairs tested            123456 total      68.59/frame\n"
      "  AABB endpoints refreshed               0 total       0.00/frame\n"
      "  AABB endpoint comparisons              0 total       0.00/frame\n"
      "  AABB bubble passes                     0 total       0.00/frame\n"
      "  AABB endpoint swaps                    0 total       0.00/frame\n"
      "  static-grid queries                    0 total       0.00/frame\n"
      "  static-grid cubes created              0 total       0.00/frame\n"
      "  static-grid candidate tests            0 total       0.00/frame\n"
      "  static objects scanned                 0 total       0.00/frame\n"
      "  static-grid level wipes                0 total       0.00/frame\n"
      "  contacts emitted                    5401 total       3.00/frame\n"
      "  occlusion boxes                        0 total       0.00/frame\n"
      "  occlusion overlap pairs                0 total       0.00/frame\n"
      "  occlusion static-static pairs          0 total       0.00/frame\n"
      "  occlusion live pairs                   0 total       0.00/frame\n"
      "  occlusion static-dynamic pairs          7 total       0.00/frame\n"
      "  occlusion grid queries                 0 total       0.00/frame\n"
      "  occlusion grid fills                   0 total       0.00/frame\n"
      "  occlusion grid purges                  0 total       0.00/frame\n"
      "  occlusion list entries                 0 total       0.00/frame\n"
      "  occlusion static loop refs             0 total       0.00/frame\n"
      "  occlusion live loop slots              0 total       0.00/frame\n"
      "  occlusion uints used                   0 total       0.00/frame\n"
      "  dynamic contour floats        18446744073709551615 total 10248191152060862.00/frame\n";
  EXPECT_EQ(format_profile_report(1800), expected);
}

TEST_F(Profiler, ReportRowsForChosenTimers) {
  struct Case {
    const char* name;
    std::uint64_t update;
    std::uint64_t render;
    std::pair<Phase, std::uint64_t> phase;
    std::uint64_t frames;
    const char* row;
  };
  // Each row shows nanoseconds divided by frames, in milliseconds, and the share of the reference.
  // In "render larger", 1000 ns over 2 frames is 0.0005 ms, and 1000 of 4000 is 25.0%. In "no
  // reference", 5 ns against 1 ns gives 500.0%.
  const Case cases[] = {
      // With "update" and "render" both 0 the reference is 1 ns.
      {"no reference", 0, 0, {Phase::Physics, 5}, 1, "    physics                      0.0000    500.0%\n"},
      // The larger of the two is the reference.
      {"render larger",
       1000,
       4000,
       {Phase::SceneDraw, 1000},
       2,
       "    scene draw                   0.0005     25.0%\n"},
      {"update larger",
       8000,
       4000,
       {Phase::Render, 4000},
       4,
       "  render                         0.0010     50.0%\n"},
      {"one frame",
       0,
       2000000,
       {Phase::SwapBuffers, 1500000},
       1,
       "    swap buffers                 1.5000     75.0%\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the timers set by the previous case and switches profiling on, without which the
    // report would be empty.
    start_profiling();
    set_timer(Phase::Update, c.update);
    set_timer(Phase::Render, c.render);
    // Written last, so it replaces the value above when the chosen phase is Update or Render. The
    // "update larger" case therefore gives Render the same 4000 in both places.
    set_timer(c.phase.first, c.phase.second);
    const std::string report = format_profile_report(c.frames);
    EXPECT_NE(report.find(c.row), std::string::npos) << report;
    // "update" itself never has a row.
    EXPECT_EQ(report.find("  update  "), std::string::npos);
  }
}

TEST_F(Profiler, ReportIsEmptyForNoFramesOrWhenDisabled) {
  // The tables hold values here, so the empty text below comes from the disabled flag and not from
  // a lack of data.
  set_timer(Phase::Update, 100);
  set_counter(Counter::ContactsEmitted, 3);
  EXPECT_EQ(format_profile_report(1800), "");
  PROFILING_ENABLED.store(true);
  // Per-frame values cannot be formed for 0 frames. The next call differs only in the frame count,
  // which shows that the 0 alone made this report empty.
  EXPECT_EQ(format_profile_report(0), "");
  EXPECT_FALSE(format_profile_report(1).empty());
}

TEST_F(Profiler, NothingIsCountedWhileDisabled) {
  // The readings are supplied although none should be used: with an empty script clock_calls would
  // stay at 0 even if the timer did read the clock.
  clock_readings = {100, 900};
  {
    // Whether this scope is timed is decided when it opens, so its end must not add time measured
    // from a start that was never read.
    ScopedPhase update(Phase::Update);
    add_counter(Counter::CollisionPairsTested, 5);
    // Enabling in mid-scope does not make the already-open timer count.
    PROFILING_ENABLED.store(true);
  }
  EXPECT_EQ(timer(Phase::Update), 0u);
  EXPECT_EQ(counter(Counter::CollisionPairsTested), 0u);
  EXPECT_EQ(clock_calls, 0u) << "a disabled timer must not read the clock";

  // The contact total counts whether or not profiling is on.
  PROFILING_ENABLED.store(false);
  add_contact_points(7);
  PROFILING_ENABLED.store(true);
  add_contact_points(4);
  // Both calls count: 7 while profiling was off and 4 while it was on.
  EXPECT_EQ(CONTACT_POINTS_TOTAL.load(), 11u);
}

TEST_F(Profiler, NestedPhasesAccumulateElapsedTime) {
  PROFILING_ENABLED.store(true);
  // Readings in call order: physics start, collision start, collision end,
  // physics end, then a solve scope whose clock goes backwards.
  clock_readings = {1000, 1200, 1700, 2600, 5000, 4000};
  {
    ScopedPhase physics(Phase::Physics);
    {
      // Closes before the outer scope, so it takes the second and third readings and physics takes
      // the first and fourth.
      ScopedPhase collision(Phase::Collision);
      add_counter(Counter::CollisionPairsTested, 3);
      add_counter(Counter::CollisionPairsTested, 1);
    }
  }
  { ScopedPhase solve(Phase::Solve); }
  // Physics is 2600 - 1000 = 1600 and includes the 500 of the nested collision phase, as the inner
  // time is not subtracted from the outer.
  EXPECT_EQ(timer(Phase::Physics), 1600u);
  EXPECT_EQ(timer(Phase::Collision), 500u);
  // From 5000 back to 4000 must count as 0. A plain unsigned subtraction would wrap around to a
  // huge value and spoil the total.
  EXPECT_EQ(timer(Phase::Solve), 0u);
  EXPECT_EQ(counter(Counter::CollisionPairsTested), 4u);

  // Starting profiling again zeroes the tables but not the contact total.
  add_contact_points(2);
  start_profiling();
  EXPECT_EQ(timer(Phase::Physics), 0u);
  EXPECT_EQ(counter(Counter::CollisionPairsTested), 0u);
  EXPECT_EQ(CONTACT_POINTS_TOTAL.load(), 2u);
}

// Eight threads add to the same two totals at once. If an add were a separate read and write, two
// threads could read the same old value and one of the adds would vanish from the sum.
TEST_F(Profiler, ConcurrentAddsAreNotLost) {
  PROFILING_ENABLED.store(true);
  constexpr int threads = 8;
  constexpr int adds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < adds; ++i) {
        add_counter(Counter::AabbEndpointSwaps, 1);
        add_contact_points(2);
      }
    });
  }
  // The totals are compared only after the joins, when no thread can still be adding.
  for (auto& w : workers) w.join();
  // Exact totals are expected: 8 threads with 20000 adds each make 160000, and twice that for the
  // contact points, which go up by 2.
  EXPECT_EQ(counter(Counter::AabbEndpointSwaps), std::uint64_t{threads} * adds);
  EXPECT_EQ(CONTACT_POINTS_TOTAL.load(), std::uint64_t{threads} * adds * 2);
}

}  // namespace
}  // namespace kolvark
