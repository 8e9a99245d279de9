// Frame conditioning and measures: both sets' bodies against plain
// transcriptions of the algorithms (bit for bit), the Hamming window against
// its formula in double, overlapping buffers, and the listed edge cases.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference/conditioning.h"
#include "support.h"

namespace Orovox::Test {
namespace {

// Each suite is typed: its tests read the set under test from TypeParam::kSet and pass TypeParam
// itself to the templated references, so every body below runs once for each type the macro
// registers.
OROVOX_PER_SET_SUITE(Conditioning);
OROVOX_PER_SET_SUITE(GatherStrided);
OROVOX_PER_SET_SUITE(ApplyHamming);
OROVOX_PER_SET_SUITE(PreEmphasize);
OROVOX_PER_SET_SUITE(NormalizePeak);
OROVOX_PER_SET_SUITE(Measures);
OROVOX_PER_SET_SUITE(RingAndStridedCopies);
OROVOX_PER_SET_SUITE(ConditioningEntries);

using Host::TrackedAllocator;

// Samples in [-2, 2]; with `specials`, some of them NaN, infinite, zero or subnormal.
std::vector<float> Samples(size_t n, uint32_t seed, bool specials = false) {
  // The seed fixes the samples, so one (n, seed) pair always gives the same vector to copy into
  // both the reference and the buffer under test.
  return specials ? WithSpecials(n, seed) : Uniform(n, seed, -2.0f, 2.0f);
}

// Label for SCOPED_TRACE, so a failed assertion names the set, the case, the length and the float
// offset; for example what "finite", length 64 and misalign 1 give "<set> finite length 64
// misalign 1".
std::string Trace(VariantSet s, const char* what, int32_t length, size_t misalign) {
  return std::string(SetName(s)) + " " + what + " length " + std::to_string(length) + " misalign " +
         std::to_string(misalign);
}

// --- Every entry against its transcription ---------------------------------------

TYPED_TEST(Conditioning, InPlaceKernelsMatchTranscriptionBitForBit) {
  constexpr VariantSet s = TypeParam::kSet;
  const auto& lib = Lib().set(s);
  for (int32_t length : Lengths()) {
    // Offsets of 1 and 3 floats start the data off its aligned boundary, so the kernels' unaligned
    // heads and tails are exercised as well as the aligned path.
    for (size_t misalign : {size_t{0}, size_t{1}, size_t{3}}) {
      // Hamming on plain samples: NaN payloads would only test the multiply.
      for (bool specials : {false, true}) {
        SCOPED_TRACE(Trace(s, specials ? "with specials" : "finite", length, misalign));
        // Adding the length to the seed gives each length different samples; the second pass mixes
        // in NaN, infinities, zeros and subnormals.
        const auto v = Samples(static_cast<size_t>(length), 100u + static_cast<uint32_t>(length), specials);
        Buffer b(v.size(), misalign);

        // The reference runs on a plain copy and the set on the guarded buffer; SameBits then
        // demands equal bit patterns, so signed zeros and NaN payloads must match too.
        std::vector<float> expected = v;
        Reference::ApplyHamming<TypeParam>(expected.data(), length);
        Fill(b, v);
        lib.ApplyHamming(b.data(), length);
        ASSERT_TRUE(SameBits(expected, b.vec())) << "ApplyHamming";

        // A negative target checks that the scale keeps the target's sign rather than only its
        // magnitude.
        for (float target : {1.0f, -0.75f}) {
          expected = v;
          Reference::NormalizePeak(expected.data(), length, target);
          // The buffer still holds the windowed samples from the step above, so it is refilled
          // before each normalisation.
          Fill(b, v);
          lib.NormalizePeak(b.data(), length, target);
          ASSERT_TRUE(SameBits(expected, b.vec())) << "NormalizePeak target " << target;
        }
        // The guards are checked once both in-place kernels have written through the buffer.
        ASSERT_TRUE(b.GuardsIntact());

        // NormalizePeak rewrote the buffer, so it is refilled; each measure must then give the
        // reference's exact bits on the original samples.
        Fill(b, v);
        EXPECT_EQ(Bits(Reference::PeakMagnitude(v.data(), length)), Bits(lib.PeakMagnitude(b.data(), length)));
        EXPECT_EQ(Bits(Reference::RootMeanSquare(v.data(), length)), Bits(lib.RootMeanSquare(b.data(), length)));
        EXPECT_EQ(Bits(Reference::EuclideanNorm(v.data(), length)), Bits(lib.EuclideanNorm(b.data(), length)));
        ASSERT_TRUE(SameBits(v, b.vec())) << "the measures only read";
      }
    }
  }
}

TYPED_TEST(Conditioning, CopyingKernelsMatchTranscriptionBitForBit) {
  constexpr VariantSet s = TypeParam::kSet;
  const auto& lib = Lib().set(s);
  for (int32_t length : Lengths()) {
    for (size_t misalign : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(Trace(s, "", length, misalign));
      const auto v = Samples(static_cast<size_t>(length), 200u + static_cast<uint32_t>(length), true);
      Buffer in(v.size(), misalign);
      Fill(in, v);

      // One ordinary coefficient and one of magnitude above 1 with a negative sign.
      for (float coefficient : {0.97f, -1.5f}) {
        // The output starts as unrelated samples in both copies, so any element PreEmphasize
        // leaves alone (output[0], as the edge cases show) must also be left alone by the set.
        std::vector<float> expected = Samples(v.size(), 5u);
        // Three minus the input's offset gives input/output offsets of 0/3, 1/2 and 3/0, so the
        // two buffers never share an alignment.
        Buffer out(v.size(), 3 - misalign);
        Fill(out, expected);
        Reference::PreEmphasize(expected.data(), v.data(), length, coefficient);
        lib.PreEmphasize(out.data(), in.data(), length, coefficient);
        ASSERT_TRUE(SameBits(expected, out.vec())) << "PreEmphasize " << coefficient;
        ASSERT_TRUE(out.GuardsIntact());
      }
      // The start list below is built from the length; the empty ring is covered by the Examples
      // test instead.
      if (length == 0) continue;
      // Starts at the ring's beginning, one in, the last index, exactly one full turn (same as 0),
      // several turns plus 2, and the largest start whose last index fits: for length 4 it is
      // 2147483644, and 2147483644 + 3 = INT32_MAX.
      for (int32_t start : {0, 1, length - 1, length, 3 * length + 2, INT32_MAX - length + 1}) {
        std::vector<float> expected(v.size());
        Buffer out(v.size(), 2);
        Reference::UnrollRingBuffer(v.data(), expected.data(), length, start);
        lib.UnrollRingBuffer(in.data(), out.data(), length, start);
        ASSERT_TRUE(SameBits(expected, out.vec())) << "UnrollRingBuffer start " << start;
        ASSERT_TRUE(out.GuardsIntact());
      }
    }
  }
}

TYPED_TEST(GatherStrided, MatchesTranscriptionForEveryStride) {
  // Zero repeats one element and negative strides walk backwards, so both need their own cases
  // next to the forward ones.
  const int32_t strides[] = {0, 1, 2, 3, 7, -1, -2, -5};
  constexpr VariantSet s = TypeParam::kSet;
  for (int32_t stride : strides) {
    for (int32_t count : Lengths()) {
      SCOPED_TRACE(std::string(SetName(s)) + " stride " + std::to_string(stride) + " count " + std::to_string(count));
      // The smallest input holding count elements at this stride: count 5 at stride -2 needs 4 * 2
      // + 1 = 9. An empty count still takes one element, so v.size() - 1 below cannot wrap around.
      const int32_t span = count == 0 ? 1 : (count - 1) * std::abs(stride) + 1;
      const auto v = Samples(static_cast<size_t>(span), 300u + static_cast<uint32_t>(count), true);
      Buffer in(v.size(), 1);
      Fill(in, v);
      // A negative stride walks backwards from the last element.
      const size_t first = stride < 0 ? v.size() - 1 : 0;
      std::vector<float> expected(static_cast<size_t>(count));
      Buffer out(expected.size(), 2);
      // Reference and set start from the same offset, the last element for a negative stride.
      Reference::GatherStrided(v.data() + first, expected.data(), count, stride);
      Lib().set(s).GatherStrided(in.data() + first, out.data(), count, stride);
      ASSERT_TRUE(SameBits(expected, out.vec()));
      // The input's guards matter as well, since a backward walk reads down towards its front.
      ASSERT_TRUE(out.GuardsIntact() && in.GuardsIntact());
    }
  }
}

// Where output and input share memory, each step may read what an earlier
// step wrote; the result is that of the ascending element-by-element loop.
TYPED_TEST(Conditioning, OverlappingBuffersFollowTheAscendingOrder) {
  struct Case {
    const char* what;
    size_t output, input;  // offsets in one arena
    int32_t length, parameter;  // parameter: stride or start (unused by PreEmphasize)
  };
  // Output one ahead means writing output[i] overwrites input[i + 1] before it is read; one behind
  // overwrites a sample already used; "a vector ahead" is 8 floats; "apart" uses 10..209 and
  // 300..499, which never meet.
  const Case preEmphasis[] = {
      {"in place", 10, 10, 200, 0}, {"output one ahead", 11, 10, 200, 0}, {"output one behind", 9, 10, 200, 0},
      {"output a vector ahead", 18, 10, 200, 0}, {"apart", 300, 10, 200, 0}};
  // Stride -1 from 149 reads 149 down to 50, the very range it writes; stride 0 at 52 reads a
  // sample that output[2] rewrites; stride -2 from 200 reads down to 42, still inside the arena.
  const Case gathers[] = {{"in place, stride 1", 50, 50, 100, 1}, {"stride 2 into its own input", 50, 50, 100, 2},
                          {"stride -1 onto itself", 50, 149, 100, -1}, {"stride 3, output behind", 40, 50, 60, 3},
                          {"stride 0 over its source", 50, 52, 100, 0}, {"stride -2, output ahead", 60, 200, 80, -2}};
  // Here the parameter is the ring's start; 7 and 33 make the unrolled order differ from the
  // stored one.
  const Case unrolls[] = {{"in place", 50, 50, 100, 1}, {"output one behind", 49, 50, 100, 7},
                          {"output ahead", 60, 50, 100, 33}};
  constexpr VariantSet s = TypeParam::kSet;
  const auto& lib = Lib().set(s);
  // 512 floats cover every case's furthest reach, 300 + 200 = 500 for the "apart" pre-emphasis.
  const auto initial = Samples(512, 42u);
  // Each case runs on one arena through the reference and through the set;
  // both must leave the same bits everywhere in it, not only in the output.
  auto check = [&](const char* entry, const auto& cases, auto&& reference, auto&& library) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(SetName(s)) + " " + entry + " " + c.what);
      std::vector<float> expected = initial;
      // The arena has no extra offset; each case's own offsets decide how output and input
      // overlap.
      Buffer arena(initial.size());
      Fill(arena, initial);
      reference(expected.data(), c);
      library(arena.data(), c);
      // EXPECT rather than ASSERT, so one failing layout does not hide the rest.
      EXPECT_TRUE(SameBits(expected, arena.vec()));
    }
  };
  check(
      "PreEmphasize", preEmphasis,
      [](float* a, const Case& c) { Reference::PreEmphasize(a + c.output, a + c.input, c.length, 0.97f); },
      [&](float* a, const Case& c) { lib.PreEmphasize(a + c.output, a + c.input, c.length, 0.97f); });
  check(
      "GatherStrided", gathers,
      [](float* a, const Case& c) { Reference::GatherStrided(a + c.input, a + c.output, c.length, c.parameter); },
      [&](float* a, const Case& c) { lib.GatherStrided(a + c.input, a + c.output, c.length, c.parameter); });
  check(
      "UnrollRingBuffer", unrolls,
      [](float* a, const Case& c) { Reference::UnrollRingBuffer(a + c.input, a + c.output, c.length, c.parameter); },
      [&](float* a, const Case& c) { lib.UnrollRingBuffer(a + c.input, a + c.output, c.length, c.parameter); });
}

