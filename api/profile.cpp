// Phoneme profiles: validation and the JSON form.
//
// The JSON keeps each prototype's name, colour and coefficients together so
// that a person can read and edit one at a time:
//
//   { "format": "orovox-profile", "version": 2,
//     "analysisRate": 16000, "melChannels": 24, "mfccCount": 12, "method": "cosine",
//     "frameLength": 1024,                                   (optional)
//     "means": [m], "deviations": [m],
//     "phonemes": [ { "name": "A", "color": [r, g, b, a], "profile": [m] },
//                   { "name": "A", "profile": [m] }, ... ],  (a name may repeat)
//     "model": { "type": "gaussian", "temperature": t,       (optional)
//                "phonemes": [ { "name": "A", "mean": [m], "whitening": [[1], [2], ... [m]] }, ... ] },
//     "speaker": { "populationMean": [m], "priorSeconds": s, "memorySeconds": s } }  (optional)
//
// Version 1 is the same without the optional parts and with distinct names;
// a profile that needs none of version 2 is still written as version 1.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api/internal.h"
#include "orovox/orovox.h"

namespace Orovox {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "orovox-profile";
// Readers accept versions 1 to kVersion; ToJson writes only 1 or 2.
constexpr int kVersion = 2;

// Limits that keep a profile's arrays and the job's work sane; a file beyond
// them is almost certainly damaged rather than a real calibration. The
// library low-passes at half the analysis rate less a 500 Hz transition, so
// a rate of 1000 Hz or less leaves no pass band at all; 2000 Hz keeps 500 Hz.
constexpr int32_t kMinRate = 2000, kMaxRate = 384000;
// Bounds for an explicit frameLength; Validate also requires it to be a power of two.
constexpr int32_t kMinFrame = 64, kMaxFrame = 16384;
constexpr int32_t kMaxMelChannels = 256;
// Caps distinct phonemes; FromJson and Validate allow up to 64 times as many prototype rows.
constexpr size_t kMaxPhonemes = 1024;

// Marked noreturn so callers can end a branch with it and go on as if it returned nothing.
[[noreturn]] void Fail(const std::string& field, const std::string& why) {
  throw Error("profile: " + field + " " + why);
}

std::string At(const std::string& field, size_t i) { return field + "[" + std::to_string(i) + "]"; }

void CheckFinite(const std::vector<float>& v, const std::string& field) {
  for (size_t i = 0; i < v.size(); ++i)
    if (!std::isfinite(v[i])) Fail(At(field, i), "is not a finite number");
}

// An empty where names the key alone; otherwise the path is where.key, as in "phonemes[2].name is
// missing".
const json& Member(const json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) Fail(where.empty() ? key : where + "." + key, "is missing");
  return *it;
}

int32_t ReadInt(const json& obj, const char* key) {
  const json& v = Member(obj, key, "");
  // nlohmann keeps 16000 and 16000.0 apart, so a floating-point spelling of the number is rejected
  // here.
  if (!v.is_number_integer()) Fail(key, "must be an integer");
  const int64_t x = v.get<int64_t>();
  // Checked in 64 bits first, so 3000000000 fails instead of wrapping to a negative int32.
  if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) Fail(key, "is out of range");
  return static_cast<int32_t>(x);
}

// A number as the single-precision value the job will use; values beyond
// float range become infinite and are caught by the finiteness check.
float ReadFloat(const json& v, const std::string& field) {
  if (!v.is_number()) Fail(field, "must be a number");
  return static_cast<float>(v.get<double>());
}

std::vector<float> ReadFloats(const json& v, const std::string& field) {
  if (!v.is_array()) Fail(field, "must be an array of numbers");
  // The length is capped before any element is converted.
  if (v.size() > 4096) Fail(field, "has too many values");
  std::vector<float> out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) out.push_back(ReadFloat(v[i], At(field, i)));
  return out;
}

