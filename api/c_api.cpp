// The C API over the C++ API. Every entry point runs its body inside Guard,
// which turns each exception into a status and this thread's message: an
// exception that crossed into C would end the caller's process.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orovox/orovox.h"
#include "orovox/orovox_c.h"
#if __has_include("orovox/abi/host.h")
#include "orovox/abi/host.h"
#else
#include "orovox/host.h"
#endif

static_assert(std::string_view(OROVOX_VERSION_STRING) == OROVOX_PROJECT_VERSION,
              "orovox_c.h's version macros must follow the project's version");

struct orovox_profile {
  Orovox::Profile profile;
};

struct orovox_analyzer {
  Orovox::Analyzer analyzer;
  // Reused by every analysis, so that after the first the real-time path
  // allocates nothing.
  Orovox::Frame frame;
};

struct orovox_calibrator {
  Orovox::Calibrator calibrator;
};

namespace {

// The message is kept as a string per thread; if even that cannot be
// allocated, a fixed text stands in so that the caller is never left with
// a stale or empty message after a failure.
struct LastError {
  std::string text;
  const char* fixed = nullptr;
};
thread_local LastError lastError;

void SetMessage(std::string_view message) noexcept {
  try {
    lastError.text.assign(message);
    lastError.fixed = nullptr;
  } catch (...) {
    lastError.fixed = "out of memory while reporting an error";
  }
}

// A mistake of the calling program, found before anything changed.
struct ArgumentError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
// The caller's buffer is too short; the needed length was reported.
struct BufferError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The C++ API reports a library it cannot load as bad data; a C caller
// needs to tell a broken installation from a bad file, so the library is
// loaded here first, before anything that runs it.
struct SystemError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void LoadLibrary() {
  try {
    Orovox::Host::Library::Shared();
  } catch (const std::exception& e) {
    throw SystemError(e.what());
  }
}

template <class Body>
orovox_status Guard(const char* function, Body&& body) noexcept {
  orovox_status status = OROVOX_OK;
  const char* kind = "";
  std::string why;
  try {
    body();
    lastError.text.clear();  // keeps its storage: no allocation on the real-time path
    lastError.fixed = nullptr;
    return OROVOX_OK;
  } catch (const ArgumentError& e) {
    status = OROVOX_ERROR_ARGUMENT;
    try { why = e.what(); } catch (...) {}
  } catch (const BufferError& e) {
    status = OROVOX_ERROR_BUFFER_TOO_SMALL;
    try { why = e.what(); } catch (...) {}
  } catch (const SystemError& e) {
    status = OROVOX_ERROR_SYSTEM;
    try { why = e.what(); } catch (...) {}
  } catch (const Orovox::Error& e) {
    status = OROVOX_ERROR_INVALID;
    try { why = e.what(); } catch (...) {}
  } catch (const std::bad_alloc&) {
    status = OROVOX_ERROR_NO_MEMORY;
    kind = "out of memory; free memory or pass less data at once";
  } catch (const std::length_error&) {
    status = OROVOX_ERROR_NO_MEMORY;
    kind = "the request is larger than memory can hold; check the length passed";
  } catch (const std::exception& e) {
    status = OROVOX_ERROR_SYSTEM;
    try { why = e.what(); } catch (...) {}
  } catch (...) {
    status = OROVOX_ERROR_SYSTEM;
    kind = "an unexpected fault inside Orovox";
  }
  try {
    SetMessage(std::string(function) + ": " + (why.empty() ? std::string(kind) : why));
  } catch (...) {
    SetMessage(kind);
  }
  return status;
}

template <class T>
void Need(const T* pointer, const char* name) {
  if (pointer == nullptr) throw ArgumentError(std::string(name) + " is NULL; pass a valid pointer");
}

std::string Text(const char* text, const char* name) {
  Need(text, name);
  return text;
}

// Text into a caller's buffer, all or nothing.
void WriteText(const std::string& text, char* buffer, size_t capacity, size_t* length) {
  if (buffer == nullptr && capacity != 0)
    throw ArgumentError("buffer is NULL with capacity " + std::to_string(capacity) +
                        "; pass a buffer, or capacity 0 to ask for the length");
  if (length != nullptr) *length = text.size();
  if (capacity < text.size() + 1)
    throw BufferError("the text needs " + std::to_string(text.size() + 1) + " bytes with its terminating zero, the buffer has " +
                      std::to_string(capacity) + "; call again with a larger buffer");
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

Orovox::ComparisonMethod Method(orovox_method method) {
  switch (method) {
    case OROVOX_METHOD_MANHATTAN: return Orovox::Manhattan;
    case OROVOX_METHOD_EUCLIDEAN: return Orovox::Euclidean;
    case OROVOX_METHOD_COSINE: return Orovox::Cosine;
  }
  throw ArgumentError("method " + std::to_string(method) +
                      " is unknown; use OROVOX_METHOD_MANHATTAN, _EUCLIDEAN or _COSINE");
}

// The C++ API takes recordings as vectors. Reserving first means an absurd
// count fails as too large before any sample is read.
std::vector<float> Samples(const float* samples, size_t count) {
  if (count == 0) throw ArgumentError("count is 0; pass at least one sample");
  Need(samples, "samples");
  std::vector<float> v;
  v.reserve(count);
  v.assign(samples, samples + count);
  return v;
}

}  // namespace

extern "C" {

uint32_t orovox_version(void) { return OROVOX_VERSION_NUMBER; }
const char* orovox_version_string(void) { return OROVOX_VERSION_STRING; }

const char* orovox_last_error(void) {
  return lastError.fixed != nullptr ? lastError.fixed : lastError.text.c_str();
}

const char* orovox_status_name(orovox_status status) {
  switch (status) {
    case OROVOX_OK: return "OROVOX_OK";
    case OROVOX_ERROR_ARGUMENT: return "OROVOX_ERROR_ARGUMENT";
    case OROVOX_ERROR_BUFFER_TOO_SMALL: return "OROVOX_ERROR_BUFFER_TOO_SMALL";
    case OROVOX_ERROR_INVALID: return "OROVOX_ERROR_INVALID";
    case OROVOX_ERROR_NO_MEMORY: return "OROVOX_ERROR_NO_MEMORY";
    case OROVOX_ERROR_SYSTEM: return "OROVOX_ERROR_SYSTEM";
  }
  return "unknown status";
}

// --- Profiles ------------------------------------------------------------------------
orovox_status orovox_profile_default(orovox_profile** out) {
  return Guard(__func__, [&] {
    Need(out, "out");
    *out = new orovox_profile{Orovox::Profile::Default()};
  });
}

orovox_status orovox_profile_load(const char* path, orovox_profile** out) {
  return Guard(__func__, [&] {
    const std::string p = Text(path, "path");
    Need(out, "out");
    *out = new orovox_profile{Orovox::Profile::Load(p)};
  });
}

orovox_status orovox_profile_from_json(const char* json, size_t length, orovox_profile** out) {
  return Guard(__func__, [&] {
    if (length != 0) Need(json, "json");
    Need(out, "out");
    *out = new orovox_profile{Orovox::Profile::FromJson(std::string(json == nullptr ? "" : json, length))};
  });
}

orovox_status orovox_profile_save(const orovox_profile* profile, const char* path) {
  return Guard(__func__, [&] {
    Need(profile, "profile");
    profile->profile.Save(Text(path, "path"));
  });
}

orovox_status orovox_profile_to_json(const orovox_profile* profile, char* buffer, size_t capacity, size_t* length) {
  return Guard(__func__, [&] {
    Need(profile, "profile");
    WriteText(profile->profile.ToJson(), buffer, capacity, length);
  });
}

orovox_status orovox_profile_info_get(const orovox_profile* profile, orovox_profile_info* info) {
  return Guard(__func__, [&] {
    Need(profile, "profile");
    Need(info, "info");
    const Orovox::Profile& p = profile->profile;
    *info = {p.phonemeCount(), static_cast<size_t>(p.mfccCount), p.analysisRate,
             static_cast<orovox_method>(p.method)};
  });
}

orovox_status orovox_profile_name(const orovox_profile* profile, size_t index, char* buffer, size_t capacity,
                                  size_t* length) {
  return Guard(__func__, [&] {
    Need(profile, "profile");
    const std::vector<std::string>& names = profile->profile.names;
    if (index >= names.size())
      throw ArgumentError("index " + std::to_string(index) + " is past the profile's " +
                          std::to_string(names.size()) + " phonemes; use 0 to phoneme_count - 1");
    WriteText(names[index], buffer, capacity, length);
  });
}

void orovox_profile_free(orovox_profile* profile) { delete profile; }

// --- Real-time analysis ----------------------------------------------------------------
orovox_analyzer_options orovox_analyzer_options_default(void) {
  const Orovox::AnalyzerOptions d;
  return {d.frameLength, d.silenceVolume, d.adapt ? 1 : 0};
}

orovox_status orovox_analyzer_new(const orovox_profile* profile, int32_t input_rate,
                                  const orovox_analyzer_options* options, orovox_analyzer** out) {
  return Guard(__func__, [&] {
    Need(profile, "profile");
    Need(out, "out");
    const orovox_analyzer_options o = options != nullptr ? *options : orovox_analyzer_options_default();
    const Orovox::AnalyzerOptions cpp{o.frame_length, o.silence_volume, o.adapt != 0};
    const int32_t analysisRate = profile->profile.analysisRate;
    if (input_rate > 0 && input_rate < analysisRate)
      throw Orovox::Error("input rate " + std::to_string(input_rate) + " Hz is below the profile's analysis rate " +
                          std::to_string(analysisRate) + " Hz; resample the audio to " + std::to_string(analysisRate) +
                          " Hz, or calibrate a profile with analysis_rate " + std::to_string(input_rate));
    LoadLibrary();
    *out = new orovox_analyzer{Orovox::Analyzer(profile->profile, input_rate, cpp), {}};
  });
}

orovox_status orovox_analyzer_push(orovox_analyzer* analyzer, const float* samples, size_t count) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    if (count == 0) return;
    Need(samples, "samples");
    analyzer->analyzer.push(samples, count);
  });
}

