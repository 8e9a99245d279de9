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
  // The product is taken in 64 bits before either side is narrowed to the job's 32-bit fields, so
  // 100000 frames by 24000 rows (2.4e9 pixels) throws here instead of wrapping.
  if (width * height > INT32_MAX)
    throw Error(std::string(what) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is more than 2^31 - 1; paint fewer frames or fewer rows");
  Picture picture;
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  // A zero width or height leaves no pixels, and both painters return such a picture without
  // running a job.
  picture.pixels.resize(static_cast<size_t>(width * height));
  return picture;
}

template <class T>
NativeArray<T> Borrowed(std::vector<T>& v) {
  // The view points into the vector's own buffer, so the vector must stay alive and unresized
  // until the job returns; the int32 size holds because Blank capped the pixel count.
  return {v.data(), static_cast<int32_t>(v.size()), kAllocatorNone};
}

// The frames' volumes and the one field a picture reads, so that the other
// may differ in count between frames.
PictureFrames ColumnsOf(const std::vector<Frame>& frames, std::vector<float> Frame::*field) {
  PictureFrames columns;
  // One scratch Frame is reused and only the chosen field and the volume are overwritten, so the
  // other field stays empty in every column and add() never finds its counts differing.
  Frame column;
  for (const Frame& f : frames) {
    column.*field = f.*field;
    column.volume = f.volume;
    columns.add(column);
  }
  return columns;
}

// The stretch [first, first + count) of `size` frames; count -1: to the end.
int64_t Stretch(int64_t size, int64_t first, int64_t count, const char* what) {
  // A negative count means the rest: with 100 frames, first 40 and count -1 give 60, while first
  // 90 with count 20 throws, as does first 101.
  if (count < 0) count = size - first;
  if (first < 0 || first > size || count < 0 || count > size - first)
    throw Error(std::string(what) + ": frames " + std::to_string(first) + " to " + std::to_string(first + count) +
                " are not among the " + std::to_string(size) + " frames added");
  return count;
}

}  // namespace

void PictureFrames::add(const Frame& frame) {
  // The first frame added fixes both per-frame counts, and every later frame must match them.
  if (volume_.empty()) {
    mfccCount_ = frame.mfcc.size();
    weightCount_ = frame.weights.size();
  } else if (frame.mfcc.size() != mfccCount_ || frame.weights.size() != weightCount_) {
    throw Error("pictures: frame " + std::to_string(volume_.size()) + " has " + std::to_string(frame.mfcc.size()) +
                " coefficients and " + std::to_string(frame.weights.size()) + " weights, frame 0 has " +
                std::to_string(mfccCount_) + " and " + std::to_string(weightCount_) + "; add frames of one analysis");
  }
  // Stored flat and frame-major: frame i's coefficients start at i * mfccCount_ and its weights at
  // i * weightCount_.
  mfcc_.insert(mfcc_.end(), frame.mfcc.begin(), frame.mfcc.end());
  weights_.insert(weights_.end(), frame.weights.begin(), frame.weights.end());
  volume_.push_back(frame.volume);
  // Only finite values move the ramp bounds and the loudest volume, so a NaN or infinite frame is
  // stored but cannot stretch the scale.
  for (float c : frame.mfcc)
    if (std::isfinite(c)) lo_ = std::min(lo_, c), hi_ = std::max(hi_, c);
  if (std::isfinite(frame.volume)) loudest_ = std::max(loudest_, frame.volume);
}

Picture PictureFrames::heatmap(int32_t rowHeight, int64_t first, int64_t count) const {
  if (rowHeight < 1) throw Error("heat map: row height must be at least 1 (got " + std::to_string(rowHeight) + ")");
  count = Stretch(size(), first, count, "heat map");
  const size_t m = mfccCount_;
  const int64_t width = count;
  // One band of rowHeight pixels per coefficient; with no coefficients the height is 0 and the
  // blank picture is returned.
  const int64_t height = static_cast<int64_t>(m) * rowHeight;
  Picture picture = Blank(width, height, "heat map");
  if (picture.pixels.empty()) return picture;
  // The colour ramp spans the finite values; with none, or only one, any
  // range paints the same picture.
  float lo = lo_, hi = hi_;
  if (!(lo <= hi)) lo = 0.0f, hi = 1.0f;
  // Widens a zero-width range: if every finite value is 3.0, the ramp spans 3 to 4.
  if (lo == hi) hi = lo + 1.0f;
  std::vector<float> values(picture.pixels.size());
  for (int64_t y = 0; y < height; ++y) {
    // Rows run top-down from the last coefficient: with m = 12 and rowHeight 4, y 0 to 3 show
    // coefficient 11 and y 44 to 47 show coefficient 0.
    const size_t coefficient = m - 1 - static_cast<size_t>(y / rowHeight);
    for (int64_t x = 0; x < width; ++x)
      values[static_cast<size_t>(y * width + x)] = mfcc_[static_cast<size_t>(first + x) * m + coefficient];
  }
  PaintHeatmapJob job{};
  job.pixels = Borrowed(picture.pixels);
  job.values = Borrowed(values);
  job.width = picture.width;
  job.height = picture.height;
  job.minValue = lo;
  job.maxValue = hi;
  // The job writes through the borrowed views, so the picture is filled in place before it is
  // returned.
  LibraryEntries().PaintHeatmapJob(job);
  return picture;
}

