#include <cstdint>
#include <cstring>

#include "mesh/mesh_jobs.h"
#include "mesh/strided.h"
#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE {
namespace {

// Reads each source element and writes its sum with `offset` to the same
// destination element, touching only the element's own bytes. Sums wrap in
// the unsigned type, so signedness never matters; each element is read before
// it is written, which lets source and destination be one view.
template <typename In, typename Out>
inline void OffsetRange(const StridedSlice& source, const StridedSlice& destination, Out offset, int32_t begin,
                        int32_t end) {
  for (int32_t i = begin; i < end; ++i) {
    In in;
    memcpy(&in, ElementAt(source, i), sizeof in);
    const Out out = static_cast<Out>(static_cast<Out>(in) + offset);
    memcpy(ElementAt(destination, i), &out, sizeof out);
  }
}

// Whether a range may run in vector blocks: both views packed (the stride is
// the element, so a block touches exactly its elements' bytes), and a block
// reading all its sources before writing gives what the element order gives.
// That holds when the two byte ranges are apart, and when they coincide
// element for element (the same view as source and destination).
template <typename In, typename Out>
bool BlocksApply(const StridedSlice& source, const StridedSlice& destination, int32_t begin, int32_t end) {
  if (source.stride != int32_t{sizeof(In)} || destination.stride != int32_t{sizeof(Out)}) return false;
  const uintptr_t s0 = reinterpret_cast<uintptr_t>(ElementAt(source, begin));
  const uintptr_t d0 = reinterpret_cast<uintptr_t>(ElementAt(destination, begin));
  const uintptr_t s1 = s0 + static_cast<uintptr_t>(end - begin) * sizeof(In);
  const uintptr_t d1 = d0 + static_cast<uintptr_t>(end - begin) * sizeof(Out);
  return (sizeof(In) == sizeof(Out) && s0 == d0) || s1 <= d0 || d1 <= s0;
}

// The vector forms of one element type: kLanes 32-bit or 2 kLanes 16-bit
// lanes per vector, sums wrapping like the scalar ones.
template <typename T>
struct Lanes;
template <>
struct Lanes<uint16_t> {
  static simd::VI Set(uint16_t x) { return simd::SetI16(x); }
  static simd::VI Add(simd::VI a, simd::VI b) { return simd::AddI16(a, b); }
};
template <>
struct Lanes<uint32_t> {
  static simd::VI Set(uint32_t x) { return simd::SetI32(x); }
  static simd::VI Add(simd::VI a, simd::VI b) { return simd::AddI32(a, b); }
};

// One vector of Out elements from the In elements at p: as they are, or
// zero-extended from 16 to 32 bits (0xFFFF widens to 65535, never to -1).
template <typename In, typename Out>
simd::VI LoadAs(const unsigned char* p) {
  static_assert(sizeof(In) == sizeof(Out) || (sizeof(In) == 2 && sizeof(Out) == 4));
  if constexpr (sizeof(In) == sizeof(Out))
    return simd::LoadBits(p);
  else
    return simd::LoadWidenU16(p);
}

// Elements i ... while whole steps fit before end, packed views from
// element `begin`; i is left at the first element not done. Two vectors per
// step, so that the loads of one overlap the adds of the other.
template <typename In, typename Out>
void OffsetBlocks(const unsigned char* in, unsigned char* out, Out offset, int32_t& i, int32_t end, int32_t begin) {
  constexpr int32_t kPerVector = simd::kBytes / int32_t{sizeof(Out)};
  const simd::VI o = Lanes<Out>::Set(offset);
  for (; i + 2 * kPerVector <= end; i += 2 * kPerVector) {
    const unsigned char* s = in + int64_t{i - begin} * int64_t{sizeof(In)};
    unsigned char* d = out + int64_t{i - begin} * int64_t{sizeof(Out)};
    const simd::VI a = LoadAs<In, Out>(s), b = LoadAs<In, Out>(s + kPerVector * sizeof(In));
    simd::StoreBits(d, Lanes<Out>::Add(a, o));
    simd::StoreBits(d + simd::kBytes, Lanes<Out>::Add(b, o));
  }
}

// What the three index jobs share: source element plus offset, in the
// destination's type, vector blocks where they apply and the element loop
// for the rest.
template <typename In, typename Out, typename Job>
void ExecuteOffsetRange(const Job& job, int32_t begin, int32_t end) {
  const Out o = static_cast<Out>(job.offset);
  int32_t i = begin;
  if (BlocksApply<In, Out>(job.source, job.destination, begin, end))
    OffsetBlocks<In, Out>(ElementAt(job.source, begin), ElementAt(job.destination, begin), o, i, end, begin);
  OffsetRange<In, Out>(job.source, job.destination, o, i, end);
}

}  // namespace

void OffsetIndices16Job::ExecuteRange(int32_t begin, int32_t end) const {
  ExecuteOffsetRange<uint16_t, uint16_t>(*this, begin, end);
}

void WidenIndices16Job::ExecuteRange(int32_t begin, int32_t end) const {
  ExecuteOffsetRange<uint16_t, uint32_t>(*this, begin, end);
}

void OffsetIndices32Job::ExecuteRange(int32_t begin, int32_t end) const {
  ExecuteOffsetRange<uint32_t, uint32_t>(*this, begin, end);
}

}  // namespace Orovox::OROVOX_NAMESPACE
