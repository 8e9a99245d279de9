// Low-pass filter, down-sampler and linear resampler: both sets' bodies
// against plain transcriptions of the algorithms (bit for bit), an
// independent double-precision FIR, overlapping buffers, and the array
// forms' allocations.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "set_internals.h"
#include "standalone_slots.h"
#include "reference/filtering.h"
#include "support.h"

namespace Orovox::Test {
namespace {

OROVOX_PER_SET_SUITE(LowPassFilterDirect);
OROVOX_PER_SET_SUITE(LowPassFilter);
OROVOX_PER_SET_SUITE(DownSample);
OROVOX_PER_SET_SUITE(ResampleLinear);
OROVOX_PER_SET_SUITE(FilteringEntries);

using Host::AllocationEvent;
using Host::TrackedAllocator;

// The array forms' references over vectors; their temporaries are released.
template <class M>
void RefLowPassFilter(std::vector<float>& data, float sampleRate, float cutoff, float range) {
  NativeArray<float> array{data.data(), static_cast<int32_t>(data.size()), kAllocatorNone};
  Reference::LowPassFilter<M>(array, sampleRate, cutoff, range);
}

std::vector<float> RefDownSample(const std::vector<float>& input, int32_t sampleRate, int32_t targetSampleRate) {
  const NativeArray<float> in{const_cast<float*>(input.data()), static_cast<int32_t>(input.size()), kAllocatorNone};
  NativeArray<float> out{};
  Reference::DownSample(in, out, sampleRate, targetSampleRate);
  std::vector<float> result(out.elements, out.elements + out.length);
  Reference::Release(out.elements);
  return result;
}

std::vector<float> Samples(size_t n, uint32_t seed) { return Uniform(n, seed); }

constexpr double kU = 1.0 / 16777216.0;  // 2^-24, the unit roundoff

// --- LowPassFilterDirect ----------------------------------------------------------

TYPED_TEST(LowPassFilterDirect, MatchesTranscriptionBitForBit) {
  struct Layout {
    size_t data, input, kernel;  // floats past a 64-byte boundary
  };
  const Layout layouts[] = {{0, 0, 0}, {1, 3, 5}, {3, 2, 1}};
  // Odd counts put a NaN tap at the centre; they still must agree bit for bit.
  // Long kernels are taken in chunks of taps: 600 needs two.
  const int32_t tapCounts[] = {1, 2, 5, 8, 30, 32, 66, 298, 600};
  constexpr VariantSet s = TypeParam::kSet;
  for (int32_t taps : tapCounts) {
    for (int32_t length : Lengths()) {
      for (const Layout& lay : layouts) {
        SCOPED_TRACE(std::string(SetName(s)) + " taps " + std::to_string(taps) + " length " +
                     std::to_string(length) + " misalign " + std::to_string(lay.data) + "/" +
                     std::to_string(lay.input) + "/" + std::to_string(lay.kernel));
        const auto input = Samples(static_cast<size_t>(length), 11u + static_cast<uint32_t>(length));
        std::vector<float> expected = Samples(static_cast<size_t>(length), 7u);
        std::vector<float> expectedKernel(static_cast<size_t>(taps));
        Buffer data(static_cast<size_t>(length), lay.data), in(static_cast<size_t>(length), lay.input),
            kernel(static_cast<size_t>(taps), lay.kernel);
        Fill(data, expected);
        Fill(in, input);
        Reference::LowPassFilterDirect<TypeParam>(expected.data(), length, input.data(), expectedKernel.data(), taps, 0.15625f);
        Lib().set(s).LowPassFilterDirect(data.data(), length, in.data(), kernel.data(), taps, 0.15625f);
        ASSERT_TRUE(SameBits(expectedKernel, kernel.vec()));
        ASSERT_TRUE(SameBits(expected, data.vec()));
        ASSERT_TRUE(data.GuardsIntact() && kernel.GuardsIntact());
        ASSERT_TRUE(SameBits(input, in.vec())) << "the source is only read";
      }
    }
  }
}

// Independent of the transcription: the formula in double for the taps, and a
// double-precision FIR over the library's own taps for the accumulation.
//
// Taps: x carries three roundings (the 2 pi constant, w, the product with t),
// so |dx| <= 3u|x|, and the slope of sin(x)/x is below 0.44; the sine's 3.5 ULP
// and the two roundings after it add at most 10u of a tap (|tap| <= 2fc). So
// |tap - exact| <= 2fc u (1.4|x| + 10), checked as 2fc u (2|x| + 16).
// Sum: one accumulator adding m products to the start value has error at most
// gamma(m + 1) times the sum of the magnitudes of its terms; checked as
// (m + 2) u sum|term|.
TYPED_TEST(LowPassFilterDirect, AgreesWithDoublePrecisionFir) {
  struct Case {
    int32_t length, taps;
    float fc;
  };
  const Case cases[] = {{3072, 298, 0.15625f}, {1000, 32, 0.25f}, {500, 66, 0.05f},
                        {200, 2, 0.25f},      {77, 120, 0.4f},   {4000, 1100, 0.01f}};
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SetName(s)) + " length " + std::to_string(c.length) + " taps " + std::to_string(c.taps));
    const auto x = Samples(static_cast<size_t>(c.length), 3u);
    std::vector<float> data = x, kernel(static_cast<size_t>(c.taps));
    Lib().set(s).LowPassFilterDirect(data.data(), c.length, x.data(), kernel.data(), c.taps, c.fc);

