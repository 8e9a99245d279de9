/*
 * Small helpers shared by the commands: loading a profile with a built-in fallback, validating
 * labels, and wording the slow-recording message. Each check throws UsageError so the caller exits
 * with status 2.
 */
#include "command.h"

#include "writers.h"

namespace Orovox::Tool {

// An empty path is the only way to get Profile::Default().
Profile LoadProfile(const std::string& path) { return path.empty() ? Profile::Default() : Profile::Load(path); }

void CheckLabel(const std::string& what, const std::string& label) {
  const std::string problem = PhonemeNameProblem(label);
  // PhonemeNameProblem returns an empty string for an acceptable name and a reason otherwise.
  if (!problem.empty()) throw UsageError(what + " '" + label + "' " + problem);
}

void CheckSilenceLabel(const std::string& label, const Profile& profile) {
  for (const std::string& n : profile.names)
    if (n == label) throw UsageError("the silence label '" + n + "' is also a phoneme of the profile");
}

// E.g. a file at 16000 Hz against 22050 Hz suggests resampling, or "--analysis-rate 16000".
std::string SlowRecording(const std::string& file, int32_t rate, int32_t analysisRate, const std::string& against) {
  return file + ": recorded at " + Kilohertz(rate) + ", below " + against + " of " + Kilohertz(analysisRate) +
         ": resample to " + Kilohertz(analysisRate) + ", or calibrate with --analysis-rate " + std::to_string(rate);
}

}  // namespace Orovox::Tool
