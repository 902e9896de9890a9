/*
 * Holds the process-wide profiling tables and turns them into a text report. Scoped timers and
 * counters on any thread add to the atomics; start_profiling clears them and opens the gate, and
 * the report later divides the totals by the frame count. Reading changes nothing, so a report can
 * be repeated.
 */
#include "runtime/profiler.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace kolvark {

std::atomic<bool> PROFILING_ENABLED{false};
PhaseTimers PHASE_TIMERS;
BenchmarkCounters BENCHMARK_COUNTERS;
std::atomic<std::uint64_t> CONTACT_POINTS_TOTAL{0};

namespace {

std::uint64_t steady_clock_nanoseconds() {
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// A plain pointer, not an atomic: replacing it while another thread reads the clock would be a
// data race.
ProfileClock active_clock = steady_clock_nanoseconds;

// Appends one printf-formatted row; rows are short, but a label may be long,
// so the buffer is sized for the longest possible row with room to spare.
template <typename... Args>
void append_row(std::string& out, const char* format, Args... args) {
  char row[256];
  const int length = std::snprintf(row, sizeof row, format, args...);
  // snprintf returns the length the full row would need, or a negative value on failure, which
  // appends nothing. A row over 255 characters is cut there and loses its newline.
  if (length > 0) {
    out.append(row,
               static_cast<std::size_t>(length) < sizeof row ? static_cast<std::size_t>(length) : sizeof row - 1);
  }
}

}  // namespace

std::uint64_t profile_clock_now() { return active_clock(); }

void set_profile_clock(ProfileClock clock) { active_clock = clock != nullptr ? clock : steady_clock_nanoseconds; }

// The flag is set last, so scopes started by it find the tables already cleared.
// CONTACT_POINTS_TOTAL is not reset.
void start_profiling() {
  for (auto& timer : PHASE_TIMERS.nanoseconds) timer.store(0);
  for (auto& counter : BENCHMARK_COUNTERS.totals) counter.store(0);
  PROFILING_ENABLED.store(true);
}

std::string format_profile_report(std::uint64_t frames) {
  std::string out;
  if (frames == 0 || !PROFILING_ENABLED.load(std::memory_order_relaxed)) return out;

  const auto timer = [](Phase phase) {
    return PHASE_TIMERS.nanoseconds[static_cast<std::size_t>(phase)].load(std::memory_order_relaxed);
  };
  // The larger of the two outer phases counts as 100%: with update at 8 ms and render at 4 ms,
  // render shows 50.0%. Nested phases overlap, so the column doesn't add up to 100.
  std::uint64_t reference = std::max(timer(Phase::Update), timer(Phase::Render));
  // Avoids dividing by zero when neither phase recorded time.
  if (reference == 0) reference = 1;
  const double reference_ns = static_cast<double>(reference);
  const double frame_count = static_cast<double>(frames);

  // "update" only sets the reference; every other phase gets a row.
  out += "Profile:\n";
  append_row(out, "  %-26s %10s %9s\n", "phase", "ms/frame", "% total");
  // Starting at 1 skips Update, which must therefore stay first in the phase list.
  for (std::size_t i = 1; i < PHASE_COUNT; ++i) {
    const double t = static_cast<double>(timer(static_cast<Phase>(i)));
    // 30,000,000 ns over 10 frames gives 3.0 ms per frame.
    const double ms = t / frame_count / 1000000.0;
    const double percent = t / reference_ns * 100.0;
    // The precision argument bounds the read, as a string_view needn't end in a null character.
    append_row(out, "  %-26.*s %10.4f %8.1f%%\n", static_cast<int>(PROFILE_PHASE_NAMES[i].size()),
               PROFILE_PHASE_NAMES[i].data(), ms, percent);
  }

  out += "Benchmark counters:\n";
  for (std::size_t i = 0; i < COUNTER_COUNT; ++i) {
    const std::uint64_t total = BENCHMARK_COUNTERS.totals[i].load(std::memory_order_relaxed);
    const double per_frame = static_cast<double>(total) / frame_count;
    append_row(out, "  %-29.*s %10" PRIu64 " total %10.2f/frame\n",
               static_cast<int>(BENCHMARK_COUNTER_NAMES[i].size()), BENCHMARK_COUNTER_NAMES[i].data(), total,
               per_frame);
  }
  return out;
}

void print_profile_report(std::uint64_t frames) {
  const std::string report = format_profile_report(frames);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kolvark