    const double pi = 3.14159265358979323846;
    for (int32_t i = 0; i < c.taps; ++i) {
      const double t = i - (c.taps - 1) / 2.0;
      const double xd = 2.0 * pi * c.fc * t;
      const double exact = 2.0 * c.fc * std::sin(xd) / xd;
      EXPECT_NEAR(kernel[static_cast<size_t>(i)], exact, 2.0 * c.fc * kU * (2.0 * std::fabs(xd) + 16.0)) << "tap " << i;
    }
    for (int32_t i = 0; i < c.length; ++i) {
      double sum = x[static_cast<size_t>(i)], magnitude = std::fabs(sum);
      int32_t terms = 0;
      for (int32_t j = 0; j < c.taps && j <= i; ++j, ++terms) {
        const double term = double{kernel[static_cast<size_t>(j)]} * x[static_cast<size_t>(i - j)];
        sum += term;
        magnitude += std::fabs(term);
      }
      ASSERT_NEAR(data[static_cast<size_t>(i)], sum, (terms + 2) * kU * magnitude) << "output " << i;
    }
  }
}

// Later outputs read samples (and taps) that earlier outputs rewrote: the
// result is the ascending element-by-element order, whatever the layout.
TYPED_TEST(LowPassFilterDirect, OverlappingBuffersFollowTheAscendingOrder) {
  struct Case {
    const char* what;
    size_t data, input, kernel;  // offsets in one arena
  };
  const Case cases[] = {
      {"in place", 0, 0, 400},
      {"data behind input", 3, 0, 400},
      {"data ahead of input", 0, 5, 400},
      {"data ahead by a vector", 0, 8, 400},
      {"kernel inside data", 0, 200, 60},
      {"kernel inside input, apart from data", 0, 200, 230},
  };
  constexpr int32_t kLength = 150, kTaps = 16;
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SetName(s)) + " " + c.what);
    std::vector<float> expected = Samples(500, 5u);
    Buffer arena(500, 1);
    Fill(arena, expected);
    Reference::LowPassFilterDirect<TypeParam>(expected.data() + c.data, kLength, expected.data() + c.input,
                           expected.data() + c.kernel, kTaps, 0.2f);
    Lib().set(s).LowPassFilterDirect(arena.data() + c.data, kLength, arena.data() + c.input,
                                     arena.data() + c.kernel, kTaps, 0.2f);
    EXPECT_TRUE(SameBits(expected, arena.vec()));
  }
}

