// The zero fill of every new temporary array and scratch buffer.
//
// The transform takes four scratch buffers per level, most of them a few
// floats long, and zero-fills each one; a call into the C library's memset
// for eight bytes costs more than the fill itself. Small sizes therefore take
// one or two overlapping stores inline, medium ones a run of vector stores;
// only large buffers go to memset. Every store stays inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE {

inline void ZeroFill(void* memory, size_t bytes) {
  constexpr size_t kVector = sizeof(simd::VF);
  constexpr size_t kInlineLimit = 16 * kVector;
  unsigned char* p = static_cast<unsigned char*>(memory);
  const auto vector = [](unsigned char* at) { simd::Store(reinterpret_cast<float*>(at), simd::Zero()); };
  if (bytes >= kVector) {
    if (bytes > kInlineLimit) {
      std::memset(p, 0, bytes);
      return;
    }
    // Whole vectors from the front, then one that ends at the last byte.
    for (size_t i = 0; i + kVector < bytes; i += kVector) vector(p + i);
    vector(p + bytes - kVector);
    return;
  }
  const auto word = [p](size_t at, auto zero) { std::memcpy(p + at, &zero, sizeof zero); };
  if (bytes >= 16) {  // only reached where a vector is wider than 16 bytes
    word(0, uint64_t{0});
    word(8, uint64_t{0});
    word(bytes - 16, uint64_t{0});
    word(bytes - 8, uint64_t{0});
  } else if (bytes >= 8) {
    word(0, uint64_t{0});
    word(bytes - 8, uint64_t{0});
  } else if (bytes >= 4) {
    word(0, uint32_t{0});
    word(bytes - 4, uint32_t{0});
  } else {
    for (size_t i = 0; i < bytes; ++i) p[i] = 0;
  }
}

}  // namespace Orovox::OROVOX_NAMESPACE
