#include "loglane/text.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

namespace loglane::text {

namespace {

struct Civil {
  int year, mon, day, hour, min, sec;
  long offset;  // seconds east of UTC
};

// Local-time breakdown, cached per thread for the last second seen: records come in bursts
// within one second, and the zone offset only changes on a whole second.
Civil LocalCivil(TimePoint t, int64_t* nanos) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  *nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  int64_t s = secs.time_since_epoch().count();
  thread_local int64_t cached_sec = INT64_MIN;
  thread_local Civil cached{};
  if (s != cached_sec) {
    time_t tt = static_cast<time_t>(s);
    struct tm tm {};
    localtime_r(&tt, &tm);
    cached = Civil{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_gmtoff};
    cached_sec = s;
  }
  return cached;
}

void Append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void Append4(std::string& out, int v) {
  if (v < 0 || v > 9999) {
    fmt::format_to(std::back_inserter(out), "{}", v);
    return;
  }
  Append2(out, v / 100);
  Append2(out, v % 100);
}

// "15:04:05"
void AppendClock(std::string& out, const Civil& c) {
  Append2(out, c.hour);
  out.push_back(':');
  Append2(out, c.min);
  out.push_back(':');
  Append2(out, c.sec);
}

// "2006-01-02T15:04:05"
void AppendDate(std::string& out, const Civil& c) {
  Append4(out, c.year);
  out.push_back('-');
  Append2(out, c.mon);
  out.push_back('-');
  Append2(out, c.day);
  out.push_back('T');
  AppendClock(out, c);
}

void AppendOffset(std::string& out, long offset, bool colon) {
  out.push_back(offset < 0 ? '-' : '+');
  long a = offset < 0 ? -offset : offset;
  Append2(out, static_cast<int>(a / 3600));
  if (colon) out.push_back(':');
  Append2(out, static_cast<int>(a / 60 % 60));
}

}  // namespace

void AppendLogfmtTime(std::string& out, TimePoint t) {
  int64_t ns;
  Civil c = LocalCivil(t, &ns);
  AppendDate(out, c);
  AppendOffset(out, c.offset, false);
}

void AppendTermTime(std::string& out, TimePoint t) {
  int64_t ns;
  Civil c = LocalCivil(t, &ns);
  Append2(out, c.mon);
  out.push_back('-');
  Append2(out, c.day);
  out.push_back('|');
  AppendClock(out, c);
}

void AppendRfc3339Nano(std::string& out, TimePoint t) {
  int64_t ns;
  Civil c = LocalCivil(t, &ns);
  AppendDate(out, c);
  if (ns != 0) {
    char frac[10];
    int n = 9;
    for (int i = 8; i >= 0; --i) {
      frac[i] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    while (n > 0 && frac[n - 1] == '0') --n;
    out.push_back('.');
    out.append(frac, n);
  }
  if (c.offset == 0) {
    out.push_back('Z');
  } else {
    AppendOffset(out, c.offset, true);
  }
}

namespace {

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
  fmt::format_to(std::back_inserter(out), "{:.3f}", d);
}

void AppendShortest(std::string& out, double d, bool is32) {
  if (AppendSpecial(out, d)) return;
  char buf[64];
  // The exponent of the shortest digits decides between the two layouts.
  auto sci = is32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), std::chars_format::scientific)
                  : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, sci.ptr - buf);
  int exp = 0;
  if (auto e = s.rfind('e'); e != std::string_view::npos) {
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

Rune DecodeRune(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (b(i + k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {static_cast<char32_t>((c & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2};
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    char32_t r = (c & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = (c & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {0xFFFD, 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | r >> 6));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | r >> 12));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | r >> 18));
    out.push_back(static_cast<char>(0x80 | (r >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

void AppendEscaped(std::string& out, std::string_view s) {
  bool quote = false;
  bool escape = false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == '=' || c == '"') quote = true;
    if (c == '\\' || c == '"' || c == '\n' || c == '\r' || c == '\t') escape = true;
  }
  if (!quote && !escape) {
    out.append(s);
    return;
  }
  // Written straight into the line: no scratch buffer is needed for either form.
  if (quote) out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    if (r.code == 0xFFFD && r.len == 1) {
      AppendRune(out, 0xFFFD);
    } else {
      out.append(s.substr(i, r.len));
    }
    i += r.len;
  }
  if (quote) out.push_back('"');
}

std::string EscapeString(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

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
  out.push_back('\n');
}

}  // namespace loglane::text
