/*
 * Wires the mouth-shaping options onto a subcommand, checks how they combine, builds a MouthShaper
 * from a named or file mapping, and formats shape frames and cue tracks as CSV and JSON text. Wire
 * must run after the command has added --silence, because it looks that option up.
 * CheckAndRestVolume reads the counts that parsing fills in, so it runs after parsing and before
 * Shaper. The JSON head stops inside an open object with a trailing comma; ShapesJsonHead
 * continues it with a frames array, and ShapeCuesJson continues it with a cue list.
 */
#include "shapes.h"

#include <CLI/CLI.hpp>

#include "command.h"

namespace Orovox::Tool {
namespace {

std::string Head(const ShapeJsonHead& h) {
  std::string s = "{\n  \"file\": " + JsonString(h.file) + ",\n  \"rate\": " + std::to_string(h.rate) +
                  ",\n  \"duration\": " + Fixed(h.duration, 4) + ",\n  \"fps\": " + Number(h.fps, true) +
                  ",\n  \"mapping\": " + JsonString(h.mapping) + ",\n  \"shapes\": [";
  // Shapes are listed in the shaper's order, which is also the order of each line's values.
  for (size_t t = 0; t < h.shaper.size(); ++t) s += (t ? ", " : "") + JsonString(h.shaper.names()[t]);
  return s + "],\n  \"rest\": " + JsonString(h.rest) + ",\n";
}

}  // namespace

void ShapeOptions::Wire(CLI::App& sub) {
  // CLI11 returns null here when the command has no --silence, and the later checks then skip that
  // option.
  silenceOption_ = sub.get_option_no_throw("--silence");
  sub.add_option("--visemes", visemes_,
                 "Mouth shapes instead of phonemes: vrm, vrm1, visemes15, arkit, letters, or a JSON mapping file");
  attackOption_ = sub.add_option("--attack", attack_, "With --visemes: milliseconds a rising shape takes (time constant)")
                      ->capture_default_str()->check(CLI::Range(0.0, 10000.0));
  releaseOption_ = sub.add_option("--release", release_, "With --visemes: milliseconds a falling shape takes (time constant)")
                       ->capture_default_str()->check(CLI::Range(0.0, 10000.0));
  gainOption_ = sub.add_option("--gain", gain_, "With --visemes: dB added to the volume before it opens the mouth")
                    ->capture_default_str()->check(CLI::Range(-60.0f, 60.0f));
  // --floor captures no default string because, left unset, the rest volume comes from --silence.
  floorOption_ = sub.add_option("--floor", floor_,
                                "With --visemes: volume (RMS) at and below which the mouth rests (default: --silence)")
                     ->check(CLI::Range(0.0f, 1.0f));
}

std::vector<std::pair<const char*, double>> ShapeOptions::Reals() const {
  return {{"--attack", attack_}, {"--release", release_}, {"--gain", gain_}, {"--floor", floor_}};
}

float ShapeOptions::CheckAndRestVolume(bool active, float silence) const {
  // Without a mapping, any shaping option given on the command line (count above zero) is a usage
  // error.
  if (!active) {
    for (const CLI::Option* o : {attackOption_, releaseOption_, gainOption_, floorOption_})
      if (o != nullptr && o->count() > 0)
        throw UsageError(o->get_name() + " shapes the mouth; it needs --visemes (e.g. --visemes vrm)");
    return silence;
  }
  // With a mapping, --floor wins only when --silence was not also given; otherwise the rest volume
  // is --silence.
  if (floorOption_ != nullptr && floorOption_->count() > 0) {
    if (silenceOption_ != nullptr && silenceOption_->count() > 0)
      throw UsageError("--floor and --silence both set the volume below which the mouth rests; give one");
    return floor_;
  }
  return silence;
}

std::unique_ptr<MouthShaper> ShapeOptions::Shaper(const Profile& profile, const std::string& silenceLabel,
                                                  float restVolume, const std::string& fallback) const {
  const std::string spec = visemes_.empty() ? fallback : visemes_;
  MouthMapping mapping;
  try {
    // When the spec names no existing file, the failure is a mistyped name and becomes a
    // UsageError; a file that exists but fails to load rethrows the original Error.
    mapping = MouthMapping::FromNameOrFile(spec);
  } catch (const Error& e) {
    // A name that is neither built in nor a file is a mistake in the call.
    if (!IdentifyFile(spec)) throw UsageError(std::string("--visemes: ") + e.what());
    throw;
  }
  try {
    // The rest volume becomes the openness floor, combined with the --gain value and the default
    // knee.
    return std::make_unique<MouthShaper>(mapping, profile, Openness{restVolume, gain_, Openness{}.knee}, silenceLabel);
  } catch (const Error& e) {
    throw UsageError(std::string("--visemes: ") + e.what());
  }
}

std::string ShapeCsvHeader(const MouthShaper& shaper) {
  std::string s = "time,volume,openness,shape";
  for (const std::string& n : shaper.names()) s += "," + n;  // target names need no quoting
  return s + "\n";
}

std::string ShapeCsvLine(double time, float volume, float openness, const std::string& label, const float* values,
                         size_t count) {
  // Time and openness use four decimals; volume is written with Number instead of a fixed width.
  std::string s = Fixed(time, 4) + "," + Number(volume, false) + "," + Fixed(openness, 4) + "," + label;
  for (size_t t = 0; t < count; ++t) s += "," + Fixed(values[t], 4);
  return s + "\n";
}

std::string ShapeCuesCsv(const std::vector<Cue>& cues) {
  std::string s = "start,end,shape\n";
  for (const Cue& c : cues) s += Fixed(c.start, 4) + "," + Fixed(c.end, 4) + "," + c.label + "\n";
  return s;
}

std::string ShapesJsonHead(const ShapeJsonHead& head) { return Head(head) + "  \"frames\": [\n"; }

std::string ShapeJsonLine(double time, float volume, float openness, const std::string& label, const float* values,
                          size_t count) {
  std::string s = "    {\"time\": " + Fixed(time, 4) + ", \"volume\": " + Number(volume, true) +
                  ", \"openness\": " + Fixed(openness, 4) + ", \"shape\": " + JsonString(label) + ", \"values\": [";
  for (size_t t = 0; t < count; ++t) s += (t ? ", " : "") + Fixed(values[t], 4);
  return s + "]}";
}

std::string ShapeCuesJson(const ShapeJsonHead& head, const std::vector<Cue>& cues) {
  return Head(head) + CueListJson(cues, "shape");
}

// Converts the cues to segments for MergeShortCues and back, keeping the labels and their order.
std::vector<Cue> MergeCues(const std::vector<Cue>& cues, double minSeconds) {
  std::vector<Segment> segments;
  segments.reserve(cues.size());
  for (const Cue& c : cues) segments.push_back({c.start, c.end, c.label});
  std::vector<Cue> merged;
  for (Segment& s : MergeShortCues(std::move(segments), minSeconds)) merged.push_back({s.start, s.end, std::move(s.label)});
  return merged;
}

}  // namespace Orovox::Tool
