// The synthesized piece as 16-bit stereo PCM, and the float-to-PCM conversion.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kolvark {

inline constexpr std::uint32_t MUSIC_SAMPLE_RATE = 48000;
inline constexpr std::uint32_t MUSIC_BPM = 120;
inline constexpr std::uint32_t MUSIC_BARS = 51;
// 51 bars of 4 beats at 120 BPM: 102 s.
inline constexpr std::uint32_t MUSIC_FRAME_COUNT = MUSIC_BARS * 4 * (60 * MUSIC_SAMPLE_RATE / MUSIC_BPM);
inline constexpr std::uint32_t MUSIC_CHANNELS = 2;
inline constexpr std::uint32_t MUSIC_BYTES_PER_FRAME = MUSIC_CHANNELS * 2;

// Frames of left then right little-endian signed 16-bit samples.
struct MusicBuffer {
  std::vector<std::uint8_t> bytes;
};

// Clamps to [-1, 1], scales by 32767 and rounds to nearest, ties to even; NaN gives 0.
std::int16_t pcm16_from_float(float sample);

// Converts interleaved float samples (left, right, ...) in order.
MusicBuffer music_buffer_from_floats(std::span<const float> samples);

}  // namespace kolvark
