// The C API over the C++ API. Every entry point runs its body inside Guard,
// which turns each exception into a status and this thread's message: an
// exception that crossed into C would end the caller's process.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orovox/mouth.h"
#include "orovox/orovox.h"
#include "orovox/orovox_c.h"
#if __has_include("orovox/abi/host.h")
#include "orovox/abi/host.h"
#else
#include "orovox/host.h"
#endif

// The build stops here if the version string macro and the project version differ, so the text
// that orovox_version_string reports cannot drift from the project's version.
static_assert(std::string_view(OROVOX_VERSION_STRING) == OROVOX_PROJECT_VERSION,
              "orovox_c.h's version macros must follow the project's version");

// Opaque handle for C callers. It is made with new by the profile constructors and
// orovox_calibrator_build, and released by orovox_profile_free. The analyzer takes its Profile by
// value, so an analyzer made from this handle keeps its own copy of the profile.
struct orovox_profile {
  Orovox::Profile profile;
};

// Opaque analyzer handle made by orovox_analyzer_new. The frame starts empty; the first analysis
// sizes its vectors, and later analyses reuse that storage.
struct orovox_analyzer {
  Orovox::Analyzer analyzer;
  // Reused by every analysis, so that after the first the real-time path
  // allocates nothing.
  Orovox::Frame frame;
};

struct orovox_calibrator {
  Orovox::Calibrator calibrator;
};

struct orovox_mouth {
  Orovox::MouthShaper shaper;
  // orovox_mouth_values checks weight_count against this count, and orovox_mouth_label checks its
  // phoneme index against it; neither asks the profile again.
  size_t phonemes;  // the profile's, which every frame's weights must match
};

struct orovox_smoother {
  Orovox::Smoother smoother;
};

