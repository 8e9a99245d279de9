// The library frame through the stand-alone host: initialisation, dispatch,
// the processor level and the support entries.
#include <dlfcn.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frame/processor_level.h"
#include "support.h"

namespace Orovox::Test {
namespace {

// Each typed test below runs once per variant set and reads that set from TypeParam::kSet.
OROVOX_PER_SET_SUITE(SupportEntries);

using Processor::CpuReadings;
using Processor::ProcessorLevel;

// --- Processor level -------------------------------------------------------------
constexpr uint32_t kEdxSse2 = 1u << 26;
// Bit positions in the ECX word of the readings; EDX carries only SSE2 here, and AVX2 sits in the
// fourth word.
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kFma = 1u << 12, kSse41 = 1u << 19, kSse42 = 1u << 20,
                   kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
constexpr uint32_t kAvx2 = 1u << 5;
// Each mask builds on the one before, so a case can drop one feature from a full set with & ~.
constexpr uint32_t kLevel4Ecx = kSse3 | kSse41 | kSse42 | kPopcnt;
constexpr uint32_t kAvxEcx = kLevel4Ecx | kOsxsave | kAvx;
constexpr uint32_t kAllEcx = kAvxEcx | kFma | kF16c;

struct LevelCase {
  const char* what;
  CpuReadings readings;
  int level;
};

TEST(ProcessorLevel, FollowsTheFeatureLadder) {
  // A level needs every rung below it: SSE4.1 without SSE3 falls back to 1, and a full AVX2 set
  // without SSE4.2 falls to 3. The last reading is 6 where AVX state is usable and 2 where it is
  // not; a highest leaf of 6 hides the AVX2 bit, and a highest leaf of 0 hides every feature.
  const LevelCase cases[] = {
      {"highest leaf 0 hides every feature", {0, kAllEcx, kEdxSse2, kAvx2, 6}, 0},
      {"nothing", {7, 0, 0, 0, 0}, 0},
      {"SSE2", {7, 0, kEdxSse2, 0, 0}, 1},
      {"SSE3", {7, kSse3, kEdxSse2, 0, 0}, 2},
      {"SSE4.1", {7, kSse3 | kSse41, kEdxSse2, 0, 0}, 3},
      {"SSE4.1 without SSE3", {7, kSse41, kEdxSse2, 0, 0}, 1},
      {"SSE4.2 and POPCNT", {7, kLevel4Ecx, kEdxSse2, 0, 0}, 4},
      {"SSSE3 plays no part", {7, kLevel4Ecx | kSsse3, kEdxSse2, 0, 0}, 4},
      {"AVX enabled by the OS", {7, kAvxEcx, kEdxSse2, 0, 6}, 5},
      {"AVX without AVX state enabled", {7, kAvxEcx, kEdxSse2, 0, 2}, 4},
      {"AVX without OSXSAVE", {7, kLevel4Ecx | kAvx, kEdxSse2, 0, 6}, 4},
      {"full AVX2 set", {7, kAllEcx, kEdxSse2, kAvx2, 6}, 6},
      {"AVX2 without FMA", {7, kAllEcx & ~kFma, kEdxSse2, kAvx2, 6}, 5},
      {"AVX2 without F16C", {7, kAllEcx & ~kF16c, kEdxSse2, kAvx2, 6}, 5},
      {"AVX2 without usable AVX", {7, kAllEcx, kEdxSse2, kAvx2, 2}, 4},
      {"AVX2 bit but no leaf 7", {6, kAllEcx, kEdxSse2, kAvx2, 6}, 5},
      {"AVX2 without SSE4.2", {7, kAllEcx & ~kSse42, kEdxSse2, kAvx2, 6}, 3},
  };
  // The case's text names the failure, since all cases share one test.
  for (const LevelCase& c : cases) EXPECT_EQ(ProcessorLevel(c.readings), c.level) << c.what;
}

TEST(ProcessorLevel, OnlyLevelsSixAndSevenSelectAvx2) {
  // Level 7 is checked too, though no reading above reaches it.
  for (int level = 0; level <= 7; ++level) EXPECT_EQ(Processor::SelectsAvx2(level), level >= 6) << level;
}

TEST(ProcessorLevel, RealProcessorIsReadOnceAndConsistently) {
  // The cached level must match a fresh read decoded the same way.
  EXPECT_EQ(Processor::CurrentProcessorLevel(), ProcessorLevel(Processor::ReadProcessor()));
  EXPECT_GE(Processor::CurrentProcessorLevel(), 1) << "x86-64 always has SSE2";
}

// --- Dispatch ----------------------------------------------------------------------
// A dispatcher is one indirect jump through its slot (jmp *disp32(%rip)).
// Decoding it shows which body the slot holds, for all 28 entries at once.
const void* SlotTarget(const void* dispatcher) {
  const auto* code = static_cast<const unsigned char*>(dispatcher);
  size_t at = 0;
  // An optional endbr64 shifts the jump by four bytes.
  if (code[0] == 0xF3 && code[1] == 0x0F && code[2] == 0x1E && code[3] == 0xFA) at = 4;  // endbr64
  // Anything but the FF 25 opcode is not a plain slot jump; null then fails the caller's
  // assertion.
  if (code[at] != 0xFF || code[at + 1] != 0x25) return nullptr;
  int32_t disp;
  std::memcpy(&disp, code + at + 2, 4);
  // The displacement counts from the end of the six-byte jump: with endbr64, at is 4, so the slot
  // lies at code + 10 + disp.
  const auto* slot = reinterpret_cast<void* const*>(code + at + 6 + disp);
  return *slot;
}

TEST(Dispatch, EveryDispatcherReachesTheChosenSet) {
  Host::Library& lib = Lib();
  // The suffix turns each entry's name into its chosen-set body, whose address the slot must hold
  // exactly.
  const char* suffix = Host::Library::ChosenSet() == VariantSet::Avx2 ? kAvx2Suffix : kSse2Suffix;
  for (const EntryInfo& e : kEntryTable) {
    void* dispatcher = lib.Symbol(e.identifier);
    ASSERT_NE(dispatcher, nullptr) << e.name;
    const void* target = SlotTarget(dispatcher);
    ASSERT_NE(target, nullptr) << e.name << ": not a jump through a slot";
    EXPECT_EQ(target, lib.Symbol(std::string(e.identifier) + suffix)) << e.name;
  }
}

TEST(Dispatch, ResultsMatchTheChosenSetsBody) {
  // Both sets may differ in the last bits of their cosines; whichever the
  // dispatcher gives must be the chosen set's.
  std::vector<float> in(64), viaDispatch(64), viaSet(64);
  // Inputs cycle through -8.25 ... 7.75 with no exact zero, so no result rests on a signed zero.
  for (int i = 0; i < 64; ++i) in[i] = static_cast<float>((i * 37) % 17) - 8.25f;
  Lib().entries().CosineTransform(in.data(), viaDispatch.data(), 64);
  Lib().set(Host::Library::ChosenSet()).CosineTransform(in.data(), viaSet.data(), 64);
  // Bits are compared, not values, so even a last-bit cosine difference between sets shows.
  EXPECT_TRUE(SameBits(viaSet, viaDispatch));
}

TYPED_TEST(SupportEntries, ProbeCompiledAnswersTrueEverywhere) {
  EXPECT_TRUE(Lib().entries().ProbeCompiled());
  constexpr VariantSet s = TypeParam::kSet;
  EXPECT_TRUE(Lib().set(s).ProbeCompiled()) << SetName(s);
}

TYPED_TEST(SupportEntries, ControlStatusRoundTripsOnTheCallingThreadOnly) {
  const Host::EntryPoints& e = Lib().entries();
  // Restored at the end, so later tests run with the register as they found it.
  const int32_t saved = e.GetControlStatus();
  // Round toward zero, flush-to-zero, all exceptions masked, flags cleared.
  const int32_t wanted = 0x1F80 | 0x6000 | 0x8000;
  // A thread started now keeps its own register: set ours, then read theirs.
  std::promise<void> changed;
  // The other thread waits for the signal, so it reads only after our register has changed.
  std::future<int32_t> other = std::async(std::launch::async, [&] {
    changed.get_future().wait();
    return Lib().entries().GetControlStatus();
  });
  // Set before signalling; reversing these would let the other thread read too early to prove
  // anything.
  e.SetControlStatus(wanted);
  changed.set_value();
  EXPECT_EQ(e.GetControlStatus(), wanted);
  EXPECT_EQ(other.get(), saved) << "another thread's register is not changed";
  constexpr VariantSet s = TypeParam::kSet;
  // The per-set entry must read back what it set on the same thread.
  Lib().set(s).SetControlStatus(0x1F80);
  EXPECT_EQ(Lib().set(s).GetControlStatus(), 0x1F80) << SetName(s);
  e.SetControlStatus(saved);
  EXPECT_EQ(e.GetControlStatus(), saved);
}

// --- Initialisation ------------------------------------------------------------------
std::vector<std::string>* g_resolved = nullptr;

// Records each name the library asks for, then answers as the host does, so initialisation still
// completes; g_resolved is set only around Initialize.
void* RecordingResolver(const char* name) {
  g_resolved->push_back(name);
  return Host::HostResolve(name);
}

std::string LetterName(char c) {
  switch (c) {
    case 'A': return kAbortName;
    case 'R': return kWorkStealingRangeName;
    case 'F': return kFreeTrackedName;
    case 'M': return kMallocTrackedName;
    // An unknown letter fails the test but still yields a name, so the list comparison fails as
    // well.
    default: ADD_FAILURE() << "unknown callback letter '" << c << "'"; return "?";
  }
}

template <typename T>
T SlotValue(const char* name) {
  // The symbol is the slot's own address, so its value is read through it; a missing symbol gives
  // T{} after the failed expectation.
  void* slot = Lib().Symbol(name);
  EXPECT_NE(slot, nullptr) << name;
  return slot != nullptr ? *static_cast<T*>(slot) : T{};
}

TEST(Initialisation, ResolvesEveryEntrysCallbacksInTableOrder) {
  std::vector<std::string> expected;
  for (const EntryInfo& e : kEntryTable)
    for (const char* c = e.callbacks; *c != '\0'; ++c) expected.push_back(LetterName(*c));
  // Guards the table itself: the first entry's first callback must be the abort service.
  ASSERT_EQ(expected.front(), "burst_abort");

  for (int round = 0; round < 2; ++round) {  // a second call repeats the same work
    std::vector<std::string> seen;
    g_resolved = &seen;
    // Every resolution must happen in the entry table's order, one name per callback letter,
    // repeats included.
    Lib().Initialize(&RecordingResolver);
    g_resolved = nullptr;
    EXPECT_EQ(seen, expected) << "round " << round;
    // Each slot must end up holding the host function the resolver answered with.
    EXPECT_EQ(SlotValue<void*>("burst_abort_Ptr"), reinterpret_cast<void*>(&Host::HostAbort));
    EXPECT_EQ(SlotValue<void*>("Unity.Jobs.LowLevel.Unsafe.JobsUtility::GetWorkStealingRange_Ptr"),
              reinterpret_cast<void*>(&Host::HostGetWorkStealingRange));
    EXPECT_EQ(SlotValue<void*>("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked_Ptr"),
              reinterpret_cast<void*>(&Host::TrackedAllocator::Allocate));
    EXPECT_EQ(SlotValue<void*>("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked_Ptr"),
              reinterpret_cast<void*>(&Host::TrackedAllocator::Free));
    EXPECT_TRUE(Lib().entries().ProbeCompiled());
  }
}

TEST(Initialisation, ZeroVectorsAreExportedAsZeros) {
  // These names, spaces included, are the exported symbol names exactly.
  const auto* v2 = static_cast<const float*>(Lib().Symbol("UnityEngine.Vector2 UnityEngine.Vector2::zeroVector"));
  const auto* v3 = static_cast<const float*>(Lib().Symbol("UnityEngine.Vector3 UnityEngine.Vector3::zeroVector"));
  ASSERT_NE(v2, nullptr);
  ASSERT_NE(v3, nullptr);
  // Bits rejects -0.0 as well, which a float comparison would accept.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Bits(v2[i]), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bits(v3[i]), 0u);
}

TEST(Resolver, AnswersTheFourServicesByExactNameOnly) {
  EXPECT_NE(Host::HostResolve("burst_abort"), nullptr);
  EXPECT_NE(Host::HostResolve(kWorkStealingRangeName), nullptr);
  EXPECT_NE(Host::HostResolve(kMallocTrackedName), nullptr);
  EXPECT_NE(Host::HostResolve(kFreeTrackedName), nullptr);
  // A trailing space, a case change or a shorter name each miss, so matching is exact.
  for (const char* other : {"", "burst_abort ", "Burst_abort", "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::Malloc"})
    EXPECT_EQ(Host::HostResolve(other), nullptr) << '"' << other << '"';
  // A null name gives null rather than a lookup.
  EXPECT_EQ(Host::HostResolve(nullptr), nullptr);
}

}  // namespace
}  // namespace Orovox::Test
