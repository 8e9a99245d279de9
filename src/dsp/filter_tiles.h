// The low-pass filter's arithmetic: the truncated sinc kernel, the tiles
// that accumulate every output (or only the outputs a decimation keeps) and
// the linear interpolation. The array entries and the planned frame both
// run these, so a filtered sample has one definition whatever drives it.
//
// The filter's cost is all in the accumulation: every output adds n products
// to itself, one after the other in ascending tap order. That order is part
// of the result, so one output's sum is never split. Different outputs are
// independent, though, so the fast path keeps a tile of outputs in flight at
// once: lane k of a vector handles output i + k, and several vectors per tile
// give the adder enough independent chains to hide its latency.
#pragma once

#include <math.h>
#include <cstdint>
#include <cstring>

#include "frame/variant.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE::FilterTiles {


using simd::kLanes;
using simd::VF;

// Vectors per tile: the set's independent accumulators.
inline constexpr int kTileVectors = simd::kAccumulators;
inline constexpr int32_t kTile = kTileVectors * kLanes;

// Once every tap of an output reaches a sample, its tile reads the samples
// through a window: two copies on the stack, 64-byte aligned and 32 bytes
// past that, so that every load can be taken from the copy in which it does
// not straddle two cache lines (a straddling load costs two). A group of
// outputs shares one window per chunk of taps; both copies together stay
// under 6 KB, well inside the first-level cache.
inline constexpr int32_t kGroupOutputs = 192;  // a whole number of tiles in both sets
inline constexpr int32_t kChunkTaps = 512;     // a multiple of 8, see AccumulateWindowed
inline constexpr int32_t kWindow = kGroupOutputs + kChunkTaps + 16;
inline constexpr int kPhaseClasses = 16 / kLanes;  // vectors per 64-byte line
static_assert(kGroupOutputs % kTile == 0 && kTile % 16 == 0, "tiles start on a cache-line phase of 0");

inline bool Overlaps(const void* a, int64_t aBytes, const void* b, int64_t bBytes) {
  if (aBytes <= 0 || bBytes <= 0) return false;
  const uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
  const uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
  return a0 < b0 + static_cast<uintptr_t>(bBytes) && b0 < a0 + static_cast<uintptr_t>(aBytes);
}

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Tap i = 2fc sin(2 pi fc t) / (2 pi fc t) at t = i - (n - 1)/2. Blocks use
// the wide sine of the same family, so every tap has the bits of the scalar
// formula.
inline void BuildSincKernel(float* kernel, int32_t n, float fc) {
  const float half = static_cast<float>(n - 1) * 0.5f;
  const float w = 6.2831855f * fc;
  const float twoFc = fc + fc;
  int32_t i = 0;
  const VF vHalf = simd::Set(half), vW = simd::Set(w), vTwoFc = simd::Set(twoFc);
  for (; i + kLanes <= n; i += kLanes) {
    const VF x = simd::Mul(simd::Sub(simd::Iota(i), vHalf), vW);
    simd::Store(kernel + i, simd::Div(simd::Mul(simd::Sin(x), vTwoFc), x));
  }
  for (; i < n; ++i) {
    const float x = (static_cast<float>(i) - half) * w;
    kernel[i] = (simd::Sin(x) * twoFc) / x;
  }
}

// The definition, element by element. It is also the path for overlapping
// buffers, where later outputs read samples that earlier ones rewrote.
inline void AccumulatePlain(float* data, const float* s, int32_t length, const float* kernel, int32_t n) {
  for (int32_t i = 0; i < length; ++i) {
    const int32_t last = Min(n - 1, i);
    for (int32_t j = 0; j <= last; ++j) data[i] = (kernel[j] * s[i - j]) + data[i];
  }
}

