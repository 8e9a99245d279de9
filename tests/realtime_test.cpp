// The analyzer's real-time calls allocate nothing once the caller's frame has
// been filled: every allocation in this program goes through the counting
// operator new below, and the library's through the host's tracked allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "fixtures.h"
#include "orovox/abi/host.h"
#include "orovox/orovox.h"

namespace {
std::atomic<long> g_news{0};
}

void* operator new(std::size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace Orovox::Test {
namespace {

// Heap and tracked allocations made by `calls`.
template <typename Calls>
std::pair<long, int64_t> AllocationsOf(Calls&& calls) {
  const int64_t tracked = Host::TrackedAllocator::Stats(kAllocatorTemp).allocations;
  const long news = g_news.load();
  calls();
  return {g_news.load() - news, Host::TrackedAllocator::Stats(kAllocatorTemp).allocations - tracked};
}

// The built-in profile (a model and speaker learning) and one of bare
// prototypes, at a decimated, an interpolated and an unchanged rate.
struct RealTimeCase {
  bool model;
  int32_t rate;
};

class RealTime : public ::testing::TestWithParam<RealTimeCase> {};

Profile PrototypeProfile() {
  Profile p;
  p.names = {"A", "B"};
  p.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  p.means.assign(12, 0.0f);
  p.deviations.assign(12, 10.0f);
  p.profiles = Uniform(24, 3, -30.0f, 30.0f);
  return p;
}

TEST_P(RealTime, AnalyzeAllocatesNothingOnceTheFrameIsFilled) {
  const RealTimeCase c = GetParam();
  Analyzer analyzer(c.model ? Profile::Default() : PrototypeProfile(), c.rate);
  const std::vector<float> voice = VoiceSignal(c.rate, static_cast<float>(c.rate), 7);
  const size_t hop = static_cast<size_t>(c.rate / 60);
  Frame frame;
  analyzer.push(voice.data(), hop);
  analyzer.analyze(frame);  // sizes the frame
  Analyzer::Workspace workspace(analyzer);
  Frame measured;
  analyzer.measure(voice.data(), measured, workspace);

  const auto [news, tracked] = AllocationsOf([&] {
    for (size_t at = hop; at + hop <= voice.size(); at += hop) {
      analyzer.push(voice.data() + at, hop);
      analyzer.analyze(frame);
      analyzer.analyzeBlock(voice.data(), frame);
      analyzer.measure(voice.data() + hop, measured, workspace);
    }
  });
  EXPECT_EQ(news, 0);
  EXPECT_EQ(tracked, 0);
  EXPECT_GE(frame.mainPhoneme, 0) << "the voice was heard";
  if (c.model) {
    EXPECT_GT(analyzer.speaker().seconds, 0.0) << "the speaker was learnt";
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, RealTime,
                         ::testing::Values(RealTimeCase{true, 48000}, RealTimeCase{true, 44100},
                                           RealTimeCase{false, 16000}),
                         [](const auto& info) {
                           return std::string(info.param.model ? "model_" : "prototypes_") +
                                  std::to_string(info.param.rate);
                         });

// The frame from the real-time form is the one the allocating form returns.
TEST(RealTimeFrame, EqualsTheReturnedFrame) {
  Analyzer a(Profile::Default(), 44100), b(Profile::Default(), 44100);
  const std::vector<float> voice = VoiceSignal(44100, 44100.0f, 9);
  Frame reused;
  for (size_t at = 0; at + 735 <= voice.size(); at += 735) {
    a.push(voice.data() + at, 735);
    b.push(voice.data() + at, 735);
    a.analyze(reused);
    const Frame fresh = b.analyze();
    ASSERT_EQ(fresh.mfcc, reused.mfcc);
    ASSERT_EQ(fresh.scores, reused.scores);
    ASSERT_EQ(fresh.weights, reused.weights);
    ASSERT_EQ(fresh.volume, reused.volume);
    ASSERT_EQ(fresh.mainPhoneme, reused.mainPhoneme);
  }
}

}  // namespace
}  // namespace Orovox::Test