namespace {

// The message is kept as a string per thread; if even that cannot be
// allocated, a fixed text stands in so that the caller is never left with
// a stale or empty message after a failure.
struct LastError {
  // The last failure's message. Guard clears it on success, so after a call that worked
  // orovox_last_error reads an empty string.
  std::string text;
  // Set only when the message itself could not be stored; while it is non-null, orovox_last_error
  // returns it in place of text.
  const char* fixed = nullptr;
};
// One record per thread. A failure on one thread never replaces the message another thread is
// about to read.
thread_local LastError lastError;

// Assigning the string may fail to allocate. That failure is caught here and swapped for the fixed
// text, which is why this can be noexcept and why Guard can call it from its catch path.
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
// Host::Library::Shared() throws when the library cannot be loaded. Rethrowing that as SystemError
// makes Guard return OROVOX_ERROR_SYSTEM. Left to the analyzer's own loading, the same fault comes
// back as Orovox::Error, which Guard reports as OROVOX_ERROR_INVALID.
void LoadLibrary() {
  try {
    Orovox::Host::Library::Shared();
  } catch (const std::exception& e) {
    throw SystemError(e.what());
  }
}

// Runs body and maps whatever it throws to a status plus a message of the form "function: reason".
// The order of the catch clauses matters: the three local error types and Orovox::Error come
// before std::exception, which would otherwise catch them first and report OROVOX_ERROR_SYSTEM.
// length_error is a logic_error, not an invalid_argument, so the ArgumentError clause never takes
// it.
template <class Body>
orovox_status Guard(const char* function, Body&& body) noexcept {
  orovox_status status = OROVOX_OK;
  const char* kind = "";
  std::string why;
  try {
    body();
    // Clearing keeps the string's capacity, so a successful call does not allocate.
    lastError.text.clear();  // keeps its storage: no allocation on the real-time path
    lastError.fixed = nullptr;
    return OROVOX_OK;
  } catch (const ArgumentError& e) {
    status = OROVOX_ERROR_ARGUMENT;
    // Copying what() can itself fail to allocate. If it does, why stays empty and the status still
    // stands.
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
    // For memory failures no text is copied out of the exception. A fixed string is used instead,
    // since memory is already short.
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
  // The message is built first with the function name. If building it throws, only the kind text
  // is set, without the name. SetMessage is noexcept, so the status is always returned.
  try {
    SetMessage(std::string(function) + ": " + (why.empty() ? std::string(kind) : why));
  } catch (...) {
    SetMessage(kind);
  }
  return status;
}

// Every null-pointer check goes through here, so each one returns OROVOX_ERROR_ARGUMENT with the
// parameter's C name in the message.
template <class T>
void Need(const T* pointer, const char* name) {
  if (pointer == nullptr) throw ArgumentError(std::string(name) + " is NULL; pass a valid pointer");
}

// Copies a zero-terminated C string after the null check. The C++ API then works on the copy, not
// on the caller's buffer.
std::string Text(const char* text, const char* name) {
  Need(text, name);
  return text;
}

// Text into a caller's buffer, all or nothing.
void WriteText(const std::string& text, char* buffer, size_t capacity, size_t* length) {
  // A null buffer is allowed only with capacity 0. That combination asks for the length alone.
  if (buffer == nullptr && capacity != 0)
    throw ArgumentError("buffer is NULL with capacity " + std::to_string(capacity) +
                        "; pass a buffer, or capacity 0 to ask for the length");
  // The length is stored before the capacity check, so a call that is too short still tells the
  // caller what it needs. For example, the text "abc" needs 4 bytes: with capacity 3, *length
  // becomes 3, BufferError is thrown, and the buffer is left as it was.
  if (length != nullptr) *length = text.size();
  if (capacity < text.size() + 1)
    throw BufferError("the text needs " + std::to_string(text.size() + 1) + " bytes with its terminating zero, the buffer has " +
                      std::to_string(capacity) + "; call again with a larger buffer");
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// The switch has no default. Any value that is none of the three names, such as one cast from an
// integer, falls through to the throw below.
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
  // A count of zero is refused before the pointer is checked, so a null pointer with count 0
  // reports the count. reserve throws length_error or bad_alloc for an absurd count, and Guard
  // turns either into OROVOX_ERROR_NO_MEMORY.
  if (count == 0) throw ArgumentError("count is 0; pass at least one sample");
  Need(samples, "samples");
  std::vector<float> v;
  v.reserve(count);
  v.assign(samples, samples + count);
  return v;
}

// A caller's array for a mouth's values, checked before anything is
// written; *count (when asked for) is the needed length either way.
void CheckValues(const float* values, size_t capacity, size_t* count, size_t targets) {
  // The same all-or-nothing rule as WriteText. *count is set to the number of targets before the
  // capacity check, and the caller's array is not written when that check fails.
  if (values == nullptr && capacity != 0)
    throw ArgumentError("values is NULL with capacity " + std::to_string(capacity) +
                        "; pass an array, or capacity 0 to ask for the count");
  if (count != nullptr) *count = targets;
  if (capacity < targets)
    throw BufferError("values holds " + std::to_string(capacity) + " floats, the mouth has " +
                      std::to_string(targets) + " targets; call again with an array of the count");
}

// %g keeps six significant digits, so 10000 prints as "10000" and 0.0000001 as "1e-07". A NaN
// prints as "nan", so a message can show the rejected value.
std::string Number(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// Settings are checked here, under the C names, before the C++ API sees
// them; its own checks stay behind these as a second line.
void InRange(double x, double lo, double hi, const char* name, const char* unit) {
  // The test is written in negated form so that NaN fails it: a NaN compares false with both
  // bounds and lands in the error.
  if (!(x >= lo && x <= hi))
    throw Orovox::Error(std::string(name) + " " + Number(x) + " is out of range; use " + Number(lo) + " to " +
                        Number(hi) + unit);
}

// A null options pointer means the C defaults. Each setting is range-checked and reported under
// its C field name before it is copied into the C++ Openness.
Orovox::Openness Openness(const orovox_mouth_options* options) {
  const orovox_mouth_options o = options != nullptr ? *options : orovox_mouth_options_default();
  InRange(o.floor, 0.0, 1.0, "options->floor", " (an RMS volume, as the analyzer's silence_volume)");
  InRange(o.gain_db, -60.0, 60.0, "options->gain_db", " dB");
  InRange(o.knee, 0.0, 1.0, "options->knee", " (0 is a hard corner)");
  Orovox::Openness cpp;
  cpp.floor = o.floor;
  cpp.gainDb = o.gain_db;
  cpp.knee = o.knee;
  return cpp;
}

// The phoneme count is taken from the profile here and stored with the shaper, so later calls can
// check weights without the profile handle.
orovox_mouth* NewMouth(const Orovox::MouthMapping& mapping, const orovox_profile* profile,
                       const orovox_mouth_options* options) {
  const Orovox::Openness openness = Openness(options);
  return new orovox_mouth{Orovox::MouthShaper(mapping, profile->profile, openness),
                          profile->profile.phonemeCount()};
}

}  // namespace

extern "C" {

// Returns the number built into this library, which may differ from the header the caller compiled
// against.
uint32_t orovox_version(void) { return OROVOX_VERSION_NUMBER; }
const char* orovox_version_string(void) { return OROVOX_VERSION_STRING; }

// The pointer points into this thread's record. The next call on the same thread may clear or
// replace the text, so a caller that needs it later must copy it first.
const char* orovox_last_error(void) {
  return lastError.fixed != nullptr ? lastError.fixed : lastError.text.c_str();
}

// Values outside the enum fall through the switch to the generic text, never to a null pointer.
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
    // Nothing is written to *out on failure, because the assignment happens only after the profile
    // has been built.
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

// A zero length accepts a null json. The std::string is built from exactly length bytes, so the
// text does not need a terminating zero and may contain zero bytes.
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

// The method is cast straight across, which relies on the C and C++ method enums sharing values.
orovox_status orovox_profile_info_get(const orovox_profile* profile, orovox_profile_info* info) {
  return Guard(__func__, [&] {
    Need(profile, "profile");
    Need(info, "info");
    const Orovox::Profile& p = profile->profile;
    *info = {p.phonemeCount(), static_cast<size_t>(p.mfccCount), p.analysisRate,
             static_cast<orovox_method>(p.method)};
  });
}

// Indexes are checked against the names vector, and WriteText applies the same buffer rules as
// orovox_profile_to_json.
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
  // The C defaults are read from a default-constructed C++ AnalyzerOptions, so the two APIs share
  // one source for them. The bool adapt becomes 1 or 0.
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
    // Only a positive rate below the analysis rate gets this fuller message with a remedy. Zero,
    // negative, and too-high rates go to the C++ constructor's own checks. For example, 16000 Hz
    // input against a 22050 Hz profile fails here and suggests resampling to 22050.
    if (input_rate > 0 && input_rate < analysisRate)
      throw Orovox::Error("input rate " + std::to_string(input_rate) + " Hz is below the profile's analysis rate " +
                          std::to_string(analysisRate) + " Hz; resample the audio to " + std::to_string(analysisRate) +
                          " Hz, or calibrate a profile with analysis_rate " + std::to_string(input_rate));
    // The library is loaded before the analyzer is built, because the constructor's own loading
    // would report a missing library as OROVOX_ERROR_INVALID.
    LoadLibrary();
    *out = new orovox_analyzer{Orovox::Analyzer(profile->profile, input_rate, cpp), {}};
  });
}

