#include <algorithm>
#include <cstdlib>

#include <fmt/core.h>

#include "cli/cli.h"

namespace cli {
namespace {

// The application's own flags; -v is the short form of --version.
const std::vector<Flag>& appFlags() {
  static const std::vector<Flag> flags = {Flag::Bool("version", "print the version"), Flag::Bool("v", "")};
  return flags;
}

// Two-column rows, the first column padded to the widest entry.
void printRows(FILE* to, const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  for (const auto& [left, right] : rows) {
    fmt::print(to, "   {:<{}}  {}\n", left, width, right);
  }
}

}  // namespace

void Exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

const Command* App::Find(std::string_view wanted) const {
  for (const Command& c : commands) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

void App::PrintHelp(FILE* to) const {
  fmt::print(to, "NAME:\n   {} - {}\n\n", name, usage);
  fmt::print(to, "USAGE:\n   {} [global options] command [command options] [arguments...]\n\n", name);
  if (!version.empty()) fmt::print(to, "VERSION:\n   {}\n\n", version);
  if (!author.empty() || !email.empty()) {
    std::string who = author;
    if (!email.empty()) who += (who.empty() ? "<" : " <") + email + ">";
    fmt::print(to, "AUTHOR:\n   {}\n\n", who);
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Command& c : commands) rows.emplace_back(c.name, c.usage);
  rows.emplace_back("help, h", "Shows a list of commands or help for one command");
  fmt::print(to, "COMMANDS:\n");
  printRows(to, rows);
  fmt::print(to, "\nGLOBAL OPTIONS:\n");
  printRows(to, {{"--help, -h", "show help"}, {"--version, -v", "print the version"}});
}

void App::PrintCommandHelp(FILE* to, const Command& cmd) const {
  fmt::print(to, "NAME:\n   {} {} - {}\n\n", name, cmd.name, cmd.usage);
  fmt::print(to, "USAGE:\n   {} {} [command options] [arguments...]\n", name, cmd.name);
  if (!cmd.description.empty()) fmt::print(to, "\nDESCRIPTION:\n   {}\n", cmd.description);
  if (!cmd.flags.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Flag& f : cmd.flags) {
      std::string line = f.HelpLine();
      size_t tab = line.find('\t');
      rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    fmt::print(to, "\nOPTIONS:\n");
    printRows(to, rows);
  }
}

int App::Run(const std::vector<std::string>& args) {
  std::vector<std::string> tail(args.empty() ? args.begin() : args.begin() + 1, args.end());
  std::map<std::string, std::string, std::less<>> given;
  std::vector<std::string> rest;
  bool help = false;
  if (auto st = ParseFlags(appFlags(), tail, given, rest, help); !st) {
    fmt::print(err, "Incorrect Usage: {}\n\n", st.error().message());
    PrintHelp(err);
    return kExitFailure;
  }
  if (help) {
    PrintHelp(out);
    return kExitOK;
  }
  auto on = [&](const char* flag) {
    auto it = given.find(flag);
    return it != given.end() && it->second == "true";
  };
  if (on("version") || on("v")) {
    fmt::print(out, "{} version {}\n", name, version);
    return kExitOK;
  }

  Context ctx(*this, args);
  if (before) {
    if (auto st = before(ctx); !st) {
      fmt::print(err, "{}\n", st.error().message());
      return kExitFailure;
    }
  }
  if (rest.empty()) {
    PrintHelp(out);
    return kExitOK;
  }
  const std::string& wanted = rest.front();
  std::vector<std::string> cmdArgs(rest.begin() + 1, rest.end());
  if (wanted == "help" || wanted == "h") return runHelp(cmdArgs);
  const Command* cmd = Find(wanted);
  if (cmd == nullptr) {
    fmt::print(err, "No help topic for '{}'\n", wanted);
    return kExitNoCommand;
  }
  return runCommand(*cmd, ctx, cmdArgs);
}

int App::runHelp(const std::vector<std::string>& rest) {
  if (rest.empty()) {
    PrintHelp(out);
    return kExitOK;
  }
  const Command* cmd = Find(rest.front());
  if (cmd == nullptr) {
    fmt::print(err, "No help topic for '{}'\n", rest.front());
    return kExitNoCommand;
  }
  PrintCommandHelp(out, *cmd);
  return kExitOK;
}

int App::runCommand(const Command& cmd, Context& ctx, const std::vector<std::string>& rest) {
  bool help = false;
  if (auto st = ParseFlags(cmd.flags, rest, ctx.given_, ctx.args_, help); !st) {
    // A command line that never ran its command must not read as success to a build script.
    fmt::print(err, "Incorrect Usage: {}\n\n", st.error().message());
    PrintCommandHelp(err, cmd);
    return kExitFailure;
  }
  if (help) {
    PrintCommandHelp(out, cmd);
    return kExitOK;
  }
  ctx.command_ = &cmd;
  if (cmd.action) cmd.action(ctx);
  std::fflush(out);
  return kExitOK;
}

}  // namespace cli
