// Calibration: phoneme profiles from labelled recordings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "api/internal.h"
#include "orovox/orovox.h"

namespace Orovox {
namespace {

constexpr int32_t kMaxPrototypes = 64;

// Turns a profile validation error into a calibration error. A leading "profile: " (9 characters)
// is dropped first, so "profile: bad rate" becomes "calibration: bad rate".
std::string Calibration(const Error& e) {
  std::string what = e.what();
  if (what.rfind("profile: ", 0) == 0) what = what.substr(9);
  return "calibration: " + what;
}

// A one-phoneme profile with neutral statistics: only the coefficients of
// the analysis are wanted, not its scores.
Profile Probe(const CalibratorOptions& o) {
  // A negative mfccCount is clamped to zero rather than cast, which would ask for an enormous
  // size_t length; the count itself is still copied into the profile below.
  const size_t m = o.mfccCount > 0 ? static_cast<size_t>(o.mfccCount) : 0;
  Profile p;
  p.names = {"probe"};
  p.colors = {DefaultPhonemeColor(0)};
  p.means.assign(m, 0.0f);
  p.deviations.assign(m, 1.0f);
  p.profiles.assign(m, 0.0f);
  p.analysisRate = o.analysisRate;
  p.melChannels = o.melChannels;
  p.mfccCount = o.mfccCount;
  p.method = o.method;
  p.frameLength = o.frameLength;
  return p;
}

// Frames in "_" or "-" segments are still measured, but they never become a phoneme and keep the
// label -1.
bool Learnable(const std::string& label) { return label != "_" && label != "-"; }

void CheckName(const std::string& name, const std::string& what) {
  // PhonemeNameProblem's result is empty for an acceptable name; any other text is the reason
  // appended to the message.
  if (const std::string why = PhonemeNameProblem(name); !why.empty())
    throw Error("calibration: " + what + " '" + name + "' " + why);
}

// splitmix64: a seeded sequence that is the same on every machine and
// standard library, unlike std::uniform_*_distribution.
struct Sequence {
  // KMeans seeds this once per phoneme, so each phoneme's clustering is reproducible on its own.
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, so every result is an exact double in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

// Squared Euclidean distance. No square root is taken, since callers only compare distances or use
// them as k-means++ weights.
double Distance2(const double* a, const double* b, size_t m) {
  double d = 0.0;
  for (size_t i = 0; i < m; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

// k-means on standardised frames (the space the job compares in), seeded
// by k-means++ from a fixed sequence. Returns up to k centres; fewer when
// the frames have fewer distinct points.
std::vector<double> KMeans(const std::vector<double>& x, size_t m, size_t k, uint64_t seed) {
  // x holds n frames of m values each, row by row.
  const size_t n = x.size() / m;
  Sequence rng{seed};
  // Takes m values only to size the vector; they are overwritten at once by a frame chosen at
  // random.
  std::vector<double> centres(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m));
  {
    const size_t first = static_cast<size_t>(rng.Next() % n);
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(first * m), x.begin() + static_cast<std::ptrdiff_t>(first * m + m),
              centres.begin());
  }
  // nearest[i] is the squared distance from frame i to its closest centre so far. k-means++ draws
  // the next centre with probability proportional to it.
  std::vector<double> nearest(n);
  for (size_t i = 0; i < n; ++i) nearest[i] = Distance2(&x[i * m], centres.data(), m);
  while (centres.size() / m < k) {
    double total = 0.0;
    for (double d : nearest) total += d;
    // The negated test also stops on a NaN total.
    if (!(total > 0.0)) break;  // every frame sits on a centre already
    // Roulette draw: subtract each frame's weight from a uniform target until it goes negative.
    // With weights 1, 3, 0 and target 2.5, the target becomes 1.5 and then -1.5, so frame 1 is
    // picked. The pick+1<n bound makes the last frame the fallback if rounding leaves the target
    // positive.
    double target = rng.Uniform() * total;
    size_t pick = 0;
    while (pick + 1 < n && (target -= nearest[pick]) >= 0.0) ++pick;
    centres.insert(centres.end(), x.begin() + static_cast<std::ptrdiff_t>(pick * m),
                   x.begin() + static_cast<std::ptrdiff_t>(pick * m + m));
    const double* c = &centres[centres.size() - m];
    // Only the newest centre can lower a frame's distance, so checking it alone keeps nearest
    // current.
    for (size_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], Distance2(&x[i * m], c, m));
  }
  // kk can be less than k when many frames coincide.
  const size_t kk = centres.size() / m;
  std::vector<size_t> owner(n, 0);
  // Lloyd iterations, at most 100. Each frame goes to its nearest centre, with ties going to the
  // lower index, and then each centre moves to the mean of its members.
  for (int iteration = 0; iteration < 100; ++iteration) {
    bool moved = false;
    for (size_t i = 0; i < n; ++i) {
      size_t best = 0;
      double bestD = Distance2(&x[i * m], centres.data(), m);
      for (size_t c = 1; c < kk; ++c) {
        const double d = Distance2(&x[i * m], &centres[c * m], m);
        if (d < bestD) best = c, bestD = d;
      }
      moved = moved || owner[i] != best;
      owner[i] = best;
    }
    // On iteration 0, owner starts as all zeros, so "nothing moved" can be spurious there. The
    // centres are therefore always recomputed at least once.
    if (!moved && iteration > 0) break;
    std::vector<double> sum(kk * m, 0.0);
    std::vector<size_t> count(kk, 0);
    for (size_t i = 0; i < n; ++i) {
      ++count[owner[i]];
      for (size_t j = 0; j < m; ++j) sum[owner[i] * m + j] += x[i * m + j];
    }
    // A centre with no members keeps its old position instead of dividing by zero.
    for (size_t c = 0; c < kk; ++c)
      if (count[c] > 0)
        for (size_t j = 0; j < m; ++j) centres[c * m + j] = sum[c * m + j] / static_cast<double>(count[c]);
  }
  return centres;
}

// A Gaussian's whitening matrix: the inverse of the lower Cholesky factor
// of its covariance, so that |W (x - mean)|^2 is the Mahalanobis distance.
std::vector<double> Whitening(std::vector<double> cov, size_t m) {
  // A small ridge keeps a phoneme with few or collinear frames invertible.
  double trace = 0.0;
  // The ridge is 0.1% of the average variance plus 1e-9. For example, a trace of 6 with m=3 adds
  // 0.002 plus 1e-9 to each diagonal entry.
  for (size_t i = 0; i < m; ++i) trace += cov[i * m + i];
  for (size_t i = 0; i < m; ++i) cov[i * m + i] += 1e-3 * trace / static_cast<double>(m) + 1e-9;
  // Cholesky factorisation row by row over the lower triangle, giving l with cov = l l^T.
  std::vector<double> l(m * m, 0.0);
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j <= i; ++j) {
      double s = cov[i * m + j];
      for (size_t k = 0; k < j; ++k) s -= l[i * m + k] * l[j * m + k];
      // The diagonal is floored at 1e-12 before the square root, so rounding can yield neither a
      // NaN nor a zero divisor.
      l[i * m + j] = i == j ? std::sqrt(std::max(s, 1e-12)) : s / l[j * m + j];
    }
  // Inverts the lower triangular factor by forward substitution: w[i][j] = -(sum over k from j to
  // i-1 of l[i][k] w[k][j]) / l[i][i]. w stays lower triangular.
  std::vector<double> w(m * m, 0.0);
  for (size_t i = 0; i < m; ++i) {
    w[i * m + i] = 1.0 / l[i * m + i];
    for (size_t j = 0; j < i; ++j) {
      double s = 0.0;
      for (size_t k = j; k < i; ++k) s += l[i * m + k] * w[k * m + j];
      w[i * m + j] = -s / l[i * m + i];
    }
  }
  return w;
}

}  // namespace

