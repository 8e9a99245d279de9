// orovox stream --rate R: one CSV line per hop of raw PCM from standard
// input, flushed as soon as it is known.
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include <CLI/CLI.hpp>

#include "command.h"
#include "osc.h"
#include "shapes.h"
#include "writers.h"

namespace Orovox::Tool {
namespace {

// Reads raw PCM from standard input and emits one frame per hop, as CSV lines, OSC messages, or
// both; parsing fills the members, and Run reads them.
class Stream : public Command {
 public:
  void Wire(CLI::App& sub) override {
    // Run also refuses a rate below the profile's analysis rate.
    sub.add_option("--rate", rate_, "Sample rate of the input (Hz)")->required()->check(CLI::Range(1000, 768000));
    sub.add_option("--format", format_, "Sample format")->capture_default_str()->check(CLI::IsMember({"s16le", "f32le"}));
    sub.add_option("--channels", channels_, "Interleaved channels (mixed down)")
        ->capture_default_str()->check(CLI::Range(1, 64));
    sub.add_option("--fps", fps_, "Lines per second")->capture_default_str()->check(CLI::Range(1.0, 1000.0));
    sub.add_option("--profile", profile_, kProfileHelp);
    sub.add_option("--silence", silence_, "Volume (RMS) below which a frame is silent")
        ->capture_default_str()->check(CLI::Range(0.0f, 1.0f));
    sub.add_option("--silence-label", silenceLabel_, kSilenceLabelHelp)->capture_default_str();
    sub.add_flag("--no-adapt", noAdapt_, "Do not learn the speaker's voice as the stream goes on");
    sub.add_option("--vmc", vmc_,
                   "Send each hop's shapes to an avatar app over OSC in the VMC protocol, HOST[:PORT] "
                   "(port 39539 by default; --visemes vrm unless given)");
    sub.add_option("--osc", osc_, "Send /orovox/frame (time, volume, every value) each hop to HOST:PORT");
    sub.add_flag("--quiet", quiet_, "Print no lines, only send (with --vmc or --osc)");
    // Comes last so that --silence exists when ShapeOptions looks it up.
    shapes_.Wire(sub);
  }

  std::vector<std::pair<const char*, double>> Reals() const override {
    std::vector<std::pair<const char*, double>> reals = {{"--fps", fps_}, {"--silence", silence_}};
    for (const auto& r : shapes_.Reals()) reals.push_back(r);
    return reals;
  }

  int Run(std::istream& in, std::ostream& out, std::ostream& err) const override;

