// Orovox for applications: phoneme profiles, real-time analysis, calibration
// and audio input, over the stand-alone host.
//
//   Orovox::Analyzer analyzer(Orovox::Profile::Default(), 48000);
//   analyzer.push(samples, count);           // as audio arrives
//   Orovox::Frame f = analyzer.analyze();    // once per video frame
//   if (f.mainPhoneme >= 0) ... analyzer.profile().names[f.mainPhoneme] ...
//
// Every failure is an Orovox::Error whose message names the bad field, value
// or file. A call that throws leaves its object as it was.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orovox/abi/records.h"

namespace Orovox {

struct Audio;

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- Profiles ------------------------------------------------------------------------
// A model of the phonemes over the job's MFCC that is stronger than the
// prototypes: one Gaussian per phoneme. Phoneme p's log-likelihood of a
// coefficient vector x is sum_i log |W_p[i][i]| - |W_p (x - mean_p)|^2 / 2,
// with W_p the lower-triangular whitening matrix of its covariance.
struct GaussianModel {
  std::vector<float> means;      // P x m
  std::vector<float> whitening;  // P x m x m, row-major, zero above the diagonal
  // Log-likelihoods are divided by it before they become weights, so that
  // the weights say how sure the model is rather than being all 0 or 1.
  float temperature = 1.0f;
  bool empty() const { return means.empty(); }
};

// Learning the speaker: the mean of the coefficients over everything the
// analyzer has heard, set against the mean over the voices the profile was
// made from. Their difference, weighed by how much has been heard, is taken
// off every frame, so a voice whose coefficients sit apart from the
// training voices' (a different vocal tract, microphone or room) moves back
// to where the profile expects it.
struct SpeakerPrior {
  std::vector<float> populationMean;  // m; empty: the profile does not adapt
  float priorSeconds = 4.0f;          // voiced seconds heard for half the shift
  float memorySeconds = 30.0f;        // older speech fades with this time constant
  bool empty() const { return populationMean.empty(); }
};

// P phonemes compared on m cepstral coefficients. The means and deviations
// standardise both the live coefficients and the stored prototypes, so they
// belong to the profile: they were measured over the same recordings.
struct Profile {
  std::vector<std::string> names;    // P distinct phoneme labels
  std::vector<ColorEntry> colors;    // P display colours, channels in [0, 1]
  std::vector<float> means;          // m
  std::vector<float> deviations;     // m, all at least kMinDeviation
  std::vector<float> profiles;       // R x m prototypes, row r at [r*m, r*m + m)
  // The phoneme of each prototype row. Empty: one row per phoneme, in order.
  std::vector<int32_t> rowPhonemes;
  GaussianModel model;               // optional: weights come from it when present
  SpeakerPrior speaker;              // optional: how the analyzer adapts to a voice

  // The analysis settings the profile was made with; an Analyzer uses them.
  int32_t analysisRate = 16000;
  int32_t melChannels = 24;
  int32_t mfccCount = 12;
  ComparisonMethod method = Manhattan;
  int32_t frameLength = 0;  // as AnalyzerOptions::frameLength; 0 picks the default

  // A deviation this small makes every standardised distance huge and every
  // frame silent; no real calibration produces one.
  static constexpr float kMinDeviation = 1e-3f;

  size_t phonemeCount() const { return names.size(); }
  size_t rowCount() const;                    // prototype rows R
  size_t rowPhoneme(size_t row) const;        // the phoneme a row belongs to

  // Throws Error naming the first field that is wrong, or the setting that
  // cannot work (mel channels without a spectrum bin, too low a rate).
  void Validate() const;

  // Version 2 JSON (prototype rows may repeat a name; "model" and "speaker"
  // are optional); version 1 files load too.
  static Profile FromJson(const std::string& text);  // parsed and validated
  static Profile Load(const std::string& path);
  std::string ToJson() const;                        // validates first
  void Save(const std::string& path) const;          // temporary file, then rename

