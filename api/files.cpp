// Reading whole files and writing files safely.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <vector>

#include "orovox/orovox.h"

namespace Orovox {
namespace {

// The text for the current errno, so it must be taken before any other call can change errno.
std::string Reason() { return std::strerror(errno); }

// The folder part of a path: "out/a.json" gives "out", "/a.json" gives "/", and a bare "a.json"
// gives ".".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at; the last link's target need
// not exist (writing through a dangling link creates it).
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  // Each pass reads one link; after 40 links the chain is refused rather than followed further.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // A failed lstat (a missing file, say) ends the walk too, so a dangling link's target is
    // returned and later created.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(PATH_MAX, '\0');
    // readlink adds no terminating nul and returns the length, so the buffer is cut to n bytes
    // below.
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) throw Error("cannot write '" + path + "': " + Reason());
    link.resize(static_cast<size_t>(n));
    // A relative target is read against the link's own folder: a link "out/cur" to "v2.json" leads
    // to "out/v2.json".
    at = link.front() == '/' ? link : Folder(at) + "/" + link;
  }
  throw Error("cannot write '" + path + "': too many levels of symbolic links");
}

// Temporaries that a signal must remove, in storage a signal handler can
// read without locks: a slot is filled, then published by its state.
constexpr int kSlots = 32;
// Fixed arrays, so the handler neither allocates nor follows pointers.
char g_temporaries[kSlots][PATH_MAX];
std::atomic<int> g_slotState[kSlots];  // 0 free, 1 being filled, 2 live

// Claims a free slot by switching it 0 to 1, so two threads never fill the same slot; the name is
// copied with its nul, then the release store of 2 makes it visible to the handler's acquire load.
// Returns -1 when the path is too long or all 32 slots are busy; the write still goes on, but that
// temporary is not removed on a signal.
int Remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slotState[i].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
    g_slotState[i].store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

// Resetting the caller's slot to -1 makes a second call harmless, as when commit and then the
// destructor both forget.
void Forget(int& slot) {
  if (slot >= 0) g_slotState[slot].store(0, std::memory_order_release);
  slot = -1;
}

// Only slots in state 2 are read, so a half-copied name is never unlinked.
extern "C" void RemoveTemporariesAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (g_slotState[i].load(std::memory_order_acquire) == 2) ::unlink(g_temporaries[i]);
  // End as the signal would have, so the parent sees the real cause.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// write may take fewer bytes than asked, so the loop advances by what was written; an interrupted
// call is retried, and any other failure throws.
void WriteFully(int fd, const char* p, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot write '" + path + "': " + Reason());
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string ReadTextFile(const std::string& path, size_t limit) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot open '" + path + "': " + Reason());
  // Closes the descriptor on every way out, throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  // A failed fstat is not an error here; only a folder is refused before reading.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw Error("cannot read '" + path + "': it is a folder");
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read '" + path + "': " + Reason());
    }
    // Checked before appending, so memory never grows past the limit.
    if (data.size() + static_cast<size_t>(n) > limit)
      throw Error("cannot read '" + path + "': it holds more than " + std::to_string(limit >> 20) +
                  " MiB, far more than a profile; is it the right file?");
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

std::optional<FileId> IdentifyFile(const std::string& path) {
  struct stat st;
  // stat follows links, so a link and its target give the same device and inode; any failure gives
  // no id.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) throw Error("an output file name is empty");
  // Links are resolved first, so the temporary sits beside the real file and the rename replaces
  // the file, not the link.
  target_ = FollowLinks(path_);
  const std::string shown = target_ == path_ ? "'" + path_ + "'" : "'" + path_ + "' (a link to '" + target_ + "')";
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error("cannot write " + shown + ": it is a folder; give a file name");
    exists_ = true;
    id_ = {st.st_dev, st.st_ino};
    // A device, FIFO or other non-regular node is written in place, since renaming a file over it
    // would replace the node itself.
    inPlace_ = !S_ISREG(st.st_mode);
    // Mode, owner and group are kept to be copied onto the replacement.
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
    // A node written in place needs write access to itself; a replaced or new file needs its
    // folder instead, checked below.
    if (inPlace_ && ::access(target_.c_str(), W_OK) != 0) throw Error("cannot write " + shown + ": " + Reason());
  } else if (errno != ENOENT) {
    throw Error("cannot write " + shown + ": " + Reason());
  }
  if (inPlace_) return;
  // A replaced or new file needs a temporary in its folder.
  const std::string folder = Folder(target_);
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0)
    throw Error("cannot write " + shown + ": folder '" + folder + "': " + Reason());
  if (!S_ISDIR(dir.st_mode)) throw Error("cannot write " + shown + ": '" + folder + "' is not a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw Error("cannot write " + shown + ": folder '" + folder + "': " + Reason());
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  // An uncommitted temporary is removed, so a failed or abandoned write leaves the old file as it
  // was.
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
  Forget(slot_);
}

