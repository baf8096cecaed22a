/*
 * Tests the Timestamp and CompilerInfo conversions: which column kinds Scan takes and that a
 * refusal changes nothing, floor normalisation in Time and Value, the local zone of Time, the
 * exact JSON bytes, and merging on Scan.
 */
#include "lib/dov/common_types.h"

#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "lib/dov/init.h"

namespace dov {
namespace {

class CommonTypesTest : public ::testing::Test {
 protected:
  // Each test starts from a completed Init, which does its work only on the first call.
  void SetUp() override { ASSERT_TRUE(Init()); }
};

Timestamp TS(int64_t s, int64_t ns) {
  Timestamp t;
  t.Seconds = s;
  t.Nanos = ns;
  return t;
}

TEST_F(CommonTypesTest, TimestampScanTakesTimesOnly) {
  struct Case {
    Instant in;
    int64_t seconds;
    int64_t nanos;
  };
  for (const Case& c : {
           // 1969-12-31 23:59:59.5 UTC
           Case{Instant::FromUnix(-1, 500'000'000), -1, 500'000'000},
           Case{Instant::FromUnix(0, 0), 0, 0},
           // The zone a value is shown in does not matter.
           Case{Instant{1700000000, 7, 3600}, 1700000000, 7},
           // A hand-built value with nanoseconds out of range is carried into the seconds.
           Case{Instant{10, -1, 0}, 9, 999'999'999},
       }) {
    // Preset to 99 and 99 so that a field Scan failed to write would show.
    Timestamp t = TS(99, 99);
    ASSERT_TRUE(Scan(ColumnValue::Time(c.in), &t));
    EXPECT_EQ(t.Seconds, c.seconds);
    EXPECT_EQ(t.Nanos, c.nanos);
  }

  Timestamp t = TS(3, 4);
  auto st = Scan(ColumnValue::Text("2024-01-01"), &t);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("Timestamp"), std::string::npos);
  EXPECT_EQ(t.Seconds, 3);
  EXPECT_EQ(t.Nanos, 4);
  auto again = Scan(ColumnValue::Null(), &t);
  // Both refusals return the same static error object, so they compare equal whatever kind was
  // refused.
  EXPECT_EQ(again.error(), st.error());  // one fixed value
}

TEST_F(CommonTypesTest, TimeNormalisesNanos) {
  struct Case {
    int64_t s, ns;
    int64_t seconds;
    int32_t nanos;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (const Case& c : {
           // With floor division, 1.5e9 ns gives 1 s and 500,000,000 ns, and -1e9 ns gives exactly
           // -1 s with 0 ns left.
           Case{0, 1'500'000'000, 1, 500'000'000},
           Case{5, -1, 4, 999'999'999},
           Case{0, -1'000'000'000, -1, 0},
           Case{-1, 500'000'000, -1, 500'000'000},
           Case{10, 0, 10, 0},
           // No wrap-around at the ends of the range.
           Case{kMax, 2'000'000'000, kMax, 999'999'999},
           Case{kMin, -1, kMin, 0},
           Case{kMin, kMin, kMin, 0},
       }) {
    Instant t = Time(TS(c.s, c.ns));
    EXPECT_EQ(t.seconds, c.seconds) << c.s << " " << c.ns;
    EXPECT_EQ(t.nanos, c.nanos) << c.s << " " << c.ns;
    // Value must hold the very instant that Time gives, offset included.
    ColumnValue v = Value(TS(c.s, c.ns));
    ASSERT_EQ(v.kind(), ColumnValue::Kind::kTime);
    EXPECT_EQ(v.time(), t);
  }
}

TEST_F(CommonTypesTest, TimeIsShownInTheLocalZone) {
  setenv("TZ", "Etc/GMT-3", 1);  // three hours east of UTC
  tzset();
  Instant t = Time(TS(0, 0));
  EXPECT_EQ(t.utc_offset, 3 * 3600);
  EXPECT_EQ(Describe(ColumnValue::Time(t)), "1970-01-01 03:00:00 +0300");
  Timestamp back;
  ASSERT_TRUE(Scan(ColumnValue::Time(t), &back));
  // Scanning back ignores the +0300 offset and returns second 0.
  EXPECT_EQ(back.Seconds, 0);
}

Box<CompilerInfo> Facts(CompilerInfo m) { return Box<CompilerInfo>(std::move(m)); }

TEST_F(CommonTypesTest, CompilerInfoValue) {
  struct Case {
    Box<CompilerInfo> in;
    std::string json;
  };
  for (const Case& c : {
           // Keys come out in ascending byte order: cmd precedes version, uppercase B precedes a,
           // and a key starting with a byte above 0x7f comes last. nullptr gives null and an empty
           // map gives {}.
           Case{Facts({{"version", "go1.19"}, {"cmd", "go build"}}), R"({"cmd":"go build","version":"go1.19"})"},
           Case{nullptr, "null"},
           Case{Facts({}), "{}"},
           Case{Facts({{"B", "1"}, {"a", "2"}, {"\xc3\xa9", "3"}}), "{\"B\":\"1\",\"a\":\"2\",\"\xc3\xa9\":\"3\"}"},
           Case{Facts({{"q", "say \"hi\"\n"}}), R"({"q":"say \"hi\"\n"})"},
       }) {
    auto v = Value(c.in);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, ColumnValue::Bytes(c.json));
    EXPECT_EQ(RawMessage(c.in), c.json);
  }
}

TEST_F(CommonTypesTest, CompilerInfoThatIsNotUTF8) {
  Box<CompilerInfo> bad = Facts({{"k", "\xff"}});
  // Value refuses the invalid byte, while RawMessage swaps it for the three bytes of U+FFFD.
  EXPECT_FALSE(Value(bad));
  EXPECT_EQ(RawMessage(bad), "{\"k\":\"\xef\xbf\xbd\"}");
}

TEST_F(CommonTypesTest, CompilerInfoScan) {
  Box<CompilerInfo> m = Facts({{"keep", "1"}, {"cmd", "old"}});
  ASSERT_TRUE(Scan(ColumnValue::Bytes(R"({"cmd":"go build","version":"go1.19"})"), &m));
  // Scan merges: keep survives, cmd is overwritten and version is added.
  EXPECT_EQ(*m, (CompilerInfo{{"keep", "1"}, {"cmd", "go build"}, {"version", "go1.19"}}));

  Box<CompilerInfo> absent;
  ASSERT_TRUE(Scan(ColumnValue::Bytes("{}"), &absent));
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->empty());

  // JSON null clears the box even though the map had entries.
  ASSERT_TRUE(Scan(ColumnValue::Bytes("null"), &m));
  EXPECT_FALSE(m);

  // Round trip through the column form.
  Box<CompilerInfo> orig = Facts({{"a", "x"}, {"", ""}});
  Box<CompilerInfo> back;
  ASSERT_TRUE(Scan(*Value(orig), &back));
  EXPECT_EQ(back, orig);
}

TEST_F(CommonTypesTest, CompilerInfoScanRefusesAndKeeps) {
  // Empty input, non-objects, non-string members, truncated JSON, trailing text and nested objects
  // are each refused.
  for (const char* json : {"", "[1]", "\"text\"", "{\"a\":1}", "{\"a\":\"x\",\"b\":null}", "{\"a\":\"x\"",
                           "{\"a\":\"x\"} junk", "{\"a\":{\"b\":\"c\"}}"}) {
    Box<CompilerInfo> m = Facts({{"keep", "1"}});
    EXPECT_FALSE(Scan(ColumnValue::Bytes(json), &m)) << json;
    // A refusal leaves the earlier map untouched, even when the members before the bad one were
    // valid strings.
    EXPECT_EQ(*m, (CompilerInfo{{"keep", "1"}})) << json;
  }
  Box<CompilerInfo> m = Facts({{"keep", "1"}});
  auto st = Scan(ColumnValue::Text("{}"), &m);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Expected []byte from database for CompilerInfo");
  EXPECT_EQ(*m, (CompilerInfo{{"keep", "1"}}));
  // A null column is not a byte string, so it is refused rather than treated as JSON null.
  EXPECT_FALSE(Scan(ColumnValue::Null(), &m));
}

}  // namespace
}  // namespace dov
