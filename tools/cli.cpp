// The command table and what every command shares: parsing, help, the
// version, and turning failures into messages and exit statuses.
#include "cli.h"

#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>

#include "command.h"

namespace Orovox {
namespace {

struct CommandEntry {
  const char* name;
  const char* summary;
  std::unique_ptr<Tool::Command> (*make)();
};

const CommandEntry kCommands[] = {
    {"analyze", "Analyse a recording: a phoneme timeline, cues and pictures", Tool::AnalyzeCommand},
    {"calibrate", "Build a phoneme profile from labelled recordings", Tool::CalibrateCommand},
    {"stream",
     "Analyse raw PCM from standard input, one flushed line per hop.\n"
     "Each line covers the last 64 ms; a sound shows in a line 32 ms plus up to one hop later.",
     Tool::StreamCommand},
};

// "analyze, calibrate or stream".
std::string CommandNames() {
  std::string names;
  const size_t n = std::size(kCommands);
  for (size_t i = 0; i < n; ++i) names += (i == 0 ? "" : i + 1 < n ? ", " : " or ") + std::string(kCommands[i].name);
  return names;
}

bool IsCommand(const std::string& word) {
  for (const CommandEntry& c : kCommands)
    if (word == c.name) return true;
  return false;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App app{"Orovox " OROVOX_VERSION ": lip sync from recordings and live audio.\n"
               "Run 'orovox COMMAND --help' for the options of a command.",
               "orovox"};
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  app.set_version_flag("--version", std::string("orovox ") + OROVOX_VERSION, "Print the version and exit");

  std::vector<std::pair<CLI::App*, std::unique_ptr<Tool::Command>>> commands;
  for (const CommandEntry& c : kCommands) {
    commands.emplace_back(app.add_subcommand(c.name, c.summary), c.make());
    commands.back().second->Wire(*commands.back().first);
  }

  // Alone, the tool shows what it can do; nothing was asked, so it is a usage error.
  if (args.empty()) {
    err << app.help();
    return 2;
  }
  if (!args[0].empty() && args[0][0] != '-' && !IsCommand(args[0])) {
    err << "orovox: unknown command '" << args[0] << "': " << CommandNames() << " (see orovox --help)\n";
    return 2;
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();  // through the chosen command, so its usage reads "orovox analyze ..."
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    if (what.empty()) what = "a command is required: " + CommandNames();
    std::string help = "orovox";
    for (CLI::App* sub : app.get_subcommands()) help += " " + sub->get_name();
    err << "orovox: " << what << " (see " << help << " --help)\n";
    return 2;
  }

  for (const auto& [sub, command] : commands) {
    if (!sub->parsed()) continue;
    for (const auto& [name, value] : command->Reals()) {
      if (std::isnan(value)) {
        err << "orovox: " << name << ": NaN is not a number (see orovox --help)\n";
        return 2;
      }
    }
    try {
      return command->Run(in, out, err);
    } catch (const Tool::UsageError& e) {
      err << "orovox: " << e.what() << "\n";
      return 2;
    } catch (const std::exception& e) {
      err << "orovox: " << e.what() << "\n";
      return 1;
    }
  }
  return 2;  // unreachable: the parser requires one command
}

}  // namespace Orovox
