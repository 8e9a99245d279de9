// The transform and the magnitude spectrum: both sets' bodies against a
// plain transcription of the algorithm (bit for bit), against a
// double-precision DFT, and the host's view of their allocations.
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "reference/spectrum.h"
#include "support.h"

namespace Orovox::Test {
namespace {

OROVOX_PER_SET_SUITE(FastFourierTransform);
OROVOX_PER_SET_SUITE(MagnitudeSpectrum);
OROVOX_PER_SET_SUITE(Spectrum);

using Host::AllocationEvent;
using Host::TrackedAllocator;

template <class M>
std::vector<float> ReferenceMagnitude(const std::vector<float>& data) {
  std::vector<float> out(data.size());
  Reference::MagnitudeSpectrum<M>(data.data(), out.data(), static_cast<int32_t>(data.size()));
  return out;
}

// Fills new host blocks with 0xA5 for the life of the guard.
struct Poisoned {
  Poisoned() { TrackedAllocator::SetPoison(true); }
  ~Poisoned() { TrackedAllocator::SetPoison(false); }
};

TYPED_TEST(FastFourierTransform, MatchesReferenceBitForBit) {
  NoLeaks noLeaks;
  constexpr VariantSet s = TypeParam::kSet;
  for (int n : Lengths()) {
    for (auto [misalign, zeros] : {std::pair{size_t{0}, 2}, std::pair{size_t{3}, 2}, std::pair{size_t{1}, 7}}) {
      SCOPED_TRACE(testing::Message() << SetName(s) << " N=" << n << " misalign=" << misalign << " zeros=" << zeros);
      std::vector<float> re = WithZeros(n, 1u + n, zeros), im = WithZeros(n, 1000u + n, zeros);
      Buffer bRe(re.size(), misalign), bIm(im.size(), misalign + 1);
      Fill(bRe, re);
      Fill(bIm, im);
      Reference::FastFourierTransform<TypeParam>(re.data(), im.data(), n);
      Lib().set(s).FastFourierTransform(bRe.data(), bIm.data(), n);
      EXPECT_TRUE(SameBits(re, bRe.vec()));
      EXPECT_TRUE(SameBits(im, bIm.vec()));
      EXPECT_TRUE(bRe.GuardsIntact() && bIm.GuardsIntact());
    }
  }
}

// Exact outputs for the short and degenerate lengths.
TYPED_TEST(FastFourierTransform, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<float> re, im, wantRe, wantIm;
  };
  const std::vector<float> z8(8, 0.0f), ones8(8, 1.0f);
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}, {}},
      {"single element untouched", {2.5f}, {-1.5f}, {2.5f}, {-1.5f}},
      {"two points", {0.75f, 0.5f}, {0.0f, 0.0f}, {1.25f, 0.25f}, {0.0f, 0.0f}},
      {"odd length keeps its last element", {1, 2, 3}, {0, 0, 0}, {3, -1, 3}, {0, 0, 0}},
      {"impulse", {1, 0, 0, 0, 0, 0, 0, 0}, z8, ones8, z8},
      {"constant", ones8, z8, {8, 0, 0, 0, 0, 0, 0, 0}, z8},
  };
  constexpr VariantSet s = TypeParam::kSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << SetName(s) << ": " << c.what);
    std::vector<float> re = c.re, im = c.im;
    Lib().set(s).FastFourierTransform(re.data(), im.data(), static_cast<int32_t>(re.size()));
    for (size_t k = 0; k < re.size(); ++k) {
      EXPECT_EQ(re[k], c.wantRe[k]) << "re[" << k << "]";
      EXPECT_EQ(im[k], c.wantIm[k]) << "im[" << k << "]";
    }
  }
}

TYPED_TEST(FastFourierTransform, ShortAndNegativeLengthsTouchNothing) {
  constexpr VariantSet s = TypeParam::kSet;
  for (int32_t n : {1, 0, -1, -1024}) {
    TrackedAllocator::StartRecording();
    // A null pointer shows any access.
    Lib().set(s).FastFourierTransform(nullptr, nullptr, n);
    EXPECT_TRUE(TrackedAllocator::StopRecording().empty()) << SetName(s) << " N=" << n;
  }
}

