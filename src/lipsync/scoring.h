// Phoneme scoring: every profile against the block's MFCC, both standardised
// with the same per-coefficient means and deviations, then the scores as
// shares of their total and the first highest as the main phoneme. The job
// entry and the planned frame both score through these.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/variant.h"
#include "orovox/abi/records.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE::Scoring {

// A subtraction and a true division: a reciprocal multiply would round
// differently.
inline float Standardise(float value, float mean, float deviation) { return (value - mean) / deviation; }

// Raw score of profile `index` against the record's MFCC under its method.
inline float Score(const ::Orovox::LipSyncJob& job, int32_t index) {
  const int32_t m = job.mfccOut.length;
  const float* x = job.mfccOut.elements;
  const float* mu = job.coefficientMeans.elements;
  const float* sigma = job.coefficientDeviations.elements;
  // 64-bit offset: index x m may exceed int32 for a host that breaks its limits.
  const float* profile = job.phonemeProfiles.elements + static_cast<int64_t>(index) * m;

  switch (job.comparisonMethod) {
    case Manhattan: {
      float distance = 0.0f;
      for (int32_t i = 0; i < m; ++i) {
        const float a = Standardise(profile[i], mu[i], sigma[i]);
        const float b = Standardise(x[i], mu[i], sigma[i]);
        distance = distance + simd::Abs(b - a);
      }
      return simd::Pow(10.0f, (-distance) / static_cast<float>(m));
    }
    case Euclidean: {
      float distance = 0.0f;
      for (int32_t i = 0; i < m; ++i) {
        const float a = Standardise(profile[i], mu[i], sigma[i]);
        const float b = Standardise(x[i], mu[i], sigma[i]);
        const float d = b - a;
        distance = distance + d * d;
      }
      return simd::Pow(10.0f, -simd::Sqrt(distance / static_cast<float>(m)));
    }
    case Cosine: {
      float dot = 0.0f;
      float profileSquares = 0.0f;
      float featureSquares = 0.0f;
      for (int32_t i = 0; i < m; ++i) {
        const float a = Standardise(profile[i], mu[i], sigma[i]);
        const float b = Standardise(x[i], mu[i], sigma[i]);
        dot = dot + a * b;
        profileSquares = profileSquares + a * a;
        featureSquares = featureSquares + b * b;
      }
      const float c = dot / (simd::Sqrt(featureSquares) * simd::Sqrt(profileSquares));
      // Written as a comparison so that a NaN similarity also scores 0.
      const float positive = c > 0.0f ? c : 0.0f;
      return simd::Pow(positive, 100.0f);
    }
    default:
      return 0.0f;
  }
}

// Fills phonemeScores with normalised shares; returns the main phoneme index
// (-1 when there are no phonemes, and then phonemeScores is untouched).
inline int32_t ScoreAll(::Orovox::LipSyncJob& job) {
  const int32_t K = job.phonemeScores.length;
  if (K <= 0) return -1;
  float* scores = job.phonemeScores.elements;

  float total = 0.0f;
  for (int32_t p = 0; p < K; ++p) {
    const float s = Score(job, p);
    scores[p] = s;
    total = total + s;
  }

  // A NaN total fails the comparison, so one NaN score clears them all.
  if (total > 0.0f) {
    for (int32_t p = 0; p < K; ++p) scores[p] = scores[p] / total;
  } else {
    for (int32_t p = 0; p < K; ++p) scores[p] = 0.0f;
  }

  // Starting below every possible share makes the first of equal maxima win
  // and gives index 0 when all shares are 0.
  float best = -1.0f;
  int32_t index = -1;
  for (int32_t p = 0; p < K; ++p) {
    if (scores[p] > best) {
      index = p;
      best = scores[p];
    }
  }
  return index;
}

// MFCC i is cepstrum i + 1; Q[0] (the overall level) is not reported. A
// host asking for more coefficients than the cepstrum has past Q[0] gets
// zeros for the missing ones rather than memory beyond the cepstrum.
inline void CopyCoefficients(const float* cepstrum, int32_t C, float* mfcc, int32_t m) {
  if (m <= 0) return;
  const int32_t available = C - 1 < m ? (C - 1 > 0 ? C - 1 : 0) : m;
  if (available > 0) std::memcpy(mfcc, cepstrum + 1, static_cast<size_t>(available) * sizeof(float));
  if (available < m) std::memset(mfcc + available, 0, static_cast<size_t>(m - available) * sizeof(float));
}

}  // namespace Orovox::OROVOX_NAMESPACE::Scoring
