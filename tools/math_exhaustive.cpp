// Exhaustive check of the one-argument maths functions over all 2^32 floats.
//
//   math_exhaustive [--threads N] [--software-fma] [function...]
//
// Functions: atan asin acos tan (correctly rounded, checked against MPFR)
// and sin cos log2 (checked bit for bit against the platform's sinf, cosf
// and log2f, which on x86-64 Linux with FMA are the same algorithm).
//
// For the correctly rounded functions every result is first compared with
// the platform's double-precision function, whose error is below one unit in
// the last place of a double; only where that value lies within 2^-40
// (relative) of a float rounding boundary, or disagrees, MPFR decides. The
// inputs closest to a boundary are listed: they are the hard cases.
// --software-fma checks sin, cos and log2 with the software fused
// multiply-add instead of the processor's instruction.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "physics/det_math.hpp"
#include "physics/exact_fma_dispatch.hpp"

namespace {

using Reference = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct Function {
  const char* name;
  float (*mine)(float);
  double (*approx)(double);  // platform double function, for correctly rounded ones
  Reference exact;           // MPFR
  float (*platform)(float);  // platform float function, for the fixed algorithms
};

const Function FUNCTIONS[] = {
    {"atan", kolvark::atan_f32, [](double x) { return std::atan(x); }, mpfr_atan, nullptr},
    {"asin", kolvark::asin_f32, [](double x) { return std::asin(x); }, mpfr_asin, nullptr},
    {"acos", kolvark::acos_f32, [](double x) { return std::acos(x); }, mpfr_acos, nullptr},
    {"tan", kolvark::tan_f32, [](double x) { return std::tan(x); }, mpfr_tan, nullptr},
    {"sin", kolvark::sin_f32, nullptr, nullptr, [](float x) { return ::sinf(x); }},
    {"cos", kolvark::cos_f32, nullptr, nullptr, [](float x) { return ::cosf(x); }},
    {"log2", kolvark::log2_f32, nullptr, nullptr, [](float x) { return ::log2f(x); }},
};

bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The correctly rounded float of f(x) by MPFR, subnormals included.
float mpfr_reference(Reference f, float x) {
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t a, r;
  mpfr_init2(a, 24);
  mpfr_init2(r, 24);
  mpfr_set_flt(a, x, MPFR_RNDN);
  int t = f(r, a, MPFR_RNDN);
  t = mpfr_subnormalize(r, t, MPFR_RNDN);
  const float v = mpfr_get_flt(r, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(r);
  return v;
}

// Distance of v from the nearest float rounding boundary, relative to |v|.
double boundary_distance(double v) {
  const float r = static_cast<float>(v);
  if (std::isinf(r) || v == 0.0) return 1.0;
  const double rd = r;
  const double up = std::nextafter(r, INFINITY);
  const double down = std::nextafter(r, -INFINITY);
  const double d = std::min(std::fabs(v - (rd + up) * 0.5), std::fabs(v - (rd + down) * 0.5));
  return d / std::fabs(v);
}

struct Hard {
  double distance;
  float x;
};

struct Result {
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> decided_by_mpfr{0};
  std::mutex lock;
  std::vector<Hard> hardest;
  std::vector<float> first_mismatches;
};

constexpr std::uint64_t CHUNK = 1u << 20;

void check_chunk(const Function& f, std::uint64_t start, Result& out) {
  std::uint64_t mismatches = 0, by_mpfr = 0;
  std::vector<Hard> hard;
  std::vector<float> bad;
  for (std::uint64_t i = start; i < start + CHUNK; ++i) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(i));
    const float r = f.mine(x);
    bool ok;
    if (f.platform != nullptr) {
      ok = same(r, f.platform(x));
    } else {
      const double d = f.approx(static_cast<double>(x));
      const double distance = std::isfinite(d) ? boundary_distance(d) : 1.0;
      if (distance > 0x1p-40 && same(r, static_cast<float>(d))) {
        ok = true;
      } else {
        ++by_mpfr;
        ok = same(r, mpfr_reference(f.exact, x));
        if (std::isfinite(d)) hard.push_back({distance, x});
      }
    }
    if (!ok) {
      ++mismatches;
      if (bad.size() < 10) bad.push_back(x);
    }
  }
  out.mismatches += mismatches;
  out.decided_by_mpfr += by_mpfr;
  if (!hard.empty() || !bad.empty()) {
    std::lock_guard<std::mutex> g(out.lock);
    out.hardest.insert(out.hardest.end(), hard.begin(), hard.end());
    std::sort(out.hardest.begin(), out.hardest.end(), [](const Hard& a, const Hard& b) {
      return a.distance < b.distance || (a.distance == b.distance && a.x < b.x);
    });
    if (out.hardest.size() > 12) out.hardest.resize(12);
    for (float x : bad) {
      if (out.first_mismatches.size() < 10) out.first_mismatches.push_back(x);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<const Function*> selected;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--software-fma") == 0) {
      kolvark::set_hardware_fma_allowed(false);
      continue;
    }
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
      continue;
    }
    bool found = false;
    for (const Function& f : FUNCTIONS) {
      if (std::strcmp(argv[i], f.name) == 0) {
        selected.push_back(&f);
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "unknown function: %s\n", argv[i]);
      return 2;
    }
  }
  if (selected.empty()) {
    for (const Function& f : FUNCTIONS) selected.push_back(&f);
  }
  if (!mpfr_buildopt_tls_p() && threads > 1) {
    std::fprintf(stderr, "MPFR is not thread-safe here; running on one thread\n");
    threads = 1;
  }

  int failures = 0;
  for (const Function* f : selected) {
    Result result;
    std::atomic<std::uint64_t> next{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (;;) {
          const std::uint64_t start = next.fetch_add(CHUNK);
          if (start >= (1ull << 32)) break;
          check_chunk(*f, start, result);
        }
        mpfr_free_cache();
      });
    }
    for (std::thread& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%-5s: %llu mismatches in 2^32 floats (%llu decided by MPFR), %.1f s\n", f->name,
                static_cast<unsigned long long>(result.mismatches.load()),
                static_cast<unsigned long long>(result.decided_by_mpfr.load()), seconds);
    for (float x : result.first_mismatches) {
      std::printf("  mismatch at %a (0x%08x)\n", static_cast<double>(x), std::bit_cast<std::uint32_t>(x));
    }
    for (const Hard& h : result.hardest) {
      std::printf("  hard case %a (0x%08x): %.3g from a rounding boundary\n", static_cast<double>(h.x),
                  std::bit_cast<std::uint32_t>(h.x), h.distance);
    }
    std::fflush(stdout);
    if (result.mismatches.load() != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
