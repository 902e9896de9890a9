/*
 * Prepares parts from recorded sources on thread pools of several sizes and compares the scenes,
 * the printed lines and the error text with fixed expectations. OwnedSources supplies the input,
 * either the demo recordings or tiny ones that a test may damage, and prepare_with captures the
 * output in a temporary file next to the returned result. Scenes are compared through their state
 * digests, so a difference shows up as unequal numbers. The last two tests need no pool: they pin
 * the conversion from seconds to ticks and the schedule of the demo sources.
 */
#include "runtime/part_preparation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "runtime/state_digest.hpp"

namespace kolvark {
namespace {

// Part sources whose bytes the test owns, so that it can damage them.
struct OwnedSources {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<PartSource> sources;

  // The demo's recordings with short starts: a few ticks of pre-simulation
  // keep the test quick (also under ThreadSanitizer) and still drive the
  // vehicles with recorded masks.
  static OwnedSources demo(std::size_t count = DEMO_PART_COUNT) {
    // The count may be at most DEMO_PART_COUNT, because it indexes both the demo table and the
    // table of starts below.
    OwnedSources owned;
    for (std::size_t p = 0; p < count; ++p) {
      const PartSource& source = DEMO_PART_SOURCES[p];
      owned.bytes.emplace_back(source.source.begin(), source.source.end());
    }
    // At 180 ticks a second the longest of these starts is 9 ticks. The 0 and the -1 cover parts
    // that need no pre-simulation, and 0.025 s falls on 4.5 ticks, which tests the rounding.
    const float starts[DEMO_PART_COUNT] = {0.05f, 0.0f, 0.025f, -1.0f, 0.04f, 0.02f};
    for (std::size_t p = 0; p < count; ++p) {
      owned.sources.push_back({owned.bytes[p], starts[p], DEMO_PART_SOURCES[p].duration_seconds});
    }
    return owned;
  }

  // Six valid recordings of level 0 without tracks: quick to build.
  static OwnedSources small() {
    OwnedSources owned;
    // Each part gets its own copy of the seven bytes, so damaging one part leaves the others
    // valid.
    owned.bytes.assign(DEMO_PART_COUNT, {'K', 'L', 'C', '1', 0, 0, 0});
    for (const std::vector<std::uint8_t>& data : owned.bytes) owned.sources.push_back({data, 0.01f, 1.0f});
    return owned;
  }

