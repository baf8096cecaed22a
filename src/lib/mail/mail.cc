/*
 * Parses one mailbox text into a display name and an address, and keeps the default sender parsed
 * once. ParseAddress walks a view forward: QuotedName takes the quoted name, then come the blanks
 * and the bracketed address, and DotAtom checks both sides of the first '@'. Every error comes
 * from Bad and so starts with "mail: ".
 */
#include "lib/mail/mail.h"

#include <fmt/format.h>

#include "base/format.h"
#include "base/utf8.h"

namespace mail {
namespace {

constexpr std::string_view kDefaultFrom = R"("Arvolen Team" <team@arvolen.dev>)";

std::unexpected<base::Error> Bad(std::string_view why) { return base::Fail(fmt::format("mail: {}", why)); }

// Letters, digits and the printable ASCII symbols that an atom may hold.
bool IsAtext(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms joined by single dots.
base::Status DotAtom(std::string_view part, std::string_view what) {
  if (part.empty()) return Bad(fmt::format("empty {} in the address", what));
  // A dot may only sit between two atoms: "a.b" passes, while ".a", "a." and "a..b" fail here.
  if (part.front() == '.' || part.back() == '.' || part.find("..") != std::string_view::npos) {
    return Bad(fmt::format("misplaced dot in the {} of the address", what));
  }
  for (char c : part) {
    if (c != '.' && !IsAtext(c)) return Bad(fmt::format("invalid character {} in the address", base::Quote({&c, 1})));
  }
  return {};
}

// The quoted display name at the start of `s`, without its quotes and escapes; `s` is left at the
// text after the closing quote.
base::Result<std::string> QuotedName(std::string_view& s) {
  if (s.empty() || s.front() != '"') return Bad("the display name must be in double quotes");
  std::string name;
  // Starts after the opening quote; a backslash makes the next character literal, so \" adds a
  // quote instead of ending the name.
  for (size_t i = 1; i < s.size();) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return name;
    }
    if (c == '\\') {
      // A backslash as the last character leaves the loop and reports the missing closing quote.
      if (++i == s.size()) break;
      c = s[i];
    }
    base::Rune r = base::DecodeRune(s, i);
    if (r.Invalid()) return Bad("the display name is not valid UTF-8");
    if (r.code == 0x7F || (r.code < 0x20 && r.code != '\t')) return Bad("control character in the display name");
    name.append(s.substr(i, r.len));
    i += r.len;
  }
  return Bad("the display name has no closing double quote");
}

// Parsed by the first call, which Init makes.
const base::Result<Address>& Sender() {
  // A function-local static, so the mailbox is parsed once, on first use, even with several
  // threads.
  static const base::Result<Address> sender = ParseAddress(kDefaultFrom);
  return sender;
}

}  // namespace

base::Result<Address> ParseAddress(std::string_view s) {
  ARV_TRY(std::string name, QuotedName(s));
  // blanks is 0 when no space or tab follows the quote, and npos when only blanks remain; npos
  // empties s, which then fails the bracket check.
  size_t blanks = s.find_first_not_of(" \t");
  if (blanks == 0 || s.empty()) return Bad("a blank must follow the display name");
  s.remove_prefix(blanks == std::string_view::npos ? s.size() : blanks);
  if (s.empty() || s.front() != '<') return Bad("the address must be in angle brackets");
  size_t close = s.find('>');
  if (close == std::string_view::npos) return Bad("the address has no closing '>'");
  if (close + 1 != s.size()) return Bad(fmt::format("text after the address: {}", base::Quote(s.substr(close + 1))));
  std::string_view addr = s.substr(1, close - 1);
  size_t at = addr.find('@');
  if (at == std::string_view::npos) return Bad("the address has no '@'");
  ARV_CHECK(DotAtom(addr.substr(0, at), "local part"));
  ARV_CHECK(DotAtom(addr.substr(at + 1), "domain"));
  return Address{std::move(name), std::string(addr)};
}

base::Status Init() {
  if (!Sender()) return base::Fail(Sender().error());
  return {};
}

// Holds an address only after Init has returned success.
const Address& DefaultFrom() { return *Sender(); }

}  // namespace mail