// Outputs i0 ... i0 + B*kLanes - 1, all inside the buffers. Every vector's
// lanes have i >= i0, so taps 0 ... min(n - 1, i0) are valid for all of them
// and run blocked. Vector b may still take taps up to i0 + b*kLanes whole;
// beyond that its lanes differ, and each lane finishes alone. Each output
// thus adds its taps in ascending order, and never reads before s[0].
template <int B>
void AccumulateTile(float* data, const float* s, int32_t i0, const float* kernel, int32_t n) {
  VF acc[B];
#pragma GCC unroll 16
  for (int b = 0; b < B; ++b) acc[b] = simd::Load(data + i0 + b * kLanes);

  const int32_t common = Min(n - 1, i0);
  for (int32_t j = 0; j <= common; ++j) {
    const VF k = simd::Set(kernel[j]);
    const float* p = s + (i0 - j);
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) acc[b] = simd::Add(simd::Mul(k, simd::Load(p + b * kLanes)), acc[b]);
  }
  if (common == n - 1) {
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) simd::Store(data + i0 + b * kLanes, acc[b]);
    return;
  }

  // The first outputs of the block: fewer than n taps reach back to s[0].
  for (int b = 0; b < B; ++b) {
    const int32_t base = i0 + b * kLanes;
    const int32_t whole = Min(n - 1, base);
    VF a = acc[b];
    for (int32_t j = common + 1; j <= whole; ++j)
      a = simd::Add(simd::Mul(simd::Set(kernel[j]), simd::Load(s + (base - j))), a);
    simd::Store(data + base, a);
    for (int lane = 1; lane < kLanes; ++lane) {
      const int32_t i = base + lane;
      const int32_t last = Min(n - 1, i);
      for (int32_t j = whole + 1; j <= last; ++j) data[i] = (kernel[j] * s[i - j]) + data[i];
    }
  }
}

// One tile of outputs i0 ... i0 + kTile - 1 over taps j0 ... j1 - 1, every
// one of them valid, reading s[x] as lineCopy[x - base] or halfCopy[x - base].
//
// Within a block of 8 taps starting at a multiple of 8, a vector's loads
// step back 8 floats from a phase of 0, 4, 8 or 12 floats in its line (the
// tile, the block and base all sit on multiples of 8 or 16). Phases 8 and 12
// stay inside the line in the aligned copy; 0 and 4 become 8 and 12 in the
// copy that is 32 bytes further on.
inline void AccumulateWindowed(float* data, int32_t i0, const float* kernel, int32_t j0, int32_t j1,
                        const float* lineCopy, const float* halfCopy, int32_t base) {
  VF acc[kTileVectors];
#pragma GCC unroll 16
  for (int b = 0; b < kTileVectors; ++b) acc[b] = simd::Load(data + i0 + b * kLanes);
  for (int32_t js = j0; js < j1; js += 8) {
    const int32_t e0 = i0 - js - base;
    const float* from[kPhaseClasses];
#pragma GCC unroll 4
    for (int c = 0; c < kPhaseClasses; ++c) {
      const bool inLine = ((e0 + c * kLanes) & 15) >= 8;
      from[c] = (inLine ? lineCopy : halfCopy) + e0;
    }
    const int32_t taps = Min(8, j1 - js);
    for (int32_t t = 0; t < taps; ++t) {
      const VF k = simd::Set(kernel[js + t]);
#pragma GCC unroll 16
      for (int b = 0; b < kTileVectors; ++b)
        acc[b] = simd::Add(simd::Mul(k, simd::Load(from[b % kPhaseClasses] + (b * kLanes - t))), acc[b]);
    }
  }
#pragma GCC unroll 16
  for (int b = 0; b < kTileVectors; ++b) simd::Store(data + i0 + b * kLanes, acc[b]);
}

