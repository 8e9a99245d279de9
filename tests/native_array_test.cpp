// Temporary arrays, scratch buffers and the dispose rule. The frame's own
// header is compiled here against slots of this executable, which never
// loads the library, so the rules are checked in isolation.
#include <gtest/gtest.h>

#include <vector>

#include "frame/native_array.h"
#include "orovox/abi/host.h"
#include "set_internals.h"
#include "standalone_slots.h"
#include "support.h"

namespace Orovox::Test {
namespace {

namespace Kernel = ::Orovox::OROVOX_NAMESPACE;
using Host::AllocationEvent;
using Host::TrackedAllocator;

// The fill takes different stores for different sizes, some overlapping:
// every size across those cases, at every byte alignment, must clear
// exactly its own bytes.
OROVOX_PER_SET_SUITE(ZeroFill);

// Each size from 0 to 1100 bytes is written at four start offsets, with 64 guard bytes of 0xA5 on
// both sides. Every byte is then checked. For example, 3 bytes at offset 1 must zero indices 65 to
// 67 and leave the rest at 0xA5.
TYPED_TEST(ZeroFill, ClearsExactlyItsBytes) {
  // The fill is taken from the internals of the set under test, so each typed instantiation checks
  // its own routine.
  const auto fill = InternalsOf(TypeParam::kSet).zeroFill;
  constexpr size_t kGuard = 64;
  for (size_t bytes = 0; bytes <= 1100; ++bytes) {
    for (size_t offset = 0; offset < 4; ++offset) {
      // The arena is sized guard, offset, payload, guard. For 10 bytes at offset 2 that is 64 + 2
      // + 10 + 64 = 140 bytes.
      std::vector<unsigned char> arena(kGuard + offset + bytes + kGuard, 0xA5);
      fill(arena.data() + kGuard + offset, bytes);
      for (size_t i = 0; i < arena.size(); ++i) {
        const bool inside = i >= kGuard + offset && i < kGuard + offset + bytes;
        ASSERT_EQ(arena[i], inside ? 0 : 0xA5) << bytes << " bytes at offset " << offset << ", byte " << i;
      }
    }
  }
}

TEST(TemporaryArray, IsZeroFilledWithLabelTwoAndSizeInBytes) {
  // Poisoning is on only while the two arrays are created, so the later zero check sees what
  // CreateTemporary wrote and not the allocator's memory.
  TrackedAllocator::SetPoison(true);
  TrackedAllocator::StartRecording();
  NativeArray<float> a = Kernel::CreateTemporary<float>(37);
  NativeArray<float> empty = Kernel::CreateTemporary<float>(0);
  auto events = TrackedAllocator::StopRecording();
  TrackedAllocator::SetPoison(false);

  ASSERT_EQ(events.size(), 2u);
  // 37 floats at 4 bytes each is 148 bytes.
  EXPECT_EQ(events[0].size, 37 * 4);
  EXPECT_EQ(events[1].size, 0) << "a length-0 array still asks the allocator, for 0 bytes";
  for (const AllocationEvent& e : events) {
    EXPECT_EQ(e.kind, AllocationEvent::Allocate);
    // The alignment equals sizeof(float), and the label 2 recorded by the allocator is the same
    // one stored on the array.
    EXPECT_EQ(e.alignment, 4);
    EXPECT_EQ(e.label, 2);
    EXPECT_EQ(e.framesToSkip, 0);
  }
  EXPECT_EQ(a.length, 37);
  EXPECT_EQ(a.label, 2);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(a.elements[i], 0.0f) << i;
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(empty.label, 2);
  // Both arrays are disposed so that neither block stays live in the tracked allocator.
  Kernel::Dispose(a);
  Kernel::Dispose(empty);
}

TEST(TemporaryArray, CopyIsByteForByteWithoutZeroFill) {
  // -0.0 and a NaN with a payload are compared with memcmp, because == would accept a changed sign
  // of zero and would always fail on NaN.
  float source[5] = {1.5f, -0.0f, 3.0f, __builtin_nanf("0x123"), 7.0f};
  NativeArray<float> from{source, 5, kAllocatorNone};
  TrackedAllocator::StartRecording();
  NativeArray<float> copy = Kernel::CreateTemporaryCopy(from);
  auto events = TrackedAllocator::StopRecording();
  ASSERT_EQ(events.size(), 1u);
  // 5 floats at 4 bytes each is 20 bytes. The source's kAllocatorNone label does not carry over,
  // and the copy gets label 2.
  EXPECT_EQ(events[0].size, 20);
  EXPECT_EQ(copy.label, 2);
  EXPECT_EQ(std::memcmp(copy.elements, source, sizeof source), 0);
  Kernel::Dispose(copy);
}

TEST(Dispose, FollowsTheLabel) {
  // The live block count is taken first, so the end of the test can show that the temporary was
  // freed and nothing else leaked.
  const int64_t live = TrackedAllocator::LiveBlocks();
  TrackedAllocator::StartRecording();

  NativeArray<float> nothing{nullptr, 4, kAllocatorInvalid};  // null: nothing happens, whatever the label
  Kernel::Dispose(nothing);
  EXPECT_EQ(nothing.label, kAllocatorInvalid);

  float borrowed[3] = {};
  NativeArray<float> view{borrowed, 3, kAllocatorNone};  // label 1: pointer cleared, nothing freed
  Kernel::Dispose(view);
  EXPECT_EQ(view.elements, nullptr);
  EXPECT_EQ(view.label, kAllocatorNone);

  auto events = TrackedAllocator::StopRecording();
  // Neither the null case nor the borrowed view reaches the allocator.
  EXPECT_TRUE(events.empty());

  // The array is created before recording starts, so only its free is captured.
  NativeArray<float> temp = Kernel::CreateTemporary<float>(8);  // label 2: freed with label 2
  TrackedAllocator::StartRecording();
  Kernel::Dispose(temp);
  events = TrackedAllocator::StopRecording();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, AllocationEvent::Free);
  EXPECT_EQ(events[0].label, 2);
  EXPECT_EQ(temp.elements, nullptr);
  // After the free, the pointer is cleared and the label drops to kAllocatorInvalid.
  EXPECT_EQ(temp.label, kAllocatorInvalid);
  EXPECT_EQ(TrackedAllocator::LiveBlocks(), live);
}

// A non-null pointer labelled kAllocatorInvalid makes Dispose abort. The dots in the expected text
// are escaped because EXPECT_DEATH takes a regular expression.
TEST(DisposeDeathTest, LabelZeroAbortsWithTheHostsTextsThenTraps) {
  float memory[2] = {};
  NativeArray<float> invalid{memory, 2, kAllocatorInvalid};
  EXPECT_DEATH(Kernel::Dispose(invalid),
               "System\\.InvalidOperationException: The NativeArray can not be Disposed because it was not "
               "allocated with a valid allocator\\.");
}

TEST(ScratchBuffer, FreeSkipsNull) {
  TrackedAllocator::StartRecording();
  Kernel::FreeScratch(nullptr);
  float* s = Kernel::AllocateScratch<float>(3);
  Kernel::FreeScratch(s);
  auto events = TrackedAllocator::StopRecording();
  // FreeScratch(nullptr) records no event, so only the one allocation and its free appear.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, AllocationEvent::Allocate);
  EXPECT_EQ(events[1].kind, AllocationEvent::Free);
  EXPECT_EQ(events[1].pointer, s);
}

}  // namespace
}  // namespace Orovox::Test
