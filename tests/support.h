// Shared test helpers: the loaded library, the variant sets as test types,
// and bit-exact comparisons. Signals and buffers are in fixtures.h.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orovox/abi/host.h"
#include "fixtures.h"
#include "reference/math.h"

namespace Orovox::Test {

using Host::VariantSet;

inline Host::Library& Lib() { return Host::Library::Shared(); }

// The sets this processor can run: SSE2 always, AVX2 where available.
inline std::vector<VariantSet> Sets() {
  std::vector<VariantSet> sets{VariantSet::Sse2};
  if (Host::Library::CanRunAvx2()) sets.push_back(VariantSet::Avx2);
  return sets;
}

inline const char* SetName(VariantSet s) { return s == VariantSet::Avx2 ? "avx2" : "sse2"; }

// --- One test per variant set ---------------------------------------------------------
// A set as a test type: its scalar SLEEF family (so tests/reference's
// templates take it as M) and its identity.
struct Sse2 : MathSse2 {
  static constexpr VariantSet kSet = VariantSet::Sse2;
};
struct Avx2 : MathAvx2 {
  static constexpr VariantSet kSet = VariantSet::Avx2;
};
using SetTypes = ::testing::Types<Sse2, Avx2>;
struct SetTypeNames {
  template <typename S>
  static std::string GetName(int) {
    return SetName(S::kSet);
  }
};

// Every test of a per-set suite runs once for each set, named .../sse2 and
// .../avx2; the AVX2 one is skipped, and says so, where the processor
// cannot run that set.
template <typename S>
class PerSet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (S::kSet == VariantSet::Avx2 && !Host::Library::CanRunAvx2()) GTEST_SKIP() << "this processor cannot run the AVX2 set";
  }
};

// Declares Suite as a per-set suite; its tests are TYPED_TEST(Suite, Name),
// with TypeParam the set (TypeParam::kSet) and its math family.
#define OROVOX_PER_SET_SUITE(Suite)                  \
  template <typename S>                              \
  class Suite : public ::Orovox::Test::PerSet<S> {}; \
  TYPED_TEST_SUITE(Suite, ::Orovox::Test::SetTypes, ::Orovox::Test::SetTypeNames)

// The bodies of the set under test.
template <typename S>
const Host::EntryPoints& Entries() {
  return Lib().set(S::kSet);
}

// Bit-for-bit equality of two float arrays, reporting the first difference.
inline ::testing::AssertionResult SameBits(const float* expected, const float* actual, int n) {
  for (int i = 0; i < n; ++i) {
    if (Bits(expected[i]) != Bits(actual[i]))
      return ::testing::AssertionFailure() << "element " << i << ": expected " << expected[i] << " (0x" << std::hex
                                           << Bits(expected[i]) << "), got " << actual[i] << " (0x" << Bits(actual[i])
                                           << std::dec << ")";
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameBits(const std::vector<float>& expected, const std::vector<float>& actual) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << "sizes differ: " << expected.size() << " vs " << actual.size();
  return SameBits(expected.data(), actual.data(), static_cast<int>(expected.size()));
}

// Distance in units in the last place between two finite floats.
inline int64_t UlpDistance(float a, float b) {
  auto key = [](float x) -> int64_t {
    const int32_t i = static_cast<int32_t>(Bits(x));
    return i < 0 ? int64_t{INT32_MIN} - i : i;
  };
  const int64_t d = key(a) - key(b);
  return d < 0 ? -d : d;
}

// Checks that the code run inside leaves no tracked allocation live.
class NoLeaks {
 public:
  NoLeaks() : before_(Host::TrackedAllocator::LiveBlocks()), errors_(Host::TrackedAllocator::FreeErrors()) {}
  ~NoLeaks() {
    EXPECT_EQ(Host::TrackedAllocator::LiveBlocks(), before_) << "tracked allocations left live";
    EXPECT_EQ(Host::TrackedAllocator::FreeErrors(), errors_) << "bad frees reported by the host";
  }

 private:
  int64_t before_;
  int64_t errors_;
};

}  // namespace Orovox::Test
