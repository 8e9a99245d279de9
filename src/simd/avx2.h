// The AVX2 set's vector layer: eight lanes, built with -mavx2 -mfma -mf16c.
// Included only through simd/vec.h.
#pragma once

#if !defined(__AVX2__) || !defined(__FMA__) || !defined(__F16C__)
#error "the AVX2 set is compiled with -mavx2 -mfma -mf16c"
#endif

#include <immintrin.h>
#include <sleef.h>

#include <cstddef>
#include <cstdint>

namespace Orovox::OROVOX_NAMESPACE::simd {

inline constexpr int kLanes = 8;
using VF = __m256;
using VI = __m256i;
inline constexpr int kBytes = sizeof(VF);
// Independent accumulators a long sum keeps in flight: enough to cover the
// add latency on two ports with the broadcast and the products still in
// registers (sixteen of them); twelve also halve the broadcasts per product.
inline constexpr int kAccumulators = 12;

// --- Float lanes ---------------------------------------------------------------------
inline VF Zero() { return _mm256_setzero_ps(); }
inline VF Set(float x) { return _mm256_set1_ps(x); }
inline VF Load(const float* p) { return _mm256_loadu_ps(p); }
inline void Store(float* p, VF v) { _mm256_storeu_ps(p, v); }
inline VF Add(VF a, VF b) { return _mm256_add_ps(a, b); }
inline VF Sub(VF a, VF b) { return _mm256_sub_ps(a, b); }
inline VF Mul(VF a, VF b) { return _mm256_mul_ps(a, b); }
inline VF Div(VF a, VF b) { return _mm256_div_ps(a, b); }
inline VF Sqrt(VF a) { return _mm256_sqrt_ps(a); }
inline VF And(VF a, VF b) { return _mm256_and_ps(a, b); }
inline VF AndNot(VF a, VF b) { return _mm256_andnot_ps(a, b); }  // ~a & b
inline VF Or(VF a, VF b) { return _mm256_or_ps(a, b); }
// Comparisons give all-ones lanes where true; any comparison with NaN is false.
inline VF Lt(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline VF Le(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
inline VF Gt(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline VF Select(VF mask, VF ifTrue, VF ifFalse) { return _mm256_blendv_ps(ifFalse, ifTrue, mask); }
// Lane i holds base + i, exactly (small integers are exact in float).
inline VF Iota(int32_t base) {
  return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(base), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// trunc of each lane; NaN and integral lanes pass unchanged.
inline VF Trunc(VF x) { return _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

// Lane i from p[i * stride]; loads move bits without touching them. Not the
// gather instruction: on the processors this set runs on, eight separate
// loads are faster.
inline VF LoadStrided(const float* p, ptrdiff_t stride) {
  const __m128 low = _mm_setr_ps(p[0], p[stride], p[2 * stride], p[3 * stride]);
  const __m128 high = _mm_setr_ps(p[4 * stride], p[5 * stride], p[6 * stride], p[7 * stride]);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// The even elements of p[0 .. 2 kLanes) to even, the odd ones to odd.
inline void Deinterleave(const float* p, float* even, float* odd) {
  const VF a = _mm256_loadu_ps(p);
  const VF b = _mm256_loadu_ps(p + 8);
  // The shuffle works within 128-bit halves; the permute puts the halves in order.
  const VF e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const VF o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  _mm256_storeu_ps(even, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0))));
  _mm256_storeu_ps(odd, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0))));
}

inline VF Sin(VF x) { return Sleef_finz_sinf8_u35avx2(x); }
inline VF Cos(VF x) { return Sleef_finz_cosf8_u35avx2(x); }
inline VF Log(VF x) { return Sleef_finz_logf8_u35avx2(x); }
inline VF Exp(VF x) { return Sleef_finz_expf8_u10avx2(x); }
inline VF Log10(VF x) { return Sleef_finz_log10f8_u10avx2(x); }
inline VF Pow(VF x, VF y) { return Sleef_finz_powf8_u10avx2(x, y); }

inline float Sin(float x) { return Sleef_finz_sinf1_u35purecfma(x); }
inline float Cos(float x) { return Sleef_finz_cosf1_u35purecfma(x); }
inline float Log(float x) { return Sleef_finz_logf1_u35purecfma(x); }
inline float Exp(float x) { return Sleef_finz_expf1_u10purecfma(x); }
inline float Log10(float x) { return Sleef_finz_log10f1_u10purecfma(x); }
inline float Pow(float x, float y) { return Sleef_finz_powf1_u10purecfma(x, y); }

// --- Conversions ---------------------------------------------------------------------
inline VF FromInt(VI v) { return _mm256_cvtepi32_ps(v); }
// Truncating, and in the current rounding mode; NaN and out-of-range lanes give INT32_MIN.
inline VI TruncToInt(VF v) { return _mm256_cvttps_epi32(v); }
inline VI RoundToInt(VF v) { return _mm256_cvtps_epi32(v); }
// truncate(floor(x)), with the conversion's INT32_MIN for NaN and out-of-range lanes.
inline VI FloorToInt(VF x) { return _mm256_cvttps_epi32(_mm256_floor_ps(x)); }

// --- Integer lanes -------------------------------------------------------------------
inline VI LoadBits(const void* p) { return _mm256_loadu_si256(static_cast<const VI*>(p)); }
inline void StoreBits(void* p, VI v) { _mm256_storeu_si256(static_cast<VI*>(p), v); }
inline VI AndBits(VI a, VI b) { return _mm256_and_si256(a, b); }
inline VI OrBits(VI a, VI b) { return _mm256_or_si256(a, b); }
inline VI SetI32(uint32_t x) { return _mm256_set1_epi32(static_cast<int32_t>(x)); }
inline VI AddI32(VI a, VI b) { return _mm256_add_epi32(a, b); }
template <int kBits>
inline VI ShiftLeftI32(VI v) { return _mm256_slli_epi32(v, kBits); }
inline VI MinI32(VI a, VI b) { return _mm256_min_epi32(a, b); }
inline VI SetI16(uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
inline VI AddI16(VI a, VI b) { return _mm256_add_epi16(a, b); }
// kLanes unsigned 16-bit elements from p, zero-extended to 32-bit lanes.
inline VI LoadWidenU16(const void* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(static_cast<const __m128i*>(p))); }

}  // namespace Orovox::OROVOX_NAMESPACE::simd