// Tiles g0 ... g0 + tiles * kTile - 1, all with g0 >= n - 1. Each output's
// taps still come in ascending order: chunk after chunk, and within a chunk
// as the tile loop adds them.
inline void AccumulateGroup(float* data, const float* s, int32_t g0, int32_t tiles, const float* kernel, int32_t n) {
  alignas(64) float lineCopy[kWindow];
  alignas(64) float halfStorage[kWindow + 8];
  float* halfCopy = halfStorage + 8;
  const int32_t outputs = tiles * kTile;
  for (int32_t j0 = 0; j0 < n; j0 += kChunkTaps) {
    const int32_t j1 = Min(n, j0 + kChunkTaps);
    const int32_t low = g0 - (j1 - 1);  // not negative: g0 >= n - 1
    const int32_t high = g0 + outputs - 1 - j0;
    const int32_t base = low & ~15;
    const size_t bytes = static_cast<size_t>(high - low + 1) * 4;
    memcpy(lineCopy + (low - base), s + low, bytes);
    memcpy(halfCopy + (low - base), s + low, bytes);
    for (int32_t t = 0; t < tiles; ++t)
      AccumulateWindowed(data, g0 + t * kTile, kernel, j0, j1, lineCopy, halfCopy, base);
  }
}

// The whole vectors left after the full tiles, as one narrower tile.
template <int B>
void AccumulateLastTile(float* data, const float* s, int32_t i0, const float* kernel, int32_t n, int vectors) {
  if (vectors == B) {
    AccumulateTile<B>(data, s, i0, kernel, n);
  } else if constexpr (B > 1) {
    AccumulateLastTile<B - 1>(data, s, i0, kernel, n, vectors);
  }
}

// The last outputs that fill no vector: each is its own chain, interleaved
// so that the chains overlap.
inline void AccumulateTail(float* data, const float* s, int32_t begin, int32_t length, const float* kernel, int32_t n) {
  float acc[kLanes];
  const int32_t count = length - begin;
  for (int32_t q = 0; q < count; ++q) acc[q] = data[begin + q];
  for (int32_t j = 0; j < n; ++j) {
    const float k = kernel[j];
    for (int32_t q = 0; q < count; ++q) {
      const int32_t i = begin + q;
      if (j <= i) acc[q] = (k * s[i - j]) + acc[q];
    }
  }
  for (int32_t q = 0; q < count; ++q) data[begin + q] = acc[q];
}

// data[i] = (kernel[j] * s[i - j]) + data[i] for j = 0 ... min(i, n - 1),
// ascending. The tiled path reorders nothing within an output; it only runs
// when no output is read again as a sample or a tap.
inline void Accumulate(float* data, const float* s, int32_t length, const float* kernel, int32_t n) {
  if (length <= 0 || n <= 0) return;
  const int64_t bytes = int64_t{length} * 4;
  if (Overlaps(data, bytes, s, bytes) || Overlaps(data, bytes, kernel, int64_t{n} * 4)) {
    AccumulatePlain(data, s, length, kernel, n);
    return;
  }
  int32_t i0 = 0;
  // The first tiles, where some outputs have fewer taps than n.
  for (; i0 + kTile <= length && i0 < n - 1; i0 += kTile) AccumulateTile<kTileVectors>(data, s, i0, kernel, n);
  while (i0 + kTile <= length) {
    const int32_t tiles = Min(kGroupOutputs / kTile, (length - i0) / kTile);
    AccumulateGroup(data, s, i0, tiles, kernel, n);
    i0 += tiles * kTile;
  }
  const int vectors = (length - i0) / kLanes;
  AccumulateLastTile<kTileVectors - 1>(data, s, i0, kernel, n, vectors);
  i0 += vectors * kLanes;
  if (i0 < length) AccumulateTail(data, s, i0, length, kernel, n);
}

