// The console of the tool's commands: progress lines, labelled values and word-wrapped closing
// messages on standard output, all silent once printer.Disabled is set (the log option has taken
// the standard streams).
#pragma once

#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/error.h"
#include "cmdmantle/cmdmantle.h"

namespace tool {

// Switches console output off when a command's log option names standard output or standard
// error. Set once, before the command's own action runs, and never cleared.
class printWrapper : public cmdmantle::CmdWrapper {
 public:
  bool Disabled = false;
  cli::Command Wrap(cli::Command cmd) override;
};

// The one printer of the process.
extern printWrapper printer;

// The label padded with blanks to 30 columns, then the value: "%-30s%s\n".
void pprint(std::string_view label, std::string_view value);
void pprint(std::string_view label, const base::Error& err);

// The text as the console may show it: C0 controls other than line feed and tab, DEL, and bytes
// that are not UTF-8 become \xNN, C1 controls \u0080 to \u009f; all else is unchanged. Text from
// outside (the service's answers) cannot move the cursor, retitle the window or rewrite the
// screen. Everything the printer writes passes through it.
std::string ConsoleText(std::string_view text);

// `text` word-wrapped at `width` columns: a line break goes before a word that would run past the
// width (the blanks before it dropped), unless the word alone is that wide or wider; a word is
// never split, and line breaks already in the text restart the count.
std::string WordWrap(std::string_view text, size_t width);

// Writes the text (as ConsoleText shows it) to standard output in one write, unless the printer is
// disabled.
void putsText(std::string_view text);
// Word-wraps the text (as ConsoleText shows it) at 80 columns and writes it, unless the printer is
// disabled.
void wrapText(std::string_view text);

// The formatted text, written with putsText. Formatted once: a "%" or "{" in an argument comes out
// as written.
template <typename... T>
void puts(fmt::format_string<T...> format, T&&... args) {
  if (!printer.Disabled) putsText(fmt::format(format, std::forward<T>(args)...));
}

// The formatted text, written with wrapText.
template <typename... T>
void wrap(fmt::format_string<T...> format, T&&... args) {
  if (!printer.Disabled) wrapText(fmt::format(format, std::forward<T>(args)...));
}

// Prints a failed command's error: for an error from the service API its request, status and
// first message (or its raw body); for any other error its message.
void wrapErr(const base::Error& err);

// The fields of an API error response that wrapErr shows.
struct APIErrorReport {
  std::string requestID;     // the Request-Id header; empty when absent
  std::string status;        // code and reason phrase
  bool hasMessages = false;  // the body was an error list with at least one entry
  std::string message;       // the first entry's message
  std::string body;          // the raw body, when it was not an error list
};
void printAPIError(const APIErrorReport& report);

}  // namespace tool
