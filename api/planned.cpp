// Preparing an analyzer's planned frame.
#include "api/planned.h"

#include <cstdint>

#include "orovox/abi/host.h"

namespace Orovox {

// A function-local static, so the choice is made on the first call, guarded by the language, and
// every later call returns the same set.
const Plan::Functions& PlannedFunctions() {
  // Chosen once, by the rule burst.initialize applies to the entries.
  static const Plan::Functions& chosen =
      Host::Library::ChosenSet() == Host::VariantSet::Avx2 ? avx2::Plan::kFunctions : sse2::Plan::kFunctions;
  return chosen;
}

std::shared_ptr<const FramePlan> FramePlan::For(const Profile& profile, int32_t inputRate, size_t blockLength) {
  auto plan = std::make_shared<FramePlan>();
  plan->functions = &PlannedFunctions();
  Plan::Settings& s = plan->settings;
  s.blockLength = static_cast<int32_t>(blockLength);
  s.inputRate = inputRate;
  s.analysisRate = profile.analysisRate;
  s.melChannels = profile.melChannels;
  s.mfccCount = profile.mfccCount;
  s.rows = static_cast<int32_t>(profile.rowCount());
  s.method = profile.method;
  const size_t bytes = plan->functions->tableBytes(s);
  // A zero table size means these settings get no plan.
  if (bytes == 0) return nullptr;
  plan->scratchBytes = plan->functions->scratchBytes(s);
  // Allocates 64 spare bytes and rounds up to the next 64-byte boundary: a buffer at an address
  // ending in 40 starts its tables 24 bytes in, while an aligned one starts at 0.
  plan->storage.reset(new std::byte[bytes + 64]);
  void* aligned = plan->storage.get() + (64 - reinterpret_cast<uintptr_t>(plan->storage.get()) % 64) % 64;
  plan->functions->prepare(s, aligned);
  plan->tables = aligned;
  return plan;
}

}  // namespace Orovox
