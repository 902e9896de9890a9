// Playback of the synthesized piece: the whole buffer is handed to the sound device once and
// plays to its end without further attention.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/music_buffer.hpp"

namespace kolvark {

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

// A buffer playing on an open device.
struct WaveOutStream {
  std::vector<std::uint8_t> samples;  // read by the device while it plays
  std::unique_ptr<WaveOutDevice> device;  // null once closed
  bool closed = false;

  // Stops and releases a stream; nothing when absent.
  static void stop(std::optional<WaveOutStream>& stream);
};

// The synthesized piece and its player; owns the PCM until teardown.
struct AudioOutput {
  MusicBuffer pcm;
  std::optional<WaveOutStream> stream;
  std::uint32_t frame_count = MUSIC_FRAME_COUNT;
  bool stopped = false;
  WaveOutDeviceFactory make_device = make_system_wave_out_device;

  // Not yet playing; the factory opens the device when playback starts.
  explicit AudioOutput(MusicBuffer music, WaveOutDeviceFactory factory = make_system_wave_out_device);

  // Opens the device and starts playing a copy of the piece. Device failures are printed on
  // standard error and leave the run silent.
  void start_playback();
  // Stops the playback for teardown; later calls do nothing.
  void stop();
};

// Frees the PCM and releases the stream if one is still present.
void drop_audio_output(AudioOutput& audio);

}  // namespace kolvark
