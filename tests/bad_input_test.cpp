// The catalogue of malformed inputs. Each must be refused with an
// Orovox::Error (API) or a non-zero exit (tool) carrying one clear line that
// names what is wrong; none may crash, and a refused tool run leaves no file
// behind, neither its outputs nor their temporaries.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "orovox/orovox.h"
#include "support.h"

namespace Orovox::Test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// --- Fixtures --------------------------------------------------------------------------
void Put(std::string& s, uint32_t v, int bytes) {
  // Appends the low `bytes` bytes of v, least significant first, as every WAV field is
  // little-endian; for example v=0x1234 with bytes=2 appends 0x34 then 0x12, and any higher bytes
  // are dropped.
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 255));
}

// A canonical WAV: 16-bit integer or 32-bit float samples, interleaved.
std::string Wav(const std::vector<float>& samples, int32_t rate, int channels, bool asFloat) {
  // The sample bytes are built first because the RIFF and data headers both need their size.
  std::string data;
  for (float x : samples) {
    if (asFloat) {
      uint32_t u;
      std::memcpy(&u, &x, 4);
      Put(data, u, 4);
    } else {
      // Scales to 16-bit by 32767 and rounds; 0.5 gives 16384 and -1.0 gives -32767, stored as
      // 0x8001. The int16 then uint16 casts keep the two's-complement bits for Put.
      Put(data, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(x * 32767.0f))), 2);
    }
  }
  // Bytes per sample: 4 for float (format tag 3), 2 for integer PCM (tag 1).
  const int width = asFloat ? 4 : 2;
  std::string w = "RIFF";
  // The RIFF size counts everything after its own field: 4 for "WAVE", 24 for the fmt chunk and 8
  // for the data chunk header, hence 36. With Voice() as 16-bit mono the data is 16000 bytes, so
  // this is 16036 and the header is 44 bytes. The fields below land at fixed offsets: tag 20,
  // channels 22, rate 24, byte rate 28, block align 32, bits 34, data size 40.
  Put(w, 36 + static_cast<uint32_t>(data.size()), 4);
  w += "WAVEfmt ";
  Put(w, 16, 4);
  Put(w, asFloat ? 3 : 1, 2);
  Put(w, static_cast<uint32_t>(channels), 2);
  Put(w, static_cast<uint32_t>(rate), 4);
  // Byte rate, e.g. 16000 Hz * 1 channel * 2 bytes = 32000.
  Put(w, static_cast<uint32_t>(rate * channels * width), 4);
  Put(w, static_cast<uint32_t>(channels * width), 2);
  Put(w, static_cast<uint32_t>(8 * width), 2);
  w += "data";
  Put(w, static_cast<uint32_t>(data.size()), 4);
  return w + data;
}

// Half a second of a vowel-like buzz at 16 kHz: loud enough to calibrate on.
std::vector<float> Voice(int n = 8000) {
  // The three partials have amplitudes 0.3, 0.2 and 0.1, so the sum never leaves [-0.6, 0.6] and
  // converts to 16-bit without leaving the int16 range.
  std::vector<float> v;
  for (int i = 0; i < n; ++i) {
    const double t = i / 16000.0;
    v.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * 140 * t) + 0.2 * std::sin(2 * M_PI * 700 * t) +
                                   0.1 * std::sin(2 * M_PI * 1200 * t)));
  }
  return v;
}

// Takes `bytes` by value, so the caller's string is untouched; the field of `width` bytes at
// `offset` is overwritten with `value` in little-endian order.
std::string Patched(std::string bytes, size_t offset, uint32_t value, int width) {
  std::string field;
  Put(field, value, width);
  return bytes.replace(offset, field.size(), field);
}

// One malformed recording: a label for failure output, the exact bytes, and a substring the
// refusal message must contain.
struct BadAudio {
  const char* name;
  std::string bytes;
  const char* says;  // part of the message
};

std::vector<BadAudio> BadAudioFiles() {
  // The reference file is 16-bit mono at 16 kHz, so the offsets patched below are those of the
  // canonical 44-byte header.
  const std::string good = Wav(Voice(), 16000, 1, false);
  // NaN and infinity cannot be expressed as 16-bit integers, so these two cases are written as
  // float WAVs.
  std::vector<float> nan = Voice(400);
  nan[123] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> inf = Voice(400);
  inf[7] = std::numeric_limits<float>::infinity();
  // Offsets patched: 20 is the format tag, 22 the channel count, 24 the sample rate. The 4 GHz
  // case also patches the byte rate at 28, so the two fields agree and only the rate itself is out
  // of range. substr(0, 44) keeps the whole header, whose data size still claims 16000 bytes, with
  // no samples after it. The PNG bytes are given with an explicit length of 16 because they
  // contain NUL bytes that would end a C-string constructor early.
  return {
      {"empty file", "", "empty"},
      {"text, not audio", "time,volume,phoneme\n0.0,0.1,A\n", "not an audio file"},
      {"a PNG picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not an audio file"},
      {"truncated inside the header", good.substr(0, 20), "audio"},
      {"header and no samples", good.substr(0, 44), "empty"},
      {"unknown sample format tag", Patched(good, 20, 0x1234, 2), "audio"},
      {"NaN sample", Wav(nan, 16000, 1, true), "not a finite number"},
      {"infinite sample", Wav(inf, 16000, 1, true), "not a finite number"},
      {"sample rate of 5 Hz", Patched(good, 24, 5, 4), "rate"},
      {"sample rate of 4 GHz", Patched(Patched(good, 24, 4000000000u, 4), 28, 4000000000u, 4), "audio"},
      {"no channels", Patched(good, 22, 0, 2), "audio"},
      {"a thousand channels", Patched(good, 22, 1000, 2), "channel"},
  };
}

