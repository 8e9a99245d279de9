// The planned frame (frame_plan.h), compiled once per variant set with the
// kernels' flags and arithmetic: the filter's tiles, the butterflies, the
// band sums, the cosine transform and the scoring are the entries' own
// inline functions. What differs is the driver: the transform runs level by
// level over a bit-reversed copy instead of recursing through fresh scratch
// buffers, and whatever the settings decide comes from tables filled by the
// same expressions the entries evaluate per call.
#include "lipsync/frame_plan.h"

#include <cstring>

#include "dsp/butterfly.h"
#include "dsp/conditioning_ops.h"
#include "dsp/filter_tiles.h"
#include "dsp/mel_bands.h"
#include "lipsync/scoring.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE::Plan {
namespace {

using simd::kLanes;
using simd::VF;

constexpr float kEmphasis = 0.97f;
constexpr float kTransitionWidth = 500.0f;
constexpr size_t kAlign = 64;

size_t Round(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }
int32_t RoundLanes(int32_t n) { return (n + kLanes - 1) / kLanes * kLanes; }

// What the settings decide, in the order the job decides it.
struct Shape {
  int32_t L = 0, step = 0, N = 0, taps = 0, C = 0, cPad = 0, factors = 0;
  int32_t levels = 0, twiddles = 0;  // levels of the transform, twiddle slots over all of them
  float ratio = 0.0f;                // input over analysis rate, where the block is interpolated
  bool valid = false;
};

Shape ShapeOf(const ::Orovox::Plan::Settings& s) {
  Shape h;
  h.L = s.blockLength;
  if (h.L < 1 || s.analysisRate < 1 || s.inputRate < 1 || s.melChannels < 1 || s.mfccCount < 0 || s.rows < 0)
    return h;
  h.step = s.inputRate > s.analysisRate && s.inputRate % s.analysisRate == 0 ? s.inputRate / s.analysisRate : 0;
  if (h.step != 0) {
    h.N = h.L / h.step;
  } else if (s.inputRate <= s.analysisRate) {
    h.N = h.L;
  } else {
    h.ratio = static_cast<float>(s.inputRate) / static_cast<float>(s.analysisRate);
    h.N = simd::TruncToInt(rintf(static_cast<float>(h.L) / h.ratio));
  }
  if (h.N < 2 || (h.N & (h.N - 1)) != 0) return h;
  h.taps = FilterTiles::SincKernelLength(static_cast<float>(s.inputRate), kTransitionWidth);
  if (h.taps < 0) h.taps = 0;
  for (int32_t n = 2; n <= h.N; n *= 2) {
    ++h.levels;
    h.twiddles += RoundLanes(n / 2);
  }
  h.C = s.melChannels;
  h.cPad = RoundLanes(h.C);
  // The bands as the entry finds them; one that reaches outside the spectrum
  // is left to the entry.
  const float nyquist = static_cast<float>(s.analysisRate) * 0.5f;
  const float binWidth = nyquist / static_cast<float>(static_cast<uint32_t>(h.N) / 2u);
  bool inside = true;
  int64_t factors = 0;
  MelBands::ForEachBand(h.C, MelBands::MelOf(nyquist), binWidth, [&](int32_t, const MelBands::Band& b) {
    if (b.firstBin > b.lastBin) return;
    inside = inside && b.firstBin >= 0 && b.lastBin < h.N;
    factors += int64_t{b.lastBin} - b.firstBin + 1;
  });
  if (!inside || factors > (int64_t{1} << 28)) return h;
  h.factors = static_cast<int32_t>(factors);
  h.valid = true;
  return h;
}

// The tables, laid out one after the other from a header that holds the
// settings and the offsets.
struct Tables {
  ::Orovox::Plan::Settings settings;
  Shape shape;
  float filterRate, cutoff;
  size_t kernel, twiddleCos, twiddleSin, reversal, window, bandFirst, bandLast, bandStart, factors, cosines, end;
};

Tables LayoutOf(const ::Orovox::Plan::Settings& s) {
  Tables t{};
  t.settings = s;
  t.shape = ShapeOf(s);
  const Shape& h = t.shape;
  size_t at = Round(sizeof(Tables));
  auto take = [&at](size_t bytes) {
    const size_t here = at;
    at += Round(bytes);
    return here;
  };
  t.kernel = take(sizeof(float) * h.taps);
  t.twiddleCos = take(sizeof(float) * h.twiddles);
  t.twiddleSin = take(sizeof(float) * h.twiddles);
  t.reversal = take(sizeof(int32_t) * h.N);
  t.window = take(sizeof(float) * h.N);
  t.bandFirst = take(sizeof(int32_t) * h.C);
  t.bandLast = take(sizeof(int32_t) * h.C);
  t.bandStart = take(sizeof(int32_t) * h.C);
  t.factors = take(sizeof(float) * h.factors);
  t.cosines = take(sizeof(float) * h.C * h.cPad);
  t.end = at;
  return t;
}

template <typename T>
T* At(void* base, size_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}
template <typename T>
const T* At(const void* base, size_t offset) {
  return reinterpret_cast<const T*>(static_cast<const char*>(base) + offset);
}

// The scratch area: the job's temporaries, each once.
struct Scratch {
  size_t unrolled, copy, frame, emphasis, re, im, spectrum, mel, cepstrum, end;
};

Scratch ScratchOf(const Shape& h) {
  Scratch s{};
  size_t at = 0;
  auto take = [&at](int32_t floats) {
    const size_t here = at;
    at += Round(sizeof(float) * static_cast<size_t>(floats));
    return here;
  };
  s.unrolled = take(h.L);
  s.copy = take(h.L);
  s.frame = take(h.N);
  s.emphasis = take(h.N);
  s.re = take(h.N);
  s.im = take(h.N);
  s.spectrum = take(h.N);
  s.mel = take(h.C);
  s.cepstrum = take(h.C);
  s.end = at;
  return s;
}

size_t TableBytes(const ::Orovox::Plan::Settings& s) {
  const Tables t = LayoutOf(s);
  return t.shape.valid ? t.end : 0;
}

size_t ScratchBytes(const ::Orovox::Plan::Settings& s) {
  const Shape h = ShapeOf(s);
  return h.valid ? ScratchOf(h).end : 0;
}

void Prepare(const ::Orovox::Plan::Settings& s, void* memory) {
  Tables t = LayoutOf(s);
  const Shape& h = t.shape;
  t.filterRate = static_cast<float>(s.inputRate);
  t.cutoff = static_cast<float>(s.analysisRate / 2);
  if (h.taps > 0)
    FilterTiles::BuildSincKernel(At<float>(memory, t.kernel), h.taps, (t.cutoff - kTransitionWidth) / t.filterRate);

  // Twiddles level by level, each level's slots rounded up to whole vectors
  // as the entry computes them; the level of length 2 takes the entry's constants.
  float* cs = At<float>(memory, t.twiddleCos);
  float* sn = At<float>(memory, t.twiddleSin);
  for (int32_t n = 2; n <= h.N; n *= 2) {
    const int32_t c = n / 2;
    if (c == 1) {
      cs[0] = Radix2::kHalfCos;
      sn[0] = Radix2::kHalfSin;
    } else {
      for (int32_t k = 0; k < c; k += kLanes) {
        VF vc, vs;
        Radix2::Twiddles(k, n, vc, vs);
        simd::Store(cs + k, vc);
        simd::Store(sn + k, vs);
      }
    }
    cs += RoundLanes(c);
    sn += RoundLanes(c);
  }

  // The recursion puts the even elements first at every level: leaf p holds
  // input element reverse(p).
  int32_t* reversal = At<int32_t>(memory, t.reversal);
  int32_t bits = 0;
  while ((1 << bits) < h.N) ++bits;
  for (int32_t p = 0; p < h.N; ++p) {
    int32_t r = 0;
    for (int32_t b = 0; b < bits; ++b) r |= ((p >> b) & 1) << (bits - 1 - b);
    reversal[p] = r;
  }

  float* window = At<float>(memory, t.window);
  const float d = static_cast<float>(h.N - 1);
  int32_t i = 0;
  for (; i + kLanes <= h.N; i += kLanes) simd::Store(window + i, Conditioning::HammingWeights(i, d));
  for (; i < h.N; ++i) window[i] = Conditioning::HammingWeight(i, d);

  int32_t* first = At<int32_t>(memory, t.bandFirst);
  int32_t* last = At<int32_t>(memory, t.bandLast);
  int32_t* start = At<int32_t>(memory, t.bandStart);
  float* factors = At<float>(memory, t.factors);
  const float nyquist = static_cast<float>(s.analysisRate) * 0.5f;
  const float binWidth = nyquist / static_cast<float>(static_cast<uint32_t>(h.N) / 2u);
  int32_t at = 0;
  MelBands::ForEachBand(h.C, MelBands::MelOf(nyquist), binWidth, [&](int32_t c, const MelBands::Band& b) {
    first[c] = b.firstBin;
    last[c] = b.lastBin;
    start[c] = at;
    for (int32_t j = b.firstBin; j <= b.lastBin; ++j) factors[at++] = b.Factor(j);
  });

  float* cosines = At<float>(memory, t.cosines);
  for (int32_t row = 0; row < h.C; ++row)
    for (int32_t j = 0; j < h.C; j += kLanes) simd::Store(cosines + row * h.cPad + j, MelBands::Cosines(row, j, h.C));

  std::memcpy(memory, &t, sizeof t);
}

// The transform over a bit-reversed copy, level after level in place: the
// entry's butterflies with the entry's twiddles, each bin computed from the
// same two inputs by the same operations.
void Transform(const Tables& t, const void* tables, float* re, float* im) {
  const int32_t N = t.shape.N;
  const float* cs = At<float>(tables, t.twiddleCos);
  const float* sn = At<float>(tables, t.twiddleSin);
  for (int32_t n = 2; n <= N; n *= 2) {
    const int32_t c = n / 2;
    for (int32_t base = 0; base < N; base += n) {
      float* lRe = re + base;
      float* lIm = im + base;
      float* hRe = lRe + c;
      float* hIm = lIm + c;
      if (c >= kLanes) {
        for (int32_t k = 0; k < c; k += kLanes)
          Radix2::Butterflies(lRe + k, lIm + k, hRe + k, hIm + k, simd::Load(cs + k), simd::Load(sn + k), lRe + k,
                              lIm + k, hRe + k, hIm + k);
      } else {
        for (int32_t k = 0; k < c; ++k)
          Radix2::Butterfly(lRe[k], lIm[k], hRe[k], hIm[k], cs[k], sn[k], lRe[k], lIm[k], hRe[k], hIm[k]);
      }
    }
    cs += RoundLanes(c);
    sn += RoundLanes(c);
  }
}

void Run(const void* tables, void* scratch, const float* samples, int32_t writePosition,
         const ::Orovox::Plan::Scoring& scoring, float* mfcc, float* scores, AnalysisSummary* summary,
         const float* knownVolume) {
  const Tables& t = *static_cast<const Tables*>(tables);
  const Shape& h = t.shape;
  const Scratch w = ScratchOf(h);
  const int32_t L = h.L, N = h.N, C = h.C;

  const float volume = knownVolume != nullptr ? *knownVolume : Conditioning::RootMeanSquare(samples, L);

  int32_t start = writePosition % L;
  if (start < 0) start += L;
  float* unrolled = At<float>(scratch, w.unrolled);
  float* copy = At<float>(scratch, w.copy);
  Conditioning::UnrollRingBuffer(samples, unrolled, L, start);

  const float* kernel = At<float>(tables, t.kernel);
  float* frame = At<float>(scratch, w.frame);
  if (h.step != 0) {
    const FilterTiles::Phases x{copy, h.step, L / h.step, L % h.step};
    for (int32_t r = 0; r < h.step && r < L; ++r)
      Conditioning::GatherStrided(unrolled + r, copy + x.Offset(r), x.per + (r < x.rem ? 1 : 0), h.step);
    if (h.taps > 0) FilterTiles::AccumulateDecimated(unrolled, x, L / h.step, kernel, h.taps);
    for (int32_t i = 0; i < N; ++i) frame[i] = unrolled[i * h.step];
  } else {
    std::memcpy(copy, unrolled, sizeof(float) * static_cast<size_t>(L));
    FilterTiles::Accumulate(unrolled, copy, L, kernel, h.taps);
    if (h.ratio == 0.0f) frame = unrolled;
    else FilterTiles::Interpolate(unrolled, L, frame, N, h.ratio);
  }

  float* emphasis = At<float>(scratch, w.emphasis);
  std::memcpy(emphasis, frame, sizeof(float) * static_cast<size_t>(N));
  Conditioning::PreEmphasize(frame, emphasis, N, kEmphasis);
  const float* window = At<float>(tables, t.window);
  Conditioning::Window(
      frame, N, [window](int32_t i) { return simd::Load(window + i); }, [window](int32_t i) { return window[i]; });
  Conditioning::NormalizePeak(frame, N, 1.0f);

  float* re = At<float>(scratch, w.re);
  float* im = At<float>(scratch, w.im);
  const int32_t* reversal = At<int32_t>(tables, t.reversal);
  for (int32_t p = 0; p < N; ++p) re[p] = frame[reversal[p]];
  std::memset(im, 0, sizeof(float) * static_cast<size_t>(N));
  Transform(t, tables, re, im);
  float* spectrum = At<float>(scratch, w.spectrum);
  Radix2::Magnitudes(re, im, spectrum, N);

  float* mel = At<float>(scratch, w.mel);
  const int32_t* first = At<int32_t>(tables, t.bandFirst);
  const int32_t* last = At<int32_t>(tables, t.bandLast);
  const int32_t* bandStart = At<int32_t>(tables, t.bandStart);
  const float* factors = At<float>(tables, t.factors);
  for (int32_t c = 0; c < C; ++c) {
    const float* f = factors + (bandStart[c] - first[c]);
    mel[c] = MelBands::BandSum(spectrum, first[c], last[c], [f](int32_t j) { return f[j]; });
  }
  MelBands::Decibels(mel, C);

  float* cepstrum = At<float>(scratch, w.cepstrum);
  const float* cosines = At<float>(tables, t.cosines);
  const int32_t cPad = h.cPad;
  MelBands::CosineTransform(mel, cepstrum, C,
                            [cosines, cPad](int32_t i, int32_t j) { return simd::Load(cosines + i * cPad + j); });

  const int32_t m = t.settings.mfccCount;
  Scoring::CopyCoefficients(cepstrum, C, mfcc, m);

  ::Orovox::LipSyncJob record{};
  record.comparisonMethod = t.settings.method;
  record.coefficientMeans = {const_cast<float*>(scoring.means), m, kAllocatorNone};
  record.coefficientDeviations = {const_cast<float*>(scoring.deviations), m, kAllocatorNone};
  record.phonemeProfiles = {const_cast<float*>(scoring.profiles), m * t.settings.rows, kAllocatorNone};
  record.mfccOut = {mfcc, m, kAllocatorNone};
  record.phonemeScores = {scores, t.settings.rows, kAllocatorNone};
  const int32_t main = Scoring::ScoreAll(record);

  summary->volume = volume;
  summary->mainPhonemeIndex = main;
}

// kLanes blocks at a time, block b in lane b. A tile of kLanes samples of
// every block is turned so that one vector holds one sample of each, and
// each lane adds its block's squares in storage order.
void Volumes(const float* const* blocks, int32_t count, int32_t length, float* out) {
  for (int32_t g = 0; g < count; g += kLanes) {
    const int32_t lanes = count - g < kLanes ? count - g : kLanes;
    const float* from[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) from[lane] = blocks[g + (lane < lanes ? lane : 0)];
    VF sum = simd::Zero();
    alignas(64) float tile[kLanes * kLanes];
    int32_t j = 0;
    for (; j + kLanes <= length; j += kLanes) {
      for (int lane = 0; lane < kLanes; ++lane) simd::Store(tile + lane * kLanes, simd::Load(from[lane] + j));
      for (int s = 0; s < kLanes; ++s) {
        const VF x = simd::LoadStrided(tile + s, kLanes);
        sum = simd::Add(sum, simd::Mul(x, x));
      }
    }
    alignas(32) float sums[kLanes];
    simd::Store(sums, sum);
    for (int lane = 0; lane < lanes; ++lane) {
      float s = sums[lane];
      for (int32_t i = j; i < length; ++i) s = s + (from[lane][i] * from[lane][i]);
      out[g + lane] = simd::Sqrt(s / static_cast<float>(length));
    }
  }
}

}  // namespace

const ::Orovox::Plan::Functions kFunctions = {&TableBytes, &ScratchBytes, &Prepare, &Run, &Volumes};

}  // namespace Orovox::OROVOX_NAMESPACE::Plan