  void replace(std::size_t part, std::vector<std::uint8_t> data) {
    bytes[part] = std::move(data);
    // The source is assigned again after the move, so that it matches the new bytes and not the
    // buffer that was just replaced.
    sources[part].source = bytes[part];
  }
};

// What prepare_parts printed and returned.
struct Outcome {
  std::string lines;
  PreparedParts parts;
};

Outcome prepare_with(ThreadPool& pool, std::span<const PartSource> sources) {
  std::FILE* out = std::tmpfile();
  Outcome outcome;
  outcome.parts = prepare_parts(pool, sources, Viewpoint{}, out);
  // A stream that was written to must be repositioned before it is read, and reading has to begin
  // at the first line. A line longer than the buffer would arrive in pieces that the loop joins
  // again.
  std::rewind(out);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) outcome.lines += buffer;
  std::fclose(out);
  return outcome;
}

// Digests follow the order of the parts, so comparing two results also compares which scene stands
// at which index.
std::vector<std::uint64_t> digests(const PartSequence& sequence) {
  std::vector<std::uint64_t> result;
  for (const Part& part : sequence.parts) result.push_back(compute_state_digest(part.scene));
  return result;
}

TEST(PartPreparation, OneWorkerAndEightWorkersGiveTheSameParts) {
  const OwnedSources owned = OwnedSources::demo();
  ThreadPool one = ThreadPool::create(1);
  ThreadPool eight = ThreadPool::create(8);
  Outcome serial = prepare_with(one, owned.sources);
  Outcome parallel = prepare_with(eight, owned.sources);
  // These must be ASSERTs: the sequences are dereferenced below, which is only allowed when they
  // hold a value.
  ASSERT_TRUE(serial.parts.sequence) << serial.parts.error;
  ASSERT_TRUE(parallel.parts.sequence) << parallel.parts.error;

  // The lines show the requested start in seconds and not the tick reached: part 3 prints -1.00
  // although its scene stays at tick 0. Part 2 prints 0.03 because 0.025 is rounded to two
  // decimals.
  EXPECT_EQ(serial.lines,
            "Demo    : part 0 level 4, start 0.05s, duration 12.00s, 2 vehicle(s)\n"
            "Demo    : part 1 level 4, start 0.00s, duration 8.00s, 2 vehicle(s)\n"
            "Demo    : part 2 level 4, start 0.03s, duration 6.00s, 2 vehicle(s)\n"
            "Demo    : part 3 level 8, start -1.00s, duration 16.00s, 2 vehicle(s)\n"
            "Demo    : part 4 level 5, start 0.04s, duration 16.00s, 2 vehicle(s)\n"
            "Demo    : part 5 level 7, start 0.02s, duration 40.00s, 2 vehicle(s)\n");
  EXPECT_EQ(parallel.lines, serial.lines);

  const PartSequence& a = *serial.parts.sequence;
  const PartSequence& b = *parallel.parts.sequence;
  ASSERT_EQ(a.parts.size(), DEMO_PART_COUNT);
  ASSERT_EQ(b.parts.size(), DEMO_PART_COUNT);
  EXPECT_EQ(digests(a), digests(b));
  // Each scene stands at its part's start tick: 0.05 s is 9 ticks, and a
  // start of 0 or below simulates nothing.
  const std::uint64_t start_ticks[DEMO_PART_COUNT] = {9, 0, 5, 0, 7, 4};
  for (std::size_t p = 0; p < DEMO_PART_COUNT; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(a.parts[p].scene.tick, start_ticks[p]);
    // The demo table serves as the reference here because demo() shortens the starts but copies
    // the durations unchanged.
    EXPECT_EQ(a.parts[p].duration_ticks, seconds_to_ticks(DEMO_PART_SOURCES[p].duration_seconds));
    EXPECT_EQ(a.parts[p].recording.control_tracks.size(), a.parts[p].scene.vehicles.size());
    EXPECT_EQ(a.parts[p].recording.control_tracks[0].masks, b.parts[p].recording.control_tracks[0].masks);
    EXPECT_EQ(a.parts[p].recording.camera_waypoints, b.parts[p].recording.camera_waypoints);
    EXPECT_FALSE(a.parts[p].taken);
  }
  // The same part prepared on this thread alone.
  PreparationResult direct = prepare_part(0, owned.sources[0], LEVEL_BUILDERS, Viewpoint{});
  ASSERT_TRUE(std::holds_alternative<Part>(direct.outcome));
  // Calling prepare_part directly must give the digest that the pool run gave for part 0, so
  // running through the pool adds nothing to the scene.
  EXPECT_EQ(compute_state_digest(std::get<Part>(direct.outcome).scene), digests(a)[0]);
  // A freshly prepared sequence has not begun to play, so its position values add up to 0.
  EXPECT_EQ(a.current + a.part_tick + a.demo_tick + a.finished, 0u);
}

TEST(PartPreparation, FirstFailingPartEndsTheRunAfterTheLinesBeforeIt) {
  // A header declaring one track, then three bytes: too short for the
  // track's mask count.
  const std::vector<std::uint8_t> truncated = {'K', 'L', 'C', '1', 4, 1, 0, 0, 0, 0};
  const std::vector<std::uint8_t> level_nine = {'K', 'L', 'C', '1', 9, 1, 0, 1, 0, 0, 0, 0x01, 0x00};
  std::vector<std::uint8_t> truncated_level_nine = truncated;
  // The byte after the four header characters is the level. This recording now has two faults, and
  // the case that uses it expects the truncation to be the one reported.
  truncated_level_nine[4] = 9;

  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> damage;
    // Number of lines expected before the error. It equals the index of the lowest damaged part,
    // since the parts before it still print theirs.
    std::size_t lines;
    const char* error;
  };
  const Case cases[] = {
      {"damaged track in part 3", {{3, truncated}}, 3, "Demo part 3: truncated track header"},
      {"unsupported level", {{0, level_nine}}, 0, "Demo part 0: recording uses unsupported level 9"},
      {"truncation is reported before the level",
       {{1, truncated_level_nine}},
       1,
       "Demo part 1: truncated track header"},
      {"the lowest bad part wins", {{4, level_nine}, {2, {'K', 'L', 'C'}}}, 2, "Demo part 2: missing KLC1 header"},
      {"a bad last part",
       {{5, std::vector<std::uint8_t>(truncated.begin(), truncated.end() - 1)}},
       5,
       "Demo part 5: truncated track header"},
  };
  // One pool serves the whole table, so a run that ended in an error must leave it usable for the
  // next case. With four workers and six parts, not every part can have a worker to itself.
  ThreadPool pool = ThreadPool::create(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so damage from an earlier case does not carry over.
    OwnedSources owned = OwnedSources::small();
    for (const auto& [part, data] : c.damage) owned.replace(part, data);
    const Outcome outcome = prepare_with(pool, owned.sources);
    EXPECT_FALSE(outcome.parts.sequence);
    EXPECT_EQ(outcome.parts.error, c.error);
    std::string expected_lines;
    for (std::size_t p = 0; p < c.lines; ++p) {
      expected_lines +=
          "Demo    : part " + std::to_string(p) + " level 0, start 0.01s, duration 1.00s, 0 vehicle(s)\n";
    }
    // Comparing the full text also proves that no part after the failing one printed a line. With
    // parts 2 and 4 damaged, only the lines of parts 0 and 1 may appear.
    EXPECT_EQ(outcome.lines, expected_lines);
  }
}

