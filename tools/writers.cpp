/*
 * Formats what the tool prints: numbers, CSV and JSON frame lines, and cue lists in CSV, TSV, Moho
 * and JSON. Numbers go through Fixed, with fixed decimals, or Number, with six significant digits
 * and null for non-finite values in JSON; text goes through CsvField or JsonString. CueBuilder
 * turns a stream of per-frame labels into runs, each ending where the next begins, and Finish
 * closes the last at the duration. The JSON documents are assembled by hand from Head followed by
 * frames or a cue list.
 */
#include "writers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace Orovox::Tool {
namespace {

// RFC 4180: a field holding a comma, a quote or a line break is quoted, with
// its quotes doubled. Labels obey the phoneme-name rule and never need it;
// this keeps the table sound whatever a profile from elsewhere holds.
std::string CsvField(const std::string& text) {
  // E.g. a,b becomes "a,b" and a"b becomes "a""b"; text with none of these characters is returned
  // unchanged.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Head(const JsonHead& h) {
  std::string s = "{\n  \"file\": " + JsonString(h.file) + ",\n  \"rate\": " + std::to_string(h.rate) +
                  ",\n  \"duration\": " + Fixed(h.duration, 4) + ",\n  \"fps\": " + Number(h.fps, true) +
                  ",\n  \"phonemes\": [";
  // A separator goes before every name but the first.
  for (size_t p = 0; p < h.profile.names.size(); ++p) s += (p ? ", " : "") + JsonString(h.profile.names[p]);
  return s + "],\n  \"silence\": " + JsonString(h.silence) + ",\n";
}

}  // namespace

std::string JsonString(const std::string& text) {
  // Indent -1 gives compact output, ensure_ascii false leaves valid UTF-8 as it is, and the
  // replace handler substitutes invalid bytes instead of throwing.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Fixed(double x, int decimals) {
  char buf[64];
  // The precision comes from the argument list, e.g. Fixed(1.5, 4) gives "1.5000".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

// Six significant digits are enough to read a value.
std::string Number(double x, bool json) {
  // Outside JSON the values are spelt nan, inf or -inf.
  if (!std::isfinite(x)) return json ? "null" : (std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf"));
  char buf[64];
  // %g drops trailing zeros and switches to exponent form for small or large values: 0.25 gives
  // "0.25", 0.000012345678 gives "1.23457e-05".
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

std::string Kilohertz(int32_t rate) {
  std::string s = Fixed(rate / 1000.0, 3);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " kHz";
}

const std::string& Label(const Frame& frame, const Profile& profile, const std::string& silence) {
  // A non-negative mainPhoneme indexes the profile names and must be below their count.
  return frame.mainPhoneme >= 0 ? profile.names[static_cast<size_t>(frame.mainPhoneme)] : silence;
}

void CueBuilder::Add(double time, const std::string& label) {
  // A repeated label only lengthens the current run; nothing changes until the label differs.
  if (!cues_.empty() && cues_.back().label == label) return;
  // The previous run ends where the new one starts, so the cues leave no gaps; a new cue's end
  // equals its start until it is closed.
  if (!cues_.empty()) cues_.back().end = time;
  cues_.push_back({time, time, label});
}

std::vector<Cue> CueBuilder::Finish(double duration) {
  // The max keeps the last end from falling before its start when the duration is shorter.
  if (!cues_.empty()) cues_.back().end = std::max(duration, cues_.back().start);
  return std::move(cues_);
}

std::string FrameCsvHeader(const Profile& profile) {
  std::string s = "time,volume,phoneme";
  for (const std::string& n : profile.names) {
    s += ',';
    s += CsvField(n);
  }
  return s + "\n";
}

std::string FrameCsvLine(double time, const Frame& frame, const std::string& label) {
  std::string s = Fixed(time, 4) + "," + Number(frame.volume, false) + "," + CsvField(label);
  for (float w : frame.weights) {
    s += ',';
    s += Fixed(w, 4);
  }
  return s + "\n";
}

std::string CuesCsv(const std::vector<Cue>& cues) {
  std::string s = "start,end,phoneme\n";
  for (const Cue& c : cues) s += Fixed(c.start, 4) + "," + Fixed(c.end, 4) + "," + CsvField(c.label) + "\n";
  return s;
}

std::string CuesTsv(const std::vector<Cue>& cues, const std::string& rest) {
  std::string s;
  for (const Cue& c : cues) s += Fixed(c.start, 3) + "\t" + c.label + "\n";
  // A closing rest line is added only after a non-rest cue of positive length, e.g. "AI" from 1.2
  // to 1.5 s adds "1.500\trest".
  if (!cues.empty() && cues.back().label != rest && cues.back().end > cues.back().start)
    s += Fixed(cues.back().end, 3) + "\t" + rest + "\n";
  return s;
}

std::string CuesMoho(const std::vector<Cue>& cues, double fps, const std::string& rest) {
  std::vector<std::pair<long long, std::string>> keys;
  auto key = [&](double time, const std::string& label) {
    // Frames count from 1 at time 0: at 24 fps, 0.5 s gives llround(12) + 1 = 13.
    const long long frame = std::llround(time * fps) + 1;
    // Cues shorter than a frame at this rate share one: the later one shows.
    if (!keys.empty() && keys.back().first == frame) keys.back().second = label;
    else keys.emplace_back(frame, label);
  };
  for (const Cue& c : cues) key(c.start, c.label);
  if (!cues.empty() && cues.back().label != rest && cues.back().end > cues.back().start) key(cues.back().end, rest);
  std::string s = "MohoSwitch1\n";
  for (const auto& [frame, label] : keys) s += std::to_string(frame) + " " + label + "\n";
  return s;
}

// The frames array is left open; the frame lines and kJsonFramesEnd complete it.
std::string FramesJsonHead(const JsonHead& head) { return Head(head) + "  \"frames\": [\n"; }

std::string FrameJsonLine(double time, const Frame& frame, const std::string& label) {
  std::string s = "    {\"time\": " + Fixed(time, 4) + ", \"volume\": " + Number(frame.volume, true) +
                  ", \"phoneme\": " + JsonString(label) + ", \"weights\": [";
  for (size_t p = 0; p < frame.weights.size(); ++p) s += (p ? ", " : "") + Fixed(frame.weights[p], 4);
  return s + "]}";
}

std::string CueListJson(const std::vector<Cue>& cues, const char* key) {
  std::string s = "  \"cues\": [\n";
  for (size_t i = 0; i < cues.size(); ++i)
    s += "    {\"start\": " + Fixed(cues[i].start, 4) + ", \"end\": " + Fixed(cues[i].end, 4) + ", \"" + key +
         "\": " + JsonString(cues[i].label) + (i + 1 < cues.size() ? "},\n" : "}\n");
  return s + "  ]\n}\n";
}

std::string CuesJson(const JsonHead& head, const std::vector<Cue>& cues) {
  return Head(head) + CueListJson(cues, "phoneme");
}

}  // namespace Orovox::Tool
