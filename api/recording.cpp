// Whole recordings: frames at a fixed rate, measured several at a time, then
// heard in order as a live analyzer would hear them, and handed on as soon
// as they are decided.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "orovox/abi/host.h"
#include "orovox/orovox.h"

namespace Orovox {

int64_t FrameCount(int64_t samples, int32_t rate, double fps) {
  if (samples <= 0 || rate <= 0) return 0;
  return static_cast<int64_t>(std::floor(static_cast<double>(samples - 1) * fps / rate)) + 1;
}

int64_t FrameCount(const Audio& audio, double fps) {
  return FrameCount(static_cast<int64_t>(audio.samples.size()), audio.rate, fps);
}

namespace {

// BestPath one frame at a time: a run of voiced frames is held until a quiet
// frame (or the end) closes it, then traced back and let go. The costs and
// choices are BestPath's, step for step.
class PathStream {
 public:
  using Emit = std::function<void(Frame&)>;
  PathStream(bool lookahead, double fps, Emit emit)
      : lookahead_(lookahead), change_(2.0 * std::min(1.0, fps / 100.0)),
        bound_(std::max<int64_t>(1, static_cast<int64_t>(std::ceil(RecordingStream::kLookaheadSeconds * fps)))),
        emit_(std::move(emit)) {}

  void push(Frame frame) {
    if (!lookahead_) {
      emit_(frame);
      return;
    }
    if (frame.mainPhoneme < 0) {
      close();
      emit_(frame);
      return;
    }
    if (held_.empty()) {
      k_ = frame.weights.size();
      cost_.resize(k_);
      for (size_t p = 0; p < k_; ++p) cost_[p] = -std::log(std::max<double>(frame.weights[p], kFloor));
      back_.emplace_back(k_, 0);
    } else {
      const size_t cheapest = static_cast<size_t>(std::min_element(cost_.begin(), cost_.end()) - cost_.begin());
      std::vector<int32_t> row(k_);
      next_.resize(k_);
      for (size_t p = 0; p < k_; ++p) {
        const bool stay = cost_[p] <= cost_[cheapest] + change_;
        row[p] = static_cast<int32_t>(stay ? p : cheapest);
        next_[p] = (stay ? cost_[p] : cost_[cheapest] + change_) -
                   std::log(std::max<double>(frame.weights.size() == k_ ? frame.weights[p] : 0.0, kFloor));
      }
      cost_.swap(next_);
      back_.push_back(std::move(row));
    }
    held_.push_back(std::move(frame));
    // A run twice the bound lets its older half go, each of those frames
    // decided with at least the bound's look-ahead.
    if (static_cast<int64_t>(held_.size()) >= 2 * bound_) release(held_.size() - static_cast<size_t>(bound_));
  }

  void close() {
    if (!held_.empty()) release(held_.size());
  }

 private:
  static constexpr double kFloor = 1e-6;

  // Traces the held run back from its cheapest end and lets its first
  // `count` frames go.
  void release(size_t count) {
    std::vector<int32_t> path(held_.size());
    int32_t p = static_cast<int32_t>(std::min_element(cost_.begin(), cost_.end()) - cost_.begin());
    for (size_t t = held_.size(); t-- > 0;) {
      path[t] = p;
      p = back_[t][static_cast<size_t>(p)];
    }
    for (size_t t = 0; t < count; ++t) {
      held_.front().mainPhoneme = path[t];
      emit_(held_.front());
      held_.pop_front();
      back_.pop_front();
    }
  }

  bool lookahead_;
  double change_;
  int64_t bound_;
  Emit emit_;
  size_t k_ = 0;
  std::vector<double> cost_, next_;
  std::deque<Frame> held_;
  std::deque<std::vector<int32_t>> back_;
};

}  // namespace

struct RecordingStream::Impl {
  static constexpr size_t kBatch = 8;  // frames a worker measures at once
  Analyzer& analyzer;
  RecordingOptions options;
  Sink sink;
  double fps;
  int64_t block;
  int32_t jobs;
  int64_t expected = 0;

