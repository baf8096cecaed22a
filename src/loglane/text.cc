/*
 * Turns record pieces into text: local timestamps in three layouts, floats in fixed or shortest
 * form, logfmt-escaped strings, value descriptions and whole key=value runs. The time writers
 * share one cache per thread, filled by Fill once per second, so a call within the same second
 * only adds its fraction. AppendPairs writes each pair through AppendLogfmtValue. That function
 * escapes texts with AppendEscaped and passes lists, maps, lazy values and stacks through
 * AppendDescribe first. Every writer appends to the caller's string.
 */
#include "loglane/text.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/instant.h"
#include "base/swar.h"
#include "base/utf8.h"

namespace loglane::text {

namespace {

// Keeps only the last two decimal digits, so 7 gives "07" and 123 gives "23". v must not be
// negative.
void Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// The texts of one second in the local zone.
struct SecondTexts {
  // INT64_MIN marks an empty cache, so the first lookup on a thread fills it.
  int64_t sec = INT64_MIN;
  std::string date;    // "2006-01-02T15:04:05"
  std::string logfmt;  // "-0700"
  std::string rfc;     // "-07:00" or "Z"
  // Fixed width with no terminating NUL. AppendTermTime copies exactly these 14 bytes.
  char term[14];       // "01-02|15:04:05"
};

// The clock reading as the C library gives it (in a zone with leap seconds it may show :60); UTC
// when the zone has none.
void Fill(SecondTexts& t, int64_t sec) {
  // If the local reading fails, the UTC civil time with offset 0 is used.
  base::LocalReading local = base::LocalClock(sec).value_or(base::LocalReading{base::CivilFromSeconds(sec), 0});
  const base::CivilTime& c = local.civil;
  // The struct is reused for every new second, so each text is cleared before it is rebuilt.
  t.date.clear();
  base::AppendDateTime(t.date, c);
  t.logfmt.clear();
  base::AppendUTCOffset(t.logfmt, local.utc_offset, base::OffsetForm::kDigits);
  t.rfc.clear();
  base::AppendUTCOffset(t.rfc, local.utc_offset, base::OffsetForm::kRFC3339);
  // Two-digit fields sit at 0, 3, 6, 9 and 12, with separators at 2, 5, 8 and 11.
  Put2(t.term, c.month);
  t.term[2] = '-';
  Put2(t.term + 3, c.day);
  t.term[5] = '|';
  Put2(t.term + 6, c.hour);
  t.term[8] = ':';
  Put2(t.term + 9, c.minute);
  t.term[11] = ':';
  Put2(t.term + 12, c.second);
}

// Cached per thread for the last second seen: records come in bursts within one second, and the
// zone offset only changes on a whole second.
const SecondTexts& Local(TimePoint t, int64_t* nanos) {
  // floor rather than truncation keeps nanos in [0, 1e9) before the epoch: -0.25 s lands in second
  // -1 with nanos 750000000.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  *nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  int64_t s = secs.time_since_epoch().count();
  thread_local SecondTexts cached;
  if (s != cached.sec) {
    Fill(cached, s);
    cached.sec = s;
  }
  return cached;
}

}  // namespace

void AppendLogfmtTime(std::string& out, TimePoint t) {
  int64_t ns;
  const SecondTexts& s = Local(t, &ns);
  out += s.date;
  out += s.logfmt;
}

void AppendTermTime(std::string& out, TimePoint t) {
  int64_t ns;
  out.append(Local(t, &ns).term, 14);
}

void AppendRfc3339Nano(std::string& out, TimePoint t) {
  int64_t ns;
  const SecondTexts& s = Local(t, &ns);
  out += s.date;
  // ns is below 1e9, so it fits int32. The fraction goes between the date and the offset.
  base::AppendFraction(out, static_cast<int32_t>(ns));
  out += s.rfc;
}

namespace {

// Returns true only when it wrote the NaN or infinity text, which tells the caller to skip its own
// formatting.
bool AppendSpecial(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void AppendFixed3(std::string& out, double d) {
  if (AppendSpecial(out, d)) return;
  // For example, 2 gives "2.000" and 1.23456 gives "1.235".
  fmt::format_to(std::back_inserter(out), "{:.3f}", d);
}

// The scientific form is computed first only to read its exponent. For 123.5, "1.235e+02" gives
// exp 2, so the fixed form "123.5" is written. For 1e6, exp is 6, so "1e+06" is kept. With is32
// set, the value is first rounded to float, so 0.1f prints as "0.1".
void AppendShortest(std::string& out, double d, bool is32) {
  if (AppendSpecial(out, d)) return;
  char buf[64];
  // The exponent of the shortest digits decides between the two layouts.
  auto sci = is32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), std::chars_format::scientific)
                  : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, sci.ptr - buf);
  int exp = 0;
  if (auto e = s.rfind('e'); e != std::string_view::npos) {
    // from_chars rejects a leading '+', so it is skipped; a '-' is left for from_chars to read.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  }
  if (d == 0 || (exp >= -4 && exp < 6)) {
    auto fix = is32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), std::chars_format::fixed)
                    : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, fix.ptr - buf);
  } else {
    out.append(s);
  }
}