TYPED_TEST(LowPassFilterDirect, EdgeCases) {
  constexpr VariantSet s = TypeParam::kSet;
  SCOPED_TRACE(SetName(s));
  const auto& lib = Lib().set(s);
  // No taps: nothing is touched, not even the kernel.
  for (int32_t taps : {0, -4}) {
    Buffer data(8, 0, 1.5f), input(8, 0, 2.0f), kernel(4, 0, 9.0f);
    lib.LowPassFilterDirect(data.data(), 8, input.data(), kernel.data(), taps, 0.25f);
    EXPECT_EQ(data.vec(), std::vector<float>(8, 1.5f));
    EXPECT_EQ(kernel.vec(), std::vector<float>(4, 9.0f));
  }
  // Two taps at t = -1/2 and +1/2: 0.5 sin(pi/4) / (pi/4) each.
  Buffer kernel(2);
  lib.LowPassFilterDirect(nullptr, 0, nullptr, kernel.data(), 2, 0.25f);
  EXPECT_NEAR(kernel[0], 0.45015816, 1e-6);
  EXPECT_EQ(Bits(kernel[0]), Bits(kernel[1]));
  EXPECT_TRUE(kernel.GuardsIntact());
}

// --- LowPassFilter (array form) ---------------------------------------------------

TYPED_TEST(LowPassFilter, FiltersInPlaceWithACopyAndAnEvenKernel) {
  struct Case {
    const char* what;
    int32_t length;
    float sampleRate, cutoff, range;
    int32_t taps;
  };
  const Case cases[] = {
      {"analysis block, 48 kHz to 16 kHz", 3072, 48000.0f, 8000.0f, 500.0f, 298},
      {"m = 31 is raised to 32", 1000, 5000.0f, 700.0f, 500.0f, 32},
      {"m = 30 stays", 100, 4838.71f, 700.0f, 500.0f, 30},
      {"m = 3 is raised to 4", 10, 500.0f, 700.0f, 500.0f, 4},
      {"shorter than the kernel", 5, 5000.0f, 700.0f, 500.0f, 32},
      {"m rounds to 0: unchanged", 50, 500.0f, 7000.0f, 4000.0f, 0},
      {"empty block", 0, 48000.0f, 8000.0f, 500.0f, 298},
  };
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SetName(s)) + " " + c.what);
    ASSERT_EQ(Reference::LowPassTaps(c.sampleRate, c.range), c.taps) << "fixture";
    std::vector<float> expected = Samples(static_cast<size_t>(c.length), 21u);
    Buffer block(static_cast<size_t>(c.length), 1);
    Fill(block, expected);
    RefLowPassFilter<TypeParam>(expected, c.sampleRate, c.cutoff, c.range);

    NativeArray<float> data{block.data(), c.length, 1};
    NoLeaks noLeaks;
    TrackedAllocator::SetPoison(true);
    TrackedAllocator::StartRecording();
    InternalsOf(s).lowPassFilter(data, c.sampleRate, c.cutoff, c.range);
    const auto events = TrackedAllocator::StopRecording();
    TrackedAllocator::SetPoison(false);

    EXPECT_TRUE(SameBits(expected, block.vec()));
    EXPECT_TRUE(block.GuardsIntact());
    EXPECT_EQ(data.elements, block.data());
    EXPECT_EQ(data.length, c.length);
    EXPECT_EQ(data.label, 1) << "the record itself is not changed";
    // The copy, then the kernel; released in the same order, also when n is 0.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, AllocationEvent::Allocate);
    EXPECT_EQ(events[0].size, int64_t{c.length} * 4);
    EXPECT_EQ(events[1].kind, AllocationEvent::Allocate);
    EXPECT_EQ(events[1].size, int64_t{c.taps} * 4);
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(events[e].alignment, 4);
      EXPECT_EQ(events[e].label, 2);
      EXPECT_EQ(events[e].framesToSkip, 0);
    }
    EXPECT_EQ(events[2].kind, AllocationEvent::Free);
    EXPECT_EQ(events[2].pointer, events[0].pointer);
    EXPECT_EQ(events[3].kind, AllocationEvent::Free);
    EXPECT_EQ(events[3].pointer, events[1].pointer);
    EXPECT_EQ(events[2].label, 2);
    EXPECT_EQ(events[3].label, 2);
  }
}

