/*
 * Calendar and clock helpers on whole 64-bit second counts. Floor division splits seconds into
 * days and time of day, and days map to and from dates through 400-year eras. Instant normalises
 * its nanoseconds and saturates instead of overflowing, LocalClock defers to localtime_r, and the
 * Append and Scan functions write and read the fixed-width date-time text.
 */
#include "base/instant.h"

#include <charconv>
#include <ctime>
#include <limits>

namespace base {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86400;

// Floor division and its remainder (0 <= r < d) for a positive divisor.
void FloorDivMod(int64_t n, int64_t d, int64_t* q, int64_t* r) {
  *q = n / d;
  *r = n % d;
  // C++ division truncates toward zero, so a negative remainder is raised by one divisor: n = -1
  // and d = 86400 give q = -1 and r = 86399.
  if (*r < 0) {
    *q -= 1;
    *r += d;
  }
}

// The civil date of a day count since 1970-01-01, for any 64-bit count. Days are counted in eras
// of 400 years (146097 days), each year starting on 1 March so that the leap day comes last.
void CivilFromDays(int64_t z, CivilTime* c) {
  z += 719468;  // days from 0000-03-01 to 1970-01-01
  int64_t era;
  int64_t doe;
  // Floor division keeps doe in 0..146096 for dates before year 0 as well, so the formulas below
  // need no sign cases.
  FloorDivMod(z, 146097, &era, &doe);
  // Year of the era, 0..399: the subtracted terms remove the leap days so that one division by 365
  // lands on the right year; doe 146096, the final leap day, gives (146096 - 100 + 4 - 1) / 365 =
  // 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index counted from March = 0, with 153 days in each five months: doy 0 gives mp 0, and
  // doy 306 gives 1532 / 153 = 10, which the next lines turn into January.
  int64_t mp = (5 * doy + 2) / 153;
  c->day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c->month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c->year = yoe + era * 400 + (c->month <= 2 ? 1 : 0);
}

// The inverse: days since 1970-01-01 of a date with its fields in range.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  int64_t era;
  int64_t yoe;
  FloorDivMod(y, 400, &era, &yoe);
  int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// At least `width` decimal digits of a non-negative number.
void AppendPadded(std::string& out, int64_t v, int width) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  // Zeros go before the digits; a number longer than width is not cut, so year 12345 stays whole.
  for (auto n = end - buf; n < width; ++n) out.push_back('0');
  out.append(buf, end);
}

bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes with month - 1, so month must already be in 1..12, as FirstOutOfRange checks before it
  // looks at the day.
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

