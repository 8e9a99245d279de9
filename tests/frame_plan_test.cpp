// The planned frame against the library's job entry, set by set: random
// settings and blocks, every output bit compared, and no tracked allocation
// by the plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "lipsync/frame_plan.h"
#include "orovox/orovox.h"
#include "support.h"

namespace Orovox::Test {
namespace {

const Plan::Functions& PlanOf(VariantSet s) {
  return s == VariantSet::Avx2 ? avx2::Plan::kFunctions : sse2::Plan::kFunctions;
}

// 64-byte aligned memory, as the API hands the plan.
struct Aligned {
  std::unique_ptr<std::byte[]> storage;
  void* at = nullptr;
  explicit Aligned(size_t bytes) : storage(new std::byte[bytes + 64]) {
    at = storage.get() + (64 - reinterpret_cast<uintptr_t>(storage.get()) % 64) % 64;
  }
};

struct Case {
  Plan::Settings settings;
  int32_t writePosition;
  int32_t frameLength;
};

// Rates the API accepts (input at least the analysis rate), frame lengths
// from 64 to 4096, any channel and coefficient count (more coefficients
// than the cepstrum has, too), every method and one the job does not know.
Case RandomCase(std::mt19937& rng) {
  static const int32_t kAnalysis[] = {2000, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
  static const int32_t kInput[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};
  Case c{};
  Plan::Settings& s = c.settings;
  do {
    s.analysisRate = kAnalysis[rng() % std::size(kAnalysis)];
    s.inputRate = rng() % 4 == 0 ? s.analysisRate : kInput[rng() % std::size(kInput)];
  } while (s.inputRate < s.analysisRate);
  c.frameLength = 64 << (rng() % 7);
  s.blockLength = static_cast<int32_t>(Analyzer::BlockLengthFor(s.inputRate, s.analysisRate, c.frameLength));
  s.melChannels = 1 + static_cast<int32_t>(rng() % 40);
  s.mfccCount = static_cast<int32_t>(rng() % (s.melChannels + 3));
  s.rows = static_cast<int32_t>(rng() % 9);
  s.method = static_cast<int32_t>(rng() % 4);
  const int32_t positions[] = {0, 1, s.blockLength - 1, -1, -s.blockLength - 3, INT32_MAX, INT32_MIN,
                               static_cast<int32_t>(rng() % 100000) - 50000};
  c.writePosition = positions[rng() % std::size(positions)];
  return c;
}

// Speech-like blocks, silence, blocks below the peak threshold, and loud ones.
std::vector<float> RandomBlock(std::mt19937& rng, const Plan::Settings& s) {
  const int kind = static_cast<int>(rng() % 5);
  if (kind == 0) return std::vector<float>(static_cast<size_t>(s.blockLength), 0.0f);
  std::vector<float> v = VoiceSignal(s.blockLength, static_cast<float>(s.inputRate), rng());
  const float scale = kind == 1 ? 1e-9f : kind == 2 ? 3000.0f : 1.0f;
  for (float& x : v) x *= scale;
  if (kind == 4) v = WithZeros(static_cast<size_t>(s.blockLength), rng(), 4);
  return v;
}

OROVOX_PER_SET_SUITE(FramePlan);

TYPED_TEST(FramePlan, EveryBitEqualsTheJobEntry) {
  constexpr VariantSet set = TypeParam::kSet;
  const Plan::Functions& plan = PlanOf(set);
  std::mt19937 rng(15 + static_cast<int>(set));
  const int cases = std::getenv("OROVOX_PLAN_CASES") ? std::atoi(std::getenv("OROVOX_PLAN_CASES")) : 300;
  for (int n = 0; n < cases; ++n) {
    const Case c = RandomCase(rng);
    const Plan::Settings& s = c.settings;
    SCOPED_TRACE(::testing::Message() << "case " << n << ": " << s.inputRate << " -> " << s.analysisRate << " Hz, L "
                                      << s.blockLength << ", mel " << s.melChannels << ", m " << s.mfccCount
                                      << ", rows " << s.rows << ", method " << s.method << ", ring at "
                                      << c.writePosition);
    const size_t tableBytes = plan.tableBytes(s);
    ASSERT_GT(tableBytes, 0u) << "a power-of-two frame always gets a plan";
    Aligned tables(tableBytes), scratch(plan.scratchBytes(s));
    plan.prepare(s, tables.at);

    const std::vector<float> samples = RandomBlock(rng, s);
    const size_t m = static_cast<size_t>(s.mfccCount), rows = static_cast<size_t>(s.rows);
    const std::vector<float> means = Uniform(rng, m, -20.0f, 20.0f);
    const std::vector<float> deviations = Uniform(rng, m, 0.5f, 30.0f);
    const std::vector<float> profiles = Uniform(rng, rows * m, -40.0f, 40.0f);

    // Outputs start as different garbage, so that an unwritten element shows.
    std::vector<float> entryMfcc(m, 7.0f), planMfcc(m, -7.0f), entryScores(rows, 7.0f), planScores(rows, -7.0f);
    AnalysisSummary entrySummary{7.0f, 7}, planSummary{-7.0f, -7};
    JobSettings js{s.inputRate, s.analysisRate, s.melChannels, s.method, c.writePosition};
    LipSyncArrays arrays{samples, means, deviations, profiles, entryMfcc, entryScores, View<AnalysisSummary>(&entrySummary, 1)};
    LipSyncJob record = LipSyncRecord(js, arrays);
    Lib().set(set).LipSyncJob(record);

    const Host::LabelStats before = Host::TrackedAllocator::Stats(kAllocatorTemp);
    const Plan::Scoring scoring{means.data(), deviations.data(), profiles.data()};
    plan.run(tables.at, scratch.at, samples.data(), c.writePosition, scoring, planMfcc.data(), planScores.data(),
             &planSummary, nullptr);
    EXPECT_EQ(Host::TrackedAllocator::Stats(kAllocatorTemp).allocations, before.allocations);

    ASSERT_TRUE(SameBits(entryMfcc.data(), planMfcc.data(), static_cast<int>(m))) << "mfcc";
    ASSERT_TRUE(SameBits(entryScores.data(), planScores.data(), static_cast<int>(rows))) << "scores";
    ASSERT_TRUE(SameBits(&entrySummary.volume, &planSummary.volume, 1)) << "volume";
    ASSERT_EQ(entrySummary.mainPhonemeIndex, planSummary.mainPhonemeIndex);
  }
}

// Blocks measured side by side, one per lane, against the entry one at a
// time: every count around the vector width, lengths with and without a tail.
TYPED_TEST(FramePlan, VolumesSideBySideEqualTheEntry) {
  constexpr VariantSet set = TypeParam::kSet;
  std::mt19937 rng(51);
  for (int32_t length : {1, 7, 64, 1023, 3072, 2822}) {
    for (int32_t count = 1; count <= 19; ++count) {
      std::vector<std::vector<float>> blocks;
      std::vector<const float*> pointers;
      for (int32_t b = 0; b < count; ++b) blocks.push_back(Uniform(rng, static_cast<size_t>(length), -2.0f, 2.0f));
      for (const auto& b : blocks) pointers.push_back(b.data());
      std::vector<float> out(static_cast<size_t>(count), -1.0f);
      PlanOf(set).volumes(pointers.data(), count, length, out.data());
      for (int32_t b = 0; b < count; ++b) {
        const float expected = Lib().set(set).RootMeanSquare(blocks[static_cast<size_t>(b)].data(), length);
        ASSERT_TRUE(SameBits(&expected, &out[static_cast<size_t>(b)], 1)) << "length " << length << ", block " << b;
      }
    }
  }
}

}  // namespace
}  // namespace Orovox::Test
