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
#include "platform/wave_out.hpp"

namespace kolvark {

static_assert(MUSIC_SAMPLE_RATE == WAVE_OUT_SAMPLE_RATE && MUSIC_CHANNELS == WAVE_OUT_CHANNELS &&
                  MUSIC_BYTES_PER_FRAME == WAVE_OUT_BYTES_PER_FRAME,
              "the music is played in the wave-out device's one format");

// A buffer playing on an open device.
struct WaveOutStream {
  std::vector<std::uint8_t> samples;      // read by the device while it plays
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