  // Five vowels (A, I, U, E, O) learnt from many voices and languages, with
  // a Gaussian model and speaker adaptation.
  static Profile Default();
};

const char* MethodName(ComparisonMethod method);                   // "manhattan", ...
ComparisonMethod MethodFromName(const std::string& name);          // throws Error

// Why `name` cannot label a phoneme, or empty when it can: a label is 1 to
// 32 bytes of valid UTF-8 without spaces, commas, quotes, backslashes or
// control characters, so that it needs no quoting in CSV or escaping in JSON.
// Profiles and calibration refuse other names; check a label from a user
// with it before any work is done.
std::string PhonemeNameProblem(const std::string& name);

// --- Analysis --------------------------------------------------------------------------
struct Frame {
  std::vector<float> mfcc;     // m coefficients
  std::vector<float> weights;  // P shares in [0, 1], one per phoneme, summing to 1 unless all 0
  // The library job's own shares, one per prototype row (R); a phoneme's
  // weight is the sum of its rows' shares unless the profile has a model.
  std::vector<float> scores;
  float volume = 0.0f;         // root mean square of the block
  // Index of the best phoneme, or -1 when the block is quieter than the
  // analyzer's silence volume or no phoneme scored at all.
  int32_t mainPhoneme = -1;
};

struct AnalyzerOptions {
  // Samples per analysis frame after down-sampling: a power of two from 64 to
  // 16384; 0 takes the profile's, or the one nearest to 64 ms at the analysis rate.
  int32_t frameLength = 0;
  // Blocks whose volume is below this report no main phoneme.
  float silenceVolume = 0.01f;
  // Learn the current speaker (when the profile carries a speaker prior).
  bool adapt = true;
};

// What an analyzer has learnt of the current speaker: a running, fading sum
// of the coefficients of its voiced frames and their duration. Save it to
// keep a character's voice across sessions.
struct SpeakerState {
  std::vector<double> sum;  // m, seconds-weighted
  double seconds = 0.0;     // voiced seconds, faded
  std::string ToJson() const;
  static SpeakerState FromJson(const std::string& text);  // throws Error
};

struct FramePlan;  // what an analyzer's settings decide, prepared once

// The ring of the last blockLength() input samples and the profile to score
// them against. One Analyzer per thread; different Analyzers may run at once.
//
// Rates: the profile's analysis rate A must not exceed the input rate R.
// When R = A the block is analysed as it is; when R is a multiple of A it is
// decimated by R / A; otherwise it is resampled by linear interpolation, and
// the block length is the one whose interpolated length is exactly the frame
// length. In all three cases the frame is a power of two long, so the
// spectrum is a true DFT, and a block lasts frameLength / A seconds.
//
// Everything is causal: a frame depends only on audio pushed before it.
class Analyzer {
 public:
  Analyzer(Profile profile, int32_t inputRate, AnalyzerOptions options = {});

  // Appends samples (the oldest drop out). All must be finite.
  void push(const float* samples, size_t count);
  void push(const std::vector<float>& samples) { push(samples.data(), samples.size()); }
  // Zeroes the ring and forgets the speaker.
  void reset();

  // Analyses the ring's current block for the speaker learnt so far, then
  // learns from it (a voiced block counts for the audio pushed since the
  // last call, at most one block). measure() + classify() + learn().
  Frame analyze();
  // Analyses `block` (blockLength() samples, oldest first) without touching
  // the ring or the speaker; safe to call from several threads on one
  // Analyzer while nothing calls analyze(), learn() or setSpeaker().
  Frame analyzeBlock(const float* block) const;

  // Memory for measuring blocks on one thread without allocating. A copy
  // gets memory of its own.
  class Workspace {
   public:
    Workspace() = default;
    explicit Workspace(const Analyzer& analyzer);

   private:
    friend class Analyzer;
    float* block();  // blockLength() samples
    void* scratch();
    std::vector<float> storage_;
    size_t blockFloats_ = 0;
  };

