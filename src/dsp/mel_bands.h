// The mel stage's arithmetic: the triangular bands over the spectrum bins,
// their sums, decibels and the unnormalised cosine transform. The entries
// compute each band's weights and each cosine as they go; the planned frame
// keeps them in tables filled by the same expressions, and both sum through
// the functions here, so every channel and coefficient has one definition.
#pragma once

#include <math.h>
#include <cstdint>

#include "frame/variant.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE::MelBands {

// The natural-log form of the scale, which the filter bank always uses.
inline float MelOf(float frequency) { return 1127.0f * simd::Log(frequency / 700.0f + 1.0f); }
inline float HertzOf(float mel) { return (simd::Exp(mel / 1127.0f) - 1.0f) * 700.0f; }

// One channel: its corners in hertz and the bins it sums (firstBin >
// lastBin: none).
struct Band {
  float fLow, fCentre, fHigh, binWidth;
  int32_t firstBin, centreBin, lastBin;
  float halfWidth, rise, fall;

  Band(float low, float centre, float high, float width, int32_t first, int32_t middle, int32_t last)
      : fLow(low), fCentre(centre), fHigh(high), binWidth(width), firstBin(first), centreBin(middle), lastBin(last),
        halfWidth((high - low) * 0.5f), rise(centre - low), fall(high - centre) {}

  // Bin j's factor, (weight / halfWidth): sides are chosen by bin number,
  // the centre bin is on the falling side.
  float Factor(int32_t j) const {
    const float fj = static_cast<float>(j) * binWidth;
    const float weight = j < centreBin ? (fj - fLow) / rise : (fHigh - fj) / fall;
    return weight / halfWidth;
  }
};

// body(i, band) for channels i = 0 ... melDiv - 1 over bins of width
// binWidth. The +1 on the first bin is taken after the conversion so that a
// NaN or out-of-range quotient (INT32_MIN) still gives an empty range.
template <typename Body>
inline void ForEachBand(int32_t melDiv, float melMax, float binWidth, Body&& body) {
  // melDiv + 1 and i + 2 are formed in 64 bits so that no count overflows them.
  const float melStep = melMax / static_cast<float>(int64_t{melDiv} + 1);
  // Channel i's centre and upper corner are channel i+1's lower corner and
  // centre (same mel value, same bits), so each corner is computed once.
  float fLow = HertzOf(0.0f * melStep);
  float fCentre = HertzOf(1.0f * melStep);
  for (int32_t i = 0; i < melDiv; ++i) {
    const float fHigh = HertzOf(static_cast<float>(int64_t{i} + 2) * melStep);
    // The bin at or just above the lower corner is skipped; bin 0 never counts.
    const Band band{fLow, fCentre, fHigh, binWidth, simd::TruncToInt(ceilf(fLow / binWidth)) + 1,
                    simd::TruncToInt(rintf(fCentre / binWidth)), simd::TruncToInt(floorf(fHigh / binWidth))};
    body(i, band);
    fLow = fCentre;
    fCentre = fHigh;
  }
}

// A channel's value: its bins' factor times magnitude, added in ascending
// bin order in one accumulator. factorAt(j) gives bin j's factor.
template <typename Factor>
inline float BandSum(const float* spectrum, int32_t firstBin, int32_t lastBin, Factor&& factorAt) {
  float sum = 0.0f;
  for (int32_t j = firstBin; j <= lastBin; ++j) sum = sum + factorAt(j) * spectrum[j];
  return sum;
}

inline void Decibels(float* data, int32_t length) {
  int32_t i = 0;
  const simd::VF ten = simd::Set(10.0f);
  for (; i + simd::kLanes <= length; i += simd::kLanes)
    simd::Store(data + i, simd::Mul(simd::Log10(simd::Load(data + i)), ten));
  for (; i < length; ++i) data[i] = simd::Log10(data[i]) * 10.0f;
}

// The cosines cos((j + 1/2) i pi / N) of coefficient i for j ... j + kLanes - 1
// (lanes past N included, which no sum reads).
inline simd::VF Cosines(int32_t i, int32_t j, int32_t N) {
  const float scale = 3.1415927f / static_cast<float>(N);
  const simd::VF angle = simd::Mul(simd::Mul(simd::Add(simd::Iota(j), simd::Set(0.5f)), simd::Set(static_cast<float>(i))),
                                   simd::Set(scale));
  return simd::Cos(angle);
}

// destination[i] = sum over ascending j of cos_ij * source[j], for i < N,
// with cosinesAt(i, j) giving Cosines(i, j, N). Products are formed kLanes
// at a time; each sum still takes its terms one by one in one accumulator.
template <typename CosinesAt>
inline void CosineTransform(const float* source, float* destination, int32_t N, CosinesAt&& cosinesAt) {
  if (N <= 0) return;
  alignas(32) float terms[simd::kLanes];
  alignas(32) float tail[simd::kLanes];
  for (int32_t i = 0; i < N; ++i) {
    float sum = 0.0f;
    int32_t j = 0;
    for (; j + simd::kLanes <= N; j += simd::kLanes) {
      simd::Store(terms, simd::Mul(cosinesAt(i, j), simd::Load(source + j)));
      for (int lane = 0; lane < simd::kLanes; ++lane) sum = sum + terms[lane];
    }
    if (j < N) {
      const int32_t rest = N - j;
      for (int lane = 0; lane < simd::kLanes; ++lane) tail[lane] = lane < rest ? source[j + lane] : 0.0f;
      simd::Store(terms, simd::Mul(cosinesAt(i, j), simd::Load(tail)));
      for (int lane = 0; lane < rest; ++lane) sum = sum + terms[lane];
    }
    destination[i] = sum;
  }
}

}  // namespace Orovox::OROVOX_NAMESPACE::MelBands