// The unfiltered sample stays in the sum: once the whole kernel covers a
// constant c, every output is c + c * (the sum of the taps), the same bits at
// every index.
TYPED_TEST(LowPassFilter, KeepsTheUnfilteredSample) {
  const double pi = 3.14159265358979323846;
  constexpr VariantSet s = TypeParam::kSet;
  std::vector<float> block(400, 0.25f);
  NativeArray<float> data{block.data(), 400, 1};
  InternalsOf(s).lowPassFilter(data, 5000.0f, 700.0f, 500.0f);  // 32 taps, fc = 0.04
  double tapSum = 0.0;
  for (int i = 0; i < 32; ++i) {
    const double x = 2.0 * pi * 0.04 * (i - 15.5);
    tapSum += 0.08 * std::sin(x) / x;
  }
  EXPECT_NEAR(block[31], 0.25 * (1.0 + tapSum), 1e-6) << SetName(s);
  for (size_t i = 32; i < block.size(); ++i) ASSERT_EQ(Bits(block[i]), Bits(block[31])) << SetName(s) << " at " << i;
}

// The decimating form must leave every kept sample with the full filter's
// bits, whatever the phase lengths (L not a multiple of step, L < step, L <
// taps) and whatever the samples hold (signed zeros, infinities, NaN), and
// take the same two temporaries in the same order.
TYPED_TEST(LowPassFilter, DecimatingFormKeepsTheFullFiltersSamples) {
  struct Case {
    int32_t length, step;
    float sampleRate, cutoff;  // range 500
  };
  const Case cases[] = {
      {3072, 3, 48000.0f, 8000.0f}, {3073, 3, 48000.0f, 8000.0f}, {2999, 2, 48000.0f, 12000.0f},
      {4000, 6, 48000.0f, 4000.0f}, {1001, 7, 5000.0f, 357.0f},   {301, 2, 5000.0f, 1250.0f},
      {100, 4, 5000.0f, 625.0f},    {31, 3, 48000.0f, 8000.0f},   {2, 3, 48000.0f, 8000.0f},
      {0, 3, 48000.0f, 8000.0f},    {50, 5, 500.0f, 7000.0f},  // m rounds to 0: no taps
  };
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    for (bool special : {false, true}) {
      SCOPED_TRACE(std::string(SetName(s)) + " L " + std::to_string(c.length) + " step " + std::to_string(c.step) +
                   (special ? " with special values" : ""));
      const float range = c.sampleRate == 500.0f ? 4000.0f : 500.0f;
      std::vector<float> samples = Samples(static_cast<size_t>(c.length), 5u);
      if (special && c.length > 40) {
        samples[3] = -0.0f;
        samples[17] = INFINITY;
        samples[c.length - 20] = NAN;
      }
      std::vector<float> full = samples;
      NativeArray<float> fullData{full.data(), c.length, 1};
      TrackedAllocator::StartRecording();
      InternalsOf(s).lowPassFilter(fullData, c.sampleRate, c.cutoff, range);
      const auto fullEvents = TrackedAllocator::StopRecording();

      Buffer block(static_cast<size_t>(c.length), 1);
      Fill(block, samples);
      NativeArray<float> data{block.data(), c.length, 1};
      NoLeaks noLeaks;
      TrackedAllocator::StartRecording();
      InternalsOf(s).lowPassFilterForDecimation(data, c.sampleRate, c.cutoff, range, c.step);
      const auto events = TrackedAllocator::StopRecording();

      EXPECT_TRUE(block.GuardsIntact());
      for (int32_t i = 0; i < c.length; ++i) {
        const float want = i % c.step == 0 && i / c.step < c.length / c.step ? full[static_cast<size_t>(i)]
                                                                             : samples[static_cast<size_t>(i)];
        ASSERT_EQ(Bits(block.data()[i]), Bits(want)) << "at " << i;
      }
      ASSERT_EQ(events.size(), fullEvents.size());
      for (size_t e = 0; e < events.size(); ++e) {
        EXPECT_EQ(events[e].kind, fullEvents[e].kind);
        EXPECT_EQ(events[e].size, fullEvents[e].size);
        EXPECT_EQ(events[e].alignment, fullEvents[e].alignment);
        EXPECT_EQ(events[e].label, fullEvents[e].label);
      }
    }
  }
}

