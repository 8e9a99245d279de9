// Weights from a profile's Gaussian model, and the best path through the
// frames of a whole recording.
#include <algorithm>
#include <cmath>
#include <limits>

#include "api/internal.h"
#include "orovox/orovox.h"

namespace Orovox {

int32_t ModelWeights(const Profile& profile, const float* x, const float* offset, float* weights) {
  const size_t m = static_cast<size_t>(profile.mfccCount);
  const size_t k = profile.phonemeCount();
  const GaussianModel& g = profile.model;
  for (size_t i = 0; i < m; ++i) {
    if (!std::isfinite(x[i])) {
      std::fill(weights, weights + k, 0.0f);
      return -1;
    }
  }
  // Double precision and a fixed order: the same weights on every machine.
  double centred[256];
  double logLikelihood[1024];
  double best = -std::numeric_limits<double>::infinity();
  for (size_t p = 0; p < k; ++p) {
    for (size_t i = 0; i < m; ++i)
      centred[i] = static_cast<double>(x[i]) - offset[i] - static_cast<double>(g.means[p * m + i]);
    double ll = 0.0;
    for (size_t i = 0; i < m; ++i) {
      const float* row = g.whitening.data() + (p * m + i) * m;
      double y = 0.0;
      for (size_t j = 0; j <= i; ++j) y += static_cast<double>(row[j]) * centred[j];
      ll += std::log(std::fabs(static_cast<double>(row[i]))) - 0.5 * y * y;
    }
    logLikelihood[p] = ll / static_cast<double>(g.temperature);
    best = std::max(best, logLikelihood[p]);
  }
  double total = 0.0;
  for (size_t p = 0; p < k; ++p) total += (logLikelihood[p] = std::exp(logLikelihood[p] - best));
  int32_t main = 0;
  for (size_t p = 0; p < k; ++p) {
    weights[p] = static_cast<float>(logLikelihood[p] / total);
    if (weights[p] > weights[main]) main = static_cast<int32_t>(p);
  }
  return main;
}

std::vector<int32_t> BestPath(const std::vector<Frame>& frames, double fps) {
  // Viterbi over each run of voiced frames: a frame's cost for phoneme p is
  // -log of its weight, and a change of phoneme costs 2 (odds of about 7 to
  // 1) at 100 frames per second, less at lower rates, where each frame
  // stands for more time. A change must be paid for by better frames over a
  // stretch of time, not by one frame's flicker.
  constexpr double kFloor = 1e-6;
  const double change = 2.0 * std::min(1.0, fps / 100.0);
  std::vector<int32_t> path(frames.size(), -1);
  size_t start = 0;
  while (start < frames.size()) {
    if (frames[start].mainPhoneme < 0) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < frames.size() && frames[end].mainPhoneme >= 0) ++end;
    const size_t k = frames[start].weights.size();
    std::vector<double> cost(k), next(k);
    std::vector<int32_t> back((end - start) * k);
    for (size_t p = 0; p < k; ++p) cost[p] = -std::log(std::max<double>(frames[start].weights[p], kFloor));
    for (size_t t = start + 1; t < end; ++t) {
      const size_t cheapest = static_cast<size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
      for (size_t p = 0; p < k; ++p) {
        const bool stay = cost[p] <= cost[cheapest] + change;
        back[(t - start) * k + p] = static_cast<int32_t>(stay ? p : cheapest);
        next[p] = (stay ? cost[p] : cost[cheapest] + change) -
                  std::log(std::max<double>(frames[t].weights.size() == k ? frames[t].weights[p] : 0.0, kFloor));
      }
      cost.swap(next);
    }
    int32_t p = static_cast<int32_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    for (size_t t = end; t-- > start;) {
      path[t] = p;
      p = back[(t - start) * k + static_cast<size_t>(p)];
    }
    start = end;
  }
  return path;
}

}  // namespace Orovox