orovox_status orovox_analyzer_analyze(orovox_analyzer* analyzer, orovox_frame* frame) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    Need(frame, "frame");
    const Orovox::Profile& p = analyzer->analyzer.profile();
    const size_t phonemes = p.phonemeCount(), m = static_cast<size_t>(p.mfccCount);
    if (frame->weights == nullptr && frame->weights_capacity != 0)
      throw ArgumentError("frame->weights is NULL with weights_capacity " + std::to_string(frame->weights_capacity) +
                          "; point it at an array of the profile's phoneme count");
    if (frame->mfcc == nullptr && frame->mfcc_capacity != 0)
      throw ArgumentError("frame->mfcc is NULL with mfcc_capacity " + std::to_string(frame->mfcc_capacity) +
                          "; set mfcc_capacity to 0, or point mfcc at an array");
    // Checked before the analysis, which learns the speaker and so cannot be undone.
    const bool wantMfcc = frame->mfcc != nullptr;
    if (frame->weights_capacity < phonemes || (wantMfcc && frame->mfcc_capacity < m)) {
      frame->phoneme_count = phonemes;
      frame->mfcc_count = m;
      throw BufferError(frame->weights_capacity < phonemes
                            ? "frame->weights holds " + std::to_string(frame->weights_capacity) + " floats, the profile has " +
                                  std::to_string(phonemes) + " phonemes; give it phoneme_count floats"
                            : "frame->mfcc holds " + std::to_string(frame->mfcc_capacity) + " floats, the profile has " +
                                  std::to_string(m) + " coefficients; give it mfcc_count floats, or NULL");
    }
    Orovox::Frame& f = analyzer->frame;
    analyzer->analyzer.analyze(f);
    std::copy(f.weights.begin(), f.weights.end(), frame->weights);
    if (wantMfcc) std::copy(f.mfcc.begin(), f.mfcc.end(), frame->mfcc);
    frame->phoneme_count = phonemes;
    frame->mfcc_count = wantMfcc ? m : 0;
    frame->volume = f.volume;
    frame->main_phoneme = f.mainPhoneme;
  });
}