namespace {

namespace swar = base::swar;

// Per byte: whether it makes a text need quotes, whether it is written escaped, and whether it
// starts or continues a multi-byte character.
enum : uint8_t { kQuote = 1, kEscape = 2, kHigh = 4 };

// Bytes 0 to 32 and '=' force quotes. The double quote both forces quotes and is escaped.
// Backslash, \n, \r and \t are escaped. Every byte from 0x80 up is flagged so that UTF-8 gets
// checked.
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c <= ' '; ++c) t[c] |= kQuote;
  t['='] |= kQuote;
  t['"'] |= kQuote | kEscape;
  for (int c : {'\\', '\n', '\r', '\t'}) t[c] |= kEscape;
  for (int c = 0x80; c < 0x100; ++c) t[c] |= kHigh;
  return t;
}();

}  // namespace

void AppendEscaped(std::string& out, std::string_view s) {
  // Quotes are needed once a blank, control, "=" or double quote shows up. Without quotes, only
  // a backslash (the one escaped character that does not also need quotes) changes the text.
  bool quote = false;
  bool backslash = false;
  size_t i = 0;
  // The scan stops as soon as quotes are needed, because the second pass then runs anyway and the
  // backslash flag no longer matters.
  for (; i + 8 <= s.size() && !quote; i += 8) {
    uint64_t x = swar::Load(s.data() + i);
    quote = swar::Below(x, ' ' + 1) | swar::Has(x, '=') | swar::Has(x, '"');
    backslash = backslash || swar::Has(x, '\\');
  }
  // Handles the fewer than eight bytes left over, or nothing if quotes were already found.
  for (; i < s.size() && !quote; ++i) {
    uint8_t cls = kByteClass[static_cast<unsigned char>(s[i])];
    quote = cls & kQuote;
    backslash = backslash || s[i] == '\\';
  }
  // For example, "a-b.c" is appended as it is, while a\b goes on unquoted and comes out as a\\b.
  if (!quote && !backslash) {
    out.append(s);
    return;
  }
  // Written straight into the line, a run of plain characters at a time: no scratch buffer is
  // needed for either form.
  if (quote) out.push_back('"');
  // run is the start of the plain stretch not yet copied. It is flushed in one append before each
  // escape and at the end.
  size_t run = 0;
  for (i = 0; i < s.size();) {
    // A word with nothing escapable and no high byte is skipped whole. Any other word falls to the
    // byte path, which advances by one character at a time.
    if (i + 8 <= s.size()) {
      uint64_t x = swar::Load(s.data() + i);
      if (!(swar::Below(x, '\r' + 1) | swar::Has(x, '"') | swar::Has(x, '\\') | swar::High(x))) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    uint8_t cls = kByteClass[c];
    // Plain bytes stay in the run. This includes blanks, '=' and the control bytes other than \t,
    // \n and \r.
    if ((cls & (kEscape | kHigh)) == 0) {
      ++i;
      continue;
    }
    const char* esc = nullptr;
    size_t len = 1;
    if (cls & kEscape) {
      switch (c) {
        case '\t': esc = "\\t"; break;
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '"': esc = "\\\""; break;
        // Only the backslash reaches this case, since the other four escaped bytes have their own
        // cases.
        default: esc = "\\\\"; break;
      }
    } else {
      // A valid multi-byte character stays in the run and is skipped as a whole. If the bytes are
      // not valid UTF-8, the r.len bytes are replaced.
      base::Rune r = base::DecodeRune(s, i);
      len = r.len;
      if (r.Invalid()) esc = "\xEF\xBF\xBD";  // not UTF-8: U+FFFD
    }
    if (esc != nullptr) {
      out.append(s.data() + run, i - run);
      out.append(esc);
      run = i + len;
    }
    i += len;
  }
  // For example, say "hi" comes out as "say \"hi\"", inside outer quotes.
  out.append(s.data() + run, s.size() - run);
  if (quote) out.push_back('"');
}

std::string EscapeString(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

// Writes texts and error messages raw; escaping is left to callers such as AppendLogfmtValue.
// Lists and maps recurse, and maps keep their stored entry order.
void AppendDescribe(std::string& out, const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::kNil: out += "<nil>"; break;
    case K::kBool: out += v.AsBool() ? "true" : "false"; break;
    case K::kInt: fmt::format_to(std::back_inserter(out), "{}", v.AsInt()); break;
    case K::kUint: fmt::format_to(std::back_inserter(out), "{}", v.AsUint()); break;
    case K::kFloat32: AppendShortest(out, v.AsFloat32(), true); break;
    case K::kFloat64: AppendShortest(out, v.AsFloat64(), false); break;
    case K::kString: out += v.AsText(); break;
    case K::kError: out += v.AsError().message(); break;
    case K::kTime: AppendLogfmtTime(out, v.AsTime()); break;
    case K::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.AsList()) {
        if (!first) out.push_back(' ');
        first = false;
        AppendDescribe(out, item);
      }
      out.push_back(']');
      break;
    }
    case K::kMap: {
      out += "map[";
      bool first = true;
      for (const auto& [k, item] : v.AsMap().entries) {
        if (!first) out.push_back(' ');
        first = false;
        out += k;
        out.push_back(':');
        AppendDescribe(out, item);
      }
      out.push_back(']');
      break;
    }
    case K::kLazy: out += v.AsLazy().Describe(); break;
    case K::kStack: {
      out.push_back('[');
      bool first = true;
      for (const std::string& f : v.AsStack().Frames()) {
        if (!first) out.push_back(' ');
        first = false;
        out += f;
      }
      out.push_back(']');
      break;
    }
  }
}

