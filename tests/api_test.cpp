// The C++ API: profiles and their JSON, the analyzer's rates and ring,
// calibration statistics, and audio input.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "orovox/orovox.h"
#include "support.h"

namespace Orovox {
namespace {

using nlohmann::json;
using Test::SameBits;

// Joins the data directory given at build time and the file name with a single slash; the name is
// used exactly as passed.
std::string Data(const std::string& name) { return std::string(OROVOX_DATA_DIR) + "/" + name; }

// Listed in the order the default profile names its phonemes, so index v is also the phoneme index
// that mainPhoneme is compared against further down.
const char* const kVowels[] = {"A", "I", "U", "E", "O"};

// A minimal RIFF/WAVE file: 16-bit PCM (format 1) or 32-bit float (format 3).
std::string Wav(const std::vector<float>& interleaved, int channels, int rate, bool asFloat) {
  // Bytes per sample: 4 for a float, 2 for 16-bit PCM. This one width feeds the data size, the
  // byte rate, the block alignment and the bit depth below.
  const uint32_t width = asFloat ? 4 : 2;
  // The interleaved vector holds every channel's samples, so this already counts all channels. For
  // example, six stereo floats give 24 data bytes.
  const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size()) * width;
  std::string s;
  // Writes a 32-bit value little-endian, lowest byte first, by shifting right 0, 8, 16 and 24
  // bits. The char cast keeps only the low eight bits of each shift.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
  s += "RIFF";
  // The RIFF size covers everything after this field: "WAVE" (4), the fmt header (8), the fmt body
  // (16) and the data header (8), which make 36, plus the data. Six stereo floats give 36 + 24 =
  // 60.
  u32(36 + dataBytes);
  s += "WAVEfmt ";
  // The fmt body is 16 bytes: format tag, channel count, rate, byte rate, block alignment and bits
  // per sample, written in that order below.
  u32(16);
  u16(asFloat ? 3 : 1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  // Byte rate is rate × channels × width. For stereo float at 22050 Hz that is 22050 × 2 × 4 =
  // 176400.
  u32(static_cast<uint32_t>(rate) * channels * width);
  // Block alignment is the size of one frame of all channels, for example 8 bytes for stereo
  // float.
  u16(static_cast<uint16_t>(channels * width));
  u16(static_cast<uint16_t>(width * 8));
  s += "data";
  u32(dataBytes);
  // Samples are written in the order given, so the caller's vector must already be interleaved
  // frame by frame.
  for (float x : interleaved) {
    if (asFloat) {
      uint32_t u;
      // memcpy copies the float's bit pattern into an integer without changing it. Non-finite
      // values such as NaN therefore reach the file unchanged, and the decoder tests rely on that.
      std::memcpy(&u, &x, 4);
      u32(u);
    } else {
      // Scales by 32767 and rounds in the current rounding mode. The int16 then uint16 casts keep
      // the two's-complement bits, so 0.5 is written as 16384 and -0.5 as 0xC000.
      u16(static_cast<uint16_t>(static_cast<int16_t>(std::lrint(x * 32767.0f))));
    }
  }
  return s;
}

// Linear interpolation to a higher rate, for the rate cases of the analyzer.
std::vector<float> Upsample(const std::vector<float>& in, int from, int to) {
  // Output length is in.size() × to / from, computed in double and truncated. For example, 100
  // samples taken from 16000 to 44100 Hz give 275.625, so 275 outputs.
  std::vector<float> out(static_cast<size_t>(static_cast<double>(in.size()) * to / from));
  for (size_t i = 0; i < out.size(); ++i) {
    // Maps output index i back to a fractional input position. k is its whole part and frac its
    // remainder.
    const double pos = static_cast<double>(i) * from / to;
    const size_t k = static_cast<size_t>(pos);
    const double frac = pos - static_cast<double>(k);
    // Both neighbours are clamped to the last input sample, so the tail repeats that sample
    // instead of reading past the end. With empty input the output is empty as well, so this line
    // is never reached.
    const float a = in[std::min(k, in.size() - 1)], b = in[std::min(k + 1, in.size() - 1)];
    // Straight-line blend between the neighbours. For example, position 2.25 between samples 0.2
    // and 0.6 gives 0.2 + 0.4 × 0.25 = 0.3.
    out[i] = static_cast<float>(a + (b - a) * frac);
  }
  return out;
}

// Every block of a recording, `hop` samples apart, analysed on its own.
std::vector<Frame> Frames(const Analyzer& a, const std::vector<float>& samples, size_t hop) {
  // Each frame comes from analyzeBlock on the samples themselves, not from the analyzer's ring.
  // Frames therefore do not depend on what was pushed before.
  std::vector<Frame> frames;
  // A block is only taken while it fits wholly inside the recording. A recording shorter than
  // blockLength() gives no frames, and any remainder after the last whole block is dropped.
  for (size_t s = 0; s + a.blockLength() <= samples.size(); s += hop) frames.push_back(a.analyzeBlock(&samples[s]));
  return frames;
}

// --- Profiles ----------------------------------------------------------------------------

void ExpectSameProfile(const Profile& a, const Profile& b) {
  // Names, counts and enums are compared with plain equality. Every float goes through SameBits or
  // Bits, which is how the round-trip checks demand bit-for-bit equality.
  EXPECT_EQ(a.names, b.names);
  // ASSERT rather than EXPECT, so a size mismatch stops here before the loop indexes b.colors out
  // of range.
  ASSERT_EQ(a.colors.size(), b.colors.size());
  for (size_t i = 0; i < a.colors.size(); ++i) {
    // The four channels are copied into arrays so that one SameBits call with a count of 4
    // compares a whole colour.
    const float ca[4] = {a.colors[i].r, a.colors[i].g, a.colors[i].b, a.colors[i].a};
    const float cb[4] = {b.colors[i].r, b.colors[i].g, b.colors[i].b, b.colors[i].a};
    EXPECT_TRUE(SameBits(ca, cb, 4)) << "colour " << i;
  }
  EXPECT_TRUE(SameBits(a.means, b.means));
  EXPECT_TRUE(SameBits(a.deviations, b.deviations));
  EXPECT_TRUE(SameBits(a.profiles, b.profiles));
  EXPECT_EQ(a.analysisRate, b.analysisRate);
  EXPECT_EQ(a.melChannels, b.melChannels);
  EXPECT_EQ(a.mfccCount, b.mfccCount);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.frameLength, b.frameLength);
  EXPECT_EQ(a.rowPhonemes, b.rowPhonemes);
  EXPECT_TRUE(SameBits(a.model.means, b.model.means));
  EXPECT_TRUE(SameBits(a.model.whitening, b.model.whitening));
  EXPECT_EQ(Orovox::Test::Bits(a.model.temperature), Orovox::Test::Bits(b.model.temperature));
  EXPECT_TRUE(SameBits(a.speaker.populationMean, b.speaker.populationMean));
  EXPECT_EQ(Orovox::Test::Bits(a.speaker.priorSeconds), Orovox::Test::Bits(b.speaker.priorSeconds));
  EXPECT_EQ(Orovox::Test::Bits(a.speaker.memorySeconds), Orovox::Test::Bits(b.speaker.memorySeconds));
}

TEST(Profile, DefaultIsTheFiveVowelsAndSurvivesJsonAndFiles) {
  // The built-in profile must validate, name the five vowels in order and survive a JSON round
  // trip.
  const Profile p = Profile::Default();
  EXPECT_EQ(p.names, (std::vector<std::string>{"A", "I", "U", "E", "O"}));
  EXPECT_NO_THROW(p.Validate());
  ExpectSameProfile(p, Profile::FromJson(p.ToJson()));

  // Odd values must come back bit for bit too.
  Profile q = p;
  // Values with no short decimal form check that the text written by ToJson holds enough digits to
  // give back the same float.
  q.means[0] = 1.0f / 3.0f;
  q.deviations[1] = 0.0012345678f;
  q.profiles[2] = -123456.789f;
  // A method other than the default's checks that the enum travels through the file too.
  q.method = Euclidean;
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable char array. It returns
  // nullptr on failure, and the ASSERT then stops the test before dir is used.
  char dir[] = "/tmp/orovox_api_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/p.json";
  q.Save(path);
  ExpectSameProfile(q, Profile::Load(path));
  // The file is removed first, because rmdir only deletes an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

// The built-in profile as a version 1 file: prototypes only, one row each.
Profile VersionOne() {
  // With the model, the speaker and the frame length cleared, ToJson writes a version 1 file, as
  // the next test asserts.
  Profile p = Profile::Default();
  p.model = {};
  p.speaker = {};
  p.frameLength = 0;
  return p;
}

TEST(Profile, JsonErrorsNameTheField) {
  // The parsed version 1 document that every case below copies and edits.
  const json good = json::parse(VersionOne().ToJson());
  ASSERT_EQ(good["version"], 1);
  ExpectSameProfile(VersionOne(), Profile::FromJson(good.dump()));
  // The expected mfccCount and one less, used to build the exact messages for truncated
  // coefficient lists.
  const std::string m = std::to_string(VersionOne().mfccCount), shorter = std::to_string(VersionOne().mfccCount - 1);
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    std::string message;
  };
  // Each case makes one edit to a valid document and gives a fragment the error text must contain.
  // This checks both that the edit is refused and that the message names the offending field and
  // index.
  const Case cases[] = {
      {"missing means", [](json& j) { j.erase("means"); }, "means is missing"},
      {"short means", [](json& j) { j["means"].erase(0); }, "means has " + shorter + " values, expected mfccCount = " + m},
      {"zero deviation", [](json& j) { j["deviations"][3] = 0; }, "deviations[3] must be at least 0.001"},
      {"negative deviation", [](json& j) { j["deviations"][0] = -1.5; }, "deviations[0] must be at least 0.001"},
      {"tiny deviation", [](json& j) { j["deviations"][1] = 1e-45; }, "deviations[1] must be at least 0.001"},
      {"value beyond float", [](json& j) { j["phonemes"][1]["profile"][2] = 1e39; },
       "phonemes[1].profile[2] is not a finite number"},
      {"text for a number", [](json& j) { j["means"][4] = "7"; }, "means[4] must be a number"},
      {"short phoneme profile", [](json& j) { j["phonemes"][2]["profile"].erase(0); },
       "phonemes[2].profile has " + shorter + " values"},
      {"unknown method", [](json& j) { j["method"] = "fastest"; }, "method 'fastest' is not one of"},
      {"method as number", [](json& j) { j["method"] = 0; }, "method must be one of"},
      {"fractional count", [](json& j) { j["mfccCount"] = 12.5; }, "mfccCount must be an integer"},
      {"too few channels", [](json& j) { j["melChannels"] = 12; }, "melChannels must be more than mfccCount"},
      {"zero rate", [](json& j) { j["analysisRate"] = 0; }, "analysisRate must be between"},
      {"no phonemes", [](json& j) { j["phonemes"] = json::array(); }, "phonemes must name at least one phoneme"},
      {"duplicate name in version 1", [](json& j) { j["phonemes"][3]["name"] = "A"; },
       "phonemes[3].name 'A' appears twice (several rows per phoneme need version 2)"},
      {"comma in name", [](json& j) { j["phonemes"][0]["name"] = "a,b"; }, "phonemes[0].name 'a,b' may not contain"},
      {"missing name", [](json& j) { j["phonemes"][4].erase("name"); }, "phonemes[4].name is missing"},
      {"colour above 1", [](json& j) { j["phonemes"][1]["color"][0] = 2; }, "phonemes[1].color channels must lie"},
      {"two-channel colour", [](json& j) { j["phonemes"][1]["color"] = {0.5, 0.5}; },
       "phonemes[1].color must have 3 or 4 channels"},
      {"other format", [](json& j) { j["format"] = "something-else"; }, "format must be"},
      {"no format", [](json& j) { j.erase("format"); }, "format is missing"},
      {"no version", [](json& j) { j.erase("version"); }, "version is missing"},
      {"future version", [](json& j) { j["version"] = 3; }, "version is not supported"},
      {"empty mel channels", [](json& j) { j["melChannels"] = 200; }, "without a spectrum bin; use at most"},
      {"rate without a pass band", [](json& j) { j["analysisRate"] = 1000; }, "analysisRate must be between 2000"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one edit never carries over into the next case.
    json j = good;
    c.edit(j);
    try {
      // Only Error is caught. Any other exception type leaves the loop and fails the test.
      Profile::FromJson(j.dump());
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // Text that is not a usable profile: empty, an unterminated object, a top-level array, and NaN,
  // which JSON has no literal for.
  for (const char* text : {"", "{", "[1, 2]", "{\"means\": NaN}"})
    EXPECT_THROW(Profile::FromJson(text), Error) << text;
  // A colour may be omitted; the phoneme then gets one of its own.
  json j = good;
  // Dropping one phoneme's colour must still parse, as the comment above says.
  j["phonemes"][0].erase("color");
  EXPECT_NO_THROW(Profile::FromJson(j.dump()));
}

TEST(Profile, ValidateCatchesWhatJsonCannotExpress) {
  Profile p = Profile::Default();
  // In JSON each colour sits inside its phoneme entry, so a colour count different from the name
  // count can only be made in memory.
  p.colors.pop_back();
  EXPECT_THROW(p.Validate(), Error);
  p = Profile::Default();
  // The value 3 is cast into ComparisonMethod directly, which no method string in JSON can
  // produce.
  p.method = static_cast<ComparisonMethod>(3);
  EXPECT_THROW(p.Validate(), Error);
  p = Profile::Default();
  // JSON has no NaN literal, so a NaN prototype value is also something only Validate can catch.
  p.profiles[7] = NAN;
  EXPECT_THROW(p.Validate(), Error);
  EXPECT_THROW(p.ToJson(), Error);  // nothing invalid is ever written
  // The Analyzer constructor refuses the same invalid profile as Validate does.
  EXPECT_THROW(Analyzer(p, 16000), Error);
}

// --- Analyzer ------------------------------------------------------------------------------

TEST(Analyzer, BlockLengthGivesAPowerOfTwoFrameAtEveryRate) {
  // Input rate, analysis rate and frame length in, with the expected block length. A block of 0
  // means the result is checked by the rounding rule instead.
  struct Case {
    int32_t input, analysis, frame;
    size_t block;
  };
  // Equal rates keep the block; multiples decimate; the rest interpolate,
  // where rint(L / r) must come out exactly at the frame length.
  const Case cases[] = {{16000, 16000, 1024, 1024}, {48000, 16000, 1024, 3072}, {32000, 16000, 1024, 2048},
                        {96000, 16000, 2048, 12288}, {44100, 16000, 1024, 0},   {22050, 16000, 1024, 0},
                        {16001, 16000, 1024, 0},     {192000, 11025, 512, 0}};
  for (const Case& c : cases) {
    // For exact multiples the block is frame × ratio: 48000/16000 is 3, so 1024 becomes 3072, and
    // 96000/16000 is 6, so 2048 becomes 12288.
    const size_t l = Analyzer::BlockLengthFor(c.input, c.analysis, c.frame);
    if (c.block != 0) {
      EXPECT_EQ(l, c.block) << c.input;
    } else {
      // For 44100/16000, r is 2.75625 and the ideal block is 2822.4 samples. l must round back to
      // 1024 when divided by r, and lie within 2.756 of 2822.4.
      const float r = static_cast<float>(c.input) / static_cast<float>(c.analysis);
      EXPECT_EQ(std::rintf(static_cast<float>(l) / r), static_cast<float>(c.frame)) << c.input;
      EXPECT_NEAR(static_cast<double>(l), c.frame * static_cast<double>(c.input) / c.analysis, r) << c.input;
    }
  }
  // The default frame length follows the analysis rate: 1024 at 16000 Hz and 512 at 8000 Hz.
  EXPECT_EQ(Analyzer::DefaultFrameLength(16000), 1024);
  EXPECT_EQ(Analyzer::DefaultFrameLength(8000), 512);
  // The frame length stays at the analysis-side value even for a 44100 Hz input. Only the block
  // length scales with the input rate.
  EXPECT_EQ(Analyzer(Profile::Default(), 44100).frameLength(), 1024);

  // Input rates below the profile's analysis rate, including 0 and negative values, and a very
  // high rate are each refused with the given word in the message.
  const std::pair<int32_t, const char*> bad[] = {{8000, "below the profile's analysis rate"}, {0, "below"},
                                                 {-44100, "below"}, {1000000, "above"}};
  for (const auto& [rate, message] : bad) {
    try {
      Analyzer(Profile::Default(), rate);
      ADD_FAILURE() << rate << " accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // Frame lengths that are not powers of two, too small, too large or negative are refused.
  for (int32_t frame : {1000, 32, 32768, -1024})
    EXPECT_THROW(Analyzer(Profile::Default(), 16000, AnalyzerOptions{frame, 0.01f}), Error) << frame;
  // A NaN in the second option field is refused as well.
  EXPECT_THROW(Analyzer(Profile::Default(), 16000, AnalyzerOptions{0, NAN}), Error);
}

TEST(Analyzer, RingAnalysesTheLastBlockInTimeOrder) {
  Orovox::Test::NoLeaks noLeaks;
  const Audio a = ReadAudioFile(Data("vowel_E.wav"));
  // Without learning the speaker a frame depends on its block alone.
  AnalyzerOptions fixed;
  fixed.adapt = false;
  Analyzer analyzer(Profile::Default(), a.rate, fixed);
  const size_t block = analyzer.blockLength();
  // More than two blocks are needed so that the ring wraps at least once before the end of the
  // recording.
  ASSERT_GT(a.samples.size(), 2 * block);

  // Pieces of odd sizes, some longer than the ring, wrap it at every offset.
  std::mt19937 rng(5);
  size_t at = 0;
  while (at < a.samples.size()) {
    // Piece lengths run from 1 to 1.5 × block, capped at what remains. With block 1024 that is 1
    // to 1536, so some pieces overwrite the whole ring at once.
    const size_t n = std::min<size_t>(a.samples.size() - at, rng() % (block + block / 2) + 1);
    analyzer.push(&a.samples[at], n);
    at += n;
    // Start of the newest full block among the samples pushed so far. It is only used once at
    // least one block has been pushed.
    const size_t from = at >= block ? at - block : 0;
    if (at < block) continue;
    const Frame ring = analyzer.analyze();
    // The direct analysis of those same samples must match the ring's result bit for bit in every
    // field compared below.
    const Frame direct = analyzer.analyzeBlock(&a.samples[from]);
    ASSERT_TRUE(SameBits(direct.mfcc, ring.mfcc)) << "after " << at;
    ASSERT_TRUE(SameBits(direct.weights, ring.weights));
    ASSERT_EQ(Orovox::Test::Bits(direct.volume), Orovox::Test::Bits(ring.volume));
    ASSERT_EQ(direct.mainPhoneme, ring.mainPhoneme);
  }

  // A rejected push leaves the ring as it was.
  const Frame before = analyzer.analyze();
  std::vector<float> bad(100, 0.25f);
  bad[60] = INFINITY;
  // An infinity at position 60 of 100 samples: the finite samples before it must not reach the
  // ring either.
  EXPECT_THROW(analyzer.push(bad), Error);
  bad[60] = NAN;
  EXPECT_THROW(analyzer.push(bad), Error);
  // Seven samples are one group of four plus three, so index 6 lies in the trailing partial group.
  // This checks that the tail is checked too.
  bad.assign(7, 0.25f);  // past the last whole group of four
  bad[6] = -INFINITY;
  EXPECT_THROW(analyzer.push(bad), Error);
  // The ring still gives the same coefficients as before all three refused pushes.
  EXPECT_TRUE(SameBits(before.mfcc, analyzer.analyze().mfcc));
  EXPECT_THROW(analyzer.analyzeBlock(nullptr), Error);

  // A block is refused with the first bad sample named, wherever it sits
  // (first, inside a vector, the last) and whatever it is; the largest
  // finite float and a subnormal pass.
  const size_t L = analyzer.blockLength();
  // The largest finite float and the smallest subnormal are legal samples and must not be
  // reported.
  const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  // Each entry gives where the bad value goes, the bad value, and the index the message must name.
  // The entries cover the first sample, one inside a vector, the last sample, and a negative NaN.
  const std::tuple<size_t, float, size_t> blocks[] = {
      {0, NAN, 0}, {37, -INFINITY, 37}, {L - 1, INFINITY, L - 1}, {5, -NAN, 5}};
  for (const auto& [at, value, named] : blocks) {
    // Every other sample is the largest finite float, with a subnormal at index 1. For at = 0 the
    // NaN is written over index 0 and the subnormal stays at 1.
    std::vector<float> block(L, big);
    block[1] = tiny;
    block[at] = value;
    // A second NaN nine places later, when it fits, proves that the message names the first bad
    // sample. For the last-sample case there is no room, so that case has only one bad sample.
    if (at + 9 < L) block[at + 9] = NAN;  // a later one is not the one named
    try {
      analyzer.analyzeBlock(block.data());
      ADD_FAILURE() << "bad sample at " << at << " accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("sample " + std::to_string(named) + " is not"), std::string::npos)
          << e.what();
    }
  }
  // A whole block of the most negative finite float around one subnormal must be analysed without
  // an error.
  std::vector<float> extremes(L, -big);
  extremes[L / 2] = tiny;
  EXPECT_NO_THROW(analyzer.analyzeBlock(extremes.data()));

  analyzer.reset();
  // After reset the ring analyses as silence, with volume 0 and main phoneme -1.
  const Frame silent = analyzer.analyze();
  EXPECT_EQ(silent.volume, 0.0f);
  EXPECT_EQ(silent.mainPhoneme, -1);
}

// Each vowel names itself in most voiced frames, at the fixtures' own rate
// and at the rates that take the decimating and interpolating paths.
TEST(Analyzer, DefaultProfileRecognisesEachVowelAtCommonRates) {
  // 16000 Hz is the fixtures' rate. 48000 is an exact multiple, so it decimates. 44100 is not a
  // multiple, so it interpolates, as the block length test above shows.
  for (int rate : {16000, 48000, 44100}) {
    for (int v = 0; v < 5; ++v) {
      const Audio a = ReadAudioFile(Data(std::string("vowel_") + kVowels[v] + ".wav"));
      // Only resampled when the target rate differs from the file's rate, so the 16000 Hz pass
      // uses the recorded samples themselves.
      const std::vector<float> samples = rate == a.rate ? a.samples : Upsample(a.samples, a.rate, rate);
      Analyzer analyzer(Profile::Default(), rate);
      int voiced = 0, own = 0;
      // A hop of rate / 100 puts frames 10 ms apart at every rate, for example 441 samples at
      // 44100 Hz.
      for (const Frame& f : Frames(analyzer, samples, static_cast<size_t>(rate / 100))) {
        // Frames quieter than the analyzer's silence threshold are left out of both counts.
        if (f.volume < analyzer.options().silenceVolume) continue;
        ++voiced;
        own += f.mainPhoneme == v;
      }
      ASSERT_GT(voiced, 10) << kVowels[v] << " at " << rate;
      // Integer arithmetic: with 57 voiced frames, 57 × 8 / 10 = 45, so at least 45 must name
      // their own vowel.
      EXPECT_GE(own, voiced * 8 / 10) << kVowels[v] << " at " << rate << ": " << own << " of " << voiced;
    }
  }
}

// --- Calibration --------------------------------------------------------------------------

TEST(Calibrator, StatisticsOverEveryVoicedFrame) {
  // Non-default options (8 coefficients, 20 mel channels, cosine, a 20 ms hop) show that build()
  // carries them into the profile.
  CalibratorOptions o;
  o.mfccCount = 8;
  o.melChannels = 20;
  o.method = Cosine;
  o.hopSeconds = 0.02;
  Calibrator c(o);
  const Audio a = ReadAudioFile(Data("vowel_A.wav")), i = ReadAudioFile(Data("vowel_I.wav"));
  // A's frames come from two recordings: the second is A at half volume.
  std::vector<float> quieter = a.samples;
  for (float& x : quieter) x *= 0.5f;
  c.add("A", a.samples, a.rate);
  c.add("I", i.samples, i.rate);
  // A second recording under an existing name adds to that phoneme. The profile still has two
  // rows, in first-added order: A, then I.
  c.add("A", quieter, a.rate);
  const Profile p = c.build();
  ASSERT_EQ(p.names, (std::vector<std::string>{"A", "I"}));
  EXPECT_EQ(p.mfccCount, 8);
  EXPECT_EQ(p.method, Cosine);

  // The same frames, taken independently.
  Profile probe = p;
  // An analyzer built from the finished profile reproduces the calibrator's frames. The hop of 320
  // samples below is 0.02 s at 16000 Hz.
  Analyzer analyzer(probe, a.rate);
  std::vector<std::vector<Frame>> frames(2);
  for (const std::vector<float>* rec : std::vector<const std::vector<float>*>{&a.samples, &quieter})
    for (const Frame& f : Frames(analyzer, *rec, 320))
      if (f.volume >= o.silenceVolume) frames[0].push_back(f);
  for (const Frame& f : Frames(analyzer, i.samples, 320))
    if (f.volume >= o.silenceVolume) frames[1].push_back(f);
  EXPECT_EQ(c.frameCount("A"), frames[0].size());
  EXPECT_EQ(c.frameCount("I"), frames[1].size());

  // For each coefficient k, the mean and deviation are taken over every voiced frame of every
  // phoneme. The profile row for phoneme ph starts at ph × 8.
  for (size_t k = 0; k < 8; ++k) {
    double sum = 0, n = 0, sq = 0;
    double own[2] = {0, 0};
    for (int ph = 0; ph < 2; ++ph) {
      // The comma operator adds the value to the total sum, the frame count and the phoneme's own
      // sum in one statement.
      for (const Frame& f : frames[static_cast<size_t>(ph)]) sum += f.mfcc[k], n += 1, own[ph] += f.mfcc[k];
      own[ph] /= static_cast<double>(frames[static_cast<size_t>(ph)].size());
    }
    const double mean = sum / n;
    for (const auto& list : frames)
      for (const Frame& f : list) sq += (f.mfcc[k] - mean) * (f.mfcc[k] - mean);
    // The tolerance is mostly relative: a mean of 5 allows 1e-4 × 6 = 6e-4.
    const double tol = 1e-4 * (1 + std::fabs(mean));
    EXPECT_NEAR(p.means[k], mean, tol) << k;
    EXPECT_NEAR(p.deviations[k], std::sqrt(sq / n), tol) << k;
    EXPECT_NEAR(p.profiles[k], own[0], tol) << k;
    EXPECT_NEAR(p.profiles[8 + k], own[1], tol) << k;
  }
}

TEST(Calibrator, RefusesWhatWouldMakeABadProfile) {
  const Audio a = ReadAudioFile(Data("vowel_A.wav"));
  Calibrator c;
  // A calibrator with no recordings added cannot build a profile.
  EXPECT_THROW(c.build(), Error);  // nothing added
  try {
    // A silent recording has no voiced frame, and the error names the phoneme.
    c.add("O", std::vector<float>(16000, 0.0f), 16000);
    ADD_FAILURE() << "silence accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("'O' has no voiced frame"), std::string::npos) << e.what();
  }
  // The refused recording leaves no entry behind for its name.
  EXPECT_EQ(c.frameCount("O"), 0u);
  // Empty names, names with a space and names with a comma are each refused.
  for (const char* name : {"", "a b", "x,y"}) EXPECT_THROW(c.add(name, a.samples, a.rate), Error) << name;
  EXPECT_THROW(c.add("A", a.samples, 8000), Error);  // below the analysis rate
  // One phoneme from one steady recording still varies over its frames.
  c.add("A", a.samples, a.rate);
  // A single steady recording still gives non-zero deviations, so the built profile passes the
  // 0.001 minimum.
  EXPECT_NO_THROW(c.build());

  CalibratorOptions o;
  // Mel channels must outnumber the coefficients, so equal counts are refused.
  o.melChannels = o.mfccCount;
  EXPECT_THROW(Calibrator{o}, Error);
  // Reset to the defaults, so only the zero hop is wrong in the next case.
  o = {};
  o.hopSeconds = 0;
  EXPECT_THROW(Calibrator{o}, Error);
}

// --- Audio input -----------------------------------------------------------------------------

TEST(Audio, DecodesAndMixesDown) {
  // Stereo float: the mono sample is the channels' mean.
  const Audio stereo = DecodeAudio(Wav({0.5f, -0.25f, 1.0f, 1.0f, -1.0f, 0.0f}, 2, 22050, true).data(), 100);
  EXPECT_EQ(stereo.rate, 22050);
  // The frames (0.5, -0.25), (1, 1) and (-1, 0) average to 0.125, 1 and -0.5.
  EXPECT_EQ(stereo.samples, (std::vector<float>{0.125f, 1.0f, -0.5f}));
  const std::string pcm = Wav({0.5f, -0.5f}, 1, 8000, false);
  const Audio mono = DecodeAudio(pcm.data(), pcm.size());
  ASSERT_EQ(mono.samples.size(), 2u);
  // 0.5 is written as 16384. The tolerance covers the difference between the write scale of 32767
  // and the read scale.
  EXPECT_NEAR(mono.samples[0], 0.5f, 1e-4f);
  const Audio file = ReadAudioFile(Data("sample.wav"));
  // The bundled sample is at 16000 Hz and lasts longer than one second.
  EXPECT_EQ(file.rate, 16000);
  EXPECT_GT(file.seconds(), 1.0);
}

TEST(Audio, RejectsWhatIsNotARecording) {
  const std::string nan = Wav({0.1f, NAN, 0.2f}, 1, 16000, true);
  // Cut to 20 bytes: the RIFF header (12) plus the "fmt " header (8). Nothing of the format fields
  // is left.
  std::string truncated = Wav(std::vector<float>(10, 0.1f), 1, 16000, false);
  truncated.resize(20);
  // Each case gives input bytes and a fragment the error must contain: no bytes, plain text, a
  // file with no samples, an impossible rate, too many channels, a NaN sample and a truncated
  // header.
  const std::pair<std::string, const char*> cases[] = {
      {"", "empty"},
      {"just some text, not audio at all", "not an audio file"},
      {Wav({}, 1, 16000, false), "empty"},
      {Wav({0.1f}, 1, 10, false), "sample rate 10 Hz"},
      {Wav({0.1f, 0.2f}, 100, 16000, false), "channel count 100"},
      {nan, "not a finite number"},
      {truncated, "not an audio file"},
  };
  for (const auto& [bytes, message] : cases) {
    try {
      DecodeAudio(bytes.data(), bytes.size());
      ADD_FAILURE() << message << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  try {
    // An unopenable path is named in the message.
    ReadAudioFile("/nonexistent/x.wav");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open '/nonexistent/x.wav'"), std::string::npos) << e.what();
  }
  // A directory opens as a path but is not a readable audio file.
  EXPECT_THROW(ReadAudioFile("/tmp"), Error);
}

// The streaming reader gives, in pieces of any size, exactly the samples
// that whole-file decoding gives, and fails as it fails.
TEST(Audio, ReaderGivesInPiecesWhatReadAudioFileGivesWhole) {
  const std::string dir = ::testing::TempDir();
  const std::string stereoPath = dir + "/reader_stereo.wav", nanPath = dir + "/reader_nan.wav";
  std::vector<float> interleaved;
  // The two channels get different scales and opposite signs, so mixing them down is not trivial.
  // The 20000 values make 10000 stereo frames.
  for (int i = 0; i < 20000; ++i) interleaved.push_back(std::sin(i * 0.01f) * (i % 2 ? 0.5f : -0.25f));
  std::ofstream(stereoPath, std::ios::binary) << Wav(interleaved, 2, 22050, true);
  std::vector<float> bad(9000, 0.1f);
  // A NaN at mono sample 7000 of 9000, past the first read of 4096 below.
  bad[7000] = NAN;
  std::ofstream(nanPath, std::ios::binary) << Wav(bad, 1, 16000, true);

  for (const std::string& path : {Data("sample.wav"), stereoPath}) {
    const Audio whole = ReadAudioFile(path);
    // A piece of 1 exercises the smallest read. 100000 is larger than either file, so one read
    // takes everything.
    for (size_t piece : {size_t{1}, size_t{1000}, size_t{4096}, size_t{100000}}) {
      AudioReader reader(path);
      EXPECT_EQ(reader.rate(), whole.rate);
      // claimedSamples equals the number of mono samples that whole-file decoding gives.
      EXPECT_EQ(reader.claimedSamples(), static_cast<int64_t>(whole.samples.size()));
      std::vector<float> got, buffer(piece);
      while (const size_t n = reader.read(buffer.data(), piece)) got.insert(got.end(), buffer.begin(), buffer.begin() + n);
      EXPECT_EQ(got, whole.samples) << path << " in pieces of " << piece;
      // Once the end is reached, further reads keep returning 0.
      EXPECT_EQ(reader.read(buffer.data(), piece), 0u) << "after the end";
    }
    std::ifstream file(path, std::ios::binary);
    AudioReader stream(file, "piped");
    std::vector<float> got(whole.samples.size() + 10);
    // One read that asks for 10 more samples than exist must return exactly all of them.
    EXPECT_EQ(stream.read(got.data(), got.size()), whole.samples.size());
    got.resize(whole.samples.size());
    EXPECT_EQ(got, whole.samples);
  }

  // A bad sample is found when it is read, and named with the file.
  AudioReader reader(nanPath);
  std::vector<float> buffer(4096);
  // The first 4096 samples are all finite, so this read succeeds.
  EXPECT_EQ(reader.read(buffer.data(), buffer.size()), 4096u);
  try {
    while (reader.read(buffer.data(), buffer.size()) != 0) {
    }
    ADD_FAILURE() << "a NaN sample was read";
  } catch (const Error& e) {
    // The index in the message counts from the start of the file (7000), not from the start of the
    // failing read (7000 - 4096 = 2904).
    EXPECT_NE(std::string(e.what()).find(nanPath + ": sample 7000 is not a finite number"), std::string::npos)
        << e.what();
  }
  // A missing path, a directory and a JSON file are each refused when the reader is constructed.
  for (const std::string& path : {std::string("/nonexistent/x.wav"), std::string("/tmp"), Data("default_profile.json")})
    EXPECT_THROW(AudioReader{path}, Error) << path;
}

TEST(PcmDecoder, AnyChunkingGivesTheSameSamples) {
  // s16le stereo frames: (-32768, 0), (16384, 16384), (1, -1).
  const unsigned char s16[] = {0x00, 0x80, 0, 0, 0x00, 0x40, 0x00, 0x40, 1, 0, 0xff, 0xff};
  PcmDecoder whole(PcmFormat::S16LE, 2);
  std::vector<float> expected;
  whole.decode(s16, sizeof s16, expected);
  // Each value is divided by 32768: -32768 becomes -1, which averages with 0 to -0.5. 16384
  // becomes 0.5, and 1 and -1 cancel to 0.
  EXPECT_EQ(expected, (std::vector<float>{-0.5f, 0.5f, 0.0f}));
  // Cuts at every byte from 0 to 12, including the empty first call and the empty second call.
  for (size_t cut = 0; cut <= sizeof s16; ++cut) {
    PcmDecoder d(PcmFormat::S16LE, 2);
    std::vector<float> got;
    d.decode(s16, cut, got);
    // One stereo s16 frame is 4 bytes, so a cut leaves cut % 4 bytes held until the next call, for
    // example 2 after a cut at 6.
    EXPECT_EQ(d.pendingBytes(), cut % 4);
    d.decode(s16 + cut, sizeof s16 - cut, got);
    EXPECT_EQ(got, expected) << "cut at " << cut;
  }

  std::vector<float> f32(1000);
  std::mt19937 rng(3);
  for (float& x : f32) x = std::uniform_real_distribution<float>(-1, 1)(rng);
  std::vector<unsigned char> bytes(f32.size() * 4);
  std::memcpy(bytes.data(), f32.data(), bytes.size());  // x86-64 is little-endian
  PcmDecoder d(PcmFormat::F32LE);
  std::vector<float> got;
  for (size_t at = 0; at < bytes.size();) {
    // Chunks of 0 to 12 bytes, so a float's 4 bytes are often split across calls and some calls
    // carry nothing.
    const size_t n = std::min<size_t>(bytes.size() - at, rng() % 13);
    d.decode(bytes.data() + at, n, got);
    at += n;
  }
  // Carried partial floats must join back into exactly the original bits.
  EXPECT_TRUE(SameBits(f32, got));

  // Zero channels and 65 channels are both refused.
  EXPECT_THROW(PcmDecoder(PcmFormat::S16LE, 0), Error);
  EXPECT_THROW(PcmDecoder(PcmFormat::F32LE, 65), Error);
  // Format names that are not known are refused, and "f32le" maps to F32LE.
  EXPECT_THROW(PcmFormatFromName("u8"), Error);
  EXPECT_EQ(PcmFormatFromName("f32le"), PcmFormat::F32LE);
}

TEST(Pictures, HeatmapPutsTheFirstCoefficientAtTheBottomOverTheFiniteRange) {
  // Two coefficients, three frames; the non-finite values must not stretch
  // the ramp, so 0 stays purple and 10 red.
  std::vector<Frame> frames(3);
  frames[0].mfcc = {0.0f, 10.0f};
  frames[1].mfcc = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  frames[2].mfcc = {10.0f, 0.0f};
  // The second argument is the row height, so the picture is 3 frames wide and 2 coefficients × 2
  // rows tall.
  const Picture p = PaintHeatmap(frames, 2);
  ASSERT_EQ(p.width, 3);
  ASSERT_EQ(p.height, 4);
  ASSERT_EQ(p.pixels.size(), 12u);
  auto rgb = [&](int x, int y) {
    // Pixels are row-major, y × width + x, with row 0 at the top.
    const Rgba32Pixel px = p.pixels[static_cast<size_t>(y * p.width + x)];
    EXPECT_EQ(px.a, 255) << "heat maps are opaque";
    return std::tuple<int, int, int>{px.r, px.g, px.b};
  };
  // The ramp runs from purple at the smallest finite value (0) to red at the largest (10).
  const std::tuple<int, int, int> purple{128, 0, 128}, red{255, 0, 0};
  for (int y : {2, 3}) {  // coefficient 0
    EXPECT_EQ(rgb(0, y), purple);
    EXPECT_EQ(rgb(2, y), red);
  }
  for (int y : {0, 1}) {  // coefficient 1
    EXPECT_EQ(rgb(0, y), red);
    EXPECT_EQ(rgb(2, y), purple);
  }
  // No frames give a picture with no pixels.
  EXPECT_EQ(PaintHeatmap({}, 8).pixels.size(), 0u);
}

TEST(Pictures, BarsTakeThePhonemeColourAndFollowTheVolume) {
  const Profile profile = Profile::Default();
  // Each frame puts weight 1 on phoneme x % k and 0 on the rest.
  const size_t k = profile.phonemeCount();
  // Volumes relative to the loudest frame: 1, 1/2, 0 and a NaN, which
  // counts as silent.
  const float volumes[] = {0.2f, 0.1f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
  std::vector<Frame> frames;
  for (size_t x = 0; x < std::size(volumes); ++x) {
    Frame f;
    f.weights.assign(k, 0.0f);
    f.weights[x % k] = 1.0f;
    f.volume = volumes[x];
    frames.push_back(f);
  }
  const int32_t height = 16;
  // Smoothing 1 follows each frame at once, so each column reflects only its own frame.
  const Picture p = PaintPhonemeBars(frames, profile, height, 1.0f);
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, height);
  // The bar spans the rows within share x height / 2 of the middle row.
  const int opaqueRows[] = {height, 9, 1, 1};
  for (int x = 0; x < p.width; ++x) {
    int opaque = 0;
    for (int y = 0; y < height; ++y) opaque += p.pixels[static_cast<size_t>(y * p.width + x)].a == 255;
    EXPECT_EQ(opaque, opaqueRows[x]) << "column " << x;
    // The middle row is opaque in every column, so its colour is compared with the phoneme's
    // colour. The tolerance of 1 allows for rounding to a byte.
    const Rgba32Pixel middle = p.pixels[static_cast<size_t>(height / 2 * p.width + x)];
    const ColorEntry& c = profile.colors[static_cast<size_t>(x) % k];
    EXPECT_NEAR(middle.r, c.r * 255.0f, 1.0f) << "column " << x;
    EXPECT_NEAR(middle.g, c.g * 255.0f, 1.0f) << "column " << x;
    EXPECT_NEAR(middle.b, c.b * 255.0f, 1.0f) << "column " << x;
  }
}

// Tiles are cut from one picture: one ramp and one loudest volume for all
// the frames, so side by side they are the whole, and the whole is what
// PaintHeatmap and PaintPhonemeBars paint.
TEST(Pictures, TilesSideBySideAreTheWholePicture) {
  const Profile profile = Profile::Default();
  Analyzer analyzer(profile, 16000);
  // The sample recording is analysed with default options, and its frames are fed one at a time
  // into PictureFrames.
  const Timeline t = AnalyzeRecording(analyzer, ReadAudioFile(Data("sample.wav")), {});
  PictureFrames columns;
  for (const Frame& f : t.frames) columns.add(f);
  ASSERT_EQ(columns.size(), static_cast<int64_t>(t.frames.size()));
  auto same = [](const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Rgba32Pixel)) == 0;
  };
  // The whole pictures painted from the collected frames must match the one-call painters byte for
  // byte.
  const Picture heat = columns.heatmap(3), bars = columns.bars(profile, 16, 1.0f);
  EXPECT_TRUE(same(heat, PaintHeatmap(t.frames, 3)));
  EXPECT_TRUE(same(bars, PaintPhonemeBars(t.frames, profile, 16, 1.0f)));
  const int64_t tile = 50;
  // Tiles of 50 columns. The last one is whatever remains, for example 37 columns if there are 437
  // frames.
  for (int64_t first = 0; first < columns.size(); first += tile) {
    const int64_t count = std::min(tile, columns.size() - first);
    // Smoothing 1 follows each frame at once, so no tile depends on the one before.
    for (const auto& [whole, part] : {std::pair{&heat, columns.heatmap(3, first, count)},
                                      std::pair{&bars, columns.bars(profile, 16, 1.0f, first, count)}}) {
      ASSERT_EQ(part.width, count);
      for (int32_t y = 0; y < part.height; ++y)
        for (int32_t x = 0; x < part.width; ++x) {
          const Rgba32Pixel a = part.pixels[static_cast<size_t>(y * part.width + x)];
          // Tile column x is picture column first + x on the same row.
          const Rgba32Pixel b = whole->pixels[static_cast<size_t>(y * whole->width + first + x)];
          ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "column " << first + x << " row " << y;
        }
    }
  }
}

TEST(Pictures, RefuseWhatTheyCannotPaint) {
  const Profile profile = Profile::Default();
  Frame good;
  // A frame of the right shape: one coefficient per mfccCount and one weight per phoneme.
  good.mfcc.assign(static_cast<size_t>(profile.mfccCount), 0.0f);
  good.weights.assign(profile.phonemeCount(), 0.2f);
  Frame shortMfcc = good, shortWeights = good;
  shortMfcc.mfcc.pop_back();
  shortWeights.weights.pop_back();
  // Each case pairs a call that must fail with a fragment of its message. They cover zero heights,
  // a NaN or too-large smoothing, mismatched frames, and a 70000 × 40000 picture whose pixel count
  // exceeds 2^31 - 1.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { PaintHeatmap({good}, 0); }, "row height must be at least 1"},
      {[&] { PaintHeatmap({good, shortMfcc}, 8); }, "frame 1 has"},
      {[&] { PaintPhonemeBars({good}, profile, 0); }, "height must be at least 1"},
      {[&] { PaintPhonemeBars({good}, profile, 8, std::numeric_limits<float>::quiet_NaN()); }, "smoothing"},
      {[&] { PaintPhonemeBars({good}, profile, 8, 1.5f); }, "smoothing"},
      {[&] { PaintPhonemeBars({good, shortWeights}, profile, 8); }, "frame 1 has 4 weights"},
      {[&] { PaintPhonemeBars(std::vector<Frame>(70000, good), profile, 40000); }, "2^31 - 1"},
      {[&] {
         PictureFrames columns;
         columns.add(good);
         // PictureFrames checks each frame's shape when it is added, not when painting.
         columns.add(shortWeights);
       },
       "frame 1 has 16 coefficients and 4 weights"},
      {[&] {
         PictureFrames columns;
         columns.add(good);
         // first 1 and count 1 ask for a range past the single collected frame.
         columns.heatmap(8, 1, 1);
       },
       "frames 1 to 2 are not among the 1 frames"},
  };
  for (const auto& [call, message] : cases) {
    try {
      // Every call must throw Error, and the message must contain the given fragment.
      call();
      ADD_FAILURE() << "no error; expected " << message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace Orovox
