// Where each of a command's results goes: "-" is standard output, anything
// else a file resolved and checked before any work is done.
#pragma once

#include <functional>
#include <iosfwd>
#include <streambuf>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orovox/orovox.h"

namespace Orovox::Tool {

// Text kept in an anonymous temporary file rather than in memory, for
// results that grow with a recording's length and are written only at the
// end. The file has no name: nothing is left behind, whatever happens.
class TextSpool {
 public:
  TextSpool() = default;
  TextSpool(const TextSpool&) = delete;
  TextSpool& operator=(const TextSpool&) = delete;
  ~TextSpool();

  void Append(const std::string& text);
  // The text in order, a piece at a time.
  void ReadBack(const std::function<void(const char* data, size_t size)>& take) const;

 private:
  void Flush();
  int fd_ = -1;
  std::string buffered_;
};

class Outputs;

// A std::ostream's buffer over one of the results, for writers that stream.
class OutputStreamBuf : public std::streambuf {
 public:
  OutputStreamBuf(Outputs& outputs, std::string option) : outputs_(outputs), option_(std::move(option)) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int_type overflow(int_type c) override;

 private:
  Outputs& outputs_;
  std::string option_;
};

class Outputs {
 public:
  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // `option` names the option that gave `path`, in messages and in Write();
  // `shownWhenDefault` is how a message calls an output the user did not name.
  void Add(const std::string& option, const std::string& path, const std::string& shownWhenDefault = "");

  // A file read as input may not be written over: it would be lost.
  void RefuseInput(const std::string& what, const std::string& path) const;

  bool ToStdout(const std::string& option) const { return stdoutOption_ == option; }

  // Adds to the result of `option` as it is made, in pieces of any size: a
  // file's temporary grows beside it, and standard output's result waits in
  // an anonymous temporary file, so that memory does not hold either.
  void Append(const std::string& option, const std::string& text);
  // Every result is complete: the files replace their targets and standard
  // output is written only now, so a failure before leaves everything as it
  // was.
  void Commit(std::ostream& out);
  // Append and Commit for results made whole.
  void Write(const std::map<std::string, std::string>& contents, std::ostream& out);

 private:
  struct Entry {
    std::string option;
    std::unique_ptr<OutputFile> file;  // null for standard output
    std::string buffered;              // not yet handed to the file
  };
  Entry& Find(const std::string& option);
  static void Flush(Entry& e);

  std::vector<Entry> files_;
  std::string stdoutOption_, stdoutShown_;
  TextSpool stdout_;
};

}  // namespace Orovox::Tool