// Distinct, easy to tell apart colours for phonemes that name none.
ColorEntry PaletteColor(size_t i) {
  static const ColorEntry kPalette[] = {
      {0.90f, 0.20f, 0.20f, 1}, {0.95f, 0.80f, 0.15f, 1}, {0.25f, 0.45f, 0.95f, 1}, {0.25f, 0.80f, 0.35f, 1},
      {0.70f, 0.35f, 0.85f, 1}, {0.95f, 0.55f, 0.15f, 1}, {0.20f, 0.80f, 0.85f, 1}, {0.90f, 0.40f, 0.65f, 1},
  };
  // Cycles through the eight entries, so index 9 gets entry 1.
  return kPalette[i % (sizeof kPalette / sizeof kPalette[0])];
}

// Shortest text that reads back as the same float.
std::string FloatText(float x) {
  // JSON readers take "-0" for the integer 0; only a fraction keeps the sign.
  if (x == 0.0f && std::signbit(x)) return "-0.0";
  char buf[32];
  // Tries 6 to 9 significant digits and keeps the first that reads back exactly; 9 always
  // round-trips a float, so 0.1f stops at "0.1" and the last pass covers the rest.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(x));
    if (std::strtof(buf, nullptr) == x) break;
  }
  return buf;
}

std::string FloatArray(const float* v, size_t n) {
  std::string s = "[";
  // No separator goes before the first value, and an empty array is written as [].
  for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + FloatText(v[i]);
  return s + "]";
}

// "names[3]" and "colors[3]" as a JSON profile spells them:
// "phonemes[3].name" and "phonemes[3].color".
std::string InJsonTerms(const std::string& message) {
  std::string out;
  for (size_t at = 0; at < message.size();) {
    bool replaced = false;
    for (const auto& [field, member] : {std::pair{"names[", "name"}, std::pair{"colors[", "color"}}) {
      const size_t length = std::char_traits<char>::length(field);
      // The preceding-character test keeps a longer word ending in "names[" from being rewritten.
      if (message.compare(at, length, field) != 0 || (at > 0 && std::isalnum(static_cast<unsigned char>(message[at - 1]))))
        continue;
      size_t end = at + length;
      while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
      // Needs at least one digit and then ']', so "names[]" or "names[x]" are copied as they
      // stand.
      if (end == at + length || end >= message.size() || message[end] != ']') continue;
      // "profile: names[3] ..." becomes "profile: phonemes[3].name ...".
      out += "phonemes[" + message.substr(at + length, end - at - length) + "]." + member;
      at = end + 1;
      replaced = true;
      break;
    }
    if (!replaced) out += message[at++];
  }
  return out;
}

}  // namespace

const char* MethodName(ComparisonMethod method) {
  switch (method) {
    case Manhattan: return "manhattan";
    case Euclidean: return "euclidean";
    case Cosine: return "cosine";
  }
  // Reached only for a value outside the three named methods, such as an integer cast into the
  // enum.
  return "unknown";
}

ComparisonMethod MethodFromName(const std::string& name) {
  // Matching is exact and case-sensitive, so "Cosine" throws.
  for (ComparisonMethod m : {Manhattan, Euclidean, Cosine})
    if (name == MethodName(m)) return m;
  throw Error("unknown comparison method '" + name + "' (manhattan, euclidean or cosine)");
}

// The same colour FromJson gives the n-th phoneme that names none.
ColorEntry DefaultPhonemeColor(size_t index) { return PaletteColor(index); }

int32_t FirstEmptyMelChannel(int32_t analysisRate, int32_t melChannels, int32_t frameLength) {
  // The library's filter bank, corner for corner: a channel whose first bin
  // lies past its last gets no energy, so its decibels are minus infinity
  // and every coefficient of the cosine transform is lost with it.
  const float nyquist = static_cast<float>(analysisRate) * 0.5f;
  const float melMax = 1127.0f * std::log(nyquist / 700.0f + 1.0f);
  // frameLength / 2 is integer division; 16000 Hz with 1024-sample frames gives 8000 / 512 =
  // 15.625 Hz per bin.
  const float binWidth = nyquist / static_cast<float>(frameLength / 2);
  const float melStep = melMax / static_cast<float>(melChannels + 1);
  // Channel corners are melChannels + 2 points evenly spaced on the mel scale from 0 to the
  // Nyquist frequency, mapped back to hertz; channel i spans points i to i + 2.
  auto hertz = [&](int32_t point) {
    return (std::exp(static_cast<float>(point) * melStep / 1127.0f) - 1.0f) * 700.0f;
  };
  for (int32_t i = 0; i < melChannels; ++i) {
    // At 2000 Hz with 64-sample frames and 24 channels, bins are 31.25 Hz wide and channel 2 runs
    // from about 51.5 to 106.8 Hz; first is ceil(1.65) + 1 = 3 and last is floor(3.42) = 3, so it
    // keeps one bin.
    const float first = std::ceil(hertz(i) / binWidth) + 1.0f;
    const float last = std::floor(hertz(i + 2) / binWidth);
    if (first > last) return i;
  }
  // -1 when every channel reaches at least one bin.
  return -1;
}

