// The accuracy benchmark: how often the analysis names the labelled vowel,
// on the development voices of the corpus (bench/accuracy/make_corpus.py),
// frame by frame as `orovox analyze` makes them, for several profiles and
// modes side by side. Never a test: a measurement.
//
//   orovox_accuracy [--corpus build/corpus] [--fps 60] [--jobs N]
//                   [--profile NAME=FILE ...] [--only WORD ...]
//
// --only keeps the recordings whose file name holds every WORD given.
//
// Without --profile it compares the built-in profile (with look-ahead, and
// live as `stream` and Analyzer::analyze() work) with the previous built-in
// profile and with always answering A.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orovox/orovox.h"

namespace {

using namespace Orovox;

const char* const kVowels[] = {"A", "I", "U", "E", "O"};
constexpr int kRest = 5;      // a frame called rest
constexpr int kPause = 5;     // a pause frame's truth
constexpr int kSkip = -1;     // not scored: consonants, vowel edges, pause edges

struct Entry {
  std::string split, file, voice, language, transformation;
  int rate = 0;
};

// The truth of a frame centred at t: a vowel when t lies in the middle half
// of its segment (the nucleus, away from the neighbours' transitions), a
// pause when t is at least 40 ms into a run of pause, else not scored.
int Truth(const std::vector<Segment>& segs, double t) {
  for (size_t i = 0; i < segs.size(); ++i) {
    const Segment& g = segs[i];
    if (t < g.start || t >= g.end) continue;
    for (int v = 0; v < 5; ++v) {
      if (g.label != kVowels[v]) continue;
      const double quarter = 0.25 * (g.end - g.start);
      return t >= g.start + quarter && t < g.end - quarter ? v : kSkip;
    }
    if (g.label != "_") return kSkip;
    double a = g.start, b = g.end;
    for (size_t j = i; j-- > 0 && segs[j].label == "_";) a = segs[j].start;
    for (size_t j = i + 1; j < segs.size() && segs[j].label == "_"; ++j) b = segs[j].end;
    return t - a >= 0.04 && b - t >= 0.04 ? kPause : kSkip;
  }
  return kSkip;
}

// Counts of (truth, answer): truth 0-4 vowels and 5 pause; answer 0-4 and 5 rest.
struct Counts {
  long n[6][6] = {};
  void Add(const Counts& o) {
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) n[i][j] += o.n[i][j];
  }
  long Vowels() const {
    long s = 0;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 6; ++j) s += n[i][j];
    return s;
  }
  double Accuracy() const {
    long right = 0;
    for (int i = 0; i < 5; ++i) right += n[i][i];
    return Vowels() ? 100.0 * static_cast<double>(right) / static_cast<double>(Vowels()) : NAN;
  }
  double VowelsAsRest() const {
    long s = 0;
    for (int i = 0; i < 5; ++i) s += n[i][kRest];
    return Vowels() ? 100.0 * static_cast<double>(s) / static_cast<double>(Vowels()) : NAN;
  }
  double PausesAsRest() const {
    long s = 0;
    for (int j = 0; j < 6; ++j) s += n[kPause][j];
    return s ? 100.0 * static_cast<double>(n[kPause][kRest]) / static_cast<double>(s) : NAN;
  }
};

struct Contender {
  std::string name;
  Profile profile;
  bool lookahead = true;
  bool constant = false;  // always answers A when loud
};

Counts Score(const Contender& c, const Entry& e, const std::string& corpus, double fps) {
  const Audio audio = ReadAudioFile(corpus + "/" + e.file);
  const std::vector<Segment> segs = ReadSegments(corpus + "/" + e.file.substr(0, e.file.size() - 4) + ".labels");
  Analyzer analyzer(c.profile, audio.rate);
  RecordingOptions o;
  o.fps = fps;
  o.lookahead = c.lookahead;
  const Timeline t = AnalyzeRecording(analyzer, audio, o);
  Counts counts;
  for (size_t i = 0; i < t.frames.size(); ++i) {
    const int truth = Truth(segs, t.times[i]);
    if (truth == kSkip) continue;
    int answer = t.frames[i].mainPhoneme < 0 ? kRest : t.frames[i].mainPhoneme;
    if (c.constant && answer != kRest) answer = 0;
    if (answer != kRest) {
      // Map the profile's name onto the five.
      const std::string& name = c.profile.names[static_cast<size_t>(answer)];
      answer = kRest;
      for (int v = 0; v < 5; ++v)
        if (name == kVowels[v]) answer = v;
    }
    ++counts.n[truth][answer];
  }
  return counts;
}

