#include "lib/dov/column.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "base/format.h"

namespace dov {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Floor division and its remainder (0 <= r < d) for a positive divisor.
void FloorDivMod(int64_t n, int64_t d, int64_t* q, int64_t* r) {
  *q = n / d;
  *r = n % d;
  if (*r < 0) {
    *q -= 1;
    *r += d;
  }
}

// The civil date of a day count since 1970-01-01 (proleptic Gregorian), for any int64 day.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  int64_t era;
  int64_t doe;
  FloorDivMod(z, 146097, &era, &doe);
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

std::string DescribeTime(const Instant& t) {
  // Shown in the instant's own zone; the sum saturates at the ends of the range.
  int64_t local;
  if (__builtin_add_overflow(t.seconds, static_cast<int64_t>(t.utc_offset), &local)) {
    local = t.utc_offset > 0 ? std::numeric_limits<int64_t>::max()
                             : std::numeric_limits<int64_t>::min();
  }
  int64_t days;
  int64_t secs;
  FloorDivMod(local, 86400, &days, &secs);
  int64_t year;
  unsigned month;
  unsigned day;
  CivilFromDays(days, &year, &month, &day);
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day,
                                secs / 3600, secs / 60 % 60, secs % 60);
  if (t.nanos != 0) {
    std::string frac = fmt::format("{:09}", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  int off = t.utc_offset;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  fmt::format_to(std::back_inserter(out), " {}{:02}{:02}", sign, off / 3600, off / 60 % 60);
  return out;
}

}  // namespace

Instant Instant::FromUnix(int64_t s, int64_t ns) {
  int64_t carry;
  int64_t rest;
  FloorDivMod(ns, kNanosPerSecond, &carry, &rest);
  Instant t;
  if (__builtin_add_overflow(s, carry, &t.seconds)) {
    // Far beyond any real instant: pin to the end of the range rather than wrap around.
    bool up = carry > 0;
    t.seconds = up ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    t.nanos = up ? static_cast<int32_t>(kNanosPerSecond - 1) : 0;
    return t;
  }
  t.nanos = static_cast<int32_t>(rest);
  return t;
}

Instant Instant::Local() const {
  Instant t = *this;
  t.utc_offset = 0;
  time_t secs = static_cast<time_t>(seconds);
  struct tm tm;
  if (static_cast<int64_t>(secs) == seconds && localtime_r(&secs, &tm) != nullptr) {
    t.utc_offset = static_cast<int32_t>(tm.tm_gmtoff);
  }
  return t;
}

std::string Describe(const ColumnValue& v) {
  switch (v.kind()) {
    case ColumnValue::Kind::kNull:
      return "<nil>";
    case ColumnValue::Kind::kInt64:
      return base::V(v.int64());
    case ColumnValue::Kind::kDouble:
      return base::V(v.dbl());
    case ColumnValue::Kind::kBool:
      return base::V(v.boolean());
    case ColumnValue::Kind::kBytes: {
      std::string out = "[";
      for (unsigned char c : v.bytes()) {
        if (out.size() > 1) out += ' ';
        out += std::to_string(c);
      }
      return out + "]";
    }
    case ColumnValue::Kind::kText:
      return std::string(v.text());
    case ColumnValue::Kind::kTime:
      return DescribeTime(v.time());
  }
  return {};
}

}  // namespace dov
