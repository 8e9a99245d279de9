// The analyze command's timeline: frames or cues, of phonemes or of mouth
// shapes, in CSV, JSON, TSV or Moho, written a frame at a time as a
// recording streams.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orovox/mouth.h"
#include "orovox/orovox.h"
#include "outputs.h"
#include "writers.h"

namespace Orovox::Tool {

struct TimelineSettings {
  std::string format = "csv";  // csv, json, tsv or moho (the last two are cues)
  bool cues = false;
  double minCue = 0.0;  // seconds: shorter cues merge into their neighbours
  std::string file;     // the recording, as messages and the JSON head show it
  int32_t rate = 0;
  double fps = 60.0;
  std::string silence = "rest";  // the label of quiet frames
  std::string mapping;           // how the mapping was named (--visemes)
};

class TimelineWriter {
 public:
  using Emit = std::function<void(const std::string& text)>;
  // With a shaper, frames are labelled and valued by mouth shape; its
  // smoother is `smoother`, started at the mouth at rest.
  TimelineWriter(const TimelineSettings& settings, const Profile& profile, const MouthShaper* shaper,
                 std::optional<Smoother> smoother, Emit emit);

  // The next frame, at `time`; returns the label it was given.
  const std::string& Add(double time, const Frame& frame);
  // Everything that waits for the recording's length.
  void Finish(double duration);

  // What quiet frames are called.
  const std::string& Rest() const { return rest_; }

 private:
  TimelineSettings settings_;
  const Profile& profile_;
  const MouthShaper* shaper_;
  std::optional<Smoother> smoother_;
  Emit emit_;
  std::string rest_;
  bool json_;
  int64_t frames_ = 0;
  CueBuilder cues_;
  TextSpool body_;  // JSON frame lines: the head needs the length first
  std::vector<float> raw_;
};

}  // namespace Orovox::Tool
