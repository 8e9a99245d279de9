// What the report page needs of each frame, gathered as a recording streams:
// its label and volume (a few bytes), and the cue track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orovox/mouth.h"
#include "orovox/orovox.h"
#include "report.h"
#include "writers.h"

namespace Orovox::Tool {

class ReportFrames {
 public:
  // Labels are the profile's phonemes, or the shaper's shapes when there is
  // one; `rest` is what quiet frames are called.
  ReportFrames(const Profile& profile, const MouthShaper* shaper, const std::string& rest, double minCue);

  void Add(double time, const std::string& label, float volume);

  // The page's labels, colours, mouths, per-frame data and cues; the caller
  // adds the recording, the summary and the pictures.
  ReportInput Finish(double duration);

 private:
  int32_t IndexOf(const std::string& label) const;

  std::vector<std::string> labels_, mouths_;
  std::vector<ColorEntry> colors_;
  std::string rest_;
  double minCue_;
  std::vector<float> volume_;
  std::vector<int32_t> label_;
  CueBuilder cues_;
};

}  // namespace Orovox::Tool
