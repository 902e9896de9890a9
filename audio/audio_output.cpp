/*
 * Plays the finished PCM through a device that the factory makes. Playback opens, prepares and
 * starts the device on its own copy of the samples first, and only then retires an earlier stream
 * and stores device and samples together, because the device reads those samples while it plays.
 * Teardown stops the device before it frees them.
 */
#include "audio/audio_output.hpp"

#include <cstdio>
#include <string>

namespace kolvark {
namespace {

void report_failure(const WaveOutDevice& device, const char* what, int error) {
  std::string facility(device.facility());
  std::fprintf(stderr, "%s audio %s (error %d).\n", facility.c_str(), what, error);
  std::fflush(stderr);
}

}  // namespace

// Sets closed before the teardown, so a second call returns early. The reset comes before
// unprepare because a buffer that is still queued cannot be unprepared, and the samples go last,
// once the device is gone.
void WaveOutStream::stop(std::optional<WaveOutStream>& stream) {
  if (!stream || stream->closed) return;
  stream->closed = true;
  if (stream->device) {
    stream->device->reset();
    stream->device->unprepare();
    stream->device->close();
    stream->device.reset();
  }
  stream->samples.clear();
  stream->samples.shrink_to_fit();
}

AudioOutput::AudioOutput(MusicBuffer music, WaveOutDeviceFactory factory)
    : pcm(std::move(music)), make_device(std::move(factory)) {}

void AudioOutput::start_playback() {
  std::vector<std::uint8_t> copy = pcm.bytes;
  std::unique_ptr<WaveOutDevice> device = make_device();
  if (int r = device->open(); r != 0) {
    report_failure(*device, "device could not be opened", r);
    return;
  }
  // The vector's heap block does not move when the vector is moved into the stream below,
  // so the device may keep pointing at it.
  if (int r = device->prepare(copy); r != 0) {
    report_failure(*device, "buffer could not be prepared", r);
    device->close();
    return;
  }
  // A failure undoes just the steps that succeeded: here prepare and open, above only open.
  if (int r = device->write(); r != 0) {
    report_failure(*device, "playback could not start", r);
    device->unprepare();
    device->close();
    return;
  }
  WaveOutStream::stop(stream);
  stream.emplace();
  stream->samples = std::move(copy);
  stream->device = std::move(device);
  std::printf("Audio   : %.1fs, %u BPM, %u Hz stereo\n",
              static_cast<double>(frame_count) / static_cast<double>(MUSIC_SAMPLE_RATE), MUSIC_BPM,
              MUSIC_SAMPLE_RATE);
  std::fflush(stdout);
}

void AudioOutput::stop() {
  if (stopped) return;
  stopped = true;
  WaveOutStream::stop(stream);
  stream.reset();
}

void drop_audio_output(AudioOutput& audio) {
  WaveOutStream::stop(audio.stream);
  audio.stream.reset();
  audio.pcm.bytes.clear();
  audio.pcm.bytes.shrink_to_fit();
}

}  // namespace kolvark