// NaN and infinity run through; NaN payloads may differ, so any NaN matches any NaN.
TYPED_TEST(FastFourierTransform, NonFiniteInputsPropagateAsInTheReference) {
  constexpr VariantSet s = TypeParam::kSet;
  for (int n : {16, 37}) {
    std::vector<float> re = WithZeros(n, 7), im = WithZeros(n, 8);
    re[3] = INFINITY;
    im[5] = NAN;
    re[n - 2] = -INFINITY;
    std::vector<float> gotRe = re, gotIm = im;
    Reference::FastFourierTransform<TypeParam>(re.data(), im.data(), n);
    Lib().set(s).FastFourierTransform(gotRe.data(), gotIm.data(), n);
    for (int k = 0; k < n; ++k) {
      for (auto [want, got] : {std::pair{re[k], gotRe[k]}, std::pair{im[k], gotIm[k]}}) {
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(got)) << SetName(s) << " N=" << n << " k=" << k;
        else
          EXPECT_EQ(Bits(want), Bits(got)) << SetName(s) << " N=" << n << " k=" << k;
      }
    }
  }
}

// Against the DFT in double precision. A radix-2 transform loses at most a
// few units of rounding per level on the norm; with twiddles within 3.5 ULP
// each level adds below 10u (u = 2^-24) relative to the output norm, so the
// bound is ||error|| <= 10 * log2(N) * u * ||X||. The same bound covers the
// two sets' difference, which comes from their sine and cosine alone.
struct DftCase {
  int n;
  std::vector<float> xRe, xIm;
  std::vector<double> dRe, dIm;
  double bound;
};

DftCase DoubleDft(int m) {
  const double u = std::ldexp(1.0, -24);
  DftCase c;
  c.n = 1 << m;
  c.xRe = WithZeros(c.n, 40u + m);
  c.xIm = WithZeros(c.n, 80u + m);
  c.dRe.assign(c.n, 0.0);
  c.dIm.assign(c.n, 0.0);
  double norm = 0.0;
  for (int k = 0; k < c.n; ++k) {
    for (int t = 0; t < c.n; ++t) {
      const double a = -2.0 * M_PI * static_cast<double>((int64_t{k} * t) % c.n) / c.n;
      c.dRe[k] += c.xRe[t] * std::cos(a) - c.xIm[t] * std::sin(a);
      c.dIm[k] += c.xRe[t] * std::sin(a) + c.xIm[t] * std::cos(a);
    }
    norm += c.dRe[k] * c.dRe[k] + c.dIm[k] * c.dIm[k];
  }
  c.bound = 10.0 * m * u * std::sqrt(norm);
  return c;
}

TYPED_TEST(FastFourierTransform, AgreesWithDoubleDft) {
  for (int m = 1; m <= 10; ++m) {
    const DftCase c = DoubleDft(m);
    std::vector<float> re = c.xRe, im = c.xIm;
    Entries<TypeParam>().FastFourierTransform(re.data(), im.data(), c.n);
    double err = 0.0;
    for (int k = 0; k < c.n; ++k)
      err += (re[k] - c.dRe[k]) * (re[k] - c.dRe[k]) + (im[k] - c.dIm[k]) * (im[k] - c.dIm[k]);
    EXPECT_LE(std::sqrt(err), c.bound) << "N=" << c.n;
  }
}

