// The logging options every wrapped command gets: log, log-level and log-format, and the handler
// they choose, installed before the command's own action runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmdmantle/cmdmantle.h"
#include "loglane/log.h"

namespace cmdmantle {

class Logged : public CmdWrapper {
 public:
  std::vector<loglane::Logger> Loggers;  // each gets the chosen handler
  std::string DefaultFormat;
  std::string DefaultLevel;
  std::string DefaultTarget;

  // Appends the three flags and wraps the action: an invalid option prints its message on
  // standard output and ends the process with status 1 before the action runs.
  cli::Command Wrap(cli::Command cmd) override;

  // The handler for a target ("false", "stdout", "stderr" or a file path), a level and a format
  // ("json", "logfmt", "term"/"terminal"), checked in the order level, format, target, so an
  // invalid option never creates a log file. The level filter is always outermost.
  base::Result<loglane::HandlerPtr> HandlerFor(std::string_view target, std::string_view level,
                                               std::string_view format) const;
};

// The root logger alone, format "term", level "info", target "false".
Logged NewLogged();

}  // namespace cmdmantle