// A profile with one thing wrong, as JSON text; `says` is part of the message.
struct BadProfile {
  // Label printed when the case fails.
  const char* name;
  // Mutates the parsed default profile in place to introduce the single defect.
  std::function<void(json&)> spoil;
  const char* says;
};

std::vector<BadProfile> BadProfiles() {
  // Factories for the two common spoils. Each returns a closure that captures the key pointer (a
  // string literal, so it outlives the closure) and, for `set`, a copy of the value.
  auto erase = [](const char* key) { return [key](json& j) { j.erase(key); }; };
  auto set = [](const char* key, json value) { return [key, value](json& j) { j[key] = value; }; };
  return {
      {"missing analysisRate", erase("analysisRate"), "analysisRate"},
      {"missing melChannels", erase("melChannels"), "melChannels"},
      {"missing mfccCount", erase("mfccCount"), "mfccCount"},
      {"missing method", erase("method"), "method"},
      {"missing means", erase("means"), "means"},
      {"missing deviations", erase("deviations"), "deviations"},
      {"missing phonemes", erase("phonemes"), "phonemes"},
      {"missing phoneme profile", [](json& j) { j["phonemes"][1].erase("profile"); }, "phonemes[1].profile"},
      {"missing phoneme name", [](json& j) { j["phonemes"][0].erase("name"); }, "phonemes[0].name"},
      {"no phonemes", set("phonemes", json::array()), "phonemes"},
      {"means one short", [](json& j) { j["means"].erase(j["means"].size() - 1); }, "means"},
      {"deviations one long", [](json& j) { j["deviations"].push_back(1.0); }, "deviations"},
      {"profile one short", [](json& j) { j["phonemes"][2]["profile"].erase(0); }, "phonemes[2].profile"},
      {"a number given as text", [](json& j) { j["means"][0] = "0.5"; }, "means[0]"},
      {"a mean beyond float range", [](json& j) { j["means"][3] = 1e300; }, "means[3]"},
      {"a profile value beyond float range", [](json& j) { j["phonemes"][0]["profile"][0] = -1e300; }, "phonemes[0].profile[0]"},
      {"zero deviation", [](json& j) { j["deviations"][2] = 0.0; }, "deviations[2]"},
      {"negative deviation", [](json& j) { j["deviations"][0] = -1.0; }, "deviations[0]"},
      {"unknown method name", set("method", "nearest"), "method"},
      {"method as a number", set("method", 2), "method"},
      {"analysis rate of 0 Hz", set("analysisRate", 0), "analysisRate"},
      {"negative analysis rate", set("analysisRate", -16000), "analysisRate"},
      {"analysis rate of 10 GHz", set("analysisRate", 10000000000LL), "analysisRate"},
      {"fractional analysis rate", set("analysisRate", 16000.5), "analysisRate"},
      {"no coefficients", set("mfccCount", 0), "mfccCount"},
      {"as many coefficients as channels", set("melChannels", 12), "melChannels"},
      {"a million mel channels", set("melChannels", 1000000), "melChannels"},
      {"colour channel above 1", [](json& j) { j["phonemes"][0]["color"] = {2.0, 0.0, 0.0}; }, "phonemes[0].color"},
      {"two phonemes named alike in version 1",
       [](json& j) {
         // Sets version to 1 and drops three keys, then copies phoneme 0's name onto phoneme 1.
         // The refusal must then report a name that appears twice.
         j["version"] = 1;
         j.erase("model");
         j.erase("speaker");
         j.erase("frameLength");
         j["phonemes"][1]["name"] = j["phonemes"][0]["name"];
       },
       "appears twice"},
      {"unsupported version", set("version", 99), "version"},
      {"another file format", set("format", "wav"), "format"},
      {"no format", erase("format"), "format"},
      {"no version", erase("version"), "version"},
      {"a deviation below the minimum", [](json& j) { j["deviations"][4] = 1e-45; }, "deviations[4]"},
      {"mel channels that leave empty filter bands", set("melChannels", 256), "melChannels"},
      {"an analysis rate too low for the filter", set("analysisRate", 1000), "analysisRate"},
  };
}

// Every bad profile starts from the library's own serialised default. Each case therefore differs
// from a profile the library wrote only by what its spoil changes.
std::string DefaultProfileText() { return Profile::Default().ToJson(); }

std::string Spoiled(const BadProfile& bad) {
  // Parses, spoils, and re-serialises with two-space indentation, so FromJson sees ordinary
  // formatted text.
  json j = json::parse(DefaultProfileText());
  bad.spoil(j);
  return j.dump(2);
}

