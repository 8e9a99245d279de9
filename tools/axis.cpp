#include "axis.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>

namespace Orovox::Tool {
namespace {

// A 3 x 5 font: one row a byte, the left column the highest of three bits.
// Drawn twice its size, so that the labels stay legible on any screen.
struct Glyph {
  char c;
  uint8_t rows[5];
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'s', {0, 7, 4, 1, 7}},
};
constexpr int kScale = 2;
constexpr int kAdvance = 4 * kScale;  // glyph and one blank column
constexpr int kMajorTick = 3, kMinorTick = 2, kTextTop = 4;

constexpr Rgba32Pixel kBackground{250, 250, 250, 255};
constexpr Rgba32Pixel kInk{30, 30, 30, 255};
constexpr Rgba32Pixel kMinorInk{140, 140, 140, 255};

const Glyph* Find(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

std::string TwoDigits(int64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(n));
  return buf;
}

// 12s, 1:05, 1:00:00: the seconds people read off a player.
std::string Label(int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + ":" + TwoDigits(seconds % 60);
  return std::to_string(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
}

int TextWidth(const std::string& text) { return static_cast<int>(text.size()) * kAdvance - kScale; }

}  // namespace

Picture WithTimeAxis(const Picture& tile, double startSeconds, double fps) {
  if (tile.width < 1 || tile.height < 1 ||
      tile.pixels.size() != static_cast<size_t>(tile.width) * static_cast<size_t>(tile.height))
    throw Error("time axis: the picture is " + std::to_string(tile.width) + " x " + std::to_string(tile.height) +
                " with " + std::to_string(tile.pixels.size()) + " pixels; give a non-empty picture");
  if (!std::isfinite(fps) || fps <= 0.0)
    throw Error("time axis: fps must be a positive number, not " + std::to_string(fps));
  if (!std::isfinite(startSeconds) || startSeconds < 0.0)
    throw Error("time axis: the start must be 0 or more seconds, not " + std::to_string(startSeconds));
  const int64_t height = int64_t{tile.height} + kTimeAxisHeight;
  if (height * tile.width > std::numeric_limits<int32_t>::max())
    throw Error("time axis: the picture would hold more than 2^31 - 1 pixels; cut it into shorter pieces");

  Picture out;
  out.width = tile.width;
  out.height = static_cast<int32_t>(height);
  out.pixels = tile.pixels;
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), kBackground);
  auto put = [&](int64_t x, int64_t y, Rgba32Pixel p) {
    if (x >= 0 && x < out.width) out.pixels[static_cast<size_t>((tile.height + y) * out.width + x)] = p;
  };

  const double end = startSeconds + tile.width / fps;
  // Labels every 1, 2, 5, 10, 15, 30 seconds, minutes, ... : the first step
  // whose labels, as wide as the longest one, keep a gap between them.
  const int widest = TextWidth(Label(static_cast<int64_t>(end)));
  static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 18000, 36000};
  double step = 0.0;
  for (double s : kSteps)
    if (s * fps >= widest + 3 * kScale) {
      step = s;
      break;
    }
  if (step == 0.0) step = std::ceil((widest + 3 * kScale) / fps / 36000.0) * 36000.0;
  const bool minor = fps >= 3.0;  // a tick every second stays three pixels apart

  int64_t lastRight = std::numeric_limits<int64_t>::min();  // of the last label drawn
  for (int64_t s = static_cast<int64_t>(std::ceil(startSeconds)); s < end; ++s) {
    const bool major = std::fmod(static_cast<double>(s), step) == 0.0;
    if (!major && !minor) continue;
    const int64_t x = std::llround((s - startSeconds) * fps);
    if (x >= out.width) break;
    for (int y = 0; y < (major ? kMajorTick : kMinorTick); ++y) put(x, y, major ? kInk : kMinorInk);
    if (!major) continue;
    // Centred on its tick, moved inside the picture at either edge, and left
    // out rather than drawn over the one before.
    const std::string text = Label(s);
    const int width = TextWidth(text);
    if (width > out.width) continue;
    int64_t left = x - width / 2;
    if (left < 0) left = 0;
    if (left + width > out.width) left = out.width - width;
    if (left <= lastRight + kScale) continue;
    for (size_t i = 0; i < text.size(); ++i) {
      const Glyph* g = Find(text[i]);
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (g->rows[row] & (4 >> col))
            for (int dy = 0; dy < kScale; ++dy)
              for (int dx = 0; dx < kScale; ++dx)
                put(left + static_cast<int64_t>(i) * kAdvance + col * kScale + dx, kTextTop + row * kScale + dy, kInk);
    }
    lastRight = left + width;
  }
  return out;
}

}  // namespace Orovox::Tool