// The window against its formula in double. The phase carries three
// roundings (the quotient, the 2 pi constant, the product): at most about
// 2 pi * 3u absolute, which moves 0.46 cos by under 9u; the cosine's 3.5 ULP
// adds 0.46 * 7u, the two constants' representation and the two roundings of
// w under 3u, and the final product one more rounding of the sample: in all
// below 16u of |data[i]| (u = 2^-24).
TYPED_TEST(ApplyHamming, AgreesWithTheFormulaInDouble) {
  constexpr VariantSet s = TypeParam::kSet;
  // Lengths start at 2 because a single element gives 0 / 0 in the phase (see the edge cases);
  // 64/65 and 1000/1024 pair even lengths with odd ones.
  for (int32_t length : {2, 3, 4, 9, 64, 65, 1000, 1024}) {
    SCOPED_TRACE(std::string(SetName(s)) + " length " + std::to_string(length));
    const auto v = Samples(static_cast<size_t>(length), 8u);
    std::vector<float> data = v;
    Lib().set(s).ApplyHamming(data.data(), length);
    const double pi = 3.14159265358979323846;
    for (int32_t i = 0; i < length; ++i) {
      // At i = 0 and i = length - 1 the cosine is 1 and w is 0.08; at the middle of an odd length
      // it is -1 and w is 1.
      const double w = 0.54 - 0.46 * std::cos(2.0 * pi * i / (length - 1));
      const double x = v[static_cast<size_t>(i)];
      // The bound is relative to the sample, so a zero sample must come out zero.
      ASSERT_NEAR(data[static_cast<size_t>(i)], w * x, 16.0 * std::fabs(x) / 16777216.0) << "element " << i;
    }
  }
}

