// Points in time and the calendar, written once for every module: the instant type (seconds and
// nanoseconds since 1970-01-01 00:00:00 UTC, with the zone offset it is shown in), civil dates and
// times to and from seconds (proleptic Gregorian, any 64-bit second), the local zone's reading of
// the clock, and the text pieces of the date-time forms.
// Pure functions, any thread; LocalClock reads the C library's zone (localtime_r), which a caller
// that changes TZ must reload with tzset first.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A date and a time of day as a calendar and a clock show them.
struct CivilTime {
  int64_t year = 1970;  // proleptic Gregorian; 0 is the year before 1
  int month = 1;        // 1 to 12
  int day = 1;          // 1 to the length of the month
  int hour = 0;         // 0 to 23
  int minute = 0;
  int second = 0;
  bool operator==(const CivilTime&) const = default;
};

bool IsLeapYear(int64_t year);
// 28 to 31; month from 1 to 12.
int DaysInMonth(int64_t year, int month);

// The civil time `seconds` after 1970-01-01 00:00:00, for every 64-bit count.
CivilTime CivilFromSeconds(int64_t seconds);
// The inverse, for fields in their ranges: exact for every civil time that a 64-bit count reaches.
int64_t SecondsFromCivil(const CivilTime& c);

// The first field of `c` outside its range, month first and second last (a day is checked against
// its month and year); kNone when all fit.
enum class CivilField { kNone, kMonth, kDay, kHour, kMinute, kSecond };
CivilField FirstOutOfRange(const CivilTime& c);

// A point in time with nanosecond resolution. utc_offset (seconds east of UTC) is the zone the
// instant is shown in; it does not take part in comparisons.
struct Instant {
  int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC, rounded down
  int32_t nanos = 0;    // after `seconds`, 0 to 999,999,999
  int32_t utc_offset = 0;

  // The instant s seconds and ns nanoseconds after the epoch, normalised so that nanos is in
  // range (whole seconds of ns carried by floor division); saturates at the ends of the 64-bit
  // second range instead of overflowing.
  static Instant FromUnix(int64_t s, int64_t ns);

  // The same instant, shown in the process's local time zone (UTC when the zone has no reading
  // for it).
  Instant Local() const;
  // The clock reading in its own zone; saturates at the ends of the range.
  CivilTime Civil() const;

  // The default value: the epoch shown in UTC.
  bool IsZero() const { return seconds == 0 && nanos == 0 && utc_offset == 0; }

  friend bool operator==(const Instant& a, const Instant& b) { return a.seconds == b.seconds && a.nanos == b.nanos; }
};

// The local zone's reading of the clock at `seconds`, as the C library gives it: the civil time
// and the zone's offset east of UTC. Nothing when it has none (a year beyond its range).
struct LocalReading {
  CivilTime civil;
  int32_t utc_offset = 0;
};
std::optional<LocalReading> LocalClock(int64_t seconds);

// ---- text forms

// "2006-01-02T15:04:05" with `sep` in place of the T. The year takes at least four characters,
// its sign included ("0999", "-001", "12345").
void AppendDateTime(std::string& out, const CivilTime& c, char sep = 'T');
// ".5", ".123456789": a point and the nanoseconds with trailing zeros dropped; nothing for 0.
void AppendFraction(std::string& out, int32_t nanos);
// The zone offset in hours and minutes: "+0530" (kDigits), or "+05:30" with "Z" for UTC
// (kRFC3339). Seconds of the offset are not shown.
enum class OffsetForm { kDigits, kRFC3339 };
void AppendUTCOffset(std::string& out, int32_t utc_offset, OffsetForm form);

// The leading "2006-01-02T15:04:05" of a text with an optional fraction ("." and one or more
// digits; digits past the ninth add nothing). The fields are not range-checked.
struct DateTimeText {
  CivilTime civil;
  int32_t nanos = 0;
  size_t end = 0;  // the offset after the seconds or the fraction
};
enum class DateTimeFault {
  kForm,      // the text does not start with that form
  kFraction,  // a point without digits after it
};
std::expected<DateTimeText, DateTimeFault> ScanDateTime(std::string_view text);

}  // namespace base
