/*
 * Pins down the exact text of each loglane format: string escaping, logfmt values, whole logfmt,
 * terminal and JSON lines, value kinds inferred from call arguments, and JSON time stamps. Each
 * test fixes the time zone first, so records built by MakeRecord carry one known time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "loglane/log.h"
#include "loglane/text.h"
#include "testsupport/log.h"

namespace loglane {
namespace {

using testsupport::FixedTime;
using testsupport::MakeRecord;

// Every test starts in the same fixed time zone; JsonTimeInUtcEndsInZ then switches to UTC.
class Formats : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::FixZone(); }
};

// A type with a String method. LogfmtValues shows its text quoted because it holds a blank.
struct Named {
  std::string String() const { return "named thing"; }
};

// Characters such as '=', blank, quote and control bytes force quoting, while a backslash alone is
// only doubled. Invalid bytes are rewritten only when some other character forced an escape. A
// 0x7f byte neither quotes nor escapes.
TEST_F(Formats, EscapeString) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a=b", "\"a=b\""},
      {"a\\b", "a\\\\b"},  // only a backslash: doubled, no quotes
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there\r", "\"tab\\there\\r\""},
      {"ctl\x01", "\"ctl\x01\""},              // other controls: quoted, written as they are
      {"bad\xff", "bad\xff"},                  // nothing to quote: bytes left alone
      {"bad\xff x", "\"bad\xEF\xBF\xBD x\""},  // rewritten: invalid UTF-8 becomes U+FFFD
      {"b\\\xff", "b\\\\\xEF\xBF\xBD"},
      {"h\xC3\xA9llo w\xC3\xB6rld", "\"h\xC3\xA9llo w\xC3\xB6rld\""},
      // Longer texts, with the special character early, late and at a word boundary.
      {"C:\\Users\\build\\go\\bin", "C:\\\\Users\\\\build\\\\go\\\\bin"},
      {"abcdefghijklmnop=", "\"abcdefghijklmnop=\""},
      {"abcdefgh\tijklmnopqrstuvwx\\yz", "\"abcdefgh\\tijklmnopqrstuvwx\\\\yz\""},
      {"abcdefghijklmnopqrstuvw\x7f", "abcdefghijklmnopqrstuvw\x7f"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::EscapeString(c.in), c.want) << c.in;
}

// Floats get three decimals even when that rounds to zero, and keep the sign. Integers print in
// full at both extremes. Lists and maps use bracketed text with map keys sorted, and they are
// quoted because of their blanks.
TEST_F(Formats, LogfmtValues) {
  const Named named;
  const Named* null_named = nullptr;
  std::optional<base::Error> none;
  struct Case {
    Value in;
    std::string want;
  } cases[] = {
      {nullptr, "nil"},
      {none, "nil"},
      {true, "true"},
      {1.5, "1.500"},
      {-0.0004, "-0.000"},
      {0.1f, "0.100"},
      {std::nan(""), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {-3, "-3"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {"", ""},
      {base::Error("open x: no such file"), "\"open x: no such file\""},
      {FixedTime(), "2026-12-15T18:55:08+0530"},
      {std::vector<std::string>{"a", "b"}, "\"[a b]\""},
      {std::map<std::string, int>{{"k", 1}, {"j", 2}}, "\"map[j:2 k:1]\""},
      {named, "\"named thing\""},
      {null_named, "nil"},  // a null reference has no text of its own
      {std::chrono::milliseconds(1500), "1.5s"},
      {std::chrono::nanoseconds(1500), "1.5\xC2\xB5s"},
      {std::chrono::minutes(61) + std::chrono::milliseconds(10), "1h1m0.01s"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::FormatLogfmtValue(c.in), c.want) << c.want;
}

// Keys come first as t, lvl, msg, and the level prints in lower case. An empty value leaves
// nothing after '='. A key that is not text is printed as the LOGLANE_ERROR value and its own
// value is skipped, so k=nil still follows.
TEST_F(Formats, LogfmtLines) {
  struct Case {
    Record r;
    std::string want;
  } cases[] = {
      {MakeRecord(LvlInfo, "hello world", {"k", 1.5}),
       "t=2026-12-15T18:55:08+0530 lvl=info msg=\"hello world\" k=1.500\n"},
      {MakeRecord(LvlDebug, "m", {}), "t=2026-12-15T18:55:08+0530 lvl=dbug msg=m\n"},
      {MakeRecord(LvlCrit, "two\nlines", {"e", ""}), "t=2026-12-15T18:55:08+0530 lvl=crit msg=\"two\\nlines\" e=\n"},
      // A key that is not a text reports itself and drops its value.
      {MakeRecord(LvlWarn, "m", {5, "v", "k", nullptr}),
       "t=2026-12-15T18:55:08+0530 lvl=warn msg=m LOGLANE_ERROR=5 k=nil\n"},
  };
  Format f = LogfmtFormat();
  for (const Case& c : cases) EXPECT_EQ(f(c.r), c.want);
}

// The 39-character message ends in two blanks, the separator plus one of padding, and the
// 40-character one gets only the separator. Without context there is no padding but the separator
// remains, and the message is written raw, newline included.
TEST_F(Formats, TerminalLines) {
  const std::string msg39(39, 'm');
  const std::string msg40(40, 'm');
  struct Case {
    Record r;
    std::string want;
  } cases[] = {
      {MakeRecord(LvlInfo, msg39, {"k", "v"}),
       "\x1b[32mINFO\x1b[0m[12-15|18:55:08] " + msg39 + "  \x1b[32mk\x1b[0m=v\n"},
      {MakeRecord(LvlInfo, msg40, {"k", "v"}),
       "\x1b[32mINFO\x1b[0m[12-15|18:55:08] " + msg40 + " \x1b[32mk\x1b[0m=v\n"},
      {MakeRecord(LvlError, "short", {}), "\x1b[31mEROR\x1b[0m[12-15|18:55:08] short \n"},
      {MakeRecord(LvlCrit, "a", {"x", 1, "y", nullptr}),
       "\x1b[35mCRIT\x1b[0m[12-15|18:55:08] a " + std::string(39, ' ') + "\x1b[35mx\x1b[0m=1 \x1b[35my\x1b[0m=nil\n"},
      {MakeRecord(LvlWarn, "raw\nline", {}), "\x1b[33mWARN\x1b[0m[12-15|18:55:08] raw\nline \n"},
      {MakeRecord(LvlDebug, "d", {3, "v"}),
       "\x1b[36mDBUG\x1b[0m[12-15|18:55:08] d " + std::string(39, ' ') + "\x1b[36mLOGLANE_ERROR\x1b[0m=3\n"},
  };
  Format f = TerminalFormat();
  for (const Case& c : cases) EXPECT_EQ(f(c.r), c.want);
}

// Each value goes in as context key "a", which sorts before lvl, msg and t. Nil becomes the text
// <nil> with its angle brackets escaped, floats take their shortest form, and an empty list stays
// [].
TEST_F(Formats, JsonValues) {
  struct Case {
    Value in;
    std::string want;  // the value's JSON text
  } cases[] = {
      {nullptr, "\"\\u003cnil\\u003e\""},
      {1, "1"},
      {1.5, "1.5"},
      {100.0, "100"},
      {1e-7, "1e-7"},
      {1e21, "1e+21"},
      {0.1f, "0.1"},
      {false, "false"},
      {"<a&b>", "\"\\u003ca\\u0026b\\u003e\""},
      {base::Error("boom"), "\"boom\""},
      {FixedTime(), "\"2026-12-15T18:55:08+0530\""},  // context times take the logfmt form
      {std::vector<std::string>{"a", "b"}, "[\"a\",\"b\"]"},
      {std::map<std::string, Value>{{"b", nullptr}, {"a", 1}}, "{\"a\":1,\"b\":null}"},
      {std::vector<int>{}, "[]"},
  };
  // Neither pretty nor line-terminated, so no newline follows the object.
  Format f = JsonFormatEx(false, false);
  for (const Case& c : cases) {
    EXPECT_EQ(f(MakeRecord(LvlInfo, "m", {"a", c.in})),
              "{\"a\":" + c.want + ",\"lvl\":\"info\",\"msg\":\"m\",\"t\":\"2026-12-15T18:55:08.123456789+05:30\"}")
        << c.want;
  }
}

// Keys are sorted, the lines flag adds only the trailing newline, and pretty printing indents by
// four blanks. A NaN or infinity anywhere, even inside a list, replaces the whole record with a
// single LOGLANE_ERROR field.
TEST_F(Formats, JsonRecords) {
  struct Case {
    Record r;
    bool pretty, lines;
    std::string want;
  } cases[] = {
      {MakeRecord(LvlWarn, "m", {"zz", 1, "a", "x"}), false, true,
       "{\"a\":\"x\",\"lvl\":\"warn\",\"msg\":\"m\",\"t\":\"2026-12-15T18:55:08.123456789+05:30\",\"zz\":1}\n"},
      // A context "msg" replaces the message; of two bad keys the last is reported.
      {MakeRecord(LvlInfo, "m", {"msg", "other", 1, "one", 2, "two"}), false, false,
       "{\"\":\"two\",\"LOGLANE_ERROR\":\"2 is not a string key\",\"lvl\":\"info\",\"msg\":\"other\","
       "\"t\":\"2026-12-15T18:55:08.123456789+05:30\"}"},
      {MakeRecord(LvlInfo, "m", {"n", std::nan("")}), false, true,
       "{\"LOGLANE_ERROR\":\"json: unsupported value: NaN\"}\n"},
      {MakeRecord(LvlInfo, "m", {"l", std::vector<double>{1, std::numeric_limits<double>::infinity()}}), false, false,
       "{\"LOGLANE_ERROR\":\"json: unsupported value: +Inf\"}"},
      {MakeRecord(LvlDebug, "m", {"a", std::vector<int>{1, 2}, "e", std::vector<int>{}}), true, true,
       "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"e\": [],\n    \"lvl\": \"dbug\",\n    \"msg\": \"m\",\n"
       "    \"t\": \"2026-12-15T18:55:08.123456789+05:30\"\n}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonFormatEx(c.pretty, c.lines)(c.r), c.want);
}

// An enum with an explicit value, to show enums are read as their integer.
enum class Color { kRed = 2 };

// A null const char* and an empty optional both become nil, char and path become text, and size_t
// becomes unsigned. Large floats are described in exponent form.
TEST_F(Formats, ValueKindsOfCallArguments) {
  using K = Value::Kind;
  std::optional<base::Error> err = base::Error("bad");
  std::optional<int> none;
  struct Case {
    Value in;
    K kind;
    std::string described;
  } cases[] = {
      {std::string("s"), K::kString, "s"},
      {std::string_view("sv"), K::kString, "sv"},
      {static_cast<const char*>(nullptr), K::kNil, "<nil>"},
      {'c', K::kString, "c"},
      {Color::kRed, K::kInt, "2"},
      {size_t{7}, K::kUint, "7"},
      {err, K::kError, "bad"},
      {none, K::kNil, "<nil>"},
      {std::filesystem::path("/a/b"), K::kString, "/a/b"},
      {1234567.0, K::kFloat64, "1.234567e+06"},
      {0.25, K::kFloat64, "0.25"},
      {std::vector<std::vector<int>>{{1}, {2, 3}}, K::kList, "[[1] [2 3]]"},
      {Ctx{{"k", nullptr}}, K::kMap, "map[k:<nil>]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in.kind(), c.kind) << c.described;
    EXPECT_EQ(c.in.Describe(), c.described);
  }
}

// With UTC the offset is written as Z in JSON but as +0000 in the logfmt value form.
TEST_F(Formats, JsonTimeInUtcEndsInZ) {
  testsupport::FixZone("UTC0");
  // Whole seconds drop the fraction; trailing fraction zeros are dropped.
  using namespace std::chrono;
  Record r = MakeRecord(LvlInfo, "m", {});
  r.Time = TimePoint(duration_cast<TimePoint::duration>(seconds(1797000000)));
  EXPECT_EQ(JsonFormat()(r), "{\"lvl\":\"info\",\"msg\":\"m\",\"t\":\"2026-12-11T14:40:00Z\"}\n");
  // 120 ms prints as .12, its trailing zero dropped.
  r.Time += milliseconds(120);
  EXPECT_EQ(JsonFormat()(r), "{\"lvl\":\"info\",\"msg\":\"m\",\"t\":\"2026-12-11T14:40:00.12Z\"}\n");
  EXPECT_EQ(text::FormatLogfmtValue(r.Time), "2026-12-11T14:40:00+0000");
}

}  // namespace
}  // namespace loglane
