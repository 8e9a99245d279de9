// The Python module's native part: the C++ API with numpy arrays in and
// out. Long native work runs without the GIL, so that Python threads
// analysing different recordings run at once; each object carries a mutex
// so that two threads sharing one cannot race inside it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orovox/mouth.h"
#include "orovox/orovox.h"
#if __has_include("orovox/abi/host.h")
#include "orovox/abi/host.h"
#else
#include "orovox/host.h"
#endif

namespace py = pybind11;
using namespace Orovox;

namespace {

// Upper bound for the fps argument of AnalyzeFile; a larger rate is refused with an Error whose
// message prints this bound as an integer.
constexpr double kMaxFps = 1000.0;
// Largest thread count AnalyzeFile accepts for RecordingOptions::jobs; the accepted range is 1 to
// 256 inclusive.
constexpr int kMaxJobs = 256;

// Mono samples as float32: float arrays of any width are converted, int16
// is read as PCM (full scale 32768); anything else is refused rather than
// guessed at.
std::vector<float> Samples(const py::handle& object, const char* what) {
  // ensure returns a null array when the object cannot be turned into one, which the next line
  // reports as an Error; a Python list of numbers becomes an array here.
  py::array any = py::array::ensure(object);
  if (!any) throw Error(std::string(what) + " must be a 1-D array of samples (numpy, a list of numbers)");
  if (any.ndim() != 1)
    throw Error(std::string(what) + " has " + std::to_string(any.ndim()) +
                " dimensions; pass 1-D mono samples (mix channels down first, e.g. x.mean(axis=1))");
  // Only the dtype kind and item size choose the path: 'i' with 2-byte items is int16 PCM, 'f' is
  // any float width, and everything else is refused below.
  const char kind = any.dtype().kind();
  // Sized from the first dimension before the dtype is checked, so every path that returns fills
  // exactly this many samples.
  std::vector<float> out(static_cast<size_t>(any.shape(0)));
  if (kind == 'i' && any.itemsize() == 2) {
    auto pcm = py::array_t<int16_t, py::array::forcecast>::ensure(any);
    auto r = pcm.unchecked<1>();
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0; 16384 becomes
    // 0.5.
    for (py::ssize_t i = 0; i < r.shape(0); ++i) out[static_cast<size_t>(i)] = r(i) / 32768.0f;
    return out;
  }
  // An empty integer array of another width is let through, so it yields an empty vector instead
  // of a dtype error; kinds such as 'u' or 'c' are refused even when empty.
  if (kind != 'f' && !(kind == 'i' && any.size() == 0))
    throw Error(std::string(what) + " has dtype " + py::str(any.dtype()).cast<std::string>() +
                "; pass floating-point samples (float32 or float64, full scale 1.0) or int16 PCM");
  // forcecast converts float64 and other float widths to float32 here.
  auto floats = py::array_t<float, py::array::forcecast>::ensure(any);
  // For an empty array the copy is skipped, and `out` stays empty.
  if (floats.size() > 0) {
    auto r = floats.unchecked<1>();
    for (py::ssize_t i = 0; i < r.shape(0); ++i) out[static_cast<size_t>(i)] = r(i);
  }
  return out;
}

// Copies a vector into a new 1-D float32 numpy array that owns its data; the memcpy is skipped for
// an empty vector.
py::array_t<float> FloatArray(const std::vector<float>& v) {
  py::array_t<float> a(static_cast<py::ssize_t>(v.size()));
  if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(float));
  return a;
}

ComparisonMethod Method(const std::string& name) { return MethodFromName(name); }

// The C++ API reports a library it cannot load as a plain runtime error;
// loading it once, at import, turns a broken installation into an
// ImportError that says so, instead of a failure at the first analysis.
void LoadLibrary() { Host::Library::Shared(); }

// Pairs an Analyzer with a mutex and with one Frame that is reused on every analyze call; the
// Python-facing methods release the GIL, so the mutex is what serialises threads sharing one
// object.
struct PyAnalyzer {
  // A profile of None takes Profile::Default().
  PyAnalyzer(int32_t rate, const std::optional<Profile>& profile, int32_t frameLength, float silence, bool adapt)
      : analyzer(MakeAnalyzer(rate, profile ? *profile : Profile::Default(), frameLength, silence, adapt)) {}

