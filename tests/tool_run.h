// The orovox tool run in-process, for the tests of its commands.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace Orovox::Test {

struct Result {
  int code;
  std::string out, err;
};

// `input` is what the command reads as standard input.
inline Result Tool(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = RunCli(args, in, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace Orovox::Test