  // The real-time forms of analyze() and analyzeBlock(): they fill the
  // caller's frame and, once it has been filled by this analyzer, allocate
  // nothing and take no lock.
  void analyze(Frame& frame);
  void analyzeBlock(const float* block, Frame& frame);
  // measure() into `frame` with a workspace of this analyzer's: allocates
  // nothing once the frame has been filled. Safe from several threads, each
  // with its own workspace, and beside one other thread calling classify()
  // and learn(): it reads nothing they change. Not beside setSpeaker() or
  // reset().
  void measure(const float* block, Frame& frame, Workspace& workspace) const;
  // measure() for `count` blocks at once: the volume of each, one long chain
  // of additions, is summed beside the others'. The frames are bit for bit
  // those measure() gives one block at a time.
  void measure(const float* const* blocks, size_t count, Frame* frames, Workspace& workspace) const;

  // The steps of analyze(), for drivers that run the library on many blocks
  // at once and then go through them in order.
  Frame measure(const float* block) const;  // the job alone: mfcc, scores, volume
  void classify(Frame& frame) const;        // weights and main phoneme for the current speaker
  void learn(const Frame& frame, double seconds);  // a voiced, finite frame heard for `seconds`

  // The coefficient offset taken off every frame for the current speaker
  // (all 0 before any speech, or when not adapting).
  const std::vector<float>& speakerOffset() const { return offset_; }
  SpeakerState speaker() const { return speaker_; }
  void setSpeaker(const SpeakerState& state);  // throws Error if it does not fit the profile

  size_t blockLength() const { return ring_.size(); }  // input samples per block
  int32_t frameLength() const { return frameLength_; }
  int32_t inputRate() const { return inputRate_; }
  const Profile& profile() const { return profile_; }
  const AnalyzerOptions& options() const { return options_; }
  bool adapts() const { return options_.adapt && !profile_.speaker.empty() && !profile_.model.empty(); }

  // The block length for a rate pair and frame length (throws Error when R < A).
  static size_t BlockLengthFor(int32_t inputRate, int32_t analysisRate, int32_t frameLength);
  static int32_t DefaultFrameLength(int32_t analysisRate);

 private:
  // `volume`, when not null, is the block's volume already measured.
  void run(const float* samples, Frame& frame, Workspace& workspace, const float* volume = nullptr) const;
  void checkWorkspace(const Workspace& workspace) const;
  void updateOffset();

  Profile profile_;
  AnalyzerOptions options_;
  int32_t inputRate_;
  int32_t frameLength_;
  std::vector<float> ring_;
  size_t write_ = 0;
  size_t heard_ = 0;  // samples pushed since the last analyze()
  SpeakerState speaker_;
  std::vector<float> offset_;
  std::shared_ptr<const FramePlan> plan_;  // null: the settings run the library's entry
  Workspace workspace_;                    // analyze()'s own
};

// The most likely sequence of main phonemes for frames of a whole recording
// (fps frames per second), trading each frame's weights against a cost for
// changing phoneme: a look-ahead that a live analyzer cannot make. Quiet
// frames (-1) stay quiet and split the recording into runs.
std::vector<int32_t> BestPath(const std::vector<Frame>& frames, double fps);

// --- Whole recordings ------------------------------------------------------------------
struct Timeline {
  std::vector<double> times;  // seconds: frame i is centred on i / fps
  std::vector<Frame> frames;
};

struct RecordingOptions {
  double fps = 60.0;
  int jobs = 1;  // threads measuring frames; the timeline is the same for any number
  // Choose each frame's main phoneme by BestPath over the whole recording
  // instead of frame by frame (the weights are unchanged).
  bool lookahead = true;
  std::function<void(int64_t done, int64_t total)> progress;  // optional
};

// Frames at options.fps through a whole recording (at the analyzer's input
// rate), each block centred on its time and padded with silence past either
// end. The analyzer learns the speaker as it goes, exactly as it would if
// the frames were analysed live, one by one.
Timeline AnalyzeRecording(Analyzer& analyzer, const Audio& audio, const RecordingOptions& options = {});
int64_t FrameCount(const Audio& audio, double fps);  // frames AnalyzeRecording makes
int64_t FrameCount(int64_t samples, int32_t rate, double fps);  // the same for `samples` at `rate`

// AnalyzeRecording for a recording that arrives in pieces, in memory that
// does not grow with its length: only the samples the next frames need are
// kept, and each frame goes to `sink` as soon as it and every frame before
// it are decided, in order, with the same values AnalyzeRecording gives.
// Frames are measured options.jobs at a time in chunks and then heard in
// order. With look-ahead a run of voiced frames is decided when a quiet
// frame ends it; in a run longer than kLookaheadSeconds, the oldest frames
// are decided with at least that much look-ahead (the paths have merged long
// before), so only longer runs can differ from AnalyzeRecording's.
class RecordingStream {
 public:
  using Sink = std::function<void(int64_t index, double time, const Frame& frame)>;
  static constexpr int64_t kLookaheadSeconds = 30;