orovox_status orovox_analyzer_push(orovox_analyzer* analyzer, const float* samples, size_t count) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    // An empty push is a no-op even with a null samples pointer, because the pointer is checked
    // only when there is something to copy.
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
    // A null weights array is refused only when a capacity is also given. With capacity 0, the
    // capacity check below reports the needed count as a buffer error instead.
    if (frame->weights == nullptr && frame->weights_capacity != 0)
      throw ArgumentError("frame->weights is NULL with weights_capacity " + std::to_string(frame->weights_capacity) +
                          "; point it at an array of the profile's phoneme count");
    if (frame->mfcc == nullptr && frame->mfcc_capacity != 0)
      throw ArgumentError("frame->mfcc is NULL with mfcc_capacity " + std::to_string(frame->mfcc_capacity) +
                          "; set mfcc_capacity to 0, or point mfcc at an array");
    // Checked before the analysis, which learns the speaker and so cannot be undone.
    const bool wantMfcc = frame->mfcc != nullptr;
    // For example, with a profile of 5 phonemes and weights_capacity 4, the caller gets
    // phoneme_count 5 and BufferError, and the analyzer's ring, heard count, and speaker are
    // untouched.
    if (frame->weights_capacity < phonemes || (wantMfcc && frame->mfcc_capacity < m)) {
      frame->phoneme_count = phonemes;
      frame->mfcc_count = m;
      throw BufferError(frame->weights_capacity < phonemes
                            ? "frame->weights holds " + std::to_string(frame->weights_capacity) + " floats, the profile has " +
                                  std::to_string(phonemes) + " phonemes; give it phoneme_count floats"
                            : "frame->mfcc holds " + std::to_string(frame->mfcc_capacity) + " floats, the profile has " +
                                  std::to_string(m) + " coefficients; give it mfcc_count floats, or NULL");
    }
    // Reusing the handle's frame lets analyze resize and assign into storage that already exists,
    // so there is no allocation after the first call.
    Orovox::Frame& f = analyzer->frame;
    analyzer->analyzer.analyze(f);
    // classify has just assigned exactly phonemes weights, which the capacity check above
    // guarantees fit.
    std::copy(f.weights.begin(), f.weights.end(), frame->weights);
    if (wantMfcc) std::copy(f.mfcc.begin(), f.mfcc.end(), frame->mfcc);
    frame->phoneme_count = phonemes;
    // A zero count tells the caller that no coefficients were written.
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