// The analysis settings are checked by validating a probe profile built from them, so they meet
// the same rules as a loaded profile. The calibrator's own settings are checked next, with negated
// tests that also reject NaN.
Calibrator::Calibrator(CalibratorOptions options) : options_(options) {
  try {
    Probe(options_).Validate();
  } catch (const Error& e) {
    throw Error(Calibration(e));
  }
  if (!(options_.hopSeconds > 0.0 && options_.hopSeconds <= 10.0))
    throw Error("calibration: hop must be between 0 and 10 seconds");
  if (!(std::isfinite(options_.silenceVolume) && options_.silenceVolume >= 0.0f))
    throw Error("calibration: silence volume must be a finite number of at least 0");
  if (options_.prototypes < 1 || options_.prototypes > kMaxPrototypes)
    throw Error("calibration: prototypes must be from 1 to " + std::to_string(kMaxPrototypes) + " per phoneme (got " +
                std::to_string(options_.prototypes) + ")");
}

Measurement Calibrator::measure(const std::string& phoneme, const std::vector<float>& samples, int32_t rate) const {
  CheckName(phoneme, "phoneme name");
  // With no segments, every frame measured is labelled 0 under the given name.
  return measureFrames(samples, rate, nullptr, phoneme);
}

Measurement Calibrator::measureLabelled(const std::vector<float>& samples, int32_t rate,
                                        const std::vector<Segment>& segments) const {
  // Names are checked only for learnable labels, and every span must have a finite start no later
  // than its end.
  for (const Segment& s : segments) {
    if (Learnable(s.label)) CheckName(s.label, "label");
    if (!(std::isfinite(s.start) && std::isfinite(s.end) && s.start <= s.end))
      throw Error("calibration: the segment '" + s.label + "' has a bad time span");
  }
  return measureFrames(samples, rate, &segments, "");
}

