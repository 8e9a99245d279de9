// The tool's mouth shapes: --visemes on analyze, the tsv and moho cue
// formats, --min-cue, and stream sending VMC and OSC to a socket of the
// test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lo/lo.h>

#include "orovox/orovox.h"
#include "tool_run.h"
#include "tools/writers.h"

namespace Orovox {
namespace {

std::string Data(const std::string& name) { return std::string(OROVOX_DATA_DIR) + "/" + name; }

using Test::Result;
using Test::Tool;

std::vector<std::vector<std::string>> Rows(const std::string& text, char separator) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream cs(line);
    for (std::string cell; std::getline(cs, cell, separator);) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(ShapesTool, CueFormatsForAKnownTimeline) {
  const std::vector<Tool::Cue> cues = {{0.0, 0.25, "X"}, {0.25, 0.5, "D"}, {0.5, 0.75, "B"}};
  EXPECT_EQ(Tool::CuesTsv(cues, "X"), "0.000\tX\n0.250\tD\n0.500\tB\n0.750\tX\n");
  EXPECT_EQ(Tool::CuesMoho(cues, 24.0, "X"), "MohoSwitch1\n1 X\n7 D\n13 B\n19 X\n");
  // Ending at rest already: no closing line.
  const std::vector<Tool::Cue> closed = {{0.0, 0.5, "A"}, {0.5, 1.0, "rest"}};
  EXPECT_EQ(Tool::CuesTsv(closed, "rest"), "0.000\tA\n0.500\trest\n");
  EXPECT_EQ(Tool::CuesMoho(closed, 30.0, "rest"), "MohoSwitch1\n1 A\n16 rest\n");
  // Two cues within one frame at the Moho rate: the later one shows.
  EXPECT_EQ(Tool::CuesMoho({{0.0, 0.01, "A"}, {0.01, 1.0, "E"}}, 24.0, "E"), "MohoSwitch1\n1 E\n");
}

TEST(ShapesTool, AnalyzeWithVisemesNamesTheTargetSet) {
  const Result r = Tool({"analyze", Data("sample.wav"), "--visemes", "letters"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = Rows(r.out, ',');
  ASSERT_GT(rows.size(), 100u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "volume", "openness", "shape", "A", "B", "C", "D", "E", "F",
                                               "G", "H", "X"}));
  const std::set<std::string> letters = {"A", "B", "C", "D", "E", "F", "G", "H", "X"};
  std::set<std::string> seen;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 13u) << i;
    EXPECT_TRUE(letters.count(rows[i][3])) << rows[i][3];
    seen.insert(rows[i][3]);
    const double openness = std::stod(rows[i][2]);
    EXPECT_GE(openness, 0.0);
    EXPECT_LE(openness, 1.0);
    // Rest frames show the closed mouth; a voiced frame's letter is a vowel's.
    EXPECT_EQ(rows[i][3] == "X", std::stod(rows[i][1]) < 0.01) << i;
    for (size_t c = 4; c < 13; ++c) {
      const double v = std::stod(rows[i][c]);
      EXPECT_TRUE(v >= 0.0 && v <= 1.0) << i << " " << rows[0][c] << " " << v;
    }
  }
  EXPECT_GE(seen.size(), 3u);
  // The recording starts quiet, and the smoothed values start at rest.
  EXPECT_EQ(rows[1][12], "1.0000");
  // JSON says the same with its own names.
  const Result json = Tool({"analyze", Data("sample.wav"), "--visemes", "vrm1", "--format", "json", "--cues"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"shapes\": [\"aa\", \"ih\", \"ou\", \"ee\", \"oh\"]"), std::string::npos);
  EXPECT_NE(json.out.find("\"shape\": \"rest\""), std::string::npos);
}

