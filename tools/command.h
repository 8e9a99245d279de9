// What the tool's commands share: the form of a command, usage errors and
// the checks more than one command makes.
#pragma once

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orovox/orovox.h"

namespace CLI {
class App;
}

namespace Orovox::Tool {

// A mistake in how the tool was called, as opposed to a failure doing it:
// exit status 2 rather than 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One command: its options are bound to the object, then it runs once.
class Command {
 public:
  virtual ~Command() = default;
  virtual void Wire(CLI::App& sub) = 0;
  // The real-valued options as parsed: CLI11's range checks let NaN through
  // (every comparison with it is false), so the caller refuses it.
  virtual std::vector<std::pair<const char*, double>> Reals() const = 0;
  // Results to `out`, messages to `err`; throws UsageError or another
  // exception on failure.
  virtual int Run(std::istream& in, std::ostream& out, std::ostream& err) const = 0;
};

std::unique_ptr<Command> AnalyzeCommand();
std::unique_ptr<Command> CalibrateCommand();
std::unique_ptr<Command> StreamCommand();

constexpr const char* kSilenceLabelHelp =
    "Label of silent frames: 1 to 32 characters without spaces, commas, quotes or backslashes";
constexpr const char* kProfileHelp = "Phoneme profile (JSON); the built-in five vowels by default";

// The profile at `path`, or the built-in one when it is empty.
Profile LoadProfile(const std::string& path);

// `what` names the label in the message.
void CheckLabel(const std::string& what, const std::string& label);
// Silent frames may not share a label with a phoneme of the profile.
void CheckSilenceLabel(const std::string& label, const Profile& profile);

// The fix for a recording slower than the analysis (`against` says whose
// rate that is): the filter bank needs the whole band up to half that rate.
std::string SlowRecording(const std::string& file, int32_t rate, int32_t analysisRate, const std::string& against);

}  // namespace Orovox::Tool
