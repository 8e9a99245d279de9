// The SSE2 set's vector layer: baseline x86-64, four lanes. Included only
// through simd/vec.h.
#pragma once

#if defined(__AVX__)
#error "the SSE2 set is compiled for baseline x86-64"
#endif

#include <emmintrin.h>
#include <sleef.h>

#include <cstddef>
#include <cstdint>


namespace Orovox::OROVOX_NAMESPACE::simd {

inline constexpr int kLanes = 4;
using VF = __m128;
using VI = __m128i;
inline constexpr int kBytes = sizeof(VF);
// Independent accumulators a long sum keeps in flight: enough to cover the
// add latency on two ports with the broadcast and the products still in
// registers (sixteen of them).
inline constexpr int kAccumulators = 8;

// --- Float lanes ---------------------------------------------------------------------
inline VF Zero() { return _mm_setzero_ps(); }
inline VF Set(float x) { return _mm_set1_ps(x); }
inline VF Load(const float* p) { return _mm_loadu_ps(p); }
inline void Store(float* p, VF v) { _mm_storeu_ps(p, v); }
inline VF Add(VF a, VF b) { return _mm_add_ps(a, b); }
inline VF Sub(VF a, VF b) { return _mm_sub_ps(a, b); }
inline VF Mul(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VF Div(VF a, VF b) { return _mm_div_ps(a, b); }
inline VF Sqrt(VF a) { return _mm_sqrt_ps(a); }
inline VF And(VF a, VF b) { return _mm_and_ps(a, b); }
inline VF AndNot(VF a, VF b) { return _mm_andnot_ps(a, b); }  // ~a & b
inline VF Or(VF a, VF b) { return _mm_or_ps(a, b); }
// Comparisons give all-ones lanes where true; any comparison with NaN is false.
inline VF Lt(VF a, VF b) { return _mm_cmplt_ps(a, b); }
inline VF Le(VF a, VF b) { return _mm_cmple_ps(a, b); }
inline VF Gt(VF a, VF b) { return _mm_cmpgt_ps(a, b); }
// No blend instruction: (mask & a) | (~mask & b).
inline VF Select(VF mask, VF ifTrue, VF ifFalse) { return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse)); }
// Lane i holds base + i, exactly (small integers are exact in float).
inline VF Iota(int32_t base) { return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(base), _mm_setr_epi32(0, 1, 2, 3))); }

// trunc of each lane. Without SSE4.1's rounding, lanes below 2^23 in
// magnitude take the integer round trip; the others (and NaN) are already
// integral and pass unchanged, where the round trip would clip them.
inline VF Trunc(VF x) {
  const VF small = Lt(AndNot(Set(-0.0f), x), Set(8388608.0f));
  return Select(small, _mm_cvtepi32_ps(_mm_cvttps_epi32(x)), x);
}

// Lane i from p[i * stride]; loads move bits without touching them.
inline VF LoadStrided(const float* p, ptrdiff_t stride) { return _mm_setr_ps(p[0], p[stride], p[2 * stride], p[3 * stride]); }

// The even elements of p[0 .. 2 kLanes) to even, the odd ones to odd.
inline void Deinterleave(const float* p, float* even, float* odd) {
  const VF a = _mm_loadu_ps(p);
  const VF b = _mm_loadu_ps(p + 4);
  _mm_storeu_ps(even, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  _mm_storeu_ps(odd, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline VF Sin(VF x) { return Sleef_cinz_sinf4_u35sse2(x); }
inline VF Cos(VF x) { return Sleef_cinz_cosf4_u35sse2(x); }
inline VF Log(VF x) { return Sleef_cinz_logf4_u35sse2(x); }
inline VF Exp(VF x) { return Sleef_cinz_expf4_u10sse2(x); }
inline VF Log10(VF x) { return Sleef_cinz_log10f4_u10sse2(x); }
inline VF Pow(VF x, VF y) { return Sleef_cinz_powf4_u10sse2(x, y); }

inline float Sin(float x) { return Sleef_cinz_sinf1_u35purec(x); }
inline float Cos(float x) { return Sleef_cinz_cosf1_u35purec(x); }
inline float Log(float x) { return Sleef_cinz_logf1_u35purec(x); }
inline float Exp(float x) { return Sleef_cinz_expf1_u10purec(x); }
inline float Log10(float x) { return Sleef_cinz_log10f1_u10purec(x); }
inline float Pow(float x, float y) { return Sleef_cinz_powf1_u10purec(x, y); }

// --- Conversions ---------------------------------------------------------------------
inline VF FromInt(VI v) { return _mm_cvtepi32_ps(v); }
// Truncating, and in the current rounding mode; NaN and out-of-range lanes give INT32_MIN.
inline VI TruncToInt(VF v) { return _mm_cvttps_epi32(v); }
inline VI RoundToInt(VF v) { return _mm_cvtps_epi32(v); }
// truncate(floor(x)): truncate, then step down where that went up. A lane
// that converted to INT32_MIN stays there (its only in-range source is
// -2^31 itself, which needs no step).
inline VI FloorToInt(VF x) {
  const VI t = _mm_cvttps_epi32(x);
  const VI up = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x));
  const VI invalid = _mm_cmpeq_epi32(t, _mm_set1_epi32(INT32_MIN));
  return _mm_add_epi32(t, _mm_andnot_si128(invalid, up));  // up lanes are -1
}

// --- Integer lanes -------------------------------------------------------------------
inline VI LoadBits(const void* p) { return _mm_loadu_si128(static_cast<const VI*>(p)); }
inline void StoreBits(void* p, VI v) { _mm_storeu_si128(static_cast<VI*>(p), v); }
inline VI AndBits(VI a, VI b) { return _mm_and_si128(a, b); }
inline VI OrBits(VI a, VI b) { return _mm_or_si128(a, b); }
inline VI SetI32(uint32_t x) { return _mm_set1_epi32(static_cast<int32_t>(x)); }
inline VI AddI32(VI a, VI b) { return _mm_add_epi32(a, b); }
template <int kBits>
inline VI ShiftLeftI32(VI v) { return _mm_slli_epi32(v, kBits); }
inline VI MinI32(VI a, VI b) {
  const VI aAbove = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(aAbove, b), _mm_andnot_si128(aAbove, a));
}
inline VI SetI16(uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
inline VI AddI16(VI a, VI b) { return _mm_add_epi16(a, b); }
// kLanes unsigned 16-bit elements from p, zero-extended to 32-bit lanes.
inline VI LoadWidenU16(const void* p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(static_cast<const VI*>(p)), _mm_setzero_si128());
}

}  // namespace Orovox::OROVOX_NAMESPACE::simd