CivilTime CivilFromSeconds(int64_t seconds) {
  int64_t days;
  int64_t secs;
  FloorDivMod(seconds, kSecondsPerDay, &days, &secs);
  CivilTime c;
  CivilFromDays(days, &c);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

int64_t SecondsFromCivil(const CivilTime& c) {
  int64_t days = DaysFromCivil(c.year, c.month, c.day);
  int64_t secs = c.hour * 3600 + c.minute * 60 + c.second;
  // The first second of the earliest day lies before the range: count from the next midnight.
  if (days < 0) return (days + 1) * kSecondsPerDay + (secs - kSecondsPerDay);
  return days * kSecondsPerDay + secs;
}

CivilField FirstOutOfRange(const CivilTime& c) {
  if (c.month < 1 || c.month > 12) return CivilField::kMonth;
  if (c.day < 1 || c.day > DaysInMonth(c.year, c.month)) return CivilField::kDay;
  if (c.hour < 0 || c.hour > 23) return CivilField::kHour;
  if (c.minute < 0 || c.minute > 59) return CivilField::kMinute;
  if (c.second < 0 || c.second > 59) return CivilField::kSecond;
  return CivilField::kNone;
}

Instant Instant::FromUnix(int64_t s, int64_t ns) {
  int64_t carry;
  int64_t rest;
  // ns = -1 becomes carry -1 and rest 999999999, so (5, -1) is 4 s and 999999999 ns.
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
  std::optional<LocalReading> local = LocalClock(seconds);
  t.utc_offset = local ? local->utc_offset : 0;
  return t;
}

CivilTime Instant::Civil() const {
  int64_t local;
  if (__builtin_add_overflow(seconds, static_cast<int64_t>(utc_offset), &local)) {
    local = utc_offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return CivilFromSeconds(local);
}

std::optional<LocalReading> LocalClock(int64_t seconds) {
  auto t = static_cast<time_t>(seconds);
  struct tm tm;
  // A count that does not survive the cast to time_t, or a year localtime_r cannot hold, gives no
  // reading.
  if (static_cast<int64_t>(t) != seconds || localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return LocalReading{
      .civil = {tm.tm_year + int64_t{1900}, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
      .utc_offset = static_cast<int32_t>(tm.tm_gmtoff),
  };
}

void AppendDateTime(std::string& out, const CivilTime& c, char sep) {
  if (c.year < 0) {
    out.push_back('-');
    AppendPadded(out, -c.year, 3);
  } else {
    AppendPadded(out, c.year, 4);
  }
  out.push_back('-');
  AppendPadded(out, c.month, 2);
  out.push_back('-');
  AppendPadded(out, c.day, 2);
  out.push_back(sep);
  AppendPadded(out, c.hour, 2);
  out.push_back(':');
  AppendPadded(out, c.minute, 2);
  out.push_back(':');
  AppendPadded(out, c.second, 2);
}

void AppendFraction(std::string& out, int32_t nanos) {
  if (nanos == 0) return;
  char frac[10];
  frac[0] = '.';
  for (int i = 9; i >= 1; --i) {
    frac[i] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  size_t n = 10;
  while (frac[n - 1] == '0') --n;
  out.append(frac, n);
}

void AppendUTCOffset(std::string& out, int32_t utc_offset, OffsetForm form) {
  if (form == OffsetForm::kRFC3339 && utc_offset == 0) {
    out.push_back('Z');
    return;
  }
  // Widened before negation so that the int32 minimum does not overflow; hours are not capped, so
  // that offset prints as -596523:14.
  int64_t a = utc_offset < 0 ? -int64_t{utc_offset} : utc_offset;
  out.push_back(utc_offset < 0 ? '-' : '+');
  AppendPadded(out, a / 3600, 2);
  if (form == OffsetForm::kRFC3339) out.push_back(':');
  AppendPadded(out, a / 60 % 60, 2);
}

std::expected<DateTimeText, DateTimeFault> ScanDateTime(std::string_view s) {
  DateTimeText t;
  CivilTime& c = t.civil;
  int year;
  auto sep = [&](size_t at, char want) { return at < s.size() && s[at] == want; };
  // Every position is fixed: four year digits at 0, separators at 4, 7, 10, 13 and 16, and the
  // seconds ending at 19.
  if (!(Digits(s, 0, 4, &year) && sep(4, '-') && Digits(s, 5, 2, &c.month) && sep(7, '-') && Digits(s, 8, 2, &c.day) &&
        sep(10, 'T') && Digits(s, 11, 2, &c.hour) && sep(13, ':') && Digits(s, 14, 2, &c.minute) && sep(16, ':') &&
        Digits(s, 17, 2, &c.second))) {
    return std::unexpected(DateTimeFault::kForm);
  }
  c.year = year;
  size_t at = 19;
  if (sep(at, '.')) {
    size_t start = ++at;
    // The first fraction digit counts 100000000 ns; after nine digits scale reaches 0, so later
    // digits add nothing but are still consumed.
    int32_t scale = 100000000;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
      t.nanos += (s[at] - '0') * scale;  // digits past the ninth add nothing
      scale /= 10;
    }
    if (at == start) return std::unexpected(DateTimeFault::kFraction);
  }
  t.end = at;
  return t;
}

}  // namespace base