// --- DownSample (array form) --------------------------------------------------------

TYPED_TEST(DownSample, CopiesInterpolatesOrDecimatesIntoANewArray) {
  struct Case {
    const char* what;
    int32_t length, sampleRate, targetSampleRate, outLength;
    std::vector<float> values;  // expected, where the row gives them (input[i] = i * i)
  };
  const Case cases[] = {
      {"equal rates copy", 10, 16000, 16000, 10, {}},
      {"a lower source rate copies", 7, 8000, 16000, 7, {}},
      {"three to one picks every third", 10, 3, 1, 3, {0, 9, 36}},
      {"five to two interpolates at 0, 2.5, 5, 7.5", 10, 5, 2, 4, {0, 6.5f, 25, 56.5f}},
      {"48 kHz to 16 kHz decimates", 3072, 48000, 16000, 1024, {}},
      {"44.1 kHz to 16 kHz interpolates", 3072, 44100, 16000, 1115, {}},
      {"empty input, copy", 0, 16000, 16000, 0, {}},
      {"empty input, interpolation", 0, 44100, 16000, 0, {}},
      {"empty input, decimation", 0, 48000, 16000, 0, {}},
  };
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SetName(s)) + " " + c.what);
    std::vector<float> input(static_cast<size_t>(c.length));
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i * i);
    const std::vector<float> expected = RefDownSample(input, c.sampleRate, c.targetSampleRate);
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.outLength)) << "fixture";
    if (!c.values.empty()) {
      EXPECT_TRUE(SameBits(c.values, expected)) << "fixture";
    }

    const NativeArray<float> in{input.data(), c.length, 1};
    // Whatever the record held is overwritten without being released.
    NativeArray<float> out{input.data(), 99, 1};
    NoLeaks noLeaks;
    TrackedAllocator::SetPoison(true);
    TrackedAllocator::StartRecording();
    InternalsOf(s).downSample(in, out, c.sampleRate, c.targetSampleRate);
    const auto events = TrackedAllocator::StopRecording();
    TrackedAllocator::SetPoison(false);

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AllocationEvent::Allocate);
    EXPECT_EQ(events[0].size, int64_t{c.outLength} * 4);
    EXPECT_EQ(events[0].alignment, 4);
    EXPECT_EQ(events[0].label, 2);
    EXPECT_EQ(events[0].framesToSkip, 0);
    EXPECT_EQ(out.elements, events[0].pointer);
    EXPECT_EQ(out.length, c.outLength);
    EXPECT_EQ(out.label, 2);
    EXPECT_TRUE(SameBits(expected.data(), out.elements, c.outLength));
    TrackedAllocator::Free(out.elements, 2);
  }
}

// --- ResampleLinear ------------------------------------------------------------------

// The longest output whose last position still has its floor inside the input.
int32_t LongestOutput(int32_t inputLength, float ratio) {
  if (ratio == 0.0f) return inputLength + 3;
  int32_t n = static_cast<int32_t>((inputLength - 1) / ratio) + 2;
  while (n > 0 && std::floor(static_cast<float>(n - 1) * ratio) > static_cast<float>(inputLength - 1)) --n;
  return n;
}

TYPED_TEST(ResampleLinear, MatchesTranscriptionBitForBit) {
  const float ratios[] = {0.0f, 0.3f, 0.5f, 1.0f, 1.0f / 3.0f, 1.5f, 2.5f, 2.75625f, 3.0f};
  constexpr VariantSet s = TypeParam::kSet;
  for (float ratio : ratios) {
    for (int32_t inputLength : Lengths()) {
      if (inputLength == 0) continue;
      const int32_t outputLength = LongestOutput(inputLength, ratio);
      SCOPED_TRACE(std::string(SetName(s)) + " ratio " + std::to_string(ratio) + " input " +
                   std::to_string(inputLength) + " output " + std::to_string(outputLength));
      const auto input = Samples(static_cast<size_t>(inputLength), 9u);
      std::vector<float> expected(static_cast<size_t>(outputLength));
      Reference::ResampleLinear(input.data(), inputLength, expected.data(), outputLength, ratio);
      Buffer in(static_cast<size_t>(inputLength), 3), out(static_cast<size_t>(outputLength), 1);
      Fill(in, input);
      Lib().set(s).ResampleLinear(in.data(), inputLength, out.data(), outputLength, ratio);
      ASSERT_TRUE(SameBits(expected, out.vec()));
      ASSERT_TRUE(out.GuardsIntact());
    }
  }
}

