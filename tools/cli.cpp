// orovox analyze | calibrate | stream
#include "tools/cli.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "api/internal.h"
#include "orovox/host.h"
#include "orovox/orovox.h"
#include "tools/png.h"

namespace Orovox {
namespace {

// A mistake in how the tool was called, as opposed to a failure doing it.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kLabelHelp =
    "Label of silent frames: 1 to 32 characters without spaces, commas, quotes or backslashes";

// Longest picture side that PNG readers accept without special settings.
constexpr int64_t kMaxPictureSide = 1000000;
constexpr int64_t kMaxFrames = 10000000;

std::string Fixed(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

// Six significant digits are enough to read a value; NaN and infinities
// cannot occur in JSON, so they are written as null there.
std::string Number(double x, bool json) {
  if (!std::isfinite(x)) return json ? "null" : (std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf"));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

Profile LoadProfile(const std::string& path) { return path.empty() ? Profile::Default() : Profile::Load(path); }

// A rate as people say it: 16 kHz, 22.05 kHz.
std::string Kilohertz(int32_t rate) {
  std::string s = Fixed(rate / 1000.0, 3);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " kHz";
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, with
// its quotes doubled. Labels obey the phoneme-name rule and never need it;
// this keeps the table sound whatever a profile from elsewhere holds.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Bytes that are not UTF-8 (a file name can hold any) become U+FFFD rather
// than making the document invalid.
std::string JsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CheckLabel(const std::string& what, const std::string& label) {
  const std::string problem = PhonemeNameProblem(label);
  if (!problem.empty()) throw UsageError(what + " '" + label + "' " + problem);
}

// --- Outputs ------------------------------------------------------------------------------
// Where each result goes: "-" is standard output, anything else a file
// resolved (and checked) before any work is done.
class Outputs {
 public:
  // `name` says which option gave `path`, for messages.
  void Add(const std::string& name, const std::string& path, const std::string& shownWhenDefault = "") {
    if (path == "-") {
      if (!stdoutShown_.empty())
        throw UsageError(name + " and " + stdoutShown_ + " both go to standard output; give one of them a file name");
      stdoutName_ = name;
      stdoutShown_ = shownWhenDefault.empty() ? name : shownWhenDefault;
      return;
    }
    auto output = std::make_unique<Files::Output>(path);
    for (const Entry& e : files_) {
      if (!output->inPlace() && SameFile(*output, *e.output))
        throw UsageError(name + " and " + e.name + " name the same file '" + path + "'; give each its own");
    }
    files_.push_back({name, std::move(output)});
  }

  // A file read as input may not be written over: it would be lost.
  void RefuseInput(const std::string& what, const std::string& path) const {
    Files::FileId id;
    if (path == "-" || !Files::Identify(path, id)) return;
    for (const Entry& e : files_)
      if (e.output->exists() && e.output->id() == id)
        throw UsageError(e.name + " '" + e.output->path() + "' is " + what + " '" + path +
                         "'; writing there would destroy it, so choose another file");
  }

  bool ToStdout(const std::string& name) const { return stdoutName_ == name; }

  // Writes every result at once, after all of them were made.
  void Write(const std::map<std::string, std::string>& contents, std::ostream& out) const {
    std::vector<std::pair<Files::Output*, const std::string*>> files;
    for (const Entry& e : files_) files.emplace_back(e.output.get(), &contents.at(e.name));
    Files::WriteAll(files, [&] {
      if (stdoutName_.empty()) return;
      out << contents.at(stdoutName_) << std::flush;
      if (!out) throw Error("cannot write to standard output");
    });
  }

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<Files::Output> output;
  };
  // The folder's real path and the name: two spellings of one new file match.
  static std::string Where(const Files::Output& o) {
    const std::string& t = o.target();
    const size_t slash = t.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return t;
    return std::string(resolved) + "/" + t.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  static bool SameFile(const Files::Output& a, const Files::Output& b) {
    if (a.exists() && b.exists()) return a.id() == b.id();
    return !a.exists() && !b.exists() && Where(a) == Where(b);
  }

  std::vector<Entry> files_;
  std::string stdoutName_, stdoutShown_;
};

// --- Analysis of a whole recording --------------------------------------------------------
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

std::vector<std::string> Labels(const Timeline& t, const Profile& profile, const std::string& silence) {
  std::vector<std::string> labels;
  labels.reserve(t.frames.size());
  for (const Frame& f : t.frames)
    labels.push_back(f.mainPhoneme >= 0 ? profile.names[static_cast<size_t>(f.mainPhoneme)] : silence);
  return labels;
}

struct Cue {
  double start, end;
  std::string label;
};

// Runs of one label become one cue, from its first frame's time to the next
// run's first frame (the recording's end for the last).
std::vector<Cue> Cues(const Timeline& t, const std::vector<std::string>& labels, double duration) {
  std::vector<Cue> cues;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (!cues.empty() && cues.back().label == labels[i]) continue;
    if (!cues.empty()) cues.back().end = t.times[i];
    cues.push_back({t.times[i], duration, labels[i]});
  }
  if (!cues.empty() && cues.back().end < cues.back().start) cues.back().end = cues.back().start;
  return cues;
}

std::string FramesCsv(const Timeline& t, const std::vector<std::string>& labels, const Profile& profile) {
  std::string s = "time,volume,phoneme";
  for (const std::string& n : profile.names) s += "," + CsvField(n);
  s += "\n";
  for (size_t i = 0; i < t.frames.size(); ++i) {
    const Frame& f = t.frames[i];
    s += Fixed(t.times[i], 4) + "," + Number(f.volume, false) + "," + CsvField(labels[i]);
    for (float w : f.weights) s += "," + Fixed(w, 4);
    s += "\n";
  }
  return s;
}

std::string CuesCsv(const std::vector<Cue>& cues) {
  std::string s = "start,end,phoneme\n";
  for (const Cue& c : cues) s += Fixed(c.start, 4) + "," + Fixed(c.end, 4) + "," + CsvField(c.label) + "\n";
  return s;
}

std::string JsonHead(const std::string& file, const Audio& audio, double fps, const Profile& profile,
                     const std::string& silence) {
  std::string s = "{\n  \"file\": " + JsonString(file) + ",\n  \"rate\": " + std::to_string(audio.rate) +
                  ",\n  \"duration\": " + Fixed(audio.seconds(), 4) + ",\n  \"fps\": " + Number(fps, true) +
                  ",\n  \"phonemes\": [";
  for (size_t p = 0; p < profile.names.size(); ++p) s += (p ? ", " : "") + JsonString(profile.names[p]);
  return s + "],\n  \"silence\": " + JsonString(silence) + ",\n";
}

std::string FramesJson(const std::string& head, const Timeline& t, const std::vector<std::string>& labels) {
  std::string s = head + "  \"frames\": [\n";
  for (size_t i = 0; i < t.frames.size(); ++i) {
    const Frame& f = t.frames[i];
    s += "    {\"time\": " + Fixed(t.times[i], 4) + ", \"volume\": " + Number(f.volume, true) +
         ", \"phoneme\": " + JsonString(labels[i]) + ", \"weights\": [";
    for (size_t p = 0; p < f.weights.size(); ++p) s += (p ? ", " : "") + Fixed(f.weights[p], 4);
    s += i + 1 < t.frames.size() ? "]},\n" : "]}\n";
  }
  return s + "  ]\n}\n";
}

std::string CuesJson(const std::string& head, const std::vector<Cue>& cues) {
  std::string s = head + "  \"cues\": [\n";
  for (size_t i = 0; i < cues.size(); ++i)
    s += "    {\"start\": " + Fixed(cues[i].start, 4) + ", \"end\": " + Fixed(cues[i].end, 4) +
         ", \"phoneme\": " + JsonString(cues[i].label) + (i + 1 < cues.size() ? "},\n" : "}\n");
  return s + "  ]\n}\n";
}

void CheckPictureSize(const std::string& option, int64_t width, int64_t height) {
  if (width > kMaxPictureSide || width * height > (int64_t{1} << 28))
    throw UsageError(option + ": the picture would be " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than a PNG reader takes; use a lower --fps" +
                     (option == "--heatmap" ? " or --row-height" : " or --bar-height"));
}

// One column per frame, one band of `rowHeight` rows per coefficient, the
// first coefficient at the bottom; the colour ramp spans the finite values.
std::string Heatmap(const Timeline& t, const Profile& profile, int32_t rowHeight) {
  const int64_t width = static_cast<int64_t>(t.frames.size());
  const int64_t m = profile.mfccCount;
  const int64_t height = m * rowHeight;
  float lo = INFINITY, hi = -INFINITY;
  for (const Frame& f : t.frames)
    for (float c : f.mfcc)
      if (std::isfinite(c)) lo = std::min(lo, c), hi = std::max(hi, c);
  if (!(lo <= hi)) lo = 0.0f, hi = 1.0f;
  if (lo == hi) hi = lo + 1.0f;
  std::vector<float> values(static_cast<size_t>(width * height));
  for (int64_t y = 0; y < height; ++y) {
    const int64_t coefficient = m - 1 - y / rowHeight;
    for (int64_t x = 0; x < width; ++x)
      values[static_cast<size_t>(y * width + x)] = t.frames[static_cast<size_t>(x)].mfcc[static_cast<size_t>(coefficient)];
  }
  std::vector<Rgba32Pixel> pixels(values.size());
  PaintHeatmapJob job{};
  job.pixels = {pixels.data(), static_cast<int32_t>(pixels.size()), kAllocatorNone};
  job.values = {values.data(), static_cast<int32_t>(values.size()), kAllocatorNone};
  job.width = static_cast<int32_t>(width);
  job.height = static_cast<int32_t>(height);
  job.minValue = lo;
  job.maxValue = hi;
  Host::Library::Shared().entries().PaintHeatmapJob(job);
  return EncodePng(pixels, job.width, job.height);
}

// One column per frame, coloured by the phoneme weights; the bar's height
// is proportional to the volume, the loudest frame filling the picture.
std::string Bars(const Timeline& t, const Profile& profile, int32_t height, float smoothing) {
  const int64_t width = static_cast<int64_t>(t.frames.size());
  const size_t k = profile.phonemeCount();
  float loudest = 0.0f;
  for (const Frame& f : t.frames)
    if (std::isfinite(f.volume)) loudest = std::max(loudest, f.volume);
  std::vector<float> weights, levels;
  weights.reserve(static_cast<size_t>(width) * k);
  for (const Frame& f : t.frames) {
    weights.insert(weights.end(), f.weights.begin(), f.weights.end());
    // The job's bar reaches half * sqrt(level) from the centre.
    const float share = loudest > 0.0f && std::isfinite(f.volume) ? f.volume / loudest : 0.0f;
    levels.push_back(share * share);
  }
  std::vector<ColorEntry> colors = profile.colors;
  std::vector<Rgba32Pixel> pixels(static_cast<size_t>(width * height));
  PaintPhonemeBarsJob job{};
  job.pixels = {pixels.data(), static_cast<int32_t>(pixels.size()), kAllocatorNone};
  job.colors = {colors.data(), static_cast<int32_t>(colors.size()), kAllocatorNone};
  job.weights = {weights.data(), static_cast<int32_t>(weights.size()), kAllocatorNone};
  job.levels = {levels.data(), static_cast<int32_t>(levels.size()), kAllocatorNone};
  job.width = static_cast<int32_t>(width);
  job.height = height;
  job.phonemeCount = static_cast<int32_t>(k);
  job.smoothing = smoothing;
  Host::Library::Shared().entries().PaintPhonemeBarsJob(job);
  return EncodePng(pixels, job.width, job.height);
}

struct AnalyzeArgs {
  std::string file, profile, output, heatmap, bars, format = "csv", silenceLabel = "rest";
  double fps = 60.0;
  int jobs = 1;
  bool cues = false, noProgress = false, noAdapt = false, noLookahead = false;
  float silence = 0.01f, smoothing = 0.5f;
  int32_t barHeight = 64, rowHeight = 8;
};

// The fix for a recording slower than the profile's analysis: the filter
// bank needs the whole band up to half the analysis rate.
std::string SlowRecording(const std::string& file, int32_t rate, int32_t analysisRate, const std::string& against) {
  return file + ": recorded at " + Kilohertz(rate) + ", below " + against + " of " + Kilohertz(analysisRate) +
         ": resample to " + Kilohertz(analysisRate) + ", or calibrate with --analysis-rate " + std::to_string(rate);
}

int Analyze(const AnalyzeArgs& a, std::istream& in, std::ostream& out, std::ostream& err) {
  CheckLabel("--silence-label", a.silenceLabel);
  Outputs outputs;
  outputs.Add("-o", a.output.empty() ? "-" : a.output, a.output.empty() ? "the timeline (no -o given)" : "");
  if (!a.heatmap.empty()) outputs.Add("--heatmap", a.heatmap);
  if (!a.bars.empty()) outputs.Add("--bars", a.bars);
  outputs.RefuseInput("the recording", a.file);
  if (!a.profile.empty()) outputs.RefuseInput("the profile", a.profile);

  const Profile profile = LoadProfile(a.profile);
  for (const std::string& n : profile.names)
    if (n == a.silenceLabel) throw UsageError("the silence label '" + n + "' is also a phoneme of the profile");
  const std::string shown = a.file == "-" ? "standard input" : a.file;
  const Audio audio = a.file == "-" ? ReadAudioStream(in, shown) : ReadAudioFile(a.file);
  if (audio.rate < profile.analysisRate)
    throw Error(SlowRecording(shown, audio.rate, profile.analysisRate, "the profile's analysis rate"));
  std::unique_ptr<Analyzer> analyzer;
  try {
    analyzer = std::make_unique<Analyzer>(profile, audio.rate, AnalyzerOptions{0, a.silence, !a.noAdapt});
  } catch (const Error& e) {
    throw Error(shown + ": " + e.what());
  }
  // Everything that can be refused is refused before the analysis runs.
  const int64_t frames = FrameCount(audio, a.fps);
  if (frames > kMaxFrames)
    throw UsageError("the recording is too long for " + Number(a.fps, false) + " frames per second; use a lower --fps");
  if (!a.heatmap.empty()) CheckPictureSize("--heatmap", frames, int64_t{profile.mfccCount} * a.rowHeight);
  if (!a.bars.empty()) CheckPictureSize("--bars", frames, a.barHeight);

  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO);
  // Only long recordings get a progress bar; short ones finish at once.
  Progress progress(err, terminal && !a.noProgress && audio.seconds() > 30.0, frames);
  RecordingOptions ro;
  ro.fps = a.fps;
  ro.jobs = a.jobs;
  ro.lookahead = !a.noLookahead;
  ro.progress = [&](int64_t done, int64_t) { progress.Show(done); };
  const Timeline t = AnalyzeRecording(*analyzer, audio, ro);
  progress.Finish();
  const std::vector<std::string> labels = Labels(t, profile, a.silenceLabel);

  std::map<std::string, std::string> contents;
  const bool json = a.format == "json";
  if (a.cues) {
    const std::vector<Cue> cues = Cues(t, labels, audio.seconds());
    contents["-o"] = json ? CuesJson(JsonHead(shown, audio, a.fps, profile, a.silenceLabel), cues) : CuesCsv(cues);
  } else {
    contents["-o"] = json ? FramesJson(JsonHead(shown, audio, a.fps, profile, a.silenceLabel), t, labels)
                          : FramesCsv(t, labels, profile);
  }
  std::string written;
  const std::string columns = std::to_string(t.frames.size());
  auto tell = [&](const std::string& option, const std::string& path, const std::string& what) {
    if (!outputs.ToStdout(option)) written += ", " + path + " (" + what + ")";
  };
  tell("-o", a.output, columns + (a.cues ? " frames as cues" : " frames"));
  if (!a.heatmap.empty()) {
    contents["--heatmap"] = Heatmap(t, profile, a.rowHeight);
    tell("--heatmap", a.heatmap, columns + " x " + std::to_string(profile.mfccCount * a.rowHeight));
  }
  if (!a.bars.empty()) {
    contents["--bars"] = Bars(t, profile, a.barHeight, a.smoothing);
    tell("--bars", a.bars, columns + " x " + std::to_string(a.barHeight));
  }
  outputs.Write(contents, out);
  if (!written.empty()) err << "orovox: wrote " << written.substr(2) << "\n";
  return 0;
}

// --- Calibration -----------------------------------------------------------------------------
struct CalibrateArgs {
  std::vector<std::string> recordings;
  std::string output, method = "manhattan", labelled;
  CalibratorOptions options;
  int jobs = 1;
};

// A list of labelled recordings: one "AUDIO LABELS" pair of paths a line,
// relative to the list's own folder.
std::vector<std::pair<std::string, std::string>> LabelledList(const std::string& path) {
  const std::string text = Files::ReadAll(path);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  for (size_t n = 1; std::getline(lines, line); ++n) {
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string audio, labels, extra;
    if (!(fields >> audio >> labels) || (fields >> extra))
      throw UsageError(path + ":" + std::to_string(n) + ": expected AUDIO LABELS (two paths)");
    auto resolve = [&](const std::string& p) { return p[0] == '/' ? p : folder + p; };
    out.emplace_back(resolve(audio), resolve(labels));
  }
  if (out.empty()) throw UsageError(path + ": lists no recordings");
  return out;
}

int Calibrate(const CalibrateArgs& a, std::ostream& out, std::ostream& err) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& r : a.recordings) {
    const size_t eq = r.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == r.size())
      throw UsageError("calibrate: '" + r + "' is not PHONEME=FILE");
    pairs.emplace_back(r.substr(0, eq), r.substr(eq + 1));
    CheckLabel("calibrate: phoneme", pairs.back().first);
  }
  Outputs outputs;
  outputs.Add("-o", a.output.empty() ? "-" : a.output);
  for (const auto& [phoneme, file] : pairs) outputs.RefuseInput("the recording for " + phoneme, file);

