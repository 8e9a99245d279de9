// The tool's text outputs: numbers as it prints them, CSV and JSON
// timelines, cues.
#pragma once

#include <string>
#include <vector>

#include "orovox/orovox.h"

namespace Orovox::Tool {

std::string Fixed(double x, int decimals);
// Six significant digits; JSON has no NaN or infinity, so there they are null.
std::string Number(double x, bool json);
// A rate as people say it: 16 kHz, 22.05 kHz.
std::string Kilohertz(int32_t rate);

// The frame's main phoneme, or `silence` when it has none.
const std::string& Label(const Frame& frame, const Profile& profile, const std::string& silence);

// A run of one label: from its first frame's time to the next run's first
// frame (the recording's end for the last).
struct Cue {
  double start, end;
  std::string label;
};

// Cues a frame at a time, as a recording streams.
class CueBuilder {
 public:
  void Add(double time, const std::string& label);
  // The cues, the last one ending at `duration`.
  std::vector<Cue> Finish(double duration);

 private:
  std::vector<Cue> cues_;
};

// CSV: a header naming the columns, then one line per frame (time, volume,
// label, the weights); the tool's timeline and its live stream share them.
std::string FrameCsvHeader(const Profile& profile);
std::string FrameCsvLine(double time, const Frame& frame, const std::string& label);

std::string CuesCsv(const std::vector<Cue>& cues);

// Cues as 2D lip-sync tools exchange them: "START<TAB>LABEL" a line (seconds),
// then the end of the last cue with `rest`, so that the mouth closes when the
// sound ends (unless the last cue is already `rest`).
std::string CuesTsv(const std::vector<Cue>& cues, const std::string& rest);
// Moho switch data: "MohoSwitch1", then "FRAME LABEL" lines, frame 1 at time
// 0 and `fps` frames a second, closed with `rest` as CuesTsv is.
std::string CuesMoho(const std::vector<Cue>& cues, double fps, const std::string& rest);

// A JSON string; bytes that are not UTF-8 (a file name can hold any)
// become U+FFFD rather than making the document invalid.
std::string JsonString(const std::string& text);

// What a JSON timeline says of itself before its frames or cues.
struct JsonHead {
  std::string file;
  int32_t rate;
  double duration;  // seconds
  double fps;
  const Profile& profile;
  std::string silence;
};
// A JSON timeline is its head, its frame lines separated by ",\n" and
// ended by "\n", then kJsonFramesEnd.
std::string FramesJsonHead(const JsonHead& head);
std::string FrameJsonLine(double time, const Frame& frame, const std::string& label);
inline constexpr const char* kJsonFramesEnd = "  ]\n}\n";
std::string CuesJson(const JsonHead& head, const std::vector<Cue>& cues);
// The "cues" member and the document's end, each cue's label under `key`;
// the phoneme and the shape timelines share it.
std::string CueListJson(const std::vector<Cue>& cues, const char* key);

}  // namespace Orovox::Tool
