// The built-in profile on voices it was never trained on (the fixtures in
// data/voices, made by bench/accuracy/make_corpus.py --fixtures from held-out
// espeak-ng voices), prototypes that share a name, and learning a speaker.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orovox/orovox.h"
#include "support.h"

namespace Orovox {
namespace {

std::string Data(const std::string& name) { return std::string(OROVOX_DATA_DIR) + "/" + name; }

const char* const kVowels[] = {"A", "I", "U", "E", "O"};

std::string Named(const Profile& p, int32_t index) { return index < 0 ? "rest" : p.names[static_cast<size_t>(index)]; }

TEST(Voices, HeldVowelsOfUnseenVoicesKeepTheirLabels) {
  const Profile profile = Profile::Default();
  for (const char* voice : {"f4", "m3", "john"})
    for (const char* vowel : kVowels) {
      const Audio audio = ReadAudioFile(Data(std::string("voices/") + voice + "_" + vowel + ".wav"));
      for (bool lookahead : {true, false}) {
        Analyzer analyzer(profile, audio.rate);
        RecordingOptions o;
        o.lookahead = lookahead;
        const Timeline t = AnalyzeRecording(analyzer, audio, o);
        // Live, a frame whose block reaches past either end is half silence
        // and half the onset; with look-ahead every frame is named.
        const double half = 0.5 * static_cast<double>(analyzer.blockLength()) / audio.rate;
        for (size_t i = 0; i < t.frames.size(); ++i) {
          if (!lookahead && (t.times[i] < half || t.times[i] > audio.seconds() - half)) continue;
          EXPECT_EQ(Named(profile, t.frames[i].mainPhoneme), vowel)
              << voice << " " << vowel << " frame " << i << (lookahead ? "" : " (live)");
        }
      }
    }
}

TEST(Voices, SentenceOfAnUnseenVoiceKeepsItsVowels) {
  const Profile profile = Profile::Default();
  const Audio audio = ReadAudioFile(Data("voices/sentence_linda_es.wav"));
  const std::vector<Segment> segments = ReadSegments(Data("voices/sentence_linda_es.labels"));
  for (bool lookahead : {true, false}) {
    Analyzer analyzer(profile, audio.rate);
    RecordingOptions o;
    o.fps = 100;
    o.lookahead = lookahead;
    const Timeline t = AnalyzeRecording(analyzer, audio, o);
    int nuclei = 0, right = 0, pauses = 0, rests = 0;
    for (size_t i = 0; i < t.frames.size(); ++i) {
      for (const Segment& s : segments) {
        const double quarter = 0.25 * (s.end - s.start);
        if (t.times[i] < s.start + quarter || t.times[i] >= s.end - quarter) continue;
        if (s.label == "_") {
          ++pauses;
          rests += t.frames[i].mainPhoneme < 0;
        } else if (s.label != "-") {
          ++nuclei;
          right += Named(profile, t.frames[i].mainPhoneme) == s.label;
        }
      }
    }
    ASSERT_GT(nuclei, 50);
    EXPECT_GE(right, nuclei * 9 / 10) << right << " of " << nuclei << (lookahead ? "" : " (live)");
    EXPECT_EQ(rests, pauses);
  }
}

TEST(Prototypes, RowsOfOneNameSumTheirShares) {
  // The built-in prototypes with a second row for A (I's coefficients), and
  // no model, so that the weights are the job's shares.
  Profile p = Profile::Default();
  p.model = {};
  p.speaker = {};
  const size_t m = static_cast<size_t>(p.mfccCount);
  p.profiles.insert(p.profiles.end(), p.profiles.begin() + static_cast<std::ptrdiff_t>(m),
                    p.profiles.begin() + static_cast<std::ptrdiff_t>(2 * m));
  p.rowPhonemes = {0, 1, 2, 3, 4, 0};
  const Profile loaded = Profile::FromJson(p.ToJson());
  EXPECT_EQ(loaded.rowPhonemes, p.rowPhonemes);
  EXPECT_EQ(loaded.names, p.names);

  const Audio audio = ReadAudioFile(Data("voices/m3_I.wav"));
  Analyzer analyzer(loaded, audio.rate);
  const Frame f = analyzer.analyzeBlock(audio.samples.data());
  ASSERT_EQ(f.scores.size(), 6u);
  ASSERT_EQ(f.weights.size(), 5u);
  EXPECT_EQ(f.weights[0], f.scores[0] + f.scores[5]);
  for (size_t q = 1; q < 5; ++q) EXPECT_EQ(f.weights[q], f.scores[q]);
  // A's second row is I's prototype, so A now takes I's frame.
  EXPECT_EQ(f.mainPhoneme, 0);
}

TEST(Prototypes, CalibrationLearnsSeveralPerPhonemeRepeatably) {
  CalibratorOptions o;
  o.prototypes = 3;
  auto build = [&] {
    Calibrator c(o);
    for (const char* voice : {"f4", "m3", "john"})
      for (const char* vowel : kVowels)
        c.add(vowel, ReadAudioFile(Data(std::string("voices/") + voice + "_" + vowel + ".wav")).samples, 16000);
    return c.build();
  };
  const Profile p = build();
  ASSERT_EQ(p.names, (std::vector<std::string>{"A", "I", "U", "E", "O"}));
  ASSERT_EQ(p.rowCount(), 15u);
  for (size_t r = 0; r < 15; ++r) EXPECT_EQ(p.rowPhoneme(r), r / 3);
  EXPECT_EQ(build().ToJson(), p.ToJson());
  // Each voice's vowels are named by a profile that learnt them.
  for (const char* vowel : kVowels) {
    const Audio audio = ReadAudioFile(Data(std::string("voices/john_") + vowel + ".wav"));
    Analyzer analyzer(p, audio.rate);
    EXPECT_EQ(Named(p, analyzer.analyzeBlock(audio.samples.data()).mainPhoneme), vowel);
  }
}

TEST(BestPath, OneFrameFlickersGiveWayAndQuietFramesStay) {
  auto frame = [](float a, int32_t main) {
    Frame f;
    f.weights = {a, 1.0f - a};
    f.mainPhoneme = main;
    return f;
  };
  std::vector<Frame> frames;
  for (int i = 0; i < 5; ++i) frames.push_back(frame(0.9f, 0));
  frames.push_back(frame(0.4f, 1));  // one frame leaning the other way
  for (int i = 0; i < 5; ++i) frames.push_back(frame(0.9f, 0));
  frames.push_back(frame(0.0f, -1));  // quiet
  for (int i = 0; i < 3; ++i) frames.push_back(frame(0.2f, 1));
  const std::vector<int32_t> path = BestPath(frames, 100.0);
  const std::vector<int32_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 1, 1, 1};
  EXPECT_EQ(path, expected);
  // A change that lasts is followed.
  for (int i = 0; i < 5; ++i) frames.insert(frames.begin() + 5, frame(0.1f, 1));
  EXPECT_EQ(BestPath(frames, 100.0)[7], 1);
}

// Pushes `audio` looped for `seconds`, analysing 60 times a second.
void Listen(Analyzer& analyzer, const std::vector<float>& audio, double seconds, std::vector<Frame>* frames = nullptr) {
  const size_t hop = 16000 / 60;
  size_t at = 0;
  for (double t = 0; t < seconds; t += 1.0 / 60) {
    std::vector<float> piece(hop);
    for (float& x : piece) x = audio[at++ % audio.size()];
    analyzer.push(piece);
    const Frame f = analyzer.analyze();
    if (frames) frames->push_back(f);
  }
}

TEST(Speaker, AdaptationConvergesIsUndoneByResetAndSurvivesSaving) {
  const Profile p = Profile::Default();
  ASSERT_FALSE(p.speaker.empty());
  // A voice whose coefficients sit apart from the training voices': one
  // held vowel, heard for a minute.
  const Audio audio = ReadAudioFile(Data("voices/m3_O.wav"));
  Analyzer analyzer(p, audio.rate);
  for (float x : analyzer.speakerOffset()) EXPECT_EQ(x, 0.0f);
  std::vector<Frame> frames;
  Listen(analyzer, audio.samples, 60.0, &frames);

  // The offset approaches the trusted share of the voice's distance from
  // the training voices: the memory holds 30 s, the prior counts 4 s.
  const size_t m = static_cast<size_t>(p.mfccCount);
  std::vector<double> mean(m, 0.0);
  size_t n = 0;
  for (size_t i = frames.size() / 2; i < frames.size(); ++i, ++n)
    for (size_t j = 0; j < m; ++j) mean[j] += frames[i].mfcc[j];
  const double memory = p.speaker.memorySeconds, trust = memory / (memory + p.speaker.priorSeconds);
  double distance = 0.0, error = 0.0;
  for (size_t j = 0; j < m; ++j) {
    const double target = trust * (mean[j] / static_cast<double>(n) - p.speaker.populationMean[j]);
    distance += target * target;
    error += (analyzer.speakerOffset()[j] - target) * (analyzer.speakerOffset()[j] - target);
  }
  ASSERT_GT(std::sqrt(distance), 1.0);
  EXPECT_LT(std::sqrt(error), 0.1 * std::sqrt(distance));

  // Silence teaches nothing (once the voice has left the ring).
  Listen(analyzer, std::vector<float>(1000, 0.0f), 0.1);
  const SpeakerState learnt = analyzer.speaker();
  Listen(analyzer, std::vector<float>(1000, 0.0f), 5.0);
  EXPECT_EQ(analyzer.speaker().seconds, learnt.seconds);
  EXPECT_EQ(analyzer.speaker().sum, learnt.sum);

  // Saved and restored, the speaker gives the same frame bit for bit.
  Analyzer other(p, audio.rate);
  other.setSpeaker(SpeakerState::FromJson(learnt.ToJson()));
  Analyzer again(p, audio.rate);
  again.setSpeaker(learnt);
  EXPECT_TRUE(Orovox::Test::SameBits(other.speakerOffset(), again.speakerOffset()));
  EXPECT_TRUE(Orovox::Test::SameBits(other.analyzeBlock(audio.samples.data()).weights,
                             again.analyzeBlock(audio.samples.data()).weights));
  EXPECT_THROW(other.setSpeaker(SpeakerState{{1.0, 2.0}, 1.0}), Error);
  EXPECT_THROW(SpeakerState::FromJson("{\"sum\": [1]}"), Error);

  analyzer.reset();
  EXPECT_EQ(analyzer.speaker().seconds, 0.0);
  for (float x : analyzer.speakerOffset()) EXPECT_EQ(x, 0.0f);

  // Turned off, nothing is learnt.
  AnalyzerOptions fixed;
  fixed.adapt = false;
  Analyzer still(p, audio.rate, fixed);
  Listen(still, audio.samples, 5.0);
  EXPECT_EQ(still.speaker().seconds, 0.0);
}

TEST(Speaker, LearningDoesNotDependOnHowOftenFramesAreAnalysed) {
  // A frame counts for the audio new in it: analysing every hop or every
  // fourth hop learns about as much per second of speech.
  const Profile p = Profile::Default();
  const Audio audio = ReadAudioFile(Data("voices/sentence_linda_es.wav"));
  Analyzer often(p, audio.rate), seldom(p, audio.rate);
  const size_t hop = 160;
  for (size_t at = 0, k = 0; at + hop <= audio.samples.size(); at += hop, ++k) {
    often.push(&audio.samples[at], hop);
    seldom.push(&audio.samples[at], hop);
    often.analyze();
    if (k % 4 == 3) seldom.analyze();
  }
  EXPECT_NEAR(often.speaker().seconds, seldom.speaker().seconds, 0.1 * often.speaker().seconds);
}

}  // namespace
}  // namespace Orovox
