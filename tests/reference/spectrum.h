// The transform and the magnitude spectrum as the algorithm reads: one level
// at a time, four zero-filled scratch buffers per level, twiddles from the
// family's scalar sine and cosine.
#pragma once

#include <cmath>

#include "reference/common.h"

namespace Orovox::Reference {

template <class M>
void FastFourierTransform(float* re, float* im, int32_t N) {
  if (N < 2) return;
  const int32_t c = N / 2;
  float* evenRe = Scratch(c);
  float* evenIm = Scratch(c);
  float* oddRe = Scratch(c);
  float* oddIm = Scratch(c);
  for (int32_t k = 0; k < c; ++k) {
    evenRe[k] = re[2 * k];
    evenIm[k] = im[2 * k];
    oddRe[k] = re[2 * k + 1];
    oddIm[k] = im[2 * k + 1];
  }
  FastFourierTransform<M>(evenRe, evenIm, c);
  FastFourierTransform<M>(oddRe, oddIm, c);
  for (int32_t k = 0; k < c; ++k) {
    const float angle = (static_cast<float>(k) * -6.2831855f) / static_cast<float>(N);
    const float cs = M::Cos(angle), sn = M::Sin(angle);
    const float tRe = oddRe[k] * cs - oddIm[k] * sn;
    const float tIm = oddRe[k] * sn + oddIm[k] * cs;
    re[k] = evenRe[k] + tRe;
    im[k] = evenIm[k] + tIm;
    re[k + c] = evenRe[k] - tRe;
    im[k + c] = evenIm[k] - tIm;
  }
  Release(evenRe);
  Release(evenIm);
  Release(oddRe);
  Release(oddIm);
}

// A negative count is an empty frame.
template <class M>
void MagnitudeSpectrum(const float* data, float* spectrum, int32_t N) {
  const int32_t n = N > 0 ? N : 0;
  float* re = Scratch(n);
  float* im = Scratch(n);
  for (int32_t i = 0; i < n; ++i) re[i] = data[i];
  FastFourierTransform<M>(re, im, n);
  for (int32_t i = 0; i < n; ++i) spectrum[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
  Release(re);
  Release(im);
}

}  // namespace Orovox::Reference
