// WinMM wave-out playback for Windows: the whole buffer is written once with no callback.

#include "platform/win32/win32_system.hpp"

#include <mmsystem.h>

#include "platform/wave_out.hpp"

namespace kolvark {
namespace {

// Plays one buffer through WinMM and keeps the device handle, the buffer header and a prepared
// flag between calls. The order is open, prepare, write, then reset, unprepare and close. The
// destructor runs the last three itself, which is harmless after an explicit shutdown because each
// checks the handle first.
class WinmmWaveOut final : public WaveOutDevice {
 public:
  ~WinmmWaveOut() override {
    reset();
    unprepare();
    close();
  }

  std::string_view facility() const override { return "WinMM"; }

  int open() override {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(WAVE_OUT_CHANNELS);
    format.nSamplesPerSec = WAVE_OUT_SAMPLE_RATE;
    // 48000 frames of 4 bytes make 192000 bytes per second. For PCM this must agree with the rate
    // and the block alignment.
    format.nAvgBytesPerSec = WAVE_OUT_SAMPLE_RATE * WAVE_OUT_BYTES_PER_FRAME;
    format.nBlockAlign = static_cast<WORD>(WAVE_OUT_BYTES_PER_FRAME);
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    MMRESULT r = waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    // A null handle is what turns the later reset, unprepare and close into no-ops.
    if (r != MMSYSERR_NOERROR) device_ = nullptr;
    return static_cast<int>(r);
  }

  int prepare(std::span<const std::uint8_t> samples) override {
    header_ = WAVEHDR{};
    // The header field is not const, though playback only reads the samples. No copy is made, so
    // WinMM reads the caller's memory.
    header_.lpData = reinterpret_cast<LPSTR>(const_cast<std::uint8_t*>(samples.data()));
    header_.dwBufferLength = static_cast<DWORD>(samples.size());
    MMRESULT r = waveOutPrepareHeader(device_, &header_, sizeof(WAVEHDR));
    prepared_ = r == MMSYSERR_NOERROR;
    return static_cast<int>(r);
  }

  int write() override { return static_cast<int>(waveOutWrite(device_, &header_, sizeof(WAVEHDR))); }

  // Also hands a playing buffer back to the program, without which unpreparing it would fail as
  // still playing.
  void reset() override {
    if (device_ != nullptr) waveOutReset(device_);
  }

  void unprepare() override {
    if (device_ != nullptr && prepared_) waveOutUnprepareHeader(device_, &header_, sizeof(WAVEHDR));
    prepared_ = false;
  }

  void close() override {
    if (device_ != nullptr) waveOutClose(device_);
    device_ = nullptr;
  }

 private:
  HWAVEOUT device_ = nullptr;
  WAVEHDR header_{};
  bool prepared_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> make_system_wave_out_device() { return std::make_unique<WinmmWaveOut>(); }

}  // namespace kolvark