Measurement Calibrator::measureFrames(const std::vector<float>& samples, int32_t rate,
                                      const std::vector<Segment>* segments, const std::string& phoneme) const {
  AnalyzerOptions ao;
  ao.frameLength = options_.frameLength;
  ao.silenceVolume = options_.silenceVolume;
  // Adaptation is off, so the stored coefficients are the raw ones. build replays speaker learning
  // itself when a model is wanted.
  ao.adapt = false;
  Analyzer analyzer(Probe(options_), rate, ao);
  const size_t block = analyzer.blockLength();
  // The hop in samples, at least 1. For example, 0.01 s at 16000 Hz gives 160.
  const size_t hop = std::max<size_t>(1, static_cast<size_t>(std::lround(options_.hopSeconds * rate)));

  // A recording shorter than one block is analysed once, padded with silence.
  std::vector<float> padded;
  const std::vector<float>* source = &samples;
  if (samples.size() < block) {
    padded = samples;
    padded.resize(block, 0.0f);
    source = &padded;
  }
  Measurement out;
  // Reports the hop after rounding. For example, 0.0101 s at 16000 Hz rounds to 162 samples,
  // reported as 0.010125 s.
  out.hopSeconds = static_cast<double>(hop) / rate;
  if (segments == nullptr) out.names = {phoneme};
  size_t at = 0;  // the first segment that may hold the next frame's centre
  // A new frame starts every hop while a whole block still fits; trailing samples shorter than a
  // block are not analysed.
  for (size_t start = 0; start + block <= source->size(); start += hop) {
    const Frame f = analyzer.measure(source->data() + start);
    bool voiced = f.volume >= options_.silenceVolume;
    for (float c : f.mfcc) voiced = voiced && std::isfinite(c);
    // -1 marks a frame outside any usable segment. Such frames are still stored so that frame
    // indices keep their timing.
    int32_t label = -1;
    if (segments == nullptr) {
      label = 0;
    } else {
      // The centre of the frame must lie in the middle half of its segment,
      // away from the transitions into its neighbours.
      const double centre = (static_cast<double>(start) + 0.5 * static_cast<double>(block)) / rate;
      while (at < segments->size() && (*segments)[at].end <= centre) ++at;
      // at only moves forward, so segments are taken in time order. For a segment from 1.0 to 2.0
      // the quarter is 0.25, and centres in [1.25, 1.75) are accepted.
      for (size_t s = at; s < segments->size() && (*segments)[s].start <= centre; ++s) {
        const Segment& g = (*segments)[s];
        const double quarter = 0.25 * (g.end - g.start);
        if (!Learnable(g.label) || centre < g.start + quarter || centre >= g.end - quarter) continue;
        // Names get local indices in the order they are first met in this recording.
        auto it = std::find(out.names.begin(), out.names.end(), g.label);
        if (it == out.names.end()) it = out.names.insert(out.names.end(), g.label);
        label = static_cast<int32_t>(it - out.names.begin());
        break;
      }
    }
    out.mfcc.insert(out.mfcc.end(), f.mfcc.begin(), f.mfcc.end());
    out.voiced.push_back(voiced ? 1 : 0);
    out.labels.push_back(label);
  }
  return out;
}

void Calibrator::add(const std::string& phoneme, const std::vector<float>& samples, int32_t rate) {
  add(measure(phoneme, samples, rate));
}

void Calibrator::addLabelled(const std::vector<float>& samples, int32_t rate, const std::vector<Segment>& segments) {
  add(measureLabelled(samples, rate, segments));
}

