// The demo's parts: where each comes from (an embedded recording with a start
// time and a duration), the prepared parts, and the sequence the loops play
// them in, with the demo time and the fade at both ends of a part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "levels/scene.hpp"
#include "runtime/recording.hpp"

namespace kolvark {

// One embedded recording and the part's place in the demo: the scene is
// simulated up to `start_seconds` before the part plays for
// `duration_seconds`.
struct PartSource {
  std::span<const std::uint8_t> source;
  float start_seconds = 0.0f;
  float duration_seconds = 0.0f;
};

inline constexpr std::size_t DEMO_PART_COUNT = 6;

// The demo's parts in playing order; a part's number is its position here.
extern const std::array<PartSource, DEMO_PART_COUNT> DEMO_PART_SOURCES;

// A prepared part: its recording and its scene at the part's start tick.
struct Part {
  Recording recording;
  PartScene scene;
  std::uint64_t duration_ticks = 0;
  // Set once the recording and scene have been moved out; only
  // duration_ticks is read after that.
  bool taken = false;
};

// The parts in playing order and how far the demo has played them.
struct PartSequence {
  std::vector<Part> parts;
  std::uint64_t current = 0;    // the part being played
  std::uint64_t part_tick = 0;  // ticks played in the current part
  std::uint64_t demo_tick = 0;  // ticks played since the first part began
  std::uint8_t finished = 0;
};

// Ticks of `seconds` (negative counts as 0), rounded to the nearest tick
// with halves away from zero; NaN gives 0, huge values saturate.
std::uint64_t seconds_to_ticks(float seconds);

// Moves the recording and scene of part `index` out and marks it taken;
// nothing when it was taken before or does not exist.
std::optional<Part> take_part(PartSequence& sequence, std::size_t index);

enum class PartAdvance { Continue, Switched, Ended };

// One tick of the part schedule, after the tick batch: counts the tick and,
// when the current part has played its duration, replaces the live scene
// and recording by the next part's (Switched) or finishes the demo (Ended,
// also on every later call).
PartAdvance advance_parts(PartSequence& sequence, PartScene& live_scene, Recording& live_recording);

// Seconds since the first part began.
float demo_time(const PartSequence& sequence);

// How far the current frame is faded out: 1 at a part's first tick, 0 from
// half a second in until half a second before its end, back to 1 at its
// end; 0 after the last part.
float part_fade(const PartSequence& sequence);

// Releases a recording's tracks and waypoints.
void drop_recording(Recording& recording);
// Releases a part's scene and recording; a taken part holds nothing.
void drop_part(Part& part);
// Releases every part, then the list.
void drop_part_list(std::vector<Part>& parts);

}  // namespace kolvark