// --- Edge cases -------------------------------------------------------------------

TYPED_TEST(PreEmphasize, EdgeCases) {
  constexpr VariantSet s = TypeParam::kSet;
  SCOPED_TRACE(SetName(s));
  const auto& lib = Lib().set(s);
  std::vector<float> inPlace = {1.0f, 2.0f, 3.0f};
  lib.PreEmphasize(inPlace.data(), inPlace.data(), 3, 0.5f);
  // Element 1 is 2 - 0.5 * 1 = 1.5; element 2 then reads that rewritten 1.5 rather than the
  // original 2, which is why it differs from the 2.0 of the separate-buffer run below.
  EXPECT_EQ(inPlace, (std::vector<float>{1.0f, 1.5f, 2.25f})) << "element 2 is 3 - 0.5 * 1.5";
  const std::vector<float> input = {1.0f, 2.0f, 3.0f};
  std::vector<float> output = {-7.0f, 0.0f, 0.0f};
  lib.PreEmphasize(output.data(), input.data(), 3, 0.5f);
  // With separate buffers each step reads the original input: 2 - 0.5 * 1 = 1.5 and 3 - 0.5 * 2 =
  // 2.
  EXPECT_EQ(output, (std::vector<float>{-7.0f, 1.5f, 2.0f})) << "output[0] keeps its value";
  // Length 1 writes nothing either, because output[0] is never written; zero and negative lengths
  // must leave both vectors alone.
  for (int32_t length : {0, 1, -3}) {
    std::vector<float> a = {4.0f, 5.0f}, b = {6.0f, 7.0f};
    lib.PreEmphasize(b.data(), a.data(), length, 0.97f);
    EXPECT_EQ(a, (std::vector<float>{4.0f, 5.0f}));
    EXPECT_EQ(b, (std::vector<float>{6.0f, 7.0f}));
  }
}

