// Pixel helpers shared by the texture jobs: a float channel becomes a byte,
// and four bytes become one 32-bit RGBA pixel (R in the low byte).
#pragma once

#include <math.h>
#include <cstdint>
#include <cstring>

#include "simd/vec.h"
#include "orovox/abi/records.h"

namespace Orovox::OROVOX_NAMESPACE::Rgba32 {

// Clamp to [0, 1] (a NaN passes both tests and stays NaN), scale by 255 and
// round in the current rounding mode. The truncating conversion turns NaN
// into INT32_MIN, whose low byte is 0, so a NaN channel paints as 0.
inline uint32_t ChannelToByte(float x) {
  const float clamped = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  return static_cast<uint32_t>(simd::TruncToInt(rintf(clamped * 255.0f))) & 0xFFu;
}

inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

inline void Store(Rgba32Pixel* pixel, uint32_t packed) { memcpy(pixel, &packed, 4); }

// --- The same rule over a vector of channels ---------------------------------------
// The channel has already been clamped to [0, 255] or is NaN, so converting
// with the current rounding mode is rintf followed by the truncating
// conversion, lane by lane.
inline simd::VI ChannelToByte(simd::VF x) {
  using namespace simd;
  const VF zero = Zero();
  const VF one = Set(1.0f);
  // Same order as the scalar rule: below 0 first, then above 1; NaN falls through both.
  const VF clamped = Select(Lt(x, zero), zero, Select(Gt(x, one), one, x));
  return AndBits(RoundToInt(Mul(clamped, Set(255.0f))), SetI32(0xFFu));
}

// kLanes opaque pixels from three channel vectors.
inline void StoreOpaque(Rgba32Pixel* p, simd::VF r, simd::VF g, simd::VF b) {
  using namespace simd;
  const VI packed = OrBits(OrBits(ChannelToByte(r), ShiftLeftI32<8>(ChannelToByte(g))),
                           OrBits(ShiftLeftI32<16>(ChannelToByte(b)), SetI32(0xFF000000u)));
  StoreBits(p, packed);
}

}  // namespace Orovox::OROVOX_NAMESPACE::Rgba32
