// Playback through a sound device: success, each device failure, teardown, and the system's
// own device on a machine that may have none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.hpp"

namespace kolvark {
namespace {

// Records the calls a stream makes and fails the one it is told to.
struct DeviceLog {
  std::vector<std::string> calls;
  // Kept for comparing addresses; the samples behind it are not read through this pointer.
  const std::uint8_t* prepared_data = nullptr;
  std::size_t prepared_size = 0;
};

// Holds a reference to the log, which therefore has to outlive the device. The log also stays
// readable after the stream has destroyed its device, and that is how teardown is checked.
class FakeDevice final : public WaveOutDevice {
 public:
  FakeDevice(DeviceLog& log, std::string failing, int error)
      : log_(log), failing_(std::move(failing)), error_(error) {}
  std::string_view facility() const override { return "WinMM"; }
  int open() override { return call("open"); }
  int prepare(std::span<const std::uint8_t> samples) override {
    log_.prepared_data = samples.data();
    log_.prepared_size = samples.size();
    return call("prepare");
  }
  int write() override { return call("write"); }
  void reset() override { call("reset"); }
  void unprepare() override { call("unprepare"); }
  void close() override { call("close"); }

 private:
  // Logs the call before deciding its result, so a failing call appears in the log too. The void
  // overrides discard the result, so an error can be injected into `open`, `prepare` and `write`
  // alone.
  int call(const std::string& name) {
    log_.calls.push_back(name);
    return name == failing_ ? error_ : 0;
  }
  DeviceLog& log_;
  std::string failing_;
  int error_;
};

// The log is captured by reference, the failure settings by value, so the factory can be called
// after this function has returned.
WaveOutDeviceFactory fake_factory(DeviceLog& log, std::string failing = "", int error = 0) {
  return [&log, failing, error] { return std::make_unique<FakeDevice>(log, failing, error); };
}

// Eight distinct bytes; the tests expect that same size to reach `prepare`.
MusicBuffer small_piece() { return MusicBuffer{{1, 2, 3, 4, 5, 6, 7, 8}}; }

struct Printed {
  std::string out;
  std::string err;
};

// Runs `f` with both output streams redirected and returns what it printed. Both captures are
// collected before returning, which also restores the real streams.
template <typename F>
Printed capture(F&& f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  Printed p;
  p.err = testing::internal::GetCapturedStderr();
  p.out = testing::internal::GetCapturedStdout();
  return p;
}

TEST(AudioOutput, PlaysACopyOfThePieceAndStopsItOnceAtTeardown) {
  DeviceLog log;
  AudioOutput audio(small_piece(), fake_factory(log));
  // 102 s at 48000 frames per second is 4896000. The count is the same for this eight-byte buffer,
  // so it does not come from the buffer's size.
  EXPECT_EQ(audio.frame_count, 4896000u);
  Printed p = capture([&] { audio.start_playback(); });
  EXPECT_EQ(p.out, "Audio   : 102.0s, 120 BPM, 48000 Hz stereo\n");
  EXPECT_EQ(p.err, "");
  ASSERT_TRUE(audio.stream.has_value());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "prepare", "write"}));
  // The device plays the stream's own copy, which stays where the device was told it is.
  EXPECT_EQ(log.prepared_data, audio.stream->samples.data());
  // A separate copy lets `audio.pcm` be emptied or moved without touching memory the device has
  // been given.
  EXPECT_NE(log.prepared_data, audio.pcm.bytes.data());
  EXPECT_EQ(log.prepared_size, 8u);

  audio.stop();
  // The second call must find nothing left to do; the exact call list below would show a repeated
  // `reset` or `close`.
  audio.stop();
  EXPECT_TRUE(audio.stopped);
  EXPECT_FALSE(audio.stream.has_value());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "prepare", "write", "reset", "unprepare", "close"}));
  drop_audio_output(audio);
  EXPECT_TRUE(audio.pcm.bytes.empty());
  // Dropping after a stop adds no device calls to the six already made.
  EXPECT_EQ(log.calls.size(), 6u);
}

