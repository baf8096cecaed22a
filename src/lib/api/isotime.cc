#include "lib/api/isotime.h"

#include <chrono>

#include <fmt/format.h>

#include "base/format.h"
#include "lib/jsonschema/jsonschema.h"

namespace api {
namespace {

using namespace std::chrono;

bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  int v = 0;
  for (size_t i = at; i < at + n; i++) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

ISOTime ISOTime::FromUnix(int64_t seconds, int32_t nanos) {
  ISOTime t;
  t.seconds_ = seconds + FloorDiv(nanos, 1000000000);
  t.nanos_ = static_cast<int32_t>(nanos - FloorDiv(nanos, 1000000000) * 1000000000);
  return t;
}

ISOTime ISOTime::Now() {
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return FromUnix(FloorDiv(ns, 1000000000), static_cast<int32_t>(ns - FloorDiv(ns, 1000000000) * 1000000000));
}

base::Result<ISOTime> ISOTime::Parse(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return base::Fail(fmt::format("parsing time {} as \"2006-01-02T15:04:05\": {}", base::Quote(s), why));
  };
  int Y, M, D, h, m, sec;
  if (!(Digits(s, 0, 4, &Y) && s.size() > 4 && s[4] == '-' && Digits(s, 5, 2, &M) && s.size() > 7 &&
        s[7] == '-' && Digits(s, 8, 2, &D) && s.size() > 10 && s[10] == 'T' && Digits(s, 11, 2, &h) &&
        s.size() > 13 && s[13] == ':' && Digits(s, 14, 2, &m) && s.size() > 16 && s[16] == ':' &&
        Digits(s, 17, 2, &sec))) {
    return bad("not in that form");
  }
  int64_t nanos = 0;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    size_t digits = 0;
    int64_t scale = 100000000;
    for (at++; at < s.size() && s[at] >= '0' && s[at] <= '9'; at++, digits++) {
      nanos += (s[at] - '0') * scale;  // digits past the ninth add nothing
      scale /= 10;
    }
    if (digits == 0) return bad("no digits after the decimal point");
  }
  if (at != s.size()) return bad(fmt::format("extra text {}", base::Quote(s.substr(at))));
  year_month_day ymd{year{Y}, month{static_cast<unsigned>(M)}, day{static_cast<unsigned>(D)}};
  if (!ymd.month().ok()) return bad("month out of range");
  if (!ymd.ok()) return bad("day out of range");
  if (h > 23) return bad("hour out of range");
  if (m > 59) return bad("minute out of range");
  if (sec > 59) return bad("second out of range");
  int64_t days = sys_days(ymd).time_since_epoch().count();
  return FromUnix(days * 86400 + h * 3600 + m * 60 + sec, static_cast<int32_t>(nanos));
}

std::string ISOTime::String() const {
  int64_t days = FloorDiv(seconds_, 86400);
  int64_t rest = seconds_ - days * 86400;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), rest / 3600,
                     rest / 60 % 60, rest % 60);
}

jsonschema::Schema ISOTime::JSONSchema() const {
  jsonschema::Schema s;
  s.Type = {"string"};
  return s;
}

std::string MarshalJSON(const ISOTime& t) { return "\"" + t.String() + "\""; }

base::Status UnmarshalJSON(std::string_view text, ISOTime* out) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  ARV_TRY(*out, ISOTime::Parse(text));
  return {};
}

}  // namespace api
