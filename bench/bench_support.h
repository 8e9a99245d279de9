// What the benchmark files share: the loaded library, the implementations a
// benchmark can run (a variant set's bodies through the stand-alone host, or
// that set's scalar transcription), test signals, and the allocation counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <x86intrin.h>

#include "orovox/abi/host.h"
#include "fixtures.h"
#include "reference/conditioning.h"
#include "reference/filtering.h"
#include "reference/lipsync.h"
#include "reference/mel.h"
#include "reference/spectrum.h"
#include "reference/textures.h"
#include "set_internals.h"

namespace Orovox::Bench {

// The analysis job's benchmark settings: 16 kHz analysis of blocks from
// three input rates, each block giving a 1024-sample frame.
struct Config {
  const char* name;
  int32_t inputRate;
  int32_t blockLength;
};
inline constexpr Config kConfigs[] = {{"48k", 48000, 3072}, {"44k1", 44100, 2822}, {"16k", 16000, 1024}};
inline constexpr int32_t kAnalysisRate = 16000, kChannels = 30, kCoefficients = 12, kPhonemes = 5;

// The time-stamp counter, after every earlier load has finished, for laps
// too short for the benchmark's own clock.
inline uint64_t TimeStamp() {
  _mm_lfence();
  return __rdtsc();
}

using Host::VariantSet;

inline Host::Library& Lib() { return Host::Library::Shared(); }
inline const char* SetName(VariantSet s) { return s == VariantSet::Avx2 ? "avx2" : "sse2"; }
inline constexpr VariantSet kSets[] = {VariantSet::Sse2, VariantSet::Avx2};

// An implementation under test: a set's bodies, or the scalar transcription
// in that set's math family (named ref_<set>), from tests/reference.
struct Impl {
  VariantSet set;
  bool reference;
  std::string Name() const { return std::string(reference ? "ref_" : "") + SetName(set); }
};
inline std::vector<Impl> AllImpls() {
  return {{VariantSet::Sse2, false}, {VariantSet::Avx2, false}, {VariantSet::Sse2, true}, {VariantSet::Avx2, true}};
}
inline std::vector<Impl> SetImpls() { return {{VariantSet::Sse2, false}, {VariantSet::Avx2, false}}; }

// Skips the benchmark on a processor that cannot run the AVX2 set; true when it may run.
inline bool CanRun(benchmark::State& state, VariantSet set) {
  if (set == VariantSet::Avx2 && !Host::Library::CanRunAvx2()) {
    state.SkipWithError("this processor cannot run the AVX2 set");
    return false;
  }
  return true;
}

// The function entries as typed pointers: a set's bodies (resolved by the
// host) or the scalar transcriptions, so that one benchmark body drives both
// through the same kind of indirect call.
struct KernelTable {
#define OROVOX_FUNCTION(number, id, Name, callbacks, R, params, args, impl) R(*Name) params = nullptr;
#define OROVOX_JOB(number, id, Name, Kind, callbacks, Record)
#include "orovox/abi/entry_table.def"
#undef OROVOX_FUNCTION
#undef OROVOX_JOB
};

inline KernelTable SetTable(VariantSet set) {
  const Host::EntryPoints& e = Lib().set(set);
  KernelTable t;
#define OROVOX_FUNCTION(number, id, Name, callbacks, R, params, args, impl) \
  t.Name = reinterpret_cast<R(*) params>(e.raw(number));
#define OROVOX_JOB(number, id, Name, Kind, callbacks, Record)
#include "orovox/abi/entry_table.def"
#undef OROVOX_FUNCTION
#undef OROVOX_JOB
  return t;
}

template <class M>
KernelTable ReferenceTableOf() {
  namespace R = Reference;
  KernelTable t;
  t.ResampleLinear = &R::ResampleLinear;
  t.CosineTransform = &R::CosineTransform<M>;
  t.MelFilterBankDirect = &R::MelFilterBankDirect<M>;
  t.FastFourierTransform = &R::FastFourierTransform<M>;
  t.PreEmphasize = &R::PreEmphasize;
  t.ApplyHamming = &R::ApplyHamming<M>;
  t.PeakMagnitude = &R::PeakMagnitude;
  t.RootMeanSquare = &R::RootMeanSquare;
  t.MelToHertz = &R::MelToHertz<M>;
  t.EuclideanNorm = &R::EuclideanNorm;
  t.GatherStrided = &R::GatherStrided;
  t.LowPassFilterDirect = &R::LowPassFilterDirect<M>;
  t.HertzToMel = &R::HertzToMel<M>;
  t.MagnitudeSpectrum = &R::MagnitudeSpectrum<M>;
  t.PowerToDecibel = &R::PowerToDecibel<M>;
  t.NormalizePeak = &R::NormalizePeak;
  t.UnrollRingBuffer = &R::UnrollRingBuffer;
  return t;
}

inline KernelTable TableOf(const Impl& impl) {
  if (!impl.reference) return SetTable(impl.set);
  return impl.set == VariantSet::Avx2 ? ReferenceTableOf<MathAvx2>() : ReferenceTableOf<MathSse2>();
}

using Test::InternalsOf;
using Test::Uniform;
using Test::VoiceSignal;

// Counts the tracked allocations (label 2) made while it lives.
class AllocationCount {
 public:
  AllocationCount() : before_(Host::TrackedAllocator::Stats(kAllocatorTemp).allocations) {}
  int64_t Made() const { return Host::TrackedAllocator::Stats(kAllocatorTemp).allocations - before_; }

 private:
  int64_t before_;
};

// Allocations per iteration as a counter.
inline void ReportAllocations(benchmark::State& state, const AllocationCount& count) {
  if (state.iterations() > 0)
    state.counters["allocs"] = static_cast<double>(count.Made()) / static_cast<double>(state.iterations());
}

// Multiply-add pairs of the low-pass accumulation: output i sums min(i + 1, taps) terms.
inline int64_t FilterPairs(int64_t length, int64_t taps) {
  int64_t pairs = 0;
  for (int64_t i = 0; i < length; ++i) pairs += (i + 1 < taps ? i + 1 : taps);
  return pairs;
}

// The pairs of the filter when only outputs 0, step, 2 step, ... below
// (length / step) * step are computed, as the job does before a decimation.
inline int64_t DecimatedFilterPairs(int64_t length, int64_t taps, int64_t step) {
  int64_t pairs = 0;
  for (int64_t i = 0; i < length / step; ++i) pairs += (step * i + 1 < taps ? step * i + 1 : taps);
  return pairs;
}

// Work of the recursive transform at length n: sine-cosine pairs and scratch allocations.
inline int64_t FftSinCos(int64_t n) { return n < 2 ? 0 : n / 2 + 2 * FftSinCos(n / 2); }
inline int64_t FftAllocations(int64_t n) { return n < 2 ? 0 : 4 + 2 * FftAllocations(n / 2); }

}  // namespace Orovox::Bench