size_t Profile::rowCount() const {
  // mfccCount is floored at 1 so that an unvalidated profile cannot divide by zero.
  const size_t m = mfccCount > 0 ? static_cast<size_t>(mfccCount) : 1;
  // Without rowPhonemes each phoneme has exactly one row, in name order.
  return rowPhonemes.empty() ? names.size() : profiles.size() / m;
}

size_t Profile::rowPhoneme(size_t row) const {
  // No bounds check: row must be below rowCount().
  return rowPhonemes.empty() ? row : static_cast<size_t>(rowPhonemes[row]);
}

void Profile::Validate() const {
  if (analysisRate < kMinRate || analysisRate > kMaxRate)
    Fail("analysisRate", "must be between " + std::to_string(kMinRate) + " and " + std::to_string(kMaxRate) +
                             " Hz (got " + std::to_string(analysisRate) + ")");
  if (mfccCount < 1) Fail("mfccCount", "must be at least 1 (got " + std::to_string(mfccCount) + ")");
  // The coefficients are cepstrum positions 1 to m, so m + 1 channels at least.
  if (melChannels <= mfccCount || melChannels > kMaxMelChannels)
    Fail("melChannels", "must be more than mfccCount (" + std::to_string(mfccCount) + ") and at most " +
                            std::to_string(kMaxMelChannels) + " (got " + std::to_string(melChannels) + ")");
  // x & (x - 1) is zero only for powers of two: 1024 & 1023 passes, 1000 & 999 does not.
  if (frameLength != 0 && (frameLength < kMinFrame || frameLength > kMaxFrame || (frameLength & (frameLength - 1))))
    Fail("frameLength", "must be 0 (the default) or a power of two from " + std::to_string(kMinFrame) + " to " +
                            std::to_string(kMaxFrame) + " (got " + std::to_string(frameLength) + ")");
  {
    // The channel test needs a frame length, so an unset one takes the analyzer's default for the
    // rate.
    const int32_t frame = frameLength != 0 ? frameLength : Analyzer::DefaultFrameLength(analysisRate);
    const int32_t empty = FirstEmptyMelChannel(analysisRate, melChannels, frame);
    if (empty >= 0) {
      // Counts down from one below the requested channels to the largest count that leaves every
      // channel a bin, stopping at 1, to suggest a limit in the message.
      int32_t most = melChannels - 1;
      while (most > 1 && FirstEmptyMelChannel(analysisRate, most, frame) >= 0) --most;
      // empty + 1 gives the channel as counted from 1.
      Fail("melChannels", std::to_string(melChannels) + " channels at " + std::to_string(analysisRate) + " Hz with " +
                              std::to_string(frame) + "-sample frames leave channel " + std::to_string(empty + 1) +
                              " without a spectrum bin; use at most " + std::to_string(most) +
                              " channels, or a higher analysis rate or longer frames");
    }
  }
  // An enum value may hold any integer, so membership in the three methods is checked.
  if (method != Manhattan && method != Euclidean && method != Cosine)
    Fail("method", "is not a known comparison method (" + std::to_string(static_cast<int>(method)) + ")");
  const size_t m = static_cast<size_t>(mfccCount);
  const size_t k = names.size();
  if (k == 0) Fail("phonemes", "must name at least one phoneme");
  if (k > kMaxPhonemes) Fail("phonemes", "has more than " + std::to_string(kMaxPhonemes) + " entries");
  std::set<std::string> seen;
  for (size_t p = 0; p < k; ++p) {
    const std::string& n = names[p];
    if (const std::string why = PhonemeNameProblem(n); !why.empty()) Fail(At("names", p), "'" + n + "' " + why);
    // Names are distinct in memory even when a version 2 file repeats them; the repeats live in
    // rowPhonemes.
    if (!seen.insert(n).second) Fail(At("names", p), "'" + n + "' appears twice");
  }
  if (colors.size() != k)
    Fail("colors", "has " + std::to_string(colors.size()) + " entries for " + std::to_string(k) + " phonemes");
  for (size_t p = 0; p < k; ++p) {
    const ColorEntry& c = colors[p];
    // The negated test rejects NaN as well as values outside [0, 1].
    for (float x : {c.r, c.g, c.b, c.a})
      if (!(x >= 0.0f && x <= 1.0f)) Fail(At("colors", p), "channels must lie in [0, 1]");
  }
  if (means.size() != m)
    Fail("means", "has " + std::to_string(means.size()) + " values, expected mfccCount = " + std::to_string(m));
  if (deviations.size() != m)
    Fail("deviations",
         "has " + std::to_string(deviations.size()) + " values, expected mfccCount = " + std::to_string(m));
  if (rowPhonemes.empty()) {
    if (profiles.size() != k * m)
      Fail("profiles", "has " + std::to_string(profiles.size()) + " values, expected " + std::to_string(k) + " x " +
                           std::to_string(m));
  } else {
    // Each prototype row names its phoneme by index, and every phoneme needs at least one row:
    // with k = 2, rows [0, 0, 1] pass and [0, 0] fail on names[1].
    const size_t rows = rowPhonemes.size();
    if (rows > kMaxPhonemes * 64) Fail("rowPhonemes", "has more than " + std::to_string(kMaxPhonemes * 64) + " rows");
    if (profiles.size() != rows * m)
      Fail("profiles", "has " + std::to_string(profiles.size()) + " values, expected " + std::to_string(rows) +
                           " rows x " + std::to_string(m));
    std::vector<bool> has(k, false);
    for (size_t r = 0; r < rows; ++r) {
      if (rowPhonemes[r] < 0 || static_cast<size_t>(rowPhonemes[r]) >= k)
        Fail(At("rowPhonemes", r), "must name one of the " + std::to_string(k) + " phonemes");
      has[static_cast<size_t>(rowPhonemes[r])] = true;
    }
    for (size_t p = 0; p < k; ++p)
      if (!has[p]) Fail(At("names", p), "'" + names[p] + "' has no prototype row");
  }
  CheckFinite(means, "means");
  CheckFinite(deviations, "deviations");
  // Runs after CheckFinite, so only finite values reach this bound.
  for (size_t i = 0; i < m; ++i)
    if (!(deviations[i] >= kMinDeviation))
      Fail(At("deviations", i), "must be at least " + FloatText(kMinDeviation) + " (got " + FloatText(deviations[i]) +
                                    "); a coefficient that does not vary cannot standardise");
  CheckFinite(profiles, "profiles");
  if (!model.empty()) {
    if (model.means.size() != k * m)
      Fail("model.means", "has " + std::to_string(model.means.size()) + " values, expected " + std::to_string(k) +
                              " x " + std::to_string(m));
    // One m by m matrix per phoneme, stored row-major.
    if (model.whitening.size() != k * m * m)
      Fail("model.whitening", "has " + std::to_string(model.whitening.size()) + " values, expected " +
                                  std::to_string(k) + " x " + std::to_string(m) + " x " + std::to_string(m));
    CheckFinite(model.means, "model.means");
    CheckFinite(model.whitening, "model.whitening");
    for (size_t p = 0; p < k; ++p)
      for (size_t i = 0; i < m; ++i) {
        // Row i of phoneme p's matrix; with m = 12, p = 1 and i = 2 it starts at element 168, and
        // its diagonal is element 170.
        const float* row = model.whitening.data() + (p * m + i) * m;
        // Each matrix must be lower triangular with no zero on its diagonal, the triangular form
        // FromJson reads and ToJson writes.
        if (!(row[i] != 0.0f)) Fail(At("model.whitening", (p * m + i) * m + i), "is a zero diagonal entry");
        for (size_t j = i + 1; j < m; ++j)
          if (row[j] != 0.0f) Fail(At("model.whitening", (p * m + i) * m + j), "lies above the diagonal and is not 0");
      }
    if (!(std::isfinite(model.temperature) && model.temperature > 0.0f))
      Fail("model.temperature", "must be a finite number above 0");
  }
  if (!speaker.empty()) {
    if (speaker.populationMean.size() != m)
      Fail("speaker.populationMean", "has " + std::to_string(speaker.populationMean.size()) +
                                         " values, expected mfccCount = " + std::to_string(m));
    CheckFinite(speaker.populationMean, "speaker.populationMean");
    // The negated test also rejects NaN; zero, negative and infinite values fail as well.
    if (!(std::isfinite(speaker.priorSeconds) && speaker.priorSeconds > 0.0f))
      Fail("speaker.priorSeconds", "must be a finite number above 0");
    if (!(std::isfinite(speaker.memorySeconds) && speaker.memorySeconds > 0.0f))
      Fail("speaker.memorySeconds", "must be a finite number above 0");
  }
}

