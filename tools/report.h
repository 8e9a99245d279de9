// orovox analyze --report: one self-contained HTML page that shows what the
// analysis heard, to look at while listening.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "orovox/orovox.h"
#include "writers.h"

namespace Orovox::Tool {

struct ReportInput {
  std::string file;        // the recording as messages show it
  int32_t rate = 0;        // of the recording
  double duration = 0.0;   // seconds
  double fps = 60.0;
  int64_t frames = 0;      // frame i is centred on i / fps

  // The recording for the player: either its encoded bytes (embedded as a
  // data: URL with `audioMime`) or, when `audioLink` is not empty, a path
  // relative to the report's folder.
  std::string audioBytes, audioMime, audioLink;

  // Summary rows (name, value) shown as given: profile, settings, mapping.
  std::vector<std::pair<std::string, std::string>> summary;

  // What the cue track and the mouth display name: the profile's phonemes or
  // the mapping's shapes, and the label of quiet frames.
  std::vector<std::string> labels;
  std::vector<ColorEntry> colors;   // one per label, 0 to 1
  std::vector<std::string> mouths;  // per label: A, I, U, E, O or "" (closed)
  std::string rest;                 // the label of quiet frames (drawn closed)
  std::string mapping;              // the mapping's name, or "" for phonemes

  std::vector<float> volume;  // per frame (RMS)
  std::vector<int32_t> label; // per frame: index into labels, -1 for rest
  std::vector<Cue> cues;      // the cue track, in time order

  // The library's pictures of frames [first, first + count): one tile each.
  std::function<Picture(int64_t first, int64_t count)> heatmap, bars;
  double tileSeconds = 10.0;  // frames per tile: tileSeconds * fps
};

// Writes the page to `out` tile by tile, so that memory holds one tile's
// pixels at a time. Inconsistent input (counts that differ from `frames`,
// a label index out of range, an unknown mouth, cues out of order, an
// empty first picture) throws Error naming the field and the fix before
// anything is written; an error from a later tile's picture leaves a
// partial page, so write to a file that is renamed into place at the end.
void WriteReport(const ReportInput& input, std::ostream& out);

}  // namespace Orovox::Tool
