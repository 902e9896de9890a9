// The whole piece synthesized on the GPU (Xvfb + llvmpipe in CI), checked against its file
// format, its silent tail, its determinism and an independent CPU evaluation of every track and
// of the mastering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audio/music_wav.hpp"
#include "audio/synth_gpu.hpp"
#include "platform/platform.hpp"
#include "support/gl_context_fixture.hpp"
#include "synth_reference.hpp"

namespace kolvark {
namespace {

// Frame 4,704,000, the first at which the finishing formula returns plain zero instead of music
// plus noise.
constexpr std::size_t SILENT_FROM_FRAME = 98 * 48000;

using MusicSynthGl = test::GlContextTest;

// The index counts samples, not frames: frame k has its left sample at 2k and its right one at 2k
// + 1. The low byte comes first, so the bytes 01 80 combine to 0x8001 and the cast turns that into
// -32767.
std::int16_t sample_at(const MusicBuffer& music, std::size_t index) {
  return static_cast<std::int16_t>(music.bytes[2 * index] | (music.bytes[2 * index + 1] << 8));
}

TEST_F(MusicSynthGl, WholePieceIsDeterministicEndsSilentAndWritesItsWavFile) {
  // One capture spans both runs, which is why the expected text holds the same line twice.
  testing::internal::CaptureStdout();
  MusicBuffer first = synthesize_music();
  MusicBuffer second = synthesize_music();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "Music   : 102.0s, 120 BPM, 48000 Hz stereo\n"
            "Music   : 102.0s, 120 BPM, 48000 Hz stereo\n");

  // A wrong size must stop the test here, because the sample loop and the file comparison below
  // index on the strength of it.
  ASSERT_EQ(first.bytes.size(), 19584000u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two vectors of 19 million bytes.
  EXPECT_TRUE(first.bytes == second.bytes) << "two syntheses differ";

  std::size_t samples = first.bytes.size() / 2;
  std::size_t loud = 0;
  std::size_t minimum = 0;
  std::size_t nonzero_tail = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t s = sample_at(first, i);
    // The PCM conversion clamps to -32767 at the low end, so -32768 can only come from a sample
    // that bypassed it.
    if (s == -32768) ++minimum;
    // Halving the sample index gives the frame, so both channels of a frame are judged by the same
    // limit.
    if (i / 2 >= SILENT_FROM_FRAME && s != 0) ++nonzero_tail;
    if (std::abs(s) > 8000) ++loud;
  }
  EXPECT_EQ(minimum, 0u) << "samples at -32768";
  EXPECT_EQ(nonzero_tail, 0u) << "samples after 98 s";
  // There are 9,792,000 samples, so more than 97,920 of them must exceed 8000 in magnitude.
  EXPECT_GT(loud, samples / 100) << "the piece is nearly silent";