Picture PictureFrames::bars(const Profile& profile, int32_t height, float smoothing, int64_t first,
                            int64_t count) const {
  if (height < 1) throw Error("phoneme bars: height must be at least 1 (got " + std::to_string(height) + ")");
  if (!(smoothing >= 0.0f && smoothing <= 1.0f))
    throw Error("phoneme bars: smoothing must be from 0 to 1 (got " + std::to_string(smoothing) + ")");
  const size_t k = profile.phonemeCount();
  if (profile.colors.size() != k)
    throw Error("phoneme bars: the profile has " + std::to_string(profile.colors.size()) + " colours for " +
                std::to_string(k) + " phonemes; validate it first");
  if (!volume_.empty() && weightCount_ != k)
    throw Error("phoneme bars: frame 0 has " + std::to_string(weightCount_) + " weights for the profile's " +
                std::to_string(k) + " phonemes; paint frames analysed with it");
  count = Stretch(size(), first, count, "phoneme bars");
  Picture picture = Blank(count, height, "phoneme bars");
  if (picture.pixels.empty()) return picture;
  // Copies only the weights of frames first to first + count - 1, k per frame, so the job sees a
  // compact slice.
  std::vector<float> weights(weights_.begin() + static_cast<std::ptrdiff_t>(first) * static_cast<std::ptrdiff_t>(k),
                             weights_.begin() + static_cast<std::ptrdiff_t>(first + count) * static_cast<std::ptrdiff_t>(k));
  std::vector<float> levels;
  levels.reserve(static_cast<size_t>(count));
  for (int64_t x = first; x < first + count; ++x) {
    const float volume = volume_[static_cast<size_t>(x)];
    // The job's bar reaches half * sqrt(level) from the centre, so the
    // squared share makes the bar's height follow the volume.
    const float share = loudest_ > 0.0f && std::isfinite(volume) ? volume / loudest_ : 0.0f;
    // With loudest 0.8 and volume 0.4 the share is 0.5 and the level 0.25, whose square root gives
    // a bar half its full reach.
    levels.push_back(share * share);
  }
  // Copied because Borrowed takes a non-const vector and the profile is const.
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

Picture PaintHeatmap(const std::vector<Frame>& frames, int32_t rowHeight) {
  if (rowHeight < 1) throw Error("heat map: row height must be at least 1 (got " + std::to_string(rowHeight) + ")");
  // Counts are checked here as well so that the error names the offending frame against frame 0;
  // weights are not compared, since a heat map never reads them.
  const size_t m = frames.empty() ? 0 : frames[0].mfcc.size();
  for (size_t x = 0; x < frames.size(); ++x)
    if (frames[x].mfcc.size() != m)
      throw Error("heat map: frame " + std::to_string(x) + " has " + std::to_string(frames[x].mfcc.size()) +
                  " coefficients, frame 0 has " + std::to_string(m) + "; paint frames of one analysis");
  return ColumnsOf(frames, &Frame::mfcc).heatmap(rowHeight);
}

Picture PaintPhonemeBars(const std::vector<Frame>& frames, const Profile& profile, int32_t height, float smoothing) {
  if (height < 1) throw Error("phoneme bars: height must be at least 1 (got " + std::to_string(height) + ")");
  if (!(smoothing >= 0.0f && smoothing <= 1.0f))
    throw Error("phoneme bars: smoothing must be from 0 to 1 (got " + std::to_string(smoothing) + ")");
  const size_t k = profile.phonemeCount();
  // The per-frame weight check applies only when the profile's colours match its phonemes;
  // otherwise bars() reports the colour mismatch first.
  for (size_t x = 0; x < frames.size(); ++x)
    if (frames[x].weights.size() != k && profile.colors.size() == k)
      throw Error("phoneme bars: frame " + std::to_string(x) + " has " + std::to_string(frames[x].weights.size()) +
                  " weights for the profile's " + std::to_string(k) + " phonemes; paint frames analysed with it");
  return ColumnsOf(frames, &Frame::weights).bars(profile, height, smoothing);
}

}  // namespace Orovox