  static Analyzer MakeAnalyzer(int32_t rate, const Profile& profile, int32_t frameLength, float silence, bool adapt) {
    // Only a positive rate is checked here; zero or a negative rate goes on to the Analyzer
    // constructor. For example, rate 11025 against a profile at 16000 Hz is refused with a message
    // naming both rates.
    if (rate > 0 && rate < profile.analysisRate)
      throw Error("rate " + std::to_string(rate) + " Hz is below the profile's analysis rate " +
                  std::to_string(profile.analysisRate) + " Hz; resample the audio to " +
                  std::to_string(profile.analysisRate) + " Hz, or calibrate a profile with analysis_rate=" +
                  std::to_string(rate));
    return Analyzer(profile, rate, AnalyzerOptions{frameLength, silence, adapt});
  }

  std::mutex mutex;
  Analyzer analyzer;
  // Written by analyze while the mutex is held, then converted to Python arrays by FrameTuple.
  Frame frame;
};

struct PyCalibrator {
  std::mutex mutex;
  Calibrator calibrator;
};

// phonemes is the profile's phoneme count, kept so that values can check the column count of the
// weights it reads row by row.
struct PyShaper {
  MouthShaper shaper;
  size_t phonemes;
};

// Tuple order is weights, volume, main phoneme, MFCCs; both arrays are fresh copies, so later
// analyses do not change them.
py::tuple FrameTuple(const Frame& f) {
  return py::make_tuple(FloatArray(f.weights), f.volume, f.mainPhoneme, FloatArray(f.mfcc));
}

py::tuple AnalyzeFile(const std::string& path, double fps, const std::optional<Profile>& profile, int jobs,
                      float silence, bool adapt, bool lookahead) {
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(fps > 0.0 && fps <= kMaxFps))
    throw Error("fps " + py::str(py::float_(fps)).cast<std::string>() + " is out of range; use a rate above 0 and up to " +
                std::to_string(static_cast<int>(kMaxFps)));
  if (jobs < 1 || jobs > kMaxJobs)
    throw Error("jobs " + std::to_string(jobs) + " is out of range; use 1 to " + std::to_string(kMaxJobs) + " threads");
  // Declared outside the GIL-free block so they outlive it; numpy arrays need the GIL, so they are
  // built only after it is held again.
  Timeline t;
  Audio audio;
  Profile p;
  {
    // Profile copy, file reading and analysis run without the GIL. An Error thrown inside unwinds
    // through this guard, which takes the GIL back before pybind11 turns the Error into a Python
    // exception.
    py::gil_scoped_release free;
    p = profile ? *profile : Profile::Default();
    audio = ReadAudioFile(path);
    if (audio.rate < p.analysisRate)
      throw Error(path + ": recorded at " + std::to_string(audio.rate) + " Hz, below the profile's analysis rate of " +
                  std::to_string(p.analysisRate) + " Hz: resample it, or calibrate a profile with analysis_rate=" +
                  std::to_string(audio.rate));
    // A frame length of 0 leaves the choice to the analyzer; silence and adapt come from the
    // caller.
    Analyzer analyzer(p, audio.rate, AnalyzerOptions{0, silence, adapt});
    RecordingOptions ro;
    ro.fps = fps;
    ro.jobs = jobs;
    ro.lookahead = lookahead;
    t = AnalyzeRecording(analyzer, audio, ro);
  }
  // t.times and t.frames are read as parallel lists, one time per frame.
  const auto n = static_cast<py::ssize_t>(t.frames.size());
  const auto phonemes = static_cast<py::ssize_t>(p.phonemeCount());
  py::array_t<double> times(n);
  py::array_t<float> volume(n);
  // A 2-D array, frames by phonemes: for example 600 frames of a five-phoneme profile give shape
  // (600, 5).
  py::array_t<float> weights({n, phonemes});
  py::array_t<int32_t> main(n);
  auto tw = times.mutable_unchecked<1>();
  auto vw = volume.mutable_unchecked<1>();
  auto ww = weights.mutable_unchecked<2>();
  auto mw = main.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i) {
    const Frame& f = t.frames[static_cast<size_t>(i)];
    tw(i) = t.times[static_cast<size_t>(i)];
    vw(i) = f.volume;
    mw(i) = f.mainPhoneme;
    // Reads exactly `phonemes` weights from each frame, the count of the profile the analyzer was
    // built with.
    for (py::ssize_t j = 0; j < phonemes; ++j) ww(i, j) = f.weights[static_cast<size_t>(j)];
  }
  // Order: times, volumes, weights, main phonemes, phoneme names, the file's sample rate, and its
  // length in seconds.
  return py::make_tuple(times, volume, weights, main, p.names, audio.rate, audio.seconds());
}

}  // namespace

