/*
 * Parses command-line flags against a declared list and answers flag queries for a command.
 * ParseFlags walks the arguments from the front, records each recognised flag's value as a string
 * in given, and leaves the remainder in rest. Context looks up a name in its command's flag list
 * and returns the given value or else the declared default. Bool flags are stored as "true" or
 * "false", so Context::Bool compares against that spelling.
 */
#include <fmt/core.h>

#include "base/format.h"
#include "cli/cli.h"

namespace cli {
namespace {

// Linear search by exact name; returns the first match, or null.
const Flag* findFlag(const std::vector<Flag>& flags, std::string_view name) {
  for (const Flag& f : flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The boolean spellings a flag value may take.
bool parseBool(std::string_view s, bool& out) {
  // Returns false and leaves out untouched when s matches none of these spellings, e.g. "maybe" or
  // "yes".
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    // The comma expression sets out, then returns true.
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

}  // namespace

std::string Flag::HelpLine() const {
  // Bool flags carry no value placeholder and no default, e.g. "--draft\thold the release open".
  if (kind == Kind::kBool) return fmt::format("--{}\t{}", name, usage);
  std::string line = fmt::format("--{} value\t{}", name, usage);
  // Only a non-empty default is shown, quoted by base::Quote.
  if (!value.empty()) line += " (default: " + base::Quote(value) + ")";
  return line;
}

base::Status ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args,
                        std::map<std::string, std::string, std::less<>>& given, std::vector<std::string>& rest,
                        bool& help) {
  // i outlives the loop so that rest can be sliced from where parsing stopped.
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Any argument shorter than two characters or not starting with a dash ends parsing. "pkg",
    // "-" and "" all go to rest along with everything after them.
    if (arg.size() < 2 || arg[0] != '-') break;  // a positional argument, or a lone "-"
    // "--" itself is consumed and not kept in rest.
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view body(arg);
    // One or two leading dashes are treated alike. "---token=a" leaves the body "-token=a", which
    // the next check rejects, as it does an empty name or a leading '='.
    body.remove_prefix(body[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return base::Fail("bad flag syntax: " + arg);

    std::string_view name = body;
    std::string_view value;
    bool hasValue = false;
    // Splits at the first '=', so "token=a=b" gives the value "a=b". "token=" gives an empty value
    // that still counts as given.
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }

    const Flag* f = findFlag(flags, name);
    if (f == nullptr) {
      // help and h are recognised only when they are not declared; they set help, and parsing
      // continues.
      if (name == "help" || name == "h") {
        help = true;
        continue;
      }
      return base::Fail(fmt::format("flag provided but not defined: -{}", name));
    }
    if (f->kind == Flag::Kind::kBool) {
      // A bare bool flag means true, and it never consumes the next argument.
      bool b = true;
      if (hasValue && !parseBool(value, b)) {
        return base::Fail(fmt::format("invalid boolean value {} for -{}", base::Quote(value), name));
      }
      // Keyed by the declared name; a repeated flag overwrites the earlier value, so the last one
      // wins.
      given[f->name] = b ? "true" : "false";
      continue;
    }
    if (!hasValue) {
      // A string flag without "=" takes the following argument whatever it looks like.
      if (i + 1 >= args.size()) return base::Fail(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    given[f->name] = std::string(value);
  }
  // rest is replaced, not appended to.
  rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

// With no command there are no flags, so every lookup misses.
const Flag* Context::find(std::string_view name) const { return command_ ? findFlag(command_->flags, name) : nullptr; }

std::string Context::String(std::string_view name) const {
  const Flag* f = find(name);
  // An undeclared name reads as empty even if given holds a value for it.
  if (f == nullptr) return "";
  auto it = given_.find(name);
  return it != given_.end() ? it->second : f->value;
}

bool Context::Bool(std::string_view name) const {
  const Flag* f = find(name);
  // Only a declared bool flag can be true; a string flag given "true" still reads false.
  return f != nullptr && f->kind == Flag::Kind::kBool && String(name) == "true";
}

// Consults given alone, without checking that the name is declared.
bool Context::IsSet(std::string_view name) const { return given_.contains(name); }

}  // namespace cli