  std::vector<float> window;  // samples [windowStart, total)
  int64_t windowStart = 0, total = 0;
  int64_t nextFrame = 0, written = 0;
  bool finished = false;

  std::optional<Host::ThreadPool> pool;
  std::vector<Analyzer::Workspace> workspaces;
  std::vector<std::vector<float>> blocks;
  std::vector<Frame> chunks[2];
  size_t pending = 0, pendingCount = 0;  // chunks[pending]'s first pendingCount frames wait to be heard
  PathStream path;

  Impl(Analyzer& a, const RecordingOptions& o, Sink s)
      : analyzer(a), options(o), sink(std::move(s)), fps(o.fps), block(static_cast<int64_t>(a.blockLength())),
        jobs(std::max(1, o.jobs)), path(o.lookahead, o.fps, [this](Frame& f) {
          const int64_t i = written++;
          sink(i, static_cast<double>(i) / fps, f);
        }) {
    for (int32_t w = 0; w < jobs; ++w) {
      workspaces.emplace_back(analyzer);
      blocks.emplace_back(kBatch * static_cast<size_t>(block));
    }
    if (jobs > 1) pool.emplace(jobs);
  }

  int64_t startOf(int64_t i) const {
    return std::llround(static_cast<double>(i) / fps * analyzer.inputRate()) - block / 2;
  }
  // Frames of a recording of n samples, as FrameCount counts them.
  int64_t countFor(int64_t n) const { return FrameCount(n, analyzer.inputRate(), fps); }

  // Frame i's block, padded with silence where it reaches past either end
  // of what has been heard.
  void fill(int64_t i, float* out) const {
    const int64_t start = startOf(i);
    const int64_t from = std::clamp<int64_t>(-start, 0, block), to = std::clamp<int64_t>(total - start, from, block);
    std::fill(out, out + from, 0.0f);
    if (to > from)
      std::copy(window.data() + (start + from - windowStart), window.data() + (start + to - windowStart), out + from);
    std::fill(out + to, out + block, 0.0f);
  }

  // In time order, as a live analyzer hears them: each frame is weighed for
  // the speaker learnt before it, then learnt from for one frame's time.
  void hear(std::vector<Frame>& frames, size_t count) {
    for (size_t j = 0; j < count; ++j) {
      analyzer.classify(frames[j]);
      analyzer.learn(frames[j], 1.0 / fps);
      path.push(frames[j]);
    }
  }

  // The chunk measured last and not yet heard; with several workers it is
  // heard by one of them while the others measure the next.
  void hearPending() {
    hear(chunks[pending], pendingCount);
    pendingCount = 0;
  }

  // Measures frames [first, last), then hears them in order (with several
  // workers, as the next chunk is measured, or at the end).
  void run(int64_t first, int64_t last) {
    const size_t count = static_cast<size_t>(last - first);
    std::vector<Frame>& chunk = chunks[1 - pending];
    if (chunk.size() < count) chunk.resize(count);
    // Frames [j, j + kBatch) at once, so that their volumes add side by side.
    auto measure = [&](int32_t worker, size_t j) {
      const size_t n = std::min(kBatch, count - j);
      std::vector<float>& storage = blocks[static_cast<size_t>(worker)];
      const float* pointers[kBatch];
      for (size_t b = 0; b < n; ++b) {
        float* block = storage.data() + b * static_cast<size_t>(this->block);
        fill(first + static_cast<int64_t>(j + b), block);
        pointers[b] = block;
      }
      analyzer.measure(pointers, n, chunk.data() + j, workspaces[static_cast<size_t>(worker)]);
    };
    if (!pool) {
      for (size_t j = 0; j < count; j += kBatch) measure(0, j);
      hear(chunk, count);
    } else {
      // Workers take frames from a shared counter, worker 0 once it has heard
      // the previous chunk: measuring reads nothing that hearing changes. An
      // error stops them all and is reported once.
      std::atomic<size_t> next{0};
      std::atomic<bool> failed{false};
      std::mutex errorMutex;
      std::exception_ptr error;
      pool->RunOnAll([&](int32_t worker) {
        try {
          if (worker == 0) hearPending();
          for (size_t j; !failed.load(std::memory_order_relaxed) && (j = next.fetch_add(kBatch)) < count;)
            measure(worker, j);
        } catch (...) {
          std::lock_guard<std::mutex> lock(errorMutex);
          if (!error) error = std::current_exception();
          failed.store(true);
        }
      });
      if (error) std::rethrow_exception(error);
      pending = 1 - pending;
      pendingCount = count;
    }
    nextFrame = last;
    if (options.progress) options.progress(nextFrame, std::max(expected, countFor(total)));
  }

