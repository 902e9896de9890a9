// Two implementations of the correctly rounded fused multiply-add with the
// same results, for code that inlines it into hot kernels.
//
// SoftwareFma computes with error-free transformations and integer
// arithmetic and runs anywhere. HardwareFma is the processor's fused
// multiply-add instruction (IEEE 754 fusedMultiplyAdd, hence the same bits);
// it must only be inlined into functions compiled with KOLVARK_FMA_TARGET and
// called after hardware_fma_in_use() said yes.
#pragma once

#include "physics/processor_feature.hpp"

namespace kolvark {

double software_fma(double a, double b, double c);
float software_fmaf(float a, float b, float c);

struct SoftwareFma {
  static double fma(double a, double b, double c) { return software_fma(a, b, c); }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KOLVARK_FMA_DISPATCH 1
#define KOLVARK_FMA_TARGET __attribute__((target("fma")))
#define KOLVARK_ALWAYS_INLINE __attribute__((always_inline)) inline

struct HardwareFma {
  KOLVARK_ALWAYS_INLINE static double fma(double a, double b, double c) { return __builtin_fma(a, b, c); }
};
#else
#define KOLVARK_FMA_DISPATCH 0
#define KOLVARK_ALWAYS_INLINE inline
#endif

// The processor's fused multiply-add instruction, where it has one.
extern ProcessorFeature HARDWARE_FMA;

// Whether the processor's instruction is used (detected on first use).
inline bool hardware_fma_in_use() { return HARDWARE_FMA.in_use(); }

// Tests switch the processor's instruction off to exercise the software path.
inline void set_hardware_fma_allowed(bool allowed) { HARDWARE_FMA.set_allowed(allowed); }

}  // namespace kolvark
