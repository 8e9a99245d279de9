// The phoneme scoring and the whole analysis job, as the algorithms read,
// step by step on the record the host hands the job.
#pragma once

#include <cmath>
#include <cstring>

#include "reference/conditioning.h"
#include "reference/filtering.h"
#include "reference/mel.h"
#include "reference/spectrum.h"

namespace Orovox::Reference {

template <class M>
float CalcScore(const LipSyncJob& job, int32_t index) {
  const int32_t m = job.mfccOut.length;
  const float* x = job.mfccOut.elements;
  const float* mu = job.coefficientMeans.elements;
  const float* sigma = job.coefficientDeviations.elements;
  const float* profile = job.phonemeProfiles.elements + static_cast<int64_t>(index) * m;
  const int32_t method = job.comparisonMethod;
  if (method < Manhattan || method > Cosine) return 0.0f;
  float d = 0.0f, p = 0.0f, a2 = 0.0f, b2 = 0.0f;
  for (int32_t i = 0; i < m; ++i) {
    const float a = (profile[i] - mu[i]) / sigma[i];
    const float b = (x[i] - mu[i]) / sigma[i];
    if (method == Manhattan) {
      d = d + std::fabs(b - a);
    } else if (method == Euclidean) {
      d = d + (b - a) * (b - a);
    } else {
      p = p + a * b;
      a2 = a2 + a * a;
      b2 = b2 + b * b;
    }
  }
  if (method == Manhattan) return M::Pow(10.0f, (-d) / static_cast<float>(m));
  if (method == Euclidean) return M::Pow(10.0f, -std::sqrt(d / static_cast<float>(m)));
  const float c = p / (std::sqrt(b2) * std::sqrt(a2));
  return M::Pow(c > 0.0f ? c : 0.0f, 100.0f);
}

// Shares of the total (all 0 unless the total is > 0) and the first strict
// maximum from -1; -1, with the scores untouched, when there are no phonemes.
template <class M>
int32_t ScorePhonemes(LipSyncJob& job) {
  const int32_t K = job.phonemeScores.length;
  if (K <= 0) return -1;
  float* scores = job.phonemeScores.elements;
  float total = 0.0f;
  for (int32_t p = 0; p < K; ++p) {
    scores[p] = CalcScore<M>(job, p);
    total = total + scores[p];
  }
  for (int32_t p = 0; p < K; ++p) scores[p] = total > 0.0f ? scores[p] / total : 0.0f;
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

template <class M>
void Execute(LipSyncJob& job) {
  const int32_t L = job.samples.length;
  const float* samples = job.samples.elements;
  const float e = SumOfSquares(samples, L);

  // The ring read from writePosition, counting around it for any position.
  NativeArray<float> U{Scratch(L), L, kAllocatorTemp};
  const int32_t start = L > 0 ? ((job.writePosition % L) + L) % L : 0;
  UnrollRingBuffer(samples, U.elements, L, start);
  LowPassFilter<M>(U, static_cast<float>(job.inputRate), static_cast<float>(job.analysisRate / 2), 500.0f);

  NativeArray<float> A{};
  DownSample(U, A, job.inputRate, job.analysisRate);
  const int32_t N = A.length;

  float* copy = ScratchCopy(A.elements, N);
  PreEmphasize(A.elements, copy, N, 0.97f);
  Release(copy);
  ApplyHamming<M>(A.elements, N);
  NormalizePeak(A.elements, N, 1.0f);

  NativeArray<float> S{Scratch(N), N, kAllocatorTemp};
  MagnitudeSpectrum<M>(A.elements, S.elements, N);

  NativeArray<float> Mel{};
  MelFilterBank<M>(S, Mel, static_cast<float>(job.analysisRate), job.melChannelCount);
  PowerToDecibel<M>(Mel.elements, Mel.length);
  const int32_t C = Mel.length;
  float* Q = Scratch(C);
  CosineTransform<M>(Mel.elements, Q, C);
  // MFCC i is Q[i + 1]; coefficients past the cepstrum are 0.
  for (int32_t i = 0; i < job.mfccOut.length; ++i) job.mfccOut.elements[i] = i + 1 < C ? Q[i + 1] : 0.0f;

  const float volume = std::sqrt(e / static_cast<float>(L));
  const int32_t main = ScorePhonemes<M>(job);
  job.summary.elements[0].volume = volume;
  job.summary.elements[0].mainPhonemeIndex = main;

  Release(U.elements);
  Release(A.elements);
  Release(S.elements);
  Release(Mel.elements);
  Release(Q);
}

}  // namespace Orovox::Reference
