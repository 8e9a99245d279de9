// Whole recordings streamed: the frames equal what measuring every frame,
// hearing them in order and choosing the best path over all of them gives,
// however the samples arrive and however many threads measure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orovox/orovox.h"

namespace Orovox::Test {
namespace {

// The recording analysed all at once, the way it was before streaming.
Timeline AllAtOnce(Analyzer& analyzer, const Audio& audio, double fps, bool lookahead) {
  const int64_t count = FrameCount(audio, fps), block = static_cast<int64_t>(analyzer.blockLength());
  const int64_t n = static_cast<int64_t>(audio.samples.size());
  Timeline t;
  std::vector<float> buffer(static_cast<size_t>(block));
  for (int64_t i = 0; i < count; ++i) {
    const double time = static_cast<double>(i) / fps;
    const int64_t start = std::llround(time * audio.rate) - block / 2;
    for (int64_t j = 0; j < block; ++j)
      buffer[static_cast<size_t>(j)] = start + j >= 0 && start + j < n ? audio.samples[static_cast<size_t>(start + j)] : 0.0f;
    t.times.push_back(time);
    t.frames.push_back(analyzer.measure(buffer.data()));
  }
  for (Frame& f : t.frames) {
    analyzer.classify(f);
    analyzer.learn(f, 1.0 / fps);
  }
  if (lookahead) {
    const std::vector<int32_t> path = BestPath(t.frames, fps);
    for (size_t i = 0; i < path.size(); ++i) t.frames[i].mainPhoneme = path[i];
  }
  return t;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void ExpectSame(const Timeline& expected, const std::vector<double>& times, const std::vector<Frame>& frames) {
  ASSERT_EQ(expected.frames.size(), frames.size());
  ASSERT_TRUE(SameBytes(expected.times, times));
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame &a = expected.frames[i], &b = frames[i];
    ASSERT_TRUE(SameBytes(a.mfcc, b.mfcc) && SameBytes(a.scores, b.scores) && SameBytes(a.weights, b.weights))
        << "frame " << i;
    ASSERT_EQ(std::memcmp(&a.volume, &b.volume, sizeof a.volume), 0) << "frame " << i;
    ASSERT_EQ(a.mainPhoneme, b.mainPhoneme) << "frame " << i;
  }
}

struct StreamCase {
  std::string file;
  double fps;
  int jobs;
  bool lookahead;
  int upsample = 1;  // the recording at this many times its rate, so that the filter runs
};

// The file, or each of its samples repeated `times` times at that many times the rate.
Audio Load(const std::string& file, int times) {
  Audio audio = ReadAudioFile(std::string(OROVOX_DATA_DIR) + "/" + file);
  if (times == 1) return audio;
  Audio up;
  up.rate = audio.rate * times;
  for (float x : audio.samples) up.samples.insert(up.samples.end(), static_cast<size_t>(times), x);
  return up;
}

class Streamed : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streamed, FramesEqualTheWholeRecordingAnalysedAtOnce) {
  const StreamCase c = GetParam();
  const Audio audio = Load(c.file, c.upsample);
  Analyzer reference(Profile::Default(), audio.rate);
  const Timeline expected = AllAtOnce(reference, audio, c.fps, c.lookahead);

  RecordingOptions options;
  options.fps = c.fps;
  options.jobs = c.jobs;
  options.lookahead = c.lookahead;
  Analyzer whole(Profile::Default(), audio.rate);
  const Timeline t = AnalyzeRecording(whole, audio, options);
  ExpectSame(expected, t.times, t.frames);

  // Pieces of every size from one sample to a few blocks, in frames' order.
  Analyzer pieces(Profile::Default(), audio.rate);
  std::vector<double> times;
  std::vector<Frame> frames;
  RecordingStream stream(pieces, options, [&](int64_t index, double time, const Frame& f) {
    ASSERT_EQ(index, static_cast<int64_t>(frames.size()));
    times.push_back(time);
    frames.push_back(f);
  });
  std::mt19937 rng(3);
  for (size_t at = 0; at < audio.samples.size();) {
    const size_t n = std::min<size_t>(audio.samples.size() - at, 1 + rng() % (3 * pieces.blockLength()));
    stream.push(audio.samples.data() + at, n);
    at += n;
  }
  stream.finish();
  ExpectSame(expected, times, frames);
}

INSTANTIATE_TEST_SUITE_P(Recordings, Streamed,
                         ::testing::Values(StreamCase{"sample.wav", 60.0, 1, true}, StreamCase{"sample.wav", 60.0, 2, true},
                                           StreamCase{"sample.wav", 60.0, 2, false},
                                           StreamCase{"sample.wav", 23.5, 1, false},
                                           StreamCase{"vowel_A.wav", 100.0, 2, true},
                                           StreamCase{"sample.wav", 60.0, 2, true, 3}),
                         [](const auto& info) {
                           std::string name = info.param.file.substr(0, info.param.file.find('.')) + "_" +
                                              std::to_string(static_cast<int>(info.param.fps)) + "fps_jobs" +
                                              std::to_string(info.param.jobs) +
                                              (info.param.lookahead ? "_lookahead" : "_live") +
                                              (info.param.upsample > 1 ? "_x" + std::to_string(info.param.upsample) : "");
                           return name;
                         });

// A voiced run longer than twice the look-ahead bound has its oldest frames
// let go early; on a held vowel the paths have merged by then, so they are
// the ones the whole run's best path gives, and nothing waits much past the
// bound (a chunk of frames being measured aside).
TEST(StreamedLongRun, OldFramesGoWithinTheBound) {
  const Audio vowel = ReadAudioFile(std::string(OROVOX_DATA_DIR) + "/vowel_A.wav");
  const size_t quarter = vowel.samples.size() / 4;
  Audio audio;
  audio.rate = vowel.rate;
  const int64_t bound = RecordingStream::kLookaheadSeconds;  // frames, at one frame per second
  while (audio.seconds() < 2.5 * static_cast<double>(bound))
    audio.samples.insert(audio.samples.end(), vowel.samples.begin() + quarter, vowel.samples.end() - quarter);
  RecordingOptions options;
  options.fps = 1.0;
  Analyzer reference(Profile::Default(), audio.rate), streamed(Profile::Default(), audio.rate);
  const Timeline expected = AllAtOnce(reference, audio, options.fps, true);
  for (size_t i = 0; i + 1 < expected.frames.size(); ++i)
    ASSERT_GE(expected.frames[i].mainPhoneme, 0) << "frame " << i << " breaks the run";

  std::vector<Frame> frames;
  std::vector<double> times;
  RecordingStream stream(streamed, options, [&](int64_t, double time, const Frame& f) {
    times.push_back(time);
    frames.push_back(f);
  });
  const size_t second = static_cast<size_t>(audio.rate);
  for (size_t at = 0; at < audio.samples.size(); at += second) {
    stream.push(audio.samples.data() + at, std::min(second, audio.samples.size() - at));
    const int64_t heard = static_cast<int64_t>(std::min(at + second, audio.samples.size()) / second);
    ASSERT_LE(heard - stream.framesWritten(), 2 * bound + 32 + 2) << "after " << heard << " s";
  }
  EXPECT_GT(stream.framesWritten(), 0) << "frames went before the run ended";
  stream.finish();
  ExpectSame(expected, times, frames);
}

}  // namespace
}  // namespace Orovox::Test
