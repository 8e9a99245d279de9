// The planned analysis of one block: the job's arithmetic with everything
// that depends only on the settings prepared once (the filter kernel, the
// transform's twiddles, the window, the mel bands' factors, the cepstrum's
// cosines) and the frame's buffers taken from the caller, so that a frame
// allocates nothing. It gives the job entry's results bit for bit; only the
// driver and the memory differ.
//
// Set-independent: compiled once per variant set (frame_plan.cpp) and
// reached through that set's table, as the entries are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orovox/abi/records.h"

namespace Orovox::Plan {

// The job record's settings. The frame (after down-sampling) must be a power
// of two of at least 2 samples, and every mel band must fall inside the
// spectrum; other settings get no plan (tableBytes gives 0).
struct Settings {
  int32_t blockLength = 0;  // input samples per block
  int32_t inputRate = 0;
  int32_t analysisRate = 0;
  int32_t melChannels = 0;
  int32_t mfccCount = 0;
  int32_t rows = 0;  // prototype rows
  int32_t method = 0;
};

// The profile a frame is scored against: mfccCount means and deviations and
// rows x mfccCount prototypes.
struct Scoring {
  const float* means;
  const float* deviations;
  const float* profiles;
};

// Memory comes from the caller, 64-byte aligned: the tables, prepared once
// and then only read (several threads may share them), and a scratch area
// per thread.
struct Functions {
  size_t (*tableBytes)(const Settings& settings);
  size_t (*scratchBytes)(const Settings& settings);
  void (*prepare)(const Settings& settings, void* tables);
  // The job on the block `samples` stored as a ring from writePosition:
  // mfcc[0 .. m), scores[0 .. rows) and *summary, as the entry writes them.
  // A non-null `volume` is the block's volume already measured (Volumes).
  void (*run)(const void* tables, void* scratch, const float* samples, int32_t writePosition, const Scoring& scoring,
              float* mfcc, float* scores, AnalysisSummary* summary, const float* volume);
  // The volume of `count` blocks of `length` samples each (stored in time
  // order), several at once: each block's sum of squares is one chain in
  // storage order, as the entry adds it, and the chains share the vector.
  void (*volumes)(const float* const* blocks, int32_t count, int32_t length, float* out);
};

}  // namespace Orovox::Plan

namespace Orovox::sse2::Plan {
extern const ::Orovox::Plan::Functions kFunctions;
}
namespace Orovox::avx2::Plan {
extern const ::Orovox::Plan::Functions kFunctions;
}