TEST(AudioOutput, DeviceFailuresArePrintedAndLeaveTheRunSilent) {
  struct Case {
    const char* failing;
    int error;
    const char* message;
    std::vector<std::string> calls;
  };
  // Each failure undoes just the steps that had succeeded: a device that never opened is not
  // closed, a buffer that was not prepared is not unprepared, and `reset` is missing because
  // playback never began.
  const Case cases[] = {
      {"open", 2, "WinMM audio device could not be opened (error 2).\n", {"open"}},
      {"prepare", 11, "WinMM audio buffer could not be prepared (error 11).\n", {"open", "prepare", "close"}},
      {"write",
       5,
       "WinMM audio playback could not start (error 5).\n",
       {"open", "prepare", "write", "unprepare", "close"}},
  };
  for (const Case& c : cases) {
    DeviceLog log;
    AudioOutput audio(small_piece(), fake_factory(log, c.failing, c.error));
    Printed p = capture([&] { audio.start_playback(); });
    EXPECT_EQ(p.err, c.message);
    EXPECT_EQ(p.out, "") << c.failing;
    EXPECT_FALSE(audio.stream.has_value()) << c.failing;
    EXPECT_EQ(log.calls, c.calls) << c.failing;
    // Teardown of a silent run touches no device.
    audio.stop();
    drop_audio_output(audio);
    EXPECT_EQ(log.calls, c.calls) << c.failing;
  }
}

TEST(AudioOutput, StartingAgainReleasesThePreviousStreamFirst) {
  DeviceLog first_log;
  DeviceLog second_log;
  int made = 0;
  AudioOutput audio(small_piece(), [&]() -> std::unique_ptr<WaveOutDevice> {
    // The counter gives the first device its own log and any later one the second log, so the
    // calls of the two streams stay apart.
    return std::make_unique<FakeDevice>(made++ == 0 ? first_log : second_log, "", 0);
  });
  capture([&] {
    audio.start_playback();
    audio.start_playback();
  });
  EXPECT_EQ(first_log.calls,
            (std::vector<std::string>{"open", "prepare", "write", "reset", "unprepare", "close"}));
  EXPECT_EQ(second_log.calls, (std::vector<std::string>{"open", "prepare", "write"}));
  // No `stop` comes before this, so it shows that dropping alone also closes a running stream.
  drop_audio_output(audio);
  EXPECT_EQ(second_log.calls.back(), "close");
}

TEST(AudioOutput, SystemDevicePlaysOrSaysWhyItCannotAndTheRunGoesOn) {
  // One second of silence: 48000 frames of 4 bytes, two 16-bit channels each. The line printed on
  // success still says 102.0s, as it does for the eight-byte piece.
  AudioOutput audio(MusicBuffer{std::vector<std::uint8_t>(48000 * 4)});
  Printed p = capture([&] { audio.start_playback(); });
  // Either outcome passes, as long as the output matches it: a stream with the start line, or no
  // stream and an explanation on standard error.
  if (audio.stream) {
    EXPECT_EQ(p.out, "Audio   : 102.0s, 120 BPM, 48000 Hz stereo\n");
    EXPECT_EQ(p.err, "");
  } else {
    EXPECT_EQ(p.out, "");
#if defined(_WIN32)
    EXPECT_EQ(p.err.rfind("WinMM audio ", 0), 0u) << p.err;
#else
    // `rfind` with position 0 can match only at the start, so this is a prefix test that leaves
    // the rest of the message open.
    EXPECT_EQ(p.err.rfind("ALSA audio ", 0), 0u) << p.err;
#endif
    // One line, ALSA's own diagnostics kept out.
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
  }
  capture([&] { audio.stop(); });
  EXPECT_FALSE(audio.stream.has_value());
  drop_audio_output(audio);
}

#if !defined(_WIN32)
// ALSA's null device takes samples without any hardware, so the whole ALSA path runs for
// real: parameters, the writer thread, and the stop that joins it.
TEST(AudioOutput, AlsaPlaybackRunsItsWriterThreadAndStops) {
  // Ten seconds of silence, 1920000 bytes, played through the real ALSA code instead of the fake
  // device.
  AudioOutput audio(MusicBuffer{std::vector<std::uint8_t>(10 * 48000 * 4)},
                    [] { return make_alsa_wave_out_device("null"); });
  Printed started = capture([&] { audio.start_playback(); });
  // Ends the test here if no stream was opened and shows the device's message, since the checks
  // below need a running stream.
  ASSERT_TRUE(audio.stream.has_value()) << started.err;
  EXPECT_EQ(started.err, "");
  Printed stopped = capture([&] { audio.stop(); });
  EXPECT_EQ(stopped.err, "");
  EXPECT_FALSE(audio.stream.has_value());
  drop_audio_output(audio);
}
#endif

}  // namespace
}  // namespace kolvark
