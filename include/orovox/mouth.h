// Mouth shapes for animation: a profile's phoneme weights and a block's
// volume turned into the values of a fixed set of shapes (avatar blend
// shapes, visemes, the letters of 2D mouth charts), smoothed over time.
//
//   Orovox::MouthShaper mouth(Orovox::MouthMapping::Builtin("vrm"), analyzer.profile());
//   Orovox::Smoother smooth(mouth.size(), 40.0, 100.0);        // attack, release (ms)
//   Orovox::Frame f = analyzer.analyze();                      // once per video frame
//   const std::vector<float>& v = smooth.step(mouth.values(f), 1.0 / 60);
//   for (size_t t = 0; t < mouth.size(); ++t) SetShape(mouth.names()[t], v[t]);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orovox/orovox.h"

namespace Orovox {

// How far the mouth opens for a block's volume (RMS), from 0 to 1:
//
//   level    = max(0, volume - floor) * 10^(gainDb / 20)
//   openness = level                                    for level <= 1 - knee/2
//            = level - (level - 1 + knee/2)^2 / (2 knee) within knee/2 of 1
//            = 1                                        for level >= 1 + knee/2
//
// The mouth opens in proportion to the voice above the noise floor and bends
// smoothly into fully open instead of clipping. At or below the floor the
// openness is 0, and a block below it is rest.
struct Openness {
  float floor = 0.01f;   // RMS; the analyzer's default silence volume
  float gainDb = 20.0f;  // -60 to 60 dB; the default opens speech at about 0.1 RMS fully
  float knee = 0.5f;     // 0 (a hard corner) to 1, in units of openness

  float operator()(float volume) const;  // 0 for a volume that is not finite
  void Validate() const;                 // throws Error naming the field and its range
};

// A set of target shapes and how each follows the phonemes. For a frame
// with phoneme weights w (summing to 1) and openness o:
//
//   value[t] = clamp(sum_p weight[t][p] * w[p] * (1 - factor[t] + factor[t] * o)
//                    + rest[t] * (1 - o), 0, 1)
//
// except that in a rest frame (o = 0) the phoneme terms are 0: what the
// analyzer makes of noise must not move the mouth. `factor` (the target's
// "openness") is how much it follows loudness: 1 scales it by the openness,
// 0 shows the phoneme's shape at any volume. `rest` is the target's share of
// the closed mouth (sil, X).
struct MouthMapping {
  struct Target {
    std::string name;                                   // a phoneme-name-like label
    std::vector<std::pair<std::string, float>> weights;  // phoneme name, -1 to 1
    float openness = 1.0f;                              // 0 to 1
    float rest = 0.0f;                                  // 0 to 1
  };
  std::string name;  // for messages
  std::vector<Target> targets;

  std::vector<std::string> names() const;
  // Throws Error naming the first bad field, e.g. "targets[2].weights.A".
  void Validate() const;

  // vrm, vrm1, visemes15, arkit, letters.
  static const std::vector<std::string>& BuiltinNames();
  static MouthMapping Builtin(const std::string& name);  // throws Error listing the names
  // A JSON mapping file:
  //   {"name": "mine", "targets": [
  //     {"name": "open", "weights": {"A": 1, "O": 0.5}, "openness": 1, "rest": 0}, ...]}
  // "openness" (default 1) and "rest" (default 0) are optional; any other
  // key is refused, so that a misspelt one is not silently ignored.
  static MouthMapping FromJson(const std::string& text);
  static MouthMapping Load(const std::string& path);  // messages start with the path
  // A built-in name, or else a path to a JSON file.
  static MouthMapping FromNameOrFile(const std::string& spec);
  std::string ToJson() const;
};

// A mapping bound to a profile's phonemes and an openness curve: the values
// of every target for a frame, and the label a cue gets.
class MouthShaper {
 public:
  // Throws Error when the mapping names a phoneme the profile lacks, or a
  // target is called `silenceLabel`.
  MouthShaper(const MouthMapping& mapping, const Profile& profile, Openness openness = {},
              const std::string& silenceLabel = "rest");

  size_t size() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  const Openness& openness() const { return openness_; }

  // `weights` holds one value per phoneme of the profile.
  void values(const float* weights, float volume, float* out) const;
  std::vector<float> values(const Frame& frame) const;
  // The values of a rest frame: where a smoother should start, so that the
  // first frames show the mouth at rest (sil, X) rather than nothing.
  std::vector<float> restValues() const;

  // The label of a frame whose main phoneme is `phoneme` (-1: rest): the
  // target the phoneme weighs most on, and for rest the target with the
  // largest rest share, or the silence label when none has one.
  const std::string& label(int32_t phoneme) const;
  // The volume below which a frame is rest: an analyzer's silence volume.
  float restVolume() const { return openness_.floor; }

 private:
  std::vector<std::string> names_;
  std::vector<float> matrix_;  // size() x P
  std::vector<float> factor_, rest_;
  std::vector<std::string> labels_;  // P + 1: the phonemes' labels, then rest's
  Openness openness_;
};

// Exponential smoothing of several values over time, with one time constant
// for rising values (attack) and another for falling ones (release). Each
// step covers the time that passed, so the curve in time is the same at any
// frame rate: a value held at x for t seconds moves a share
// 1 - exp(-t / tau) of the way to it. Values start at 0, or where reset()
// puts them.
// Cheap and allocation-free per step, for an audio or render thread.
class Smoother {
 public:
  // Times in milliseconds, 0 (no smoothing) to 10000; throws Error otherwise.
  Smoother(size_t count, double attackMs, double releaseMs);

  // Moves every value towards `target` (count values) over `seconds` (> 0).
  const std::vector<float>& step(const float* target, double seconds);
  const std::vector<float>& step(const std::vector<float>& target, double seconds);
  const std::vector<float>& values() const { return values_; }
  void reset() { values_.assign(values_.size(), 0.0f); }
  void reset(const std::vector<float>& values);  // count values; throws Error otherwise
  size_t size() const { return values_.size(); }

 private:
  double attack_, release_;  // seconds
  std::vector<float> values_;
};

// Cues shorter than `minSeconds` merged into their neighbours, shortest
// first: a short cue goes into the longer neighbour (the earlier one on a
// tie), and neighbours left with the same label join. The cues must tile a
// span (each one's end the next one's start); the result tiles the same
// span. One cue is always kept.
std::vector<Segment> MergeShortCues(std::vector<Segment> cues, double minSeconds);

}  // namespace Orovox
