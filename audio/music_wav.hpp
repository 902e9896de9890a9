// The music file: a 44-byte RIFF/WAVE header followed by the PCM frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/music_buffer.hpp"

namespace kolvark {

inline constexpr std::size_t WAV_HEADER_BYTES = 44;

// Header of a 16-bit stereo 48 kHz PCM file whose data chunk holds data_bytes bytes.
std::array<std::uint8_t, WAV_HEADER_BYTES> music_wav_header(std::uint32_t data_bytes);

// Writes the file (truncating an existing one) and prints "Music   : wrote <path>". On failure
// returns one message naming the path and the system's error; no partial file is left behind.
std::optional<std::string> write_music_wav(const std::string& path, const MusicBuffer& music);

}  // namespace kolvark
