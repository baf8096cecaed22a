/*
 * Builds the terminal and logfmt formats, each appending one record to a caller's string. The
 * terminal form colors the level and pads short messages that have context to a fixed column. It
 * writes the message raw. Logfmt writes time, level and message, escaped, under the record's key
 * names, followed by the context pairs.
 */
#include <fmt/format.h>

#include "loglane/log.h"
#include "loglane/text.h"

namespace loglane {

namespace {

// Width up to which the terminal format fills a message that has context after it.
constexpr size_t kTermMsgJust = 40;

struct LevelLook {
  int color;
  std::string_view text;
};

LevelLook Look(Lvl lvl) {
  switch (lvl) {
    case LvlCrit: return {35, "CRIT"};
    case LvlError: return {31, "EROR"};
    case LvlWarn: return {33, "WARN"};
    case LvlInfo: return {32, "INFO"};
    case LvlDebug: return {36, "DBUG"};
  }
  // A level outside the five cases gets no color and a four-character marker, the same width as
  // the others.
  return {0, "BAD "};
}

void AppendTerminal(const Record& r, std::string& out) {
  LevelLook look = Look(r.Lvl);
  out += "\x1b[";
  fmt::format_int code(look.color);
  out.append(code.data(), code.size());
  out.push_back('m');
  out += look.text;
  out += "\x1b[0m[";
  text::AppendTermTime(out, r.Time);
  out += "] ";
  out += r.Msg;  // raw: a console shows the message as written
  out.push_back(' ');
  // Padding counts from the message's end: a 39-character message gets one extra space, 40 or more
  // get none, and a record without context gets none.
  if (!r.Ctx.empty() && r.Msg.size() < kTermMsgJust) out.append(kTermMsgJust - r.Msg.size(), ' ');
  text::AppendPairs(out, r.Ctx, look.color, true);
}

void AppendLogfmt(const Record& r, std::string& out) {
  out += r.KeyNames.Time;
  out.push_back('=');
  text::AppendLogfmtTime(out, r.Time);
  out.push_back(' ');
  out += r.KeyNames.Lvl;
  out.push_back('=');
  text::AppendEscaped(out, ToString(r.Lvl));
  out.push_back(' ');
  out += r.KeyNames.Msg;
  out.push_back('=');
  text::AppendEscaped(out, r.Msg);
  text::AppendPairs(out, r.Ctx, 0, false);
}

}  // namespace

Format FormatFunc(std::function<std::string(const Record&)> fn) {
  // The lambda owns fn, and its result is appended, so out keeps whatever it already held.
  return Format([fn = std::move(fn)](const Record& r, std::string& out) { out += fn(r); });
}

Format TerminalFormat() { return Format(AppendTerminal); }

Format LogfmtFormat() { return Format(AppendLogfmt); }

}  // namespace loglane