  RecordingStream(Analyzer& analyzer, const RecordingOptions& options, Sink sink);
  ~RecordingStream();
  RecordingStream(const RecordingStream&) = delete;
  RecordingStream& operator=(const RecordingStream&) = delete;

  // Where the progress callback's total comes from (0 until known).
  void expectSamples(int64_t samples);
  void push(const float* samples, size_t count);  // the next samples, at the analyzer's rate
  void finish();                                  // the end: the last frames, padded with silence
  int64_t framesWritten() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --- Calibration -----------------------------------------------------------------------
struct CalibratorOptions {
  int32_t analysisRate = 16000;
  int32_t melChannels = 24;
  int32_t mfccCount = 12;
  ComparisonMethod method = Manhattan;
  int32_t frameLength = 0;      // as AnalyzerOptions::frameLength
  float silenceVolume = 0.01f;  // frames below it are not used
  double hopSeconds = 0.01;     // spacing of the frames taken from a recording
  int32_t prototypes = 1;       // prototype rows per phoneme, 1 to 64 (k-means)
  bool model = false;           // also fit a Gaussian model and a speaker prior
};

// A stretch of a recording and what is said in it; "_" (a pause) and "-"
// (anything else) are not learnt from.
struct Segment {
  double start = 0.0, end = 0.0;  // seconds
  std::string label;
};

// A recording's frames, measured and labelled but not yet learnt.
struct Measurement {
  std::vector<float> mfcc;         // m per frame, one frame per hop, in time order
  std::vector<uint8_t> voiced;     // per frame: loud enough, every coefficient finite
  std::vector<int32_t> labels;     // per frame: an index into names, or -1 (not learnt)
  std::vector<std::string> names;  // the phonemes the recording is labelled with
  double hopSeconds = 0.0;
};

// Builds a profile from labelled recordings: the MFCC of every voiced frame,
// the mean and deviation of each coefficient over all of them, and for each
// phoneme up to `prototypes` prototypes (k-means, seeded deterministically)
// and, with `model`, a Gaussian. Phonemes keep the order of their first
// recording. With `model`, every recording is heard through the same speaker
// adaptation as the analyzer's, so the model learns what it will be given.
class Calibrator {
 public:
  explicit Calibrator(CalibratorOptions options = {});

  // A recording of one phoneme (a held vowel): every voiced frame is learnt.
  // Throws Error (and adds nothing) when the recording has no voiced frame.
  void add(const std::string& phoneme, const std::vector<float>& samples, int32_t rate);
  // Running speech with time-aligned labels: the voiced frames whose centre
  // lies in the middle half of a labelled segment are learnt.
  void addLabelled(const std::vector<float>& samples, int32_t rate, const std::vector<Segment>& segments);

  // The two halves of add(): measuring is the slow part and may run on
  // several threads at once; adding keeps the order that makes a build repeatable.
  Measurement measure(const std::string& phoneme, const std::vector<float>& samples, int32_t rate) const;
  Measurement measureLabelled(const std::vector<float>& samples, int32_t rate,
                              const std::vector<Segment>& segments) const;
  void add(Measurement measurement);

  size_t frameCount(const std::string& phoneme) const;
  Profile build() const;

 private:
  Measurement measureFrames(const std::vector<float>& samples, int32_t rate, const std::vector<Segment>* segments,
                            const std::string& phoneme) const;

