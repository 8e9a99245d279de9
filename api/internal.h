// Helpers shared by the API's units; not installed, and not for the tool.
#pragma once

#include <cstddef>
#include <string>

#include "orovox/abi/host.h"
#include "orovox/orovox.h"
#include "orovox/abi/records.h"

namespace Orovox {

// Colour of the phoneme at `index` when a profile names none.
ColorEntry DefaultPhonemeColor(size_t index);

// The first mel channel (from 0) that gets no spectrum bin at these
// settings, or -1 when every channel has at least one.
int32_t FirstEmptyMelChannel(int32_t analysisRate, int32_t melChannels, int32_t frameLength);

// Speaker adaptation, shared by the analyzer and the calibrator so that a
// model is trained on exactly what it will be given.
void LearnSpeaker(SpeakerState& state, const float* mfcc, size_t m, double seconds, const SpeakerPrior& prior);
void SpeakerOffsetOf(const SpeakerState& state, const SpeakerPrior& prior, float* offset, size_t m);

// Weights and the best phoneme of a Gaussian model for coefficients `x`
// less `offset`; every weight 0 and -1 when a coefficient is not finite.
int32_t ModelWeights(const Profile& profile, const float* x, const float* offset, float* weights);

// The library's entries, loaded on first use; a failure to load is an Error.
const Host::EntryPoints& LibraryEntries();

}  // namespace Orovox
