// Low-pass filtering with a truncated sinc kernel, and resampling: the array
// forms with their temporaries around the tiles of dsp/filter_tiles.h.
#include <math.h>
#include <cstdint>

#include "dsp/algorithm.h"
#include "dsp/filter_tiles.h"
#include "frame/native_array.h"

namespace Orovox::OROVOX_NAMESPACE {
namespace {

using namespace FilterTiles;

// The array form's kernel as a zero-filled temporary: rint(3.1 / (range /
// sampleRate)) taps, raised to the next even number so that no tap sits at
// t = 0, built for the cutoff `range` below `cutoff` when there are any.
NativeArray<float> CreateSincKernel(float sampleRate, float cutoff, float range) {
  const int32_t n = SincKernelLength(sampleRate, range);
  NativeArray<float> kernel = CreateTemporary<float>(n);
  if (n > 0) BuildSincKernel(kernel.elements, n, (cutoff - range) / sampleRate);
  return kernel;
}

}  // namespace

void Algorithm::LowPassFilter(NativeArray<float>& data, float sampleRate, float cutoff, float range) {
  NativeArray<float> copy = CreateTemporaryCopy(data);
  const NativeArray<float> kernel = CreateSincKernel(sampleRate, cutoff, range);
  Accumulate(data.elements, copy.elements, data.length, kernel.elements, kernel.length);
  FreeScratch(copy.elements);
  FreeScratch(kernel.elements);
}

void Algorithm::LowPassFilterForDecimation(NativeArray<float>& data, float sampleRate, float cutoff, float range,
                                           int32_t step) {
  // The same two temporaries as LowPassFilter, in the same order; the copy
  // is filled phase by phase instead of in storage order.
  const int32_t length = data.length;
  float* copy = AllocateTemp<float>(length);
  const Phases x{copy, step, length / step, length % step};
  for (int32_t r = 0; r < step && r < length; ++r)
    GatherStrided(data.elements + r, copy + x.Offset(r), x.per + (r < x.rem ? 1 : 0), step);
  const NativeArray<float> kernel = CreateSincKernel(sampleRate, cutoff, range);
  if (kernel.length > 0) AccumulateDecimated(data.elements, x, length / step, kernel.elements, kernel.length);
  FreeScratch(copy);
  FreeScratch(kernel.elements);
}

void Algorithm::LowPassFilterDirect(float* data, int32_t length, const float* input, float* kernel,
                                    int32_t kernelLength, float normalizedCutoff) {
  if (kernelLength < 1) return;
  BuildSincKernel(kernel, kernelLength, normalizedCutoff);
  Accumulate(data, input, length, kernel, kernelLength);
}

void Algorithm::DownSample(const NativeArray<float>& input, NativeArray<float>& output, int32_t sampleRate,
                           int32_t targetSampleRate) {
  // Read `input` before `output` is written: the caller may pass one record
  // as both.
  const float* source = input.elements;
  const int32_t length = input.length;
  if (sampleRate <= targetSampleRate) {
    output = CreateTemporaryCopy(input);
    return;
  }
  const int32_t step = DecimationStep(sampleRate, targetSampleRate);
  if (step == 0) {
    const float ratio = static_cast<float>(sampleRate) / static_cast<float>(targetSampleRate);
    const int32_t n = simd::TruncToInt(rintf(static_cast<float>(length) / ratio));
    output = CreateTemporary<float>(n);
    Interpolate(source, length, output.elements, n, ratio);
    return;
  }
  const int32_t n = length / step;
  output = CreateTemporary<float>(n);
  for (int32_t i = 0; i < n; ++i) output.elements[i] = source[i * step];
}

int32_t Algorithm::DecimationStep(int32_t sampleRate, int32_t targetSampleRate) {
  return sampleRate > targetSampleRate && sampleRate % targetSampleRate == 0 ? sampleRate / targetSampleRate : 0;
}

void Algorithm::ResampleLinear(const float* input, int32_t inputLength, float* output, int32_t outputLength,
                               float ratio) {
  Interpolate(input, inputLength, output, outputLength, ratio);
}

}  // namespace Orovox::OROVOX_NAMESPACE
