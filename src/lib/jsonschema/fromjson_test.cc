/*
 * Reads JSON into a record whose fields all start from non-default values, then writes it back
 * with CompactJSON. Each case then shows which fields the read changed, left, emptied or refused.
 * The helper Read returns either that JSON or the error message.
 */
#include "lib/jsonschema/fromjson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/jsonschema/tojson.h"

namespace jsonschema {
namespace {

using ::testing::HasSubstr;

// Read from a JSON string, through its own conversion.
enum Mode : int32_t { kOff, kOn };
// Found by argument-dependent lookup, so Mode is read from a JSON string. Any text but "on" or
// "off" fails with this message, which the reader prefixes with the field's place.
base::Status UnmarshalJSON(std::string_view text, Mode* out) {
  if (text == "on")
    *out = kOn;
  else if (text == "off")
    *out = kOff;
  else
    return base::Fail("unknown mode " + std::string(text));
  return {};
}
// Lets CompactJSON write Mode back as the same quoted names, so the round trip compares as text.
std::string MarshalJSON(Mode m) { return m == kOn ? R"("on")" : R"("off")"; }

struct Part {
  std::string Name;
  static constexpr auto Fields() { return Record("Part", Field("Name", &Part::Name, "name")); }
};

struct Whole {
  std::string Text = "keep";
  bool Flag = true;
  int8_t Small = 5;
  int64_t Big = 6;
  Mode M = kOn;
  std::optional<Mode> Maybe = kOff;
  std::vector<Part> Parts{{"p"}};
  std::map<std::string, std::string> Tags{{"a", "1"}};
  Part Inner{"i"};
  std::string Secret = "s";
  std::string Untagged;