void OutputFile::openTemporary() {
  if (inPlace_) {
    // Unlinked at once: only this descriptor keeps it, and nothing is left
    // behind whatever happens to the process.
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    // O_TMPFILE makes a file with no name at all; where the filesystem lacks it, a named file is
    // made and unlinked at once.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string name = folder + "/orovox-XXXXXX";
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
    if (fd_ < 0) throw Error("cannot write '" + path_ + "': no temporary file in '" + folder + "': " + Reason());
    return;
  }
  std::random_device entropy;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int fd = -1;
  // Six characters from 62, retried only while the name is taken; O_EXCL never opens a file that
  // already exists.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    std::string name = target_ + ".tmp-";
    for (int i = 0; i < 6; ++i) name += kLetters[entropy() % (sizeof kLetters - 1)];
    // Known before the file exists, so that no moment leaves it unlisted.
    slot_ = Remember(name);
    // 0666 lets the umask decide a new file's mode, as for any other program.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp_ = name;
    } else {
      // Kept aside so the message reports the open's failure.
      const int error = errno;
      Forget(slot_);
      if (error != EEXIST) {
        errno = error;
        throw Error("cannot write '" + path_ + "': " + Reason());
      }
    }
  }
  if (fd < 0) throw Error("cannot write '" + path_ + "': no free temporary name beside it");
  fd_ = fd;
  if (exists_) {
    // Owner first: changing it clears the set-user and set-group bits.
    struct stat mine;
    if (::fstat(fd_, &mine) == 0 && (mine.st_uid != owner_ || mine.st_gid != group_))
      (void)::fchown(fd_, owner_, group_);  // only possible for root or one's own groups
    if (::fchmod(fd_, mode_) != 0) throw Error("cannot write '" + path_ + "': " + Reason());
  }
}

void OutputFile::append(const char* data, size_t size) {
  if (staged_) throw Error("cannot write '" + path_ + "' twice");
  // The temporary is made on the first write only.
  if (fd_ < 0) openTemporary();
  WriteFully(fd_, data, size, path_);
}

// Staging with nothing appended still makes an empty temporary, so commit writes an empty file.
void OutputFile::stage() {
  if (staged_) throw Error("cannot write '" + path_ + "' twice");
  if (fd_ < 0) openTemporary();
  staged_ = true;
  if (inPlace_) return;
  // A replaced file's temporary is closed here, so a failure that close reports comes before any
  // commit; an in-place temporary stays open to be read back in commit.
  const int descriptor = fd_;
  fd_ = -1;
  if (::close(descriptor) != 0) throw Error("cannot write '" + path_ + "': " + Reason());
}

void OutputFile::stage(const std::string& contents) {
  append(contents.data(), contents.size());
  stage();
}

void OutputFile::commit() {
  if (!staged_ || committed_) throw Error("cannot write '" + path_ + "': nothing staged");
  if (inPlace_) {
    // No O_CREAT: the node is written, never made; no O_TRUNC: a device
    // or FIFO has nothing to truncate.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw Error("cannot write '" + path_ + "': " + Reason());
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<char> buffer(size_t{1} << 16);
    // pread takes its own offset, so the position left by the earlier writes does not matter; the
    // copy goes in 64 KiB pieces from offset 0 to the end.
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error("cannot write '" + path_ + "': its temporary file: " + Reason());
      if (n == 0) break;
      WriteFully(fd, buffer.data(), static_cast<size_t>(n), path_);
      at += n;
    }
    committed_ = true;
    return;
  }
  // The rename replaces the target in one step: readers see the old file or the new one, never a
  // mix.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw Error("cannot write '" + path_ + "': " + Reason());
  committed_ = true;
  // After the rename the name is the real file, so it must leave the list the signal handler
  // removes.
  Forget(slot_);
}

// In-place files are written first, then the callback runs, then the renames; a throw stops the
// sequence, and the later files' temporaries are removed by their destructors.
void CommitOutputFiles(const std::vector<OutputFile*>& staged, const std::function<void()>& beforeRenames) {
  for (OutputFile* output : staged)
    if (output->inPlace()) output->commit();
  if (beforeRenames) beforeRenames();
  for (OutputFile* output : staged)
    if (!output->inPlace()) output->commit();
}

void RemoveTemporariesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction old;
    // Only signals still at their default action are taken, so an ignored signal or another
    // handler is left as it was.
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace Orovox
