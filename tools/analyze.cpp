// orovox analyze FILE: a timeline, cues and pictures of a whole recording.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "command.h"
#include "outputs.h"
#include "axis.h"
#include "png.h"
#include "report.h"
#include "report_frames.h"
#include "shapes.h"
#include "timeline.h"
#include "writers.h"

namespace Orovox::Tool {
namespace {

// Longest picture side that PNG readers accept without special settings.
constexpr int64_t kMaxPictureSide = 1000000;
// Refused at the start of Run, against the frame count the file's header claims; at 60 fps this
// allows about 166,667 s, roughly 46 hours.
constexpr int64_t kMaxFrames = 10000000;

// Draws a 30-column bar on `err` and redraws it only when the whole percentage changes, so a long
// recording writes at most 101 updates.
class Progress {
 public:
  // A total of zero or less disables the bar, so Show never divides by zero.
  Progress(std::ostream& err, bool enabled, int64_t total) : err_(err), enabled_(enabled && total > 0), total_(total) {}
  // Clears the bar even when Run leaves by an exception.
  ~Progress() { Finish(); }
  // Clears the bar, so that the next message starts on a clean line.
  void Finish() {
    // The carriage return and the ANSI erase-to-end-of-line wipe the bar; `drawn_` keeps a line
    // the bar never touched from being erased.
    if (enabled_ && drawn_) err_ << "\r\033[K" << std::flush;
    drawn_ = false;
  }
  void Show(int64_t done) {
    if (!enabled_) return;
    // The product is taken in int64_t before dividing; for example, 1234 frames done of 5000 gives
    // 24.
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    drawn_ = true;
    // For example, 24% fills 7 of the 30 columns with '#' and pads the other 23 with spaces.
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

// Refuses a width over 1,000,000 columns or an area over 2^28 (268,435,456) pixels; at 60 fps the
// width limit is passed after about 4.6 hours of one picture.
void CheckPictureSize(const std::string& option, int64_t width, int64_t height) {
  if (width > kMaxPictureSide || width * height > (int64_t{1} << 28))
    throw UsageError(option + ": the picture would be " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than a PNG reader takes; use a lower --fps" +
                     (option == "--heatmap" ? " or --row-height" : " or --bar-height"));
}

// Wire binds every option to a member, and Run reads those members once parsing is done; shapes_
// adds the mouth-shape options and values of its own.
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
    sub.add_option("--report", report_,
                   "Write a page to look at while listening: player, cues, pictures, mouth (-: standard output)");
    sub.add_flag("--report-link-audio", reportLinkAudio_,
                 "With --report: refer to the recording by its path instead of embedding it (for long files)");
    sub.add_option("--picture-seconds", pictureSeconds_,
                   "Split the pictures into tiles of this many seconds, one file each (NAME-001.png, ...)")
        ->check(CLI::Range(0.1, 86400.0));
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

  // Lists each real-valued option by name with its current value, followed by those of shapes_.
  std::vector<std::pair<const char*, double>> Reals() const override {
    std::vector<std::pair<const char*, double>> reals = {
        {"--fps", fps_}, {"--silence", silence_}, {"--smoothing", smoothing_}, {"--min-cue", minCue_},
        {"--picture-seconds", pictureSeconds_}};
    for (const auto& r : shapes_.Reals()) reals.push_back(r);
    return reals;
  }

  int Run(std::istream& in, std::ostream& out, std::ostream& err) const override;

 private:
  std::string file_, profile_, output_, heatmap_, bars_, report_, format_ = "csv", silenceLabel_ = "rest";
  bool reportLinkAudio_ = false;
  double fps_ = 60.0;
  int jobs_ = 1;
  bool cues_ = false, noProgress_ = false, noAdapt_ = false, noLookahead_ = false;
  float silence_ = 0.01f, smoothing_ = 0.5f;
  int32_t barHeight_ = 64, rowHeight_ = 8;
  // Any negative value means "not given"; Run tests for >= 0 before it uses the value.
  double minCue_ = -1.0;  // not given
  double pictureSeconds_ = 0.0;  // 0: one picture
  ShapeOptions shapes_;
};

// With several workers the recording is decoded on a thread of its own, a
// few blocks ahead: decoding on the calling thread left the workers waiting
// for samples between chunks.
class Prefetch {
 public:
  // `depth` is how many decoded blocks may wait in `ready_` before the reading thread blocks.
  Prefetch(AudioReader& reader, size_t blockSamples, size_t depth)
      : reader_(reader), block_(blockSamples), depth_(depth), thread_([this] { Run(); }) {}
  // `stop_` is set under the lock so that Run's wait sees it; join then waits for any read already
  // in progress.
  ~Prefetch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // The next block into `out` (its buffer goes back for reuse); false at the
  // end. Rethrows what the reader threw.
  bool Next(std::vector<float>& out) {
    // Waits until either a block is queued or the reading thread has finished.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    // Blocks that are already queued are handed out before a stored error is rethrown, so samples
    // read before a failure still reach the analysis.
    if (ready_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    // The caller's previous buffer becomes a spare that Run can refill without allocating again.
    spare_.push_back(std::move(out));
    out = std::move(ready_.front());
    ready_.pop_front();
    // Wakes Run, which may be waiting for room in the queue.
    changed_.notify_all();
    return true;
  }

 private:
  // Waits for room or for stop, takes a spare buffer if one exists, and then reads outside the
  // lock so that Next can hand out blocks at the same time.
  void Run() {
    for (;;) {
      std::vector<float> buffer;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || ready_.size() < depth_; });
        if (stop_) return;
        if (!spare_.empty()) {
          buffer = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      std::exception_ptr error;
      // `got` stays 0 when read throws, so a failure ends the stream just as the end of the file
      // does.
      size_t got = 0;
      try {
        buffer.resize(block_);
        got = reader_.read(buffer.data(), block_);
        // Shrinks the final, partial block to the samples that were actually read.
        buffer.resize(got);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A zero-length read marks the end; `error_` then holds the exception, or null at a plain
        // end, for Next to rethrow.
        if (got > 0) ready_.push_back(std::move(buffer));
        else done_ = true, error_ = error;
      }
      changed_.notify_all();
      // After the end, the thread exits; Next keeps draining `ready_`, and the destructor still
      // joins.
      if (got == 0) return;
    }
  }