orovox_status orovox_analyzer_reset(orovox_analyzer* analyzer) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    analyzer->analyzer.reset();
  });
}

orovox_status orovox_analyzer_block_length(const orovox_analyzer* analyzer, size_t* length) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    Need(length, "length");
    *length = analyzer->analyzer.blockLength();
  });
}

orovox_status orovox_analyzer_speaker_json(const orovox_analyzer* analyzer, char* buffer, size_t capacity,
                                           size_t* length) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    WriteText(analyzer->analyzer.speaker().ToJson(), buffer, capacity, length);
  });
}

orovox_status orovox_analyzer_set_speaker_json(orovox_analyzer* analyzer, const char* json, size_t length) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    if (length != 0) Need(json, "json");
    analyzer->analyzer.setSpeaker(Orovox::SpeakerState::FromJson(std::string(json == nullptr ? "" : json, length)));
  });
}

void orovox_analyzer_free(orovox_analyzer* analyzer) { delete analyzer; }

// --- Calibration -------------------------------------------------------------------------
orovox_calibrator_options orovox_calibrator_options_default(void) {
  const Orovox::CalibratorOptions d;
  return {d.analysisRate, d.melChannels, d.mfccCount, static_cast<orovox_method>(d.method), d.frameLength,
          d.silenceVolume, d.hopSeconds, d.prototypes, d.model ? 1 : 0};
}