Profile Profile::FromJson(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    // nlohmann's messages start with "[json.exception.parse_error.101] "; keep the useful part.
    std::string what = e.what();
    // Keeps the text after the first "] ", the exception's bracketed id; a message without one is
    // kept whole.
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    throw Error("profile: not valid JSON: " + what);
  }
  if (!doc.is_object()) throw Error("profile: not a JSON object");
  // Without these a file is only guessed to be a profile.
  if (const json& f = Member(doc, "format", ""); !(f.is_string() && f == kFormat))
    Fail("format", std::string("must be \"") + kFormat + "\"");
  // ReadInt fails first when the version is missing or not an integer.
  const int32_t version = ReadInt(doc, "version");
  if (version < 1 || version > kVersion)
    Fail("version", "is not supported (this build reads versions 1 to " + std::to_string(kVersion) + ")");

  Profile p;
  p.analysisRate = ReadInt(doc, "analysisRate");
  p.melChannels = ReadInt(doc, "melChannels");
  p.mfccCount = ReadInt(doc, "mfccCount");
  // A version 1 file's frameLength is ignored, leaving the default in place.
  if (version >= 2 && doc.contains("frameLength")) p.frameLength = ReadInt(doc, "frameLength");
  const json& method = Member(doc, "method", "");
  if (!method.is_string()) Fail("method", "must be one of \"manhattan\", \"euclidean\", \"cosine\"");
  try {
    p.method = MethodFromName(method.get<std::string>());
  } catch (const Error&) {
    // MethodFromName's message is replaced by one that names the field.
    Fail("method", "'" + method.get<std::string>() + "' is not one of manhattan, euclidean, cosine");
  }
  p.means = ReadFloats(Member(doc, "means", ""), "means");
  p.deviations = ReadFloats(Member(doc, "deviations", ""), "deviations");

  const json& phonemes = Member(doc, "phonemes", "");
  if (!phonemes.is_array()) Fail("phonemes", "must be an array");
  // Caps rows before the loop; Validate caps distinct phonemes separately.
  if (phonemes.size() > kMaxPhonemes * 64) Fail("phonemes", "has more than " + std::to_string(kMaxPhonemes * 64) + " entries");
  std::vector<int32_t> rows;
  for (size_t i = 0; i < phonemes.size(); ++i) {
    const std::string where = At("phonemes", i);
    const json& ph = phonemes[i];
    if (!ph.is_object()) Fail(where, "must be an object");
    const json& name = Member(ph, "name", where);
    if (!name.is_string()) Fail(where + ".name", "must be a string");
    const std::string n = name.get<std::string>();
    // Version 2 rows that repeat a name are further prototypes of it; the
    // first row gives the phoneme its place and colour.
    size_t index = 0;
    while (index < p.names.size() && p.names[index] != n) ++index;
    // index equals names.size() for a name not seen before; only version 2 may repeat one.
    if (index < p.names.size() && version < 2)
      Fail(where + ".name", "'" + n + "' appears twice (several rows per phoneme need version 2)");
    std::optional<ColorEntry> color;
    // A colour on a repeated name's row is still parsed and checked, but only the first row's
    // colour is kept.
    if (auto c = ph.find("color"); c != ph.end()) {
      const std::vector<float> rgba = ReadFloats(*c, where + ".color");
      if (rgba.size() != 3 && rgba.size() != 4) Fail(where + ".color", "must have 3 or 4 channels");
      // Three channels take an alpha of 1.
      color = ColorEntry{rgba[0], rgba[1], rgba[2], rgba.size() == 4 ? rgba[3] : 1.0f};
    }
    if (index == p.names.size()) {
      p.names.push_back(n);
      // Without a colour the palette is indexed by the phoneme's position, so the third distinct
      // name gets entry 2.
      p.colors.push_back(color ? *color : PaletteColor(index));
    }
    rows.push_back(static_cast<int32_t>(index));
    const std::vector<float> values = ReadFloats(Member(ph, "profile", where), where + ".profile");
    // Skipped when mfccCount is below 1, so that Validate reports that field instead.
    if (p.mfccCount >= 1 && values.size() != static_cast<size_t>(p.mfccCount))
      Fail(where + ".profile",
           "has " + std::to_string(values.size()) + " values, expected mfccCount = " + std::to_string(p.mfccCount));
    for (size_t j = 0; j < values.size(); ++j)
      if (!std::isfinite(values[j])) Fail(At(where + ".profile", j), "is not a finite number");
    p.profiles.insert(p.profiles.end(), values.begin(), values.end());
  }
  // rowPhonemes stays empty when the rows are exactly 0, 1, 2 and so on, one per phoneme; [0, 0,
  // 1] or [0, 1, 0] keep it set, and ToJson then writes version 2.
  bool inOrder = rows.size() == p.names.size();
  for (size_t r = 0; inOrder && r < rows.size(); ++r) inOrder = rows[r] == static_cast<int32_t>(r);
  if (!inOrder) p.rowPhonemes = rows;

  // model and speaker are ignored in version 1 files.
  if (auto model = doc.find("model"); version >= 2 && model != doc.end()) {
    if (!model->is_object()) Fail("model", "must be an object");
    const json& type = Member(*model, "type", "model");
    if (!(type.is_string() && type == "gaussian")) Fail("model.type", "must be \"gaussian\"");
    if (auto t = model->find("temperature"); t != model->end()) p.model.temperature = ReadFloat(*t, "model.temperature");
    const json& classes = Member(*model, "phonemes", "model");
    // One model entry per distinct phoneme, in the order the names were first seen.
    if (!classes.is_array() || classes.size() != p.names.size())
      Fail("model.phonemes", "must hold one entry per phoneme (" + std::to_string(p.names.size()) + ")");
    // Clamped to 0 so that a negative mfccCount cannot convert to a huge size before Validate
    // rejects it.
    const size_t m = p.mfccCount > 0 ? static_cast<size_t>(p.mfccCount) : 0;
    for (size_t i = 0; i < classes.size(); ++i) {
      const std::string where = At("model.phonemes", i);
      const json& c = classes[i];
      if (!c.is_object()) Fail(where, "must be an object");
      const json& name = Member(c, "name", where);
      if (!(name.is_string() && name == p.names[i]))
        Fail(where + ".name", "must be '" + p.names[i] + "', the phonemes' order");
      const std::vector<float> mean = ReadFloats(Member(c, "mean", where), where + ".mean");
      if (mean.size() != m) Fail(where + ".mean", "has " + std::to_string(mean.size()) + " values, expected mfccCount = " + std::to_string(m));
      p.model.means.insert(p.model.means.end(), mean.begin(), mean.end());
      const json& w = Member(c, "whitening", where);
      if (!w.is_array() || w.size() != m) Fail(where + ".whitening", "must hold mfccCount rows");
      // Row r holds r + 1 values and is padded with zeros to m: with m = 3, [[a], [b, c], [d, e,
      // f]] stores a 0 0 b c 0 d e f.
      for (size_t r = 0; r < m; ++r) {
        const std::vector<float> row = ReadFloats(w[r], At(where + ".whitening", r));
        if (row.size() != r + 1) Fail(At(where + ".whitening", r), "must hold " + std::to_string(r + 1) + " values");
        for (size_t j = 0; j < m; ++j) p.model.whitening.push_back(j <= r ? row[j] : 0.0f);
      }
    }
  }
  if (auto sp = doc.find("speaker"); version >= 2 && sp != doc.end()) {
    if (!sp->is_object()) Fail("speaker", "must be an object");
    p.speaker.populationMean = ReadFloats(Member(*sp, "populationMean", "speaker"), "speaker.populationMean");
    if (auto x = sp->find("priorSeconds"); x != sp->end()) p.speaker.priorSeconds = ReadFloat(*x, "speaker.priorSeconds");
    if (auto x = sp->find("memorySeconds"); x != sp->end()) p.speaker.memorySeconds = ReadFloat(*x, "speaker.memorySeconds");
  }
  // Field names in JSON terms for the per-phoneme arrays; the rest match.
  try {
    p.Validate();
  } catch (const Error& e) {
    throw Error(InJsonTerms(e.what()));
  }
  return p;
}