  CalibratorOptions options_;
  std::vector<std::string> names_;
  std::vector<size_t> counts_;              // learnt frames per phoneme
  std::vector<Measurement> recordings_;     // labels rewritten to indices into names_
};

// Time-aligned labels: one "START END LABEL" line per segment (seconds,
// separated by white space), as the corpus tools write them.
std::vector<Segment> ReadSegments(const std::string& path);

// --- Audio input -----------------------------------------------------------------------
struct Audio {
  std::vector<float> samples;  // mono
  int32_t rate = 0;
  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }
};

// WAV, FLAC, OGG and the other formats libsndfile reads, mixed down to mono.
// Throws Error for a missing or unreadable file, data that is not audio, an
// empty recording, an absurd rate or channel count, or non-finite samples.
Audio ReadAudioFile(const std::string& path);
Audio DecodeAudio(const void* data, size_t size);
// The same from a stream that cannot seek (standard input, a pipe, a
// device). At most the first MiB is read before the data is known to be
// audio, so an endless stream of other bytes is refused at once. Messages
// call the stream `name`.
Audio ReadAudioStream(std::istream& in, const std::string& name);

// A recording decoded a block at a time, so that memory does not grow with
// its length. A regular file is read in place; anything else (a pipe, a
// device) is read whole first, as ReadAudioFile reads it, because the
// decoder needs to seek. Opening checks the same as ReadAudioFile; read()
// throws Error for a non-finite sample, and the first read() that finds no
// sample at all throws the empty-recording error.
class AudioReader {
 public:
  explicit AudioReader(const std::string& path);
  // Standard input or another stream, read whole (see ReadAudioStream).
  AudioReader(std::istream& in, const std::string& name);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  int32_t rate() const;
  // The samples the file says it holds; a damaged file can hold fewer.
  int64_t claimedSamples() const;
  // Up to `count` mono samples into `out`; fewer only at the end, 0 after it.
  size_t read(float* out, size_t count);
  int64_t samplesRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class PcmFormat { S16LE, F32LE };
PcmFormat PcmFormatFromName(const std::string& name);  // "s16le", "f32le"

// Raw interleaved PCM in arbitrary byte chunks: bytes of an unfinished
// sample frame are kept for the next chunk. Frames are mixed down to mono.
class PcmDecoder {
 public:
  explicit PcmDecoder(PcmFormat format, int32_t channels = 1);
  // Appends the decoded mono samples of every complete frame to `out`.
  void decode(const void* data, size_t size, std::vector<float>& out);
  size_t pendingBytes() const { return pendingSize_; }
  size_t frameBytes() const { return frameBytes_; }

 private:
  PcmFormat format_;
  int32_t channels_;
  size_t frameBytes_;
  unsigned char pending_[256];
  size_t pendingSize_ = 0;
};

// --- Pictures --------------------------------------------------------------------------
// RGBA pixels, row after row, top row first; an Rgba32Pixel holds the bytes
// R, G, B, A in memory order, as PNG and most image libraries lay them out.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<Rgba32Pixel> pixels;  // width x height
};

// The coefficients of `frames` over time: one column per frame and one band
// of `rowHeight` rows per coefficient, the first coefficient at the bottom.
// Purple is the lowest finite value, red the highest. Throws Error when
// rowHeight < 1, the frames differ in coefficient count, or the picture
// would hold more than 2^31 - 1 pixels.
Picture PaintHeatmap(const std::vector<Frame>& frames, int32_t rowHeight = 8);

// The phonemes of `frames` over time: one column per frame, `height` rows,
// coloured by the blend of the profile's colours by weight (`smoothing`, 0 to
// 1, sets how fast the colour follows), with a bar about the middle whose
// height follows the volume (the loudest frame fills the column); rows
// outside the bar are transparent. Throws Error when a frame's weights do not
// match the profile's phonemes, height < 1, smoothing is outside [0, 1], or
// the picture would hold more than 2^31 - 1 pixels.
Picture PaintPhonemeBars(const std::vector<Frame>& frames, const Profile& profile, int32_t height = 64,
                         float smoothing = 0.5f);

// What the pictures need of each frame (its coefficients, weights and
// volume: a few dozen bytes), gathered as a recording streams and painted
// at the end, whole or a stretch of frames at a time. Every stretch is
// painted with the ramp and the loudest volume of all the frames, so tiles
// side by side read as one picture, and the whole is the picture
// PaintHeatmap and PaintPhonemeBars paint. (The bars' colour smoothing starts
// afresh in each tile.)
class PictureFrames {
 public:
  // Throws Error when the frame's coefficient or weight count differs from
  // the first frame's.
  void add(const Frame& frame);
  int64_t size() const { return static_cast<int64_t>(volume_.size()); }