// The number of most recent samples each analysis reads: the ring's length, derived from the input
// rate, analysis rate, and frame length.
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
    // Serialises the state the analyzer has learned, so it can be stored and passed back later
    // through orovox_analyzer_set_speaker_json.
    WriteText(analyzer->analyzer.speaker().ToJson(), buffer, capacity, length);
  });
}

orovox_status orovox_analyzer_set_speaker_json(orovox_analyzer* analyzer, const char* json, size_t length) {
  return Guard(__func__, [&] {
    Need(analyzer, "analyzer");
    if (length != 0) Need(json, "json");
    // The text is parsed into a fresh state first. setSpeaker checks the coefficient count and
    // finiteness before it assigns, so a rejected state leaves the current speaker in place.
    analyzer->analyzer.setSpeaker(Orovox::SpeakerState::FromJson(std::string(json == nullptr ? "" : json, length)));
  });
}

// Deleting a null pointer does nothing, so every _free function accepts NULL.
void orovox_analyzer_free(orovox_analyzer* analyzer) { delete analyzer; }

// --- Calibration -------------------------------------------------------------------------
orovox_calibrator_options orovox_calibrator_options_default(void) {
  const Orovox::CalibratorOptions d;
  // As with the analyzer, the defaults come from a default-constructed C++ options struct. The
  // method is cast across and the bool model becomes 1 or 0.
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
    // An unknown method is reported as an argument error before the C++ calibrator sees any
    // option.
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
    // The library is loaded only after the arguments have passed, so a bad call reports
    // OROVOX_ERROR_ARGUMENT even on a broken installation.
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
    // Every label is checked for null before any segment is handed on, so a bad entry at any index
    // rejects the whole call before the recording is copied.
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

// --- Mouth shapes ----------------------------------------------------------------------------
orovox_mouth_options orovox_mouth_options_default(void) {
  const Orovox::Openness d;
  return {d.floor, d.gainDb, d.knee};
}

orovox_status orovox_mouth_builtin_count(size_t* count) {
  return Guard(__func__, [&] {
    Need(count, "count");
    *count = Orovox::MouthMapping::BuiltinNames().size();
  });
}

orovox_status orovox_mouth_builtin_name(size_t index, char* buffer, size_t capacity, size_t* length) {
  return Guard(__func__, [&] {
    const std::vector<std::string>& names = Orovox::MouthMapping::BuiltinNames();
    if (index >= names.size())
      throw ArgumentError("index " + std::to_string(index) + " is past the " + std::to_string(names.size()) +
                          " built-in mappings; use 0 to orovox_mouth_builtin_count - 1");
    WriteText(names[index], buffer, capacity, length);
  });
}

orovox_status orovox_mouth_new(const char* mapping, const orovox_profile* profile,
                               const orovox_mouth_options* options, orovox_mouth** out) {
  return Guard(__func__, [&] {
    const std::string name = Text(mapping, "mapping");
    Need(profile, "profile");
    Need(out, "out");
    const std::vector<std::string>& names = Orovox::MouthMapping::BuiltinNames();
    // Membership is checked here so that an unknown name becomes an argument error that lists the
    // choices, rather than whatever Builtin would throw.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      std::string list;
      // Joins the names with ", ", with no separator before the first.
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      throw ArgumentError("mapping '" + name + "' is not built in; use one of " + list +
                          ", or orovox_mouth_load for a JSON mapping file");
    }
    *out = NewMouth(Orovox::MouthMapping::Builtin(name), profile, options);
  });
}