// Differs from AppendDescribe: nil is "nil", floats always get three decimals, and texts and error
// messages are escaped.
void AppendLogfmtValue(std::string& out, const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::kNil: out += "nil"; return;
    case K::kTime: AppendLogfmtTime(out, v.AsTime()); return;
    case K::kError: AppendEscaped(out, v.AsError().message()); return;
    case K::kBool: out += v.AsBool() ? "true" : "false"; return;
    case K::kFloat32: AppendFixed3(out, static_cast<double>(v.AsFloat32())); return;
    case K::kFloat64: AppendFixed3(out, v.AsFloat64()); return;
    case K::kInt: {
      fmt::format_int n(v.AsInt());
      out.append(n.data(), n.size());
      return;
    }
    case K::kUint: {
      fmt::format_int n(v.AsUint());
      out.append(n.data(), n.size());
      return;
    }
    case K::kString: AppendEscaped(out, v.AsText()); return;
    // Lists, maps, lazy values and stacks are described into scratch text and then escaped as a
    // whole. For example, a list of a and b becomes "[a b]" with quotes, because of the blank.
    default: {
      std::string described;
      AppendDescribe(described, v);
      AppendEscaped(out, described);
    }
  }
}

std::string FormatLogfmtValue(const Value& v) {
  std::string out;
  AppendLogfmtValue(out, v);
  return out;
}

namespace {

// A color above 0 wraps the key in an ANSI select-graphic sequence followed by a reset. Keys are
// never escaped.
void AppendKey(std::string& out, std::string_view key, int color) {
  if (color > 0) {
    out += "\x1b[";
    fmt::format_int n(color);
    out.append(n.data(), n.size());
    out.push_back('m');
    out += key;
    out += "\x1b[0m";
  } else {
    out += key;
  }
}

}  // namespace

// i + 1 < size drops a trailing odd element. A key that is not text is written under
// LOGLANE_ERROR, and its paired value is skipped.
void AppendPairs(std::string& out, std::span<const Value> ctx, int color, bool first) {
  for (size_t i = 0; i + 1 < ctx.size(); i += 2) {
    if (!first) out.push_back(' ');
    first = false;
    const Value& k = ctx[i];
    if (k.IsText()) {
      AppendKey(out, k.AsText(), color);
      out.push_back('=');
      AppendLogfmtValue(out, ctx[i + 1]);
    } else {
      AppendKey(out, "LOGLANE_ERROR", color);
      out.push_back('=');
      AppendLogfmtValue(out, k);
    }
  }
  // The newline is written even when ctx holds no pair.
  out.push_back('\n');
}

}  // namespace loglane::text
