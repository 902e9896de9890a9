// The sound device behind the music player: one interface, with the system's
// wave-out facility behind it (WinMM on Windows, ALSA elsewhere).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kolvark {

// The one sample format a wave-out device plays: 16-bit stereo at 48 kHz.
inline constexpr std::uint32_t WAVE_OUT_SAMPLE_RATE = 48000;
inline constexpr std::uint32_t WAVE_OUT_CHANNELS = 2;
inline constexpr std::uint32_t WAVE_OUT_BYTES_PER_FRAME = WAVE_OUT_CHANNELS * 2;

// A sound device that plays one 16-bit stereo 48 kHz buffer once. Every call that can fail
// returns 0 or the facility's error number.
class WaveOutDevice {
 public:
  virtual ~WaveOutDevice() = default;
  // Name of the system facility, used in messages ("WinMM", "ALSA").
  virtual std::string_view facility() const = 0;
  // Opens the device for 16-bit stereo at 48000 frames per second.
  virtual int open() = 0;
  // Registers the samples to play; they must stay untouched until unprepare.
  virtual int prepare(std::span<const std::uint8_t> samples) = 0;
  // Starts playing the prepared samples once, to their end.
  virtual int write() = 0;
  // Stops playing at once.
  virtual void reset() = 0;
  // Releases the samples registered by prepare.
  virtual void unprepare() = 0;
  // Closes the device; later calls do nothing.
  virtual void close() = 0;
};

using WaveOutDeviceFactory = std::function<std::unique_ptr<WaveOutDevice>()>;

// The system's default output device (WinMM on Windows, ALSA on Linux).
std::unique_ptr<WaveOutDevice> make_system_wave_out_device();
#if !defined(_WIN32)
// The ALSA device of that name ("default" for the system's device).
std::unique_ptr<WaveOutDevice> make_alsa_wave_out_device(const std::string& name);
#endif

}  // namespace kolvark
