// Compiled once per variant set beside src/dsp/filtering.cpp: gives the tests
// plain C names for that set's array-form filter and down-sampler.
#include "dsp/algorithm.h"

#define OROVOX_BRIDGE_NAME2(name, set) OrovoxTest##name##_##set
// The extra level lets OROVOX_SET expand to the set's name before ## pastes it; LowPassFilter with
// a set named X gives OrovoxTestLowPassFilter_X, whereas pasting directly would keep the literal
// token OROVOX_SET.
#define OROVOX_BRIDGE_NAME(name, set) OROVOX_BRIDGE_NAME2(name, set)

// extern "C" keeps the name unmangled, so tests can find each set's function by name. The array
// records come by pointer and are passed on by reference, so the algorithm's changes to the record
// reach the caller.
extern "C" void OROVOX_BRIDGE_NAME(LowPassFilter, OROVOX_SET)(Orovox::NativeArray<float>* data, float sampleRate,
                                                               float cutoff, float range) {
  Orovox::OROVOX_SET::Algorithm::LowPassFilter(*data, sampleRate, cutoff, range);
}

extern "C" void OROVOX_BRIDGE_NAME(DownSample, OROVOX_SET)(const Orovox::NativeArray<float>* input,
                                                            Orovox::NativeArray<float>* output, int32_t sampleRate,
                                                            int32_t targetSampleRate) {
  Orovox::OROVOX_SET::Algorithm::DownSample(*input, *output, sampleRate, targetSampleRate);
}

// The step goes through unchanged, as do the rate, cutoff and range.
extern "C" void OROVOX_BRIDGE_NAME(LowPassFilterForDecimation, OROVOX_SET)(Orovox::NativeArray<float>* data,
                                                                            float sampleRate, float cutoff,
                                                                            float range, int32_t step) {
  Orovox::OROVOX_SET::Algorithm::LowPassFilterForDecimation(*data, sampleRate, cutoff, range, step);
}