  CalibratorOptions options = a.options;
  options.method = MethodFromName(a.method);
  // Settings that cannot work are refused before any recording is read.
  std::unique_ptr<Calibrator> made;
  try {
    made = std::make_unique<Calibrator>(options);
  } catch (const Error& e) {
    std::string what = e.what();
    for (const auto& [field, option] : {std::pair<const char*, const char*>{"analysisRate", "--analysis-rate"},
                                        {"melChannels", "--mel-channels"}, {"mfccCount", "--mfcc"}})
      for (size_t at; (at = what.find(field)) != std::string::npos;) what.replace(at, std::strlen(field), option);
    throw UsageError(what);
  }
  Calibrator& calibrator = *made;
  // Every recording is measured first, on as many threads as asked, and then
  // learnt in the order given, so the profile is the same for any --jobs.
  struct Item {
    std::string phoneme, file, labels;
  };
  std::vector<Item> items;
  for (const auto& [phoneme, file] : pairs) items.push_back({phoneme, file, ""});
  if (!a.labelled.empty())
    for (const auto& [file, labels] : LabelledList(a.labelled)) {
      outputs.RefuseInput("a labelled recording", file);
      items.push_back({"", file, labels});
    }
  if (items.empty()) throw UsageError("calibrate: give PHONEME=FILE recordings or --labelled LIST");
  std::vector<Measurement> measured(items.size());
  std::vector<std::string> failures(items.size());
  std::atomic<size_t> next{0};
  Host::ThreadPool pool(std::max(1, std::min<int>(a.jobs, static_cast<int>(items.size()))));
  pool.RunOnAll([&](int32_t) {
    for (size_t i; (i = next.fetch_add(1)) < items.size();) {
      const Item& item = items[i];
      try {
        const Audio audio = ReadAudioFile(item.file);
        if (audio.rate < options.analysisRate)
          throw Error(SlowRecording(item.file, audio.rate, options.analysisRate, "--analysis-rate"));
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
  });
  size_t skipped = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!failures[i].empty()) throw Error(failures[i]);
    // A list of many labelled recordings may hold a few with nothing loud
    // enough in a labelled segment; they add nothing and are counted.
    const bool listed = !items[i].labels.empty();
    bool learnt = !listed;
    for (size_t f = 0; !learnt && f < measured[i].labels.size(); ++f)
      learnt = measured[i].voiced[f] && measured[i].labels[f] >= 0;
    if (!learnt) {
      ++skipped;
      continue;
    }
    try {
      calibrator.add(std::move(measured[i]));
    } catch (const Error& e) {
      throw Error(items[i].file + ": " + e.what());
    }
  }
  if (skipped > 0)
    err << "orovox: " << skipped << " labelled recording(s) had no voiced frame in a labelled segment and were skipped\n";
  const Profile profile = calibrator.build();
  outputs.Write({{"-o", profile.ToJson()}}, out);
  if (!outputs.ToStdout("-o")) {
    size_t frames = 0;
    for (const std::string& n : profile.names) frames += calibrator.frameCount(n);
    err << "orovox: " << profile.phonemeCount() << " phonemes from " << frames << " voiced frames written to "
        << a.output << "\n";
  }
  return 0;
}

// --- Live stream -----------------------------------------------------------------------------
struct StreamArgs {
  int32_t rate = 0, channels = 1;
  std::string format = "s16le", profile, silenceLabel = "rest";
  double fps = 60.0;
  float silence = 0.01f;
  bool noAdapt = false;
};

int Stream(const StreamArgs& a, std::istream& in, std::ostream& out, std::ostream& err) {
  CheckLabel("--silence-label", a.silenceLabel);
  const Profile profile = LoadProfile(a.profile);
  for (const std::string& n : profile.names)
    if (n == a.silenceLabel) throw UsageError("the silence label '" + n + "' is also a phoneme of the profile");
  if (a.rate < profile.analysisRate)
    throw UsageError("--rate " + std::to_string(a.rate) + " Hz is below the profile's analysis rate of " +
                     Kilohertz(profile.analysisRate) + ": capture at " + Kilohertz(profile.analysisRate) +
                     " or more, or calibrate a profile with --analysis-rate " + std::to_string(a.rate));
  std::unique_ptr<Analyzer> made;
  try {
    made = std::make_unique<Analyzer>(profile, a.rate, AnalyzerOptions{0, a.silence, !a.noAdapt});
  } catch (const Error& e) {
    throw UsageError(std::string("--rate: ") + e.what());
  }
  Analyzer& analyzer = *made;
  PcmDecoder decoder(PcmFormatFromName(a.format), a.channels);
  // Line k is written once sample round(k * rate / fps) has arrived: hops of
  // whole samples whose fraction is carried, so the lines keep pace with the
  // clock (60 a second, 3,600 a minute) and line k's time is exactly k / fps.
  auto boundary = [&](uint64_t k) {
    return static_cast<uint64_t>(std::llroundl(static_cast<long double>(k) * a.rate / a.fps));
  };
  const double hopMs = 1000.0 / a.fps;
  const double blockMs = 1000.0 * static_cast<double>(analyzer.blockLength()) / a.rate;
  // A line describes the block that ends at its time, whose centre lies half
  // a block back.
  err << "orovox stream: " << a.rate << " Hz " << a.format << ", " << a.channels << " channel(s); a line every "
      << Fixed(hopMs, 1) << " ms, each over the last " << Fixed(blockMs, 1) << " ms; latency "
      << Fixed(blockMs / 2, 1) << " to " << Fixed(blockMs / 2 + hopMs, 1) << " ms" << std::endl;

  out << "time,volume,phoneme";
  for (const std::string& n : profile.names) out << "," << CsvField(n);
  out << std::endl;

  // Reading exactly the rest of a hop returns as soon as that hop has
  // arrived; very long hops are read in pieces.
  constexpr uint64_t kMaxRead = uint64_t{1} << 20;
  std::vector<char> bytes;
  std::vector<float> samples;
  uint64_t total = 0, line = 1, next = boundary(1);
  for (;;) {
    const uint64_t want = std::min(kMaxRead, (next - total) * decoder.frameBytes() - decoder.pendingBytes());
    bytes.resize(static_cast<size_t>(want));
    in.read(bytes.data(), static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    samples.clear();
    decoder.decode(bytes.data(), got, samples);
    for (size_t j = 0; j < samples.size(); ++j) {
      if (std::isfinite(samples[j])) continue;
      const uint64_t at = total + j;
      throw Error("standard input: sample " + std::to_string(at) + " (" +
                  Fixed(static_cast<double>(at) / a.rate, 3) + " s into the stream) is not a finite number (" +
                  Number(samples[j], false) + "); is the stream really " + a.format + "?");
    }
    analyzer.push(samples);
    total += samples.size();
    if (total < next) continue;
    const Frame f = analyzer.analyze();
    out << Fixed(static_cast<double>(line) / a.fps, 4) << "," << Number(f.volume, false) << ","
        << CsvField(f.mainPhoneme >= 0 ? profile.names[static_cast<size_t>(f.mainPhoneme)] : a.silenceLabel);
    for (float w : f.weights) out << "," << Fixed(w, 4);
    out << std::endl;
    next = boundary(++line);
  }
  return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App app{"Orovox " OROVOX_VERSION ": lip sync from recordings and live audio.\n"
               "Run 'orovox COMMAND --help' for the options of a command.",
               "orovox"};
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  app.set_version_flag("--version", std::string("orovox ") + OROVOX_VERSION, "Print the version and exit");

  AnalyzeArgs an;
  CLI::App* analyze = app.add_subcommand("analyze", "Analyse a recording: a phoneme timeline, cues and pictures");
  analyze->add_option("file", an.file, "WAV, FLAC or OGG recording (mixed down to mono); - reads standard input")
      ->required();
  analyze->add_option("--profile", an.profile, "Phoneme profile (JSON); the built-in five vowels by default");
  analyze->add_option("--fps", an.fps, "Frames per second")->capture_default_str()->check(CLI::Range(0.1, 1000.0));
  analyze->add_option("--format", an.format, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "json"}));
  analyze->add_option("-o,--output", an.output, "Write the timeline to this file (- or none: standard output)");
  analyze->add_flag("--cues", an.cues, "Merge runs of one phoneme into timed cues");
  analyze->add_option("--jobs", an.jobs, "Worker threads")->capture_default_str()->check(CLI::Range(1, 64));
  analyze->add_option("--heatmap", an.heatmap, "Paint the MFCC over time into this PNG (-: standard output)");
  analyze->add_option("--bars", an.bars, "Paint the phoneme bars into this PNG (-: standard output)");
  analyze->add_option("--silence", an.silence, "Volume (RMS) below which a frame is silent")
      ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
  analyze->add_option("--silence-label", an.silenceLabel, kLabelHelp)->capture_default_str();
  analyze->add_option("--bar-height", an.barHeight, "Height of the bars picture")
      ->capture_default_str()->check(CLI::Range(2, 4096));
  analyze->add_option("--row-height", an.rowHeight, "Rows per coefficient in the heat map")
      ->capture_default_str()->check(CLI::Range(1, 256));
  analyze->add_option("--smoothing", an.smoothing, "How fast the bars' colour follows the weights (0 to 1)")
      ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
  analyze->add_flag("--no-progress", an.noProgress, "No progress bar, even on a terminal");
  analyze->add_flag("--no-adapt", an.noAdapt, "Do not learn the speaker's voice as the recording goes on");
  analyze->add_flag("--no-lookahead", an.noLookahead,
                    "Choose each frame's phoneme from that frame alone, as stream does, instead of the best "
                    "path through the whole recording");

