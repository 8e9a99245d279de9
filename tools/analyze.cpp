// orovox analyze FILE: a timeline, cues and pictures of a whole recording.
#include <unistd.h>

#include <iostream>
#include <map>

#include <CLI/CLI.hpp>

#include "command.h"
#include "outputs.h"
#include "png.h"
#include "shapes.h"
#include "writers.h"

namespace Orovox::Tool {
namespace {

// Longest picture side that PNG readers accept without special settings.
constexpr int64_t kMaxPictureSide = 1000000;
constexpr int64_t kMaxFrames = 10000000;

class Progress {
 public:
  Progress(std::ostream& err, bool enabled, int64_t total) : err_(err), enabled_(enabled && total > 0), total_(total) {}
  ~Progress() { Finish(); }
  // Clears the bar, so that the next message starts on a clean line.
  void Finish() {
    if (enabled_ && drawn_) err_ << "\r\033[K" << std::flush;
    drawn_ = false;
  }
  void Show(int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    drawn_ = true;
    const int filled = percent * 30 / 100;
    err_ << "\ranalysing [" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(30 - filled), ' ') << "] " << percent << "%" << std::flush;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  int64_t total_;
  int last_ = -1;
  bool drawn_ = false;
};

void CheckPictureSize(const std::string& option, int64_t width, int64_t height) {
  if (width > kMaxPictureSide || width * height > (int64_t{1} << 28))
    throw UsageError(option + ": the picture would be " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than a PNG reader takes; use a lower --fps" +
                     (option == "--heatmap" ? " or --row-height" : " or --bar-height"));
}

class Analyze : public Command {
 public:
  void Wire(CLI::App& sub) override {
    sub.add_option("file", file_, "WAV, FLAC or OGG recording (mixed down to mono); - reads standard input")->required();
    sub.add_option("--profile", profile_, kProfileHelp);
    sub.add_option("--fps", fps_, "Frames per second")->capture_default_str()->check(CLI::Range(0.1, 1000.0));
    sub.add_option("--format", format_, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "json", "tsv", "moho"}));
    sub.add_option("-o,--output", output_, "Write the timeline to this file (- or none: standard output)");
    sub.add_flag("--cues", cues_, "Merge runs of one phoneme into timed cues");
    sub.add_option("--jobs", jobs_, "Worker threads")->capture_default_str()->check(CLI::Range(1, 64));
    sub.add_option("--heatmap", heatmap_, "Paint the MFCC over time into this PNG (-: standard output)");
    sub.add_option("--bars", bars_, "Paint the phoneme bars into this PNG (-: standard output)");
    sub.add_option("--silence", silence_, "Volume (RMS) below which a frame is silent")
        ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
    sub.add_option("--silence-label", silenceLabel_, kSilenceLabelHelp)->capture_default_str();
    sub.add_option("--bar-height", barHeight_, "Height of the bars picture")
        ->capture_default_str()->check(CLI::Range(2, 4096));
    sub.add_option("--row-height", rowHeight_, "Rows per coefficient in the heat map")
        ->capture_default_str()->check(CLI::Range(1, 256));
    sub.add_option("--smoothing", smoothing_, "How fast the bars' colour follows the weights (0 to 1)")
        ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
    sub.add_flag("--no-progress", noProgress_, "No progress bar, even on a terminal");
    sub.add_flag("--no-adapt", noAdapt_, "Do not learn the speaker's voice as the recording goes on");
    sub.add_flag("--no-lookahead", noLookahead_,
                 "Choose each frame's phoneme from that frame alone, as stream does, instead of the best "
                 "path through the whole recording");
    sub.add_option("--min-cue", minCue_,
                   "Seconds: shorter cues merge into their neighbours (default: two frames with --visemes, tsv or "
                   "moho; none for plain cues)")
        ->check(CLI::Range(0.0, 10.0));
    shapes_.Wire(sub);
  }

  std::vector<std::pair<const char*, double>> Reals() const override {
    std::vector<std::pair<const char*, double>> reals = {
        {"--fps", fps_}, {"--silence", silence_}, {"--smoothing", smoothing_}, {"--min-cue", minCue_}};
    for (const auto& r : shapes_.Reals()) reals.push_back(r);
    return reals;
  }

  int Run(std::istream& in, std::ostream& out, std::ostream& err) const override;

 private:
  std::string file_, profile_, output_, heatmap_, bars_, format_ = "csv", silenceLabel_ = "rest";
  double fps_ = 60.0;
  int jobs_ = 1;
  bool cues_ = false, noProgress_ = false, noAdapt_ = false, noLookahead_ = false;
  float silence_ = 0.01f, smoothing_ = 0.5f;
  int32_t barHeight_ = 64, rowHeight_ = 8;
  double minCue_ = -1.0;  // not given
  ShapeOptions shapes_;
};

