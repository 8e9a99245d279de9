// The library's internal forms that have no entry of their own: the array
// forms of the filter, the down-sampler and the filter bank, and the zero
// fill of temporaries. set_internals.cpp is compiled once per variant set,
// with that set's flags, and gives each set's forms as one table, so tests
// and benchmarks reach either set's forms by the set alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orovox/abi/host.h"
#include "orovox/abi/records.h"

namespace Orovox::Test {

struct SetInternals {
  void (*lowPassFilter)(NativeArray<float>& data, float sampleRate, float cutoff, float range);
  void (*lowPassFilterForDecimation)(NativeArray<float>& data, float sampleRate, float cutoff, float range,
                                     int32_t step);
  void (*downSample)(const NativeArray<float>& input, NativeArray<float>& output, int32_t sampleRate,
                     int32_t targetSampleRate);
  void (*melFilterBank)(const NativeArray<float>& spectrum, NativeArray<float>& melSpectrum, float sampleRate,
                        int32_t melDiv);
  void (*zeroFill)(void* memory, size_t bytes);
};

}  // namespace Orovox::Test

namespace Orovox::sse2::Test {
extern const ::Orovox::Test::SetInternals kInternals;
}
namespace Orovox::avx2::Test {
extern const ::Orovox::Test::SetInternals kInternals;
}

namespace Orovox::Test {

inline const SetInternals& InternalsOf(Host::VariantSet s) {
  return s == Host::VariantSet::Avx2 ? avx2::Test::kInternals : sse2::Test::kInternals;
}

}  // namespace Orovox::Test