std::string Pct(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", x);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = "build/corpus";
  double fps = 60.0;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Contender> contenders;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "orovox_accuracy: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--corpus") corpus = value();
    else if (a == "--fps") fps = std::stod(value());
    else if (a == "--jobs") jobs = std::stoi(value());
    else if (a == "--only") only.push_back(value());
    else if (a == "--profile") {
      const std::string v = value();
      const size_t eq = v.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "orovox_accuracy: --profile takes NAME=FILE\n");
        return 2;
      }
      contenders.push_back({v.substr(0, eq), Profile::Load(v.substr(eq + 1)), true, false});
    } else {
      std::fprintf(stderr, "usage: orovox_accuracy [--corpus DIR] [--fps F] [--jobs N] [--profile NAME=FILE ...] "
                           "[--only WORD ...]\n");
      return 2;
    }
  }
  if (contenders.empty()) {
    const Profile built = Profile::Default();
    contenders.push_back({"built-in", built, true, false});
    contenders.push_back({"built-in, live", built, false, false});
    contenders.push_back({"previous built-in", Profile::Load(OROVOX_SOURCE_DIR "/bench/accuracy/previous_profile.json"),
                          false, false});
    contenders.push_back({"always A", built, false, true});
  }

  std::ifstream manifest(corpus + "/manifest.tsv");
  if (!manifest) {
    std::fprintf(stderr, "orovox_accuracy: %s/manifest.tsv is missing; make it with bench/accuracy/make_corpus.py\n",
                 corpus.c_str());
    return 1;
  }
  std::vector<Entry> entries;
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::istringstream f(line);
    Entry e;
    std::string sum;
    f >> e.split >> e.file >> e.voice >> e.language >> e.transformation >> e.rate >> sum;
    bool kept = e.split == "dev" || e.split == "sustained";
    for (const std::string& w : only) kept = kept && e.file.find(w) != std::string::npos;
    if (kept) entries.push_back(e);
  }

  // One result per (contender, entry), filled by the workers.
  std::vector<Counts> results(contenders.size() * entries.size());
  std::atomic<size_t> next{0};
  std::mutex failMutex;
  std::string failure;
  std::vector<std::thread> workers;
  for (int w = 0; w < jobs; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < results.size();) {
        try {
          results[i] = Score(contenders[i / entries.size()], entries[i % entries.size()], corpus, fps);
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(failMutex);
          failure = e.what();
        }
      }
    });
  for (std::thread& t : workers) t.join();
  if (!failure.empty()) {
    std::fprintf(stderr, "orovox_accuracy: %s\n", failure.c_str());
    return 1;
  }

  auto total = [&](size_t c, auto&& keep) {
    Counts sum;
    for (size_t e = 0; e < entries.size(); ++e)
      if (keep(entries[e])) sum.Add(results[c * entries.size() + e]);
    return sum;
  };
  auto running = [](const Entry& e) { return e.split == "dev"; };
  auto held = [](const Entry& e) { return e.split == "sustained"; };

  std::printf("Development voices only (%zu recordings, %.0f frames per second).\n\n", entries.size(), fps);
  std::printf("| Contender | running speech | held vowels | pauses called rest | vowels called rest |\n");
  std::printf("|---|---|---|---|---|\n");
  for (size_t c = 0; c < contenders.size(); ++c) {
    const Counts r = total(c, running), h = total(c, held);
    std::printf("| %s | %s %% | %s %% | %s %% | %s %% |\n", contenders[c].name.c_str(), Pct(r.Accuracy()).c_str(),
                Pct(h.Accuracy()).c_str(), Pct(r.PausesAsRest()).c_str(), Pct(r.VowelsAsRest()).c_str());
  }
  std::printf("\n(%ld vowel frames of running speech, %ld of held vowels)\n", total(0, running).Vowels(),
              total(0, held).Vowels());

  // Breakdowns, one row per group of the recordings `which` keeps and one
  // column per contender.
  auto breakdown = [&](const char* title, auto&& which, auto&& key) {
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t e = 0; e < entries.size(); ++e)
      if (which(entries[e])) groups[key(entries[e])].push_back(e);
    std::printf("\n| %s |", title);
    for (const Contender& c : contenders) std::printf(" %s |", c.name.c_str());
    std::printf("\n|---|");
    for (size_t c = 0; c < contenders.size(); ++c) std::printf("---|");
    std::printf("\n");
    for (const auto& [name, members] : groups) {
      std::printf("| %s |", name.c_str());
      for (size_t c = 0; c < contenders.size(); ++c) {
        Counts sum;
        for (size_t e : members) sum.Add(results[c * entries.size() + e]);
        std::printf(" %s |", Pct(sum.Accuracy()).c_str());
      }
      std::printf("\n");
    }
  };
  breakdown("Voice", running, [](const Entry& e) { return e.voice; });
  breakdown("Language", running, [](const Entry& e) { return e.language; });
  breakdown("Rate", running, [](const Entry& e) { return std::to_string(e.rate) + " Hz"; });
  breakdown("Transformation", running, [](const Entry& e) { return e.transformation; });
  breakdown("Held vowels, voice", held, [](const Entry& e) { return e.voice; });

  // Confusion of the first contender on running speech: rows are the truth.
  const Counts r = total(0, running);
  std::printf("\nConfusion, %s, running speech (%% of each row):\n\n| truth | A | I | U | E | O | rest |\n"
              "|---|---|---|---|---|---|---|\n", contenders[0].name.c_str());
  for (int i = 0; i < 6; ++i) {
    long row = 0;
    for (int j = 0; j < 6; ++j) row += r.n[i][j];
    std::printf("| %s |", i < 5 ? kVowels[i] : "pause");
    for (int j = 0; j < 6; ++j)
      std::printf(" %s |", Pct(row ? 100.0 * static_cast<double>(r.n[i][j]) / static_cast<double>(row) : NAN).c_str());
    std::printf("\n");
  }
  return 0;
}