orovox_status orovox_mouth_load(const char* path, const orovox_profile* profile,
                                const orovox_mouth_options* options, orovox_mouth** out) {
  return Guard(__func__, [&] {
    const std::string p = Text(path, "path");
    Need(profile, "profile");
    Need(out, "out");
    *out = NewMouth(Orovox::MouthMapping::Load(p), profile, options);
  });
}

orovox_status orovox_mouth_from_json(const char* json, size_t length, const orovox_profile* profile,
                                     const orovox_mouth_options* options, orovox_mouth** out) {
  return Guard(__func__, [&] {
    if (length != 0) Need(json, "json");
    Need(profile, "profile");
    Need(out, "out");
    *out = NewMouth(Orovox::MouthMapping::FromJson(std::string(json == nullptr ? "" : json, length)), profile,
                    options);
  });
}

orovox_status orovox_mouth_target_count(const orovox_mouth* mouth, size_t* count) {
  return Guard(__func__, [&] {
    Need(mouth, "mouth");
    Need(count, "count");
    *count = mouth->shaper.size();
  });
}

orovox_status orovox_mouth_target_name(const orovox_mouth* mouth, size_t index, char* buffer, size_t capacity,
                                       size_t* length) {
  return Guard(__func__, [&] {
    Need(mouth, "mouth");
    const std::vector<std::string>& names = mouth->shaper.names();
    if (index >= names.size())
      throw ArgumentError("index " + std::to_string(index) + " is past the mouth's " + std::to_string(names.size()) +
                          " targets; use 0 to orovox_mouth_target_count - 1");
    WriteText(names[index], buffer, capacity, length);
  });
}

orovox_status orovox_mouth_values(const orovox_mouth* mouth, const float* weights, size_t weight_count, float volume,
                                  float* values, size_t capacity, size_t* count) {
  return Guard(__func__, [&] {
    Need(mouth, "mouth");
    Need(weights, "weights");
    // The weights must be exactly one per phoneme of the profile the mouth was built with, as in
    // the frame's phoneme_count.
    if (weight_count != mouth->phonemes)
      throw ArgumentError("weight_count is " + std::to_string(weight_count) + ", the profile has " +
                          std::to_string(mouth->phonemes) + " phonemes; pass the frame's weights and phoneme_count");
    // The caller's array is checked before any value is computed, so a short array leaves it
    // untouched.
    CheckValues(values, capacity, count, mouth->shaper.size());
    mouth->shaper.values(weights, volume, values);
  });
}

orovox_status orovox_mouth_rest_values(const orovox_mouth* mouth, float* values, size_t capacity, size_t* count) {
  return Guard(__func__, [&] {
    Need(mouth, "mouth");
    CheckValues(values, capacity, count, mouth->shaper.size());
    const std::vector<float> rest = mouth->shaper.restValues();
    std::copy(rest.begin(), rest.end(), values);
  });
}

