// The mel scale, the triangular filter bank, decibels and the unnormalised
// cosine transform, as the algorithms read.
#pragma once

#include <cmath>

#include "reference/common.h"

namespace Orovox::Reference {

template <class M>
float HertzToMel(bool flag, float frequency) {
  const float x = frequency / 700.0f + 1.0f;
  return flag ? 2595.0f * M::Log10(x) : 1127.0f * M::Log(x);
}

template <class M>
float MelToHertz(bool flag, float mel) {
  const float y = flag ? M::Pow(10.0f, mel / 2595.0f) : M::Exp(mel / 1127.0f);
  return (y - 1.0f) * 700.0f;
}

// The channels over bins of nyquist / halfLength hertz; the two forms of the
// bank halve the spectrum's length differently and pass the result.
template <class M>
void FilterBank(const float* spectrum, float* melSpectrum, int32_t melDiv, float sampleRate, float halfLength) {
  const float nyquist = sampleRate * 0.5f;
  const float melMax = 1127.0f * M::Log(nyquist / 700.0f + 1.0f);
  const float binWidth = nyquist / halfLength;
  const float melStep = melMax / static_cast<float>(int64_t{melDiv} + 1);
  for (int32_t i = 0; i < melDiv; ++i) {
    const float fLow = (M::Exp((static_cast<float>(i) * melStep) / 1127.0f) - 1.0f) * 700.0f;
    const float fCentre = (M::Exp((static_cast<float>(int64_t{i} + 1) * melStep) / 1127.0f) - 1.0f) * 700.0f;
    const float fHigh = (M::Exp((static_cast<float>(int64_t{i} + 2) * melStep) / 1127.0f) - 1.0f) * 700.0f;
    const int32_t firstBin = Trunc(std::ceil(fLow / binWidth)) + 1;
    const int32_t centreBin = Trunc(std::rint(fCentre / binWidth));
    const int32_t lastBin = Trunc(std::floor(fHigh / binWidth));
    float sum = 0.0f;
    if (firstBin <= lastBin) {
      const float halfWidth = (fHigh - fLow) * 0.5f;
      const float rise = fCentre - fLow, fall = fHigh - fCentre;
      for (int32_t j = firstBin; j <= lastBin; ++j) {
        const float fj = static_cast<float>(j) * binWidth;
        const float weight = j < centreBin ? (fj - fLow) / rise : (fHigh - fj) / fall;
        sum = sum + (weight / halfWidth) * spectrum[j];
      }
    }
    melSpectrum[i] = sum;
  }
}

// The array form: a new temporary of max(melDiv, 0) channels; the length is
// halved as an unsigned count.
template <class M>
void MelFilterBank(const NativeArray<float>& spectrum, NativeArray<float>& melSpectrum, float sampleRate,
                   int32_t melDiv) {
  const int32_t channels = melDiv > 0 ? melDiv : 0;
  melSpectrum = {Scratch(channels), channels, kAllocatorTemp};
  if (channels == 0) return;
  const float halfLength = static_cast<float>(static_cast<uint32_t>(spectrum.length) / 2u);
  FilterBank<M>(spectrum.elements, melSpectrum.elements, channels, sampleRate, halfLength);
}

// The direct form halves N as a signed count.
template <class M>
void MelFilterBankDirect(const float* spectrum, float* melSpectrum, int32_t N, int32_t melDiv, float sampleRate) {
  if (melDiv <= 0) return;
  FilterBank<M>(spectrum, melSpectrum, melDiv, sampleRate, static_cast<float>(N / 2));
}

template <class M>
void PowerToDecibel(float* data, int32_t length) {
  for (int32_t i = 0; i < length; ++i) data[i] = M::Log10(data[i]) * 10.0f;
}

template <class M>
void CosineTransform(const float* source, float* destination, int32_t N) {
  if (N <= 0) return;
  const float scale = 3.1415927f / static_cast<float>(N);
  for (int32_t i = 0; i < N; ++i) {
    const float fi = static_cast<float>(i);
    float sum = 0.0f;
    for (int32_t j = 0; j < N; ++j) {
      const float angle = ((static_cast<float>(j) + 0.5f) * fi) * scale;
      sum = sum + M::Cos(angle) * source[j];
    }
    destination[i] = sum;
  }
}

}  // namespace Orovox::Reference
