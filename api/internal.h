// Helpers shared by the API's units and the tool; not installed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "orovox/orovox.h"
#include "orovox/records.h"

namespace Orovox {

// Colour of the phoneme at `index` when a profile names none.
ColorEntry DefaultPhonemeColor(size_t index);

// Why `name` cannot label a phoneme (empty when it can): 1 to 32 bytes of
// valid UTF-8 without spaces, commas, quotes, backslashes or control
// characters, so that it needs no quoting in CSV or escaping in JSON.
std::string PhonemeNameProblem(const std::string& name);

// The first mel channel (from 0) that gets no spectrum bin at these
// settings, or -1 when every channel has at least one.
int32_t FirstEmptyMelChannel(int32_t analysisRate, int32_t melChannels, int32_t frameLength);

// Speaker adaptation, shared by the analyzer and the calibrator so that a
// model is trained on exactly what it will be given.
void LearnSpeaker(SpeakerState& state, const float* mfcc, size_t m, double seconds, const SpeakerPrior& prior);
void SpeakerOffsetOf(const SpeakerState& state, const SpeakerPrior& prior, float* offset, size_t m);

// Weights and the best phoneme of a Gaussian model for coefficients `x`
// less `offset`; every weight 0 and -1 when a coefficient is not finite.
int32_t ModelWeights(const Profile& profile, const float* x, const float* offset, float* weights);

// Reads a recording from a stream that cannot seek (standard input, a pipe,
// a device). At most a bounded prefix is read before the format is known, so
// an endless stream of non-audio bytes is refused at once; `name` is how
// messages call the stream.
Audio ReadAudioStream(std::istream& in, const std::string& name);

namespace Files {

// Profiles are far smaller than this; more means the wrong file or a device.
constexpr size_t kMaxTextBytes = size_t{16} << 20;

// The whole file, at most `limit` bytes; throws Error naming the path and
// the reason.
std::string ReadAll(const std::string& path, size_t limit = kMaxTextBytes);

// What identifies a file whatever path names it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// The file `path` names after following links, if it exists.
bool Identify(const std::string& path, FileId& id);

// A file to be written, resolved and checked when made so that a mistake
// shows before any work is done.
//
// - A symbolic link is followed: its final target is what gets written.
// - A regular file (or a new one) is written to a temporary beside the
//   target and renamed over it on Commit(), keeping the mode of the file it
//   replaces, so a failure never leaves a partial file under the final name.
// - Anything else that can be opened for writing (a FIFO, a terminal,
//   /dev/null) is written in place on Commit(): renaming over it would
//   replace the node itself.
// - A folder, a missing folder or an unwritable one is refused.
//
// Destroying an uncommitted output removes its temporary.
class Output {
 public:
  explicit Output(std::string path);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& path() const { return path_; }
  // The file that will be written once links are followed.
  const std::string& target() const { return target_; }
  bool inPlace() const { return inPlace_; }
  // Set when the target exists.
  bool exists() const { return exists_; }
  const FileId& id() const { return id_; }
  const std::string& temporaryPath() const { return temp_; }

  // Replaced files: writes the temporary now. In-place targets keep the
  // bytes until Commit().
  void Stage(const std::string& contents);
  void Commit();

 private:
  std::string path_, target_, temp_, pending_;
  bool inPlace_ = false, exists_ = false, staged_ = false, committed_ = false;
  FileId id_;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  int slot_ = -1;  // in the table of temporaries removed on a signal
};

// Writes every output, or none of the replaced ones: all temporaries are
// written first, then the in-place targets, then the renames.
void WriteAll(const std::vector<std::pair<Output*, const std::string*>>& outputs,
              const std::function<void()>& beforeRenames = {});

void WriteAtomically(const std::string& path, const std::string& contents);

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE first remove the
// temporaries of outputs not yet committed, then end the process as they
// would have. Signals whose handling the program has already set are left
// alone. For programs, not libraries: it takes over process-wide state.
void RemoveTemporariesOnSignals();

}  // namespace Files
}  // namespace Orovox