  auto path = (std::filesystem::temp_directory_path() / "kolvark_music_gl_test.wav").string();
  testing::internal::CaptureStdout();
  ASSERT_EQ(write_music_wav(path, first), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Music   : wrote " + path + "\n");
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  // The size is 44 header bytes plus the samples. It is asserted first because both comparisons
  // below read from bytes without a bound of their own.
  ASSERT_EQ(bytes.size(), 19584044u);
  auto header = music_wav_header(19584000);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(first.bytes.begin(), first.bytes.end(), bytes.begin() + 44));
}

// One unit is one step of the fixed-point mix (about one 16-bit LSB).
constexpr std::int64_t CLOSE_UNITS = 6;

// The result of comparing one track. The worst index counts interleaved samples, so half of it is
// the frame and its remainder by two is the channel.
struct TrackComparison {
  std::int64_t worst_difference = 0;
  std::size_t worst_index = 0;
  int notes = 0;
  int silenced_notes = 0;
  std::size_t outliers = 0;
  std::size_t sounding = 0;
};

// Renders the track's notes on the CPU into one buffer and compares it with the GPU's sums twice:
// sample by sample for accuracy, then at the end of each note for early cut-offs.
TrackComparison compare_track(int track, const std::vector<std::int32_t>& gpu) {
  std::vector<std::int32_t> cpu(gpu.size(), 0);
  std::vector<reference::Note> notes = reference::song_notes(track);
  // Notes are added into the same buffer, so overlapping notes sum just as they do in the GPU's
  // accumulators.
  for (const reference::Note& n : notes) reference::render_note(n, cpu);
  TrackComparison c;
  c.notes = static_cast<int>(notes.size());
  for (std::size_t i = 0; i < gpu.size(); ++i) {
    // Widening to 64 bits before subtracting keeps the difference of two 32-bit sums from
    // overflowing.
    std::int64_t d = std::abs(std::int64_t{gpu[i]} - cpu[i]);
    if (cpu[i] != 0) ++c.sounding;
    if (d > CLOSE_UNITS) ++c.outliers;
    if (d > c.worst_difference) {
      c.worst_difference = d;
      c.worst_index = i;
    }
  }
  // A note cut short on the GPU leaves its last frames silent there.
  for (const reference::Note& n : notes) {
    int end = reference::end_frame(n);
    bool cpu_sounds = false;
    bool gpu_sounds = false;
    // The window is the note's last 2400 frames, or 50 ms; the max keeps it from reaching back
    // before the note's own start.
    for (int frame = std::max(reference::first_frame(n), end - 2400); frame < end; ++frame) {
      for (int ch = 0; ch < 2; ++ch) {
        std::size_t i = 2 * static_cast<std::size_t>(frame) + static_cast<std::size_t>(ch);
        cpu_sounds = cpu_sounds || cpu[i] != 0;
        gpu_sounds = gpu_sounds || gpu[i] != 0;
      }
    }
    // The CPU has to sound in the window too, so a note that has already decayed to zero units is
    // not counted as cut.
    if (cpu_sounds && !gpu_sounds) ++c.silenced_notes;
  }
  return c;
}

TEST_F(MusicSynthGl, EveryTrackMatchesTheCpuEvaluationForTheWholeLengthOfItsNotes) {
  // One set of buffers serves all the tracks, while the program is rebuilt for each because the
  // track number is compiled in.
  SynthBuffers buffers = create_synth_buffers();
  for (int track = 0; track < 16; ++track) {
    std::string number = std::to_string(track);
    // The pairs hold string views into number, so that string has to outlive the build call.
    std::vector<std::pair<std::string_view, std::string_view>> defines = {{"SYNTH_ONLY_TRACK", number}};
    // Track 6 is the one track that plays the string voice, and its program is built with an extra
    // define.
    if (track == 6) defines.emplace_back("BASS_KERNEL", "1");
    GLuint program = build_synth_program_with(defines);
    set_synth_uniforms(program);
    // Clearing comes before the notes so that the sums of the previous track do not carry over
    // into this one.
    run_synth_pass(program, SynthPass::clear);
    run_synth_pass(program, SynthPass::notes);
    std::vector<std::int32_t> gpu = read_synth_accumulators(buffers);
    GL_FUNCTIONS->glDeleteProgram(program);

    TrackComparison c = compare_track(track, gpu);
    SCOPED_TRACE("track " + number);
    EXPECT_EQ(c.notes > 0, track != 4) << "track 4 is silent, every other track plays";
    EXPECT_EQ(c.silenced_notes, 0);
    // The riser's second partial jumps where its phase wraps, so a phase that differs in the
    // last bits (the drivers' exp2 is not correctly rounded) may wrap one frame apart there.
    EXPECT_LE(c.outliers, c.sounding / 50000) << "samples more than " << CLOSE_UNITS << " units off";
    // Even the few permitted outliers are bounded. A voice value of 1.0 is 32768 units, so 128
    // units is about 0.004.
    EXPECT_LE(c.worst_difference, 128) << "at frame " << c.worst_index / 2 << " channel " << c.worst_index % 2;
  }
  delete_synth_buffers(buffers);
}

TEST(SongNotes, NoNoteOutlastsTheChunksOfTheNotePass) {
  for (const reference::Note& n : reference::song_notes()) {
    // The longest notes are the closing chord's keys: 11 beats of 0.5 s plus a 0.30 s tail make
    // 5.8 s, or about 278,400 frames.
    EXPECT_LE(reference::end_frame(n) - reference::first_frame(n), static_cast<int>(SYNTH_MAX_NOTE_FRAMES))
        << "track " << n.track << " bar " << n.bar << " step " << n.step;
  }
}

TEST_F(MusicSynthGl, MasteringPassesMatchTheCpuEvaluation) {
  SynthPrograms programs = build_synth_programs();
  SynthBuffers buffers = create_synth_buffers();
  run_synth_pass(programs.main, SynthPass::clear);
  run_synth_note_passes(programs);
  // The sums are read before mastering so that the CPU can start from exactly the same input;
  // differences between the voices then cannot show up in this test.
  std::vector<std::int32_t> accumulators = read_synth_accumulators(buffers);
  run_synth_pass(programs.main, SynthPass::master);
  // The finish pass is read back through the same call, so the mastered values must be copied out
  // before it runs.
  std::vector<float> mastered = read_synth_output(buffers);
  run_synth_pass(programs.main, SynthPass::finish);
  std::vector<float> finished = read_synth_output(buffers);
  delete_synth_buffers(buffers);
  delete_synth_programs(programs);

  // Frames where something changes: the first frames with missing filter history, the fade-in,
  // the first echo and reflection taps, bar lines with equalizer crossfades, the fade-out and
  // the silent tail; plus a spread over the whole piece.
  std::vector<int> frames;
  for (int f = 0; f < 600; f += 7) frames.push_back(f);
  // The first reflection gets input at frame 1489 and the last one at 11177; the three echoes
  // begin at 18000, 36000 and 54000.
  for (int f : {1489, 1490, 11177, 11220, 18000, 18001, 36000, 54000}) frames.push_back(f);
  // The equalizer profile changes at bars 6, 10, 13, 21, 29 and 46, and no note starts from bar 47
  // on. A bar is 96000 frames, and the offsets of 24000 are the outer edges of the half-second
  // crossfades.
  for (int bar : {6, 10, 13, 21, 29, 46, 47}) {
    for (int offset : {-24000, -100, 0, 100, 24000}) frames.push_back(bar * 96000 + offset);
  }
  for (int f = 97 * 48000; f < 99 * 48000; f += 4801) frames.push_back(f);
  for (int f = 1234; f < reference::FRAME_COUNT; f += 9973) frames.push_back(f);

  auto kernels = reference::filter_kernels();
  float worst = 0.0f;
  int worst_frame = 0;
  for (int f : frames) {
    // One reference frame costs six convolutions of 511 taps, which is why this loop visits chosen
    // frames while the cheap finishing loop below visits them all.
    reference::Stereo want = reference::master_frame(accumulators, kernels, f);
    auto i = 2 * static_cast<std::size_t>(f);
    float d = std::max(std::fabs(mastered[i] - want.left), std::fabs(mastered[i + 1] - want.right));
    if (d > worst) {
      worst = d;
      worst_frame = f;
    }
  }
  // The output is later scaled by 8 x 0.45 x 32767: 2e-6 is well below one 16-bit step.
  EXPECT_LE(worst, 2e-6f) << "worst frame " << worst_frame;

  float worst_finish = 0.0f;
  int worst_finish_frame = 0;
  for (int f = 0; f < reference::FRAME_COUNT; ++f) {
    auto i = 2 * static_cast<std::size_t>(f);
    // The reference gets the GPU's mastered values rather than its own, so this loop measures the
    // finish pass alone.
    reference::Stereo want = reference::finish_frame({mastered[i], mastered[i + 1]}, f);
    float d = std::max(std::fabs(finished[i] - want.left), std::fabs(finished[i + 1] - want.right));
    if (d > worst_finish) {
      worst_finish = d;
      worst_finish_frame = f;
    }
  }
  EXPECT_LE(worst_finish, 2e-6f) << "worst frame " << worst_finish_frame;
}

}  // namespace
}  // namespace kolvark
