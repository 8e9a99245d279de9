// The spectral front end: a recursive radix-2 transform over split complex
// arrays, and the N-bin magnitude spectrum of a real frame.
//
// The transform deliberately keeps no twiddle table and no plan: every level
// takes four fresh zero-filled scratch buffers from the host's allocator and
// computes its twiddles from sine and cosine on the spot. The allocation
// sequence is visible to the host's tracker and stays exactly as it is; what
// is kept lean is everything around it.
#include <cstring>

#include "dsp/algorithm.h"
#include "dsp/butterfly.h"
#include "frame/native_array.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE {
namespace {

using namespace Radix2;

void Transform(float* re, float* im, int32_t n) {
  const int32_t c = n / 2;

  float* eRe = AllocateScratch<float>(c);
  float* eIm = AllocateScratch<float>(c);
  float* oRe = AllocateScratch<float>(c);
  float* oIm = AllocateScratch<float>(c);

  // Only 2c elements take part; for an odd n the last one stays as it is.
  int32_t k = 0;
  for (; k + simd::kLanes <= c; k += simd::kLanes) {
    simd::Deinterleave(re + 2 * k, eRe + k, oRe + k);
    simd::Deinterleave(im + 2 * k, eIm + k, oIm + k);
  }
  for (; k < c; ++k) {
    eRe[k] = re[2 * k];
    eIm[k] = im[2 * k];
    oRe[k] = re[2 * k + 1];
    oIm[k] = im[2 * k + 1];
  }

  // A length of 1 is left unchanged, so those calls are skipped.
  if (c >= 2) {
    Transform(eRe, eIm, c);
    Transform(oRe, oIm, c);
  }

  if (c == 1) {
    Butterfly(eRe[0], eIm[0], oRe[0], oIm[0], kHalfCos, kHalfSin, re[0], im[0], re[1], im[1]);
  } else {
    k = 0;
    for (; k + simd::kLanes <= c; k += simd::kLanes) {
      simd::VF cs, sn;
      Twiddles(k, n, cs, sn);
      Butterflies(eRe + k, eIm + k, oRe + k, oIm + k, cs, sn, re + k, im + k, re + k + c, im + k + c);
    }
    if (k < c) {
      // The remainder's twiddles come from one vector call; the butterflies
      // then run one by one.
      alignas(32) float cs[simd::kLanes];
      alignas(32) float sn[simd::kLanes];
      simd::VF vcs, vsn;
      Twiddles(k, n, vcs, vsn);
      simd::Store(cs, vcs);
      simd::Store(sn, vsn);
      for (int32_t lane = 0; k < c; ++k, ++lane)
        Butterfly(eRe[k], eIm[k], oRe[k], oIm[k], cs[lane], sn[lane], re[k], im[k], re[k + c], im[k + c]);
    }
  }

  FreeScratch(eRe);
  FreeScratch(eIm);
  FreeScratch(oRe);
  FreeScratch(oIm);
}

}  // namespace

void Algorithm::_FFT(float* spectrumRe, float* spectrumIm, int32_t N) {
  if (N < 2) return;
  Transform(spectrumRe, spectrumIm, N);
}

void Algorithm::FastFourierTransform(float* spectrumRe, float* spectrumIm, int32_t N) {
  _FFT(spectrumRe, spectrumIm, N);
}

void Algorithm::MagnitudeSpectrum(const float* data, float* spectrum, int32_t N) {
  // A negative count is treated as an empty frame: the two scratch buffers
  // are still taken (with no bytes) but nothing is read or written.
  const int32_t n = N > 0 ? N : 0;
  float* re = AllocateScratch<float>(n);
  float* im = AllocateScratch<float>(n);

  if (n > 0) {
    // data may be spectrum itself: it is read whole before spectrum is written.
    std::memcpy(re, data, static_cast<size_t>(n) * sizeof(float));
    _FFT(re, im, n);

    Magnitudes(re, im, spectrum, n);
  }

  FreeScratch(re);
  FreeScratch(im);
}

}  // namespace Orovox::OROVOX_NAMESPACE