  AudioReader& reader_;
  size_t block_, depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> ready_;
  std::vector<std::vector<float>> spare_;
  bool done_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once everything above exists
};

// A page embeds the recording as base64: beyond this it grows too big to
// open comfortably, and a link serves better.
constexpr uintmax_t kMaxEmbeddedAudio = uintmax_t{48} << 20;

// If the size cannot be read, nothing is refused here; ReadAudioBytes checks the bytes it actually
// reads. The MiB figure in the message is truncated, so 50.5 MiB reads as 50.
void CheckEmbeddable(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > kMaxEmbeddedAudio)
    throw UsageError("--report: the recording is " + std::to_string(size >> 20) + " MiB, too big to embed in a page (at most " +
                     std::to_string(kMaxEmbeddedAudio >> 20) + " MiB); add --report-link-audio to refer to it instead");
}

// Reads the file a second time once the analysis is done; the size check is repeated because the
// file may have grown since CheckEmbeddable, or its size may not have been readable then.
std::string ReadAudioBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof, which is expected; any other failure, including a file that does
  // not open, is an error.
  if (!in.good() && !in.eof()) throw Error("cannot read '" + path + "' again for the page");
  if (bytes.size() > kMaxEmbeddedAudio) throw Error("--report: '" + path + "' grew too big to embed; add --report-link-audio");
  return bytes;
}

// What browsers call the recording's format, from its name.
std::string AudioMime(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lower-casing the extension lets ".FLAC" match; any unknown extension, or none, falls back to
  // audio/wav.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".flac") return "audio/flac";
  if (extension == ".ogg" || extension == ".oga" || extension == ".opus") return "audio/ogg";
  if (extension == ".mp3") return "audio/mpeg";
  return "audio/wav";
}

// The recording's path as the page, written at `page`, refers to it.
std::string RelativeTo(const std::string& recording, const std::string& page) {
  namespace fs = std::filesystem;
  // A page written to standard output has links resolved against the current directory. For
  // example, /a/rec.wav seen from the page /a/out/page.html becomes "../rec.wav".
  const fs::path folder = page == "-" ? fs::current_path() : fs::absolute(page).parent_path();
  return fs::absolute(recording).lexically_normal().lexically_relative(folder.lexically_normal()).generic_string();
}

// Where tile `index` of `count` goes: "heat.png" becomes "heat-001.png".
std::string TilePath(const std::string& path, int64_t index, int64_t count) {
  // Numbers have at least three digits, or as many as `count` has; with 1500 tiles, tile 0 becomes
  // "0001".
  const int digits = std::max<int>(3, static_cast<int>(std::to_string(count).size()));
  std::string number = std::to_string(index + 1);
  number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot counts as an extension only when it comes after the last slash and is not the name's
  // first character, so "pics/.hidden" becomes "pics/.hidden-001".
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return extension ? path.substr(0, dot) + "-" + number + path.substr(dot) : path + "-" + number;
}

// Every refusal happens before any samples are decoded. After that the samples stream through the
// Analyzer into the timeline, pictures and report collectors, and everything is written to the
// outputs only at the end.
int Analyze::Run(std::istream& in, std::ostream& out, std::ostream& err) const {
  CheckLabel("--silence-label", silenceLabel_);
  if (pictureSeconds_ > 0.0 && heatmap_.empty() && bars_.empty())
    throw UsageError("--picture-seconds splits the pictures; add --heatmap or --bars");
  // Each tile needs a file of its own, so standard output is refused whenever tiling is on.
  for (const auto& [option, path] : {std::pair{"--heatmap", heatmap_}, std::pair{"--bars", bars_}})
    if (pictureSeconds_ > 0.0 && path == "-")
      throw UsageError(std::string("--picture-seconds writes one file per tile; give ") + option + " a file name");
  Outputs outputs;
  // `-o` is always registered, with standard output standing in when it is not given.
  outputs.Add("-o", output_.empty() ? "-" : output_, output_.empty() ? "the timeline (no -o given)" : "");
  // With tiling on, the whole-picture paths are not registered; the tile paths are added further
  // down, once the tile count is known.
  if (!heatmap_.empty() && pictureSeconds_ <= 0.0) outputs.Add("--heatmap", heatmap_);
  if (!bars_.empty() && pictureSeconds_ <= 0.0) outputs.Add("--bars", bars_);
  if (!report_.empty()) outputs.Add("--report", report_);
  if (reportLinkAudio_ && report_.empty()) throw UsageError("--report-link-audio is for the page; add --report");
  // Runs a second time after the tile paths are registered, so that no tile name can overwrite an
  // input.
  auto refuseInputs = [&] {
    outputs.RefuseInput("the recording", file_);
    if (!profile_.empty()) outputs.RefuseInput("the profile", profile_);
    if (!shapes_.Visemes().empty()) outputs.RefuseInput("the mapping", shapes_.Visemes());
  };
  refuseInputs();

  const Profile profile = LoadProfile(profile_);
  CheckSilenceLabel(silenceLabel_, profile);
  // tsv and moho are cue formats: they say when each shape starts.
  const bool cueFormat = format_ == "tsv" || format_ == "moho";
  const bool cues = cues_ || cueFormat;
  if (minCue_ >= 0.0 && !cues) throw UsageError("--min-cue merges cues; add --cues, or --format tsv or moho");
  // The returned volume feeds the Analyzer, the shaper and the report summary alike.
  const float restVolume = shapes_.CheckAndRestVolume(shapes_.Active(), silence_);
  const std::unique_ptr<MouthShaper> shaper =
      shapes_.Active() ? shapes_.Shaper(profile, silenceLabel_, restVolume) : nullptr;
  const std::string shown = file_ == "-" ? "standard input" : file_;
  std::unique_ptr<AudioReader> reader =
      file_ == "-" ? std::make_unique<AudioReader>(in, shown) : std::make_unique<AudioReader>(file_);
  const int32_t rate = reader->rate();
  if (rate < profile.analysisRate)
    throw Error(SlowRecording(shown, rate, profile.analysisRate, "the profile's analysis rate"));
  std::unique_ptr<Analyzer> analyzer;
  try {
    // Analyzer errors are prefixed with the recording's name so the user knows which source
    // failed.
    analyzer = std::make_unique<Analyzer>(profile, rate, AnalyzerOptions{0, restVolume, !noAdapt_});
  } catch (const Error& e) {
    throw Error(shown + ": " + e.what());
  }
  // Everything that can be refused is refused before the analysis runs,
  // for as long a recording as the file says it holds.
  const int64_t frames = FrameCount(reader->claimedSamples(), rate, fps_);
  if (frames > kMaxFrames)
    throw UsageError("the recording is too long for " + Number(fps_, false) + " frames per second; use a lower --fps");
  const int64_t tileFrames =
      pictureSeconds_ > 0.0 ? std::max<int64_t>(1, static_cast<int64_t>(std::llround(pictureSeconds_ * fps_))) : frames;
  const int64_t tiles = pictureSeconds_ > 0.0 ? (frames + tileFrames - 1) / tileFrames : 1;
  // Only one tile's width needs to fit, which is what lets tiling get around the size limit.
  if (!heatmap_.empty()) CheckPictureSize("--heatmap", std::min(frames, tileFrames), int64_t{profile.mfccCount} * rowHeight_);
  if (!bars_.empty()) CheckPictureSize("--bars", std::min(frames, tileFrames), barHeight_);
  if (pictureSeconds_ > 0.0)
    for (int64_t i = 0; i < tiles; ++i) {
      if (!heatmap_.empty()) outputs.Add("--heatmap " + std::to_string(i), TilePath(heatmap_, i, tiles));
      if (!bars_.empty()) outputs.Add("--bars " + std::to_string(i), TilePath(bars_, i, tiles));
    }
  if (pictureSeconds_ > 0.0) refuseInputs();
  std::string reportAudioLink;
  if (!report_.empty()) {
    if (reportLinkAudio_ && file_ == "-")
      throw UsageError("--report-link-audio: standard input has no path to refer to; give the recording's file name");
    if (reportLinkAudio_) reportAudioLink = RelativeTo(file_, report_);
    else if (file_ != "-") CheckEmbeddable(file_);
  }

  TimelineSettings settings;
  settings.format = format_;
  settings.cues = cues;
  // Plain cues keep every run unless --min-cue is given, as they always did.
  settings.minCue = minCue_ >= 0.0 ? minCue_ : shaper || cueFormat ? 2.0 / fps_ : 0.0;
  settings.file = shown;
  settings.rate = rate;
  settings.fps = fps_;
  settings.silence = silenceLabel_;
  settings.mapping = shapes_.Visemes();
  // The timeline's text goes through `outputs` under "-o". A smoother is built only when a shaper
  // is in use.
  TimelineWriter timeline(settings, profile, shaper.get(),
                          shaper ? std::optional<Smoother>(shapes_.MakeSmoother(shaper->size())) : std::nullopt,
                          [&](const std::string& text) { outputs.Append("-o", text); });
  // Keeps every frame whenever any picture or the report needs one; the report's picture callbacks
  // read this collection later.
  PictureFrames pictures;
  const bool painting = !heatmap_.empty() || !bars_.empty() || !report_.empty();
  std::optional<ReportFrames> reportFrames;
  if (!report_.empty()) reportFrames.emplace(profile, shaper.get(), timeline.Rest(), settings.minCue);

  // The bar is drawn only when `err` is the real std::cerr on a terminal; string streams, as used
  // in-process, never get one.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO);
  // Only long recordings get a progress bar; short ones finish at once.
  Progress progress(err, terminal && !noProgress_ && reader->claimedSamples() > 30 * int64_t{rate}, frames);
  RecordingOptions ro;
  ro.fps = fps_;
  ro.jobs = jobs_;
  ro.lookahead = !noLookahead_;
  ro.progress = [&](int64_t done, int64_t) { progress.Show(done); };
  // Called once per frame; the label that timeline.Add returns is the one the report records for
  // that frame.
  RecordingStream stream(*analyzer, ro, [&](int64_t, double time, const Frame& frame) {
    const std::string& label = timeline.Add(time, frame);
    if (painting) pictures.add(frame);
    if (reportFrames) reportFrames->Add(time, label, frame.volume);
  });
  stream.expectSamples(reader->claimedSamples());
  // 65,536 samples per read.
  constexpr size_t kBlock = size_t{1} << 16;
  if (jobs_ > 1) {
    // With 4 blocks ahead, at most 4 × 65,536 samples wait decoded.
    Prefetch prefetch(*reader, kBlock, 4);
    std::vector<float> block;
    while (prefetch.Next(block)) stream.push(block.data(), block.size());
  } else {
    std::vector<float> block(kBlock);
    while (const size_t got = reader->read(block.data(), block.size())) stream.push(block.data(), got);
  }
  // With look-ahead, a frame's choice can depend on frames later in the recording, so finish comes
  // before the timeline is closed and the outputs are written.
  stream.finish();
  progress.Finish();
  // Computed from the samples actually read, not from the header's claim.
  const double duration = static_cast<double>(reader->samplesRead()) / rate;
  timeline.Finish(duration);

  std::string written;
  // Can be fewer than `frames` when the file held less audio than it claimed.
  const int64_t made = stream.framesWritten();
  const std::string columns = std::to_string(made);
  // Only outputs that went to files are listed in the closing message; standard output is left
  // out.
  auto tell = [&](const std::string& option, const std::string& path, const std::string& what) {
    if (!outputs.ToStdout(option)) written += ", " + path + " (" + what + ")";
  };
  tell("-o", output_, columns + (cues ? " frames as cues" : " frames"));
  if (pictureSeconds_ <= 0.0) {
    if (!heatmap_.empty()) {
      outputs.Append("--heatmap", EncodePng(pictures.heatmap(rowHeight_)));
      tell("--heatmap", heatmap_, columns + " x " + std::to_string(profile.mfccCount * rowHeight_));
    }
    if (!bars_.empty()) {
      outputs.Append("--bars", EncodePng(pictures.bars(profile, barHeight_, smoothing_)));
      tell("--bars", bars_, columns + " x " + std::to_string(barHeight_));
    }
  } else {
    // Tiles of a recording shorter than the file claimed are not written.
    const int64_t made_tiles = (made + tileFrames - 1) / tileFrames;
    for (int64_t i = 0; i < made_tiles; ++i) {
      // The last tile may be short; for example, with 1500 frames and 600 per tile, tile 2 starts
      // at 1200 and holds 300.
      const int64_t first = i * tileFrames, count = std::min(tileFrames, made - first);
      // Each tile is looked at alone, so each says where it lies in time.
      const double start = static_cast<double>(first) / fps_;
      if (!heatmap_.empty())
        outputs.Append("--heatmap " + std::to_string(i),
                       EncodePng(WithTimeAxis(pictures.heatmap(rowHeight_, first, count), start, fps_)));
      if (!bars_.empty())
        outputs.Append("--bars " + std::to_string(i),
                       EncodePng(WithTimeAxis(pictures.bars(profile, barHeight_, smoothing_, first, count), start, fps_)));
    }
    const std::string what = std::to_string(made_tiles) + " tiles of " + Number(pictureSeconds_, false) + " s";
    // The message names the first tile followed by "...", standing for the whole series.
    if (!heatmap_.empty()) tell("--heatmap", TilePath(heatmap_, 0, tiles) + "...", what);
    if (!bars_.empty()) tell("--bars", TilePath(bars_, 0, tiles) + "...", what);
  }
  if (reportFrames) {
    ReportInput page = reportFrames->Finish(duration);
    page.file = shown;
    page.rate = rate;
    page.fps = fps_;
    page.mapping = shapes_.Visemes();
    page.audioLink = reportAudioLink;
    // A recording read from standard input gets neither a link nor embedded audio.
    if (page.audioLink.empty() && file_ != "-") {
      page.audioBytes = ReadAudioBytes(file_);
      page.audioMime = AudioMime(file_);
    }
    page.summary = {{"profile", profile_.empty() ? "built-in (" + Kilohertz(profile.analysisRate) + ")" : profile_},
                    {"phoneme choice", noLookahead_ ? "frame by frame, as live" : "best path through the recording"},
                    {"speaker adaptation", noAdapt_ ? "off" : "on"},
                    {"silence below", Number(restVolume, false) + " RMS"}};
    // The page names a mapping in force itself.
    if (!shaper) page.summary.emplace_back("mapping", "none: phonemes");
    // These capture `pictures` by reference; they are called inside WriteReport, while `pictures`
    // is still alive.
    page.heatmap = [&](int64_t first, int64_t count) { return pictures.heatmap(rowHeight_, first, count); };
    page.bars = [&](int64_t first, int64_t count) {
      return pictures.bars(profile, barHeight_, smoothing_, first, count);
    };
    // The page is written through a stream buffer into `outputs`, like the other outputs.
    OutputStreamBuf buffer(outputs, "--report");
    std::ostream stream(&buffer);
    WriteReport(page, stream);
    tell("--report", report_, "a page of " + Fixed(duration, 1) + " s");
  }
  // Runs only after every output has been built, with `out` used for those directed to standard
  // output.
  outputs.Commit(out);
  // substr(2) drops the leading ", " that `tell` puts before each entry.
  if (!written.empty()) err << "orovox: wrote " << written.substr(2) << "\n";
  return 0;
}

}  // namespace

// Hands the CLI a fresh Analyze command for each call.
std::unique_ptr<Command> AnalyzeCommand() { return std::make_unique<Analyze>(); }

}  // namespace Orovox::Tool