// One clear line: not empty, no line break inside.
::testing::AssertionResult OneLine(const std::string& message, const std::string& says) {
  // Checks run in order: empty, then multi-line, then the required substring. The substring match
  // is case-sensitive.
  if (message.empty()) return ::testing::AssertionFailure() << "empty message";
  if (message.find('\n') != std::string::npos) return ::testing::AssertionFailure() << "several lines: " << message;
  if (message.find(says) == std::string::npos)
    return ::testing::AssertionFailure() << "message does not mention '" << says << "': " << message;
  return ::testing::AssertionSuccess();
}

template <typename F>
::testing::AssertionResult RefusedWith(F&& f, const std::string& says) {
  // Error is caught first, so a refusal is judged by its message. Any other std::exception counts
  // as a failure even when its text would match.
  try {
    f();
  } catch (const Error& e) {
    return OneLine(e.what(), says);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "threw something other than Orovox::Error: " << e.what();
  }
  // Returning without a throw means the input was accepted, which is itself the failure.
  return ::testing::AssertionFailure() << "accepted";
}

// --- The API ---------------------------------------------------------------------------------
TEST(BadInput, AudioIsRefusedByTheDecoder) {
  for (const BadAudio& bad : BadAudioFiles())
    EXPECT_TRUE(RefusedWith([&] { DecodeAudio(bad.bytes.data(), bad.bytes.size()); }, bad.says)) << bad.name;
  // A null pointer with a non-zero length must be refused, not dereferenced.
  EXPECT_TRUE(RefusedWith([] { DecodeAudio(nullptr, 10); }, "null"));
}

TEST(BadInput, ProfilesAreRefusedNamingTheField) {
  for (const BadProfile& bad : BadProfiles())
    EXPECT_TRUE(RefusedWith([&] { Profile::FromJson(Spoiled(bad)); }, bad.says)) << bad.name;
  // The raw texts cover what never reaches field checks: empty input, valid JSON cut in half, a
  // non-object, a NaN literal (which JSON does not allow) and an embedded NUL. The last string is
  // built with its length of 9 so the NUL stays inside it.
  const std::string text = DefaultProfileText();
  const std::vector<std::pair<std::string, const char*>> texts = {
      {"", "not valid JSON"},
      {text.substr(0, text.size() / 2), "not valid JSON"},
      {"[1, 2, 3]", "not a JSON object"},
      {"{\"means\": [NaN]}", "not valid JSON"},
      {std::string("{\"a\"\0: 1}", 9), "not valid JSON"},
  };
  for (const auto& [t, says] : texts) EXPECT_TRUE(RefusedWith([&] { Profile::FromJson(t); }, says)) << t;
}

TEST(BadInput, AnalyzerPcmAndNamesAreRefused) {
  const Profile profile = Profile::Default();  // analysis at 16 kHz
  // Constructs and discards an Analyzer, so only the constructor's validation is exercised.
  auto analyzer = [&](int32_t rate, AnalyzerOptions options = {}) { Analyzer a(profile, rate, options); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the options rows, the first value is varied against the frame-length messages and the
  // second against the silence message.
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* says;
  } rows[] = {
      {"input rate below the analysis rate", [&] { analyzer(8000); }, "below"},
      {"input rate of 0 Hz", [&] { analyzer(0); }, "rate"},
      {"negative input rate", [&] { analyzer(-48000); }, "rate"},
      {"input rate of 2 GHz", [&] { analyzer(2000000000); }, "rate"},
      {"frame length not a power of two", [&] { analyzer(48000, {1000, 0.01f}); }, "frame length"},
      {"frame length too long", [&] { analyzer(48000, {1 << 20, 0.01f}); }, "frame length"},
      {"negative frame length", [&] { analyzer(48000, {-256, 0.01f}); }, "frame length"},
      {"NaN silence volume", [&] { analyzer(48000, {0, nan}); }, "silence"},
      {"NaN pushed", [&] {
         // The block is pushed into an analyzer that was accepted, so the NaN must be caught at
         // push time. The message must give its index within the block, 42.
         Analyzer a(profile, 48000);
         std::vector<float> block(100, 0.1f);
         block[42] = nan;
         a.push(block);
       }, "sample 42"},
      {"unknown PCM format", [] { PcmFormatFromName("s24le"); }, "s24le"},
      {"PCM with no channels", [] { PcmDecoder d(PcmFormat::S16LE, 0); }, "channel"},
      {"PCM with 1000 channels", [] { PcmDecoder d(PcmFormat::F32LE, 1000); }, "channel"},
      {"unknown comparison method", [] { MethodFromName("nearest"); }, "nearest"},
      {"calibration on silence", [] {
         // One second of zeros at 16 kHz has nothing voiced to calibrate on.
         Calibrator c;
         c.add("A", std::vector<float>(16000, 0.0f), 16000);
       }, "voiced"},
      {"calibration on a recording slower than its analysis", [] {
         Calibrator c;
         // 8 kHz is below the default profile's 16 kHz analysis rate.
         c.add("A", Voice(), 8000);
       }, "rate"},
  };
  for (const Row& r : rows) EXPECT_TRUE(RefusedWith(r.call, r.says)) << r.name;
}

