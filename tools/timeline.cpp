/*
 * Turns analysed frames into timeline text handed to the emit callback, either as a line per frame
 * or as cues gathered in a CueBuilder and written once the duration is known. The constructor
 * emits the CSV header when one applies, Add labels and formats each frame, and Finish writes
 * whatever waits for the duration. With a shaper, frames are labelled and valued by mouth shape,
 * the raw shape values passing through the smoother; without one, they are labelled by phoneme.
 * Construct, call Add per frame in time order, then call Finish once.
 */
#include "timeline.h"

#include "shapes.h"

namespace Orovox::Tool {

TimelineWriter::TimelineWriter(const TimelineSettings& settings, const Profile& profile, const MouthShaper* shaper,
                               std::optional<Smoother> smoother, Emit emit)
    : settings_(settings), profile_(profile), shaper_(shaper), smoother_(std::move(smoother)), emit_(std::move(emit)),
      rest_(shaper ? shaper->label(-1) : settings.silence), json_(settings.format == "json") {
  if (shaper_) {
    // One slot per shape, so values() can write into it each frame without reallocating.
    raw_.resize(shaper_->size());
    if (smoother_) smoother_->reset(shaper_->restValues());
  }
  // Cues and JSON print nothing until Finish, but CSV frame lines go out as they come, so their
  // header must be first.
  if (!settings_.cues && !json_) emit_(shaper_ ? ShapeCsvHeader(*shaper_) : FrameCsvHeader(profile_));
}

const std::string& TimelineWriter::Add(double time, const Frame& frame) {
  const std::string& label = shaper_ ? shaper_->label(frame.mainPhoneme) : Label(frame, profile_, settings_.silence);
  // Counted for cues too; for JSON the count decides whether a separator precedes the line.
  ++frames_;
  if (settings_.cues) {
    cues_.Add(time, label);
    return label;
  }
  std::string line;
  if (shaper_) {
    shaper_->values(frame.weights.data(), frame.volume, raw_.data());
    // The time step is one frame period, e.g. 1/60 s at 60 fps.
    const std::vector<float>& values = smoother_->step(raw_, 1.0 / settings_.fps);
    const float openness = shaper_->openness()(frame.volume);
    line = json_ ? ShapeJsonLine(time, frame.volume, openness, label, values.data(), values.size())
                 : ShapeCsvLine(time, frame.volume, openness, label, values.data(), values.size());
  } else {
    line = json_ ? FrameJsonLine(time, frame, label) : FrameCsvLine(time, frame, label);
  }
  if (!json_) emit_(line);
  else body_.Append(frames_ > 1 ? ",\n" + line : line);
  return label;
}

void TimelineWriter::Finish(double duration) {
  const TimelineSettings& s = settings_;
  if (s.cues) {
    const std::vector<Cue> merged = MergeCues(cues_.Finish(duration), s.minCue);
    if (s.format == "tsv") emit_(CuesTsv(merged, rest_));
    else if (s.format == "moho") emit_(CuesMoho(merged, s.fps, rest_));
    else if (shaper_)
      emit_(json_ ? ShapeCuesJson({s.file, s.rate, duration, s.fps, s.mapping, *shaper_, rest_}, merged)
                  : ShapeCuesCsv(merged));
    else emit_(json_ ? CuesJson({s.file, s.rate, duration, s.fps, profile_, s.silence}, merged) : CuesCsv(merged));
    return;
  }
  // CSV frame lines were already emitted in Add, so nothing remains.
  if (!json_) return;
  emit_(shaper_ ? ShapesJsonHead({s.file, s.rate, duration, s.fps, s.mapping, *shaper_, rest_})
                : FramesJsonHead({s.file, s.rate, duration, s.fps, profile_, s.silence}));
  body_.ReadBack([&](const char* data, size_t size) { emit_(std::string(data, size)); });
  // The newline ends the last frame line only if one exists, so an empty run still gives a
  // well-formed empty array.
  emit_(std::string(frames_ > 0 ? "\n" : "") + kJsonFramesEnd);
}

}  // namespace Orovox::Tool
