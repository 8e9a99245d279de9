// The radix-2 transform's arithmetic: twiddle factors, the butterfly and the
// magnitude of a bin. The recursive entry and the planned frame both run
// these, so every bin has one definition whatever drives the transform.
#pragma once

#include <cstdint>

#include "frame/variant.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE::Radix2 {

// -2*pi rounded to single precision; the angle is (k * this) / n, in that order.
inline constexpr float kMinusTwoPi = -6.2831855f;

// Twiddles k ... k + kLanes - 1 of a level of length n. Lanes give the
// scalar functions' bits, so a table filled from them matches a recomputed one.
inline void Twiddles(int32_t k, int32_t n, simd::VF& cs, simd::VF& sn) {
  const simd::VF angle =
      simd::Div(simd::Mul(simd::Iota(k), simd::Set(kMinusTwoPi)), simd::Set(static_cast<float>(n)));
  cs = simd::Cos(angle);
  sn = simd::Sin(angle);
}

// The level of length 2 has one twiddle: the angle (0 * -2pi) / 2 = -0,
// whose cosine is 1 and sine -0.
inline constexpr float kHalfCos = 1.0f;
inline constexpr float kHalfSin = -0.0f;

// One butterfly with its twiddle (cs, sn): the even input e and the odd one o
// give lo = e + t and hi = e - t with t = o * twiddle, products rounded one
// by one. Every input is read before any output is written, so lo may be e
// and hi may be o (the in-place form).
inline void Butterfly(float eRe, float eIm, float oRe, float oIm, float cs, float sn, float& loRe, float& loIm,
                      float& hiRe, float& hiIm) {
  const float tRe = oRe * cs - oIm * sn;
  const float tIm = oRe * sn + oIm * cs;
  loRe = eRe + tRe;
  loIm = eIm + tIm;
  hiRe = eRe - tRe;
  hiIm = eIm - tIm;
}

// kLanes butterflies at once, lane by lane the scalar one.
inline void Butterflies(const float* eRe, const float* eIm, const float* oRe, const float* oIm, simd::VF cs,
                        simd::VF sn, float* loRe, float* loIm, float* hiRe, float* hiIm) {
  const simd::VF xRe = simd::Load(oRe);
  const simd::VF xIm = simd::Load(oIm);
  const simd::VF tRe = simd::Sub(simd::Mul(xRe, cs), simd::Mul(xIm, sn));
  const simd::VF tIm = simd::Add(simd::Mul(xRe, sn), simd::Mul(xIm, cs));
  const simd::VF yRe = simd::Load(eRe);
  const simd::VF yIm = simd::Load(eIm);
  simd::Store(loRe, simd::Add(yRe, tRe));
  simd::Store(loIm, simd::Add(yIm, tIm));
  simd::Store(hiRe, simd::Sub(yRe, tRe));
  simd::Store(hiIm, simd::Sub(yIm, tIm));
}

// spectrum[i] = sqrt(re^2 + im^2) for i < n.
inline void Magnitudes(const float* re, const float* im, float* spectrum, int32_t n) {
  int32_t i = 0;
  for (; i + simd::kLanes <= n; i += simd::kLanes) {
    const simd::VF a = simd::Load(re + i);
    const simd::VF b = simd::Load(im + i);
    simd::Store(spectrum + i, simd::Sqrt(simd::Add(simd::Mul(a, a), simd::Mul(b, b))));
  }
  for (; i < n; ++i) spectrum[i] = simd::Sqrt(re[i] * re[i] + im[i] * im[i]);
}

}  // namespace Orovox::OROVOX_NAMESPACE::Radix2
