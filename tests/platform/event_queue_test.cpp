/*
 * Pins the bit layout of window event words and the order in which they are delivered. Key events
 * are packed into one integer and read back through the accessors; words then pass through a
 * growing first-in, first-out queue, and poll_event takes them from the process-wide one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.hpp"

namespace kolvark {
namespace {

TEST(EventWord, PacksKindRepeatAltAndKey) {
  struct Case {
    bool down, repeat, alt;
    KeyCode code;
    WindowEvent word;
  };
  // The low byte is the kind, bit 8 the repeat flag, bit 16 alt and the top byte the key:
  // 0x1C000101 is key 0x1C, down and repeating. Escape has code 0, so only the low byte is set in
  // its word.
  const Case cases[] = {
      {true, false, false, KEY_F7, 0x1C000001},
      {true, true, false, KEY_F7, 0x1C000101},
      {false, false, false, KEY_F7, 0x1C000000},
      {true, false, true, KEY_ENTER, 0x01010001},
      {false, false, true, KEY_ENTER, 0x01010000},
      {true, false, false, KEY_ESCAPE, 0x00000001},
      {true, true, true, KEY_DOWN, 0x19010101},
      // A key up never carries the repeat bit.
      {false, true, false, KEY_W, 0x06000000},
  };
  for (const Case& c : cases) {
    WindowEvent word = make_key_event(c.down, c.repeat, c.alt, c.code);
    EXPECT_EQ(word, c.word) << std::hex << "code " << int(c.code);
    EXPECT_EQ(event_kind(word), c.down ? EVENT_KIND_KEY_DOWN : EVENT_KIND_KEY_UP);
    EXPECT_EQ(event_key(word), c.code);
    EXPECT_EQ(event_has_alt(word), c.alt);
    EXPECT_EQ(event_is_repeat(word), c.down && c.repeat);
  }
  EXPECT_EQ(EVENT_QUIT, 2u);
  EXPECT_EQ(EVENT_NONE, 255u);
}

TEST(EventQueue, HandsOutWordsInArrivalOrderThroughGrowth) {
  EventQueue queue;
  EXPECT_FALSE(queue.pop().has_value());
  // Interleave pushes and pops so that the front moves while the buffer grows.
  std::vector<WindowEvent> expected;
  std::vector<WindowEvent> got;
  for (WindowEvent i = 0; i < 1000; ++i) {
    queue.push(i * 7u);
    expected.push_back(i * 7u);
    // The push just above guarantees that there is a word to take here.
    if (i % 3 == 0) got.push_back(*queue.pop());
  }
  while (auto word = queue.pop()) got.push_back(*word);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(queue.pop().has_value());
}

TEST(PollEvent, WithoutWindowDrainsTheProcessQueueThenReportsNone) {
  // Holds only if earlier tests in the process left the shared queue empty.
  EXPECT_EQ(poll_event(), EVENT_NONE);
  event_queue().push(make_key_event(true, false, false, KEY_F6));
  event_queue().push(EVENT_QUIT);
  EXPECT_EQ(poll_event(), 0x1B000001u);
  EXPECT_EQ(poll_event(), EVENT_QUIT);
  EXPECT_EQ(poll_event(), EVENT_NONE);
  EXPECT_EQ(poll_event(), EVENT_NONE);
}

}  // namespace
}  // namespace kolvark
