// The tool's command table and its application record.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/cli.h"
#include "cmdmantle/cmdmantle.h"

namespace tool {

// Sorts a command's own flags by name (their help lines), before the logging options are added.
class sortedFlags : public cmdmantle::CmdWrapper {
 public:
  cli::Command Wrap(cli::Command cmd) override;
};

// The seven commands as the table defines them, unwrapped, in table order.
std::vector<cli::Command> commandTable();

// The application: the table wrapped (flags sorted, logging options, printer switch), sorted by
// name, with the unwrapped version command behind and the desktop-start check as before-hook.
cli::App newApp();

// How a failed action reports its error on the console.
enum class Report {
  kLabel,    // "ERROR" padded to 30 columns, then the message
  kWrapErr,  // the API error report, or the wrapped message
};

// Reports a failed command (console, critical log record) and ends the process with status 1.
[[noreturn]] void failCommand(const base::Error& err, std::string_view logMessage, Report how);

}  // namespace tool