Profile Profile::Load(const std::string& path) {
  // Errors from reading the file pass through unchanged; only errors from parsing the profile gain
  // the path.
  const std::string text = ReadTextFile(path);
  try {
    return FromJson(text);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

std::string Profile::ToJson() const {
  // Validating first guarantees that every array indexed below has its full size.
  Validate();
  const size_t m = static_cast<size_t>(mfccCount);
  // Any version 2 feature forces version 2; otherwise the output stays version 1.
  const bool version2 = !rowPhonemes.empty() || !model.empty() || !speaker.empty() || frameLength != 0;
  // Written by hand around the float arrays so that each phoneme stays on a
  // few lines and a diff of two calibrations reads well.
  std::ostringstream s;
  s << "{\n  \"format\": \"" << kFormat << "\",\n  \"version\": " << (version2 ? 2 : 1) << ",\n"
    << "  \"analysisRate\": " << analysisRate << ",\n  \"melChannels\": " << melChannels << ",\n"
    << "  \"mfccCount\": " << mfccCount << ",\n  \"method\": \"" << MethodName(method) << "\",\n";
  if (frameLength != 0) s << "  \"frameLength\": " << frameLength << ",\n";
  s << "  \"means\": " << FloatArray(means.data(), m) << ",\n"
    << "  \"deviations\": " << FloatArray(deviations.data(), m) << ",\n  \"phonemes\": [\n";
  // One object per prototype row, each carrying its phoneme's name and colour, so repeated names
  // rebuild rowPhonemes when read back.
  const size_t rows = rowCount();
  for (size_t r = 0; r < rows; ++r) {
    const ColorEntry& c = colors[rowPhoneme(r)];
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    // json(...).dump() quotes and escapes the name.
    s << "    {\"name\": " << json(names[rowPhoneme(r)]).dump() << ", \"color\": " << FloatArray(rgba, 4) << ",\n"
      << "     \"profile\": " << FloatArray(profiles.data() + r * m, m) << "}" << (r + 1 < rows ? ",\n" : "\n");
  }
  s << "  ]";
  // Model entries follow the names' order, one per distinct phoneme, as FromJson requires.
  if (!model.empty()) {
    s << ",\n  \"model\": {\"type\": \"gaussian\", \"temperature\": " << FloatText(model.temperature)
      << ", \"phonemes\": [\n";
    for (size_t p = 0; p < names.size(); ++p) {
      s << "    {\"name\": " << json(names[p]).dump() << ",\n     \"mean\": " << FloatArray(model.means.data() + p * m, m)
        << ",\n     \"whitening\": [";
      // Only the r + 1 entries on and below the diagonal are written, the form FromJson expects.
      for (size_t r = 0; r < m; ++r)
        s << (r ? ",\n                   " : "") << FloatArray(model.whitening.data() + (p * m + r) * m, r + 1);
      s << "]}" << (p + 1 < names.size() ? ",\n" : "\n");
    }
    s << "  ]}";
  }
  if (!speaker.empty())
    s << ",\n  \"speaker\": {\"populationMean\": " << FloatArray(speaker.populationMean.data(), m)
      << ",\n              \"priorSeconds\": " << FloatText(speaker.priorSeconds)
      << ", \"memorySeconds\": " << FloatText(speaker.memorySeconds) << "}";
  s << "\n}\n";
  return s.str();
}

void Profile::Save(const std::string& path) const {
  // ToJson runs, and may throw, before anything is staged; commit follows stage.
  OutputFile output(path);
  output.stage(ToJson());
  output.commit();
}

}  // namespace Orovox