// Everything is checked before any member changes, so a throw leaves the calibrator as it was.
// Local name indices are then mapped to calibrator-wide ones.
void Calibrator::add(Measurement r) {
  const size_t m = static_cast<size_t>(options_.mfccCount);
  const size_t frames = r.voiced.size();
  // The frame count comes from voiced; mismatched lengths mean a different mfccCount or a
  // corrupted measurement.
  if (r.mfcc.size() != frames * m || r.labels.size() != frames)
    throw Error("calibration: the measurement was not made with this calibrator's settings");
  size_t learnt = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (r.labels[i] >= static_cast<int32_t>(r.names.size())) throw Error("calibration: a frame's label is out of range");
    learnt += r.voiced[i] && r.labels[i] >= 0;
  }
  if (learnt == 0) {
    // This matches a single-name measurement such as measure makes, so the message can name the
    // phoneme.
    if (r.names.size() == 1 && frames > 0 && r.labels[0] == 0)
      throw Error("calibration: the recording for '" + r.names[0] + "' has no voiced frame (volume " +
                  std::to_string(options_.silenceVolume) + " or more)");
    throw Error("calibration: the recording has no voiced frame in the middle of a labelled segment (volume " +
                std::to_string(options_.silenceVolume) + " or more)");
  }
  // Nothing above changed the calibrator; now take the names in.
  std::vector<int32_t> index(r.names.size());
  // Merges names by linear search. With names_ {a,b} and incoming {b,c}, index becomes {1,2} and
  // names_ becomes {a,b,c}.
  for (size_t n = 0; n < r.names.size(); ++n) {
    size_t p = 0;
    while (p < names_.size() && names_[p] != r.names[n]) ++p;
    if (p == names_.size()) {
      names_.push_back(r.names[n]);
      counts_.push_back(0);
    }
    index[n] = static_cast<int32_t>(p);
  }
  // Labels are rewritten in place. counts_ counts only voiced labelled frames, the same ones build
  // learns from.
  for (size_t i = 0; i < frames; ++i) {
    if (r.labels[i] < 0) continue;
    r.labels[i] = index[static_cast<size_t>(r.labels[i])];
    if (r.voiced[i]) ++counts_[static_cast<size_t>(r.labels[i])];
  }
  // The names are dropped because the labels now index names_.
  r.names.clear();
  recordings_.push_back(std::move(r));
}

// Returns the voiced, labelled frames added so far for the phoneme, or 0 for a name never added.
size_t Calibrator::frameCount(const std::string& phoneme) const {
  for (size_t p = 0; p < names_.size(); ++p)
    if (names_[p] == phoneme) return counts_[p];
  return 0;
}