TYPED_TEST(ApplyHamming, EdgeCases) {
  constexpr VariantSet s = TypeParam::kSet;
  SCOPED_TRACE(SetName(s));
  const auto& lib = Lib().set(s);
  float one = 0.5f;
  lib.ApplyHamming(&one, 1);
  EXPECT_TRUE(std::isnan(one)) << "a single element divides 0 by 0";
  std::vector<float> three = {1.0f, 1.0f, 1.0f};
  lib.ApplyHamming(three.data(), 3);
  // The middle of three has cos(pi) = -1, so w = 0.54 + 0.46 = 1; the tolerance allows the
  // rounding of the phase and of the cosine.
  EXPECT_NEAR(three[1], 1.0f, 2e-7f);
  EXPECT_EQ(three[0], -0.46f + 0.54f) << "the first element is scaled by 0.54 - 0.46 in single precision";
  // A zero-sized guarded buffer shows that zero and negative lengths write nothing at all.
  Buffer none(0);
  lib.ApplyHamming(none.data(), 0);
  lib.ApplyHamming(none.data(), -2);
  EXPECT_TRUE(none.GuardsIntact());
}

TYPED_TEST(NormalizePeak, EdgeCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 2^-23, as the case names say: a peak below it leaves the data unchanged, and a peak equal to
  // it is scaled.
  const float threshold = 1.1920929e-7f;
  struct Case {
    const char* what;
    std::vector<float> data;
    float target;
    std::vector<float> expected;
  };
  // Worked rows: a peak of 2^-23 gives scale 2^23, so -2^-23 becomes -1 and half of it 0.5; an
  // infinite peak gives scale 1 / inf = 0, so -2 becomes -0 and inf * 0 becomes NaN; target -2
  // over peak 0.5 gives scale -4, so 0.5 becomes -2 and -0.25 becomes 1.
  const Case cases[] = {
      {"all zero", {0.0f, -0.0f, 0.0f}, 1.0f, {0.0f, -0.0f, 0.0f}},
      {"peak just below 2^-23", {std::nextafter(threshold, 0.0f), 1e-8f}, 1.0f,
       {std::nextafter(threshold, 0.0f), 1e-8f}},
      {"peak exactly 2^-23 is scaled", {-threshold, threshold / 2.0f}, 1.0f, {-1.0f, 0.5f}},
      {"only NaNs", {nan, nan}, 1.0f, {nan, nan}},
      {"scaled to the target", {0.5f, -0.25f}, 1.0f, {1.0f, -0.5f}},
      {"NaN skipped and kept", {nan, 2.0f, -1.0f}, 1.0f, {nan, 1.0f, -0.5f}},
      {"an infinity makes the scale 0", {1.0f, -2.0f, INFINITY, 0.0f}, 1.0f, {0.0f, -0.0f, nan, 0.0f}},
      {"negative target flips signs", {0.5f, -0.25f}, -2.0f, {-2.0f, 1.0f}},
  };
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SetName(s)) + " " + c.what);
    std::vector<float> data = c.data;
    Lib().set(s).NormalizePeak(data.data(), static_cast<int32_t>(data.size()), c.target);
    ASSERT_EQ(data.size(), c.expected.size());
    for (size_t i = 0; i < data.size(); ++i) {
      // Only NaN-ness is required where NaN is expected, since the expected NaN's payload is not
      // checked.
      if (std::isnan(c.expected[i]))
        EXPECT_TRUE(std::isnan(data[i])) << "element " << i;
      else
        EXPECT_EQ(Bits(data[i]), Bits(c.expected[i])) << "element " << i << ": " << data[i];
    }
  }
}

