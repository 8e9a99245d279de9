// What the tests and the benchmarks feed the library: the lengths worth
// testing, random signals, guarded buffers, and the analysis job's record.
// No test framework here, so that the benchmarks share it.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "orovox/abi/records.h"

namespace Orovox::Test {

// Every length up to 40 (each tail length of every set's vector blocks and
// tiles), then around and well past the larger powers of two.
inline std::vector<int32_t> Lengths() {
  std::vector<int32_t> v;
  for (int32_t n = 0; n <= 40; ++n) v.push_back(n);
  for (int32_t n : {63, 64, 65, 1000, 1024}) v.push_back(n);
  return v;
}

inline uint32_t Bits(float x) {
  uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}

inline float FromBits(uint32_t u) {
  float x;
  std::memcpy(&x, &u, 4);
  return x;
}

// --- Signals -------------------------------------------------------------------------
// Uniform values in [lo, hi), drawn from `rng`.
inline std::vector<float> Uniform(std::mt19937& rng, size_t n, float lo = -1.0f, float hi = 1.0f) {
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

inline std::vector<float> Uniform(size_t n, uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  return Uniform(rng, n, lo, hi);
}

// Values in [-1, 1], `zeros` in 8 of them exact zeros of either sign: with
// many zeros, the signs of zero products and sums reach the output.
inline std::vector<float> WithZeros(size_t n, uint32_t seed, int zeros = 2) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) {
    const int pick = static_cast<int>(rng() % 8);
    x = pick < zeros ? (pick % 2 == 0 ? 0.0f : -0.0f) : u(rng);
  }
  return v;
}

// Values in [-2, 2), about one in twelve a NaN (quiet or signalling payload),
// an infinity, a signed zero or a subnormal.
inline std::vector<float> WithSpecials(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  const float kinds[] = {FromBits(0x7fc00000u), FromBits(0x7f800123u), INFINITY, -INFINITY, -0.0f, 0.0f,
                         FLT_TRUE_MIN * 3.0f,   -FLT_MIN / 2.0f};
  std::vector<float> v(n);
  for (float& x : v) {
    x = d(rng);
    if (rng() % 12 == 0) x = kinds[rng() % 8];
  }
  return v;
}

// Magnitudes spread over 2^-12 ... 2^12, one in ten an exact zero.
inline std::vector<float> Magnitudes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> e(-12.0f, 12.0f);
  std::vector<float> v(n);
  for (float& x : v) x = rng() % 10 == 0 ? 0.0f : std::exp2(e(rng));
  return v;
}

// A voice-like signal in [-1, 1]: a 140 Hz harmonic series with a falling
// envelope, plus a little noise, so that no value is special (no zeros, no
// subnormals) and the spectrum has structure.
inline std::vector<float> VoiceSignal(int n, float sampleRate, uint32_t seed = 1) {
  std::vector<float> x(static_cast<size_t>(n));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  for (int i = 0; i < n; ++i) {
    const double t = i / double{sampleRate};
    double v = 0.0;
    for (int h = 1; h <= 24; ++h) v += std::sin(2.0 * M_PI * 140.0 * h * t + 0.3 * h) / (h * (1.0 + 0.02 * h * h));
    x[static_cast<size_t>(i)] = static_cast<float>(0.45 * v + 0.02 * noise(rng));
  }
  return x;
}

// --- Buffers -------------------------------------------------------------------------
// A buffer whose data starts `misalign` floats past a 64-byte boundary, with
// guard floats around it so that stray writes show.
class Buffer {
 public:
  static constexpr float kGuard = -12345.678f;
  explicit Buffer(size_t n, size_t misalign = 0, float fill = 0.0f)
      : storage_(n + misalign + 2 * kPad + 16, kGuard), n_(n) {
    uintptr_t p = reinterpret_cast<uintptr_t>(storage_.data() + kPad);
    p = (p + 63) & ~uintptr_t{63};
    data_ = reinterpret_cast<float*>(p) + misalign;
    for (size_t i = 0; i < n; ++i) data_[i] = fill;
  }
  float* data() { return data_; }
  float& operator[](size_t i) { return data_[i]; }
  size_t size() const { return n_; }
  std::vector<float> vec() const { return std::vector<float>(data_, data_ + n_); }
  // True when the guard floats just before and after the data are intact.
  bool GuardsIntact() const {
    for (size_t i = 1; i <= 8; ++i)
      if (Bits(data_[-static_cast<ptrdiff_t>(i)]) != Bits(kGuard) || Bits(data_[n_ + i - 1]) != Bits(kGuard)) return false;
    return true;
  }

 private:
  static constexpr size_t kPad = 32;
  std::vector<float> storage_;
  float* data_;
  size_t n_;
};

inline void Fill(Buffer& b, const std::vector<float>& v) {
  for (size_t i = 0; i < v.size(); ++i) b[i] = v[i];
}

// --- The analysis job's record -------------------------------------------------------
struct JobSettings {
  int32_t inputRate = 48000;
  int32_t analysisRate = 16000;
  int32_t melChannels = 30;
  int32_t method = Manhattan;
  int32_t writePosition = 0;
};

// A view of caller-owned elements as the record holds them; a null pointer
// stands for an array the job must not read.
template <typename T>
struct View {
  T* elements = nullptr;
  int32_t length = 0;
  View() = default;
  View(const T* e, int32_t n) : elements(const_cast<T*>(e)), length(n) {}
  View(const std::vector<T>& v)  // NOLINT: a vector is the usual source
      : elements(v.empty() ? nullptr : const_cast<T*>(v.data())), length(static_cast<int32_t>(v.size())) {}
};

struct LipSyncArrays {
  View<float> samples, means, deviations, profiles, mfcc, scores;
  View<AnalysisSummary> summary;
};

// The record over the given arrays, each with allocator label `label` (host
// arrays: the job never disposes of them).
inline LipSyncJob LipSyncRecord(const JobSettings& s, const LipSyncArrays& a, int32_t label = kAllocatorNone) {
  LipSyncJob job{};
  job.samples = {a.samples.elements, a.samples.length, label};
  job.writePosition = s.writePosition;
  job.inputRate = s.inputRate;
  job.analysisRate = s.analysisRate;
  job.melChannelCount = s.melChannels;
  job.comparisonMethod = s.method;
  job.coefficientMeans = {a.means.elements, a.means.length, label};
  job.coefficientDeviations = {a.deviations.elements, a.deviations.length, label};
  job.phonemeProfiles = {a.profiles.elements, a.profiles.length, label};
  job.mfccOut = {a.mfcc.elements, a.mfcc.length, label};
  job.phonemeScores = {a.scores.elements, a.scores.length, label};
  job.summary = {a.summary.elements, a.summary.length, label};
  return job;
}

}  // namespace Orovox::Test