 private:
  int32_t rate_ = 0, channels_ = 1;
  std::string format_ = "s16le", profile_, silenceLabel_ = "rest";
  double fps_ = 60.0;
  float silence_ = 0.01f;
  bool noAdapt_ = false, quiet_ = false;
  std::string vmc_, osc_;
  ShapeOptions shapes_;
};

int Stream::Run(std::istream& in, std::ostream& out, std::ostream& err) const {
  CheckLabel("--silence-label", silenceLabel_);
  const Profile profile = LoadProfile(profile_);
  CheckSilenceLabel(silenceLabel_, profile);
  if (rate_ < profile.analysisRate)
    throw UsageError("--rate " + std::to_string(rate_) + " Hz is below the profile's analysis rate of " +
                     Kilohertz(profile.analysisRate) + ": capture at " + Kilohertz(profile.analysisRate) +
                     " or more, or calibrate a profile with --analysis-rate " + std::to_string(rate_));
  if (quiet_ && vmc_.empty() && osc_.empty())
    throw UsageError("--quiet would leave the stream with no output; it goes with --vmc or --osc");
  // Avatar apps take shapes, not phonemes: VMC uses vrm unless told otherwise.
  const std::string fallback = vmc_.empty() ? "" : "vrm";
  // Shaping is on with --visemes, or with --vmc, which falls back to vrm.
  const bool shaped = shapes_.Active(fallback);
  const float restVolume = shapes_.CheckAndRestVolume(shaped, silence_);
  const std::unique_ptr<MouthShaper> shaper =
      shaped ? shapes_.Shaper(profile, silenceLabel_, restVolume, fallback) : nullptr;
  // With no shaper the smoother has zero values. Resetting it to the rest values makes the first
  // hop rise from a resting mouth.
  Smoother smoother = shapes_.MakeSmoother(shaper ? shaper->size() : 0);
  if (shaper) smoother.reset(shaper->restValues());
  std::unique_ptr<OscSender> vmc, osc;
  // VMC defaults to port 39539; --osc gets no default port.
  if (!vmc_.empty()) vmc = std::make_unique<OscSender>("--vmc", ParseOscDestination("--vmc", vmc_, 39539), err);
  if (!osc_.empty()) osc = std::make_unique<OscSender>("--osc", ParseOscDestination("--osc", osc_), err);
  std::unique_ptr<Analyzer> made;
  try {
    // Analyzer construction errors are blamed on --rate, since the rate is the input given here.
    made = std::make_unique<Analyzer>(profile, rate_, AnalyzerOptions{0, restVolume, !noAdapt_});
  } catch (const Error& e) {
    throw UsageError(std::string("--rate: ") + e.what());
  }
  Analyzer& analyzer = *made;
  PcmDecoder decoder(PcmFormatFromName(format_), channels_);
  // Line k is written once sample round(k * rate / fps) has arrived: hops of
  // whole samples whose fraction is carried, so the lines keep pace with the
  // clock (60 a second, 3,600 a minute) and line k's time is exactly k / fps.
  auto boundary = [&](uint64_t k) {
    // For example, at 22050 Hz and 60 fps, boundary(1) = round(367.5) = 368 and boundary(2) = 735,
    // so hops of 368 and 367 samples alternate and the lines never drift.
    return static_cast<uint64_t>(std::llroundl(static_cast<long double>(k) * rate_ / fps_));
  };
  const double hopMs = 1000.0 / fps_;
  const double blockMs = 1000.0 * static_cast<double>(analyzer.blockLength()) / rate_;
  // A line describes the block that ends at its time, whose centre lies half
  // a block back.
  err << "orovox stream: " << rate_ << " Hz " << format_ << ", " << channels_ << " channel(s); a line every "
      << Fixed(hopMs, 1) << " ms, each over the last " << Fixed(blockMs, 1) << " ms; latency "
      << Fixed(blockMs / 2, 1) << " to " << Fixed(blockMs / 2 + hopMs, 1) << " ms" << std::endl;

  if (!quiet_) out << (shaper ? ShapeCsvHeader(*shaper) : FrameCsvHeader(profile)) << std::flush;
  std::vector<float> raw(shaper ? shaper->size() : 0);

  // Reading exactly the rest of a hop returns as soon as that hop has
  // arrived; very long hops are read in pieces.
  constexpr uint64_t kMaxRead = uint64_t{1} << 20;
  std::vector<char> bytes;
  std::vector<float> samples;
  // Line numbering starts at 1, so the first line appears at 1/fps, once the whole first hop has
  // arrived.
  uint64_t total = 0, line = 1, next = boundary(1);
  for (;;) {
    // Bytes still needed to finish this hop, minus the partial frame the decoder already holds,
    // capped at 1 MiB. For example, 368 mono s16le frames with nothing pending means 736 bytes.
    const uint64_t want = std::min(kMaxRead, (next - total) * decoder.frameBytes() - decoder.pendingBytes());
    bytes.resize(static_cast<size_t>(want));
    in.read(bytes.data(), static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(in.gcount());
    // A read of zero bytes means end of input or a failed stream, and it ends the loop. Shorter
    // reads are decoded and the loop reads again.
    if (got == 0) break;
    samples.clear();
    decoder.decode(bytes.data(), got, samples);
    for (size_t j = 0; j < samples.size(); ++j) {
      // A non-finite sample stops the stream, with its position reported as an index and in
      // seconds.
      if (std::isfinite(samples[j])) continue;
      const uint64_t at = total + j;
      throw Error("standard input: sample " + std::to_string(at) + " (" +
                  Fixed(static_cast<double>(at) / rate_, 3) + " s into the stream) is not a finite number (" +
                  Number(samples[j], false) + "); is the stream really " + format_ + "?");
    }
    analyzer.push(samples);
    total += samples.size();
    // Because each read aims exactly at the boundary, one analysis and one line follow each
    // completed hop.
    if (total < next) continue;
    const Frame f = analyzer.analyze();
    const double time = static_cast<double>(line) / fps_;
    if (shaper) {
      // The smoother moves by the hop's own length in samples.
      const double hop = static_cast<double>(next - boundary(line - 1)) / rate_;
      shaper->values(f.weights.data(), f.volume, raw.data());
      const std::vector<float>& v = smoother.step(raw.data(), hop);
      if (!quiet_)
        out << ShapeCsvLine(time, f.volume, shaper->openness()(f.volume), shaper->label(f.mainPhoneme), v.data(),
                            v.size())
            << std::flush;
      // The VMC sender takes the shape names with the smoothed values, in the shaper's order.
      if (vmc) vmc->SendVmc(shaper->names(), v.data());
      if (osc) osc->SendFrame(time, f.volume, v.data(), v.size());
    } else {
      // In phoneme mode the weights go out unsmoothed, and silent frames take the --silence-label
      // name.
      if (!quiet_) out << FrameCsvLine(time, f, Label(f, profile, silenceLabel_)) << std::flush;
      if (osc) osc->SendFrame(time, f.volume, f.weights.data(), f.weights.size());
    }
    next = boundary(++line);
  }
  // Senders are finished only after input ends; an exception thrown earlier skips these calls.
  if (vmc) vmc->Finish();
  if (osc) osc->Finish();
  return 0;
}

}  // namespace

// The command is reached only through this factory.
std::unique_ptr<Command> StreamCommand() { return std::make_unique<Stream>(); }

}  // namespace Orovox::Tool
