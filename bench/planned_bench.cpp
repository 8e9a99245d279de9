// The planned frame (the API's path) against the library's job entry on the
// same record, in the reference configurations of job_bench.cpp.
//
//   PlannedFrame/<rate>/<set>  one planned frame and one entry call per
//       iteration, in turn, each lap timed by the time-stamp counter: the
//       medians (planned_us, entry_us) and their ratio, whether the two give
//       the same bits, and the work the arithmetic limit is computed from:
//       multiply-add pairs of the filter, the butterflies (four products and
//       six sums each: five pairs), the mel bands, the cosine transform and
//       the energy sum.
#include <x86intrin.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>

#include "bench_support.h"
#include "lipsync/frame_plan.h"

namespace Orovox::Bench {
namespace {



struct Aligned {
  std::unique_ptr<std::byte[]> storage;
  void* at;
  explicit Aligned(size_t bytes) : storage(new std::byte[bytes + 64]) {
    at = storage.get() + (64 - reinterpret_cast<uintptr_t>(storage.get()) % 64) % 64;
  }
};

void PlannedBench(benchmark::State& state, Config c, VariantSet set) {
  if (!CanRun(state, set)) return;
  const Plan::Functions& plan = set == VariantSet::Avx2 ? avx2::Plan::kFunctions : sse2::Plan::kFunctions;
  const std::vector<float> samples = VoiceSignal(c.blockLength, float(c.inputRate));
  std::vector<float> means(kCoefficients, 0.0f), deviations(kCoefficients), profiles(kCoefficients * kPhonemes);
  for (int i = 0; i < kCoefficients; ++i) deviations[size_t(i)] = 10.0f + float(i);
  for (size_t i = 0; i < profiles.size(); ++i) profiles[i] = float(int(i % 17) - 8);
  std::vector<float> mfcc(kCoefficients), scores(kPhonemes), planMfcc(kCoefficients), planScores(kPhonemes);
  AnalysisSummary summary{}, planSummary{};
  const Test::JobSettings js{c.inputRate, kAnalysisRate, kChannels, Manhattan, c.blockLength / 3};
  LipSyncJob job = Test::LipSyncRecord(js, {samples, means, deviations, profiles, mfcc, scores,
                                             Test::View<AnalysisSummary>(&summary, 1)});
  const Plan::Settings s{c.blockLength, c.inputRate, kAnalysisRate, kChannels, kCoefficients, kPhonemes, Manhattan};
  Aligned tables(plan.tableBytes(s)), scratch(plan.scratchBytes(s));
  plan.prepare(s, tables.at);
  const Plan::Scoring scoring{means.data(), deviations.data(), profiles.data()};
  const Host::EntryPoints& entries = Lib().set(set);

  std::vector<uint64_t> planned, entry;
  const uint64_t tsc0 = TimeStamp();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint64_t t0 = TimeStamp();
    plan.run(tables.at, scratch.at, samples.data(), js.writePosition, scoring, planMfcc.data(), planScores.data(),
             &planSummary, nullptr);
    benchmark::ClobberMemory();
    const uint64_t t1 = TimeStamp();
    entries.LipSyncJob(job);
    benchmark::ClobberMemory();
    const uint64_t t2 = TimeStamp();
    planned.push_back(t1 - t0);
    entry.push_back(t2 - t1);
  }
  const double ticks = double(TimeStamp() - tsc0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  auto median = [ticks](std::vector<uint64_t>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v.empty() ? 0.0 : double(v[v.size() / 2]) / ticks;
  };
  const double p = median(planned), e = median(entry);
  state.counters["planned_us"] = p * 1e6;
  state.counters["entry_us"] = e * 1e6;
  state.counters["entry_over_planned"] = p > 0 ? e / p : 0.0;
  state.counters["matches_entry"] =
      std::memcmp(mfcc.data(), planMfcc.data(), mfcc.size() * 4) == 0 &&
              std::memcmp(scores.data(), planScores.data(), scores.size() * 4) == 0 &&
              std::bit_cast<uint32_t>(summary.volume) == std::bit_cast<uint32_t>(planSummary.volume) &&
              summary.mainPhonemeIndex == planSummary.mainPhonemeIndex
          ? 1.0
          : 0.0;

  const int32_t taps = Reference::LowPassTaps(float(c.inputRate), 500.0f);
  const int32_t step = c.inputRate > kAnalysisRate && c.inputRate % kAnalysisRate == 0 ? c.inputRate / kAnalysisRate : 0;
  const int32_t N = 1024;
  int64_t levels = 0;
  for (int32_t n = 2; n <= N; n *= 2) ++levels;
  state.counters["filter_pairs"] =
      double(step != 0 ? DecimatedFilterPairs(c.blockLength, taps, step) : FilterPairs(c.blockLength, taps));
  state.counters["butterfly_pairs"] = double(5 * (N / 2) * levels);
  // Each band reaches about twice its width of bins; every bin lies in two bands.
  state.counters["mel_pairs"] = double(N);
  state.counters["dct_pairs"] = double(kChannels * kChannels);
  state.counters["energy_pairs"] = double(c.blockLength);
}

const bool kRegistered = [] {
  for (const Config& c : kConfigs)
    for (VariantSet s : {VariantSet::Sse2, VariantSet::Avx2}) {
      const std::string name = std::string("PlannedFrame/") + c.name + "/" + SetName(s);
      benchmark::RegisterBenchmark(name.c_str(), PlannedBench, c, s)->UseRealTime();
    }
  return true;
}();

}  // namespace
}  // namespace Orovox::Bench
