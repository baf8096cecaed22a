/*
 * Checks the calendar functions against the C library's gmtime_r and timegm on a seeded corpus,
 * then at the very ends of the 64-bit second range. Also tests the range checks, Instant
 * normalisation and zones, the TZ-driven local reading and the text pieces.
 */
#include "base/instant.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <random>
#include <vector>

namespace base {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// tm counts years from 1900 and months from 0; this turns them into CivilTime's fields.
CivilTime FromTm(const struct tm& tm) {
  return {tm.tm_year + int64_t{1900}, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Seconds whose civil time the C library can hold (its year is an int): the ordinary range, the
// far past and future, and the days around the end of February of leap and common years,
// century years among them.
std::vector<int64_t> Corpus() {
  std::mt19937_64 rng(20261216);
  // Fixed cases around the epoch and its day boundaries, plus a few larger counts, run before the
  // random ones.
  std::vector<int64_t> out = {0,      -1,        1,          86399,        86400,        -86400,
                              -86401, 951782400, 4107542400, -62135596800, -62167219200, -62167219201};
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int i = 0; i < 20000; ++i) out.push_back(uniform(-4'000'000'000, 8'000'000'000));
  // Counts up to about 6.7e16 seconds, roughly two billion years on either side, which keeps years
  // inside the C library's int.
  for (int i = 0; i < 20000; ++i) out.push_back(uniform(-67'000'000'000'000'000, 67'000'000'000'000'000));
  for (int i = 0; i < 20000; ++i) {
    // Every fourth year is a multiple of 100, so century years, leap or not, are well covered.
    int64_t year = i % 4 == 0 ? uniform(-4000, 4000) * 100 : uniform(-2'000'000, 2'000'000);
    struct tm tm {};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = 1;
    tm.tm_mday = 28 + static_cast<int>(uniform(0, 2));  // 28th, 29th or 1 March
    tm.tm_hour = static_cast<int>(uniform(0, 23));
    tm.tm_min = static_cast<int>(uniform(0, 59));
    tm.tm_sec = static_cast<int>(uniform(0, 59));
    out.push_back(timegm(&tm));
  }
  return out;
}

TEST(Civil, AgreesWithTheCLibrary) {
  for (int64_t s : Corpus()) {
    auto t = static_cast<time_t>(s);
    struct tm tm;
    ASSERT_NE(gmtime_r(&t, &tm), nullptr) << s;
    CivilTime want = FromTm(tm);
    CivilTime got = CivilFromSeconds(s);
    ASSERT_EQ(got, want) << s;
    ASSERT_EQ(FirstOutOfRange(got), CivilField::kNone) << s;
    // Round trip both ways: back to the C library's count and back to the original seconds.
    ASSERT_EQ(SecondsFromCivil(got), static_cast<int64_t>(timegm(&tm))) << s;
    ASSERT_EQ(SecondsFromCivil(got), s);
  }
}

TEST(Civil, CoversTheWholeRange) {
  // The extremes and a day inside each end, where days * 86400 alone would leave the range at the
  // minimum.
  for (int64_t s : {kMin, kMin + 1, kMin + 86400, kMax - 86400, kMax - 1, kMax}) {
    CivilTime c = CivilFromSeconds(s);
    EXPECT_EQ(FirstOutOfRange(c), CivilField::kNone) << s;
    EXPECT_EQ(SecondsFromCivil(c), s) << s;
  }
  EXPECT_EQ(CivilFromSeconds(kMax), (CivilTime{292277026596, 12, 4, 15, 30, 7}));
  EXPECT_EQ(CivilFromSeconds(kMin), (CivilTime{-292277022657, 1, 27, 8, 29, 52}));
}

TEST(Civil, FirstOutOfRange) {
  struct Case {
    CivilTime c;
    CivilField want;
  } cases[] = {
      {{2024, 2, 29, 23, 59, 59}, CivilField::kNone}, {{2000, 2, 29, 0, 0, 0}, CivilField::kNone},
      {{1900, 2, 29, 0, 0, 0}, CivilField::kDay},     {{2023, 2, 29, 0, 0, 0}, CivilField::kDay},
      {{2023, 4, 31, 0, 0, 0}, CivilField::kDay},     {{2023, 1, 0, 0, 0, 0}, CivilField::kDay},
      {{2023, 13, 40, 24, 0, 0}, CivilField::kMonth}, {{2023, 0, 1, 0, 0, 0}, CivilField::kMonth},
      {{2023, 1, 1, 24, 60, 0}, CivilField::kHour},   {{2023, 1, 1, 0, 60, 60}, CivilField::kMinute},
      {{2023, 1, 1, 0, 0, 60}, CivilField::kSecond},
  };
  // The first failing field wins: 2023-13-40 with hour 24 reports the month.
  for (const auto& c : cases) EXPECT_EQ(FirstOutOfRange(c.c), c.want) << c.c.year << "-" << c.c.month << "-" << c.c.day;
}

TEST(Instant, FromUnixNormalisesAndSaturates) {
  struct Case {
    int64_t s, ns, seconds;
    int32_t nanos;
  } cases[] = {
      {5, -1, 4, 999'999'999},
      {0, 1'500'000'000, 1, 500'000'000},
      {-1, 500'000'000, -1, 500'000'000},
      {0, kMin, -9'223'372'037, 145'224'192},
      {kMax, 1'000'000'000, kMax, 999'999'999},
      {kMin, -1, kMin, 0},
  };
  // The last two cases saturate: kMax plus a carry of one second pins to the final nanosecond, and
  // kMin minus one nanosecond pins to kMin with nanos 0.
  for (const auto& c : cases) {
    Instant t = Instant::FromUnix(c.s, c.ns);
    EXPECT_EQ(t.seconds, c.seconds) << c.s << " " << c.ns;
    EXPECT_EQ(t.nanos, c.nanos) << c.s << " " << c.ns;
  }
}

TEST(Instant, CivilIsInItsOwnZone) {
  EXPECT_EQ((Instant{0, 0, 3 * 3600}).Civil(), (CivilTime{1970, 1, 1, 3, 0, 0}));
  EXPECT_EQ((Instant{0, 0, -1800}).Civil(), (CivilTime{1969, 12, 31, 23, 30, 0}));
  // An offset that would pass the range clamps, so the civil time equals that of the end itself.
  EXPECT_EQ((Instant{kMax, 0, 3600}).Civil(), CivilFromSeconds(kMax));
  EXPECT_EQ((Instant{kMin, 0, -3600}).Civil(), CivilFromSeconds(kMin));
  // The zone does not take part in comparisons.
  EXPECT_EQ((Instant{7, 1, 3600}), (Instant{7, 1, 0}));
  EXPECT_FALSE((Instant{0, 0, 3600}).IsZero());
}

TEST(Instant, LocalFollowsTheZone) {
  // TZ is saved and restored so the zone change does not leak into other tests.
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Etc/GMT+5", 1);  // five hours west of UTC
  tzset();
  Instant t = Instant::FromUnix(86400, 7).Local();
  EXPECT_EQ(t.utc_offset, -5 * 3600);
  // 86400 s is 2 January 00:00 UTC, and five hours west of it is 1 January 19:00.
  EXPECT_EQ(t.Civil(), (CivilTime{1970, 1, 1, 19, 0, 0}));
  auto reading = LocalClock(86400);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->civil, t.Civil());
  // Beyond the C library's years there is no reading: the instant is shown in UTC.
  EXPECT_FALSE(LocalClock(kMax));
  EXPECT_EQ((Instant{kMax, 0, 0}).Local().utc_offset, 0);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(TimeText, Pieces) {
  auto date = [](CivilTime c, char sep) {
    std::string out;
    AppendDateTime(out, c, sep);
    return out;
  };
  EXPECT_EQ(date({2006, 1, 2, 15, 4, 5}, 'T'), "2006-01-02T15:04:05");
  EXPECT_EQ(date({999, 12, 31, 0, 0, 0}, ' '), "0999-12-31 00:00:00");
  // Year -1 is written with its sign in four characters, and five-digit years are not cut.
  EXPECT_EQ(date({-1, 1, 1, 0, 0, 0}, 'T'), "-001-01-01T00:00:00");
  EXPECT_EQ(date({12345, 1, 1, 0, 0, 0}, 'T'), "12345-01-01T00:00:00");
  EXPECT_EQ(date({-12345, 1, 1, 0, 0, 0}, 'T'), "-12345-01-01T00:00:00");

  struct Frac {
    int32_t nanos;
    const char* want;
  } fracs[] = {{0, ""}, {500'000'000, ".5"}, {123'456'789, ".123456789"}, {1, ".000000001"}, {10, ".00000001"}};
  for (const auto& f : fracs) {
    std::string out;
    AppendFraction(out, f.nanos);
    EXPECT_EQ(out, f.want) << f.nanos;
  }

  struct Offset {
    int32_t off;
    const char* digits;
    const char* rfc;
  } offsets[] = {{0, "+0000", "Z"},           {19800, "+0530", "+05:30"},
                 {-25200, "-0700", "-07:00"}, {3599, "+0059", "+00:59"},
                 {-1, "-0000", "-00:00"},     {std::numeric_limits<int32_t>::min(), "-59652314", "-596523:14"}};
  // The last offset shows hours are not limited to two digits: the int32 minimum of seconds is
  // 596523 hours and 14 minutes west.
  for (const auto& o : offsets) {
    std::string digits, rfc;
    AppendUTCOffset(digits, o.off, OffsetForm::kDigits);
    AppendUTCOffset(rfc, o.off, OffsetForm::kRFC3339);
    EXPECT_EQ(digits, o.digits) << o.off;
    EXPECT_EQ(rfc, o.rfc) << o.off;
  }
}

TEST(TimeText, ScanDateTime) {
  auto t = ScanDateTime("2024-02-29T10:20:30.1234567891Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->civil, (CivilTime{2024, 2, 29, 10, 20, 30}));
  EXPECT_EQ(t->nanos, 123456789);
  // All ten fraction digits are consumed, so end is 30 even though the tenth digit is dropped.
  EXPECT_EQ(t->end, 30u);
  // The fields are read, not checked.
  t = ScanDateTime("2023-19-39T99:99:99");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->civil, (CivilTime{2023, 19, 39, 99, 99, 99}));
  EXPECT_EQ(t->end, 19u);
  // Each breaks the fixed layout: empty, date only, a space in place of T, a sign in the year, a
  // one-digit month.
  for (const char* bad : {"", "2024-02-29", "2024-02-29 10:20:30", "+024-02-29T10:20:30", "2024-2-29T10:20:30"}) {
    EXPECT_EQ(ScanDateTime(bad).error(), DateTimeFault::kForm) << bad;
  }
  // A point followed by a non-digit is the fraction fault, not the form fault.
  EXPECT_EQ(ScanDateTime("2024-02-29T10:20:30.Z").error(), DateTimeFault::kFraction);
}

}  // namespace
}  // namespace base