TYPED_TEST(Measures, EdgeCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  enum Measure { Peak, Rms, Norm };
  struct Case {
    Measure measure;
    std::vector<float> data;
    int32_t length;  // -1: the data's size
    float expected;  // compared as bits; any NaN for a NaN
  };
  // Peak skips NaNs and returns +0 for -0 or for NaNs alone. Rms of {3, 4} is sqrt((9 + 16) / 2) =
  // sqrt(12.5); an empty Rms is 0 / 0, and length -5 gives sqrt(0 / -5) = sqrt(-0) = -0. The norm
  // of {3, 4} is 5, and it is 0 when empty or negative.
  const Case cases[] = {
      {Peak, {-3.0f, 2.0f, nan}, -1, 3.0f},
      {Peak, {}, -1, 0.0f},
      {Peak, {nan, -nan}, -1, 0.0f},
      {Peak, {1.0f, -INFINITY, 2.0f}, -1, INFINITY},
      {Peak, {-0.0f}, -1, 0.0f},
      {Rms, {3.0f, 4.0f}, -1, std::sqrt(12.5f)},
      {Rms, {}, 0, nan},
      {Rms, {3.0f}, -5, -0.0f},
      {Norm, {3.0f, 4.0f}, -1, 5.0f},
      {Norm, {}, -1, 0.0f},
      {Norm, {2.0f}, -2, 0.0f},
  };
  constexpr VariantSet s = TypeParam::kSet;
  const auto& lib = Lib().set(s);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const int32_t length = c.length == -1 ? static_cast<int32_t>(c.data.size()) : c.length;
    const float got = c.measure == Peak ? lib.PeakMagnitude(c.data.data(), length)
                      : c.measure == Rms ? lib.RootMeanSquare(c.data.data(), length)
                                         : lib.EuclideanNorm(c.data.data(), length);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << SetName(s) << " case " << k << ": got " << got;
    else
      EXPECT_EQ(Bits(got), Bits(c.expected)) << SetName(s) << " case " << k << ": got " << got;
  }
}