  // Frames [first, first + count) of those added; count -1 means to the end.
  // Errors as PaintHeatmap's and PaintPhonemeBars', and for a stretch outside
  // the frames.
  Picture heatmap(int32_t rowHeight = 8, int64_t first = 0, int64_t count = -1) const;
  Picture bars(const Profile& profile, int32_t height = 64, float smoothing = 0.5f, int64_t first = 0,
               int64_t count = -1) const;

 private:
  size_t mfccCount_ = 0, weightCount_ = 0;
  std::vector<float> mfcc_, weights_, volume_;
  float lo_ = INFINITY, hi_ = -INFINITY, loudest_ = 0.0f;
};

// --- Files -----------------------------------------------------------------------------
// Text files this library reads (profiles, labels) are far smaller than this;
// more means the wrong file or a device.
constexpr size_t kMaxTextFileBytes = size_t{16} << 20;

// The whole file, at most `limit` bytes; throws Error naming the path and
// the reason.
std::string ReadTextFile(const std::string& path, size_t limit = kMaxTextFileBytes);

// What identifies a file whatever path names it (device and inode).
struct FileId {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};
// The file `path` names after following links; nothing when it does not exist.
std::optional<FileId> IdentifyFile(const std::string& path);

// A file to be written, resolved and checked when made, so that a mistake
// shows before any work is done:
//
// - A symbolic link is followed: its final target is what gets written.
// - A regular file (or a new one) is written to a temporary beside the
//   target and renamed over it on commit(), keeping the mode of the file it
//   replaces, so a failure never leaves a partial file under the final name.
// - Anything else that can be opened for writing (a FIFO, a terminal,
//   /dev/null) is written in place on commit(): renaming over it would
//   replace the node itself.
// - A folder, a missing folder or an unwritable one is refused.
//
// Destroying an uncommitted output removes its temporary.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }  // the file written once links are followed
  bool inPlace() const { return inPlace_; }
  bool exists() const { return exists_; }  // whether the target existed when the output was made
  const FileId& id() const { return id_; }  // the target's, when it exists

  // The contents, in as many pieces as they come: a replaced file's
  // temporary is written as they arrive, and an in-place target's bytes wait
  // in an anonymous temporary file until commit(), so that memory does not
  // hold them. stage() ends them; stage(contents) is append, then stage().
  void append(const char* data, size_t size);
  void stage();
  void stage(const std::string& contents);
  void commit();

 private:
  void openTemporary();

  std::string path_, target_, temp_;
  bool inPlace_ = false, exists_ = false, staged_ = false, committed_ = false;
  FileId id_;
  uint32_t mode_ = 0, owner_ = 0, group_ = 0;
  int slot_ = -1;  // in the table of temporaries removed on a signal
  int fd_ = -1;    // the temporary being written
};

// Commits staged outputs: the in-place targets first, then `beforeRenames`
// (writing standard output, say), then the renames. stage() has written every
// temporary already, so a failure before the renames changes no replaced file.
void CommitOutputFiles(const std::vector<OutputFile*>& staged, const std::function<void()>& beforeRenames = {});

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE first remove the
// temporaries of outputs not yet committed, then end the process as they
// would have. Signals whose handling the program has already set are left
// alone. For programs, not libraries: it takes over process-wide state.
void RemoveTemporariesOnSignals();

}  // namespace Orovox