int Analyze::Run(std::istream& in, std::ostream& out, std::ostream& err) const {
  CheckLabel("--silence-label", silenceLabel_);
  Outputs outputs;
  outputs.Add("-o", output_.empty() ? "-" : output_, output_.empty() ? "the timeline (no -o given)" : "");
  if (!heatmap_.empty()) outputs.Add("--heatmap", heatmap_);
  if (!bars_.empty()) outputs.Add("--bars", bars_);
  outputs.RefuseInput("the recording", file_);
  if (!profile_.empty()) outputs.RefuseInput("the profile", profile_);

  const Profile profile = LoadProfile(profile_);
  CheckSilenceLabel(silenceLabel_, profile);
  // tsv and moho are cue formats: they say when each shape starts.
  const bool cueFormat = format_ == "tsv" || format_ == "moho";
  const bool cues = cues_ || cueFormat;
  if (minCue_ >= 0.0 && !cues) throw UsageError("--min-cue merges cues; add --cues, or --format tsv or moho");
  const float restVolume = shapes_.CheckAndRestVolume(shapes_.Active(), silence_);
  const std::unique_ptr<MouthShaper> shaper =
      shapes_.Active() ? shapes_.Shaper(profile, silenceLabel_, restVolume) : nullptr;
  if (shaper) outputs.RefuseInput("the mapping", shapes_.Visemes());
  const std::string shown = file_ == "-" ? "standard input" : file_;
  const Audio audio = file_ == "-" ? ReadAudioStream(in, shown) : ReadAudioFile(file_);
  if (audio.rate < profile.analysisRate)
    throw Error(SlowRecording(shown, audio.rate, profile.analysisRate, "the profile's analysis rate"));
  std::unique_ptr<Analyzer> analyzer;
  try {
    analyzer = std::make_unique<Analyzer>(profile, audio.rate, AnalyzerOptions{0, restVolume, !noAdapt_});
  } catch (const Error& e) {
    throw Error(shown + ": " + e.what());
  }
  // Everything that can be refused is refused before the analysis runs.
  const int64_t frames = FrameCount(audio, fps_);
  if (frames > kMaxFrames)
    throw UsageError("the recording is too long for " + Number(fps_, false) + " frames per second; use a lower --fps");
  if (!heatmap_.empty()) CheckPictureSize("--heatmap", frames, int64_t{profile.mfccCount} * rowHeight_);
  if (!bars_.empty()) CheckPictureSize("--bars", frames, barHeight_);

  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO);
  // Only long recordings get a progress bar; short ones finish at once.
  Progress progress(err, terminal && !noProgress_ && audio.seconds() > 30.0, frames);
  RecordingOptions ro;
  ro.fps = fps_;
  ro.jobs = jobs_;
  ro.lookahead = !noLookahead_;
  ro.progress = [&](int64_t done, int64_t) { progress.Show(done); };
  const Timeline t = AnalyzeRecording(*analyzer, audio, ro);
  progress.Finish();
  ShapedTimeline shaped;
  if (shaper) shaped = Shape(t, *shaper, shapes_.MakeSmoother(shaper->size()), fps_);
  const std::vector<std::string> labels = shaper ? shaped.labels : Labels(t, profile, silenceLabel_);
  const std::string rest = shaper ? shaper->label(-1) : silenceLabel_;

  std::map<std::string, std::string> contents;
  const JsonHead head{shown, audio, fps_, profile, silenceLabel_};
  const bool json = format_ == "json";
  if (cues) {
    // Plain cues keep every run unless --min-cue is given, as they always did.
    const double minCue = minCue_ >= 0.0 ? minCue_ : shaper || cueFormat ? 2.0 / fps_ : 0.0;
    const std::vector<Cue> merged = MergeCues(Cues(t, labels, audio.seconds()), minCue);
    if (format_ == "tsv") contents["-o"] = CuesTsv(merged, rest);
    else if (format_ == "moho") contents["-o"] = CuesMoho(merged, fps_, rest);
    else if (shaper)
      contents["-o"] = json ? ShapeCuesJson({shown, audio, fps_, shapes_.Visemes(), *shaper, rest}, merged)
                            : ShapeCuesCsv(merged);
    else contents["-o"] = json ? CuesJson(head, merged) : CuesCsv(merged);
  } else if (shaper) {
    contents["-o"] = json ? ShapesJson({shown, audio, fps_, shapes_.Visemes(), *shaper, rest}, t, shaped)
                          : ShapesCsv(t, shaped, *shaper);
  } else {
    contents["-o"] = json ? FramesJson(head, t, labels) : FramesCsv(t, labels, profile);
  }
  std::string written;
  const std::string columns = std::to_string(t.frames.size());
  auto tell = [&](const std::string& option, const std::string& path, const std::string& what) {
    if (!outputs.ToStdout(option)) written += ", " + path + " (" + what + ")";
  };
  tell("-o", output_, columns + (cues ? " frames as cues" : " frames"));
  if (!heatmap_.empty()) {
    contents["--heatmap"] = EncodePng(PaintHeatmap(t.frames, rowHeight_));
    tell("--heatmap", heatmap_, columns + " x " + std::to_string(profile.mfccCount * rowHeight_));
  }
  if (!bars_.empty()) {
    contents["--bars"] = EncodePng(PaintPhonemeBars(t.frames, profile, barHeight_, smoothing_));
    tell("--bars", bars_, columns + " x " + std::to_string(barHeight_));
  }
  outputs.Write(contents, out);
  if (!written.empty()) err << "orovox: wrote " << written.substr(2) << "\n";
  return 0;
}

}  // namespace

std::unique_ptr<Command> AnalyzeCommand() { return std::make_unique<Analyze>(); }

}  // namespace Orovox::Tool