TEST(PartPreparation, NoSourcesMeansNoParts) {
  ThreadPool pool = ThreadPool::create(2);
  // An empty list is an error of its own: the message carries no part number and nothing is
  // printed.
  const Outcome outcome = prepare_with(pool, {});
  EXPECT_FALSE(outcome.parts.sequence);
  EXPECT_EQ(outcome.parts.error, "Demo: no parts configured");
  EXPECT_EQ(outcome.lines, "");
}

TEST(PartPreparation, StartAndDurationBecomeTicks) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float seconds;
    std::uint64_t ticks;
  };
  // The rate is 180 ticks a second, so 4 s gives 720. Negative values and NaN become 0, and values
  // too large for 64 bits stop at the maximum, because converting such a float directly to an
  // integer is undefined in C++.
  const Case cases[] = {
      {0.0f, 0},           {-0.0f, 0},        {-3.0f, 0},    {std::nanf(""), 0}, {-inf, 0},
      {4.0f, 720},         {14.0f, 2520},     {40.0f, 7200}, {0.125f, 23},  // 22.5 rounds away from zero
      {0.0027f, 0},                                                         // 0.486 ticks
      {1e30f, UINT64_MAX}, {inf, UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(seconds_to_ticks(c.seconds), c.ticks) << c.seconds;
}

TEST(PartPreparation, DemoSourcesHaveTheSchedule) {
  // Given in ticks: 720 is a start of 4 s and 2520 one of 14 s. These are the real starts, not the
  // shortened ones that demo() uses.
  const std::uint64_t starts[DEMO_PART_COUNT] = {720, 2520, 360, 180, 360, 540};
  const std::uint64_t durations[DEMO_PART_COUNT] = {2160, 1440, 1080, 2880, 2880, 7200};
  const std::size_t sizes[DEMO_PART_COUNT] = {5363, 13651, 2579, 8421, 9129, 27777};
  std::uint64_t total = 0;
  for (std::size_t p = 0; p < DEMO_PART_COUNT; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(seconds_to_ticks(DEMO_PART_SOURCES[p].start_seconds), starts[p]);
    EXPECT_EQ(seconds_to_ticks(DEMO_PART_SOURCES[p].duration_seconds), durations[p]);
    EXPECT_EQ(DEMO_PART_SOURCES[p].source.size(), sizes[p]);
    total += durations[p];
  }
  // The durations of 12, 8, 6, 16, 16 and 40 seconds add up to 98 s, which is 17640 ticks.
  EXPECT_EQ(total, 98u * 180u);
}

}  // namespace
}  // namespace kolvark