TYPED_TEST(ResampleLinear, Examples) {
  constexpr VariantSet s = TypeParam::kSet;
  SCOPED_TRACE(SetName(s));
  const auto& lib = Lib().set(s);
  // Ratio 1 reproduces finite samples exactly; the last one has itself as
  // its neighbour, so even the largest comes back unchanged.
  // (Neighbours whose difference overflows would give inf * 0 = NaN.)
  std::vector<float> input = Samples(40, 2u);
  input[39] = 3.0e38f;
  std::vector<float> out(40);
  lib.ResampleLinear(input.data(), 40, out.data(), 40, 1.0f);
  EXPECT_TRUE(SameBits(input, out));
  // Ratio 0.5: the samples at even outputs, midpoints at odd ones.
  const std::vector<float> ramp = {1.0f, 2.0f, 4.0f, 8.0f};
  std::vector<float> half(7);
  lib.ResampleLinear(ramp.data(), 4, half.data(), 7, 0.5f);
  EXPECT_EQ(half, (std::vector<float>{1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f}));
  // A single sample and ratio 0 repeat it; an empty output writes nothing.
  const float one = 7.0f;
  Buffer rep(5);
  lib.ResampleLinear(&one, 1, rep.data(), 5, 0.0f);
  EXPECT_EQ(rep.vec(), std::vector<float>(5, 7.0f));
  for (int32_t outputLength : {0, -3}) {
    Buffer none(0);
    lib.ResampleLinear(ramp.data(), 4, none.data(), outputLength, 1.0f);
    EXPECT_TRUE(none.GuardsIntact());
  }
}

// Within one arena: an output over its own input sees what earlier elements
// wrote (the ascending order), and a negative ratio walks back from the
// input's start, so positions below zero need the floor, not truncation.
TYPED_TEST(ResampleLinear, SharedMemoryAndNegativePositionsFollowTheTranscription) {
  struct Case {
    const char* what;
    size_t output, input;  // offsets in one arena
    int32_t inputLength, outputLength;
    float ratio;
  };
  const Case cases[] = {{"in place", 100, 100, 120, 80, 1.5f},
                        {"output one ahead", 101, 100, 120, 80, 1.5f},
                        {"output a vector ahead", 108, 100, 200, 100, 0.75f},
                        {"output behind", 90, 100, 200, 70, 2.75625f},
                        {"negative ratio, apart", 400, 200, 50, 90, -1.7f},
                        {"negative fraction of a sample", 400, 200, 50, 90, -0.3f}};
  const auto initial = Samples(512, 5u);
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SetName(s)) + " " + c.what);
    std::vector<float> expected = initial;
    Buffer arena(initial.size());
    Fill(arena, initial);
    Reference::ResampleLinear(expected.data() + c.input, c.inputLength, expected.data() + c.output, c.outputLength, c.ratio);
    Lib().set(s).ResampleLinear(arena.data() + c.input, c.inputLength, arena.data() + c.output, c.outputLength,
                                c.ratio);
    EXPECT_TRUE(SameBits(expected, arena.vec()));
  }
}

TYPED_TEST(FilteringEntries, AllocateNothing) {
  std::vector<float> data(100, 1.0f), input(100, 0.5f), kernel(32), out(60);
  constexpr VariantSet s = TypeParam::kSet;
  TrackedAllocator::StartRecording();
  Lib().set(s).LowPassFilterDirect(data.data(), 100, input.data(), kernel.data(), 32, 0.1f);
  Lib().set(s).ResampleLinear(input.data(), 100, out.data(), 60, 1.5f);
  EXPECT_TRUE(TrackedAllocator::StopRecording().empty()) << SetName(s);
}

}  // namespace
}  // namespace Orovox::Test
