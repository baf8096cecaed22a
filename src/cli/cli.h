// A small command-line framework: an application of named commands, each with string and boolean
// flags, positional arguments, help output and exit statuses.
//
// Flag parsing follows the classic single-dash convention: -name, --name, -name=value,
// --name value; a boolean takes no separate value (-b, -b=true, -b=false). Parsing stops at the
// first positional argument or at "--", so everything after it passes through untouched.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cli {

struct Flag {
  enum class Kind { kString, kBool };

  static Flag String(std::string name, std::string usage, std::string value = "") {
    return Flag{Kind::kString, std::move(name), std::move(usage), std::move(value)};
  }
  static Flag Bool(std::string name, std::string usage, bool value = false) {
    return Flag{Kind::kBool, std::move(name), std::move(usage), value ? "true" : "false"};
  }

  Kind kind = Kind::kString;
  std::string name;
  std::string usage;
  std::string value;  // the default: the text of a string flag, "true"/"false" for a boolean

  // The one-line help text: "--name value\tusage (default: ...)" or "--name\tusage".
  std::string HelpLine() const;
};

class Context;
class App;

// What a command does. An empty action does nothing.
using Action = std::function<void(Context&)>;

struct Command {
  std::string name;
  std::string usage;        // one line, shown in the command list
  std::string description;  // long help text, may be empty
  std::vector<Flag> flags;
  Action action;
};

// The run-time view of one invocation: the parsed flags of the command being run (none in the
// application's before-hook) and its positional arguments.
class Context {
 public:
  Context(const App& app, std::vector<std::string> rawArgs) : app_(&app), raw_(std::move(rawArgs)) {}

  // The flag's value as given, else its default; empty for a name the command does not define.
  std::string String(std::string_view name) const;
  // A boolean flag's value; false for a name the command does not define.
  bool Bool(std::string_view name) const;
  // Whether the flag was given on the command line, whatever its value.
  bool IsSet(std::string_view name) const;
  // The positional arguments after the flags.
  const std::vector<std::string>& Args() const { return args_; }

  const App& app() const { return *app_; }
  // The command being run; nullptr before a command is chosen.
  const Command* command() const { return command_; }
  // The whole command line, program name first.
  const std::vector<std::string>& RawArgs() const { return raw_; }

 private:
  friend class App;
  const Flag* find(std::string_view name) const;

  const App* app_;
  std::vector<std::string> raw_;
  const Command* command_ = nullptr;
  std::map<std::string, std::string, std::less<>> given_;
  std::vector<std::string> args_;
};

// Exit statuses of a run.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;    // a malformed command line or a failed before-hook
inline constexpr int kExitNoCommand = 3;  // the first argument names no command

class App {
 public:
  std::string name;
  std::string usage;
  std::string version;
  std::string author;
  std::string email;
  std::vector<Command> commands;
  // Runs once per invocation, after the application's help and version flags and before the
  // command is looked up. An error is printed and ends the run with kExitFailure.
  std::function<base::Status(Context&)> before;

  // Where help and version text go, and where usage errors go.
  FILE* out = stdout;
  FILE* err = stderr;

  // Runs the command that `args` (program name first) names and returns the exit status.
  int Run(const std::vector<std::string>& args);

  const Command* Find(std::string_view name) const;

  void PrintHelp(FILE* to) const;
  void PrintCommandHelp(FILE* to, const Command& cmd) const;

 private:
  int runCommand(const Command& cmd, Context& ctx, const std::vector<std::string>& rest);
  int runHelp(const std::vector<std::string>& rest);
};

// Flushes the standard streams and ends the process.
[[noreturn]] void Exit(int status);

// Parses flags of `flags` from the front of `args`. Given values go to `given`, the rest of the
// arguments to `rest`. A bare -h or --help sets `help` when the flags do not define "help".
base::Status ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args,
                        std::map<std::string, std::string, std::less<>>& given, std::vector<std::string>& rest,
                        bool& help);

}  // namespace cli
