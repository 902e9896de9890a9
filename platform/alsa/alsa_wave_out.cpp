// ALSA playback for Linux. ALSA's blocking write is fed by a writer thread of our own, so the
// main thread never waits for the device.

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <string>
#include <system_error>
#include <thread>

#include "platform/wave_out.hpp"

namespace kolvark {
namespace {

// ALSA prints its own diagnostics on standard error unless a handler takes them; the run
// reports device failures itself, once.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

constexpr snd_pcm_uframes_t WRITE_FRAMES = 4800;

class AlsaWaveOut final : public WaveOutDevice {
 public:
  explicit AlsaWaveOut(std::string name) : name_(std::move(name)) {}
  ~AlsaWaveOut() override {
    reset();
    close();
  }

  std::string_view facility() const override { return "ALSA"; }

  int open() override {
    snd_lib_error_set_handler(silent_alsa_errors);
    // A blocking open waits for as long as another program holds the device; a busy device
    // is reported like any other failure instead. Writes block again once it is open.
    int r = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (r < 0) {
      pcm_ = nullptr;
      return -r;
    }
    r = snd_pcm_nonblock(pcm_, 0);
    if (r < 0) {
      close();
      return -r;
    }
    r = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, WAVE_OUT_CHANNELS,
                           WAVE_OUT_SAMPLE_RATE, 1, 200000);
    if (r < 0) {
      close();
      return -r;
    }
    return 0;
  }

  int prepare(std::span<const std::uint8_t> samples) override {
    samples_ = samples;
    int r = snd_pcm_prepare(pcm_);
    return r < 0 ? -r : 0;
  }

  int write() override {
    stop_requested_.store(false);
    try {
      writer_ = std::thread([this] { write_all(); });
    } catch (const std::system_error& e) {
      return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
  }

  void reset() override {
    stop_requested_.store(true);
    if (writer_.joinable()) writer_.join();
    if (pcm_ != nullptr) snd_pcm_drop(pcm_);
  }

  void unprepare() override { samples_ = {}; }

  void close() override {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  void write_all() {
    const std::uint8_t* data = samples_.data();
    snd_pcm_uframes_t remaining = samples_.size() / WAVE_OUT_BYTES_PER_FRAME;
    while (remaining > 0 && !stop_requested_.load()) {
      snd_pcm_uframes_t count = remaining < WRITE_FRAMES ? remaining : WRITE_FRAMES;
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, count);
      if (written < 0) {
        // An underrun or a suspend is recovered; anything else ends the playback silently.
        if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return;
        continue;
      }
      data += static_cast<std::size_t>(written) * WAVE_OUT_BYTES_PER_FRAME;
      remaining -= static_cast<snd_pcm_uframes_t>(written);
    }
  }

  std::string name_;
  snd_pcm_t* pcm_ = nullptr;
  std::span<const std::uint8_t> samples_;
  std::thread writer_;
  std::atomic<bool> stop_requested_{false};
};

}  // namespace

std::unique_ptr<WaveOutDevice> make_alsa_wave_out_device(const std::string& name) {
  return std::make_unique<AlsaWaveOut>(name);
}

std::unique_ptr<WaveOutDevice> make_system_wave_out_device() { return make_alsa_wave_out_device("default"); }

}  // namespace kolvark
