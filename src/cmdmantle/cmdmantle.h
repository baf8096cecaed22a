// Behaviour added to the commands of a cli::App without touching the commands themselves: a
// wrapper takes a command record and returns a changed copy.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/cli.h"
#include "platform/platform.h"

namespace cmdmantle {

class CmdWrapper {
 public:
  virtual ~CmdWrapper() = default;
  virtual cli::Command Wrap(cli::Command cmd) = 0;
};

// Applies the wrappers in order, each to the result of the one before.
cli::Command Wrap(cli::Command cmd, const std::vector<CmdWrapper*>& wrappers);

// A new list with every command passed through Wrap; `cmds` is left as it was.
std::vector<cli::Command> WrapAll(const std::vector<cli::Command>& cmds, const std::vector<CmdWrapper*>& wrappers);

// Replaces the application's commands by WrapAll of them.
void WrapApp(cli::App& app, const std::vector<CmdWrapper*>& wrappers);

// By name, in ascending byte order.
void SortCommands(std::vector<cli::Command>& cmds);

// By each flag's help line ("--name ..."), in ascending byte order: for these lines name order,
// with a name before every longer name that begins with it.
void SortFlags(std::vector<cli::Flag>& flags);

// The "version" command: prints "<name> version <version>" of the application. No flags.
cli::Command VersionCommand();

// What the desktop-start check asks of the system, replaceable for tests.
struct Desktop {
  std::function<bool()> startedByExplorer;
  std::function<base::Result<std::string>()> executable = platform::ExecutablePath;
  std::function<std::vector<std::string>()> environ = platform::Environ;
  std::function<base::Result<platform::Completed>(const platform::Command&)> run = platform::Run;
  std::function<void(int)> exit = cli::Exit;  // must not return in the program
  FILE* out = stdout;

  static Desktop System();
};

// Installs the desktop-start check as the application's before-hook, keeping the hook that was
// there before. Started from the desktop, the tool runs itself once more with the same arguments
// (and LAUNCHCHECK=1), then opens an interactive command shell so that the window stays open, and
// ends with the shell's outcome; the command never runs in this process. Otherwise the previous
// hook runs.
void Launchcheck(cli::App& app, Desktop desktop = Desktop::System());

}  // namespace cmdmantle
