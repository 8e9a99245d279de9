// The job's scoring members over lipsync/scoring.h.
#include "lipsync/scoring.h"

#include "lipsync/lipsync_job.h"

namespace Orovox::OROVOX_NAMESPACE {

float LipSyncJob::CalcScore(int32_t index) const { return Scoring::Score(*this, index); }

int32_t ScorePhonemes(LipSyncJob& job) { return Scoring::ScoreAll(job); }

}  // namespace Orovox::OROVOX_NAMESPACE