// --- The tool ---------------------------------------------------------------------------------
class ToolBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in the buffer itself, so the pattern must be a mutable string. A
    // null result means the folder could not be made and the test stops.
    std::string pattern = (fs::temp_directory_path() / "orovox-bad-input-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Fixtures are written through Write, so ExpectRefused treats them as allowed and checks their
    // bytes afterwards.
    Write("good.wav", Wav(Voice(), 16000, 1, false));
    Write("silent.wav", Wav(std::vector<float>(16000, 0.0f), 16000, 1, false));
    Write("good.json", DefaultProfileText());
  }
  // Removes the folder and everything in it, including links and FIFOs the test made.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  // Records the name both as allowed to exist and with the exact bytes it must keep. Writing the
  // same name again, as the loops do with bad.wav, replaces the expected bytes.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    fixtures_.insert(name);
    contents_[name] = bytes;
  }
  // Links and FIFOs the test made, which the tool must leave as they are.
  void Keep(const std::string& name) { fixtures_.insert(name); }
  // Reads the whole file as binary; a file that cannot be opened reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Only the first "{}" is replaced. For example "{}/good.wav" becomes the folder path plus
  // "/good.wav"; an argument with two "{}" would keep the second.
  std::string Expand(std::string arg) const {
    if (auto at = arg.find("{}"); at != std::string::npos) arg.replace(at, 2, dir_);
    return arg;
  }

  // Runs the tool with `{}` in the arguments standing for the folder; checks
  // the exit status, the one message line, and that no file appeared.
  void ExpectRefused(std::vector<std::string> args, int status, const std::string& says, const std::string& input = "",
                     const std::string& what = "") {
    // Arguments are expanded before the command text is built, so the trace shows the real paths.
    for (std::string& a : args) a = Expand(a);
    std::istringstream in(input);
    std::ostringstream out, err;
    std::string command;
    for (const std::string& a : args) command += " " + a;
    SCOPED_TRACE((what.empty() ? std::string() : what + ":") + command);
    // RunCli runs the tool in-process on string streams, so stdin is `input` and nothing touches
    // the terminal.
    EXPECT_EQ(RunCli(args, in, out, err), status);
    std::string message = err.str();
    // `stream` announces itself before it reads; the failure is the last line.
    if (message.rfind("orovox stream:", 0) == 0) message = message.substr(message.find('\n') + 1);
    // ASSERT inside a helper returns from the helper only; the later checks are skipped, but the
    // test still records the failure.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n');
    message.pop_back();
    // The single line must begin with the "orovox: " prefix and, after its trailing newline is
    // removed, contain nothing else.
    EXPECT_EQ(message.rfind("orovox: ", 0), 0u) << message;
    EXPECT_TRUE(OneLine(message, says));
    std::set<std::string> extra;
    // Any directory entry not registered by Write or Keep counts as left behind: an output, a
    // temporary, or a stray file.
    for (const auto& e : fs::directory_iterator(dir_))
      if (!fixtures_.count(e.path().filename().string())) extra.insert(e.path().filename().string());
    // The streamed message is only evaluated when the expectation fails, so *extra.begin() never
    // runs on an empty set.
    EXPECT_TRUE(extra.empty()) << "left behind: " << *extra.begin();
    // A refused run must also leave every fixture byte-for-byte as it was written.
    for (const auto& [name, bytes] : contents_) EXPECT_EQ(Read(Path(name)), bytes) << name << " was changed";
  }

  // The per-test temporary folder that "{}" stands for.
  std::string dir_;
  // File names allowed to exist in the folder.
  std::set<std::string> fixtures_;
  // Exact bytes each written fixture must still hold after a run.
  std::map<std::string, std::string> contents_;
};

TEST_F(ToolBadInput, BadRecordingsFailWithoutOutput) {
  // Each bad recording is tried three ways: analysis with a heatmap, analysis with two jobs, and
  // calibration. A refusal must leave no output in any of them.
  for (const BadAudio& bad : BadAudioFiles()) {
    Write("bad.wav", bad.bytes);
    ExpectRefused({"analyze", "{}/bad.wav", "-o", "{}/out.csv", "--heatmap", "{}/h.png"}, 1, bad.says, "", bad.name);
    // With several workers the file is decoded on a thread of its own.
    ExpectRefused({"analyze", "{}/bad.wav", "-o", "{}/out.csv", "--jobs", "2"}, 1, bad.says, "", bad.name);
    ExpectRefused({"calibrate", "A={}/good.wav", "O={}/bad.wav", "-o", "{}/p.json"}, 1, bad.says, "", bad.name);
  }
  ExpectRefused({"analyze", "{}/missing.wav", "-o", "{}/out.csv"}, 1, "missing.wav");
  // A folder given as the recording must be refused, with its path named in the message.
  ExpectRefused({"analyze", "{}", "-o", "{}/out.csv"}, 1, dir_);  // a folder, not a file
}