TYPED_TEST(RingAndStridedCopies, Examples) {
  const float a = 1.0f, b = 2.0f, c = 3.0f, d = 4.0f, e = 5.0f;
  const float signalling = FromBits(0x7f800001u);
  constexpr VariantSet s = TypeParam::kSet;
  SCOPED_TRACE(SetName(s));
  const auto& lib = Lib().set(s);
  const std::vector<float> ring = {a, b, c, d};
  struct Unroll {
    int32_t start;
    std::vector<float> expected;
  };
  // Start 5 is one more than a full turn of 4, so it unrolls the same as start 1.
  for (const Unroll& u : {Unroll{1, {b, c, d, a}}, Unroll{5, {b, c, d, a}}, Unroll{0, {a, b, c, d}}}) {
    std::vector<float> out(4);
    lib.UnrollRingBuffer(ring.data(), out.data(), 4, u.start);
    EXPECT_EQ(out, u.expected) << "start " << u.start;
  }
  const std::vector<float> five = {a, b, c, d, e};
  std::vector<float> out(3);
  lib.GatherStrided(five.data(), out.data(), 3, 2);
  EXPECT_EQ(out, (std::vector<float>{a, c, e}));
  // Starting at index 4 with stride -2 reads indices 4, 2 and 0.
  lib.GatherStrided(five.data() + 4, out.data(), 3, -2);
  EXPECT_EQ(out, (std::vector<float>{e, c, a}));
  // Stride 0 repeats input[0], as a bit pattern (a signalling NaN stays one).
  std::vector<float> repeated(20);
  lib.GatherStrided(&signalling, repeated.data(), 20, 0);
  for (float x : repeated) EXPECT_EQ(Bits(x), 0x7f800001u);
  // A ring of one with start 0 copies its single element bit for bit.
  lib.UnrollRingBuffer(&signalling, repeated.data(), 1, 0);
  EXPECT_EQ(Bits(repeated[0]), 0x7f800001u);
  Buffer none(0);
  // Zero and negative counts and an empty ring must not write through the zero-sized output.
  lib.GatherStrided(five.data(), none.data(), 0, 1);
  lib.GatherStrided(five.data(), none.data(), -4, 1);
  lib.UnrollRingBuffer(five.data(), none.data(), 0, 0);
  EXPECT_TRUE(none.GuardsIntact());
}

TYPED_TEST(ConditioningEntries, AllocateNothing) {
  std::vector<float> data = Samples(100, 1u), out(100);
  constexpr VariantSet s = TypeParam::kSet;
  const auto& lib = Lib().set(s);
  TrackedAllocator::StartRecording();
  // All eight entries run once with ordinary sizes; any allocation through the tracked allocator
  // would appear in the recording.
  lib.PreEmphasize(out.data(), data.data(), 100, 0.97f);
  lib.ApplyHamming(data.data(), 100);
  lib.NormalizePeak(data.data(), 100, 1.0f);
  lib.PeakMagnitude(data.data(), 100);
  lib.RootMeanSquare(data.data(), 100);
  lib.EuclideanNorm(data.data(), 100);
  lib.UnrollRingBuffer(data.data(), out.data(), 100, 17);
  // 50 elements at stride 2 read indices 0 to 98, inside the 100 samples.
  lib.GatherStrided(data.data(), out.data(), 50, 2);
  EXPECT_TRUE(TrackedAllocator::StopRecording().empty()) << SetName(s);
}

}  // namespace
}  // namespace Orovox::Test