TEST(ShapesTool, MinCueMergesShortCuesAndDefaultsToTwoFrames) {
  auto cues = [](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"analyze", Data("sample.wav"), "--cues", "--no-lookahead", "--fps", "100"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = Tool(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::vector<std::string>> rows = Rows(r.out, ',');
    rows.erase(rows.begin());
    return rows;
  };
  auto shortest = [](const std::vector<std::vector<std::string>>& rows) {
    double s = 1e9;
    for (size_t i = 0; i + 1 < rows.size(); ++i) s = std::min(s, std::stod(rows[i][1]) - std::stod(rows[i][0]));
    return s;
  };
  // Without --visemes plain cues stay as they were: one-frame cues and all.
  const auto plain = cues({});
  EXPECT_LT(shortest(plain), 0.015);
  const auto merged = cues({"--min-cue", "0.08"});
  EXPECT_LT(merged.size(), plain.size());
  EXPECT_GE(shortest(merged), 0.08 - 1e-9);
  EXPECT_EQ(merged.front()[0], plain.front()[0]);
  EXPECT_EQ(merged.back()[1], plain.back()[1]);
  // With a mapping, two frames by default.
  EXPECT_GE(shortest(cues({"--visemes", "vrm"})), 0.02 - 1e-9);
}

TEST(ShapesTool, MohoAndTsvFromARecording) {
  const Result tsv = Tool({"analyze", Data("sample.wav"), "--format", "tsv", "--visemes", "letters"});
  ASSERT_EQ(tsv.code, 0) << tsv.err;
  const auto rows = Rows(tsv.out, '\t');
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"0.000", "X"}));
  EXPECT_EQ(rows.back()[1], "X");
  const Result moho = Tool({"analyze", Data("sample.wav"), "--format", "moho", "--fps", "24"});
  ASSERT_EQ(moho.code, 0) << moho.err;
  EXPECT_EQ(moho.out.rfind("MohoSwitch1\n1 rest\n", 0), 0u) << moho.out;
}

TEST(ShapesTool, MistakesAreNamedWithTheFix) {
  const std::string bad = testing::TempDir() + "shapes_bad.json";
  std::ofstream(bad) << "{\"targets\": [{\"name\": \"jaw\", \"weights\": {\"A\": \"wide\"}}]}";
  const std::string wav = Data("sample.wav");
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"analyze", wav, "--attack", "20"}, 2, "--attack shapes the mouth; it needs --visemes"},
      {{"stream", "--rate", "16000", "--gain", "6"}, 2, "--gain shapes the mouth; it needs --visemes"},
      {{"analyze", wav, "--visemes", "vrm", "--floor", "0.02", "--silence", "0.02"}, 2, "give one"},
      {{"analyze", wav, "--visemes", "vrm2"}, 2, "neither a built-in mapping"},
      {{"analyze", wav, "--visemes", bad}, 1, "targets[0].weights.A must be a number"},
      {{"analyze", wav, "--min-cue", "0.1"}, 2, "--min-cue merges cues"},
      {{"analyze", wav, "--visemes", "vrm", "--release", "-5"}, 2, "--release"},
      {{"stream", "--rate", "16000", "--quiet"}, 2, "--quiet"},
      {{"stream", "--rate", "16000", "--vmc", "127.0.0.1:0"}, 2, "port from 1 to 65535"},
      {{"stream", "--rate", "16000", "--osc", "127.0.0.1"}, 2, "HOST:PORT"},
  };
  for (const auto& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  std::remove(bad.c_str());
}

// A UDP socket on 127.0.0.1 at a port the system picks, read without waiting.
class Receiver {
 public:
  Receiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int buffer = 1 << 20;  // every message of a short stream waits here
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Receiver() { ::close(fd_); }
  std::string Where() const { return "127.0.0.1:" + std::to_string(port_); }

