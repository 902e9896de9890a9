// The music synthesizer's GPU program, buffers and passes, and synthesize_music which runs
// them and converts the result to PCM. Everything here needs the 4.3 core context current on
// the calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/music_buffer.hpp"
#include "platform/gl_functions.hpp"

namespace kolvark {

// Frames one pass-1 dispatch renders of every note (matches NOTE_CHUNK_FRAMES in the program).
inline constexpr std::uint32_t SYNTH_NOTE_CHUNK_FRAMES = 16384;
// No note is longer than this; pass 1 runs enough chunks to cover it.
inline constexpr std::uint32_t SYNTH_MAX_NOTE_FRAMES = 6 * MUSIC_SAMPLE_RATE;
// Frames one invocation of the per-frame passes handles (matches MASTER_FRAMES_PER_INVOCATION);
// fewer, fuller work groups cost software drivers less.
inline constexpr std::uint32_t SYNTH_FRAMES_PER_INVOCATION = 4;
inline constexpr std::uint32_t SYNTH_NOTE_SLOTS = MUSIC_BARS * 16 * 16;
inline constexpr std::uint32_t SYNTH_NOTE_STATE_FLOATS = 32;
inline constexpr std::uint32_t SYNTH_DELAY_LINE_FLOATS = 1024;

// The passes, numbered as the program's uPass.
enum class SynthPass : int { clear = 0, notes = 1, master = 2, finish = 3 };

// The synthesizer program; with bass, the variant that renders the bass track only.
GLuint build_synth_program(bool bass);
// The program with extra preprocessor definitions (name, value) after the version line.
GLuint build_synth_program_with(std::span<const std::pair<std::string_view, std::string_view>> defines);
// Makes the program current and sets the piece's sample rate, length, tempo and bar count.
void set_synth_uniforms(GLuint program);

// The two programs that render the whole piece, their uniforms set.
struct SynthPrograms {
  GLuint main = 0;  // every track but the bass, and the per-frame passes
  GLuint bass = 0;  // the bass track's notes
};
// Builds both programs and sets their uniforms.
SynthPrograms build_synth_programs();
// Deletes both programs and clears the names.
void delete_synth_programs(SynthPrograms& programs);

// The storage buffers of the passes, bound to their bindings 0 to 3.
struct SynthBuffers {
  GLuint output = 0;        // one vec2 per frame
  GLuint accumulators = 0;  // two fixed-point ints per frame
  GLuint note_state = 0;    // oscillator and filter state of every note slot between chunks
  GLuint delay_lines = 0;   // one string delay line per bass note slot
};
// Creates the buffers without data and binds them.
SynthBuffers create_synth_buffers();
// Deletes the buffers and clears the names.
void delete_synth_buffers(SynthBuffers& buffers);

// Runs one pass of the program over the whole piece (several dispatches; no single dispatch
// exceeds the work-group limit or renders more than one chunk of a note), then a storage
// barrier.
void run_synth_pass(GLuint program, SynthPass pass);
// Pass 1 for both programs: every chunk of the main program's notes and the bass notes.
void run_synth_note_passes(const SynthPrograms& programs);

// The mix accumulators (left, right per frame), after every pass run so far.
std::vector<std::int32_t> read_synth_accumulators(const SynthBuffers& buffers);
// The output frames (left, right per frame), after every pass run so far.
std::vector<float> read_synth_output(const SynthBuffers& buffers);

// Renders the whole piece on the GPU, converts it to PCM and prints its "Music   : " line.
MusicBuffer synthesize_music();

}  // namespace kolvark