// --- The filter when only every step-th output is kept ---------------------------
//
// A decimation by `step` reads filtered samples 0, step, 2 step, ... and
// nothing else, so only those outputs are worth computing; each still adds
// its taps in ascending order, so it has the bits the full filter gives it.
// For lanes to hold consecutive kept outputs, the samples are held phase by
// phase: phase r keeps x[r], x[r + step], x[r + 2 step], ..., and for one tap
// j the samples x[step i - j] of consecutive outputs i are consecutive in
// one phase.
struct Phases {
  const float* samples;  // phase 0, then phase 1, ...
  int32_t step;
  int32_t per;   // L / step: every phase holds this many samples ...
  int32_t rem;   // ... and phases 0 ... L % step - 1 one more

  int32_t Offset(int32_t r) const { return r * per + Min(r, rem); }

  // body(j, source) for j = first ... last, where x[step i - j] sits at
  // samples[source + i] (never before samples once step i >= j). No
  // division per tap: the tap's phase steps down by one and wraps to phase 0
  // every step taps.
  template <typename Body>
  void ForEachTap(int32_t first, int32_t last, Body&& body) const {
    if (first > last) return;
    int32_t a = first / step, b = first % step;
    for (int32_t j = first; j <= last; ++j) {
      body(j, b == 0 ? Offset(0) - a : Offset(step - b) - a - 1);
      if (++b == step) {
        b = 0;
        ++a;
      }
    }
  }
};

// Kept outputs i0 ... i0 + B*kLanes - 1, written to data[step i]. The same
// shape as AccumulateTile: taps that every lane reaches run blocked, then
// each vector, then each lane, finishes its own. Near the start of the block
// the finishing taps are many (a kept output reaches step times further back
// than its index), so they run as interleaved chains: the vectors' side by
// side, then each vector's lanes side by side, every chain still in
// ascending tap order.
template <int B>
void DecimatedTile(float* data, const Phases& x, int32_t i0, const float* kernel, int32_t n) {
  VF acc[B];
  const float* first = x.samples + x.Offset(0) + i0;  // the unfiltered x[step i]
#pragma GCC unroll 16
  for (int b = 0; b < B; ++b) acc[b] = simd::Load(first + b * kLanes);

  const int32_t common = Min(n - 1, x.step * i0);
  x.ForEachTap(0, common, [&](int32_t j, int32_t source) {
    const VF k = simd::Set(kernel[j]);
    const float* p = x.samples + (source + i0);
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) acc[b] = simd::Add(simd::Mul(k, simd::Load(p + b * kLanes)), acc[b]);
  });
  if (common == n - 1) {
    alignas(32) float out[kLanes];
    for (int b = 0; b < B; ++b) {
      simd::Store(out, acc[b]);
      for (int lane = 0; lane < kLanes; ++lane) data[x.step * (i0 + b * kLanes + lane)] = out[lane];
    }
    return;
  }

  // Vector b takes taps up to whole[b] with all its lanes; the later vectors
  // reach further, so the last one bounds the loop.
  int32_t whole[B];
#pragma GCC unroll 16
  for (int b = 0; b < B; ++b) whole[b] = Min(n - 1, x.step * (i0 + b * kLanes));
  x.ForEachTap(common + 1, whole[B - 1], [&](int32_t j, int32_t source) {
    const VF k = simd::Set(kernel[j]);
    const float* p = x.samples + (source + i0);
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b)
      if (j <= whole[b]) acc[b] = simd::Add(simd::Mul(k, simd::Load(p + b * kLanes)), acc[b]);
  });

  for (int b = 0; b < B; ++b) {
    const int32_t base = i0 + b * kLanes;
    alignas(32) float v[kLanes];
    simd::Store(v, acc[b]);
    int32_t last[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) last[lane] = Min(n - 1, x.step * (base + lane));
    x.ForEachTap(whole[b] + 1, last[kLanes - 1], [&](int32_t j, int32_t source) {
      const float k = kernel[j];
      const float* p = x.samples + (source + base);
#pragma GCC unroll 8
      for (int lane = 1; lane < kLanes; ++lane)
        if (j <= last[lane]) v[lane] = (k * p[lane]) + v[lane];
    });
    for (int lane = 0; lane < kLanes; ++lane) data[x.step * (base + lane)] = v[lane];
  }
}

