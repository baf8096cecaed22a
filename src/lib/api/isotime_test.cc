/*
 * Checks ISOTime's parser against its one accepted form and a list of near misses, its
 * seconds-only writer, and that Now reads a plausible clock.
 */
#include "lib/api/isotime.h"

#include <gtest/gtest.h>

namespace api {
namespace {

TEST(ISOTime, ParsesTheOneForm) {
  struct Case {
    const char* in;
    int64_t unix;
    int32_t nanos;
  } cases[] = {
      {"2020-05-01T10:20:30", 1588328430, 0},
      {"2020-05-01T10:20:30.5", 1588328430, 500000000},
      {"2020-05-01T10:20:30.123456789999", 1588328430, 123456789},
      {"1970-01-01T00:00:00", 0, 0},
      {"1969-12-31T23:59:59", -1, 0},
      {"2024-02-29T00:00:00", 1709164800, 0},
      {"0001-01-01T00:00:00", -62135596800, 0},
  };
  for (const auto& c : cases) {
    auto t = ISOTime::Parse(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().message();
    EXPECT_EQ(t->Unix(), c.unix) << c.in;
    EXPECT_EQ(t->Nanos(), c.nanos) << c.in;
    // String never writes the fraction, so the expected text is the input's first 19 characters.
    EXPECT_EQ(t->String(), std::string(c.in).substr(0, 19)) << c.in;
  }
  EXPECT_TRUE(ISOTime::Parse("0001-01-01T00:00:00")->IsZero());
}

TEST(ISOTime, RefusesEverythingElse) {
  for (const char* in :
       {"2020-05-01T10:20:30Z", "2020-05-01T10:20:30+02:00", "2020-05-01", "2020-05-01 10:20:30", "2020-05-01T10:20",
        "2020-05-01T10:20:30.", "2020-05-01T10:20:30.5Z", "20-05-01T10:20:30", "2020-13-01T10:20:30",
        "2020-02-30T10:20:30", "2023-02-29T00:00:00", "2020-05-01T24:00:00", "2020-05-01T10:60:00",
        "2020-05-01T10:20:60", "\"2020-05-01T10:20:30\"", "", "2020-05-01t10:20:30", "+020-05-01T10:20:30"}) {
    EXPECT_FALSE(ISOTime::Parse(in)) << in;
  }
}

TEST(ISOTime, WritesItsClockReading) {
  EXPECT_EQ(ISOTime().String(), "0001-01-01T00:00:00");
  EXPECT_EQ(ISOTime::FromUnix(1588328430, 999999999).String(), "2020-05-01T10:20:30");
  EXPECT_EQ(ISOTime::FromUnix(-1).String(), "1969-12-31T23:59:59");
  // A nanosecond before the epoch borrows a whole second.
  EXPECT_EQ(ISOTime::FromUnix(0, -1).String(), "1969-12-31T23:59:59");
}

TEST(ISOTime, NowIsAfterTheTimeOfWriting) {
  ISOTime now = ISOTime::Now();
  EXPECT_GT(now.Unix(), 1765843200);  // 2025-12-16
  EXPECT_GE(now.Nanos(), 0);
  EXPECT_LT(now.Nanos(), 1000000000);
}

}  // namespace
}  // namespace api
