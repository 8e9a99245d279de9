// Whole recordings: frames at a fixed rate, measured on several threads,
// then heard in order as a live analyzer would hear them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

#include "orovox/host.h"
#include "orovox/orovox.h"

namespace Orovox {

int64_t FrameCount(const Audio& audio, double fps) {
  if (audio.samples.empty() || audio.rate <= 0) return 0;
  const double n = static_cast<double>(audio.samples.size());
  return static_cast<int64_t>(std::floor((n - 1) * fps / audio.rate)) + 1;
}

Timeline AnalyzeRecording(Analyzer& analyzer, const Audio& audio, const RecordingOptions& options) {
  if (!(options.fps > 0.0 && std::isfinite(options.fps))) throw Error("frames per second must be above 0");
  if (audio.rate != analyzer.inputRate())
    throw Error("the recording's rate (" + std::to_string(audio.rate) + " Hz) is not the analyzer's (" +
                std::to_string(analyzer.inputRate()) + " Hz)");
  const double fps = options.fps;
  const int64_t n = static_cast<int64_t>(audio.samples.size());
  const int64_t count = FrameCount(audio, fps);
  const int64_t block = static_cast<int64_t>(analyzer.blockLength());
  auto progress = [&](int64_t done) {
    if (options.progress) options.progress(done, count);
  };
  Timeline t;
  t.times.resize(static_cast<size_t>(count));
  t.frames.resize(static_cast<size_t>(count));

  // Frame i is centred on time i / fps; the block around it is padded with
  // silence where it reaches past either end of the recording. Measuring
  // depends on nothing but the block, so any number of workers gives the
  // same frames.
  auto measureFrame = [&](int64_t i, std::vector<float>& buffer) {
    const double time = static_cast<double>(i) / fps;
    const int64_t start = std::llround(time * audio.rate) - block / 2;
    // Samples [from, to) of the block lie inside the recording; the rest is silence.
    const int64_t from = std::clamp<int64_t>(-start, 0, block), to = std::clamp<int64_t>(n - start, from, block);
    float* out = buffer.data();
    std::fill(out, out + from, 0.0f);
    if (to > from) std::copy(audio.samples.data() + (start + from), audio.samples.data() + (start + to), out + from);
    std::fill(out + to, out + block, 0.0f);
    t.times[static_cast<size_t>(i)] = time;
    t.frames[static_cast<size_t>(i)] = analyzer.measure(buffer.data());
  };

  if (options.jobs <= 1) {
    std::vector<float> buffer(static_cast<size_t>(block));
    for (int64_t i = 0; i < count; ++i) {
      measureFrame(i, buffer);
      if ((i & 15) == 15) progress(i + 1);
    }
  } else {
    // Workers take chunks of frames from a shared counter; an error stops
    // them all and is reported once.
    constexpr int64_t kChunk = 32;
    std::atomic<int64_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    Host::ThreadPool pool(options.jobs);
    pool.RunOnAll([&](int32_t worker) {
      try {
        std::vector<float> buffer(static_cast<size_t>(block));
        for (;;) {
          const int64_t first = next.fetch_add(kChunk);
          if (first >= count || failed.load()) break;
          const int64_t last = std::min(count, first + kChunk);
          for (int64_t i = first; i < last; ++i) measureFrame(i, buffer);
          const int64_t finished = done.fetch_add(last - first) + (last - first);
          if (worker == 0) progress(finished);
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true);
      }
    });
    if (error) std::rethrow_exception(error);
  }
  progress(count);

  // In time order, as a live analyzer hears them: each frame is weighed for
  // the speaker learnt before it, then learnt from for one frame's time.
  for (Frame& f : t.frames) {
    analyzer.classify(f);
    analyzer.learn(f, 1.0 / fps);
  }
  if (options.lookahead) {
    const std::vector<int32_t> path = BestPath(t.frames, fps);
    for (size_t i = 0; i < path.size(); ++i) t.frames[i].mainPhoneme = path[i];
  }
  return t;
}

}  // namespace Orovox
