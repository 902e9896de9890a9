#include <bit>
#include <cstdint>

#include "physics/det_math.hpp"
#include "physics/exact_fma_dispatch.hpp"
#include "physics/numeric.hpp"

// Single-precision sine and cosine: the argument is reduced to |r| <= pi/4
// in double precision (a short multiply-add for |x| < 120, an integer
// reduction against bits of 2/pi above), then a short sine or cosine
// polynomial is evaluated in double. Every fused step is a correctly
// rounded fma (the processor's or the software one, same bits), so the
// results do not depend on the platform.

namespace kolvark {
namespace {

constexpr double HPI_INV = 0x1.45f306dc9c883p+23;  // 2^24 * 2/pi
constexpr double HPI = 0x1.921fb54442d18p+0;       // pi/2
constexpr double PI63 = 0x1.921fb54442d18p-62;     // pi/2 * 2^-62
constexpr double SIGN[4] = {1.0, -1.0, -1.0, 1.0};

constexpr double S1 = -0x1.555545995a603p-3;
constexpr double S2 = 0x1.1107605230bc4p-7;
constexpr double S3 = -0x1.994eb3774cf24p-13;

struct CosineSet {
  double c0, c1, c2, c3, c4;
};
constexpr CosineSet COSINE_POSITIVE{1.0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
                                    0x1.99343027bf8c3p-16};
constexpr CosineSet COSINE_NEGATIVE{-1.0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10,
                                    -0x1.99343027bf8c3p-16};

// Entry k is floor(2/pi * 2^(8(k+1))) mod 2^32: overlapping 32-bit windows
// of the binary expansion of 2/pi, one byte apart.
constexpr std::uint32_t INV_PIO2_WINDOWS[24] = {
    0x000000a2, 0x0000a2f9, 0x00a2f983, 0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
};

constexpr std::uint32_t TOP_2POW_M12 = 0x398;  // |x| < 2^-12
constexpr std::uint32_t TOP_0_75 = 0x3f4;      // |x| < 0.75
constexpr std::uint32_t TOP_120 = 0x42f;       // |x| < 120
constexpr std::uint32_t TOP_INF = 0x7f8;

inline std::uint32_t top_bits(std::uint32_t ix) { return (ix >> 20) & 0x7ff; }

// s is the signed reduced value, s2 the square of the unsigned one.
template <typename Fma>
KOLVARK_ALWAYS_INLINE float sine_polynomial(double s, double s2) {
  const double x3 = s2 * s;
  const double x5 = s2 * x3;
  return static_cast<float>(Fma::fma(x5, Fma::fma(s2, S3, S2), Fma::fma(x3, S1, s)));
}

template <typename Fma>
KOLVARK_ALWAYS_INLINE float cosine_polynomial(double s2, const CosineSet& c) {
  const double x4 = s2 * s2;
  const double x6 = s2 * x4;
  return static_cast<float>(Fma::fma(x6, Fma::fma(s2, c.c4, c.c3), Fma::fma(x4, c.c2, Fma::fma(s2, c.c1, c.c0))));
}

inline const CosineSet& cosine_set(std::int32_t quadrant) {
  return (quadrant & 2) == 0 ? COSINE_POSITIVE : COSINE_NEGATIVE;
}

// Nearest multiple n of pi/2 for |x| < 120; returns x - n*pi/2.
template <typename Fma>
KOLVARK_ALWAYS_INLINE double reduce_fast(double d, std::int32_t& n) {
  const std::int32_t k = saturating_to_i32(HPI_INV * d);
  n = wrapping_add(k, 0x800000) >> 24;
  return Fma::fma(static_cast<double>(n), -HPI, d);
}

// Reduction of a finite |x| >= 120 by 96 bits of 2/pi chosen by the
// exponent: the product's fraction, as a 2^-62 fixed-point value, gives the
// remainder; its top bits give the quadrant.
KOLVARK_ALWAYS_INLINE double reduce_large(std::uint32_t ix, std::int32_t& n) {
  const std::uint32_t* w = &INV_PIO2_WINDOWS[(ix >> 26) & 15];
  const std::uint32_t m = ((ix & 0x7fffff) | 0x800000) << ((ix >> 23) & 7);
  const std::uint64_t a0 = static_cast<std::uint32_t>(m * w[0]);
  const std::uint64_t a1 = static_cast<std::uint64_t>(m) * w[4];
  const std::uint64_t a2 = static_cast<std::uint64_t>(m) * w[8];
  std::uint64_t v = ((a2 >> 32) | (a0 << 32)) + a1;
  const std::uint64_t q = (v + (1ull << 61)) >> 62;
  v -= q << 62;
  n = static_cast<std::int32_t>(q);
  return static_cast<double>(static_cast<std::int64_t>(v)) * PI63;
}

inline float not_a_number(float x) { return (x - x) / (x - x); }

template <typename Fma>
KOLVARK_ALWAYS_INLINE float sin_impl(float x) {
  const double d = static_cast<double>(x);
  const std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t top = top_bits(ix);
  if (top < TOP_2POW_M12) return x;
  if (top < TOP_0_75) return sine_polynomial<Fma>(d, d * d);
  if (top < TOP_120) {
    std::int32_t n;
    const double r = reduce_fast<Fma>(d, n);
    if ((n & 1) != 0) return cosine_polynomial<Fma>(r * r, cosine_set(n));
    return sine_polynomial<Fma>(r * SIGN[n & 3], r * r);
  }
  if (top < TOP_INF) {
    std::int32_t n;
    const double r = reduce_large(ix & 0x7fffffff, n);
    const std::int32_t m = n + static_cast<std::int32_t>(ix >> 31);
    if ((n & 1) != 0) return cosine_polynomial<Fma>(r * r, cosine_set(m));
    return sine_polynomial<Fma>(r * SIGN[m & 3], r * r);
  }
  return not_a_number(x);
}

template <typename Fma>
KOLVARK_ALWAYS_INLINE float cos_impl(float x) {
  const double d = static_cast<double>(x);
  const std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t top = top_bits(ix);
  if (top < TOP_2POW_M12) return 1.0f;
  if (top < TOP_0_75) return cosine_polynomial<Fma>(d * d, COSINE_POSITIVE);
  if (top < TOP_120) {
    std::int32_t n;
    const double r = reduce_fast<Fma>(d, n);
    if ((n & 1) != 0) return sine_polynomial<Fma>(r * SIGN[n & 3], r * r);
    return cosine_polynomial<Fma>(r * r, cosine_set(n));
  }
  if (top < TOP_INF) {
    std::int32_t n;
    const double r = reduce_large(ix & 0x7fffffff, n);
    const std::int32_t m = n + static_cast<std::int32_t>(ix >> 31);
    if ((n & 1) != 0) return sine_polynomial<Fma>(r * SIGN[m & 3], r * r);
    return cosine_polynomial<Fma>(r * r, cosine_set(m));
  }
  return not_a_number(x);
}

#if KOLVARK_FMA_DISPATCH
KOLVARK_FMA_TARGET float sin_hardware(float x) { return sin_impl<HardwareFma>(x); }
KOLVARK_FMA_TARGET float cos_hardware(float x) { return cos_impl<HardwareFma>(x); }
#endif

}  // namespace

float sin_f32(float x) {
#if KOLVARK_FMA_DISPATCH
  if (hardware_fma_in_use()) return sin_hardware(x);
#endif
  return sin_impl<SoftwareFma>(x);
}

float cos_f32(float x) {
#if KOLVARK_FMA_DISPATCH
  if (hardware_fma_in_use()) return cos_hardware(x);
#endif
  return cos_impl<SoftwareFma>(x);
}

}  // namespace kolvark