orovox_status orovox_calibrator_new(const orovox_calibrator_options* options, orovox_calibrator** out) {
  return Guard(__func__, [&] {
    Need(out, "out");
    const orovox_calibrator_options o = options != nullptr ? *options : orovox_calibrator_options_default();
    Orovox::CalibratorOptions cpp;
    cpp.analysisRate = o.analysis_rate;
    cpp.melChannels = o.mel_channels;
    cpp.mfccCount = o.mfcc_count;
    cpp.method = Method(o.method);
    cpp.frameLength = o.frame_length;
    cpp.silenceVolume = o.silence_volume;
    cpp.hopSeconds = o.hop_seconds;
    cpp.prototypes = o.prototypes;
    cpp.model = o.model != 0;
    *out = new orovox_calibrator{Orovox::Calibrator(cpp)};
  });
}

orovox_status orovox_calibrator_add(orovox_calibrator* calibrator, const char* phoneme, const float* samples,
                                    size_t count, int32_t rate) {
  return Guard(__func__, [&] {
    Need(calibrator, "calibrator");
    const std::string name = Text(phoneme, "phoneme");
    std::vector<float> v = Samples(samples, count);
    LoadLibrary();
    calibrator->calibrator.add(name, v, rate);
  });
}

orovox_status orovox_calibrator_add_labelled(orovox_calibrator* calibrator, const float* samples, size_t count,
                                             int32_t rate, const orovox_segment* segments, size_t segment_count) {
  return Guard(__func__, [&] {
    Need(calibrator, "calibrator");
    if (segment_count == 0) throw ArgumentError("segment_count is 0; pass the labelled segments");
    Need(segments, "segments");
    std::vector<Orovox::Segment> cpp;
    cpp.reserve(segment_count);
    for (size_t i = 0; i < segment_count; ++i) {
      if (segments[i].label == nullptr)
        throw ArgumentError("segments[" + std::to_string(i) + "].label is NULL; give every segment a label");
      cpp.push_back({segments[i].start, segments[i].end, segments[i].label});
    }
    std::vector<float> v = Samples(samples, count);
    LoadLibrary();
    calibrator->calibrator.addLabelled(v, rate, cpp);
  });
}

orovox_status orovox_calibrator_frame_count(const orovox_calibrator* calibrator, const char* phoneme,
                                            size_t* count) {
  return Guard(__func__, [&] {
    Need(calibrator, "calibrator");
    const std::string name = Text(phoneme, "phoneme");
    Need(count, "count");
    *count = calibrator->calibrator.frameCount(name);
  });
}

orovox_status orovox_calibrator_build(const orovox_calibrator* calibrator, orovox_profile** out) {
  return Guard(__func__, [&] {
    Need(calibrator, "calibrator");
    Need(out, "out");
    *out = new orovox_profile{calibrator->calibrator.build()};
  });
}

void orovox_calibrator_free(orovox_calibrator* calibrator) { delete calibrator; }

}  // extern "C"
