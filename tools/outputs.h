// Where each of a command's results goes: "-" is standard output, anything
// else a file resolved and checked before any work is done.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orovox/orovox.h"

namespace Orovox::Tool {

class Outputs {
 public:
  // `option` names the option that gave `path`, in messages and in Write();
  // `shownWhenDefault` is how a message calls an output the user did not name.
  void Add(const std::string& option, const std::string& path, const std::string& shownWhenDefault = "");

  // A file read as input may not be written over: it would be lost.
  void RefuseInput(const std::string& what, const std::string& path) const;

  bool ToStdout(const std::string& option) const { return stdoutOption_ == option; }

  // Writes every result (by option) at once, after all of them were made.
  void Write(const std::map<std::string, std::string>& contents, std::ostream& out) const;

 private:
  struct Entry {
    std::string option;
    std::unique_ptr<OutputFile> file;
  };
  std::vector<Entry> files_;
  std::string stdoutOption_, stdoutShown_;
};

}  // namespace Orovox::Tool
