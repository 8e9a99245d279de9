// Frame conditioning, the measures, and the ring and strided copies, as the
// algorithms read: ascending, element by element, one accumulator per sum.
#pragma once

#include <cmath>

#include "reference/common.h"

namespace Orovox::Reference {

inline void PreEmphasize(float* output, const float* input, int32_t length, float coefficient) {
  // output[0] is never written. With coefficient 0.97 and input {1, 1}, output[1] = 1 - 0.97 =
  // 0.03.
  for (int32_t i = 1; i < length; ++i) output[i] = input[i] - (input[i - 1] * coefficient);
}

template <class M>
void ApplyHamming(float* data, int32_t length) {
  if (length <= 0) return;
  const float d = static_cast<float>(length - 1);
  for (int32_t i = 0; i < length; ++i) {
    // With phase 2πi/(length-1), the weight is 0.08 at both ends and 1.0 at the midpoint.
    const float phase = (static_cast<float>(i) / d) * 6.2831855f;
    const float w = (M::Cos(phase) * -0.46f) + 0.54f;
    data[i] = w * data[i];
  }
}

inline float PeakMagnitude(const float* data, int32_t length) {
  float peak = 0.0f;
  for (int32_t i = 0; i < length; ++i) {
    const float a = std::fabs(data[i]);
    // NaN magnitudes are skipped. The !(peak > a) test also takes a when it equals peak, and an
    // empty input returns 0.
    if (std::isnan(a)) continue;
    if (!(peak > a)) peak = a;
  }
  return peak;
}

inline void NormalizePeak(float* data, int32_t length, float target) {
  if (length <= 0) return;
  const float peak = PeakMagnitude(data, length);
  // A peak below float epsilon leaves the data unscaled, which avoids a huge or infinite scale.
  if (peak < 1.1920929e-7f) return;
  const float scale = target / peak;
  for (int32_t i = 0; i < length; ++i) data[i] = data[i] * scale;
}

inline float SumOfSquares(const float* data, int32_t length) {
  float sum = 0.0f;
  for (int32_t i = 0; i < length; ++i) sum = sum + (data[i] * data[i]);
  return sum;
}
inline float RootMeanSquare(const float* data, int32_t length) {
  return std::sqrt(SumOfSquares(data, length) / static_cast<float>(length));
}
inline float EuclideanNorm(const float* data, int32_t length) { return std::sqrt(SumOfSquares(data, length)); }

// Bit patterns are moved, not converted, so signalling NaNs arrive as they left.
inline void UnrollRingBuffer(const float* ring, float* output, int32_t length, int32_t start) {
  // For length 4 and start 3, the output is ring[3], ring[0], ring[1], ring[2].
  for (int32_t i = 0; i < length; ++i) std::memmove(&output[i], &ring[(start + i) % length], 4);
}

inline void GatherStrided(const float* input, float* output, int32_t count, int32_t stride) {
  int32_t index = 0;
  // Output i reads input[i * stride]. For example, stride 2 takes elements 0, 2, 4 and so on.
  for (int32_t i = 0; i < count; ++i, index += stride) std::memmove(&output[i], &input[index], 4);
}

}  // namespace Orovox::Reference
