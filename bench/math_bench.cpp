// The system's maths functions against the platform's on typical arguments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "physics/det_math.hpp"
#include "physics/exact_fma.hpp"
#include "physics/exact_fma_dispatch.hpp"

namespace {

// Number of calls in one pass over the arguments. SetItemsProcessed below depends on it to turn
// passes into calls.
constexpr int COUNT = 4096;

// The generator is seeded afresh on each call, so equal arguments give an equal list and both
// halves of a pair are timed on the same numbers.
std::vector<float> uniform(float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(COUNT);
  for (float& x : v) x = d(rng);
  return v;
}

// Arguments are drawn before the timed loop, which keeps the generator's cost out of the result.
// One iteration is a whole pass: 8192 ns in the time column means 8192 / 4096 = 2 ns per call.
template <typename F>
void run_unary(benchmark::State& state, F f, float lo, float hi) {
  const std::vector<float> xs = uniform(lo, hi, 1);
  for (auto _ : state) {
    // Without DoNotOptimize the compiler could drop calls whose results go unused.
    for (float x : xs) benchmark::DoNotOptimize(f(x));
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}

// The two lists need different seeds. With a shared one y would equal x in every pair, and atan2
// would see just the diagonal instead of directions all round the circle.
template <typename F>
void run_binary(benchmark::State& state, F f) {
  const std::vector<float> ys = uniform(-10.0f, 10.0f, 2);
  const std::vector<float> xs = uniform(-10.0f, 10.0f, 3);
  for (auto _ : state) {
    for (int i = 0; i < COUNT; ++i)
      benchmark::DoNotOptimize(f(ys[static_cast<std::size_t>(i)], xs[static_cast<std::size_t>(i)]));
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}

// Both halves get the same range. The last line has no semicolon because each use supplies it.
#define UNARY_PAIR(name, mine, platform, lo, hi)                                         \
  void BM_##name##_kolvark(benchmark::State& s) { run_unary(s, kolvark::mine, lo, hi); } \
  void BM_##name##_platform(benchmark::State& s) {                                       \
    run_unary(                                                                           \
        s, [](float x) { return platform(x); }, lo, hi);                                 \
  }                                                                                      \
  BENCHMARK(BM_##name##_kolvark);                                                        \
  BENCHMARK(BM_##name##_platform)

UNARY_PAIR(sin, sin_f32, ::sinf, -10.0f, 10.0f);
UNARY_PAIR(cos, cos_f32, ::cosf, -10.0f, 10.0f);
// The range starts above zero, where the logarithm is finite.
UNARY_PAIR(log2, log2_f32, ::log2f, 0.001f, 1000.0f);
UNARY_PAIR(acos, acos_f32, ::acosf, -1.0f, 1.0f);
UNARY_PAIR(asin, asin_f32, ::asinf, -1.0f, 1.0f);
UNARY_PAIR(atan, atan_f32, ::atanf, -20.0f, 20.0f);
// Stays inside the poles at +-pi/2, about 1.5708.
UNARY_PAIR(tan, tan_f32, ::tanf, -1.5f, 1.5f);

// The same without the processor's fma instruction: what machines without
// one pay for the software fused multiply-add.
template <typename F>
void run_unary_software_fma(benchmark::State& state, F f, float lo, float hi) {
  // The switch outlasts this call, so it is turned on again afterwards; benchmarks that run later
  // would otherwise be timed without the instruction.
  kolvark::set_hardware_fma_allowed(false);
  run_unary(state, f, lo, hi);
  kolvark::set_hardware_fma_allowed(true);
}
// The range matches the sin pair above, so the two results can be compared directly.
void BM_sin_kolvark_software_fma(benchmark::State& s) {
  run_unary_software_fma(s, kolvark::sin_f32, -10.0f, 10.0f);
}
void BM_cos_kolvark_software_fma(benchmark::State& s) {
  run_unary_software_fma(s, kolvark::cos_f32, -10.0f, 10.0f);
}
void BM_log2_kolvark_software_fma(benchmark::State& s) {
  run_unary_software_fma(s, kolvark::log2_f32, 0.001f, 1000.0f);
}
BENCHMARK(BM_sin_kolvark_software_fma);
BENCHMARK(BM_cos_kolvark_software_fma);
BENCHMARK(BM_log2_kolvark_software_fma);

void BM_atan2_kolvark(benchmark::State& s) { run_binary(s, kolvark::atan2_f32); }
void BM_atan2_platform(benchmark::State& s) {
  run_binary(s, [](float y, float x) { return ::atan2f(y, x); });
}
BENCHMARK(BM_atan2_kolvark);
BENCHMARK(BM_atan2_platform);

// The fixed third operand lets a three-argument function run through run_binary.
void BM_fma_kolvark(benchmark::State& s) {
  run_binary(s, [](float a, float b) {
    return kolvark::exact_fma(static_cast<double>(a), static_cast<double>(b), 0.5);
  });
}
void BM_fma_platform(benchmark::State& s) {
  run_binary(s, [](float a, float b) { return std::fma(static_cast<double>(a), static_cast<double>(b), 0.5); });
}
BENCHMARK(BM_fma_kolvark);
BENCHMARK(BM_fma_platform);

void BM_fmaf_kolvark(benchmark::State& s) {
  run_binary(s, [](float a, float b) { return kolvark::exact_fmaf(a, b, 0.5f); });
}
void BM_fmaf_platform(benchmark::State& s) {
  run_binary(s, [](float a, float b) { return std::fmaf(a, b, 0.5f); });
}
BENCHMARK(BM_fmaf_kolvark);
BENCHMARK(BM_fmaf_platform);

}  // namespace