PYBIND11_MODULE(_orovox, m) {
  m.doc() = "Native part of the orovox package; use the orovox module.";
  // Every Error thrown in this module reaches Python as orovox.Error, a subclass of ValueError, so
  // callers can catch either.
  py::register_exception<Error>(m, "Error", PyExc_ValueError);
  m.def("_load_library", &LoadLibrary);

  py::class_<Profile>(m, "Profile", R"(Phoneme profile: the phonemes and what each sounds like.

Profile.default() is the built-in one (A, I, U, E, O, learnt from many
voices); Profile.load(path) reads a JSON profile file; Calibrator.build()
makes one from recordings.)")
      .def_static("default", &Profile::Default, "The built-in profile: five vowels A, I, U, E, O.")
      // Paths arrive as std::filesystem::path, whose caster takes str, bytes
      // and any os.PathLike (pathlib.Path) alike.
      .def_static(
          "load", [](const std::filesystem::path& path) { return Profile::Load(path.string()); }, py::arg("path"),
          "Read a JSON profile file (a str or pathlib.Path); raises orovox.Error naming the bad field or the file's "
          "problem.",
          py::call_guard<py::gil_scoped_release>())
      .def_static("from_json", &Profile::FromJson, py::arg("text"), "Parse a JSON profile.")
      .def("to_json", &Profile::ToJson, "The profile as JSON text.")
      .def(
          "save", [](const Profile& p, const std::filesystem::path& path) { p.Save(path.string()); }, py::arg("path"),
          "Write the profile as JSON to `path` (a str or pathlib.Path): to a temporary file beside it, then renamed "
          "over it.",
          py::call_guard<py::gil_scoped_release>())
      .def_property_readonly(
          "names", [](const Profile& p) { return p.names; }, "The phoneme names, in weight order.")
      .def_property_readonly(
          "mfcc_count", [](const Profile& p) { return p.mfccCount; }, "Cepstral coefficients per frame.")
      .def_property_readonly(
          "analysis_rate", [](const Profile& p) { return p.analysisRate; },
          "Hz; audio must be recorded at least this fast.")
      .def_property_readonly(
          "method", [](const Profile& p) { return std::string(MethodName(p.method)); }, "How prototypes are compared.")
      .def(py::pickle([](const Profile& p) { return p.ToJson(); },
                      [](const std::string& text) { return Profile::FromJson(text); }))
      .def("__repr__", [](const Profile& p) {
        // Joins the names with ", ", adding the separator only after the first name; for the
        // default profile this gives "<orovox.Profile 5 phonemes: A, I, U, E, O>".
        std::string names;
        for (const std::string& n : p.names) names += (names.empty() ? "" : ", ") + n;
        return "<orovox.Profile " + std::to_string(p.names.size()) + " phonemes: " + names + ">";
      });

  // Every constructor argument is required at this level.
  py::class_<PyAnalyzer>(m, "_Analyzer")
      .def(py::init<int32_t, const std::optional<Profile>&, int32_t, float, bool>(), py::arg("rate"),
           py::arg("profile"), py::arg("frame_length"), py::arg("silence"), py::arg("adapt"))
      .def("push",
           [](PyAnalyzer& a, const py::handle& samples) {
             // The samples are converted while the GIL is still held, because reading the Python
             // object needs it; only the finished vector is used after the GIL is released.
             const std::vector<float> v = Samples(samples, "samples");
             py::gil_scoped_release free;
             // The GIL is released before the mutex is taken. Otherwise a thread waiting for the
             // mutex while holding the GIL could block the thread that holds the mutex and is
             // waiting for the GIL.
             std::lock_guard<std::mutex> lock(a.mutex);
             a.analyzer.push(v.data(), v.size());
           })
      .def("analyze",
           [](PyAnalyzer& a) {
             {
               py::gil_scoped_release free;
               std::lock_guard<std::mutex> lock(a.mutex);
               a.analyzer.analyze(a.frame);
             }
             // Runs after the inner scope has ended and the GIL is held again, because building
             // the numpy arrays needs it.
             return FrameTuple(a.frame);
           })
      .def("reset",
           [](PyAnalyzer& a) {
             // Takes the mutex without releasing the GIL.
             std::lock_guard<std::mutex> lock(a.mutex);
             a.analyzer.reset();
           })
      .def_property_readonly("block_length", [](const PyAnalyzer& a) { return a.analyzer.blockLength(); })
      .def_property_readonly("rate", [](const PyAnalyzer& a) { return a.analyzer.inputRate(); })
      .def_property_readonly("profile", [](const PyAnalyzer& a) { return a.analyzer.profile(); })
      .def("speaker_json",
           [](PyAnalyzer& a) {
             std::lock_guard<std::mutex> lock(a.mutex);
             // The JSON text is produced while the lock is held, so it reflects one consistent
             // speaker state.
             return a.analyzer.speaker().ToJson();
           })
      .def("set_speaker_json", [](PyAnalyzer& a, const std::string& text) {
        // Parsed before the lock is taken, so malformed text throws without touching the analyzer.
        const SpeakerState s = SpeakerState::FromJson(text);
        std::lock_guard<std::mutex> lock(a.mutex);
        a.analyzer.setSpeaker(s);
      });

  py::class_<PyCalibrator>(m, "_Calibrator")
      .def(py::init([](int32_t analysisRate, int32_t melChannels, int32_t mfccCount, const std::string& method,
                       int32_t frameLength, float silence, double hop, int32_t prototypes, bool model) {
             CalibratorOptions o;
             o.analysisRate = analysisRate;
             o.melChannels = melChannels;
             o.mfccCount = mfccCount;
             o.method = Method(method);
             o.frameLength = frameLength;
             o.silenceVolume = silence;
             o.hopSeconds = hop;
             o.prototypes = prototypes;
             o.model = model;
             // The mutex in the first member is value-initialised; pybind11 takes ownership of the
             // returned pointer.
             return new PyCalibrator{{}, Calibrator(o)};
           }),
           py::arg("analysis_rate"), py::arg("mel_channels"), py::arg("mfcc_count"), py::arg("method"),
           py::arg("frame_length"), py::arg("silence"), py::arg("hop"), py::arg("prototypes"), py::arg("model"))
      .def("add",
           [](PyCalibrator& c, const std::string& phoneme, const py::handle& samples, int32_t rate) {
             const std::vector<float> v = Samples(samples, "samples");
             py::gil_scoped_release free;
             std::lock_guard<std::mutex> lock(c.mutex);
             c.calibrator.add(phoneme, v, rate);
           })
      .def("add_labelled",
           [](PyCalibrator& c, const py::handle& samples, int32_t rate,
              const std::vector<std::tuple<double, double, std::string>>& segments) {
             const std::vector<float> v = Samples(samples, "samples");
             std::vector<Segment> s;
             // The (start, end, label) tuples are converted to Segment while the GIL is still
             // held, since they came from Python objects.
             for (const auto& [start, end, label] : segments) s.push_back({start, end, label});
             py::gil_scoped_release free;
             std::lock_guard<std::mutex> lock(c.mutex);
             c.calibrator.addLabelled(v, rate, s);
           })
      .def("frame_count",
           [](PyCalibrator& c, const std::string& phoneme) {
             std::lock_guard<std::mutex> lock(c.mutex);
             return c.calibrator.frameCount(phoneme);
           })
      .def("build", [](PyCalibrator& c) {
        // Building can take long, so the GIL is released; the lock keeps out add calls made from
        // other threads.
        py::gil_scoped_release free;
        std::lock_guard<std::mutex> lock(c.mutex);
        return c.calibrator.build();
      });

  m.def("_mouth_mappings", &MouthMapping::BuiltinNames);
  m.def("_mouth_mapping_json",
        [](const std::string& spec) { return MouthMapping::FromNameOrFile(spec).ToJson(); });
  py::class_<PyShaper>(m, "_MouthShaper")
      .def(py::init([](const std::string& mappingJson, const std::optional<Profile>& profile, float floor,
                       float gainDb, float knee) {
             // The profile is copied so that its phoneme count can be stored next to the shaper.
             const Profile p = profile ? *profile : Profile::Default();
             Openness o;
             o.floor = floor;
             o.gainDb = gainDb;
             o.knee = knee;
             // Validate runs on the openness settings before the mapping is parsed or the shaper
             // is built.
             o.Validate();
             return new PyShaper{MouthShaper(MouthMapping::FromJson(mappingJson), p, o), p.phonemeCount()};
           }),
           py::arg("mapping_json"), py::arg("profile"), py::arg("floor"), py::arg("gain_db"), py::arg("knee"))
      .def_property_readonly("names", [](const PyShaper& s) { return s.shaper.names(); })
      .def("values",
           [](const PyShaper& s, const py::array_t<float, py::array::c_style | py::array::forcecast>& weights,
              const py::array_t<float, py::array::c_style | py::array::forcecast>& volume) {
             // Checking ndim first keeps shape(1) from being read on a 1-D array, and the message
             // guards it the same way. For example, with 5 phonemes, weights of shape (10, 5) need
             // 10 volumes.
             if (weights.ndim() != 2 || volume.ndim() != 1 || weights.shape(0) != volume.shape(0) ||
                 static_cast<size_t>(weights.shape(1)) != s.phonemes)
               throw Error("weights must be frames x " + std::to_string(s.phonemes) +
                           " (the profile's phonemes) and volume one value per frame; got weights of shape (" +
                           std::to_string(weights.shape(0)) + ", " + std::to_string(weights.ndim() > 1 ? weights.shape(1) : 0) +
                           ") and " + std::to_string(volume.shape(0)) + " volumes");
             const py::ssize_t n = weights.shape(0), t = static_cast<py::ssize_t>(s.shaper.size());
             py::array_t<float> out({n, t});
             // c_style with forcecast guarantees contiguous row-major float32 data, so row i
             // starts at i * phonemes here and at i * t in the output.
             const float* w = weights.data();
             const float* v = volume.data();
             float* o = out.mutable_data();
             // The pointers stay valid without the GIL because the argument arrays and `out`
             // remain referenced for the whole call.
             py::gil_scoped_release free;
             for (py::ssize_t i = 0; i < n; ++i)
               s.shaper.values(w + i * static_cast<py::ssize_t>(s.phonemes), v[i], o + i * t);
             return out;
           })
      .def("label", [](const PyShaper& s, int32_t phoneme) { return s.shaper.label(phoneme); });

  m.def(
      "_smooth",
      [](const py::array_t<float, py::array::c_style | py::array::forcecast>& values, double seconds, double attackMs,
         double releaseMs) {
        if (values.ndim() != 2) throw Error("values must be frames x targets");
        if (!(seconds > 0.0 && std::isfinite(seconds)))
          throw Error("the frame step must be a positive number of seconds");
        // Any number of target columns is accepted, and that count sizes the smoother.
        const py::ssize_t n = values.shape(0), t = values.shape(1);
        // One smoother runs over all rows in order, each step covering the same `seconds`, so
        // every row depends on the rows before it.
        Smoother smoother(static_cast<size_t>(t), attackMs, releaseMs);
        py::array_t<float> out({n, t});
        const float* in = values.data();
        float* o = out.mutable_data();
        py::gil_scoped_release free;
        for (py::ssize_t i = 0; i < n; ++i) {
          // The returned values are copied into row i of `out` before the next step.
          const std::vector<float>& s = smoother.step(in + i * t, seconds);
          std::copy(s.begin(), s.end(), o + i * t);
        }
        return out;
      },
      py::arg("values"), py::arg("seconds"), py::arg("attack_ms"), py::arg("release_ms"));

  m.def("_analyze_file", &AnalyzeFile, py::arg("path"), py::arg("fps"), py::arg("profile"), py::arg("jobs"),
        py::arg("silence"), py::arg("adapt"), py::arg("lookahead"));
}
