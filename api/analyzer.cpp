// The analyzer: a ring of input samples and the job record around it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "api/internal.h"
#include "api/planned.h"
#include "orovox/abi/host.h"
#include "orovox/orovox.h"

namespace Orovox {
namespace {

constexpr int32_t kMinFrame = 64, kMaxFrame = 16384;
constexpr int32_t kMaxInputRate = 768000;

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

void CheckFinite(const float* samples, size_t count) {
  // Every frame's block passes through here, so the common case (all finite)
  // is a branch-free pass four samples at a time: a float is finite when its
  // exponent bits are not all ones. The build's -O2 does not vectorise the
  // plain loop, hence the vector type. Only a failing block is searched again
  // for the first bad sample.
  using Bits4 = uint32_t __attribute__((vector_size(16)));
  const Bits4 exponent = {0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u};
  Bits4 allOnes = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Bits4 bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    allOnes |= reinterpret_cast<Bits4>((bits & exponent) == exponent);
  }
  bool bad = (allOnes[0] | allOnes[1] | allOnes[2] | allOnes[3]) != 0;
  for (; i < count; ++i) bad = bad || !std::isfinite(samples[i]);
  if (!bad) return;
  for (size_t j = 0; j < count; ++j)
    if (!std::isfinite(samples[j]))
      throw Error("sample " + std::to_string(j) + " is not a finite number (" + std::to_string(samples[j]) + ")");
}

}  // namespace

const Host::EntryPoints& LibraryEntries() {
  try {
    return Host::Library::Shared().entries();
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
}

int32_t Analyzer::DefaultFrameLength(int32_t analysisRate) {
  // The power of two nearest (on a log scale) to 64 ms of audio: long enough
  // to hold a few pitch periods, short enough to follow the mouth.
  const double target = analysisRate * 0.064;
  int32_t n = kMinFrame;
  while (n < kMaxFrame && std::fabs(std::log2(2.0 * n / target)) < std::fabs(std::log2(n / target))) n *= 2;
  return n;
}

size_t Analyzer::BlockLengthFor(int32_t inputRate, int32_t analysisRate, int32_t frameLength) {
  if (analysisRate < 1) throw Error("analysis rate must be positive (got " + std::to_string(analysisRate) + ")");
  if (inputRate < analysisRate)
    throw Error("input rate " + std::to_string(inputRate) + " Hz is below the profile's analysis rate " +
                std::to_string(analysisRate) + " Hz");
  if (inputRate > kMaxInputRate)
    throw Error("input rate " + std::to_string(inputRate) + " Hz is above " + std::to_string(kMaxInputRate) + " Hz");
  if (!IsPowerOfTwo(frameLength) || frameLength < kMinFrame || frameLength > kMaxFrame)
    throw Error("frame length must be a power of two from " + std::to_string(kMinFrame) + " to " +
                std::to_string(kMaxFrame) + " (got " + std::to_string(frameLength) + ")");
  const size_t n = static_cast<size_t>(frameLength);
  // The library keeps the block as it is, decimates it, or interpolates it,
  // depending on the two rates; the block length is chosen so that each way
  // ends with exactly frameLength samples.
  if (inputRate == analysisRate) return n;
  if (inputRate % analysisRate == 0) return n * static_cast<size_t>(inputRate / analysisRate);
  // Interpolation keeps rint(L / r) samples, evaluated in single precision as
  // the library does; L / r grows by less than 1 per sample, so one of the
  // lengths around n * r gives exactly n.
  const float r = static_cast<float>(inputRate) / static_cast<float>(analysisRate);
  const long centre = std::lround(static_cast<double>(n) * r);
  const long reach = static_cast<long>(std::ceil(r)) + 2;
  for (long d = 0; d <= reach; ++d) {
    for (long l : {centre - d, centre + d}) {
      if (l < 1) continue;
      if (std::rintf(static_cast<float>(l) / r) == static_cast<float>(n)) return static_cast<size_t>(l);
    }
  }
  throw Error("no block length gives " + std::to_string(n) + " samples at " + std::to_string(inputRate) + " Hz");
}

Analyzer::Analyzer(Profile profile, int32_t inputRate, AnalyzerOptions options)
    : profile_(std::move(profile)), options_(options), inputRate_(inputRate) {
  profile_.Validate();
  if (!(std::isfinite(options_.silenceVolume) && options_.silenceVolume >= 0.0f))
    throw Error("silence volume must be a finite number of at least 0");
  frameLength_ = options_.frameLength != 0   ? options_.frameLength
                 : profile_.frameLength != 0 ? profile_.frameLength
                                             : DefaultFrameLength(profile_.analysisRate);
  ring_.assign(BlockLengthFor(inputRate, profile_.analysisRate, frameLength_), 0.0f);
  offset_.assign(static_cast<size_t>(profile_.mfccCount), 0.0f);
  // Room for the speaker's sums now, so that learning never allocates.
  speaker_.sum.reserve(offset_.size());
  LibraryEntries();  // load the library now, so that a missing one shows here
  plan_ = FramePlan::For(profile_, inputRate_, ring_.size());
  workspace_ = Workspace(*this);
}

Analyzer::Workspace::Workspace(const Analyzer& analyzer) {
  // The block, then the scratch, each on a 64-byte boundary of the storage.
  blockFloats_ = (analyzer.blockLength() + 15) / 16 * 16;
  const size_t scratchFloats = analyzer.plan_ ? (analyzer.plan_->scratchBytes + 3) / 4 : 0;
  storage_.assign(blockFloats_ + scratchFloats + 16, 0.0f);
}

float* Analyzer::Workspace::block() {
  const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
  return storage_.data() + ((64 - at % 64) % 64) / sizeof(float);
}

void* Analyzer::Workspace::scratch() { return block() + blockFloats_; }

void Analyzer::push(const float* samples, size_t count) {
  if (count == 0) return;
  if (samples == nullptr) throw Error("push: null samples");
  CheckFinite(samples, count);
  const size_t n = ring_.size();
  heard_ = std::min(n, heard_ + std::min(count, n));
  if (count >= n) {
    std::memcpy(ring_.data(), samples + (count - n), n * sizeof(float));
    write_ = 0;
    return;
  }
  const size_t first = count < n - write_ ? count : n - write_;
  std::memcpy(ring_.data() + write_, samples, first * sizeof(float));
  std::memcpy(ring_.data(), samples + first, (count - first) * sizeof(float));
  write_ = (write_ + count) % n;
}

void Analyzer::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  write_ = 0;
  heard_ = 0;
  speaker_ = SpeakerState{};
  speaker_.sum.reserve(offset_.size());
  updateOffset();
}

