/*
 * Renders the piece with compute shaders and reads it back as PCM. Two variants of one program
 * share four storage buffers at fixed bindings: the notes pass of both adds into the accumulators,
 * and the main program alone runs the passes over frames. The order is clear, notes, master,
 * finish, with a storage barrier after each pass so that the next one sees its writes. Programs
 * and buffers live only as long as one synthesis.
 */
#include "audio/synth_gpu.hpp"

#include <cstdio>
#include <string>

#include "audio/synth_source.hpp"
#include "render/gl_checks.hpp"
#include "render/gl_enums.hpp"
#include "render/shader_program.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

constexpr std::uint32_t LOCAL_SIZE = 64;
// Drivers need not accept more than 65535 work groups per dimension.
constexpr std::uint32_t MAX_GROUPS_PER_DISPATCH = 8192;
// Two 4-byte values, left and right, for each of 4,896,000 frames: 39,168,000 bytes.
constexpr GLsizeiptr FRAME_BUFFER_BYTES = GLsizeiptr{MUSIC_FRAME_COUNT} * 8;

// Work group numbers restart at zero in each dispatch, so the offset tells the program where this
// one begins, counted in invocations: first_group 8192 gives 8192 * 64 = 524288.
void dispatch_pass(GLuint program, SynthPass pass, GLint chunk, std::uint32_t first_group, std::uint32_t groups) {
  const auto& gl = GL_FUNCTIONS.get();
  gl.glUseProgram(program);
  gl.glUniform1i(require_uniform_location(program, "uPass"), static_cast<GLint>(pass));
  // A program variant that never reads the chunk or the offset may lose them to the compiler;
  // setting location -1 is a no-op.
  gl.glUniform1i(gl.glGetUniformLocation(program, "uChunk"), chunk);
  gl.glUniform1i(gl.glGetUniformLocation(program, "uInvocationOffset"),
                 static_cast<GLint>(first_group * LOCAL_SIZE));
  gl.glDispatchCompute(groups, 1, 1);
}

// The storage starts with undefined contents. The buffer stays attached to its indexed binding,
// where the passes find it without binding it again.
GLuint make_buffer(GLuint binding, GLsizeiptr bytes) {
  const auto& gl = GL_FUNCTIONS.get();
  GLuint buffer = 0;
  gl.glGenBuffers(1, &buffer);
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  gl.glBufferData(GL_SHADER_STORAGE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
  gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
  return buffer;
}

template <typename T>
std::vector<T> read_buffer(GLuint buffer, std::size_t count) {
  const auto& gl = GL_FUNCTIONS.get();
  // Compute writes reach a read-back only after both barriers.
  gl.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
  std::vector<T> data(count);
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  // The buffer must hold at least count elements of T; GL reports an error for a larger range,
  // which the check below picks up.
  gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(T)), data.data());
  check_gl_error("the music read-back");
  return data;
}

}  // namespace

GLuint build_synth_program(bool bass) {
  if (!bass) return build_compute_program({SYNTH_SHADER_FILES, SYNTH_SHADER_SOURCE});
  return build_compute_program({SYNTH_SHADER_FILES, insert_define(SYNTH_SHADER_SOURCE, "BASS_KERNEL", "1")});
}

// Each definition goes in directly after the version line, so a later one in the list ends up
// above the earlier ones.
GLuint build_synth_program_with(std::span<const std::pair<std::string_view, std::string_view>> defines) {
  std::string source = SYNTH_SHADER_SOURCE;
  for (const auto& [name, value] : defines) source = insert_define(source, name, value);
  return build_compute_program({SYNTH_SHADER_FILES, source});
}

// Uniform values belong to one program, so both variants need this call. The setters act on the
// current program, hence glUseProgram before them, and the program stays current afterwards.
void set_synth_uniforms(GLuint program) {
  const auto& gl = GL_FUNCTIONS.get();
  GLint rate = require_uniform_location(program, "uSampleRate");
  GLint frames = require_uniform_location(program, "uFrameCount");
  GLint bpm = require_uniform_location(program, "uBpm");
  GLint bars = require_uniform_location(program, "uBars");
  gl.glUseProgram(program);
  gl.glUniform1f(rate, static_cast<GLfloat>(MUSIC_SAMPLE_RATE));
  gl.glUniform1i(frames, static_cast<GLint>(MUSIC_FRAME_COUNT));
  gl.glUniform1f(bpm, static_cast<GLfloat>(MUSIC_BPM));
  gl.glUniform1i(bars, static_cast<GLint>(MUSIC_BARS));
}

SynthPrograms build_synth_programs() {
  SynthPrograms programs{build_synth_program(false), build_synth_program(true)};
  set_synth_uniforms(programs.main);
  set_synth_uniforms(programs.bass);
  return programs;
}

void delete_synth_programs(SynthPrograms& programs) {
  GL_FUNCTIONS->glDeleteProgram(programs.main);
  GL_FUNCTIONS->glDeleteProgram(programs.bass);
  programs = {};
}

