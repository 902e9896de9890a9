#include "audio/music_buffer.hpp"

#include <cmath>

namespace kolvark {

std::int16_t pcm16_from_float(float sample) {
  if (std::isnan(sample)) return 0;
  float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  // The product is within [-32767, 32767], so the conversion cannot overflow; nearbyint rounds
  // ties to even in the default rounding mode.
  return static_cast<std::int16_t>(std::nearbyint(clamped * 32767.0f));
}

MusicBuffer music_buffer_from_floats(std::span<const float> samples) {
  MusicBuffer music;
  music.bytes.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto value = static_cast<std::uint16_t>(pcm16_from_float(samples[i]));
    music.bytes[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    music.bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return music;
}

}  // namespace kolvark