orovox_status orovox_mouth_label(const orovox_mouth* mouth, int32_t phoneme, char* buffer, size_t capacity,
                                 size_t* length) {
  return Guard(__func__, [&] {
    Need(mouth, "mouth");
    // The C++ API reads any index past the phonemes as rest; from C such an
    // index is more likely a mix-up than a choice.
    if (phoneme < -1 || (phoneme >= 0 && static_cast<size_t>(phoneme) >= mouth->phonemes))
      throw ArgumentError("phoneme " + std::to_string(phoneme) + " is not one of the profile's " +
                          std::to_string(mouth->phonemes) + " phonemes; use -1 (rest) to " +
                          std::to_string(mouth->phonemes - 1) + ", as orovox_frame's main_phoneme");
    WriteText(mouth->shaper.label(phoneme), buffer, capacity, length);
  });
}

void orovox_mouth_free(orovox_mouth* mouth) { delete mouth; }

// --- Smoothing -----------------------------------------------------------------------------
orovox_status orovox_smoother_new(size_t count, double attack_ms, double release_ms, orovox_smoother** out) {
  return Guard(__func__, [&] {
    if (count == 0) throw ArgumentError("count is 0; smooth at least one value (orovox_mouth_target_count)");
    Need(out, "out");
    // The bounds run from 0 to 10000 ms inclusive. A NaN fails the range test and is refused.
    InRange(attack_ms, 0.0, 10000.0, "attack_ms", " ms (0 is no smoothing)");
    InRange(release_ms, 0.0, 10000.0, "release_ms", " ms (0 is no smoothing)");
    *out = new orovox_smoother{Orovox::Smoother(count, attack_ms, release_ms)};
  });
}

orovox_status orovox_smoother_step(orovox_smoother* smoother, const float* target, size_t count, double seconds,
                                   float* values, size_t capacity) {
  return Guard(__func__, [&] {
    Need(smoother, "smoother");
    Need(target, "target");
    Need(values, "values");
    const size_t n = smoother->smoother.size();
    if (count != n)
      throw ArgumentError("count is " + std::to_string(count) + ", the smoother has " + std::to_string(n) +
                          " values; pass one target for each");
    // A NaN fails the first test and an infinity fails the second, so only a finite positive step
    // length passes.
    if (!(seconds > 0.0 && std::isfinite(seconds)))
      throw Orovox::Error("seconds is " + Number(seconds) +
                          "; a step covers the time since the last one, a finite number above 0 (1.0 / fps)");
    // Checked before the step, which cannot be undone.
    if (capacity < n)
      throw BufferError("values holds " + std::to_string(capacity) + " floats, the smoother has " +
                        std::to_string(n) + " values; give it count floats");
    // step returns a reference to the smoother's own values, and copying them out right away keeps
    // the caller's array in step with the state.
    const std::vector<float>& v = smoother->smoother.step(target, seconds);
    std::copy(v.begin(), v.end(), values);
  });
}

orovox_status orovox_smoother_reset(orovox_smoother* smoother, const float* values, size_t count) {
  return Guard(__func__, [&] {
    Need(smoother, "smoother");
    // NULL with 0 is the only form that calls the no-argument reset. A non-null array with count 0
    // goes on to the count check.
    if (values == nullptr && count == 0) {
      smoother->smoother.reset();
      return;
    }
    const size_t n = smoother->smoother.size();
    if (count != n)
      throw ArgumentError("count is " + std::to_string(count) + ", the smoother has " + std::to_string(n) +
                          " values; pass one for each, or NULL and 0 to reset to 0");
    Need(values, "values");
    // A value that is not finite would never leave: every later step moves
    // it by a share of a distance that is not a number.
    for (size_t i = 0; i < n; ++i)
      if (!std::isfinite(values[i]))
        throw Orovox::Error("values[" + std::to_string(i) + "] is not a finite number; pass finite values");
    // The caller's n values are copied into a vector owned by the smoother, so the caller's array
    // can be reused right after the call.
    smoother->smoother.reset(std::vector<float>(values, values + n));
  });
}

void orovox_smoother_free(orovox_smoother* smoother) { delete smoother; }

}  // extern "C"