template <int B>
void DecimatedLastTile(float* data, const Phases& x, int32_t i0, const float* kernel, int32_t n, int vectors) {
  if (vectors == B) {
    DecimatedTile<B>(data, x, i0, kernel, n);
  } else if constexpr (B > 1) {
    DecimatedLastTile<B - 1>(data, x, i0, kernel, n, vectors);
  }
}

// data[step i] for i = 0 ... count - 1, as Accumulate would leave them; the
// other elements of data are not written.
inline void AccumulateDecimated(float* data, const Phases& x, int32_t count, const float* kernel, int32_t n) {
  int32_t i0 = 0;
  for (; i0 + kTile <= count; i0 += kTile) DecimatedTile<kTileVectors>(data, x, i0, kernel, n);
  const int vectors = (count - i0) / kLanes;
  DecimatedLastTile<kTileVectors - 1>(data, x, i0, kernel, n, vectors);
  for (i0 += vectors * kLanes; i0 < count; ++i0) {
    const int32_t last = Min(n - 1, x.step * i0);
    float v = x.samples[x.Offset(0) + i0];
    x.ForEachTap(0, last, [&](int32_t j, int32_t source) { v = (kernel[j] * x.samples[source + i0]) + v; });
    data[x.step * i0] = v;
  }
}

// output[i] = ((input[k1] - input[k]) * frac) + input[k], k = floor(i * ratio).
inline void Interpolate(const float* input, int32_t inputLength, float* output, int32_t outputLength, float ratio) {
  const int32_t lastIndex = inputLength - 1;
  int32_t i = 0;
  // Blocks read all their samples before writing, so they run only where
  // the output cannot be what a later element reads.
  if (!Overlaps(input, int64_t{inputLength} * 4, output, int64_t{outputLength} * 4)) {
    const VF r = simd::Set(ratio);
    const simd::VI last = simd::SetI32(static_cast<uint32_t>(lastIndex));
    const simd::VI one = simd::SetI32(1);
    alignas(32) int32_t k[kLanes];
    alignas(32) int32_t k1[kLanes];
    alignas(32) float a[kLanes];
    alignas(32) float b[kLanes];
    for (; i + kLanes <= outputLength; i += kLanes) {
      const VF pos = simd::Mul(simd::Iota(i), r);
      const simd::VI kv = simd::FloorToInt(pos);
      simd::StoreBits(k, kv);
      simd::StoreBits(k1, simd::MinI32(simd::AddI32(kv, one), last));
      for (int lane = 0; lane < kLanes; ++lane) {
        a[lane] = input[k[lane]];
        b[lane] = input[k1[lane]];
      }
      const VF frac = simd::Sub(pos, simd::FromInt(kv));
      const VF va = simd::Load(a);
      simd::Store(output + i, simd::Add(simd::Mul(simd::Sub(simd::Load(b), va), frac), va));
    }
  }
  for (; i < outputLength; ++i) {
    const float pos = static_cast<float>(i) * ratio;
    const int32_t k = simd::TruncToInt(floorf(pos));
    const int32_t k1 = Min(k + 1, lastIndex);
    const float frac = pos - static_cast<float>(k);
    output[i] = ((input[k1] - input[k]) * frac) + input[k];
  }
}

// Taps of the kernel for a roll-off `range` wide: rint(3.1 / (range /
// sampleRate)), raised to the next even number so that no tap sits at t = 0.
inline int32_t SincKernelLength(float sampleRate, float range) {
  const int32_t m = simd::TruncToInt(rintf(3.1f / (range / sampleRate)));
  return (m & 1) != 0 ? m + 1 : m;
}

}  // namespace Orovox::OROVOX_NAMESPACE::FilterTiles
