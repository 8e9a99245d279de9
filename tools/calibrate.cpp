// orovox calibrate PHONEME=FILE ... [--labelled LIST]: a profile from
// labelled recordings.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "command.h"
#include "outputs.h"

namespace Orovox::Tool {
namespace {

// A list of labelled recordings: one "AUDIO LABELS" pair of paths a line,
// relative to the list's own folder.
std::vector<std::pair<std::string, std::string>> LabelledList(const std::string& path) {
  const std::string text = ReadTextFile(path);
  // The folder keeps its trailing slash, so a relative path is joined by plain concatenation; a
  // list path without a slash leaves the listed paths as they are, relative to the working
  // directory.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  // n counts lines from 1 so that a message names the line as an editor shows it.
  for (size_t n = 1; std::getline(lines, line); ++n) {
    // Blank or whitespace-only lines are skipped, and '#' marks a comment only in the first
    // column: "  # note" is read as two fields.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string audio, labels, extra;
    // Exactly two whitespace-separated fields: one field fails the first extraction, and a third
    // makes the second succeed; either way the line is refused.
    if (!(fields >> audio >> labels) || (fields >> extra))
      throw UsageError(path + ":" + std::to_string(n) + ": expected AUDIO LABELS (two paths)");
    // A token read by >> is never empty, so p[0] exists; absolute paths stay as written and others
    // are put under the list's folder.
    auto resolve = [&](const std::string& p) { return p[0] == '/' ? p : folder + p; };
    out.emplace_back(resolve(audio), resolve(labels));
  }
  // A list holding only blanks and comments is refused as if nothing were given.
  if (out.empty()) throw UsageError(path + ": lists no recordings");
  return out;
}

// Wire binds every option to a field, the parser fills them, then Run reads them once; Run is
// const, so it works on copies.
class Calibrate : public Command {
 public:
  void Wire(CLI::App& sub) override {
    sub.add_option("recordings", recordings_,
                   "PHONEME=FILE, one or more per phoneme; PHONEME is 1 to 32 characters without spaces, "
                   "commas, quotes or backslashes");
    sub.add_option("--labelled", labelled_,
                   "A list of labelled running speech: 'AUDIO LABELS' paths a line; a labels file has "
                   "'START END LABEL' lines (seconds; _ pause, - not learnt)");
    // These ranges are checked by the parser; --frame-length has none here, and a value the
    // Calibrator constructor rejects with Error comes back through MakeCalibrator as a usage
    // error.
    sub.add_option("--prototypes", options_.prototypes, "Prototypes per phoneme (k-means)")
        ->capture_default_str()->check(CLI::Range(1, 64));
    sub.add_flag("--model", options_.model,
                 "Also learn a Gaussian model per phoneme and a speaker prior, so that analyses adapt to a voice");
    sub.add_option("--frame-length", options_.frameLength,
                   "Samples per analysis frame, a power of two from 64 to 16384 (0: about 64 ms)")
        ->capture_default_str();
    sub.add_option("--jobs", jobs_, "Worker threads for measuring the recordings")
        ->capture_default_str()->check(CLI::Range(1, 64));
    sub.add_option("-o,--output", output_, "Write the profile to this file (- or none: standard output)");
    sub.add_option("--method", method_, "Comparison method")
        ->capture_default_str()->check(CLI::IsMember({"manhattan", "euclidean", "cosine"}));
    sub.add_option("--analysis-rate", options_.analysisRate,
                   "Analysis sample rate (Hz); recordings must be at least this fast")
        ->capture_default_str()->check(CLI::Range(2000, 384000));
    sub.add_option("--mel-channels", options_.melChannels,
                   "Mel filter-bank channels: more than --mfcc, and few enough at the analysis rate that "
                   "every band holds a spectrum bin")
        ->capture_default_str()->check(CLI::Range(2, 256));
    sub.add_option("--mfcc", options_.mfccCount, "Cepstral coefficients compared")
        ->capture_default_str()->check(CLI::Range(1, 255));
    sub.add_option("--silence", options_.silenceVolume, "Volume (RMS) below which a frame is not used")
        ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
  }

  // --silence is the only floating-point option, so it alone is handed back for the NaN check.
  std::vector<std::pair<const char*, double>> Reals() const override {
    return {{"--silence", options_.silenceVolume}};
  }

  int Run(std::istream& in, std::ostream& out, std::ostream& err) const override;

