#include <iostream>

#include "cli.h"
#include "orovox/orovox.h"

int main(int argc, char** argv) {
  // The stream command reads raw audio from standard input in large blocks.
  std::ios::sync_with_stdio(false);
  // Ctrl-C or a kill while outputs are being written leaves no temporary.
  Orovox::RemoveTemporariesOnSignals();
  return Orovox::RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