SynthBuffers create_synth_buffers() {
  SynthBuffers b;
  b.output = make_buffer(0, FRAME_BUFFER_BYTES);
  b.accumulators = make_buffer(1, FRAME_BUFFER_BYTES);
  // 51 * 256 = 13056 slots of 32 four-byte floats, 1,671,168 bytes. Starting from GLsizeiptr keeps
  // the product out of 32-bit arithmetic.
  b.note_state = make_buffer(2, GLsizeiptr{SYNTH_NOTE_SLOTS} * SYNTH_NOTE_STATE_FLOATS * 4);
  // Sixteen lines per bar, so 816 lines of 1024 floats.
  b.delay_lines = make_buffer(3, GLsizeiptr{MUSIC_BARS} * 16 * SYNTH_DELAY_LINE_FLOATS * 4);
  return b;
}

void delete_synth_buffers(SynthBuffers& buffers) {
  const GLuint names[] = {buffers.output, buffers.accumulators, buffers.note_state, buffers.delay_lines};
  GL_FUNCTIONS->glDeleteBuffers(4, names);
  buffers = SynthBuffers{};
}

void run_synth_pass(GLuint program, SynthPass pass) {
  const auto& gl = GL_FUNCTIONS.get();
  if (pass == SynthPass::notes) {
    // One invocation per note slot, rounded up to whole groups: 13056 / 64 = 204.
    constexpr std::uint32_t groups = (SYNTH_NOTE_SLOTS + LOCAL_SIZE - 1) / LOCAL_SIZE;
    // Rounded up so that the longest note is covered: 288000 / 16384 is about 17.6, giving 18
    // chunks. The chunks must run in ascending order, since each one resumes stored state.
    constexpr std::uint32_t chunks =
        (SYNTH_MAX_NOTE_FRAMES + SYNTH_NOTE_CHUNK_FRAMES - 1) / SYNTH_NOTE_CHUNK_FRAMES;
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
      dispatch_pass(program, pass, static_cast<GLint>(chunk), 0, groups);
      // The next chunk continues from the state this one stored.
      gl.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }
    return;
  }
  constexpr std::uint32_t frames_per_group = LOCAL_SIZE * SYNTH_FRAMES_PER_INVOCATION;
  // A remainder would be cut off by the division below and leave the last frames unprocessed. With
  // 64 * 4 = 256 frames per group the piece divides into exactly 19125 groups.
  static_assert(MUSIC_FRAME_COUNT % frames_per_group == 0);
  constexpr std::uint32_t groups = MUSIC_FRAME_COUNT / frames_per_group;
  // The 19125 groups go out as 8192, 8192 and 2741. The ranges do not overlap, and one barrier
  // follows the last of them.
  for (std::uint32_t first = 0; first < groups; first += MAX_GROUPS_PER_DISPATCH) {
    std::uint32_t count = groups - first < MAX_GROUPS_PER_DISPATCH ? groups - first : MAX_GROUPS_PER_DISPATCH;
    dispatch_pass(program, pass, 0, first, count);
  }
  gl.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
}

void run_synth_note_passes(const SynthPrograms& programs) {
  // The two programs render disjoint note slots and add into the accumulators atomically, so
  // their order does not matter.
  run_synth_pass(programs.main, SynthPass::notes);
  run_synth_pass(programs.bass, SynthPass::notes);
}

std::vector<std::int32_t> read_synth_accumulators(const SynthBuffers& buffers) {
  return read_buffer<std::int32_t>(buffers.accumulators, std::size_t{MUSIC_FRAME_COUNT} * 2);
}

std::vector<float> read_synth_output(const SynthBuffers& buffers) {
  return read_buffer<float>(buffers.output, std::size_t{MUSIC_FRAME_COUNT} * 2);
}

// The clear pass has to come first because the buffers are created without data and the notes add
// to what is there. Read-back must precede the deletion of the buffers.
MusicBuffer synthesize_music() {
  SynthPrograms programs = build_synth_programs();
  SynthBuffers buffers = create_synth_buffers();

  run_synth_pass(programs.main, SynthPass::clear);
  run_synth_note_passes(programs);
  run_synth_pass(programs.main, SynthPass::master);
  run_synth_pass(programs.main, SynthPass::finish);

  std::vector<float> samples = read_synth_output(buffers);
  MusicBuffer music = music_buffer_from_floats(samples);
  samples = {};
  delete_synth_buffers(buffers);
  delete_synth_programs(programs);

  std::printf("Music   : %.1fs, %u BPM, %u Hz stereo\n",
              static_cast<double>(MUSIC_FRAME_COUNT) / static_cast<double>(MUSIC_SAMPLE_RATE), MUSIC_BPM,
              MUSIC_SAMPLE_RATE);
  std::fflush(stdout);
  return music;
}

}  // namespace kolvark
