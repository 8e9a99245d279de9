// Mouth shapes in the tool: the options analyze and stream share
// (--visemes, --attack, --release, --gain, --floor) and the outputs that
// name target shapes instead of phonemes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orovox/mouth.h"
#include "orovox/orovox.h"
#include "writers.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace Orovox::Tool {

class ShapeOptions {
 public:
  // Chosen by watching the sample and the voices: 40 ms lets a syllable's
  // vowel show within about two frames, and a 100 ms release keeps the
  // mouth from snapping shut between the vowels of a word.
  static constexpr double kAttackMs = 40.0, kReleaseMs = 100.0;

  // After the command's own options: --floor refers to its --silence.
  void Wire(CLI::App& sub);
  std::vector<std::pair<const char*, double>> Reals() const;

  // A mapping was asked for (--visemes, or `fallback` when not empty).
  bool Active(const std::string& fallback = "") const { return !visemes_.empty() || !fallback.empty(); }
  const std::string& Visemes() const { return visemes_; }
  // Refuses shaping options without a mapping, and --floor beside --silence.
  // Returns the volume below which a frame is rest: --floor, else --silence.
  float CheckAndRestVolume(bool active, float silence) const;
  // The mapping (--visemes, else `fallback`) bound to the profile. Throws
  // UsageError for an unknown name, Error for a bad file.
  std::unique_ptr<MouthShaper> Shaper(const Profile& profile, const std::string& silenceLabel, float restVolume,
                                      const std::string& fallback = "") const;
  Smoother MakeSmoother(size_t count) const { return Smoother(count, attack_, release_); }

 private:
  std::string visemes_;
  double attack_ = kAttackMs, release_ = kReleaseMs;
  float gain_ = Openness{}.gainDb, floor_ = Openness{}.floor;
  CLI::Option *attackOption_ = nullptr, *releaseOption_ = nullptr, *gainOption_ = nullptr, *floorOption_ = nullptr,
              *silenceOption_ = nullptr;
};

// CSV with the target shapes as columns; the stream shares the line form.
std::string ShapeCsvHeader(const MouthShaper& shaper);
std::string ShapeCsvLine(double time, float volume, float openness, const std::string& label, const float* values,
                         size_t count);
std::string ShapeCuesCsv(const std::vector<Cue>& cues);

struct ShapeJsonHead {
  std::string file;
  int32_t rate;
  double duration;  // seconds
  double fps;
  std::string mapping;
  const MouthShaper& shaper;
  std::string rest;
};
// As FramesJsonHead and FrameJsonLine, with shapes for phonemes.
std::string ShapesJsonHead(const ShapeJsonHead& head);
std::string ShapeJsonLine(double time, float volume, float openness, const std::string& label, const float* values,
                          size_t count);
std::string ShapeCuesJson(const ShapeJsonHead& head, const std::vector<Cue>& cues);

// Cues shorter than `minSeconds` merged into their neighbours.
std::vector<Cue> MergeCues(const std::vector<Cue>& cues, double minSeconds);

}  // namespace Orovox::Tool
