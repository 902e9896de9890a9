/*
 * Stores the piece as a WAV file: it builds the header bytes, writes header and PCM through one
 * stdio stream and hands a failure back as a message. The first error is kept while the file is
 * closed, and then decides whether the output is removed or announced.
 */
#include "audio/music_wav.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kolvark {
namespace {

// Stores the least significant byte first whatever the host's byte order: 192000 (0x0002EE00)
// becomes 00 EE 02 00.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xff);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::string write_error(const std::string& path, int code) {
  return "music file " + path + " could not be written: " + std::strerror(code) + " (os error " +
         std::to_string(code) + ")";
}

}  // namespace

std::array<std::uint8_t, WAV_HEADER_BYTES> music_wav_header(std::uint32_t data_bytes) {
  std::array<std::uint8_t, WAV_HEADER_BYTES> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out the eight bytes up to and including itself: 44 - 8 = 36, plus the
  // data.
  put_u32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], static_cast<std::uint16_t>(MUSIC_CHANNELS));
  put_u32(&h[24], MUSIC_SAMPLE_RATE);
  put_u32(&h[28], MUSIC_SAMPLE_RATE * MUSIC_BYTES_PER_FRAME);
  put_u16(&h[32], static_cast<std::uint16_t>(MUSIC_BYTES_PER_FRAME));
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data_bytes);
  return h;
}

std::optional<std::string> write_music_wav(const std::string& path, const MusicBuffer& music) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return write_error(path, errno);
  auto header = music_wav_header(static_cast<std::uint32_t>(music.bytes.size()));
  int error = 0;
  // Cleared so that an older error is not reported; EIO stands in when a short write sets no code.
  errno = 0;
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
      std::fwrite(music.bytes.data(), 1, music.bytes.size(), file) != music.bytes.size()) {
    error = errno != 0 ? errno : EIO;
  }
  errno = 0;
  // Closing flushes the last block, so a full disk may only show here.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    // A partly written music file is worse than none; devices and other special files stay.
    std::error_code ignored;
    // The file is already closed here. Errors from the check or the removal are dropped, so the
    // caller gets the write's own error.
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
    return write_error(path, error);
  }
  std::printf("Music   : wrote %s\n", path.c_str());
  std::fflush(stdout);
  return std::nullopt;
}

}  // namespace kolvark
