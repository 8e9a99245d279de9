/*
 * Builds the report page's labels from either a profile's phonemes or a mouth shaper's shapes,
 * then gathers one label index and one volume per frame, plus a cue track, as frames arrive. The
 * constructor fixes the labels, their mouths and their colours; Add appends one frame at a time;
 * Finish hands everything to a ReportInput and merges cues shorter than the minimum into their
 * neighbours.
 */
#include "report_frames.h"

#include <algorithm>
#include <cmath>

#include "shapes.h"

namespace Orovox::Tool {
namespace {

bool IsVowel(const std::string& name) {
  return name == "A" || name == "I" || name == "U" || name == "E" || name == "O";
}

// Shapes have no colours of their own: evenly spaced hues, bright enough
// to read a label on.
ColorEntry Hue(size_t i, size_t count) {
  // Hues are spread over six sectors, so each channel ranges from 0.35 to 0.9. For example i = 0
  // of 3 gives h = 0, and the channels come out as 0.35, 0.9 and 0.9.
  const double h = 6.0 * static_cast<double>(i) / static_cast<double>(std::max<size_t>(count, 1));
  auto channel = [&](double offset) {
    const double x = std::fmod(h + offset, 6.0);
    return static_cast<float>(0.35 + 0.55 * std::clamp(std::min(x, 4.0 - x), 0.0, 1.0));
  };
  return {channel(5.0), channel(3.0), channel(1.0), 1.0f};
}

}  // namespace

ReportFrames::ReportFrames(const Profile& profile, const MouthShaper* shaper, const std::string& rest, double minCue)
    : rest_(rest), minCue_(minCue) {
  if (shaper) {
    for (const std::string& name : shaper->names()) {
      // The rest label and any shape already listed are skipped, so each label appears once.
      if (name == rest || IndexOf(name) >= 0) continue;
      labels_.push_back(name);
      // A shape is drawn as the vowel whose label it is.
      std::string mouth;
      // The mouth is the first vowel phoneme of the profile that the shaper maps to this shape; a
      // shape that no vowel maps to stays "" and is drawn closed.
      for (size_t p = 0; p < profile.names.size() && mouth.empty(); ++p)
        if (shaper->label(static_cast<int32_t>(p)) == name && IsVowel(profile.names[p])) mouth = profile.names[p];
      mouths_.push_back(mouth);
    }
    for (size_t i = 0; i < labels_.size(); ++i) colors_.push_back(Hue(i, labels_.size()));
  } else {
    for (size_t p = 0; p < profile.names.size(); ++p) {
      if (profile.names[p] == rest || IndexOf(profile.names[p]) >= 0) continue;
      labels_.push_back(profile.names[p]);
      mouths_.push_back(IsVowel(profile.names[p]) ? profile.names[p] : "");
      // Phonemes without a profile colour are hued by their profile index over all the profile's
      // names, not by their position among the labels.
      colors_.push_back(p < profile.colors.size() ? profile.colors[p] : Hue(p, profile.names.size()));
    }
  }
}

int32_t ReportFrames::IndexOf(const std::string& label) const {
  const auto at = std::find(labels_.begin(), labels_.end(), label);
  return at == labels_.end() ? -1 : static_cast<int32_t>(at - labels_.begin());
}

void ReportFrames::Add(double time, const std::string& label, float volume) {
  volume_.push_back(volume);
  // A label that is not among the labels yields -1, the same index the rest label gets.
  label_.push_back(label == rest_ ? -1 : IndexOf(label));
  cues_.Add(time, label);
}

// Moves the gathered vectors into the result, so it is called once, after the last Add; frames is
// the count of Add calls.
ReportInput ReportFrames::Finish(double duration) {
  ReportInput in;
  in.duration = duration;
  in.frames = static_cast<int64_t>(volume_.size());
  in.labels = std::move(labels_);
  in.colors = std::move(colors_);
  in.mouths = std::move(mouths_);
  in.rest = rest_;
  in.volume = std::move(volume_);
  in.label = std::move(label_);
  in.cues = MergeCues(cues_.Finish(duration), minCue_);
  return in;
}

}  // namespace Orovox::Tool
