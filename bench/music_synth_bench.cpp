// Wall time of the music synthesizer on the GPU, pass by pass and as a whole. Needs an X
// display (Xvfb with llvmpipe is what CI has):
//   DISPLAY=:42 LIBGL_ALWAYS_SOFTWARE=1 build/bench/music_synth_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

#include "audio/synth_gpu.hpp"
#include "platform/platform.hpp"
#include "render/gl_enums.hpp"

namespace kolvark {
namespace {

using namespace gl_enums;

struct SynthBench {
  Window window;
  SynthPrograms programs;
  SynthBuffers buffers;
  bool ready = false;
};

SynthBench& bench() {
  static SynthBench b = [] {
    SynthBench s;
    WindowResult result = Window::create(false);
    if (auto* message = std::get_if<std::string>(&result)) {
      std::fprintf(stderr, "no OpenGL context: %s\n", message->c_str());
      return s;
    }
    s.window = std::get<Window>(result);
    load_gl_functions();
    s.programs = build_synth_programs();
    s.buffers = create_synth_buffers();
    s.ready = true;
    // Software drivers compile a program on its first dispatch; keep that out of the timings.
    for (SynthPass pass : {SynthPass::clear, SynthPass::notes, SynthPass::master, SynthPass::finish}) {
      run_synth_pass(s.programs.main, pass);
    }
    run_synth_pass(s.programs.bass, SynthPass::notes);
    return s;
  }();
  return b;
}

// Waits until the GPU has finished everything queued so far.
void wait_for_gpu() {
  std::int32_t word = 0;
  GL_FUNCTIONS->glMemoryBarrier(GL_ALL_BARRIER_BITS);
  GL_FUNCTIONS->glBindBuffer(GL_SHADER_STORAGE_BUFFER, bench().buffers.output);
  GL_FUNCTIONS->glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, 4, &word);
}

void run_pass(int pass) {
  SynthBench& b = bench();
  switch (pass) {
    case 0: run_synth_pass(b.programs.main, SynthPass::clear); break;
    case 1: run_synth_pass(b.programs.main, SynthPass::notes); break;
    case 2: run_synth_pass(b.programs.bass, SynthPass::notes); break;
    case 3: run_synth_pass(b.programs.main, SynthPass::master); break;
    default: run_synth_pass(b.programs.main, SynthPass::finish); break;
  }
}

// Passes in order: 0 clear, 1 notes, 2 bass notes, 3 mastering, 4 limiter and dither. Each run
// starts from a fresh mix so that the mastering sees the whole piece.
void BM_SynthPass(benchmark::State& state) {
  if (!bench().ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  int pass = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int before = 0; before < pass; ++before) run_pass(before);
    wait_for_gpu();
    state.ResumeTiming();
    run_pass(pass);
    wait_for_gpu();
  }
}
BENCHMARK(BM_SynthPass)->DenseRange(0, 4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SynthesizeMusic(benchmark::State& state) {
  if (!bench().ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  for (auto _ : state) {
    MusicBuffer music = synthesize_music();
    benchmark::DoNotOptimize(music.bytes.data());
  }
}
BENCHMARK(BM_SynthesizeMusic)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kolvark
