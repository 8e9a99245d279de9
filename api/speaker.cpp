// Learning a speaker: a fading mean of the coefficients of voiced frames,
// set against the mean of the voices a profile was trained on.
#include <cmath>

#include <nlohmann/json.hpp>

#include "api/internal.h"
#include "orovox/orovox.h"

namespace Orovox {

void LearnSpeaker(SpeakerState& state, const float* mfcc, size_t m, double seconds, const SpeakerPrior& prior) {
  if (!(seconds > 0.0)) return;
  if (state.sum.size() != m) state.sum.assign(m, 0.0);
  // Time-based, so that the rate at which frames are analysed does not
  // change what is learnt: a frame counts for the audio it stands for.
  const double fade = std::exp(-seconds / static_cast<double>(prior.memorySeconds));
  for (size_t i = 0; i < m; ++i) state.sum[i] = state.sum[i] * fade + static_cast<double>(mfcc[i]) * seconds;
  state.seconds = state.seconds * fade + seconds;
}

void SpeakerOffsetOf(const SpeakerState& state, const SpeakerPrior& prior, float* offset, size_t m) {
  // The speaker's mean is trusted in proportion to how much was heard: after
  // priorSeconds of speech half of the difference is taken off.
  const bool known = state.seconds > 0.0 && state.sum.size() == m && prior.populationMean.size() == m;
  const double trust = known ? state.seconds / (state.seconds + static_cast<double>(prior.priorSeconds)) : 0.0;
  for (size_t i = 0; i < m; ++i)
    offset[i] = known ? static_cast<float>(trust * (state.sum[i] / state.seconds -
                                                    static_cast<double>(prior.populationMean[i])))
                      : 0.0f;
}

std::string SpeakerState::ToJson() const {
  nlohmann::json j = {{"format", "orovox-speaker"}, {"version", 1}, {"seconds", seconds}, {"sum", sum}};
  return j.dump() + "\n";
}

SpeakerState SpeakerState::FromJson(const std::string& text) {
  SpeakerState s;
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (!j.is_object() || j.value("format", "") != "orovox-speaker")
      throw Error("speaker: not a saved speaker (\"format\": \"orovox-speaker\" is missing)");
    if (j.value("version", 0) != 1) throw Error("speaker: version is not supported (this build reads version 1)");
    const nlohmann::json& sec = j.at("seconds");
    const nlohmann::json& sum = j.at("sum");
    if (!sec.is_number() || !sum.is_array()) throw Error("speaker: \"seconds\" must be a number and \"sum\" an array");
    s.seconds = sec.get<double>();
    for (const nlohmann::json& x : sum) {
      if (!x.is_number()) throw Error("speaker: \"sum\" must hold numbers");
      s.sum.push_back(x.get<double>());
    }
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    throw Error("speaker: " + what);
  }
  if (!(std::isfinite(s.seconds) && s.seconds >= 0.0)) throw Error("speaker: \"seconds\" must be at least 0");
  for (double x : s.sum)
    if (!std::isfinite(x)) throw Error("speaker: \"sum\" holds a value that is not finite");
  return s;
}

}  // namespace Orovox
