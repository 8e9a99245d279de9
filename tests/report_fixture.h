// Report inputs for the report's tests and its driver: a recording analysed
// through the public API as `orovox analyze --report` does, and long
// fabricated timelines for size and load-time checks.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orovox/orovox.h"
#include "tools/report.h"

namespace Orovox::Test {

inline std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error(path + ": cannot open");
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs of one label as cues: from a run's first frame to the next run's
// (the recording's end for the last), as the tool's cues are.
inline std::vector<Tool::Cue> RunsAsCues(const std::vector<int32_t>& label, const std::vector<std::string>& names,
                                        const std::string& rest, double fps, double duration) {
  std::vector<Tool::Cue> cues;
  for (size_t i = 0; i < label.size(); ++i) {
    if (i > 0 && label[i] == label[i - 1]) continue;
    if (!cues.empty()) cues.back().end = i / fps;
    cues.push_back({i / fps, duration, label[i] < 0 ? rest : names[static_cast<size_t>(label[i])]});
  }
  return cues;
}

// The frames' labels and volumes, the built-in profile's names, colours and
// vowels, and both pictures painted tile by tile from `frames`.
inline void FillFromFrames(Tool::ReportInput& in, const std::vector<Frame>& frames, const Profile& profile) {
  in.frames = static_cast<int64_t>(frames.size());
  in.labels = profile.names;
  in.colors = profile.colors;
  for (const std::string& name : profile.names)
    in.mouths.push_back(name == "A" || name == "I" || name == "U" || name == "E" || name == "O" ? name : "");
  in.rest = "rest";
  for (const Frame& f : frames) {
    in.volume.push_back(f.volume);
    in.label.push_back(f.mainPhoneme);
  }
  // One ramp and one loudest volume for every tile, as the tool paints them.
  auto pictures = std::make_shared<PictureFrames>();
  for (const Frame& f : frames) pictures->add(f);
  in.heatmap = [pictures](int64_t first, int64_t count) { return pictures->heatmap(8, first, count); };
  in.bars = [pictures, profile](int64_t first, int64_t count) {
    return pictures->bars(profile, 64, 0.5f, first, count);
  };
}

inline Tool::ReportInput AnalysedReport(const std::string& path, double tileSeconds) {
  const Audio audio = ReadAudioFile(path);
  const Profile profile = Profile::Default();
  Analyzer analyzer(profile, audio.rate);
  RecordingOptions options;
  options.fps = 60.0;
  const Timeline timeline = AnalyzeRecording(analyzer, audio, options);
  Tool::ReportInput in;
  in.file = path;
  in.rate = audio.rate;
  in.duration = audio.seconds();
  in.fps = options.fps;
  in.audioBytes = FileBytes(path);
  in.audioMime = "audio/wav";
  in.summary = {{"profile", "built-in (A, I, U, E, O)"}, {"look-ahead", "on"}};
  in.tileSeconds = tileSeconds;
  FillFromFrames(in, timeline.frames, profile);
  in.cues = RunsAsCues(in.label, in.labels, in.rest, in.fps, in.duration);
  return in;
}

// `seconds` of made-up speech at 60 fps: runs of 2 to 40 frames of a random
// vowel or rest, with volumes to match. The pictures come from `source`'s
// frames, taken in a shuffled order and disturbed, so that they compress
// like real ones; with `tinyPictures` every tile is a single pixel, which
// leaves only what the page itself costs.
inline Tool::ReportInput SyntheticReport(double seconds, const std::vector<Frame>& source, bool tinyPictures) {
  const Profile profile = Profile::Default();
  const auto count = static_cast<size_t>(std::llround(seconds * 60.0));
  std::mt19937 rng(12345);
  std::vector<Frame> frames;
  frames.reserve(count);
  const auto phonemes = static_cast<int32_t>(profile.names.size());
  std::normal_distribution<float> noise(0.0f, 2.0f);
  while (frames.size() < count) {
    const int32_t label = static_cast<int32_t>(rng() % static_cast<uint32_t>(phonemes + 1)) - 1;
    const size_t run = 2 + rng() % 39;
    const float loud = label < 0 ? 0.003f : 0.05f + 0.25f * static_cast<float>(rng() % 1000) / 1000.0f;
    for (size_t k = 0; k < run && frames.size() < count; ++k) {
      Frame f = tinyPictures ? Frame{} : source[rng() % source.size()];
      if (!tinyPictures)
        for (float& c : f.mfcc) c += noise(rng);
      f.weights.assign(profile.names.size(), label < 0 ? 0.2f : 0.3f / static_cast<float>(phonemes - 1));
      if (label >= 0) f.weights[static_cast<size_t>(label)] = 0.7f;
      f.volume = loud * (0.6f + 0.4f * std::sin(3.14159f * static_cast<float>(k) / static_cast<float>(run)));
      f.mainPhoneme = label;
      frames.push_back(std::move(f));
    }
  }
  Tool::ReportInput in;
  in.file = "synthetic " + std::to_string(static_cast<int64_t>(seconds)) + " s";
  in.rate = 16000;
  in.duration = static_cast<double>(count) / 60.0;
  in.fps = 60.0;
  in.tileSeconds = 10.0;
  FillFromFrames(in, frames, profile);
  if (tinyPictures) {
    auto pixel = [](int64_t, int64_t) { return Picture{1, 1, {Rgba32Pixel{128, 128, 128, 255}}}; };
    in.heatmap = pixel;
    in.bars = pixel;
  }
  in.cues = RunsAsCues(in.label, in.labels, in.rest, in.fps, in.duration);
  return in;
}

}  // namespace Orovox::Test
