// Mel analysis: the mel scale, the triangular filter bank, decibels and the
// unnormalised cosine transform that together turn a magnitude spectrum into
// cepstral coefficients.
#include <math.h>

#include "dsp/algorithm.h"
#include "dsp/mel_bands.h"
#include "frame/native_array.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE {
namespace {

using namespace MelBands;

void FilterBank(const float* spectrum, float* melSpectrum, int32_t melDiv, float melMax, float binWidth) {
  ForEachBand(melDiv, melMax, binWidth, [&](int32_t i, const Band& band) {
    melSpectrum[i] = BandSum(spectrum, band.firstBin, band.lastBin, [&band](int32_t j) { return band.Factor(j); });
  });
}

}  // namespace

float Algorithm::HertzToMel(bool flag, float frequency) {
  const float x = frequency / 700.0f + 1.0f;
  return flag ? 2595.0f * simd::Log10(x) : 1127.0f * simd::Log(x);
}

float Algorithm::MelToHertz(bool flag, float mel) {
  const float y = flag ? simd::Pow(10.0f, mel / 2595.0f) : simd::Exp(mel / 1127.0f);
  return (y - 1.0f) * 700.0f;
}

void Algorithm::MelFilterBank(const NativeArray<float>& spectrum, NativeArray<float>& melSpectrum, float sampleRate,
                              int32_t melDiv) {
  // A negative channel count would size the array negatively and run the
  // channel loop far past it; it gets an empty array, like a count of 0.
  const int32_t channels = melDiv > 0 ? melDiv : 0;
  melSpectrum = CreateTemporary<float>(channels);
  if (channels == 0) return;

  const float nyquist = sampleRate * 0.5f;
  // The array's length is halved as an unsigned count.
  const uint32_t halfBins = static_cast<uint32_t>(spectrum.length) / 2u;
  const float binWidth = nyquist / static_cast<float>(halfBins);
  FilterBank(spectrum.elements, melSpectrum.elements, channels, MelOf(nyquist), binWidth);
}

void Algorithm::MelFilterBankDirect(const float* spectrum, float* melSpectrum, int32_t N, int32_t melDiv,
                                    float sampleRate) {
  if (melDiv <= 0) return;
  const float nyquist = sampleRate * 0.5f;
  // A signed halving here: a negative N gives a negative width and empty ranges.
  const float binWidth = nyquist / static_cast<float>(N / 2);
  FilterBank(spectrum, melSpectrum, melDiv, MelOf(nyquist), binWidth);
}

void Algorithm::PowerToDecibel(float* data, int32_t length) { Decibels(data, length); }

void Algorithm::CosineTransform(const float* source, float* destination, int32_t N) {
  MelBands::CosineTransform(source, destination, N, [N](int32_t i, int32_t j) { return Cosines(i, j, N); });
}

}  // namespace Orovox::OROVOX_NAMESPACE
