// The frame conditioning and measure entries over dsp/conditioning_ops.h.
#include "dsp/algorithm.h"
#include "dsp/conditioning_ops.h"

namespace Orovox::OROVOX_NAMESPACE {

// Writes output[i] = input[i] - input[i - 1] * coefficient for i >= 1 only; output[0] is never
// written, and a length below 2 writes nothing.
void Algorithm::PreEmphasize(float* output, const float* input, int32_t length, float coefficient) {
  Conditioning::PreEmphasize(output, input, length, coefficient);
}
// Weights are 0.54 - 0.46 cos(2 pi i / (length - 1)), reaching 2 pi at the last element.
void Algorithm::ApplyHamming(float* data, int32_t length) { Conditioning::ApplyHamming(data, length); }
// Largest absolute value, skipping NaNs; an empty input returns 0.
float Algorithm::PeakMagnitude(const float* data, int32_t length) { return Conditioning::PeakMagnitude(data, length); }
// Leaves data unchanged when the peak is below 1.1920929e-7.
void Algorithm::NormalizePeak(float* data, int32_t length, float target) {
  Conditioning::NormalizePeak(data, length, target);
}
// A zero length divides 0 by 0, giving NaN.
float Algorithm::RootMeanSquare(const float* data, int32_t length) {
  return Conditioning::RootMeanSquare(data, length);
}
float Algorithm::EuclideanNorm(const float* data, int32_t length) { return Conditioning::EuclideanNorm(data, length); }
// output[i] = ring[(start + i) % length]; for example, length 4 and start 6 copy ring[2], ring[3],
// ring[0], ring[1].
void Algorithm::UnrollRingBuffer(const float* ring, float* output, int32_t length, int32_t start) {
  Conditioning::UnrollRingBuffer(ring, output, length, start);
}
// output[i] = input[i * stride]; a negative stride reads backwards from input.
void Algorithm::GatherStrided(const float* input, float* output, int32_t count, int32_t stride) {
  Conditioning::GatherStrided(input, output, count, stride);
}

}  // namespace Orovox::OROVOX_NAMESPACE
