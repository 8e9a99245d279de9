// The orovox tool end to end, in-process: timelines, cues, pictures,
// calibration, the live stream and the error table.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "orovox/orovox.h"
#include "tool_run.h"

namespace Orovox {
namespace {

// Joins the OROVOX_DATA_DIR compile-time definition with a file name to locate a shipped recording
// or profile; it does not check that the file exists.
std::string Data(const std::string& name) { return std::string(OROVOX_DATA_DIR) + "/" + name; }

// The order matches the weight columns A, I, U, E, O in the frame CSV and the index in
// mainPhoneme, so kVowels[best] and kVowels[p] turn a column or phoneme index into its label.
const char* const kVowels[] = {"A", "I", "U", "E", "O"};

using Test::Result;
using Test::Tool;

// Splits on newlines, then on commas, with no quoting, and row 0 is the header. A trailing comma
// adds no empty cell, because getline fails at the end of the text: "a,b," gives two cells. An
// empty line gives an empty row.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream cs(line);
    for (std::string cell; std::getline(cs, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Returns the entry names of one directory, not recursively. Skipping names that start with '.'
// drops "." and "..". A directory that cannot be opened gives an empty set.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// rgba holds width*height pixels of 4 bytes each, row after row. For example, at(3, 2) in a
// picture 10 wide reads from byte (2*10+3)*4 = 92. There is no bounds check.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Uses libpng's simplified API, which needs a zeroed png_image with the version set before
// begin_read. A failure is recorded with ADD_FAILURE and returns a Picture of width 0, so the size
// assertions in the caller then fail too.
Picture ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return p;
  }
  // The format is set after begin_read so that libpng converts whatever the file stores into 8-bit
  // RGBA. PNG_IMAGE_SIZE is read afterwards and gives width*height*4.
  image.format = PNG_FORMAT_RGBA;
  p.width = image.width;
  p.height = image.height;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, which is the layout that at() assumes.
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  return p;
}

// A 16 kHz mono 16-bit WAV file of `samples` zero samples.
std::string Wav16(uint32_t samples) {
  std::string s;
  // Both helpers write little-endian, as RIFF requires.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
  s += "RIFF";
  // The RIFF size counts everything after its own field: 36 header bytes plus the data. For 4000
  // samples that is 36 + 8000 = 8036.
  u32(36 + 2 * samples);
  s += "WAVEfmt ";
  // A fmt chunk of 16 bytes, format 1 (PCM), 1 channel.
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  // Byte rate = 16000 samples/s * 2 bytes = 32000, followed by a block align of 2 and 16 bits per
  // sample.
  u32(32000);
  u16(2);
  u16(16);
  s += "data";
  // The data chunk starts at byte 44. LongRecordingsStreamIntoEveryOutput relies on this fixed
  // 44-byte header when it splices samples in.
  u32(2 * samples);
  return s + std::string(2 * samples, '\0');
}

// A scratch directory per test, removed with everything in it.
class Cli : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place. If it fails, ASSERT returns from SetUp with dir_ still
  // empty.
  void SetUp() override {
    char dir[] = "/tmp/orovox_cli_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  // Deletes only the top-level entries that Listing returns. rmdir fails quietly if anything is
  // left behind.
  void TearDown() override {
    for (const std::string& n : Listing(dir_)) std::remove(Path(n).c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Overwrites the file in binary mode. The temporary stream is closed at the end of the full
  // expression, so the file is complete before the path is returned.
  std::string Write(const std::string& name, const std::string& contents) const {
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  }
  // Reads the whole file byte for byte. A file that is missing or unreadable gives an empty
  // string.
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string dir_;
};

// Share of voiced frames (volume column at or above the silence volume)
// that carry `label`.
double OwnShare(const std::string& csv, const std::string& label) {
  // Skips the header row. Column 1 is the volume and column 2 is the label.
  int voiced = 0, own = 0;
  const auto rows = Csv(csv);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (std::stod(rows[i][1]) < 0.01) continue;
    ++voiced;
    own += rows[i][2] == label;
  }
  // Needs more than 10 voiced frames, so a near-silent output gives 0 and fails the callers' 0.8
  // checks. For example, 40 voiced frames with 34 labelled gives 0.85.
  return voiced > 10 ? static_cast<double>(own) / voiced : 0.0;
}

// Calibrates a cosine profile with 10 MFCCs from the five vowel recordings. Each vowel must then
// win at least 80% of its voiced frames, both with the built-in profile and with the new one.
TEST_F(Cli, EachVowelPicksItselfWithTheDefaultAndAFreshCalibration) {
  std::vector<std::string> args = {"calibrate", "--method", "cosine", "--mfcc", "10", "--mel-channels", "20",
                                   "-o", Path("voice.json")};
  // Each recording is passed in PHONEME=FILE form.
  for (const char* v : kVowels) args.push_back(std::string(v) + "=" + Data(std::string("vowel_") + v + ".wav"));
  const Result cal = Tool(args);
  ASSERT_EQ(cal.code, 0) << cal.err;
  const Profile fresh = Profile::Load(Path("voice.json"));
  EXPECT_EQ(fresh.mfccCount, 10);
  EXPECT_EQ(fresh.method, Cosine);
  // The calibrated profile keeps the default phoneme names and order, so the kVowels indices still
  // apply.
  EXPECT_EQ(fresh.names, Profile::Default().names);

  // The empty string stands for "no --profile", which makes the tool use its built-in profile.
  for (const std::string& profile : {std::string(), Path("voice.json")}) {
    for (const char* v : kVowels) {
      std::vector<std::string> a = {"analyze", Data(std::string("vowel_") + v + ".wav")};
      if (!profile.empty()) a.insert(a.end(), {"--profile", profile});
      const Result r = Tool(a);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_GE(OwnShare(r.out, v), 0.8) << v << " with " << (profile.empty() ? "the default" : profile);
    }
  }
}

// Runs the same recording with cue output as CSV and as JSON and checks them against each other
// cue by cue.
TEST_F(Cli, SentenceGivesAscendingCuesInCsvAndJson) {
  const Result csv = Tool({"analyze", Data("sample.wav"), "--cues"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  const Result js = Tool({"analyze", Data("sample.wav"), "--cues", "--format", "json"});
  ASSERT_EQ(js.code, 0) << js.err;
  const auto rows = Csv(csv.out);
  ASSERT_EQ(rows[0], (std::vector<std::string>{"start", "end", "phoneme"}));
  const nlohmann::json doc = nlohmann::json::parse(js.out);
  const auto& cues = doc["cues"];
  // The JSON has one cue for each CSV row after the header.
  ASSERT_EQ(cues.size(), rows.size() - 1);

  const std::set<std::string> labels = {"A", "I", "U", "E", "O", "rest"};
  std::set<std::string> vowelsSeen;
  for (size_t i = 1; i < rows.size(); ++i) {
    const double start = std::stod(rows[i][0]), end = std::stod(rows[i][1]);
    EXPECT_LT(start, end) << "cue " << i;
    if (i > 1) {
      // Compares the formatted text, not numbers, so each cue's printed start must exactly repeat
      // the previous printed end.
      EXPECT_EQ(rows[i][0], rows[i - 1][1]) << "cues must tile the recording";
      EXPECT_NE(rows[i][2], rows[i - 1][2]) << "runs of one label are merged";
    }
    EXPECT_TRUE(labels.count(rows[i][2])) << rows[i][2];
    if (rows[i][2] != "rest") vowelsSeen.insert(rows[i][2]);
    EXPECT_EQ(cues[i - 1]["phoneme"], rows[i][2]);
    // The CSV prints four decimals (see "0.0000"), so with a 1e-9 tolerance the JSON start must
    // carry the same rounded value.
    EXPECT_NEAR(cues[i - 1]["start"].get<double>(), start, 1e-9);
  }
  EXPECT_EQ(rows[1][0], "0.0000");
  // The last cue ends within 1e-3 of the duration reported in the JSON.
  EXPECT_NEAR(std::stod(rows.back()[1]), doc["duration"].get<double>(), 1e-3);
  // The recording opens and closes with silence and has speech between.
  EXPECT_EQ(rows[1][2], "rest");
  EXPECT_EQ(rows.back()[2], "rest");
  EXPECT_GE(vowelsSeen.size(), 3u);
  EXPECT_GE(rows.size(), 8u);
}

// For three option sets, --jobs 1 and --jobs 4 must give byte-identical standard output and
// nothing on standard error.
TEST_F(Cli, JobsDoNotChangeTheOutput) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--format", "json", "--fps", "250"}, {"--cues", "--fps", "97"}}) {
    std::vector<std::string> one = {"analyze", Data("sample.wav"), "--jobs", "1"}, four = one;
    // Index 3 is the value after --jobs, so only the thread count differs between the two runs.
    four[3] = "4";
    one.insert(one.end(), extra.begin(), extra.end());
    four.insert(four.end(), extra.begin(), extra.end());
    const Result a = Tool(one), b = Tool(four);
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(a.err.empty() && b.err.empty());
  }
}

TEST_F(Cli, FramesCarryTimeVolumeLabelAndWeights) {
  // With -o, the timeline goes to the file and standard output stays empty.
  const Result r = Tool({"analyze", Data("sample.wav"), "--fps", "50", "--no-lookahead", "-o", Path("t.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  const auto rows = Csv(Read(Path("t.csv")));
  ASSERT_EQ(rows[0], (std::vector<std::string>{"time", "volume", "phoneme", "A", "I", "U", "E", "O"}));
  const Audio audio = ReadAudioFile(Data("sample.wav"));
  // Frames at 0, 1/50, ... up to the last sample's time.
  EXPECT_EQ(rows.size() - 1, static_cast<size_t>((audio.samples.size() - 1) * 50 / audio.rate) + 1);
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 8u);
    EXPECT_NEAR(std::stod(rows[i][0]), (i - 1) / 50.0, 1e-4);
    double sum = 0;
    int best = 0;
    for (int p = 0; p < 5; ++p) {
      sum += std::stod(rows[i][3 + p]);
      // The strict > keeps the first of any tied weights, so a tie is labelled with the earlier
      // vowel.
      if (std::stod(rows[i][3 + p]) > std::stod(rows[i][3 + best])) best = p;
    }
    const bool voiced = std::stod(rows[i][1]) >= 0.01;
    // The weights must sum to 1 only on voiced frames. Frames below the 0.01 volume must be
    // labelled "rest" whatever their weights.
    if (voiced) {
      EXPECT_NEAR(sum, 1.0, 1e-3) << "frame " << i;
    }
    EXPECT_EQ(rows[i][2], voiced ? kVowels[best] : "rest") << "frame " << i;
  }
}

TEST_F(Cli, PicturesHaveTheirSizeAndTheBarsFollowTheVolume) {
  // --smoothing 1 is what lets the colour check below use each frame's own weights alone.
  const Result r = Tool({"analyze", Data("sample.wav"), "--heatmap", Path("h.png"), "--bars", Path("b.png"),
                        "--bar-height", "40", "--row-height", "3", "--smoothing", "1", "-o", Path("t.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = Csv(Read(Path("t.csv")));
  const uint32_t frames = static_cast<uint32_t>(rows.size() - 1);

  const Picture heat = ReadPng(Path("h.png"));
  ASSERT_EQ(heat.width, frames);
  // Each MFCC coefficient takes --row-height 3 rows, so the height is mfccCount*3.
  ASSERT_EQ(heat.height, static_cast<uint32_t>(Profile::Default().mfccCount) * 3u);
  std::set<uint32_t> colours;
  for (uint32_t x = 0; x < heat.width; ++x) {
    for (uint32_t y = 0; y < heat.height; ++y) {
      const uint8_t* p = heat.at(x, y);
      EXPECT_EQ(p[3], 255);
      // Each coefficient is one band of identical rows.
      if (y % 3 != 0) {
        EXPECT_EQ(std::memcmp(p, heat.at(x, y - 1), 4), 0) << x << "," << y;
      }
      // Packs RGB into 24 bits so that distinct colours can be counted.
      colours.insert(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
    }
  }
  EXPECT_GT(colours.size(), 50u) << "the ramp spans the values";

  const Picture bars = ReadPng(Path("b.png"));
  ASSERT_EQ(bars.width, frames);
  ASSERT_EQ(bars.height, 40u);
  const Profile profile = Profile::Default();
  std::vector<std::pair<double, int>> opaqueByVolume;
  for (uint32_t x = 0; x < frames; ++x) {
    int opaque = 0, first = -1, last = -1;
    for (uint32_t y = 0; y < bars.height; ++y) {
      const uint8_t a = bars.at(x, y)[3];
      // Bar pixels are either fully transparent or fully opaque, never blended.
      ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
      if (a == 255) {
        if (first < 0) first = static_cast<int>(y);
        last = static_cast<int>(y);
        ++opaque;
      }
      // Compares RGB only. Transparent pixels must also carry the column's colour.
      EXPECT_EQ(std::memcmp(bars.at(x, y), bars.at(x, 0), 3), 0) << "one colour per column";
    }
    // A single run of opaque rows centred on row height / 2.
    ASSERT_GT(opaque, 0) << "column " << x;
    EXPECT_EQ(last - first + 1, opaque) << "column " << x;
    // first+last must be within 1 of the height 40, which centres the run on row 20. Rows 15 to
    // 24, for example, give 39.
    EXPECT_LE(std::abs((first + last) - 40), 1) << "column " << x;
    opaqueByVolume.emplace_back(std::stod(rows[x + 1][1]), opaque);

    // With smoothing 1 a column's colour is its weights' blend of the colours.
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int p = 0; p < 5; ++p) {
        const ColorEntry& e = profile.colors[static_cast<size_t>(p)];
        // Builds the expected channel as the weight-sum of the profile colours. It is clamped to
        // 0..1 and scaled to 0..255 before comparing, with a tolerance of 1.5.
        v += std::stod(rows[x + 1][3 + static_cast<size_t>(p)]) * (c == 0 ? e.r : c == 1 ? e.g : e.b);
      }
      EXPECT_NEAR(bars.at(x, 0)[c], std::rint(std::clamp(v, 0.0, 1.0) * 255), 1.5) << "column " << x;
    }
  }
  // Sorting by volume, then bar height, lets one pass check that the bar height never drops as the
  // volume rises.
  std::sort(opaqueByVolume.begin(), opaqueByVolume.end());
  for (size_t i = 1; i < opaqueByVolume.size(); ++i)
    EXPECT_LE(opaqueByVolume[i - 1].second, opaqueByVolume[i].second) << "louder frames have taller bars";
  EXPECT_EQ(opaqueByVolume.back().second, 40) << "the loudest frame fills the picture";
  EXPECT_LE(opaqueByVolume.front().second, 2);
}

// A recording long enough that every output passes through its temporary
// files in many pieces: the timeline is the whole-recording analysis's,
// whether it goes to a file or to standard output, and the tiles of the
// pictures add up to the recording.
TEST_F(Cli, LongRecordingsStreamIntoEveryOutput) {
  const std::string sample = Read(Data("sample.wav"));
  std::string pcm;
  // Appends 12 copies of sample.wav's samples, skipping its 44-byte header.
  for (int i = 0; i < 12; ++i) pcm += sample.substr(44);  // about 30 s
  std::string wav = Wav16(static_cast<uint32_t>(pcm.size() / 2));
  // Wav16 sizes the header for the total sample count. Its zero samples are then overwritten with
  // the spliced audio.
  wav.replace(44, std::string::npos, pcm);
  const std::string long_wav = Write("long.wav", wav);

  Analyzer analyzer(Profile::Default(), 16000);
  // The in-process reference timeline at 16000 Hz with default options, against which the tool's
  // labels and frame counts are checked.
  const Timeline t = AnalyzeRecording(analyzer, ReadAudioFile(long_wav), {});
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--format", "json"}, {"--cues", "--format", "json"}, {"--visemes", "arkit"}}) {
    std::vector<std::string> args = {"analyze", long_wav, "--jobs", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result piped = Tool(args);
    ASSERT_EQ(piped.code, 0) << piped.err;
    // Reruns the same arguments with -o. The file must equal what was printed to standard output.
    args.insert(args.end(), {"-o", Path("t.out")});
    ASSERT_EQ(Tool(args).code, 0);
    EXPECT_EQ(Read(Path("t.out")), piped.out) << "file and standard output differ";
    // Three extra options is the cue JSON case, whose output is too small to require more than 1
    // << 16 = 65536 bytes.
    if (extra.size() != 3) {
      EXPECT_GT(piped.out.size(), size_t{1} << 16) << "too short to stream in pieces";
    }
    if (extra.empty()) {
      const auto rows = Csv(piped.out);
      ASSERT_EQ(rows.size(), t.frames.size() + 1);
      for (size_t i = 0; i < t.frames.size(); ++i) {
        const int32_t p = t.frames[i].mainPhoneme;
        // A negative mainPhoneme means a silent frame, printed as "rest".
        ASSERT_EQ(rows[i + 1][2], p < 0 ? "rest" : kVowels[p]) << "frame " << i;
      }
    } else if (extra[0] == "--format") {
      const nlohmann::json j = nlohmann::json::parse(piped.out);
      EXPECT_NEAR(j["duration"].get<double>(), static_cast<double>(pcm.size() / 2) / 16000, 1e-4);
      // Two extra options is plain JSON with frames. Otherwise the last cue must end exactly at
      // the duration.
      if (extra.size() == 2) EXPECT_EQ(j["frames"].size(), t.frames.size());
      else EXPECT_EQ(j["cues"].back()["end"].get<double>(), j["duration"].get<double>());
    }
  }

  // --picture-seconds 10 splits each picture into numbered tiles. The bars name has no extension,
  // so its tiles are named "bars-NNN".
  const Result tiled = Tool({"analyze", long_wav, "-o", Path("t.csv"), "--heatmap", Path("heat.png"), "--bars",
                             Path("bars"), "--picture-seconds", "10"});
  ASSERT_EQ(tiled.code, 0) << tiled.err;
  EXPECT_NE(tiled.err.find("heat-001.png"), std::string::npos) << tiled.err;
  uint32_t width = 0;
  for (const char* name : {"heat-001.png", "heat-002.png", "heat-003.png", "heat-004.png"}) {
    const Picture tile = ReadPng(Path(name));
    // Each tile is 600 columns wide, except that the last takes only the frames that remain.
    // Together the four tiles cover every frame and no fifth tile exists.
    EXPECT_EQ(tile.width, std::min<uint32_t>(600, static_cast<uint32_t>(t.frames.size()) - width)) << name;
    width += tile.width;
  }
  EXPECT_EQ(width, t.frames.size());
  // A bars tile is 64 rows of bars plus 14 rows of time axis.
  EXPECT_EQ(ReadPng(Path("bars-004")).height, 64u + 14u) << "the bars and the time axis below them";
  EXPECT_EQ(Listing(dir_).count("heat-005.png"), 0u);

  // Tiling without any picture, or with a picture sent to standard output, is a usage error with
  // exit code 2.
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--picture-seconds", "5"}, "add --heatmap or --bars"},
           {{"--heatmap", "-", "-o", Path("x.csv"), "--picture-seconds", "5"}, "give --heatmap a file name"},
       }) {
    std::vector<std::string> all = {"analyze", long_wav};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = Tool(all);
    EXPECT_EQ(r.code, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST_F(Cli, StreamWritesOneLinePerHop) {
  const Audio a = ReadAudioFile(Data("vowel_O.wav"));
  std::string mono, stereo;
  for (float x : a.samples) {
    // Converts each float sample to 16-bit little-endian. The stereo input repeats every sample in
    // both channels.
    const int16_t s = static_cast<int16_t>(std::lrint(x * 32767.0f));
    const char b[2] = {static_cast<char>(s & 0xff), static_cast<char>((s >> 8) & 0xff)};
    mono.append(b, 2);
    stereo.append(b, 2).append(b, 2);
  }
  mono.push_back('\x01');  // half a sample at the end is ignored
  const Result r = Tool({"stream", "--rate", "16000", "--format", "s16le", "--fps", "100"}, mono);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("latency 32.0 to 42.0 ms"), std::string::npos) << r.err;
  const auto rows = Csv(r.out);
  // One line per hop of 16000/100 = 160 samples, plus the header. For example, 16000 samples give
  // 100 lines plus the header.
  ASSERT_EQ(rows.size(), 1 + a.samples.size() / 160);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_NEAR(std::stod(rows[i][0]), i * 0.01, 1e-4);
  // Once the ring holds the vowel, the lines name it.
  EXPECT_GE(OwnShare(r.out, "O"), 0.8);

  const Result two = Tool({"stream", "--rate", "16000", "--channels", "2", "--fps", "100"}, stereo);
  ASSERT_EQ(two.code, 0) << two.err;
  // Two identical channels must give exactly the lines of the mono run.
  EXPECT_EQ(two.out, r.out);
}

TEST_F(Cli, ErrorsSayWhatIsWrongAndLeaveNoOutput) {
  Write("text.wav", "this is not audio, only text\n");
  Write("empty.wav", "");
  Write("nosamples.wav", Wav16(0));
  Write("silent.wav", Wav16(4000));
  Write("notjson.json", "{ \"means\": [1, 2");
  std::string wrongCount = Profile::Default().ToJson();
  const std::string count = "\"mfccCount\": " + std::to_string(Profile::Default().mfccCount);
  // Rewrites the count field in the default profile's JSON to 11 and leaves its value arrays at
  // the default length. find depends on the exact spacing that ToJson writes.
  wrongCount.replace(wrongCount.find(count), count.size(), "\"mfccCount\": 11");
  Write("short.json", wrongCount);
  const std::string out = Path("out.csv"), png = Path("out.png");
  const std::string sample = Data("sample.wav");
  // A snapshot of the inputs. After every case the directory must hold exactly these files, with
  // no output or temporary file added.
  const std::set<std::string> inputs = Listing(dir_);

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {{"analyze", Path("missing.wav"), "-o", out}, 1, "cannot open '" + Path("missing.wav") + "'"},
      {{"analyze", Path("text.wav"), "-o", out}, 1, "not an audio file"},
      {{"analyze", Path("empty.wav"), "-o", out}, 1, "empty"},
      {{"analyze", Path("nosamples.wav"), "-o", out}, 1, "the recording is empty"},
      {{"analyze", sample, "--profile", Path("notjson.json"), "-o", out}, 1, "not valid JSON"},
      {{"analyze", sample, "--profile", Path("short.json"), "-o", out}, 1,
       "profile has " + std::to_string(Profile::Default().mfccCount) + " values, expected mfccCount = 11"},
      {{"analyze", sample, "--profile", Path("nothere.json"), "-o", out}, 1, "cannot open"},
      {{"analyze", sample, "-o", Path("no/dir/out.csv")}, 1, "cannot write"},
      // The timeline is fine but a picture cannot be written: neither appears.
      {{"analyze", sample, "-o", out, "--bars", png, "--heatmap", Path("no/dir/h.png")}, 1, "cannot write"},
      {{"analyze", sample, "--fps", "0", "-o", out}, 2, "--fps"},
      {{"analyze", sample, "--format", "xml", "-o", out}, 2, "--format"},
      {{"analyze", sample, "--jobs", "0", "-o", out}, 2, "--jobs"},
      {{"analyze", sample, "--silence-label", "A", "-o", out}, 2, "silence label 'A'"},
      {{"analyze", sample, "--frobnicate", "-o", out}, 2, "--frobnicate"},
      {{"analyze"}, 2, "file is required (see orovox analyze --help)"},
      {{"dance"}, 2, "dance"},
      {{"calibrate", "A", "-o", out}, 2, "'A' is not PHONEME=FILE"},
      {{"calibrate", "A=" + Path("silent.wav"), "-o", out}, 1, "'A' has no voiced frame"},
      {{"calibrate", "A=" + Path("text.wav"), "-o", out}, 1, "not an audio file"},
      {{"calibrate", "A=" + Data("vowel_A.wav"), "--mfcc", "30", "--mel-channels", "20", "-o", out}, 2,
       "--mel-channels must be more than --mfcc"},
      {{"calibrate", "A=" + Data("vowel_A.wav"), "--prototypes", "0", "-o", out}, 2, "--prototypes"},
      {{"calibrate", "A=" + Data("vowel_A.wav"), "--prototypes", "65", "-o", out}, 2, "--prototypes"},
      {{"calibrate", "A=" + Data("vowel_A.wav"), "--prototypes", "two", "-o", out}, 2, "--prototypes"},
      {{"calibrate", "-o", out}, 2, "give PHONEME=FILE recordings or --labelled LIST"},
      {{"stream", "--format", "s16le"}, 2, "--rate is required"},
      {{"stream", "--rate", "8000"}, 2, "--rate 8000 Hz is below the profile's analysis rate of 16 kHz"},
      {{"stream", "--rate", "16000", "--format", "u8"}, 2, "--format"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    const Result r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
    // rfind from position 0 succeeds only when the message starts with "orovox: ".
    EXPECT_EQ(r.err.rfind("orovox: ", 0), 0u) << shown << ": " << r.err;
    // Exactly one newline means every error is reported on a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << shown << ": " << r.out;
    EXPECT_EQ(Listing(dir_), inputs) << shown << ": an output or temporary file was left";
  }
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  const std::pair<std::vector<std::string>, const char*> asked[] = {
      {{"--help"}, "Usage: orovox [OPTIONS] SUBCOMMAND"},
      {{"analyze", "--help"}, "Usage: orovox analyze [OPTIONS] file"},
      {{"calibrate", "-h"}, "Usage: orovox calibrate [OPTIONS] [recordings...]"},
      {{"stream", "--help"}, "Usage: orovox stream [OPTIONS]"},
      {{"--version"}, "orovox 0.1.0\n"},
  };
  for (const auto& [args, says] : asked) {
    const Result r = Tool(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty());
  }
  EXPECT_NE(Tool({"analyze", "--help"}).out.find("--heatmap"), std::string::npos);
  EXPECT_NE(Tool({"--help"}).out.find("--version"), std::string::npos);

  // Alone, the tool lists its commands on standard error: nothing was done.
  const Result alone = Tool({});
  EXPECT_EQ(alone.code, 2);
  EXPECT_TRUE(alone.out.empty());
  for (const char* command : {"analyze", "calibrate", "stream"}) EXPECT_NE(alone.err.find(command), std::string::npos);
}

}  // namespace
}  // namespace Orovox
