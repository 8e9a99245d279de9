// A time axis under a picture of frames, for pictures cut into pieces of a
// few seconds (--picture-seconds) that are looked at one by one.
#pragma once

#include "orovox/orovox.h"

namespace Orovox::Tool {

// Rows added below the picture: ticks, then a line of digits.
constexpr int32_t kTimeAxisHeight = 14;

// `tile` (one column per frame, its first column the frame at `startSeconds`,
// `fps` columns a second) with kTimeAxisHeight opaque rows below it: a tick
// at every second, longer and labelled ("12s", "1:05", "1:00:00") at every
// 1, 2, 5, 10, ... seconds, as often as the labels fit. Throws Error for an
// empty or inconsistent picture, or an fps or start that is not a positive
// (non-negative) finite number.
Picture WithTimeAxis(const Picture& tile, double startSeconds, double fps);

}  // namespace Orovox::Tool