Profile Calibrator::build() const {
  if (names_.empty()) throw Error("calibration: no recordings were added");
  const size_t m = static_cast<size_t>(options_.mfccCount);
  const size_t k = names_.size();
  // Starts from the probe to carry the analysis settings, then replaces the names and gives one
  // default colour per phoneme.
  Profile out = Probe(options_);
  out.names = names_;
  out.colors.clear();
  for (size_t p = 0; p < k; ++p) out.colors.push_back(DefaultPhonemeColor(p));

  // Two passes in double precision: there may be many thousands of frames.
  auto forEachLearnt = [&](auto&& visit) {
    // Visits only voiced, labelled frames in the order they were added, passing the
    // calibrator-wide label and a pointer to the frame's m coefficients.
    for (const Measurement& r : recordings_)
      for (size_t i = 0; i < r.voiced.size(); ++i)
        if (r.voiced[i] && r.labels[i] >= 0) visit(static_cast<size_t>(r.labels[i]), &r.mfcc[i * m]);
  };
  std::vector<double> mean(m, 0.0), squares(m, 0.0);
  size_t total = 0;
  forEachLearnt([&](size_t, const float* x) {
    ++total;
    for (size_t i = 0; i < m; ++i) mean[i] += x[i];
  });
  // The global mean and population deviation over all learnt frames become the profile's
  // standardisation.
  for (double& x : mean) x /= static_cast<double>(total);
  forEachLearnt([&](size_t, const float* x) {
    for (size_t i = 0; i < m; ++i) squares[i] += (x[i] - mean[i]) * (x[i] - mean[i]);
  });
  out.means.assign(m, 0.0f);
  out.deviations.assign(m, 0.0f);
  for (size_t i = 0; i < m; ++i) {
    out.means[i] = static_cast<float>(mean[i]);
    out.deviations[i] = static_cast<float>(std::sqrt(squares[i] / static_cast<double>(total)));
    // The negated test also throws on a NaN deviation.
    if (!(out.deviations[i] >= Profile::kMinDeviation))
      throw Error("calibration: coefficient " + std::to_string(i + 1) +
                  " does not vary over the recordings; record more, or more varied, audio");
  }

  // Prototypes: one phoneme's frames at a time, in standardised units.
  out.profiles.clear();
  std::vector<int32_t> rows;
  for (size_t p = 0; p < k; ++p) {
    std::vector<double> x;
    x.reserve(counts_[p] * m);
    forEachLearnt([&](size_t label, const float* f) {
      if (label != p) return;
      // Standardising gives each coefficient equal weight in k-means distances.
      for (size_t i = 0; i < m; ++i) x.push_back((f[i] - mean[i]) / out.deviations[i]);
    });
    std::vector<double> centres;
    if (options_.prototypes == 1) {
      centres.assign(m, 0.0);
      for (size_t f = 0; f < x.size(); f += m)
        for (size_t i = 0; i < m; ++i) centres[i] += x[f + i];
      for (double& c : centres) c /= static_cast<double>(x.size() / m);
    } else {
      // The seed depends only on the phoneme's index, so the same recordings added in the same
      // order give the same prototypes.
      centres = KMeans(x, m, static_cast<size_t>(options_.prototypes), 0x6F726F766F78ull + p);
    }
    for (size_t c = 0; c < centres.size(); c += m) {
      // Centres are mapped back from standardised to raw coefficient units.
      for (size_t i = 0; i < m; ++i) out.profiles.push_back(static_cast<float>(centres[c + i] * out.deviations[i] + mean[i]));
      rows.push_back(static_cast<int32_t>(p));
    }
  }
  // rowPhonemes is set only when some phoneme has other than one row. For example, 3 rows for
  // phoneme 0 and 1 for phoneme 1 give {0,0,0,1}.
  if (rows.size() != k) out.rowPhonemes = rows;

  if (options_.model) {
    // The speaker prior: the mean over every voiced frame, labelled or not,
    // since the analyzer learns from everything it hears.
    std::vector<double> population(m, 0.0);
    size_t voiced = 0;
    for (const Measurement& r : recordings_)
      for (size_t i = 0; i < r.voiced.size(); ++i)
        if (r.voiced[i]) {
          ++voiced;
          for (size_t j = 0; j < m; ++j) population[j] += r.mfcc[i * m + j];
        }
    out.speaker.populationMean.resize(m);
    for (size_t j = 0; j < m; ++j) out.speaker.populationMean[j] = static_cast<float>(population[j] / voiced);

    // Each recording heard as an analyzer hears it: the offset learnt so far
    // is taken off each frame before the frame is learnt from.
    std::vector<std::vector<double>> adapted(k);
    std::vector<float> offset(m);
    for (const Measurement& r : recordings_) {
      // Each recording starts from a fresh SpeakerState. Because the offset is taken before
      // LearnSpeaker sees the frame, a frame is adjusted only by what earlier frames taught.
      // Unlabelled voiced frames still update the state.
      SpeakerState state;
      for (size_t i = 0; i < r.voiced.size(); ++i) {
        if (!r.voiced[i]) continue;
        const float* x = &r.mfcc[i * m];
        if (r.labels[i] >= 0) {
          SpeakerOffsetOf(state, out.speaker, offset.data(), m);
          for (size_t j = 0; j < m; ++j) adapted[static_cast<size_t>(r.labels[i])].push_back(double(x[j]) - offset[j]);
        }
        LearnSpeaker(state, x, m, r.hopSeconds, out.speaker);
      }
    }
    out.model.means.assign(k * m, 0.0f);
    out.model.whitening.assign(k * m * m, 0.0f);
    for (size_t p = 0; p < k; ++p) {
      const std::vector<double>& x = adapted[p];
      const size_t n = x.size() / m;
      // A Gaussian per phoneme over its adapted frames: the mean and the population covariance,
      // with the lower triangle accumulated and then mirrored.
      std::vector<double> mu(m, 0.0), cov(m * m, 0.0);
      for (size_t f = 0; f < n; ++f)
        for (size_t i = 0; i < m; ++i) mu[i] += x[f * m + i];
      for (double& v : mu) v /= static_cast<double>(n);
      for (size_t f = 0; f < n; ++f)
        for (size_t i = 0; i < m; ++i)
          for (size_t j = 0; j <= i; ++j) cov[i * m + j] += (x[f * m + i] - mu[i]) * (x[f * m + j] - mu[j]);
      for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j <= i; ++j) cov[j * m + i] = cov[i * m + j] /= static_cast<double>(n);
      const std::vector<double> w = Whitening(cov, m);
      for (size_t i = 0; i < m; ++i) {
        out.model.means[p * m + i] = static_cast<float>(mu[i]);
        // Only the lower triangle is stored; the upper triangle stays zero.
        for (size_t j = 0; j <= i; ++j) out.model.whitening[(p * m + i) * m + j] = static_cast<float>(w[i * m + j]);
      }
    }
    // The temperature that makes the weights honest: the one under which the
    // learnt frames' own phonemes are most probable, found on a sample of them.
    std::vector<double> ll;
    std::vector<size_t> truth;
    std::vector<float> weights(k), none(m, 0.0f);
    // A copy at temperature 1, so ModelWeights returns untempered weights.
    Profile sharp = out;
    sharp.model.temperature = 1.0f;
    for (size_t p = 0; p < k; ++p) {
      const size_t n = adapted[p].size() / m;
      // Thins each phoneme's frames to roughly 4000 to 8000. For example, 10000 frames give a
      // stride of 2 and a sample of 5000.
      const size_t stride = std::max<size_t>(1, n / 4000);
      std::vector<float> x(m);
      for (size_t f = 0; f < n; f += stride) {
        for (size_t i = 0; i < m; ++i) x[i] = static_cast<float>(adapted[p][f * m + i]);
        // Log-likelihoods at temperature 1, recovered from the weights' logs
        // up to a per-frame constant, which the fit does not see.
        ModelWeights(sharp, x.data(), none.data(), weights.data());
        // The floor keeps a zero weight from giving log 0.
        for (size_t q = 0; q < k; ++q) ll.push_back(std::log(std::max<double>(weights[q], 1e-300)));
        truth.push_back(p);
      }
    }
    // Negative log-likelihood of each sampled frame's true phoneme under a softmax of ll/t. The
    // maximum is subtracted before exponentiating to avoid overflow.
    auto loss = [&](double t) {
      double sum = 0.0;
      for (size_t f = 0; f < truth.size(); ++f) {
        double top = -1e300;
        for (size_t q = 0; q < k; ++q) top = std::max(top, ll[f * k + q] / t);
        double z = 0.0;
        for (size_t q = 0; q < k; ++q) z += std::exp(ll[f * k + q] / t - top);
        sum -= ll[f * k + truth[f]] / t - top - std::log(z);
      }
      return sum;
    };
    // Searches t between 1 and 1000. Each of the 60 steps keeps 0.618 of the bracket, leaving a
    // width of about 6.9 × 0.618^60.
    double lo = 0.0, hi = std::log(1000.0);  // golden section on log t
    for (int i = 0; i < 60; ++i) {
      const double a = hi - (hi - lo) * 0.6180339887, b = lo + (hi - lo) * 0.6180339887;
      if (loss(std::exp(a)) < loss(std::exp(b))) hi = b;
      else lo = a;
    }
    // The temperature is the midpoint of the final bracket.
    out.model.temperature = static_cast<float>(std::exp(0.5 * (lo + hi)));
  }
  // The assembled profile is validated once more before it is returned.
  out.Validate();
  return out;
}

// Each line is START END LABEL. Whitespace-only lines and lines beginning with '#' are skipped,
// but still counted for error line numbers.
std::vector<Segment> ReadSegments(const std::string& path) {
  const std::string text = ReadTextFile(path);
  std::vector<Segment> out;
  size_t line = 0, at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string row = text.substr(at, end - at);
    // After the last line, at passes the end and stops the loop, so a trailing newline adds no
    // extra row.
    at = end + 1;
    ++line;
    // Only a '#' in the first column marks a comment; an indented '#' line is parsed.
    if (row.find_first_not_of(" \t\r") == std::string::npos || row[0] == '#') continue;
    Segment s;
    char label[256];
    // %255s reads only the first word of the label, at most 255 characters. The negated test also
    // rejects NaN times, while infinite times pass here and are left to measureLabelled.
    if (std::sscanf(row.c_str(), "%lf %lf %255s", &s.start, &s.end, label) != 3 || !(s.start <= s.end))
      throw Error(path + ":" + std::to_string(line) + ": expected START END LABEL (seconds, seconds, a name)");
    s.label = label;
    out.push_back(s);
  }
  return out;
}

}  // namespace Orovox