Frame Analyzer::analyze() {
  Frame f;
  analyze(f);
  return f;
}

void Analyzer::analyze(Frame& frame) {
  // The job could read the ring from write_ on, but it sums the energy in
  // storage order, so the volume's last bits would depend on where the ring
  // happens to wrap. Handing it the block in time order makes a frame depend
  // only on the samples, however they were pushed.
  float* block = workspace_.block();
  std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(write_), ring_.end(), block);
  std::copy(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(write_), block + (ring_.size() - write_));
  run(block, frame, workspace_);
  classify(frame);
  // A block counts for the audio that is new in it, so analysing twice
  // without pushing learns nothing the second time.
  learn(frame, static_cast<double>(heard_) / inputRate_);
  heard_ = 0;
}

Frame Analyzer::analyzeBlock(const float* block) const {
  Frame f = measure(block);
  classify(f);
  return f;
}

void Analyzer::analyzeBlock(const float* block, Frame& frame) {
  measure(block, frame, workspace_);
  classify(frame);
}

Frame Analyzer::measure(const float* block) const {
  Frame f;
  Workspace workspace(*this);
  measure(block, f, workspace);
  return f;
}

void Analyzer::checkWorkspace(const Workspace& workspace) const {
  const size_t scratchFloats = plan_ ? (plan_->scratchBytes + 3) / 4 : 0;
  if (workspace.blockFloats_ < ring_.size() || workspace.storage_.size() < workspace.blockFloats_ + scratchFloats + 16)
    throw Error("measure: the workspace was made for another analyzer");
}

void Analyzer::measure(const float* block, Frame& frame, Workspace& workspace) const {
  if (block == nullptr) throw Error("analyzeBlock: null block");
  checkWorkspace(workspace);
  CheckFinite(block, ring_.size());
  run(block, frame, workspace);
}

void Analyzer::measure(const float* const* blocks, size_t count, Frame* frames, Workspace& workspace) const {
  if (count > 0 && (blocks == nullptr || frames == nullptr)) throw Error("measure: null blocks or frames");
  checkWorkspace(workspace);
  for (size_t b = 0; b < count; ++b) {
    if (blocks[b] == nullptr) throw Error("measure: block " + std::to_string(b) + " is null");
    CheckFinite(blocks[b], ring_.size());
  }
  if (!plan_) {
    for (size_t b = 0; b < count; ++b) run(blocks[b], frames[b], workspace);
    return;
  }
  // Two vectors' worth of chains fill the adder's pipeline.
  constexpr size_t kSideBySide = 16;
  float volumes[kSideBySide];
  for (size_t at = 0; at < count; at += kSideBySide) {
    const size_t n = std::min(kSideBySide, count - at);
    plan_->functions->volumes(blocks + at, static_cast<int32_t>(n), static_cast<int32_t>(ring_.size()), volumes);
    for (size_t b = 0; b < n; ++b) run(blocks[at + b], frames[at + b], workspace, &volumes[b]);
  }
}

