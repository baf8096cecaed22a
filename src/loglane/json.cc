// The JSON line format and the small JSON writer it needs: sorted keys, HTML-safe strings (the
// shared base writer), Go-style number forms, RFC 3339 times, and failure (rather than invalid
// output) on NaN and infinities.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "loglane/log.h"
#include "loglane/text.h"

namespace loglane {

namespace {

using base::AppendJSONString;

// Numbers as Go's JSON encoder writes them: shortest digits, exponent form below 1e-6 and from
// 1e21 up, with a one-digit negative exponent where it has one.
bool AppendJsonFloat(std::string& out, double d, bool is32, std::string* err) {
  // The error text embeds the value's shortest text form; returning false makes AppendJson drop
  // the whole object in favour of an error entry.
  if (std::isnan(d) || std::isinf(d)) {
    std::string v;
    text::AppendShortest(v, d, is32);
    *err = "json: unsupported value: " + v;
    return false;
  }
  double a = std::fabs(d);
  bool sci = false;
  // Zero is never written in exponent form.
  if (a != 0) {
    if (is32) {
      // For float32 the thresholds are compared at float precision, matching the precision the
      // value is printed in.
      float f = static_cast<float>(a);
      sci = f < 1e-6f || f >= 1e21f;
    } else {
      sci = a < 1e-6 || a >= 1e21;
    }
  }
  char buf[64];
  // With a format but no precision, std::to_chars writes the shortest digits that round-trip: 0.1
  // gives "0.1", 1e21 gives "1e+21".
  auto fmt = sci ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = is32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), fmt)
                  : std::to_chars(buf, buf + sizeof buf, d, fmt);
  size_t n = res.ptr - buf;
  // Drops a leading zero from a one-digit negative exponent: "1e-07" (n = 5) becomes "1e-7".
  // "1e-10" is untouched because buf[n-2] is '1'.
  if (sci && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
  return true;
}

class Encoder {
 public:
  explicit Encoder(bool pretty) : pretty_(pretty) {}

  std::string err;

  // In pretty mode each depth level indents four spaces; in compact mode nothing is emitted.
  void Newline(std::string& out, int depth) const {
    if (!pretty_) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 4, ' ');
  }
  void KeySep(std::string& out) const { out += pretty_ ? ": " : ":"; }

  // Returns false only for NaN or infinite floats and for Lazy values, having set err; list and
  // map encoding stop at the first such failure.
  bool Encode(std::string& out, const Value& v, int depth) {
    using K = Value::Kind;
    switch (v.kind()) {
      case K::kNil: out += "null"; return true;
      case K::kBool: out += v.AsBool() ? "true" : "false"; return true;
      case K::kInt: {
        fmt::format_int n(v.AsInt());
        out.append(n.data(), n.size());
        return true;
      }
      case K::kUint: {
        fmt::format_int n(v.AsUint());
        out.append(n.data(), n.size());
        return true;
      }
      case K::kFloat32: return AppendJsonFloat(out, v.AsFloat32(), true, &err);
      case K::kFloat64: return AppendJsonFloat(out, v.AsFloat64(), false, &err);
      case K::kString: AppendJSONString(out, v.AsText()); return true;
      case K::kError: AppendJSONString(out, v.AsError().message()); return true;
      case K::kTime: {
        out.push_back('"');
        text::AppendRfc3339Nano(out, v.AsTime());
        out.push_back('"');
        return true;
      }
      case K::kList: {
        const auto& items = v.AsList();
        out.push_back('[');
        for (size_t i = 0; i < items.size(); ++i) {
          if (i > 0) out.push_back(',');
          Newline(out, depth + 1);
          if (!Encode(out, items[i], depth + 1)) return false;
        }
        // An empty list stays "[]" even in pretty mode; only non-empty ones get a closing newline.
        if (!items.empty()) Newline(out, depth);
        out.push_back(']');
        return true;
      }
      case K::kMap: {
        const auto& entries = v.AsMap().entries;
        out.push_back('{');
        for (size_t i = 0; i < entries.size(); ++i) {
          if (i > 0) out.push_back(',');
          Newline(out, depth + 1);
          AppendJSONString(out, entries[i].first);
          KeySep(out);
          if (!Encode(out, entries[i].second, depth + 1)) return false;
        }
        if (!entries.empty()) Newline(out, depth);
        out.push_back('}');
        return true;
      }
      case K::kLazy: err = "json: unsupported type: func()"; return false;
      // A stack is encoded as the JSON list of its frames, by recursing on a list Value built from
      // them.
      case K::kStack: {
        auto frames = v.AsStack().Frames();
        std::vector<Value> items(frames.begin(), frames.end());
        return Encode(out, Value::List(std::move(items)), depth);
      }
    }
    // Reached only for a kind no case handles; nothing is written.
    return true;
  }