 private:
  std::vector<std::string> recordings_;
  // An empty output_ means standard output (see Run); method_ defaults to the first allowed
  // method.
  std::string output_, method_ = "manhattan", labelled_;
  CalibratorOptions options_;
  int jobs_ = 1;
};

// Settings that cannot work are refused before any recording is read, in
// the words of the options that set them.
std::unique_ptr<Calibrator> MakeCalibrator(const CalibratorOptions& options) {
  try {
    return std::make_unique<Calibrator>(options);
  } catch (const Error& e) {
    // Each field name in the message is replaced by its option, e.g. "melChannels" becomes
    // "--mel-channels"; the loop searches from the start again, which ends because no option
    // spelling contains its field name.
    std::string what = e.what();
    for (const auto& [field, option] : {std::pair<const char*, const char*>{"analysisRate", "--analysis-rate"},
                                        {"melChannels", "--mel-channels"}, {"mfccCount", "--mfcc"}})
      for (size_t at; (at = what.find(field)) != std::string::npos;) what.replace(at, std::strlen(field), option);
    // Rethrown as UsageError so the tool exits with status 2, not 1.
    throw UsageError(what);
  }
}

int Calibrate::Run(std::istream&, std::ostream& out, std::ostream& err) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The split is at the first '=', so "a=x=y.wav" gives phoneme "a" and file "x=y.wav"; an empty
  // phoneme or file is refused.
  for (const std::string& r : recordings_) {
    const size_t eq = r.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == r.size())
      throw UsageError("calibrate: '" + r + "' is not PHONEME=FILE");
    pairs.emplace_back(r.substr(0, eq), r.substr(eq + 1));
    CheckLabel("calibrate: phoneme", pairs.back().first);
  }
  // The output is registered before any input is looked at, so RefuseInput can compare each
  // recording with it.
  Outputs outputs;
  outputs.Add("-o", output_.empty() ? "-" : output_);
  for (const auto& [phoneme, file] : pairs) outputs.RefuseInput("the recording for " + phoneme, file);

  // A copy, since Run is const and the method name must be turned into the enum first.
  CalibratorOptions options = options_;
  options.method = MethodFromName(method_);
  const std::unique_ptr<Calibrator> made = MakeCalibrator(options);
  Calibrator& calibrator = *made;
  // Every recording is measured first, on as many threads as asked, and then
  // learnt in the order given, so the profile is the same for any --jobs.
  struct Item {
    std::string phoneme, file, labels;
  };
  std::vector<Item> items;
  // An empty labels string marks a PHONEME=FILE recording; listed recordings carry an empty
  // phoneme instead.
  for (const auto& [phoneme, file] : pairs) items.push_back({phoneme, file, ""});
  if (!labelled_.empty())
    for (const auto& [file, labels] : LabelledList(labelled_)) {
      outputs.RefuseInput("a labelled recording", file);
      items.push_back({"", file, labels});
    }
  if (items.empty()) throw UsageError("calibrate: give PHONEME=FILE recordings or --labelled LIST");
  // One slot per item in both vectors, so each thread writes only its own index and no lock is
  // needed.
  std::vector<Measurement> measured(items.size());
  std::vector<std::string> failures(items.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // fetch_add hands every index out exactly once; a worker stops when the counter passes the
    // end.
    for (size_t i; (i = next.fetch_add(1)) < items.size();) {
      const Item& item = items[i];
      try {
        const Audio audio = ReadAudioFile(item.file);
        if (audio.rate < options.analysisRate)
          throw Error(SlowRecording(item.file, audio.rate, options.analysisRate, "--analysis-rate"));
        // The inner catch puts the file name before a measuring error; the outer one stores any
        // exception, including read errors, since an exception escaping a thread function calls
        // std::terminate.
        try {
          measured[i] = item.labels.empty()
                            ? calibrator.measure(item.phoneme, audio.samples, audio.rate)
                            : calibrator.measureLabelled(audio.samples, audio.rate, ReadSegments(item.labels));
        } catch (const Error& e) {
          throw Error(item.file + ": " + e.what());
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    }
  };
  {
    // The calling thread is one of the workers; the others join at the
    // end of this block, whatever happens.
    std::vector<std::jthread> helpers;
    // Never more threads than items: with --jobs 8 and 3 items, 2 helpers start and the caller
    // makes the third.
    const size_t threads = std::min(static_cast<size_t>(jobs_), items.size());
    for (size_t w = 1; w < threads; ++w) helpers.emplace_back(work);
    work();
  }
  // Failures are checked in item order, so the error reported is the first listed one whatever the
  // timing.
  size_t skipped = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!failures[i].empty()) throw Error(failures[i]);
    // A list of many labelled recordings may hold a few with nothing loud
    // enough in a labelled segment; they add nothing and are counted.
    const bool listed = !items[i].labels.empty();
    // A PHONEME=FILE item is always learnt; a listed one only if some frame is voiced and has a
    // non-negative label.
    bool learnt = !listed;
    for (size_t f = 0; !learnt && f < measured[i].labels.size(); ++f)
      learnt = measured[i].voiced[f] && measured[i].labels[f] >= 0;
    if (!learnt) {
      ++skipped;
      continue;
    }
    try {
      // measured[i] is moved; add runs in item order on this one thread.
      calibrator.add(std::move(measured[i]));
    } catch (const Error& e) {
      throw Error(items[i].file + ": " + e.what());
    }
  }
  if (skipped > 0)
    err << "orovox: " << skipped << " labelled recording(s) had no voiced frame in a labelled segment and were skipped\n";
  const Profile profile = calibrator.build();
  outputs.Write({{"-o", profile.ToJson()}}, out);
  // The summary goes to err only when the profile went to a file, keeping standard output the
  // profile alone.
  if (!outputs.ToStdout("-o")) {
    size_t frames = 0;
    // Frames are summed over the profile's names, as counted by the calibrator after all adds.
    for (const std::string& n : profile.names) frames += calibrator.frameCount(n);
    err << "orovox: " << profile.phonemeCount() << " phonemes from " << frames << " voiced frames written to "
        << output_ << "\n";
  }
  return 0;
}

}  // namespace

std::unique_ptr<Command> CalibrateCommand() { return std::make_unique<Calibrate>(); }

}  // namespace Orovox::Tool
