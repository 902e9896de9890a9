#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "physics/det_math.hpp"
#include "physics/exact_fma_dispatch.hpp"

namespace kolvark {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// Runs `check` with the processor's fma (where there is one) and with the
// software fma: both must give the algorithm's bits.
template <typename Check>
void with_each_fma(Check check) {
  for (bool hardware : {true, false}) {
    set_hardware_fma_allowed(hardware);
    SCOPED_TRACE(hardware_fma_in_use() ? "processor fma" : "software fma");
    check();
  }
  set_hardware_fma_allowed(true);
}

TEST(SinCosLog2, SpecialValues) {
  struct Case {
    float (*f)(float);
    const char* name;
    float x;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {sin_f32, "sin", 0.0f, 0.0f},
      {sin_f32, "sin", -0.0f, -0.0f},
      {sin_f32, "sin", 0x1.fffffep-13f, 0x1.fffffep-13f},  // below 2^-12: x itself
      {sin_f32, "sin", -0x1p-149f, -0x1p-149f},
      {sin_f32, "sin", INF, nan},
      {sin_f32, "sin", -INF, nan},
      {sin_f32, "sin", nan, nan},
      {cos_f32, "cos", 0.0f, 1.0f},
      {cos_f32, "cos", -0x1.fffffep-13f, 1.0f},
      {cos_f32, "cos", INF, nan},
      {cos_f32, "cos", nan, nan},
      {log2_f32, "log2", 1.0f, 0.0f},
      {log2_f32, "log2", 0.0f, -INF},
      {log2_f32, "log2", -0.0f, -INF},
      {log2_f32, "log2", -1.0f, nan},
      {log2_f32, "log2", -0x1p-149f, nan},
      {log2_f32, "log2", -INF, nan},
      {log2_f32, "log2", INF, INF},
      {log2_f32, "log2", nan, nan},
      {log2_f32, "log2", 0x1p-149f, -149.0f},  // subnormal: normalised by 2^23 first
      {log2_f32, "log2", 0x1p-130f, -130.0f},
      {log2_f32, "log2", 0x1p+127f, 127.0f},
      {log2_f32, "log2", 8.0f, 3.0f},
  };
  with_each_fma([&] {
    for (const Case& c : cases) {
      const float r = c.f(c.x);
      EXPECT_TRUE(same(r, c.expected)) << c.name << "(" << std::hexfloat << c.x << ") = " << r << ", expected "
                                       << c.expected;
    }
  });
  EXPECT_TRUE(std::isnan(sin_f32(-INF)) && std::isnan(cos_f32(-INF)));
}

TEST(SinCosLog2, PinnedBitsOnEveryPath) {
  // Values of the algorithm on each reduction path, the same on every
  // platform: the tiny path, the polynomial below 0.75, the short reduction
  // below 120 (all four quadrants), and the integer reduction above.
  struct Case {
    float x;
    std::uint32_t sin_bits, cos_bits;
  };
  const Case cases[] = {
      {0.5f, 0x3ef57744, 0x3f60a940},          {-0.74999994f, 0xbf2e7fe0, 0x3f3b4ff7},
      {0.75f, 0x3f2e7fe1, 0x3f3b4ff6},         {2.0f, 0x3f68c7b7, 0xbed51133},
      {-4.0f, 0x3f41bdcf, 0xbf275530},         {5.5f, 0xbf349e4a, 0x3f356b62},
      {119.99999f, 0x3f14a287, 0x3f506e74},    {120.0f, 0x3f14a2ef, 0x3f506e2a},
      {-1000.0f, 0xbf53ae61, 0x3f0ff813},      {1e20f, 0x3f281569, 0x3f411723},
      {3.4028235e38f, 0xbf0599b3, 0x3f5a5f96},
  };
  with_each_fma([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(bits(sin_f32(c.x)), c.sin_bits) << "sin(" << c.x << ")";
      EXPECT_EQ(bits(cos_f32(c.x)), c.cos_bits) << "cos(" << c.x << ")";
    }
  });
}

#if defined(__linux__) && defined(__x86_64__)
// On x86-64 with FMA, glibc's sinf, cosf and log2f are this very algorithm
// and give the same bits for every float; without FMA they differ, so the
// comparison only runs where it is meaningful.
bool reference_available() { return __builtin_cpu_supports("fma"); }

using Unary = float (*)(float);
struct Pair {
  const char* name;
  Unary mine;
  Unary reference;
};
const Pair PAIRS[] = {
    {"sin", sin_f32, [](float x) { return ::sinf(x); }},
    {"cos", cos_f32, [](float x) { return ::cosf(x); }},
    {"log2", log2_f32, [](float x) { return ::log2f(x); }},
};

int count_mismatches(const Pair& p, float x, int& shown) {
  const float r = p.mine(x);
  const float expected = p.reference(x);
  if (same(r, expected)) return 0;
  if (++shown <= 10) {
    ADD_FAILURE() << p.name << "(" << std::hexfloat << x << ") = " << r << ", expected " << expected;
  }
  return 1;
}

TEST(SinCosLog2, MatchReferenceAtPathBoundaries) {
  if (!reference_available()) GTEST_SKIP() << "no FMA: the platform functions are another algorithm";
  // 64 floats on each side of every switch of path, both signs, and the
  // neighbourhoods of multiples of pi/2 where the reduction cancels.
  std::vector<float> xs;
  const float anchors[] = {0x1p-12f,       0.75f,          120.0f,         0x1p-126f,
                           1.0f,           0x1.921fb6p+0f, 0x1.921fb6p+1f, 0x1.2d97c8p+2f,
                           0x1.921fb6p+2f, 0x1.5fdbbep+6f, 0x1p+24f,       0x1p+127f};
  for (float a : anchors) {
    for (int d = -64; d <= 64; ++d) {
      const float x = from_bits(bits(a) + static_cast<std::uint32_t>(d));
      xs.push_back(x);
      xs.push_back(-x);
    }
  }
  with_each_fma([&] {
    int mismatches = 0;
    int shown = 0;
    for (const Pair& p : PAIRS) {
      for (float x : xs) mismatches += count_mismatches(p, x, shown);
    }
    EXPECT_EQ(mismatches, 0);
  });
}

TEST(SinCosLog2, MatchReferenceOnRandomFloats) {
  if (!reference_available()) GTEST_SKIP() << "no FMA: the platform functions are another algorithm";
  with_each_fma([&] {
    std::mt19937 rng(12345);
    int mismatches = 0;
    int shown = 0;
    for (int i = 0; i < 3000000; ++i) {
      // Half over all bit patterns, half over |x| < 200 where most calls land.
      float x = from_bits(rng());
      if (i % 2 == 1) {
        x = std::ldexp(static_cast<float>(rng() % 0x1000000u), -16) * ((rng() & 1) ? 1.0f : -1.0f) / 1.25f;
      }
      for (const Pair& p : PAIRS) mismatches += count_mismatches(p, x, shown);
    }
    EXPECT_EQ(mismatches, 0);
  });
}
#endif

}  // namespace
}  // namespace kolvark
