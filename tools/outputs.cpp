#include "outputs.h"

#include <climits>
#include <cstdlib>
#include <ostream>

#include "command.h"

namespace Orovox::Tool {
namespace {

// The folder's real path and the name: two spellings of one new file match.
std::string Where(const OutputFile& o) {
  const std::string& t = o.target();
  const size_t slash = t.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return t;
  return std::string(resolved) + "/" + t.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool SameFile(const OutputFile& a, const OutputFile& b) {
  if (a.exists() && b.exists()) return a.id() == b.id();
  return !a.exists() && !b.exists() && Where(a) == Where(b);
}

}  // namespace

void Outputs::Add(const std::string& option, const std::string& path, const std::string& shownWhenDefault) {
  if (path == "-") {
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
  files_.push_back({option, std::move(file)});
}

void Outputs::RefuseInput(const std::string& what, const std::string& path) const {
  if (path == "-") return;
  const std::optional<FileId> id = IdentifyFile(path);
  if (!id) return;
  for (const Entry& e : files_)
    if (e.file->exists() && e.file->id() == *id)
      throw UsageError(e.option + " '" + e.file->path() + "' is " + what + " '" + path +
                       "'; writing there would destroy it, so choose another file");
}

void Outputs::Write(const std::map<std::string, std::string>& contents, std::ostream& out) const {
  std::vector<OutputFile*> staged;
  for (const Entry& e : files_) {
    e.file->stage(contents.at(e.option));
    staged.push_back(e.file.get());
  }
  CommitOutputFiles(staged, [&] {
    if (stdoutOption_.empty()) return;
    out << contents.at(stdoutOption_) << std::flush;
    if (!out) throw Error("cannot write to standard output");
  });
}

}  // namespace Orovox::Tool