TEST_F(ToolBadInput, BadProfilesFailWithoutOutput) {
  // Each bad profile must stop both analysis, with a picture requested, and a stream. The stream
  // gets no input, so it must refuse before reading.
  for (const BadProfile& bad : BadProfiles()) {
    Write("bad.json", Spoiled(bad));
    ExpectRefused({"analyze", "{}/good.wav", "--profile", "{}/bad.json", "-o", "{}/out.csv", "--bars", "{}/b.png"}, 1,
                  bad.says, "", bad.name);
    ExpectRefused({"stream", "--rate", "16000", "--profile", "{}/bad.json"}, 1, bad.says, "", bad.name);
  }
  // Truncated JSON as a profile file: the message must name the file, not only the parse error.
  Write("bad.json", "{\"analysisRate\": 16000,");
  ExpectRefused({"analyze", "{}/good.wav", "--profile", "{}/bad.json", "-o", "{}/out.csv"}, 1, "bad.json");
}

TEST_F(ToolBadInput, BadOptionsAndStreamsFail) {
  // The NaN lies several hops in, so its place in a hop differs from its
  // place in the stream.
  std::vector<float> samples(5001, 0.25f);
  // The NaN is the 5001st float. At 16 kHz it lies 5000 / 16000 = 0.3125 s in, which the expected
  // message shows as 0.312 s.
  samples[5000] = std::numeric_limits<float>::quiet_NaN();
  std::string nanPcm(samples.size() * 4, '\0');
  // Copies the floats in host byte order, which matches f32le on a little-endian host.
  std::memcpy(nanPcm.data(), samples.data(), nanPcm.size());
  // 4000 samples at 8 kHz is half a second at a rate below the default 16 kHz analysis rate.
  Write("slow.wav", Wav(Voice(4000), 8000, 1, false));
  // 100 s: enough frames at 1000 fps for a picture larger than PNG readers take.
  Write("long.wav", Wav(std::vector<float>(100 * 16000, 0.0f), 16000, 1, false));
  // In these rows status 2 goes with bad commands, options and arguments, and 1 with failures met
  // while reading or writing files or data.
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* says;
    std::string input;
  } rows[] = {
      {{"frobnicate"}, 2, "frobnicate", ""},
      {{"analyze"}, 2, "file", ""},
      {{"analyze", "{}/good.wav", "--fps", "0", "-o", "{}/out.csv"}, 2, "fps", ""},
      {{"analyze", "{}/good.wav", "--fps", "nan", "-o", "{}/out.csv"}, 2, "fps", ""},
      {{"analyze", "{}/good.wav", "--fps", "1e308", "-o", "{}/out.csv"}, 2, "fps", ""},
      {{"analyze", "{}/good.wav", "--format", "xml", "-o", "{}/out.csv"}, 2, "format", ""},
      {{"analyze", "{}/good.wav", "--jobs", "0", "-o", "{}/out.csv"}, 2, "jobs", ""},
      {{"analyze", "{}/good.wav", "--jobs", "100000", "-o", "{}/out.csv"}, 2, "jobs", ""},
      {{"analyze", "{}/good.wav", "--bar-height", "-1", "--bars", "{}/b.png"}, 2, "bar-height", ""},
      {{"analyze", "{}/good.wav", "--row-height", "1000000000", "--heatmap", "{}/h.png"}, 2, "row-height", ""},
      {{"analyze", "{}/good.wav", "--silence", "-1", "-o", "{}/out.csv"}, 2, "silence", ""},
      {{"analyze", "{}/good.wav", "--smoothing", "nan", "--bars", "{}/b.png"}, 2, "smoothing", ""},
      {{"stream", "--rate", "16000", "--fps", "nan"}, 2, "fps", ""},
      {{"analyze", "{}/good.wav", "--silence-label", "A", "-o", "{}/out.csv"}, 2, "silence label", ""},
      {{"analyze", "{}/good.wav", "-o", "{}/no/such/folder/out.csv", "--heatmap", "{}/h.png"}, 1, "out.csv", ""},
      {{"calibrate"}, 2, "recordings", ""},
      {{"calibrate", "A", "-o", "{}/p.json"}, 2, "PHONEME=FILE", ""},
      {{"calibrate", "=x.wav", "-o", "{}/p.json"}, 2, "PHONEME=FILE", ""},
      {{"calibrate", "A={}/good.wav", "--method", "nearest", "-o", "{}/p.json"}, 2, "method", ""},
      {{"calibrate", "A={}/good.wav", "--mfcc", "0", "-o", "{}/p.json"}, 2, "mfcc", ""},
      {{"calibrate", "A={}/good.wav", "--mel-channels", "1000000", "-o", "{}/p.json"}, 2, "mel-channels", ""},
      {{"calibrate", "A={}/good.wav", "--analysis-rate", "-5", "-o", "{}/p.json"}, 2, "analysis-rate", ""},
      {{"calibrate", "A={}/good.wav", "--analysis-rate", "999999999", "-o", "{}/p.json"}, 2, "analysis-rate", ""},
      {{"calibrate", "A={}/silent.wav", "-o", "{}/p.json"}, 1, "voiced", ""},
      {{"stream"}, 2, "rate", ""},
      {{"stream", "--rate", "0"}, 2, "rate", ""},
      {{"stream", "--rate", "8000"}, 2, "rate", ""},  // below the profile's 16 kHz
      {{"stream", "--rate", "16000", "--format", "s24le"}, 2, "format", ""},
      {{"stream", "--rate", "16000", "--channels", "0"}, 2, "channels", ""},
      {{"stream", "--rate", "16000", "--channels", "1000"}, 2, "channels", ""},
      {{"stream", "--rate", "16000", "--fps", "0"}, 2, "fps", ""},
      {{"stream", "--rate", "16000", "--format", "f32le"}, 1, "sample 5000 (0.312 s into the stream) is not a finite", nanPcm},
      // Labels become CSV fields and JSON strings: they obey the phoneme-name rule.
      {{"analyze", "{}/good.wav", "--silence-label", "a,b", "-o", "{}/out.csv"}, 2, "--silence-label 'a,b'", ""},
      {{"analyze", "{}/good.wav", "--silence-label", "x\"y", "--format", "json"}, 2, "--silence-label", ""},
      {{"analyze", "{}/good.wav", "--silence-label", "a\\b", "--format", "json"}, 2, "--silence-label", ""},
      {{"analyze", "{}/good.wav", "--silence-label", "a b"}, 2, "--silence-label", ""},
      {{"analyze", "{}/good.wav", "--silence-label", "\xff\xfe", "--format", "json"}, 2, "UTF-8", ""},
      {{"analyze", "{}/good.wav", "--silence-label", ""}, 2, "1 to 32", ""},
      {{"analyze", "{}/good.wav", "--silence-label", std::string(33, 'x')}, 2, "1 to 32", ""},
      {{"stream", "--rate", "16000", "--silence-label", "quiet,"}, 2, "--silence-label", ""},
      {{"calibrate", "a,b={}/good.wav", "-o", "{}/p.json"}, 2, "phoneme 'a,b'", ""},
      // Settings that cannot work are refused before any recording is read.
      {{"calibrate", "A={}/good.wav", "--mel-channels", "256", "-o", "{}/p.json"}, 2, "--mel-channels", ""},
      {{"calibrate", "A={}/good.wav", "--analysis-rate", "1000", "-o", "{}/p.json"}, 2, "--analysis-rate", ""},
      // Slower than the analysis: the message says what to do about it.
      {{"analyze", "{}/slow.wav", "-o", "{}/out.csv"}, 1, "resample to 16 kHz, or calibrate with --analysis-rate 8000", ""},
      {{"calibrate", "A={}/slow.wav", "-o", "{}/p.json"}, 1, "resample to 16 kHz, or calibrate with --analysis-rate 8000", ""},
      {{"stream", "--rate", "8000"}, 2, "calibrate a profile with --analysis-rate 8000", ""},
  };
  // Every row must give its status, one "orovox: " line containing `says`, and an unchanged
  // folder.
  for (const Row& r : rows) ExpectRefused(r.args, r.status, r.says, r.input);

  // A picture too large is refused before the analysis, which would take
  // seconds here (and far longer under the sanitizers).
  for (const char* option : {"--bars", "--heatmap"}) {
    // 100 s at --fps 1000 is 100,000 frames, the first figure of the size the message must give.
    const auto start = std::chrono::steady_clock::now();
    ExpectRefused({"analyze", "{}/long.wav", "--fps", "1000", "--bar-height", "4096", "--row-height", "256", option,
                   "{}/p.png"},
                  2, std::string(option) + ": the picture would be 100000 x");
    // The refusal must come within two seconds, showing the size was checked before the recording
    // was analysed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << option;
  }
}

