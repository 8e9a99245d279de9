// What every transcription shares: the processor's truncating conversion,
// and temporaries from the host's tracked allocator taken exactly as the
// library takes them (same count, same sizes, zero fill), so that the
// benchmarks' baselines measure the arithmetic and not another allocator.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "orovox/abi/host.h"
#include "orovox/abi/records.h"
#include "reference/math.h"

namespace Orovox::Reference {

// NaN and out of range give INT32_MIN, as the library converts; a C++ cast
// would be undefined there.
inline int32_t Trunc(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }

inline float* Scratch(int64_t count) {
  const int64_t bytes = count * 4;
  auto* p = static_cast<float*>(Host::TrackedAllocator::Allocate(bytes, 4, kAllocatorTemp, 0));
  if (bytes > 0) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}
inline float* ScratchCopy(const float* source, int64_t count) {
  auto* p = static_cast<float*>(Host::TrackedAllocator::Allocate(count * 4, 4, kAllocatorTemp, 0));
  if (count > 0) std::memcpy(p, source, static_cast<size_t>(count) * 4);
  return p;
}
inline void Release(void* p) {
  if (p != nullptr) Host::TrackedAllocator::Free(p, kAllocatorTemp);
}

}  // namespace Orovox::Reference
