/*
 * Implements the command wrappers, the sorting helpers, the version command and the desktop-start
 * before-hook. Wrap passes a command through each wrapper in turn, and WrapAll and WrapApp apply
 * that to a list. Launchcheck captures the previous before-hook and a Desktop. It calls the
 * Desktop's functions to relaunch the tool and open a shell, and it finishes through
 * Desktop::exit.
 */
#include "cmdmantle/cmdmantle.h"

#include <algorithm>
#include <optional>

#include <fmt/core.h>

#include "launchcheck/launchcheck.h"

namespace cmdmantle {

cli::Command Wrap(cli::Command cmd, const std::vector<CmdWrapper*>& wrappers) {
  // Each wrapper receives the previous result by value, so the first wrapper listed is the
  // innermost.
  for (CmdWrapper* w : wrappers) cmd = w->Wrap(std::move(cmd));
  return cmd;
}

std::vector<cli::Command> WrapAll(const std::vector<cli::Command>& cmds, const std::vector<CmdWrapper*>& wrappers) {
  std::vector<cli::Command> out;
  out.reserve(cmds.size());
  // c is copied into Wrap, so the input vector keeps its original commands.
  for (const cli::Command& c : cmds) out.push_back(Wrap(c, wrappers));
  return out;
}

void WrapApp(cli::App& app, const std::vector<CmdWrapper*>& wrappers) {
  app.commands = WrapAll(app.commands, wrappers);
}

void SortCommands(std::vector<cli::Command>& cmds) {
  // stable_sort keeps commands with equal names in their original order.
  std::stable_sort(cmds.begin(), cmds.end(),
                   [](const cli::Command& a, const cli::Command& b) { return a.name < b.name; });
}

void SortFlags(std::vector<cli::Flag>& flags) {
  std::vector<std::pair<std::string, cli::Flag>> keyed;
  keyed.reserve(flags.size());
  // HelpLine is evaluated as an argument before emplace_back moves the flag into the pair. The
  // moved-from slots in flags are then overwritten in sorted order.
  for (cli::Flag& f : flags) keyed.emplace_back(f.HelpLine(), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = std::move(keyed[i].second);
}

cli::Command VersionCommand() {
  cli::Command cmd;
  cmd.name = "version";
  cmd.usage = "print the version string";
  cmd.action = [](cli::Context& ctx) {
    // Writes to the application's out stream rather than to stdout directly.
    fmt::print(ctx.app().out, "{} version {}\n", ctx.app().name, ctx.app().version);
  };
  return cmd;
}

Desktop Desktop::System() {
  Desktop d;
  // Only startedByExplorer is set here; the other members keep the platform defaults from the
  // struct.
  d.startedByExplorer = launchcheck::StartedByExplorer;
  return d;
}

void Launchcheck(cli::App& app, Desktop desktop) {
  // Kept so the new hook can fall through to it; if there was no previous hook, the result is
  // success.
  auto previous = app.before;
  app.before = [previous, d = std::move(desktop)](cli::Context& ctx) -> base::Status {
    if (!d.startedByExplorer()) return previous ? previous(ctx) : base::Status{};

    // Relaunch this very executable (not whatever the first argument might find on the PATH);
    // its parent is then this process, so it runs the command normally. Its outcome is its own.
    const std::vector<std::string>& raw = ctx.RawArgs();
    platform::Command child;
    auto self = d.executable();
    // Prefers the executable's own path. If that lookup fails it falls back to the first raw
    // argument, or to an empty path when there are no arguments.
    child.path = self ? *self : (raw.empty() ? std::string() : raw.front());
    if (!raw.empty()) child.args.assign(raw.begin() + 1, raw.end());
    // The child gets this process's environment with LAUNCHCHECK=1 merged in.
    child.env = platform::MergeEnv(d.environ(), {"LAUNCHCHECK=1"});
    child.output = platform::Output::kInherit;
    (void)d.run(child);

    // The child's result is discarded; only the shell's outcome decides the exit status.
    platform::Command shell;
    shell.path = "cmd.exe";
    shell.args = {"/K"};
    shell.output = platform::Output::kInherit;
    // Both a failure to start the shell and a non-success exit produce failure text.
    auto done = d.run(shell);
    std::optional<std::string> failure;
    if (!done) {
      failure = done.error().message();
    } else if (!done->status.Success()) {
      failure = done->status.String();
    }
    if (failure) {
      fmt::print(d.out, "Failed to execute sub-process. Error: {}\n", *failure);
      std::fflush(d.out);
      // The message is flushed before exit is called.
      d.exit(1);
    } else {
      d.exit(0);
    }
    // Reached only when exit returns, as it does in the tests.
    return {};
  };
}

}  // namespace cmdmantle