 private:
  bool pretty_;
};

// One entry of the record object. Context values pass through the JSON value conversion: times
// become logfmt time texts, errors their messages, nil the text "<nil>".
struct Entry {
  std::string_view key;
  enum { kRecordTime, kText, kValue } kind;
  std::string_view text;
  const Value* value;
};

// Dispatches per entry. The record's own time is RFC 3339 with nanoseconds, level and message are
// plain strings, and context values get top-level conversions before falling through to the
// Encoder.
bool EncodeEntry(Encoder& enc, std::string& out, const Entry& e, const Record& r, int depth) {
  switch (e.kind) {
    case Entry::kRecordTime:
      out.push_back('"');
      text::AppendRfc3339Nano(out, r.Time);
      out.push_back('"');
      return true;
    case Entry::kText: AppendJSONString(out, e.text); return true;
    case Entry::kValue: break;
  }
  const Value& v = *e.value;
  switch (v.kind()) {
    // A top-level nil becomes the string "<nil>", but a nil nested in a list or map goes through
    // the Encoder and becomes null.
    case Value::Kind::kNil: AppendJSONString(out, "<nil>"); return true;
    case Value::Kind::kTime: {
      std::string t;
      text::AppendLogfmtTime(t, v.AsTime());
      AppendJSONString(out, t);
      return true;
    }
    default: return enc.Encode(out, v, depth);
  }
}

void AppendJson(const Record& r, std::string& out, bool pretty, bool line_separated) {
  // Records have a handful of keys: keep them on the stack, kept sorted by insertion.
  constexpr size_t kInline = 16;
  Entry inline_entries[kInline];  // filled before read: left uninitialised
  std::vector<Entry> heap;
  // The most entries possible: the three fixed keys, one per pair, and one error key. The error
  // key is stored once because repeated sets replace it.
  const size_t most = 4 + r.Ctx.size() / 2;
  if (most > kInline) heap.resize(most);
  Entry* entries = most > kInline ? heap.data() : inline_entries;
  size_t count = 0;
  // Insertion sort by key. With the fixed keys "t", "lvl", "msg" and a context key "a", the order
  // becomes a, lvl, msg, t.
  auto set = [&](Entry e) {
    size_t at = 0;
    while (at < count && entries[at].key < e.key) ++at;
    // A context key equal to a fixed key name, such as "msg", therefore overrides the record's own
    // field.
    if (at < count && entries[at].key == e.key) {
      entries[at] = e;  // a later value for a key replaces the earlier one
      return;
    }
    for (size_t j = count; j > at; --j) entries[j] = entries[j - 1];
    entries[at] = e;
    ++count;
  };
  set({r.KeyNames.Time, Entry::kRecordTime, {}, nullptr});
  set({r.KeyNames.Lvl, Entry::kText, ToString(r.Lvl), nullptr});
  set({r.KeyNames.Msg, Entry::kText, r.Msg, nullptr});
  std::string bad_key;  // only the last bad key is reported
  // The condition i + 1 < size skips a trailing key that has no value.
  for (size_t i = 0; i + 1 < r.Ctx.size(); i += 2) {
    std::string_view key;
    if (r.Ctx[i].IsText()) {
      key = r.Ctx[i].AsText();
    } else {
      bad_key = r.Ctx[i].Describe() + " is not a string key";
      set({kErrorKey, Entry::kText, bad_key, nullptr});
    }
    set({key, Entry::kValue, {}, &r.Ctx[i + 1]});
  }

  Encoder enc(pretty);
  // Remembers where this record began in a possibly shared buffer, so a failure can discard only
  // this record's partial output.
  size_t start = out.size();
  out.push_back('{');
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    if (i > 0) out.push_back(',');
    enc.Newline(out, 1);
    AppendJSONString(out, entries[i].key);
    enc.KeySep(out);
    ok = EncodeEntry(enc, out, entries[i], r, 1);
  }
  if (ok) {
    if (count > 0) enc.Newline(out, 0);
    out.push_back('}');
  } else {
    // On failure the object holds only the error key with the Encoder's message, such as "json:
    // unsupported type: func()" for an unevaluated Lazy value.
    out.resize(start);
    out.push_back('{');
    enc.Newline(out, 1);
    AppendJSONString(out, kErrorKey);
    enc.KeySep(out);
    AppendJSONString(out, enc.err);
    enc.Newline(out, 0);
    out.push_back('}');
  }
  // The line separator is appended in both the success and the error case.
  if (line_separated) out.push_back('\n');
}

}  // namespace

Format JsonFormatEx(bool pretty, bool line_separated) {
  return Format(
      [pretty, line_separated](const Record& r, std::string& out) { AppendJson(r, out, pretty, line_separated); });
}

Format JsonFormat() { return JsonFormatEx(false, true); }

}  // namespace loglane