  // Secret's tag "-" keeps it out of both reading and writing. Untagged has no tag, so its key is
  // its own name.
  static constexpr auto Fields() {
    using R = Whole;
    return Record("Whole", Field("Text", &R::Text, "text,omitempty"), Field("Flag", &R::Flag, "flag"),
                  Field("Small", &R::Small, "small"), Field("Big", &R::Big, "big"), Field("M", &R::M, "m"),
                  Field("Maybe", &R::Maybe, "maybe"), Field("Parts", &R::Parts, "parts"),
                  Field("Tags", &R::Tags, "tags"), Field("Inner", &R::Inner, "inner"), Field("Secret", &R::Secret, "-"),
                  Field("Untagged", &R::Untagged));
  }
};

std::string Read(const std::string& text) {
  Whole w;
  auto st = ReadJSON(text, &w, "t");
  return st ? CompactJSON(w) : st.error().message();
}

const std::string kDefault =
    R"({"text":"keep","flag":true,"small":5,"big":6,"m":"on","maybe":"off","parts":[{"name":"p"}],)"
    R"("tags":{"a":"1"},"inner":{"name":"i"},"Untagged":""})";

TEST(FromJSON, MissingAndNullKeys) {
  EXPECT_EQ(Read("{}"), kDefault);
  // A top-level null reaches the record branch, which returns before looking up any key.
  EXPECT_EQ(Read("null"), kDefault);
  // null leaves a value as it was, but empties a list or a map and resets an optional value.
  EXPECT_EQ(Read(R"({"text":null,"flag":null,"small":null,"big":null,"parts":null,"tags":null,"maybe":null,)"
                 R"("inner":null})"),
            R"({"text":"keep","flag":true,"small":5,"big":6,"m":"on","maybe":null,"parts":[],"tags":null,)"
            R"("inner":{"name":"i"},"Untagged":""})");
}

// "other" is never looked up, so its out-of-range number causes no error. In parts, null and {}
// each yield a Part with an empty name. In tags, "a" is overwritten with "0" and "b" is added.
TEST(FromJSON, ValuesOfEachKind) {
  EXPECT_EQ(Read(R"({"text":"t","flag":false,"small":-128,"big":-9223372036854775808,"m":"off","maybe":"on",)"
                 R"("parts":[{"name":"x"},null,{}],"tags":{"b":"2","a":"0"},"inner":{"name":"j"},)"
                 R"("-":"x","Secret":"x","Untagged":"u","other":1e999})"),
            // a list is replaced whole, a map's members are added; "-" is never read
            R"({"text":"t","flag":false,"small":-128,"big":-9223372036854775808,"m":"off","maybe":"on",)"
            R"("parts":[{"name":"x"},{"name":""},{"name":""}],"tags":{"a":"0","b":"2"},"inner":{"name":"j"},)"
            R"("Untagged":"u"})");
  Whole w;
  // Neither the key "-" nor the C++ name "Secret" reaches the field tagged "-".
  ASSERT_TRUE(ReadJSON(R"({"-":"x","Secret":"x"})", &w, "t"));
  EXPECT_EQ(w.Secret, "s");
}

// 128 is one past int8_t's maximum of 127, 1.0 is refused as an integer, and 9223372036854775808
// is one past INT64_MAX. A list element's record is named only "Part", because a record restarts
// the place without a key.
TEST(FromJSON, TheFirstMisfitFailsTheRead) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "t: Whole: want a JSON object, got array"},
      {R"({"text":1})", "t: Whole.text: want a JSON string, got number"},
      {R"({"flag":"true"})", "t: Whole.flag: want a JSON boolean, got string"},
      {R"({"small":128})", "t: Whole.small: want a 8-bit integer, got number"},
      {R"({"small":1.0})", "t: Whole.small: want a 8-bit integer, got number"},
      {R"({"big":9223372036854775808})", "t: Whole.big: want a 64-bit integer, got number"},
      {R"({"m":null})", "t: Whole.m: want a JSON string, got null"},
      {R"({"m":"dim"})", "t: Whole.m: unknown mode dim"},
      {R"({"m":"o\"n"})", "t: Whole.m: invalid name \"o\\\"n\""},
      {R"({"maybe":1})", "t: Whole.maybe: want a JSON string, got number"},
      {R"({"parts":{}})", "t: Whole.parts: want a JSON array, got object"},
      {R"({"parts":[{"name":"a"},3]})", "t: Part: want a JSON object, got number"},
      {R"({"tags":{"a":1}})", "t: Whole.tags: want an object of JSON strings, got number"},
      {R"({"inner":{"name":[]}})", "t: Part.name: want a JSON string, got array"},
      {R"({"text":1,"flag":1})", "t: Whole.text: "},
      {R"({"text":"a"} x)", "t: "},
  };
  // HasSubstr is used because the last two cases pin only a prefix. The first misfit, text, stops
  // the read before flag is reached, and the trailing x fails parsing, wrapped with the module.
  for (const auto& c : cases) EXPECT_THAT(Read(c.text), HasSubstr(c.error)) << c.text;
  // A failed read of a list leaves the list as it was.
  Whole w;
  // The vector is built aside and assigned only after every element reads, so the failure at 3
  // keeps the default parts.
  ASSERT_FALSE(ReadJSON(R"({"parts":[{"name":"a"},3]})", &w, "t"));
  EXPECT_EQ(CompactJSON(w.Parts), R"([{"name":"p"}])");
}

// At the top level the place is just the module, so the message names no record or key.
TEST(FromJSON, TopLevelList) {
  std::vector<Part> parts{{"old"}};
  ASSERT_TRUE(ReadJSON(R"([{"name":"a"},{"name":"b"}])", &parts, "t"));
  EXPECT_EQ(CompactJSON(parts), R"([{"name":"a"},{"name":"b"}])");
  auto st = ReadJSON("{}", &parts, "t");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "t: want a JSON array, got object");

  // A vector<bool> reads through its value_type bool, not the proxy that indexing gives.
  std::vector<bool> flags{true};
  ASSERT_TRUE(ReadJSON("[false,true,false]", &flags, "t"));
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
  st = ReadJSON("[true,1]", &flags, "t");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "t: want a JSON boolean, got number");
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));  // a failed read leaves the list
}

}  // namespace
}  // namespace jsonschema
