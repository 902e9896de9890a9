/*
 * Plays the demo's parts on a tick count: it hands each prepared part's scene and recording over
 * to the live loop and derives the demo clock and the fade from the same counters. advance_parts
 * does the counting in PartSequence and, at a part's end, pulls the next one out through
 * take_part. It takes only parts after the first, so the starting part must already be live before
 * the first tick. demo_time and part_fade just read the counters.
 */
#include "runtime/demo_parts.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kolvark_runtime_embedded.hpp"
#include "physics/numeric.hpp"

namespace kolvark {

namespace {

// The span is a view, so the embedded bytes must outlive it.
std::span<const std::uint8_t> embedded_bytes(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

constexpr float TICKS_PER_SECOND = 180.0f;

// Staying at the maximum avoids a wrap to 0, which would start the count over.
std::uint64_t saturating_increment(std::uint64_t value) { return value == UINT64_MAX ? value : value + 1; }

float clamp_unit(float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); }

}  // namespace

// The recordings are generated from runtime/recordings/demo_choreography.cpp.
const std::array<PartSource, DEMO_PART_COUNT> DEMO_PART_SOURCES{{
    {embedded_bytes(recordings::part_0_klc), 4.0f, 12.0f},
    {embedded_bytes(recordings::part_1_klc), 14.0f, 8.0f},
    {embedded_bytes(recordings::part_2_klc), 2.0f, 6.0f},
    {embedded_bytes(recordings::part_3_klc), 1.0f, 16.0f},
    {embedded_bytes(recordings::part_4_klc), 2.0f, 16.0f},
    {embedded_bytes(recordings::part_5_klc), 3.0f, 40.0f},
}};

// The product is formed in double; a part of 12 seconds gives 2160 ticks.
std::uint64_t seconds_to_ticks(float seconds) {
  // std::max keeps a NaN, which the conversion turns into 0.
  const double ticks = static_cast<double>(std::max(seconds, 0.0f)) * 180.0;
  return saturating_to_u64(std::round(ticks));
}

std::optional<Part> take_part(PartSequence& sequence, std::size_t index) {
  if (index >= sequence.parts.size() || sequence.parts[index].taken) return std::nullopt;
  Part& part = sequence.parts[index];
  Part taken;
  taken.recording = std::exchange(part.recording, Recording{});
  // A moved-from scene has no guaranteed content, so the part then gets a fresh one.
  taken.scene = std::move(part.scene);
  part.scene = PartScene{};
  // Copied, not cleared: advance_parts and part_fade still read the duration from the list while
  // the taken part plays.
  taken.duration_ticks = part.duration_ticks;
  part.taken = true;
  return taken;
}

PartAdvance advance_parts(PartSequence& sequence, PartScene& live_scene, Recording& live_recording) {
  if (sequence.finished != 0) return PartAdvance::Ended;
  if (sequence.current >= sequence.parts.size()) return PartAdvance::Continue;
  sequence.part_tick = saturating_increment(sequence.part_tick);
  sequence.demo_tick = saturating_increment(sequence.demo_tick);
  // The tick is counted before this test, so a part of 2160 ticks ends on its 2160th call.
  if (sequence.part_tick < sequence.parts[sequence.current].duration_ticks) return PartAdvance::Continue;
  if (sequence.current + 1 >= sequence.parts.size()) {
    sequence.finished = 1;
    return PartAdvance::Ended;
  }
  ++sequence.current;
  sequence.part_tick = 0;
  std::optional<Part> next = take_part(sequence, sequence.current);
  if (!next) return PartAdvance::Continue;
  drop_part_scene(live_scene);
  live_scene = std::move(next->scene);
  drop_recording(live_recording);
  live_recording = std::move(next->recording);
  return PartAdvance::Switched;
}

float demo_time(const PartSequence& sequence) { return static_cast<float>(sequence.demo_tick) / TICKS_PER_SECOND; }

// The larger of the fade-out of the start and the fade-in of the end, cubed. At tick 45 of a 12
// second part, tp is 0.25, a is 0.5 and b is 0, which gives 0.125.
float part_fade(const PartSequence& sequence) {
  if (sequence.current >= sequence.parts.size()) return 0.0f;
  const float tp = static_cast<float>(sequence.part_tick) / TICKS_PER_SECOND;
  const float d = static_cast<float>(sequence.parts[sequence.current].duration_ticks) / TICKS_PER_SECOND;
  const float a = clamp_unit(1.0f - 2.0f * tp);
  const float b = clamp_unit(1.0f - 2.0f * std::fmax(d - tp, 0.0f));
  // fmax returns a when b is NaN.
  const float m = std::fmax(a, b);
  return m * m * m;
}

void drop_recording(Recording& recording) { recording = Recording{}; }

void drop_part(Part& part) {
  if (part.taken) return;
  drop_part_scene(part.scene);
  drop_recording(part.recording);
}

void drop_part_list(std::vector<Part>& parts) {
  for (Part& part : parts) drop_part(part);
  // Assigning a new vector also gives up the storage, which clear() would keep.
  parts = std::vector<Part>{};
}

}  // namespace kolvark
