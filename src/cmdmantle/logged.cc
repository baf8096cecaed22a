/*
 * Turns the log, log-level and log-format option values into a level-filtered loglane handler, and
 * attaches those options to commands. Wrap appends the three flags with the wrapper's defaults. It
 * then replaces the action with one that builds the handler from the Context, installs it on every
 * listed logger, and calls the original action. The wrapper is captured by value, so changing the
 * Logged object later does not affect commands already wrapped.
 */
#include "cmdmantle/logged.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/core.h>

#include "loglane/term/term.h"

namespace cmdmantle {

Logged NewLogged() {
  Logged l;
  l.Loggers = {loglane::Root()};
  l.DefaultFormat = "term";
  l.DefaultLevel = "info";
  // The target "false" discards all records.
  l.DefaultTarget = "false";
  return l;
}

base::Result<loglane::HandlerPtr> Logged::HandlerFor(std::string_view target, std::string_view level,
                                                     std::string_view format) const {
  auto lvl = loglane::LvlFromString(level);
  // The level is checked first, and its parse error is embedded, e.g. "Invalid log level: Unknown
  // level: verbose".
  if (!lvl) return base::Fail(fmt::format("Invalid log level: {}", lvl.error().message()));

  std::optional<loglane::Format> fmtr;
  // Format names are case-sensitive, so "TERM" is rejected.
  if (format == "json") {
    fmtr = loglane::JsonFormat();
  } else if (format == "logfmt") {
    fmtr = loglane::LogfmtFormat();
  } else if (format == "term" || format == "terminal") {
    // Colour sequences only for a console; a file or a redirected stream gets plain lines.
    bool console = (target == "stdout" && loglane::term::IsTty(STDOUT_FILENO)) ||
                   (target == "stderr" && loglane::term::IsTty(STDERR_FILENO));
    // The terminal format is used only when the target is stdout or stderr and that descriptor is
    // a tty; a file target gets logfmt.
    fmtr = console ? loglane::TerminalFormat() : loglane::LogfmtFormat();
  } else {
    return base::Fail(fmt::format("Invalid log format: {}", format));
  }

  // For "false" the format has been validated but goes unused.
  if (target == "false") return loglane::LvlFilterHandler(*lvl, loglane::DiscardHandler());
  if (target == "stderr")
    return loglane::LvlFilterHandler(*lvl, loglane::StreamHandler(loglane::ColorableStderr(), *fmtr));
  if (target == "stdout")
    return loglane::LvlFilterHandler(*lvl, loglane::StreamHandler(loglane::ColorableStdout(), *fmtr));
  // Any other target is a file path, opened only after the level and format have passed.
  auto file = loglane::FileHandler(std::string(target), *fmtr);
  if (!file) return base::Fail(fmt::format("Failed to open log file '{}': {}", target, file.error().message()));
  return loglane::LvlFilterHandler(*lvl, *file);
}

cli::Command Logged::Wrap(cli::Command cmd) {
  cmd.flags.push_back(cli::Flag::String("log", "path to log file, 'stdout', 'stderr' or 'false'", DefaultTarget));
  cmd.flags.push_back(cli::Flag::String("log-level", "logging level", DefaultLevel));
  cmd.flags.push_back(cli::Flag::String("log-format", "log record format: 'term', 'logfmt', 'json'", DefaultFormat));
  // Captures a copy of the Logged and moves the old action in, so the returned command owns both.
  cmd.action = [self = *this, inner = std::move(cmd.action)](cli::Context& ctx) {
    auto handler = self.HandlerFor(ctx.String("log"), ctx.String("log-level"), ctx.String("log-format"));
    if (!handler) {
      // Flushes stdout first so earlier output comes before the message; the process then exits
      // with status 1 and the action never runs.
      std::fflush(stdout);
      fmt::print(stdout, "{}\n", handler.error().message());
      cli::Exit(1);
    }
    // Every logger receives the same handler pointer.
    for (const loglane::Logger& l : self.Loggers) l.SetHandler(*handler);
    // An empty inner action is skipped, but the handler is still installed.
    if (inner) inner(ctx);
  };
  return cmd;
}

}  // namespace cmdmantle