TEST_F(ToolBadInput, OutputsThatWouldLoseSomethingAreRefused) {
  // The link target is relative and is resolved from the link's own folder, so alias.wav points at
  // the good.wav fixture.
  fs::create_symlink("good.wav", Path("alias.wav"));
  // Keep registers the link and the folder so they are not reported as left behind.
  Keep("alias.wav");
  fs::create_directory(Path("folder"));
  Keep("folder");
  // Each row is a usage error (status 2) in which an output would overwrite an input or another
  // output. This includes the case where the path is spelled differently or reached through a
  // link, and the case where two outputs share standard output.
  const struct Row {
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {{"analyze", "{}/good.wav", "-o", "{}/good.wav"}, "is the recording"},
      {{"analyze", "{}/good.wav", "--bars", "{}/good.wav", "-o", "{}/out.csv"}, "is the recording"},
      {{"analyze", "{}/good.wav", "-o", "{}/alias.wav"}, "is the recording"},  // through a link
      {{"analyze", "{}/alias.wav", "-o", "{}/good.wav"}, "is the recording"},
      {{"analyze", "{}/good.wav", "--profile", "{}/good.json", "--heatmap", "{}/good.json"}, "is the profile"},
      {{"calibrate", "A={}/silent.wav", "E={}/good.wav", "-o", "{}/good.wav"}, "is the recording for E"},
      {{"analyze", "{}/good.wav", "-o", "{}/out.csv", "--bars", "{}/../" + fs::path(dir_).filename().string() + "/out.csv"},
       "name the same file"},
      {{"analyze", "{}/good.wav", "-o", "-", "--heatmap", "-"}, "both go to standard output"},
      {{"analyze", "{}/good.wav", "--bars", "-"}, "--bars and the timeline (no -o given) both go to standard output"},
  };
  for (const Row& r : rows) ExpectRefused(r.args, 2, r.says);
  // An existing folder as the output is a run-time failure (status 1), not a usage error.
  ExpectRefused({"analyze", "{}/good.wav", "-o", "{}/folder"}, 1, "it is a folder");
  // A missing parent folder is named by its full path in quotes.
  ExpectRefused({"analyze", "{}/good.wav", "-o", "{}/none/out.csv"}, 1, "folder '" + Path("none") + "'");
}

