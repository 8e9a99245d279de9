// Mouth shapes: openness from loudness, mappings onto target sets, smoothing
// and cue merging.
#include "orovox/mouth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "api/internal.h"

namespace Orovox {
namespace {

// Bounds both a parsed target array and Validate.
constexpr size_t kMaxTargets = 256;

// Joins with ", ": {"vrm", "arkit"} gives "vrm, arkit", and an empty list gives an empty string.
std::string Quoted(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s;
}

// The five vowels onto targets of the same shape, in the vowels' order.
MouthMapping Vowels(const std::string& name, const std::vector<std::string>& targets) {
  // `targets` must hold at least five names; target i follows vowel i with weight 1, openness
  // factor 1 and no rest share.
  static const char* const kVowels[] = {"A", "I", "U", "E", "O"};
  MouthMapping m{name, {}};
  for (size_t i = 0; i < 5; ++i) m.targets.push_back({targets[i], {{kVowels[i], 1.0f}}, 1.0f, 0.0f});
  return m;
}

// Targets named in order; `shapes` says which vowel each of some targets
// shows, `restTarget` takes the closed mouth.
MouthMapping Chart(const std::string& name, const std::vector<std::string>& targets,
                   const std::map<std::string, std::string>& shapes, const std::string& restTarget) {
  MouthMapping m{name, {}};
  for (const std::string& t : targets) {
    // Only the rest target gets a rest share of 1; every target gets openness factor 1.
    MouthMapping::Target target{t, {}, 1.0f, t == restTarget ? 1.0f : 0.0f};
    // A target takes weight 1 from each vowel whose shape names it, so targets that no vowel names
    // keep no weights: for "letters", D follows A and G follows nothing.
    for (const auto& [vowel, shape] : shapes)
      if (shape == t) target.weights.emplace_back(vowel, 1.0f);
    m.targets.push_back(target);
  }
  return m;
}

MouthMapping ArKit() {
  // Each vowel as a face rig shows it: the jaw opens most for A, then O and
  // E; U and O round and push the lips forward; I and E pull the corners
  // back. Left and right stay symmetric.
  using W = std::vector<std::pair<std::string, float>>;
  const W stretch = {{"E", 0.4f}, {"I", 0.3f}};
  const W smile = {{"I", 0.5f}, {"E", 0.2f}};
  // Each entry is name, phoneme weights, openness factor and rest share; no ARKit target holds a
  // rest share.
  return {"arkit",
          {{"jawOpen", {{"A", 0.9f}, {"E", 0.5f}, {"O", 0.6f}, {"I", 0.25f}, {"U", 0.2f}}, 1.0f, 0.0f},
           {"mouthFunnel", {{"O", 0.6f}, {"U", 0.4f}}, 1.0f, 0.0f},
           {"mouthPucker", {{"U", 0.8f}, {"O", 0.3f}}, 1.0f, 0.0f},
           {"mouthClose", {{"U", 0.2f}}, 1.0f, 0.0f},
           {"mouthStretchLeft", stretch, 1.0f, 0.0f},
           {"mouthStretchRight", stretch, 1.0f, 0.0f},
           {"mouthSmileLeft", smile, 1.0f, 0.0f},
           {"mouthSmileRight", smile, 1.0f, 0.0f}}};
}

// Never returns, so callers use it as a one-line check.
[[noreturn]] void Bad(const std::string& field, const std::string& why) {
  throw Error("mapping: " + field + " " + why);
}

std::string Shown(const nlohmann::json& j) {
  // Invalid UTF-8 is replaced rather than thrown on; text over 40 characters is cut to 37 plus
  // "...", 40 in all.
  std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

std::string Bound(float x) {
  char buf[32];
  // "%g" keeps bounds short: 1 prints "1", not "1.000000".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(x));
  return buf;
}

float Number(const nlohmann::json& j, const std::string& field, float lo, float hi) {
  const std::string range = "from " + Bound(lo) + " to " + Bound(hi);
  if (!j.is_number()) Bad(field, "must be a number " + range + ", not " + Shown(j));
  const double x = j.get<double>();
  // The negated test also refuses NaN; integers pass, as is_number accepts them.
  if (!(x >= lo && x <= hi)) Bad(field, "must be " + range + ", not " + Shown(j));
  return static_cast<float>(x);
}

}  // namespace

// --- Openness -------------------------------------------------------------------------------
float Openness::operator()(float volume) const {
  // Silence, or anything at or below the floor, gives a closed mouth.
  if (!std::isfinite(volume) || volume <= floor) return 0.0f;
  // The gain is in decibels: 20 dB multiplies the level by 10.
  const double level = (static_cast<double>(volume) - floor) * std::pow(10.0, gainDb / 20.0);
  const double k = knee;
  // Below the knee the level passes unchanged, above it the result is 1, and in between a
  // quadratic joins them smoothly; with knee 0.5 and level 1, over is 0.25 and the result is 1 -
  // 0.0625 / 1 = 0.9375. With knee 0 the first two tests cover every level, so 2k is never 0 in
  // the division.
  if (level <= 1.0 - k / 2) return static_cast<float>(level);
  if (level >= 1.0 + k / 2) return 1.0f;
  const double over = level - 1.0 + k / 2;
  return static_cast<float>(std::min(1.0, level - over * over / (2 * k)));
}

void Openness::Validate() const {
  // Each test is written negated so that NaN fails it.
  if (!(floor >= 0.0f && floor <= 1.0f)) throw Error("openness: floor must be from 0 to 1 (an RMS volume)");
  if (!(gainDb >= -60.0f && gainDb <= 60.0f)) throw Error("openness: gain must be from -60 to 60 dB");
  if (!(knee >= 0.0f && knee <= 1.0f)) throw Error("openness: knee must be from 0 to 1");
}

// --- Mappings -------------------------------------------------------------------------------
std::vector<std::string> MouthMapping::names() const {
  std::vector<std::string> n;
  for (const Target& t : targets) n.push_back(t.name);
  return n;
}

void MouthMapping::Validate() const {
  if (targets.empty()) Bad("targets", "must list at least one target");
  if (targets.size() > kMaxTargets) Bad("targets", "may list at most " + std::to_string(kMaxTargets) + " targets");
  std::set<std::string> seen;
  for (size_t i = 0; i < targets.size(); ++i) {
    const Target& t = targets[i];
    const std::string field = "targets[" + std::to_string(i) + "]";
    // An empty answer means the name is acceptable.
    const std::string problem = PhonemeNameProblem(t.name);
    if (!problem.empty()) Bad(field + ".name", "'" + t.name + "' " + problem);
    // Target names must be unique, as a target is found by name; within a target each phoneme may
    // appear once.
    if (!seen.insert(t.name).second) Bad(field + ".name", "'" + t.name + "' names an earlier target again");
    std::set<std::string> phonemes;
    for (const auto& [phoneme, w] : t.weights) {
      if (!phonemes.insert(phoneme).second) Bad(field + ".weights." + phoneme, "is given twice");
      if (!(w >= -1.0f && w <= 1.0f)) Bad(field + ".weights." + phoneme, "must be from -1 to 1");
    }
    if (!(t.openness >= 0.0f && t.openness <= 1.0f)) Bad(field + ".openness", "must be from 0 to 1");
    if (!(t.rest >= 0.0f && t.rest <= 1.0f)) Bad(field + ".rest", "must be from 0 to 1");
  }
}

const std::vector<std::string>& MouthMapping::BuiltinNames() {
  // Listed in the order messages show them; each name needs a branch in Builtin.
  static const std::vector<std::string> names = {"vrm", "vrm1", "visemes15", "arkit", "letters"};
  return names;
}

MouthMapping MouthMapping::Builtin(const std::string& name) {
  if (name == "vrm") return Vowels(name, {"A", "I", "U", "E", "O"});
  if (name == "vrm1") return Vowels(name, {"aa", "ih", "ou", "ee", "oh"});
  if (name == "visemes15")
    return Chart(name, {"sil", "PP", "FF", "TH", "DD", "kk", "CH", "SS", "nn", "RR", "aa", "E", "ih", "oh", "ou"},
                 {{"A", "aa"}, {"I", "ih"}, {"U", "ou"}, {"E", "E"}, {"O", "oh"}}, "sil");
  if (name == "arkit") return ArKit();
  if (name == "letters")
    // The mouth-chart letters: D wide open, C open, B nearly shut with the
    // teeth together (as for "ee"), E slightly rounded, F puckered; A, G
    // and H are consonant shapes no vowel takes; X is the mouth at rest.
    return Chart(name, {"A", "B", "C", "D", "E", "F", "G", "H", "X"},
                 {{"A", "D"}, {"I", "B"}, {"U", "F"}, {"E", "C"}, {"O", "E"}}, "X");
  throw Error("unknown mapping '" + name + "': the built-in ones are " + Quoted(BuiltinNames()) +
              "; or give a JSON mapping file");
}

MouthMapping MouthMapping::FromJson(const std::string& text) {
  nlohmann::json doc;
  try {
    // nlohmann's messages begin with a bracketed tag such as "[json.exception.parse_error.101] ",
    // cut off below so only the reason remains.
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    throw Error("mapping: not valid JSON: " + what);
  }
  if (!doc.is_object()) throw Error("mapping: not a JSON object (expected {\"targets\": [...]})");
  MouthMapping m;
  // Unknown keys are refused at both levels, so a misspelt field is reported rather than silently
  // ignored.
  for (const auto& [key, value] : doc.items()) {
    if (key == "name") {
      if (!value.is_string()) Bad("name", "must be a string");
      m.name = value.get<std::string>();
    } else if (key != "targets") {
      Bad("'" + key + "'", "is not a mapping field (name, targets)");
    }
  }
  if (!doc.contains("targets")) Bad("targets", "is missing: list the target shapes");
  const nlohmann::json& targets = doc["targets"];
  if (!targets.is_array()) Bad("targets", "must be an array of {\"name\", \"weights\", \"openness\", \"rest\"}");
  if (targets.size() > kMaxTargets) Bad("targets", "may list at most " + std::to_string(kMaxTargets) + " targets");
  for (size_t i = 0; i < targets.size(); ++i) {
    const nlohmann::json& t = targets[i];
    const std::string field = "targets[" + std::to_string(i) + "]";
    if (!t.is_object()) Bad(field, "must be an object with \"name\" and \"weights\"");
    Target target;
    for (const auto& [key, value] : t.items()) {
      const std::string f = field + "." + key;
      if (key == "name") {
        if (!value.is_string()) Bad(f, "must be a string");
        target.name = value.get<std::string>();
      } else if (key == "weights") {
        if (!value.is_object()) Bad(f, "must be an object of phoneme names and weights, e.g. {\"A\": 1}");
        // nlohmann objects iterate in key order, so the weights come in sorted phoneme order, not
        // file order; a phoneme repeated in the text keeps its last value.
        for (const auto& [phoneme, w] : value.items())
          target.weights.emplace_back(phoneme, Number(w, f + "." + phoneme, -1.0f, 1.0f));
      } else if (key == "openness") {
        target.openness = Number(value, f, 0.0f, 1.0f);
      } else if (key == "rest") {
        target.rest = Number(value, f, 0.0f, 1.0f);
      } else {
        Bad(f, "is not a target field (name, weights, openness, rest)");
      }
    }
    if (!t.contains("name")) Bad(field + ".name", "is missing");
    // Checked after the loop, as keys may come in any order: a target without weights must at
    // least take a rest share.
    if (!t.contains("weights") && target.rest == 0.0f)
      Bad(field + ".weights", "is missing: give the phonemes it follows, or a \"rest\" share");
    m.targets.push_back(std::move(target));
  }
  // An unnamed mapping is called "mapping", which Load then replaces with the file's path.
  if (m.name.empty()) m.name = "mapping";
  m.Validate();
  return m;
}

MouthMapping MouthMapping::Load(const std::string& path) {
  try {
    // A mapping file may hold at most 1 MiB.
    MouthMapping m = FromJson(ReadTextFile(path, size_t{1} << 20));
    if (m.name == "mapping") m.name = path;
    return m;
  } catch (const Error& e) {
    const std::string what = e.what();
    // Errors are prefixed with the path unless they already start with it.
    throw Error(what.rfind(path, 0) == 0 ? what : path + ": " + what);
  }
}

MouthMapping MouthMapping::FromNameOrFile(const std::string& spec) {
  const std::vector<std::string>& builtins = BuiltinNames();
  // A built-in name wins over a file of the same name.
  if (std::find(builtins.begin(), builtins.end(), spec) != builtins.end()) return Builtin(spec);
  if (!IdentifyFile(spec))
    throw Error("'" + spec + "' is neither a built-in mapping (" + Quoted(builtins) + ") nor a mapping file");
  return Load(spec);
}

std::string MouthMapping::ToJson() const {
  // Validated first, so only a mapping that FromJson would accept is written.
  Validate();
  nlohmann::json targetsJson = nlohmann::json::array();
  for (const Target& t : targets) {
    nlohmann::json w = nlohmann::json::object();
    for (const auto& [phoneme, weight] : t.weights) w[phoneme] = weight;
    targetsJson.push_back({{"name", t.name}, {"weights", w}, {"openness", t.openness}, {"rest", t.rest}});
  }
  return nlohmann::json{{"name", name}, {"targets", targetsJson}}.dump(2) + "\n";
}

// --- Shaper ---------------------------------------------------------------------------------
MouthShaper::MouthShaper(const MouthMapping& mapping, const Profile& profile, Openness openness,
                         const std::string& silenceLabel)
    : openness_(openness) {
  mapping.Validate();
  openness.Validate();
  const size_t p = profile.phonemeCount();
  const size_t n = mapping.targets.size();
  // Rows are targets and columns the profile's phonemes: entry [t * p + ph] is the weight target t
  // gives phoneme ph, 0 where none is given.
  matrix_.assign(n * p, 0.0f);
  for (size_t t = 0; t < n; ++t) {
    const MouthMapping::Target& target = mapping.targets[t];
    if (target.name == silenceLabel)
      throw Error(mapping.name + ": target '" + target.name +
                  "' is also the label of silent frames; choose another silence label");
    for (const auto& [phoneme, w] : target.weights) {
      const auto it = std::find(profile.names.begin(), profile.names.end(), phoneme);
      if (it == profile.names.end())
        throw Error(mapping.name + ": target '" + target.name + "' follows phoneme '" + phoneme +
                    "', which the profile lacks (it has " + Quoted(profile.names) +
                    "); write a mapping file for the profile's phonemes");
      matrix_[t * p + static_cast<size_t>(it - profile.names.begin())] = w;
    }
    names_.push_back(target.name);
    factor_.push_back(target.openness);
    rest_.push_back(target.rest);
  }
  // Ties go to the earlier target, so that a label never depends on more
  // than the table.
  auto best = [&](auto share) -> const std::string& {
    size_t at = n;
    float most = 0.0f;
    for (size_t t = 0; t < n; ++t)
      if (share(t) > most) most = share(t), at = t;
    return at < n ? names_[at] : silenceLabel;
  };
  // One label per phoneme, then a last one for silent frames, taken from the rest shares: for
  // "vrm" with a profile of A, I, U, E and O, phoneme A is labelled "A" and silence has no rest
  // target, so it gets the silence label.
  for (size_t ph = 0; ph < p; ++ph) labels_.push_back(best([&](size_t t) { return matrix_[t * p + ph]; }));
  labels_.push_back(best([&](size_t t) { return rest_[t]; }));
}

void MouthShaper::values(const float* weights, float volume, float* out) const {
  const float o = openness_(volume);
  const size_t p = labels_.size() - 1;
  for (size_t t = 0; t < names_.size(); ++t) {
    // The rest share fades as the mouth opens: rest 1 at openness 0.25 gives 0.75.
    float v = rest_[t] * (1.0f - o);
    if (o > 0.0f) {
      float sum = 0.0f;
      for (size_t ph = 0; ph < p; ++ph)
        if (std::isfinite(weights[ph])) sum += matrix_[t * p + ph] * weights[ph];
      // The openness factor f decides how much loudness drives the target: f = 1 scales the
      // phoneme sum by openness, f = 0 leaves it whole; non-finite weights add nothing.
      v += sum * (1.0f - factor_[t] + factor_[t] * o);
    }
    out[t] = std::clamp(v, 0.0f, 1.0f);
  }
}

std::vector<float> MouthShaper::values(const Frame& frame) const {
  std::vector<float> out(size());
  // The last label is for silence, so the phoneme count is one less.
  if (frame.weights.size() != labels_.size() - 1)
    throw Error("mouth shapes: the frame has " + std::to_string(frame.weights.size()) +
                " weights, the profile " + std::to_string(labels_.size() - 1) + " phonemes");
  values(frame.weights.data(), frame.volume, out.data());
  return out;
}

std::vector<float> MouthShaper::restValues() const {
  std::vector<float> out(size());
  // The values values() gives at openness 0.
  for (size_t t = 0; t < out.size(); ++t) out[t] = std::clamp(rest_[t], 0.0f, 1.0f);
  return out;
}

const std::string& MouthShaper::label(int32_t phoneme) const {
  // A silent frame's -1, or any index past the phonemes, gets the silence label.
  if (phoneme < 0 || static_cast<size_t>(phoneme) + 1 >= labels_.size()) return labels_.back();
  return labels_[static_cast<size_t>(phoneme)];
}

// --- Smoother -------------------------------------------------------------------------------
Smoother::Smoother(size_t count, double attackMs, double releaseMs) : values_(count, 0.0f) {
  if (!(attackMs >= 0.0 && attackMs <= 10000.0)) throw Error("smoother: attack must be from 0 to 10000 ms");
  if (!(releaseMs >= 0.0 && releaseMs <= 10000.0)) throw Error("smoother: release must be from 0 to 10000 ms");
  // Kept as time constants in seconds; values start at 0.
  attack_ = attackMs / 1000.0;
  release_ = releaseMs / 1000.0;
}

const std::vector<float>& Smoother::step(const float* target, double seconds) {
  if (!(seconds > 0.0 && std::isfinite(seconds))) throw Error("smoother: a step must cover a positive time");
  // The share of the way covered in `seconds` for each direction; a time
  // constant of 0 jumps.
  const float up = attack_ > 0.0 ? static_cast<float>(-std::expm1(-seconds / attack_)) : 1.0f;
  const float down = release_ > 0.0 ? static_cast<float>(-std::expm1(-seconds / release_)) : 1.0f;
  for (size_t i = 0; i < values_.size(); ++i) {
    const float x = std::isfinite(target[i]) ? target[i] : 0.0f;
    float& y = values_[i];
    // Rising values use the attack constant and falling ones the release constant, so a mouth can
    // open fast and close slowly.
    y += (x - y) * (x > y ? up : down);
  }
  return values_;
}

const std::vector<float>& Smoother::step(const std::vector<float>& target, double seconds) {
  if (target.size() != values_.size())
    throw Error("smoother: " + std::to_string(target.size()) + " values given, " + std::to_string(values_.size()) +
                " smoothed");
  return step(target.data(), seconds);
}

void Smoother::reset(const std::vector<float>& values) {
  if (values.size() != values_.size())
    throw Error("smoother: " + std::to_string(values.size()) + " values given, " + std::to_string(values_.size()) +
                " smoothed");
  values_ = values;
}

// --- Cues -----------------------------------------------------------------------------------
std::vector<Segment> MergeShortCues(std::vector<Segment> cues, double minSeconds) {
  // The negated test also refuses NaN and infinity.
  if (!(minSeconds >= 0.0 && std::isfinite(minSeconds))) throw Error("cues: the shortest cue must be at least 0 s");
  for (size_t i = 0; i < cues.size(); ++i) {
    // Cues must run end to start with no gaps or overlaps, as a merge gives one cue the other's
    // end.
    if (!(cues[i].end >= cues[i].start) || (i > 0 && cues[i].start != cues[i - 1].end))
      throw Error("cues: cue " + std::to_string(i) + " does not start where the previous one ends");
  }
  const size_t n = cues.size();
  if (n < 2 || minSeconds == 0.0) return cues;
  // A list linked both ways over the cues, and the short ones by length, so
  // that a long run of one-frame cues merges in n log n.
  std::vector<size_t> prev(n), next(n);
  const size_t none = static_cast<size_t>(-1);
  for (size_t i = 0; i < n; ++i) prev[i] = i == 0 ? none : i - 1, next[i] = i + 1 == n ? none : i + 1;
  auto length = [&](size_t i) { return cues[i].end - cues[i].start; };
  // Ordered by length and then by index, so the shortest cue merges first and ties go to the
  // earlier one; an entry must be erased before its cue's length changes, or it could not be found
  // again.
  std::set<std::pair<double, size_t>> shortest;
  for (size_t i = 0; i < n; ++i)
    if (length(i) < minSeconds) shortest.insert({length(i), i});
  size_t alive = n;
  // Joins cue b (the next one) into cue a.
  auto join = [&](size_t a, size_t b) {
    shortest.erase({length(a), a});
    shortest.erase({length(b), b});
    cues[a].end = cues[b].end;
    next[a] = next[b];
    if (next[b] != none) prev[next[b]] = a;
    --alive;
    // A merged cue still shorter than the minimum goes back in to be merged again.
    if (length(a) < minSeconds) shortest.insert({length(a), a});
  };
  // Stops when no cue is short or only one is left, even if it is short.
  while (!shortest.empty() && alive > 1) {
    const size_t i = shortest.begin()->second;
    const size_t before = prev[i], after = next[i];
    // A short cue between two of the same label joins both into one: X 0 to 1, A 1 to 1.02, X 1.02
    // to 2 with a 0.05 s minimum give a single X from 0 to 2.
    if (before != none && after != none && cues[before].label == cues[after].label) {
      join(before, i);
      join(before, after);
    } else if (after == none || (before != none && length(before) >= length(after))) {
      join(before, i);
    } else {
      // The earlier index always survives a join, so the first cue stays
      // the list's head.
      cues[i].label = cues[after].label;
      join(i, after);
    }
  }
  std::vector<Segment> out;
  // Walks the surviving cues from index 0, which a join never removes.
  for (size_t i = 0; i != none; i = next[i]) out.push_back(cues[i]);
  return out;
}

}  // namespace Orovox
