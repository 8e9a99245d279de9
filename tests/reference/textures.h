// The two texture jobs, pixel by pixel, as the algorithms read.
#pragma once

#include <cmath>

#include "reference/common.h"

namespace Orovox::Reference {

// Clamp to [0, 1] (NaN passes), scale by 255, round in the current mode; the
// truncating conversion turns NaN into INT32_MIN, whose low byte is 0.
inline uint32_t ChannelByte(float x) {
  const float scaled = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x) * 255.0f;
  return static_cast<uint32_t>(Trunc(std::rint(scaled))) & 0xFFu;
}

inline uint32_t Pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// The colour of one value: a cosine ramp folded into six bands.
template <class M>
uint32_t HeatColor(float v, float minValue, float maxValue) {
  const float range = maxValue - minValue;
  const float t = (v - minValue) / range;
  const float c = M::Cos(t * 3.1415927f);
  const float s = (1.0f - ((1.0f - c) * 0.5f)) * 5.0f;
  // The truncated remainder by 2, in double as C's fmod works it out.
  const float m = std::fabs(s) < 2.0f ? s : static_cast<float>(double{s} - 2.0 * std::trunc(double{s} * 0.5));
  const float h = 1.0f - std::fabs(m - 1.0f);
  float r, g, b;
  if (s < 1.0f) {
    r = 1.0f, g = h, b = 0.0f;
  } else if (s < 2.0f) {
    r = h, g = 1.0f, b = 0.0f;
  } else if (s < 3.0f) {
    r = 0.0f, g = 1.0f, b = h;
  } else if (s < 4.0f) {
    r = 0.0f, g = h, b = 1.0f;
  } else {
    r = 0.5f * h, g = 0.0f, b = 0.5f;
  }
  return Pixel(ChannelByte(r), ChannelByte(g), ChannelByte(b), 255u);
}

template <class M>
void PaintHeatmap(const PaintHeatmapJob& job) {
  if (job.height <= 0 || job.width <= 0) return;
  auto* pixels = reinterpret_cast<uint32_t*>(job.pixels.elements);
  for (int32_t y = 0; y < job.height; ++y) {
    for (int32_t x = 0; x < job.width; ++x) {
      const int32_t index = y * job.width + x;
      pixels[index] = HeatColor<M>(job.values.elements[index], job.minValue, job.maxValue);
    }
  }
}

inline void PaintPhonemeBars(const PaintPhonemeBarsJob& job) {
  if (job.width <= 0 || job.height <= 0) return;
  const float half = static_cast<float>(job.height) * 0.5f;
  auto* pixels = reinterpret_cast<uint32_t*>(job.pixels.elements);
  const uint32_t colorCount = static_cast<uint32_t>(job.colors.length);
  float runR = 0.0f, runG = 0.0f, runB = 0.0f;
  for (int32_t c = 0; c < job.width; ++c) {
    float tr = 0.0f, tg = 0.0f, tb = 0.0f;
    for (int32_t j = 0; j < job.phonemeCount && colorCount > 0; ++j) {
      const float w = job.weights.elements[c * job.phonemeCount + j];
      const ColorEntry& k = job.colors.elements[static_cast<uint32_t>(j) % colorCount];
      tr = tr + w * k.r;
      tg = tg + w * k.g;
      tb = tb + w * k.b;
    }
    runR = runR + (tr - runR) * job.smoothing;
    runG = runG + (tg - runG) * job.smoothing;
    runB = runB + (tb - runB) * job.smoothing;
    const uint32_t rgb = Pixel(ChannelByte(runR), ChannelByte(runG), ChannelByte(runB), 0u);
    const float level = job.levels.elements[c];
    for (int32_t r = 0; r < job.height; ++r) {
      const float d = (static_cast<float>(r) - half) / half;
      pixels[r * job.width + c] = rgb | (level < d * d ? 0u : 0xFF000000u);
    }
  }
}

}  // namespace Orovox::Reference