// Runs the tool on `input` and returns its standard output; the run must succeed.
std::string Succeeds(const std::vector<std::string>& args, const std::string& input = "") {
  // Unlike ExpectRefused, this checks nothing on disk. A failed status is reported with stderr,
  // and the output is returned regardless.
  std::istringstream in(input);
  std::ostringstream out, err;
  EXPECT_EQ(RunCli(args, in, out, err), 0) << err.str();
  return out.str();
}

TEST_F(ToolBadInput, OutputsGoWhereTheyPoint) {
  const std::string csv = Succeeds({"analyze", Path("good.wav")});
  // The baseline CSV from analysing to standard output by default; later runs are compared with
  // it.
  ASSERT_EQ(csv.rfind("time,volume,phoneme", 0), 0u);

  // "-" is standard output, for text and pictures alike; no file "-" appears.
  EXPECT_EQ(Succeeds({"analyze", Path("good.wav"), "-o", "-"}), csv);
  // The bars picture goes to standard output and must start with the PNG signature, while the
  // timeline goes to t.csv. That file is later used for the umask check.
  EXPECT_EQ(Succeeds({"analyze", Path("good.wav"), "-o", Path("t.csv"), "--bars", "-"}).substr(0, 8),
            "\x89PNG\r\n\x1a\n");
  // Neither the working directory nor the test folder may gain a file literally named "-".
  EXPECT_FALSE(fs::exists("-"));
  EXPECT_FALSE(fs::exists(Path("-")));

  // Standard input as the recording.
  EXPECT_EQ(Succeeds({"analyze", "-"}, contents_["good.wav"]), csv);

  // A link is followed: its target is replaced, the link stays a link, and
  // the target keeps its mode. A relative link resolves from its own folder.
  fs::create_directory(Path("sub"));
  Write("sub/real.csv", "old");
  fs::permissions(Path("sub/real.csv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link's relative target "sub/real.csv" resolves from the test folder, where the link lives,
  // not from the process's working directory.
  fs::create_symlink("sub/real.csv", Path("link.csv"));
  Succeeds({"analyze", Path("good.wav"), "-o", Path("link.csv")});
  EXPECT_TRUE(fs::is_symlink(Path("link.csv")));
  EXPECT_EQ(Read(Path("sub/real.csv")), csv);
  // Mode 0640 must survive the rewrite through the link.
  EXPECT_EQ(fs::status(Path("sub/real.csv")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A dangling link: its target is created.
  fs::create_symlink("sub/new.csv", Path("dangling.csv"));
  Succeeds({"analyze", Path("good.wav"), "-o", Path("dangling.csv")});
  EXPECT_EQ(Read(Path("sub/new.csv")), csv);
  EXPECT_TRUE(fs::is_symlink(Path("dangling.csv")));

  // An existing file keeps its mode; a new one gets what the umask allows.
  Write("private.csv", "old");
  fs::permissions(Path("private.csv"), fs::perms::owner_read | fs::perms::owner_write);
  Succeeds({"analyze", Path("good.wav"), "-o", Path("private.csv")});
  EXPECT_EQ(Read(Path("private.csv")), csv);
  EXPECT_EQ(fs::status(Path("private.csv")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // umask cannot be read without being set, so it is set and immediately restored. With a mask of
  // 022, a new file is expected to be 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Path("t.csv")).permissions()), 0666 & ~mask);

  // A FIFO is written in place, not replaced by a file.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
  // thread before the tool writes.
  std::thread reader([&] { received = Read(Path("fifo")); });
  Succeeds({"analyze", Path("good.wav"), "-o", Path("fifo")});
  reader.join();
  EXPECT_EQ(received, csv);
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));

  std::set<std::string> names;
  // The folder must hold exactly these names. Any temporary from the runs above would show up as
  // an extra entry; only the top level is checked, not sub.
  for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"good.wav", "silent.wav", "good.json", "t.csv", "sub", "link.csv",
                                          "dangling.csv", "private.csv", "fifo"}))
      << "a temporary was left";
}

// The installed program, killed while it writes: its outputs go to a
// temporary and then to a FIFO nobody reads, so it is caught with the
// temporary on disk.
TEST_F(ToolBadInput, ASignalWhileWritingLeavesNoTemporary) {
  // The FIFO is never opened for reading, so the tool stalls writing the bars picture while its
  // out.csv temporary exists.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  Keep("fifo");
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string good = Path("good.wav"), out = Path("out.csv"), fifo = Path("fifo");
    const char* argv[] = {OROVOX_TOOL, "analyze", good.c_str(), "-o", out.c_str(), "--bars", fifo.c_str(), nullptr};
    pid_t child;
    // The installed program runs as a child process, so the signal hits it and not the test
    // process.
    ASSERT_EQ(::posix_spawn(&child, OROVOX_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    bool temporary = false;
    // Polls for up to 3000 * 10 ms = 30 s for a name starting with "out.csv.tmp-".
    for (int i = 0; i < 3000 && !temporary; ++i) {
      for (const auto& e : fs::directory_iterator(dir_))
        temporary = temporary || e.path().filename().string().rfind("out.csv.tmp-", 0) == 0;
      if (!temporary) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temporary) << "the tool never started writing";
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must end by the same signal, not by a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    // After the kill, only the fixtures and the FIFO may remain; the temporary must be gone.
    std::set<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir_))
      if (!fixtures_.count(e.path().filename().string())) extra.insert(e.path().filename().string());
    EXPECT_TRUE(extra.empty()) << "left behind: " << *extra.begin();
  }
}

