// The truncated-sinc low-pass filter, the down-sampler and the linear
// resampler as the algorithms read: every output adds its taps in ascending
// order, one after the other, into itself.
#pragma once

#include <cmath>

#include "reference/common.h"

namespace Orovox::Reference {

template <class M>
void SincKernel(float* kernel, int32_t n, float fc) {
  const float half = static_cast<float>(n - 1) * 0.5f;
  const float w = 6.2831855f * fc;
  const float twoFc = fc + fc;
  for (int32_t i = 0; i < n; ++i) {
    const float x = (static_cast<float>(i) - half) * w;
    kernel[i] = (M::Sin(x) * twoFc) / x;
  }
}

inline void Accumulate(float* data, int32_t length, const float* s, const float* kernel, int32_t n) {
  for (int32_t i = 0; i < length; ++i)
    for (int32_t j = 0; j < n && j <= i; ++j) data[i] = (kernel[j] * s[i - j]) + data[i];
}

template <class M>
void LowPassFilterDirect(float* data, int32_t length, const float* input, float* kernel, int32_t kernelLength,
                         float normalizedCutoff) {
  if (kernelLength < 1) return;
  SincKernel<M>(kernel, kernelLength, normalizedCutoff);
  Accumulate(data, length, input, kernel, kernelLength);
}

// The tap count the array form derives: rint(3.1 / (range / rate)), made even.
inline int32_t LowPassTaps(float sampleRate, float range) {
  const int32_t m = Trunc(std::rint(3.1f / (range / sampleRate)));
  return (m % 2 != 0) ? m + 1 : m;
}

// The array form: a copy of the data, then the kernel, both temporaries.
template <class M>
void LowPassFilter(NativeArray<float>& data, float sampleRate, float cutoff, float range) {
  float* copy = ScratchCopy(data.elements, data.length);
  const int32_t n = LowPassTaps(sampleRate, range);
  float* kernel = Scratch(n);
  if (n > 0) {
    SincKernel<M>(kernel, n, (cutoff - range) / sampleRate);
    Accumulate(data.elements, data.length, copy, kernel, n);
  }
  Release(copy);
  Release(kernel);
}

inline void ResampleLinear(const float* input, int32_t inputLength, float* output, int32_t outputLength, float ratio) {
  for (int32_t i = 0; i < outputLength; ++i) {
    const float pos = static_cast<float>(i) * ratio;
    const int32_t k = Trunc(std::floor(pos));
    const int32_t k1 = k + 1 < inputLength - 1 ? k + 1 : inputLength - 1;
    const float frac = pos - static_cast<float>(k);
    output[i] = ((input[k1] - input[k]) * frac) + input[k];
  }
}

// A copy, an interpolation or a decimation into a new temporary.
inline void DownSample(const NativeArray<float>& input, NativeArray<float>& output, int32_t sampleRate,
                       int32_t targetSampleRate) {
  const int32_t L = input.length;
  if (sampleRate <= targetSampleRate) {
    output = {ScratchCopy(input.elements, L), L, kAllocatorTemp};
  } else if (sampleRate % targetSampleRate != 0) {
    const float r = static_cast<float>(sampleRate) / static_cast<float>(targetSampleRate);
    const int32_t n = Trunc(std::rint(static_cast<float>(L) / r));
    output = {Scratch(n), n, kAllocatorTemp};
    ResampleLinear(input.elements, L, output.elements, n, r);
  } else {
    const int32_t step = sampleRate / targetSampleRate;
    const int32_t n = L / step;
    output = {Scratch(n), n, kAllocatorTemp};
    for (int32_t i = 0; i < n; ++i) output.elements[i] = input.elements[i * step];
  }
}

}  // namespace Orovox::Reference