  struct Message {
    std::string path, types;
    std::vector<float> floats;
    std::string text;
  };
  // Everything that has arrived, decoded with liblo; at most `limit`.
  std::vector<Message> Drain(size_t limit = 10000) {
    std::vector<Message> got;
    char data[65536];
    pollfd p{fd_, POLLIN, 0};
    while (got.size() < limit && ::poll(&p, 1, 200) > 0) {
      const ssize_t n = ::recv(fd_, data, sizeof data, 0);
      if (n <= 0) break;
      int status = 0;
      lo_message m = lo_message_deserialise(data, static_cast<size_t>(n), &status);
      if (m == nullptr) {
        ADD_FAILURE() << "not an OSC message (liblo error " << status << ")";
        continue;
      }
      Message out{data, lo_message_get_types(m), {}, ""};
      lo_arg** argv = lo_message_get_argv(m);
      // OSC aligns arguments to 4 bytes, lo_arg (a union with doubles) to
      // 8, so they are read as bytes rather than through the union.
      for (int i = 0; i < lo_message_get_argc(m); ++i) {
        const char* arg = reinterpret_cast<const char*>(argv[i]);
        float f;
        std::memcpy(&f, arg, sizeof f);
        if (out.types[static_cast<size_t>(i)] == 'f') out.floats.push_back(f);
        if (out.types[static_cast<size_t>(i)] == 's') out.text = arg;
      }
      lo_message_free(m);
      got.push_back(out);
    }
    return got;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A quarter of a second of the sample's speech as raw f32le.
std::string Speech() {
  const Audio audio = ReadAudioFile(Data("sample.wav"));
  const size_t from = static_cast<size_t>(audio.rate) / 4, count = static_cast<size_t>(audio.rate) / 4;
  std::string bytes(count * 4, '\0');
  std::memcpy(bytes.data(), audio.samples.data() + from, bytes.size());
  return bytes;
}

TEST(ShapesTool, StreamSendsVmcAndOscToTheirReceivers) {
  const Audio audio = ReadAudioFile(Data("sample.wav"));
  Receiver vmc, osc;
  const Result r = Tool({"stream", "--rate", std::to_string(audio.rate), "--format", "f32le", "--vmc", vmc.Where(),
                         "--osc", osc.Where()},
                        Speech());
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Rows(r.out, ',');
  ASSERT_EQ(lines[0], (std::vector<std::string>{"time", "volume", "openness", "shape", "A", "I", "U", "E", "O"}));
  const size_t hops = lines.size() - 1;
  EXPECT_EQ(hops, 15u);  // 0.25 s at 60 a second

  // VMC: per hop the five vrm shapes, each once, then one Apply.
  const std::vector<Receiver::Message> got = vmc.Drain();
  ASSERT_EQ(got.size(), hops * 6);
  const std::vector<std::string> names = {"A", "I", "U", "E", "O"};
  float loudest = 0.0f;
  for (size_t h = 0; h < hops; ++h) {
    for (size_t t = 0; t < 5; ++t) {
      const Receiver::Message& m = got[h * 6 + t];
      EXPECT_EQ(m.path, "/VMC/Ext/Blend/Val");
      EXPECT_EQ(m.types, "sf");
      EXPECT_EQ(m.text, names[t]);
      ASSERT_EQ(m.floats.size(), 1u);
      EXPECT_TRUE(m.floats[0] >= 0.0f && m.floats[0] <= 1.0f) << m.floats[0];
      // The line printed for the hop holds the same value.
      EXPECT_NEAR(m.floats[0], std::stof(lines[h + 1][4 + t]), 5e-5f);
      loudest = std::max(loudest, m.floats[0]);
    }
    EXPECT_EQ(got[h * 6 + 5].path, "/VMC/Ext/Blend/Apply");
    EXPECT_EQ(got[h * 6 + 5].types, "");
  }
  EXPECT_GT(loudest, 0.3f);  // speech opens the mouth

  // OSC: one /orovox/frame per hop, time, volume, then the values.
  const std::vector<Receiver::Message> frames = osc.Drain();
  ASSERT_EQ(frames.size(), hops);
  for (size_t h = 0; h < hops; ++h) {
    EXPECT_EQ(frames[h].path, "/orovox/frame");
    EXPECT_EQ(frames[h].types, "fffffff");
    ASSERT_EQ(frames[h].floats.size(), 7u);
    EXPECT_NEAR(frames[h].floats[0], (h + 1) / 60.0, 1e-6);
    EXPECT_NEAR(frames[h].floats[1], std::stof(lines[h + 1][1]), 1e-5f * (1 + frames[h].floats[1]));
    for (size_t t = 0; t < 5; ++t) EXPECT_FLOAT_EQ(frames[h].floats[2 + t], got[h * 6 + t].floats[0]);
  }
}

TEST(ShapesTool, StreamOscAloneSendsTheWeightsAndQuietPrintsNothing) {
  const Audio audio = ReadAudioFile(Data("sample.wav"));
  Receiver osc;
  const Result r = Tool({"stream", "--rate", std::to_string(audio.rate), "--format", "f32le", "--osc", osc.Where(),
                         "--quiet"},
                        Speech());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<Receiver::Message> frames = osc.Drain();
  ASSERT_EQ(frames.size(), 15u);
  for (const Receiver::Message& m : frames) {
    ASSERT_EQ(m.floats.size(), 7u);
    float sum = 0.0f;
    for (size_t p = 2; p < 7; ++p) sum += m.floats[p];
    EXPECT_NEAR(sum, 1.0f, 1e-3f);  // the profile's own weights, as the lines would show
  }
}

}  // namespace
}  // namespace Orovox