  CalibrateArgs ca;
  CLI::App* calibrate = app.add_subcommand("calibrate", "Build a phoneme profile from labelled recordings");
  calibrate->add_option("recordings", ca.recordings,
                        "PHONEME=FILE, one or more per phoneme; PHONEME is 1 to 32 characters without spaces, "
                        "commas, quotes or backslashes");
  calibrate->add_option("--labelled", ca.labelled,
                        "A list of labelled running speech: 'AUDIO LABELS' paths a line; a labels file has "
                        "'START END LABEL' lines (seconds; _ pause, - not learnt)");
  calibrate->add_option("--prototypes", ca.options.prototypes, "Prototypes per phoneme (k-means)")
      ->capture_default_str()->check(CLI::Range(1, 64));
  calibrate->add_flag("--model", ca.options.model,
                      "Also learn a Gaussian model per phoneme and a speaker prior, so that analyses adapt to a voice");
  calibrate->add_option("--frame-length", ca.options.frameLength,
                        "Samples per analysis frame, a power of two from 64 to 16384 (0: about 64 ms)")
      ->capture_default_str();
  calibrate->add_option("--jobs", ca.jobs, "Worker threads for measuring the recordings")
      ->capture_default_str()->check(CLI::Range(1, 64));
  calibrate->add_option("-o,--output", ca.output, "Write the profile to this file (- or none: standard output)");
  calibrate->add_option("--method", ca.method, "Comparison method")
      ->capture_default_str()->check(CLI::IsMember({"manhattan", "euclidean", "cosine"}));
  calibrate->add_option("--analysis-rate", ca.options.analysisRate,
                        "Analysis sample rate (Hz); recordings must be at least this fast")
      ->capture_default_str()->check(CLI::Range(2000, 384000));
  calibrate->add_option("--mel-channels", ca.options.melChannels,
                        "Mel filter-bank channels: more than --mfcc, and few enough at the analysis rate that "
                        "every band holds a spectrum bin")
      ->capture_default_str()->check(CLI::Range(2, 256));
  calibrate->add_option("--mfcc", ca.options.mfccCount, "Cepstral coefficients compared")
      ->capture_default_str()->check(CLI::Range(1, 255));
  calibrate->add_option("--silence", ca.options.silenceVolume, "Volume (RMS) below which a frame is not used")
      ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));

  StreamArgs st;
  CLI::App* stream = app.add_subcommand("stream", "Analyse raw PCM from standard input, one flushed line per hop.\n"
      "Each line covers the last 64 ms; a sound shows in a line 32 ms plus up to one hop later.");
  stream->add_option("--rate", st.rate, "Sample rate of the input (Hz)")->required()->check(CLI::Range(1000, 768000));
  stream->add_option("--format", st.format, "Sample format")->capture_default_str()->check(CLI::IsMember({"s16le", "f32le"}));
  stream->add_option("--channels", st.channels, "Interleaved channels (mixed down)")
      ->capture_default_str()->check(CLI::Range(1, 64));
  stream->add_option("--fps", st.fps, "Lines per second")->capture_default_str()->check(CLI::Range(1.0, 1000.0));
  stream->add_option("--profile", st.profile, "Phoneme profile (JSON); the built-in five vowels by default");
  stream->add_option("--silence", st.silence, "Volume (RMS) below which a frame is silent")
      ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
  stream->add_option("--silence-label", st.silenceLabel, kLabelHelp)->capture_default_str();
  stream->add_flag("--no-adapt", st.noAdapt, "Do not learn the speaker's voice as the stream goes on");

  // Alone, the tool shows what it can do; nothing was asked, so it is a usage error.
  if (args.empty()) {
    err << app.help();
    return 2;
  }
  if (!args[0].empty() && args[0][0] != '-' && args[0] != "analyze" && args[0] != "calibrate" && args[0] != "stream") {
    err << "orovox: unknown command '" << args[0] << "': analyze, calibrate or stream (see orovox --help)\n";
    return 2;
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();  // through the chosen command, so its usage reads "orovox analyze ..."
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    if (what.empty()) what = "a command is required: analyze, calibrate or stream";
    std::string help = "orovox";
    for (CLI::App* sub : app.get_subcommands()) help += " " + sub->get_name();
    err << "orovox: " << what << " (see " << help << " --help)\n";
    return 2;
  }
  // CLI11's range checks let NaN through (every comparison with it is false).
  const std::pair<const char*, double> ranged[] = {{"--fps", an.fps},           {"--fps", st.fps},
                                                   {"--silence", an.silence},   {"--silence", st.silence},
                                                   {"--smoothing", an.smoothing}, {"--silence", ca.options.silenceVolume}};
  for (const auto& [name, value] : ranged) {
    if (std::isnan(value)) {
      err << "orovox: " << name << ": NaN is not a number (see orovox --help)\n";
      return 2;
    }
  }

  try {
    if (analyze->parsed()) return Analyze(an, in, out, err);
    if (calibrate->parsed()) return Calibrate(ca, out, err);
    return Stream(st, in, out, err);
  } catch (const UsageError& e) {
    err << "orovox: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    err << "orovox: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace Orovox