TEST(FastFourierTransform, SetsAgreeWithinTheDftBound) {
  if (!Host::Library::CanRunAvx2()) GTEST_SKIP() << "this processor runs one set";
  for (int m = 1; m <= 10; ++m) {
    const DftCase c = DoubleDft(m);
    std::vector<float> aRe = c.xRe, aIm = c.xIm, bRe = c.xRe, bIm = c.xIm;
    Lib().sse2().FastFourierTransform(aRe.data(), aIm.data(), c.n);
    Lib().avx2().FastFourierTransform(bRe.data(), bIm.data(), c.n);
    double diff = 0.0;
    for (int k = 0; k < c.n; ++k) {
      diff += (double{aRe[k]} - bRe[k]) * (double{aRe[k]} - bRe[k]);
      diff += (double{aIm[k]} - bIm[k]) * (double{aIm[k]} - bIm[k]);
    }
    EXPECT_LE(std::sqrt(diff), c.bound) << "sets differ, N=" << c.n;
  }
}

TYPED_TEST(MagnitudeSpectrum, MatchesReferenceOverAllBins) {
  NoLeaks noLeaks;
  constexpr VariantSet s = TypeParam::kSet;
  for (int n : Lengths()) {
    for (size_t misalign : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(testing::Message() << SetName(s) << " N=" << n << " misalign=" << misalign);
      const std::vector<float> data = WithZeros(n, 500u + n);
      Buffer in(data.size(), misalign), out(data.size(), misalign + 2, -1.0f);
      Fill(in, data);
      Lib().set(s).MagnitudeSpectrum(in.data(), out.data(), n);
      // All N bins, not only the lower half.
      EXPECT_TRUE(SameBits(ReferenceMagnitude<TypeParam>(data), out.vec()));
      EXPECT_TRUE(SameBits(data, in.vec())) << "input changed";
      EXPECT_TRUE(in.GuardsIntact() && out.GuardsIntact());
    }
  }
}

TYPED_TEST(MagnitudeSpectrum, InPlaceAndSingleValue) {
  constexpr VariantSet s = TypeParam::kSet;
  std::vector<float> one{-2.5f};
  Lib().set(s).MagnitudeSpectrum(one.data(), one.data(), 1);
  EXPECT_EQ(one[0], 2.5f);

  const std::vector<float> data = WithZeros(65, 9);
  std::vector<float> inPlace = data;
  Lib().set(s).MagnitudeSpectrum(inPlace.data(), inPlace.data(), 65);
  EXPECT_TRUE(SameBits(ReferenceMagnitude<TypeParam>(data), inPlace)) << SetName(s);
}

// A negative count is treated as empty: nothing is read or written (null
// pointers would show it), and the two scratch buffers have no bytes.
TYPED_TEST(MagnitudeSpectrum, ZeroAndNegativeCountsAreEmpty) {
  NoLeaks noLeaks;
  constexpr VariantSet s = TypeParam::kSet;
  for (int32_t n : {0, -1, -64, INT32_MIN}) {
    TrackedAllocator::StartRecording();
    Lib().set(s).MagnitudeSpectrum(nullptr, nullptr, n);
    const std::vector<AllocationEvent> events = TrackedAllocator::StopRecording();
    ASSERT_EQ(events.size(), 4u) << SetName(s) << " N=" << n;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(events[i].kind, AllocationEvent::Allocate);
      EXPECT_EQ(events[i].size, 0);
      EXPECT_EQ(events[2 + i].kind, AllocationEvent::Free);
      EXPECT_EQ(events[2 + i].pointer, events[i].pointer) << "freed out of order";
    }
  }
}

// The allocation sequence the algorithm makes: per level of length n >= 2,
// four blocks of n/2 floats (even-re, even-im, odd-re, odd-im), the two
// sub-transforms, then the four frees in allocation order.
struct Expected {
  AllocationEvent::Kind kind;
  int id;
  int64_t size;
};

void ExpectFft(int n, std::vector<Expected>& out, int& nextId) {
  if (n < 2) return;
  const int c = n / 2;
  const int first = nextId;
  nextId += 4;
  for (int i = 0; i < 4; ++i) out.push_back({AllocationEvent::Allocate, first + i, int64_t{c} * 4});
  ExpectFft(c, out, nextId);
  ExpectFft(c, out, nextId);
  for (int i = 0; i < 4; ++i) out.push_back({AllocationEvent::Free, first + i, int64_t{c} * 4});
}

