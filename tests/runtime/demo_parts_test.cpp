/*
 * Checks how a demo moves through its parts: each part is moved out of its sequence once, a tick
 * counter replaces the live scene and recording when a part's duration is used up, and a fade
 * follows from the position within the part. The tests build short sequences whose scenes and
 * recordings carry the part number, then call take_part and advance_parts by hand without
 * simulating anything. Durations and counters stay in the sequence after a scene has left it, so
 * timing goes on working from there.
 */
#include "runtime/demo_parts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kolvark {
namespace {

// A sequence of parts with the given durations; each part's scene is marked
// by its tick (100 + part number) and its recording by one track whose
// length is the part number.
PartSequence sequence_of(const std::vector<std::uint64_t>& durations) {
  PartSequence sequence;
  for (std::size_t p = 0; p < durations.size(); ++p) {
    Part part;
    part.scene.tick = 100 + p;
    part.recording.control_tracks.resize(1);
    part.recording.control_tracks[0].masks.assign(p, 1);
    part.duration_ticks = durations[p];
    sequence.parts.push_back(std::move(part));
  }
  return sequence;
}

TEST(DemoParts, TakingAPartMovesItOutOnce) {
  PartSequence sequence = sequence_of({5, 6});
  std::optional<Part> part = take_part(sequence, 1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->scene.tick, 101u);
  EXPECT_EQ(part->recording.control_tracks[0].masks.size(), 1u);
  EXPECT_EQ(part->duration_ticks, 6u);
  EXPECT_TRUE(sequence.parts[1].taken);
  // The duration has to outlive the take, because advance_parts reads it from the sequence while
  // the part is live.
  EXPECT_EQ(sequence.parts[1].duration_ticks, 6u);
  EXPECT_FALSE(take_part(sequence, 1));
  // Index 2 is past the two parts and gives an empty optional, just like a part already taken.
  EXPECT_FALSE(take_part(sequence, 2));
  drop_part_list(sequence.parts);
  EXPECT_TRUE(sequence.parts.empty());
}

TEST(DemoParts, SwitchesWhenEachPartHasPlayedItsDuration) {
  PartSequence sequence = sequence_of({3, 2, 4});
  std::optional<Part> first = take_part(sequence, 0);
  ASSERT_TRUE(first);
  PartScene live = std::move(first->scene);
  Recording recording = std::move(first->recording);

  using enum PartAdvance;
  // With durations 3, 2 and 4 the switches fall on calls 3 and 5 and the end on call 9; a tenth
  // call reports the end again.
  const std::vector<PartAdvance> expected = {Continue, Continue, Switched, Continue, Switched,
                                             Continue, Continue, Continue, Ended,    Ended};
  const std::vector<std::uint64_t> live_ticks = {100, 100, 101, 101, 102, 102, 102, 102, 102, 102};
  for (std::size_t call = 0; call < expected.size(); ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(advance_parts(sequence, live, recording), expected[call]);
    EXPECT_EQ(live.tick, live_ticks[call]);
    // Part p has p masks, so this fails if the scene were switched without its recording.
    EXPECT_EQ(recording.control_tracks[0].masks.size(), live_ticks[call] - 100);
  }
  // Nine ticks played: 3 + 2 + 4; the calls after the end count none.
  EXPECT_EQ(sequence.demo_tick, 9u);
  EXPECT_EQ(sequence.current, 2u);
  EXPECT_EQ(sequence.finished, 1);
  EXPECT_EQ(demo_time(sequence), 0.05f);
}

TEST(DemoParts, AnAlreadyTakenNextPartKeepsTheLiveScene) {
  PartSequence sequence = sequence_of({1, 2});
  PartScene live = std::move(take_part(sequence, 0)->scene);
  Recording recording;
  ASSERT_TRUE(take_part(sequence, 1));
  // Part 0 lasts one tick, so this call moves on to part 1; its scene is gone, so the live one
  // stays and no switch is reported, though the counters advance.
  EXPECT_EQ(advance_parts(sequence, live, recording), PartAdvance::Continue);
  EXPECT_EQ(live.tick, 100u);
  EXPECT_EQ(sequence.current, 1u);
  EXPECT_EQ(sequence.part_tick, 0u);
}

TEST(DemoParts, NoPartsNeverEnd) {
  PartSequence sequence;
  PartScene live;
  Recording recording;
  EXPECT_EQ(advance_parts(sequence, live, recording), PartAdvance::Continue);
  EXPECT_EQ(sequence.demo_tick, 0u);
  EXPECT_EQ(part_fade(sequence), 0.0f);
}

TEST(DemoParts, FadeOfASixSecondPart) {
  PartSequence sequence = sequence_of({1080, 1080});
  struct Case {
    std::uint64_t part_tick;
    float fade;
  };
  // At 180 ticks per second the fade is the cube of the share left of a half-second ramp: tick 45
  // is 0.25 s, half the ramp, and 0.5 cubed is 0.125. The end mirrors it, as tick 1035 is 45 ticks
  // before 1080.
  const Case cases[] = {
      {0, 1.0f},      {9, 0.729f},                // 0.05 s: 0.9 cubed
      {45, 0.125f},                               // 0.25 s
      {90, 0.0f},     {540, 0.0f},  {990, 0.0f},  // from 0.5 s to 5.5 s
      {1035, 0.125f}, {1080, 1.0f},
  };
  for (const Case& c : cases) {
    sequence.part_tick = c.part_tick;
    EXPECT_NEAR(part_fade(sequence), c.fade, 1e-6f) << c.part_tick;
  }
  sequence.part_tick = 0;
  EXPECT_EQ(part_fade(sequence), 1.0f);
  sequence.part_tick = 45;
  EXPECT_EQ(part_fade(sequence), 0.125f);
  sequence.current = 2;
  EXPECT_EQ(part_fade(sequence), 0.0f) << "after the last part";
}

}  // namespace
}  // namespace kolvark
