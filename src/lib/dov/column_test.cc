/*
 * Tests that the kinds of ColumnValue stay distinct, that equality of times ignores the zone
 * offset, and the text Describe gives for each kind.
 */
#include "lib/dov/column.h"

#include <limits>

#include <gtest/gtest.h>

namespace dov {
namespace {

TEST(ColumnTest, KindsStayApart) {
  // Same payload but a different variant index, so defaulted equality tells bytes from text.
  EXPECT_NE(ColumnValue::Bytes("x"), ColumnValue::Text("x"));
  EXPECT_EQ(ColumnValue::Bytes("x").kind(), ColumnValue::Kind::kBytes);
  EXPECT_EQ(ColumnValue::Text("x").kind(), ColumnValue::Kind::kText);
  EXPECT_TRUE(ColumnValue().is_null());
  EXPECT_EQ(ColumnValue::Text("x").text(), "x");
  EXPECT_EQ(ColumnValue::Bytes("x").bytes(), "x");
  // The zone an instant is shown in is not part of it.
  EXPECT_EQ(ColumnValue::Time(Instant{5, 1, 0}), ColumnValue::Time(Instant{5, 1, 7200}));
  // Nanoseconds do count in equality, unlike the offset.
  EXPECT_NE(ColumnValue::Time(Instant{5, 1, 0}), ColumnValue::Time(Instant{5, 2, 0}));
}

TEST(ColumnTest, Describe) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    ColumnValue v;
    const char* text;
  };
  for (const Case& c : {
           // A time is written as its wall clock plus offset: 951782400 is 2000-02-29 00:00 UTC,
           // and an offset of -5:30 gives 18:30 the day before. Trailing zeros of the fraction are
           // dropped, and a zero fraction is left out.
           Case{ColumnValue::Null(), "<nil>"},
           Case{ColumnValue::Int64(-12), "-12"},
           Case{ColumnValue::Double(1.5), "1.5"},
           Case{ColumnValue::Bool(false), "false"},
           Case{ColumnValue::Bytes("hi"), "[104 105]"},
           Case{ColumnValue::Bytes(""), "[]"},
           Case{ColumnValue::Text("published"), "published"},
           Case{ColumnValue::Time(Instant::FromUnix(-1, 500'000'000)), "1969-12-31 23:59:59.5 +0000"},
           Case{ColumnValue::Time(Instant{951782400, 123000000, -(5 * 3600 + 30 * 60)}),
                "2000-02-28 18:30:00.123 -0530"},
           Case{ColumnValue::Time(Instant{kMax, 0, 0}), "292277026596-12-04 15:30:07 +0000"},
       }) {
    EXPECT_EQ(Describe(c.v), c.text);
  }
}

}  // namespace
}  // namespace dov