  // Measures every frame whose block has been heard whole, a chunk at a time.
  void drain(int64_t available) {
    const int64_t chunkFrames = 32 * jobs;
    while (nextFrame < available) {
      int64_t last = std::min(available, nextFrame + chunkFrames);
      if (!finished && last - nextFrame < chunkFrames) break;  // wait for a whole chunk
      run(nextFrame, last);
    }
    // Samples before the next frame's block are not needed again.
    const int64_t keep = std::clamp<int64_t>(startOf(nextFrame), windowStart, total);
    if (keep - windowStart > static_cast<int64_t>(window.size() / 2)) {
      window.erase(window.begin(), window.begin() + (keep - windowStart));
      windowStart = keep;
    }
  }

  // Frames whose whole block lies within the first `total` samples. Starts
  // rise with the index, so the first frame past them is found by bisection.
  int64_t complete() const {
    int64_t a = nextFrame, b = countFor(total);
    while (a < b) {
      const int64_t mid = a + (b - a) / 2;
      if (startOf(mid) + block <= total) a = mid + 1;
      else b = mid;
    }
    return a;
  }
};

RecordingStream::RecordingStream(Analyzer& analyzer, const RecordingOptions& options, Sink sink) {
  if (!(options.fps > 0.0 && std::isfinite(options.fps))) throw Error("frames per second must be above 0");
  impl_ = std::make_unique<Impl>(analyzer, options, std::move(sink));
}

RecordingStream::~RecordingStream() = default;

void RecordingStream::expectSamples(int64_t samples) { impl_->expected = impl_->countFor(samples); }

void RecordingStream::push(const float* samples, size_t count) {
  Impl& s = *impl_;
  if (s.finished) throw Error("recording: samples after the end");
  if (count == 0) return;
  s.window.insert(s.window.end(), samples, samples + count);
  s.total += static_cast<int64_t>(count);
  s.drain(s.complete());
}

void RecordingStream::finish() {
  Impl& s = *impl_;
  if (s.finished) return;
  s.finished = true;
  s.drain(s.countFor(s.total));
  s.hearPending();
  s.path.close();
}

int64_t RecordingStream::framesWritten() const { return impl_->written; }

Timeline AnalyzeRecording(Analyzer& analyzer, const Audio& audio, const RecordingOptions& options) {
  if (!(options.fps > 0.0 && std::isfinite(options.fps))) throw Error("frames per second must be above 0");
  if (audio.rate != analyzer.inputRate())
    throw Error("the recording's rate (" + std::to_string(audio.rate) + " Hz) is not the analyzer's (" +
                std::to_string(analyzer.inputRate()) + " Hz)");
  const int64_t count = FrameCount(audio, options.fps);
  Timeline t;
  t.times.reserve(static_cast<size_t>(count));
  t.frames.reserve(static_cast<size_t>(count));
  RecordingStream stream(analyzer, options, [&t](int64_t, double time, const Frame& f) {
    t.times.push_back(time);
    t.frames.push_back(f);
  });
  stream.expectSamples(static_cast<int64_t>(audio.samples.size()));
  // In pieces, so that the stream's window stays a few blocks long.
  constexpr size_t kPiece = size_t{1} << 16;
  for (size_t at = 0; at < audio.samples.size(); at += kPiece)
    stream.push(audio.samples.data() + at, std::min(kPiece, audio.samples.size() - at));
  stream.finish();
  if (options.progress) options.progress(count, count);
  return t;
}

}  // namespace Orovox
