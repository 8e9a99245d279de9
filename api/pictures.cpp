// Pictures of a timeline, painted by the library's texture jobs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "api/internal.h"
#include "orovox/orovox.h"

namespace Orovox {
namespace {

// The jobs index pixels with 32-bit integers.
Picture Blank(int64_t width, int64_t height, const char* what) {
  if (width * height > INT32_MAX)
    throw Error(std::string(what) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is more than 2^31 - 1; paint fewer frames or fewer rows");
  Picture picture;
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.pixels.resize(static_cast<size_t>(width * height));
  return picture;
}

template <class T>
NativeArray<T> Borrowed(std::vector<T>& v) {
  return {v.data(), static_cast<int32_t>(v.size()), kAllocatorNone};
}

}  // namespace

Picture PaintHeatmap(const std::vector<Frame>& frames, int32_t rowHeight) {
  if (rowHeight < 1) throw Error("heat map: row height must be at least 1 (got " + std::to_string(rowHeight) + ")");
  const size_t m = frames.empty() ? 0 : frames[0].mfcc.size();
  for (size_t x = 0; x < frames.size(); ++x)
    if (frames[x].mfcc.size() != m)
      throw Error("heat map: frame " + std::to_string(x) + " has " + std::to_string(frames[x].mfcc.size()) +
                  " coefficients, frame 0 has " + std::to_string(m) + "; paint frames of one analysis");
  const int64_t width = static_cast<int64_t>(frames.size());
  const int64_t height = static_cast<int64_t>(m) * rowHeight;
  Picture picture = Blank(width, height, "heat map");
  if (picture.pixels.empty()) return picture;
  // The colour ramp spans the finite values; with none, or only one, any
  // range paints the same picture.
  float lo = INFINITY, hi = -INFINITY;
  for (const Frame& f : frames)
    for (float c : f.mfcc)
      if (std::isfinite(c)) lo = std::min(lo, c), hi = std::max(hi, c);
  if (!(lo <= hi)) lo = 0.0f, hi = 1.0f;
  if (lo == hi) hi = lo + 1.0f;
  std::vector<float> values(picture.pixels.size());
  for (int64_t y = 0; y < height; ++y) {
    const size_t coefficient = m - 1 - static_cast<size_t>(y / rowHeight);
    for (int64_t x = 0; x < width; ++x)
      values[static_cast<size_t>(y * width + x)] = frames[static_cast<size_t>(x)].mfcc[coefficient];
  }
  PaintHeatmapJob job{};
  job.pixels = Borrowed(picture.pixels);
  job.values = Borrowed(values);
  job.width = picture.width;
  job.height = picture.height;
  job.minValue = lo;
  job.maxValue = hi;
  LibraryEntries().PaintHeatmapJob(job);
  return picture;
}

Picture PaintPhonemeBars(const std::vector<Frame>& frames, const Profile& profile, int32_t height, float smoothing) {
  if (height < 1) throw Error("phoneme bars: height must be at least 1 (got " + std::to_string(height) + ")");
  if (!(smoothing >= 0.0f && smoothing <= 1.0f))
    throw Error("phoneme bars: smoothing must be from 0 to 1 (got " + std::to_string(smoothing) + ")");
  const size_t k = profile.phonemeCount();
  if (profile.colors.size() != k)
    throw Error("phoneme bars: the profile has " + std::to_string(profile.colors.size()) + " colours for " +
                std::to_string(k) + " phonemes; validate it first");
  for (size_t x = 0; x < frames.size(); ++x)
    if (frames[x].weights.size() != k)
      throw Error("phoneme bars: frame " + std::to_string(x) + " has " + std::to_string(frames[x].weights.size()) +
                  " weights for the profile's " + std::to_string(k) + " phonemes; paint frames analysed with it");
  Picture picture = Blank(static_cast<int64_t>(frames.size()), height, "phoneme bars");
  if (picture.pixels.empty()) return picture;
  float loudest = 0.0f;
  for (const Frame& f : frames)
    if (std::isfinite(f.volume)) loudest = std::max(loudest, f.volume);
  std::vector<float> weights, levels;
  weights.reserve(frames.size() * k);
  levels.reserve(frames.size());
  for (const Frame& f : frames) {
    weights.insert(weights.end(), f.weights.begin(), f.weights.end());
    // The job's bar reaches half * sqrt(level) from the centre, so the
    // squared share makes the bar's height follow the volume.
    const float share = loudest > 0.0f && std::isfinite(f.volume) ? f.volume / loudest : 0.0f;
    levels.push_back(share * share);
  }
  std::vector<ColorEntry> colors = profile.colors;
  PaintPhonemeBarsJob job{};
  job.pixels = Borrowed(picture.pixels);
  job.colors = Borrowed(colors);
  job.weights = Borrowed(weights);
  job.levels = Borrowed(levels);
  job.width = picture.width;
  job.height = picture.height;
  job.phonemeCount = static_cast<int32_t>(k);
  job.smoothing = smoothing;
  LibraryEntries().PaintPhonemeBarsJob(job);
  return picture;
}

}  // namespace Orovox
