/*
 * Collects the command's outputs before anything is written: each option gets a file or standard
 * output, and duplicate destinations or outputs that are also inputs are refused up front. Text is
 * buffered per option and flushed in 64 KiB pieces, files into OutputFile and standard output into
 * a TextSpool that spills to an unlinked temporary file. Commit stages every file, then hands them
 * to CommitOutputFiles with a callback that copies the spool to the stream. Outputs must be added
 * before RefuseInput and Append; Write appends every content and commits.
 */
#include "outputs.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "command.h"

namespace Orovox::Tool {
namespace {

// The folder's real path and the name: two spellings of one new file match.
std::string Where(const OutputFile& o) {
  // The folder is resolved with realpath, so "out.json" and "./out.json" both become
  // "<cwd>/out.json"; if it cannot be resolved, the path is compared as written.
  const std::string& t = o.target();
  const size_t slash = t.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return t;
  return std::string(resolved) + "/" + t.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool SameFile(const OutputFile& a, const OutputFile& b) {
  // Existing files compare by identity; an existing and a new one never match.
  if (a.exists() && b.exists()) return a.id() == b.id();
  return !a.exists() && !b.exists() && Where(a) == Where(b);
}

}  // namespace

void Outputs::Add(const std::string& option, const std::string& path, const std::string& shownWhenDefault) {
  if (path == "-") {
    // Only one option may take "-"; the second is refused.
    if (!stdoutShown_.empty())
      throw UsageError(option + " and " + stdoutShown_ + " both go to standard output; give one of them a file name");
    stdoutOption_ = option;
    stdoutShown_ = shownWhenDefault.empty() ? option : shownWhenDefault;
    return;
  }
  auto file = std::make_unique<OutputFile>(path);
  for (const Entry& e : files_) {
    if (!file->inPlace() && SameFile(*file, *e.file))
      throw UsageError(option + " and " + e.option + " name the same file '" + path + "'; give each its own");
  }
  files_.push_back({option, std::move(file), {}});
}

void Outputs::RefuseInput(const std::string& what, const std::string& path) const {
  // "-" is standard input, never an output file.
  if (path == "-") return;
  const std::optional<FileId> id = IdentifyFile(path);
  // A path that cannot be identified cannot be an existing output, so there is nothing to protect.
  if (!id) return;
  for (const Entry& e : files_)
    if (e.file->exists() && e.file->id() == *id)
      throw UsageError(e.option + " '" + e.file->path() + "' is " + what + " '" + path +
                       "'; writing there would destroy it, so choose another file");
}

namespace {

// 64 KiB: the size at which buffers are flushed and the read-back chunk.
constexpr size_t kFlushBytes = size_t{1} << 16;

}  // namespace

TextSpool::~TextSpool() {
  if (fd_ >= 0) ::close(fd_);
}

void TextSpool::Append(const std::string& text) {
  buffered_ += text;
  if (buffered_.size() >= kFlushBytes) Flush();
}

void TextSpool::Flush() {
  if (fd_ < 0) {
    // tmpfile gives an already unlinked file; the descriptor is duplicated so the FILE can be
    // closed while the file stays open.
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
      throw Error(std::string("cannot make a temporary file: ") + std::strerror(errno) +
                  "; set TMPDIR to a writable folder");
    fd_ = ::dup(::fileno(file));
    // errno is saved before fclose can change it.
    const int error = errno;
    std::fclose(file);  // the duplicate keeps the unlinked file open
    if (fd_ < 0) throw Error(std::string("cannot make a temporary file: ") + std::strerror(error));
  }
  // Partial writes continue from where they stopped, and EINTR retries.
  for (size_t at = 0; at < buffered_.size();) {
    const ssize_t n = ::write(fd_, buffered_.data() + at, buffered_.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(std::string("cannot write a temporary file: ") + std::strerror(errno));
    at += static_cast<size_t>(n);
  }
  buffered_.clear();
}

// The flushed part is read from offset 0 with pread, then the unflushed tail, so the text comes
// back in Append order.
void TextSpool::ReadBack(const std::function<void(const char*, size_t)>& take) const {
  if (fd_ >= 0) {
    std::vector<char> buffer(kFlushBytes);
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error(std::string("cannot read back a temporary file: ") + std::strerror(errno));
      if (n == 0) break;
      take(buffer.data(), static_cast<size_t>(n));
      at += n;
    }
  }
  if (!buffered_.empty()) take(buffered_.data(), buffered_.size());
}

Outputs::Entry& Outputs::Find(const std::string& option) {
  for (Entry& e : files_)
    if (e.option == option) return e;
  // Asking for an option never added is a programming error, not a usage one.
  throw std::logic_error("no output " + option);
}

void Outputs::Flush(Entry& e) {
  e.file->append(e.buffered.data(), e.buffered.size());
  e.buffered.clear();
}

void Outputs::Append(const std::string& option, const std::string& text) {
  // Standard output goes to the spool, never to a file entry.
  if (option == stdoutOption_) {
    stdout_.Append(text);
    return;
  }
  Entry& e = Find(option);
  e.buffered += text;
  if (e.buffered.size() >= kFlushBytes) Flush(e);
}

std::streamsize OutputStreamBuf::xsputn(const char* data, std::streamsize size) {
  outputs_.Append(option_, std::string(data, static_cast<size_t>(size)));
  return size;
}

OutputStreamBuf::int_type OutputStreamBuf::overflow(int_type c) {
  // EOF is not appended; any other character becomes a one-byte Append.
  if (!traits_type::eq_int_type(c, traits_type::eof())) outputs_.Append(option_, std::string(1, traits_type::to_char_type(c)));
  return traits_type::not_eof(c);
}

// Every file is flushed and staged before any is committed; standard output is written inside
// CommitOutputFiles' callback.
void Outputs::Commit(std::ostream& out) {
  std::vector<OutputFile*> staged;
  for (Entry& e : files_) {
    Flush(e);
    e.file->stage();
    staged.push_back(e.file.get());
  }
  CommitOutputFiles(staged, [&] {
    if (stdoutOption_.empty()) return;
    stdout_.ReadBack([&](const char* data, size_t size) { out.write(data, static_cast<std::streamsize>(size)); });
    out << std::flush;
    // A failed stream is an Error here, so the command exits with status 1.
    if (!out) throw Error("cannot write to standard output");
  });
}

void Outputs::Write(const std::map<std::string, std::string>& contents, std::ostream& out) {
  // contents.at throws if an added option has no text.
  for (const Entry& e : files_) Append(e.option, contents.at(e.option));
  if (!stdoutOption_.empty()) Append(stdoutOption_, contents.at(stdoutOption_));
  Commit(out);
}

}  // namespace Orovox::Tool