void ExpectSequence(const std::vector<Expected>& want, const std::vector<AllocationEvent>& got) {
  ASSERT_EQ(got.size(), want.size());
  std::map<int, void*> pointerOf;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "event " << i);
    ASSERT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].size, want[i].size);
    EXPECT_EQ(got[i].label, 2);
    if (want[i].kind == AllocationEvent::Allocate) {
      EXPECT_EQ(got[i].alignment, 4);
      EXPECT_EQ(got[i].framesToSkip, 0);
      pointerOf[want[i].id] = got[i].pointer;
    } else {
      ASSERT_EQ(got[i].pointer, pointerOf[want[i].id]) << "a different block is freed here";
    }
  }
}

TYPED_TEST(FastFourierTransform, AllocatesFourBuffersPerLevelInOrder) {
  NoLeaks noLeaks;
  constexpr VariantSet s = TypeParam::kSet;
  for (int n : {2, 3, 4, 7, 8, 12, 64, 1000, 1024}) {
    SCOPED_TRACE(testing::Message() << SetName(s) << " N=" << n);
    std::vector<float> re = WithZeros(n, 3), im = WithZeros(n, 4);
    std::vector<Expected> want;
    int nextId = 0;
    ExpectFft(n, want, nextId);
    if ((n & (n - 1)) == 0) {
      EXPECT_EQ(want.size(), 8u * (n - 1)) << "4(N-1) allocations and as many frees";
    }
    TrackedAllocator::StartRecording();
    Lib().set(s).FastFourierTransform(re.data(), im.data(), n);
    ExpectSequence(want, TrackedAllocator::StopRecording());
  }
}

TYPED_TEST(MagnitudeSpectrum, AllocatesReThenImAroundTheTransform) {
  NoLeaks noLeaks;
  constexpr VariantSet s = TypeParam::kSet;
  for (int n : {1, 5, 256}) {
    SCOPED_TRACE(testing::Message() << SetName(s) << " N=" << n);
    const std::vector<float> data = WithZeros(n, 5);
    std::vector<float> out(data.size());
    std::vector<Expected> want{{AllocationEvent::Allocate, 0, int64_t{n} * 4},
                               {AllocationEvent::Allocate, 1, int64_t{n} * 4}};
    int nextId = 2;
    ExpectFft(n, want, nextId);
    want.push_back({AllocationEvent::Free, 0, int64_t{n} * 4});
    want.push_back({AllocationEvent::Free, 1, int64_t{n} * 4});
    TrackedAllocator::StartRecording();
    Lib().set(s).MagnitudeSpectrum(data.data(), out.data(), n);
    ExpectSequence(want, TrackedAllocator::StopRecording());
  }
}

// With poisoned blocks, a scratch buffer read before it is written shows: the
// imaginary input of the magnitude spectrum is all from the zero fill, and
// odd lengths leave trailing elements of each level alone.
TYPED_TEST(Spectrum, ResultsDoNotDependOnFreshMemory) {
  NoLeaks noLeaks;
  Poisoned poison;
  constexpr VariantSet s = TypeParam::kSet;
  for (int n : {1, 2, 3, 7, 12, 45, 1000}) {
    SCOPED_TRACE(testing::Message() << SetName(s) << " N=" << n);
    const std::vector<float> data = WithZeros(n, 11u + n);
    std::vector<float> out(data.size());
    Lib().set(s).MagnitudeSpectrum(data.data(), out.data(), n);
    EXPECT_TRUE(SameBits(ReferenceMagnitude<TypeParam>(data), out));

    std::vector<float> re = data, im = WithZeros(n, 99), wantRe = re, wantIm = im;
    Reference::FastFourierTransform<TypeParam>(wantRe.data(), wantIm.data(), n);
    Lib().set(s).FastFourierTransform(re.data(), im.data(), n);
    EXPECT_TRUE(SameBits(wantRe, re));
    EXPECT_TRUE(SameBits(wantIm, im));
  }
}

}  // namespace
}  // namespace Orovox::Test
