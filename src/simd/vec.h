// The vector layer: one interface, one header per variant set behind it.
// Kernels, jobs and scoring write their vector paths against simd:: and
// never learn which set they are compiled for; the build picks the set
// (OROVOX_SET_AVX2) and this header picks its implementation.
//
//   VF  kLanes floats       VI  kLanes 32-bit integers (or 2 kLanes 16-bit ones)
//   kLanes: 4 (SSE2) or 8 (AVX2); kBytes: the bytes of one vector
//
// Every operation gives each lane exactly what the scalar operation gives
// that element: plain arithmetic is never fused (-ffp-contract=off), and the
// transcendental functions come from one SLEEF family per set (cinz, without
// FMA, for SSE2; finz, with FMA, for AVX2) whose vector lanes and scalar
// forms agree bit for bit, so a vector block and a scalar tail agree too.
#pragma once

#include "frame/variant.h"

#if OROVOX_SET_AVX2
#include "simd/avx2.h"
#else
#include "simd/sse2.h"
#endif

#include <emmintrin.h>

#include <cstdint>

namespace Orovox::OROVOX_NAMESPACE::simd {

inline VF Abs(VF a) { return AndNot(Set(-0.0f), a); }

// --- Scalars, the same in every set ------------------------------------------------------
// The processor's truncating float-to-int32 conversion: NaN and values out of
// range give INT32_MIN. A C++ cast is undefined for those inputs.
inline int32_t TruncToInt(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }

// Correctly rounded square root, without the errno path of sqrtf.
inline float Sqrt(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

// |x| as the sign bit cleared (also for NaN).
inline float Abs(float x) { return __builtin_fabsf(x); }

// The MXCSR control/status register, which rounds and flushes every lane of
// every set. It is per thread: these act on the calling thread only.
inline void SetControlStatus(int32_t bits) { _mm_setcsr(static_cast<unsigned int>(bits)); }
inline int32_t GetControlStatus() { return static_cast<int32_t>(_mm_getcsr()); }

}  // namespace Orovox::OROVOX_NAMESPACE::simd
