// The planned frame as the API holds it: the tables an analyzer's settings
// decide, prepared once with the variant set the library itself picks on
// this processor, and shared by every copy of the analyzer. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orovox/orovox.h"
#include "src/lipsync/frame_plan.h"

namespace Orovox {

struct FramePlan {
  const Plan::Functions* functions = nullptr;
  Plan::Settings settings;
  size_t scratchBytes = 0;
  std::unique_ptr<std::byte[]> storage;  // the tables, 64-byte aligned inside
  const void* tables = nullptr;

  // Null where the settings get no plan; the analyzer then runs the entry.
  static std::shared_ptr<const FramePlan> For(const Profile& profile, int32_t inputRate, size_t blockLength);
};

// The set the library runs on this processor: its planned frame.
const Plan::Functions& PlannedFunctions();

}  // namespace Orovox
