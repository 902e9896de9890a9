// Float-to-PCM conversion of the synthesized piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/music_buffer.hpp"

namespace kolvark {
namespace {

// The float whose product with 32767 is exactly the given half-integer.
float scaled_to(float target) {
  // The division may round, so the product can miss target slightly. The loops then step f through
  // neighbouring floats, first up and then down, until neither comparison holds.
  float f = target / 32767.0f;
  while (f * 32767.0f < target) f = std::nextafter(f, 1.0f);
  while (f * 32767.0f > target) f = std::nextafter(f, -1.0f);
  return f;
}

TEST(MusicBuffer, ConvertsSamplesWithClampingTiesToEvenAndNanAsSilence) {
  // A target that no float product hits exactly would leave scaled_to just below it, so both
  // halves are asserted before the rounding cases rely on them.
  ASSERT_EQ(scaled_to(2.5f) * 32767.0f, 2.5f);
  ASSERT_EQ(scaled_to(3.5f) * 32767.0f, 3.5f);
  struct Case {
    float sample;
    std::int16_t pcm;
  };
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 32767},
      {1.5f, 32767},
      {-1.0f, -32767},
      {-1.5f, -32767},
      {-std::numeric_limits<float>::infinity(), -32767},
      {std::numeric_limits<float>::infinity(), 32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {scaled_to(2.5f), 2},
      {scaled_to(3.5f), 4},
      {-scaled_to(2.5f), -2},
      {0.5f, 16384},  // 16383.5 rounds to the even 16384
  };
  for (const Case& c : cases) EXPECT_EQ(pcm16_from_float(c.sample), c.pcm) << c.sample;
}

TEST(MusicBuffer, StoresLittleEndianSamplesInOrder) {
  const std::vector<float> samples = {1.0f, -1.0f, 0.0f, scaled_to(3.5f)};
  MusicBuffer music = music_buffer_from_floats(samples);
  // -1.0 becomes -32767, which is 0x8001 in two's complement and is stored as 01 80. The 3.5 case
  // rounds to the even 4 and is stored as 04 00.
  const std::vector<std::uint8_t> want = {0xff, 0x7f, 0x01, 0x80, 0x00, 0x00, 0x04, 0x00};
  EXPECT_EQ(music.bytes, want);
}

TEST(MusicBuffer, PieceConstantsDescribe102SecondsOfStereo) {
  EXPECT_EQ(MUSIC_FRAME_COUNT, 4896000u);
  EXPECT_EQ(std::size_t{MUSIC_FRAME_COUNT} * MUSIC_BYTES_PER_FRAME, 19584000u);
}

}  // namespace
}  // namespace kolvark