void Analyzer::classify(Frame& f) const {
  const size_t k = profile_.phonemeCount();
  const bool loud = f.volume >= options_.silenceVolume;
  f.weights.assign(k, 0.0f);
  if (f.mfcc.size() != static_cast<size_t>(profile_.mfccCount) || f.scores.size() != profile_.rowCount())
    throw Error("classify: the frame was not measured with this analyzer's profile");
  int32_t best = -1;
  if (!profile_.model.empty()) {
    best = ModelWeights(profile_, f.mfcc.data(), offset_.data(), f.weights.data());
  } else {
    // A phoneme's weight is its rows' share; the best is the first highest.
    bool scored = false;
    for (size_t r = 0; r < f.scores.size(); ++r) {
      f.weights[profile_.rowPhoneme(r)] += f.scores[r];
      scored = scored || f.scores[r] > 0.0f;
    }
    if (scored) {
      best = 0;
      for (size_t p = 1; p < k; ++p)
        if (f.weights[p] > f.weights[static_cast<size_t>(best)]) best = static_cast<int32_t>(p);
    }
  }
  // A silent or degenerate block scores nothing; that is no decision.
  f.mainPhoneme = loud ? best : -1;
}

void Analyzer::learn(const Frame& f, double seconds) {
  if (!adapts() || !(f.volume >= options_.silenceVolume) || !(seconds > 0.0)) return;
  if (f.mfcc.size() != static_cast<size_t>(profile_.mfccCount)) throw Error("learn: the frame has the wrong length");
  for (float c : f.mfcc)
    if (!std::isfinite(c)) return;
  // At most one block: a frame describes no more audio than it holds.
  const double block = static_cast<double>(ring_.size()) / inputRate_;
  LearnSpeaker(speaker_, f.mfcc.data(), f.mfcc.size(), std::min(seconds, block), profile_.speaker);
  updateOffset();
}

void Analyzer::setSpeaker(const SpeakerState& state) {
  const size_t m = static_cast<size_t>(profile_.mfccCount);
  if (!state.sum.empty() && state.sum.size() != m)
    throw Error("speaker: the state has " + std::to_string(state.sum.size()) + " coefficients, the profile " +
                std::to_string(m));
  if (!(std::isfinite(state.seconds) && state.seconds >= 0.0)) throw Error("speaker: seconds must be at least 0");
  for (double x : state.sum)
    if (!std::isfinite(x)) throw Error("speaker: the state holds a value that is not finite");
  speaker_ = state;
  speaker_.sum.reserve(offset_.size());
  updateOffset();
}

void Analyzer::updateOffset() {
  if (adapts()) SpeakerOffsetOf(speaker_, profile_.speaker, offset_.data(), offset_.size());
  else std::fill(offset_.begin(), offset_.end(), 0.0f);
}

void Analyzer::run(const float* samples, Frame& f, Workspace& workspace, const float* volume) const {
  const int32_t m = profile_.mfccCount;
  const int32_t rows = static_cast<int32_t>(profile_.rowCount());
  // As a new frame would be, without giving up the vectors' memory.
  f.mfcc.resize(static_cast<size_t>(m));
  f.scores.assign(static_cast<size_t>(rows), 0.0f);
  f.weights.clear();
  f.mainPhoneme = -1;
  AnalysisSummary summary{0.0f, -1};
  if (plan_) {
    const Plan::Scoring scoring{profile_.means.data(), profile_.deviations.data(), profile_.profiles.data()};
    plan_->functions->run(plan_->tables, workspace.scratch(), samples, 0, scoring, f.mfcc.data(), f.scores.data(),
                          &summary, volume);
    f.volume = summary.volume;
    return;
  }
  auto view = [](const std::vector<float>& v) {
    return NativeArray<float>{const_cast<float*>(v.data()), static_cast<int32_t>(v.size()), kAllocatorNone};
  };

  LipSyncJob job{};
  // The job only reads the samples; the record's pointer is not const.
  job.samples = {const_cast<float*>(samples), static_cast<int32_t>(ring_.size()), kAllocatorNone};
  job.writePosition = 0;
  job.inputRate = inputRate_;
  job.analysisRate = profile_.analysisRate;
  job.melChannelCount = profile_.melChannels;
  job.comparisonMethod = profile_.method;
  job.coefficientMeans = view(profile_.means);
  job.coefficientDeviations = view(profile_.deviations);
  job.phonemeProfiles = view(profile_.profiles);
  job.mfccOut = {f.mfcc.data(), m, kAllocatorNone};
  job.phonemeScores = {f.scores.data(), rows, kAllocatorNone};
  job.summary = {&summary, 1, kAllocatorNone};
  LibraryEntries().LipSyncJob(job);
  f.volume = summary.volume;
}

}  // namespace Orovox