// An endless source of zeros; counts what was taken from it.
class Zeros : public std::streambuf {
 public:
  // Bytes handed out so far, counted a whole 64 KiB block at a time, including a block not yet
  // consumed.
  size_t taken = 0;

 protected:
  // Refills the get area with the same zero block on every call and never reports end of file. The
  // returned 0 is the first character, '\0'.
  int_type underflow() override {
    setg(block_, block_, block_ + sizeof block_);
    taken += sizeof block_;
    return 0;
  }

 private:
  char block_[65536] = {};
};

TEST_F(ToolBadInput, EndlessNonAudioIsRefusedAfterABoundedPrefix) {
  Zeros zeros;
  std::istream in(&zeros);
  std::ostringstream out, err;
  // An endless stream of zeros on standard input must end in refusal, status 1.
  EXPECT_EQ(RunCli({"analyze", "-", "-o", Path("out.csv")}, in, out, err), 1);
  // The trailing newline is cut off before the one-line check.
  EXPECT_TRUE(OneLine(err.str().substr(0, err.str().size() - 1), "standard input: not an audio file")) << err.str();
  // 2 << 20 is 2 MiB, that is 32 blocks of 64 KiB handed out at most before the refusal.
  EXPECT_LE(zeros.taken, size_t{2} << 20);

  // The same through a FIFO named on the command line; a writer that never
  // stops learns how much was read when the tool closes its end.
  ::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(::mkfifo(Path("zeros").c_str(), 0600), 0);
  Keep("zeros");
  size_t written = 0;
  std::thread writer([&] {
    // Blocks until the tool opens the FIFO for reading.
    const int fd = ::open(Path("zeros").c_str(), O_WRONLY);
    static const char block[65536] = {};
    // Keeps writing until a write fails or writes nothing, which happens once the reader has
    // closed its end.
    for (ssize_t n; fd >= 0 && (n = ::write(fd, block, sizeof block)) > 0;) written += static_cast<size_t>(n);
    if (fd >= 0) ::close(fd);
  });
  ExpectRefused({"analyze", "{}/zeros", "-o", "{}/out.csv"}, 1, "not an audio file");
  writer.join();
  // Bytes still in the pipe buffer when the tool closes count as written, so this bound covers
  // what was read plus that buffer.
  EXPECT_LE(written, size_t{2} << 20);
}

TEST_F(ToolBadInput, AFileNameThatIsNotUtf8StillGivesValidJson) {
  // The bytes 0xFF 0xFE are not valid UTF-8, so the file name cannot be copied into JSON as it is.
  Write("voice\xff\xfe.wav", contents_["good.wav"]);
  const std::string text = Succeeds({"analyze", Path("voice\xff\xfe.wav"), "--format", "json", "--cues"});
  const json doc = json::parse(text);  // throws on invalid JSON
  // Each invalid byte must appear as U+FFFD in the "file" field.
  EXPECT_NE(doc["file"].get<std::string>().find("voice\uFFFD\uFFFD.wav"), std::string::npos);
}

// At rates where 1/60 s is no whole number of samples the hop's fraction is
// carried: a minute gives 3,600 lines, line k stamped k / 60 s.
TEST_F(ToolBadInput, StreamKeepsPaceWithTheClock) {
  for (int32_t rate : {16000, 22050}) {
    // One minute of 16-bit zeros. At 16000 Hz a 1/60 s hop is 266.67 samples, and at 22050 Hz it
    // is 367.5, so neither is a whole number.
    const std::string pcm(static_cast<size_t>(rate) * 60 * 2, '\0');
    const std::string text = Succeeds({"stream", "--rate", std::to_string(rate), "--fps", "60"}, pcm);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the header
    int k = 0;
    while (std::getline(lines, line)) {
      ++k;
      char expected[32];
      // Line k must begin with k/60 to four decimals, e.g. k = 1 gives "0.0167,". Any drift from
      // dropping the fractional hop would show up as a mismatch.
      std::snprintf(expected, sizeof expected, "%.4f,", k / 60.0);
      ASSERT_EQ(line.rfind(expected, 0), 0u) << rate << " Hz, line " << k << ": " << line;
    }
    // 60 s * 60 fps = 3600 data lines after the header.
    EXPECT_EQ(k, 3600) << rate << " Hz";
  }
}

}  // namespace
}  // namespace Orovox::Test
